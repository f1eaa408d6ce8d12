// The colour themes: the page follows the system's scheme (dark by default,
// light when asked), and in both, text, console times, inputs, selects,
// switches and check boxes keep WCAG AA contrast (text 4.5 : 1, control
// edges 3 : 1).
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
  // A console line and a check box, likewise.
  const line = document.createElement('div');
  line.className = 'line';
  line.innerHTML = '<span class="time">12:00:00</span><span class="text">probe</span>';
  document.getElementById('consoleBox').append(line);
  const consoleTime = text('#consoleBox .line:last-child .time');
  line.remove();
  const box = document.createElement('input');
  box.type = 'checkbox';
  document.querySelector('#setServerName').closest('.card').append(box);
  const checkbox = ratio(parse(getComputedStyle(box).borderTopColor), backdrop(box.parentElement));
  box.remove();
  return {
    switchOn,
    scheme: getComputedStyle(document.documentElement).colorScheme,
    body: text('.view:not([hidden]) h2'),
    muted: text('.view:not([hidden]) .muted, .view:not([hidden]) .metric-label'),
    link: text('.nav-btn.active .nav-icon'),
    input: edge('#setServerName', 'borderTopColor', true),
    inputText: text('#setServerName'),
    switchOff: edge('.switch input:not(:checked) + .switch-ui', 'backgroundColor', true),
    select: edge('#propDifficulty', 'borderTopColor', true),
    consoleTime,
    checkbox,
  };
}

h.panelSuite('colour themes', {routes: ['/api/status'], server: {}}, (ctx, test) => {
  for (const scheme of ['dark', 'light']) {
    test(`follows a ${scheme} system scheme with readable text, inputs, switches and check boxes`, async () => {
      for (const size of ['wide', 'narrow']) {
        const page = await h.openPage(ctx.browser, ctx.panel, size, {colorScheme: scheme});
        await h.waitForStatus(page);
        await page.locator('#setupOverlay').waitFor({state: 'hidden'});
        if (scheme === 'light') await h.screenshot(page, 'light-dashboard');
        await h.showView(page, 'settings');
        await page.waitForFunction(() => document.getElementById('setServerName').value !== '');
        const got = await page.evaluate(measure);
        assert.equal(got.scheme, scheme);
        for (const key of ['body', 'muted', 'link', 'inputText', 'consoleTime']) assert.ok(got[key] >= 4.5, key + ' ' + got[key]);
        for (const key of ['input', 'select', 'switchOff', 'switchOn', 'checkbox']) assert.ok(got[key] >= 3, key + ' ' + got[key]);
        if (scheme === 'light') {
          await h.screenshot(page, 'light-settings');
          await h.showView(page, 'network');
          await h.screenshot(page, 'light-network');
        }
        assert.deepEqual(page.errors, []);
        await page.close();
      }
    });
  }
});
