// The light theme: the page follows a light system scheme, and text, inputs
// and switches keep WCAG AA contrast on it (text 4.5 : 1, control edges
// 3 : 1).
'use strict';

const assert = require('node:assert/strict');
const h = require('./harness');

// Contrast ratios measured in the page from computed colours.
function measure() {
  const parse = (text) => {
    let m = /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/.exec(text);
    if (m) return [m[1] / 255, m[2] / 255, m[3] / 255, m[4] === undefined ? 1 : Number(m[4])];
    m = /^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.]+))?\)$/.exec(text);
    if (m) return [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])];
    throw new Error('colour not understood: ' + text);
  };
  const lum = ([r, g, b]) => {
    const f = (c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const ratio = (a, b) => {
    const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  // The first opaque background at or above the node.
  const backdrop = (node) => {
    for (let n = node; n; n = n.parentElement) {
      const c = parse(getComputedStyle(n).backgroundColor);
      if (c[3] === 1) return c;
    }
    return parse(getComputedStyle(document.body).backgroundColor);
  };
  const text = (selector) => {
    const node = document.querySelector(selector);
    return ratio(parse(getComputedStyle(node).color), backdrop(node));
  };
  const edge = (selector, property, behind) => {
    const node = document.querySelector(selector);
    return ratio(parse(getComputedStyle(node)[property]), backdrop(behind ? node.parentElement : node));
  };
  // A switch turned on, in a card, without touching the owner's settings.
  const probe = document.createElement('label');
  probe.className = 'switch';
  probe.innerHTML = '<input type="checkbox" checked><span class="switch-ui"></span>';
  document.querySelector('#setServerName').closest('.card').append(probe);
  const switchOn = edge('.switch input:checked + .switch-ui', 'backgroundColor', true);
  probe.remove();
  return {
    switchOn,
    scheme: getComputedStyle(document.documentElement).colorScheme,
    body: text('.view:not([hidden]) h2'),
    muted: text('.view:not([hidden]) .muted, .view:not([hidden]) .metric-label'),
    link: text('.nav-btn.active .nav-icon'),
    input: edge('#setServerName', 'borderTopColor', true),
    inputText: text('#setServerName'),
    switchOff: edge('.switch input:not(:checked) + .switch-ui', 'backgroundColor', true),
  };
}

h.panelSuite('light theme', {routes: ['/api/status'], server: {}}, (ctx, test) => {
  test('follows a light system scheme with readable text, inputs and switches', async () => {
    for (const size of ['wide', 'narrow']) {
      const page = await h.openPage(ctx.browser, ctx.panel, size, {colorScheme: 'light'});
      await h.waitForStatus(page);
      await page.locator('#setupOverlay').waitFor({state: 'hidden'});
      await h.screenshot(page, 'light-dashboard');
      await h.showView(page, 'settings');
      await page.waitForFunction(() => document.getElementById('setServerName').value !== '');
      const got = await page.evaluate(measure);
      assert.equal(got.scheme, 'light');
      for (const key of ['body', 'muted', 'link', 'inputText']) assert.ok(got[key] >= 4.5, key + ' ' + got[key]);
      for (const key of ['input', 'switchOff', 'switchOn']) assert.ok(got[key] >= 3, key + ' ' + got[key]);
      await h.screenshot(page, 'light-settings');
      await h.showView(page, 'network');
      await h.screenshot(page, 'light-network');
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });
});
