// The page's comforts: stacked toasts that can be closed and that never
// cover Send or the checklist, empty states with their action, checklist
// links and states, drawn navigation icons, phone-sized targets and the
// drawer's close button, readable accent buttons, and the wizard's step.
'use strict';

const assert = require('node:assert/strict');
const h = require('./harness');

// Boxes of the visible toasts, and of the elements they must not cover.
async function overlaps(page, selector) {
  return page.evaluate((sel) => {
    const target = document.querySelector(sel).getBoundingClientRect();
    return Array.from(document.querySelectorAll('#toast .toast')).some((toast) => {
      const r = toast.getBoundingClientRect();
      return r.left < target.right && target.left < r.right && r.top < target.bottom && target.top < r.bottom;
    });
  }, selector);
}

const shownToasts = (page) => page.$$eval('#toast .toast', (items) => items.map((item) => ({
  text: item.querySelector('.toast-text').textContent,
  role: item.getAttribute('role'),
  close: (item.querySelector('button') || {}).ariaLabel || '',
})));

h.panelSuite('page comforts', {routes: ['/api/status', '/api/config', '/api/plugins'], server: {}}, (ctx, test) => {
  test('stacks toasts newest on top, closes, replaces and times them (holding while pointed at), and keeps Send and the checklist clear', async () => {
    for (const size of ['wide', 'narrow']) {
      const page = await h.openPage(ctx.browser, ctx.panel, size);
      await h.waitForStatus(page);
      await page.evaluate(() => {
        window.toast('Plugin enabled.');
        window.toast('server is not running — Start Minecraft first, then send the command again.', true);
        window.toast('Minecraft is starting.', false, {key: 'k'});
        window.toast('Minecraft is restarting.', false, {key: 'k'});
        window.toast('Plugin enabled.');
      });
      // Same key and same text replace; the rest stack, newest first.
      assert.deepEqual(await shownToasts(page), [
        {text: 'Plugin enabled.', role: 'status', close: 'Dismiss'},
        {text: 'Minecraft is restarting.', role: 'status', close: 'Dismiss'},
        {text: 'server is not running — Start Minecraft first, then send the command again.', role: 'alert', close: 'Dismiss'},
      ]);
      for (const [view, selector] of [['console', '#commandForm button[type="submit"]'], ['dashboard', '#checklist']]) {
        await h.showView(page, view);
        for (const block of ['center', 'end']) {
          await page.evaluate(([sel, at]) => document.querySelector(sel).scrollIntoView({block: at}), [selector, block]);
          assert.equal(await overlaps(page, selector), false, `toasts cover ${selector} at ${size} (${block})`);
        }
        await h.screenshot(page, 'toasts-' + view);
      }
      await page.locator('#toast .toast', {hasText: 'Minecraft is restarting.'}).getByRole('button', {name: 'Dismiss'}).click();
      assert.equal(await page.locator('#toast .toast').count(), 2);
      // Information leaves after five seconds, unless the pointer rests on
      // it; the error stays longer.
      await page.locator('#toast .toast', {hasText: 'Plugin enabled.'}).hover();
      await page.waitForTimeout(5600);
      assert.deepEqual((await shownToasts(page)).map((t) => t.role), ['status', 'alert']);
      await page.mouse.move(size === 'wide' ? 1200 : 200, 800);
      await page.locator('#toast .toast', {hasText: 'Plugin enabled.'}).waitFor({state: 'detached', timeout: 7000});
      assert.deepEqual((await shownToasts(page)).map((t) => t.role), ['alert']);
      await page.close();
    }
  });

  test('guides from empty states and the checklist, and draws every navigation icon', async () => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.waitForPill(page, 'OFFLINE');
    // Icons are drawn, never left to a font.
    const icons = await page.$$eval('.nav-btn .nav-icon, #menuBtn, #navCloseBtn', (nodes) =>
      nodes.map((node) => [node.querySelectorAll('svg').length, node.textContent.trim()]));
    assert.ok(icons.length >= 14, String(icons.length));
    for (const icon of icons) assert.deepEqual(icon, [1, '']);

    // Each checklist item says its state to screen readers and opens its view.
    await page.waitForFunction(() => Array.isArray(window.current.backups));
    const CHECKS = [
      ['installed', ', done', null],
      ['configured', ', done', 'settings'],
      ['java', null, 'settings'],
      ['backup', ', to do', 'backups'],
      ['internet', ', to do', 'network'],
    ];
    for (const [check, state, view] of CHECKS) {
      const item = page.locator(`#checklist li[data-check="${check}"]`);
      const said = await item.locator('.check-state').textContent();
      const done = await item.evaluate((li) => li.classList.contains('done'));
      assert.equal(said, done ? ', done' : /warn/.test(await item.getAttribute('class')) ? ', needs attention' : ', to do', check);
      if (state) assert.equal(said, state, check);
      if (!view) { assert.equal(await item.locator('button').count(), 0); continue; }
      await h.showView(page, 'dashboard');
      await item.getByRole('button').click();
      await page.locator('#view-' + view).waitFor({state: 'visible'});
    }

    // No plugins: the card opens the plugin browser.
    await h.showView(page, 'plugins');
    await page.locator('#browsePluginsBtn').click();
    await page.locator('#pluginBrowser').waitFor({state: 'visible'});
    // A toast shown over a modal dialog is seen above it, and stays when the
    // dialog closes.
    const onTop = () => {
      const item = document.querySelector('#toast .toast');
      const r = item.getBoundingClientRect();
      return item.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    };
    await page.evaluate(() => window.toast('Shown above the dialog.'));
    assert.equal(await page.evaluate(onTop), true, 'toast hidden behind the dialog');
    await page.keyboard.press('Escape');
    await page.locator('#pluginBrowser').waitFor({state: 'hidden'});
    // The stack returns to the page on the dialog's close event, which
    // follows its closing by a task.
    await page.waitForFunction(onTop, null, {timeout: 2000}).catch(() => assert.fail('toast lost with the dialog'));
    await h.shootBoth(page, 'empty-plugins');

    // Offline: the console says so and starts the server from its card; the
    // "starting" toast goes once the server is online, and the buttons
    // that are off say why.
    assert.equal(await page.getAttribute('#stopBtn', 'title'), 'Minecraft is not running.');
    await h.showView(page, 'console');
    await page.locator('#consoleOffline').waitFor({state: 'visible'});
    await h.shootBoth(page, 'console-offline');
    await page.click('#consoleStartBtn');
    await page.locator('#consoleOffline').waitFor({state: 'hidden'});
    await h.waitForToast(page, /^Java started/);
    await h.waitForPill(page, 'ONLINE', 60000);
    await page.waitForFunction(() => !/Java started/.test(document.getElementById('toast').textContent));
    assert.equal(await page.getAttribute('#startBtn', 'title'), 'Minecraft is already running.');
    assert.equal(await page.isHidden('#consoleOffline'), true);
    await h.call(ctx.panel, '/api/server/stop', {method: 'POST'});
    await h.waitForPill(page, 'OFFLINE', 60000);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('fits a phone: targets of 44 px, the router button in its card, the whole command hint, a drawer that closes', async () => {
    const page = await h.openPage(ctx.browser, ctx.panel, 'narrow');
    await h.waitForStatus(page);
    await h.waitForPill(page, 'OFFLINE');
    const small = () => page.evaluate(() => Array.from(document.querySelectorAll(
      'button, a.btn, .nav-btn, label.switch, label.check, input[type="checkbox"]:not(.switch input)'))
      .map((node) => node.closest('label.check') && node.matches('input') ? node.closest('label.check') : node)
      .filter((node) => node.checkVisibility() && !node.closest('.sr-only'))
      .map((node) => { const r = node.getBoundingClientRect(); return [node.id || node.className || node.tagName, node.textContent.trim().slice(0, 30), Math.round(r.width), Math.round(r.height)]; })
      .filter(([, , w, hgt]) => w < 44 || hgt < 44));
    for (const view of ['dashboard', 'console', 'settings', 'network', 'plugins', 'files', 'backups', 'tools', 'automation', 'learn']) {
      await h.showView(page, view);
      await page.waitForTimeout(300);
      assert.deepEqual(await small(), [], view);
    }
    // The router login link stays inside its card.
    await h.showView(page, 'network');
    const inside = await page.evaluate(() => {
      const link = document.getElementById('routerLink').getBoundingClientRect();
      const card = document.getElementById('routerLink').closest('.card').getBoundingClientRect();
      return link.left >= card.left && link.right <= card.right;
    });
    assert.ok(inside, 'router login button overflows its card');
    // The command placeholder fits its field.
    await h.showView(page, 'console');
    const fits = await page.evaluate(() => {
      const input = document.getElementById('commandInput');
      const style = getComputedStyle(input, '::placeholder');
      const probe = document.createElement('span');
      probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre;font:' + style.font;
      probe.textContent = input.placeholder;
      document.body.append(probe);
      const width = probe.getBoundingClientRect().width;
      probe.remove();
      const box = getComputedStyle(input);
      return width <= input.clientWidth - parseFloat(box.paddingLeft) - parseFloat(box.paddingRight);
    });
    assert.ok(fits, 'the command placeholder is cut off');
    // The drawer has its own close button.
    await page.click('#menuBtn');
    await page.locator('#sidebar').waitFor({state: 'visible'});
    assert.deepEqual(await small(), [], 'drawer');
    await page.waitForTimeout(250);
    await h.screenshot(page, 'drawer-open');
    await page.getByRole('button', {name: 'Close menu'}).click();
    await page.locator('#sidebar').waitFor({state: 'hidden'});
    assert.equal(await page.evaluate(() => document.activeElement.id), 'menuBtn');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('keeps primary button text readable on any accent colour', async () => {
    const {data: cfg} = await h.call(ctx.panel, '/api/config');
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    for (const accent of ['#55c98b', '#1a237e', '#ffeb3b', '#777777', '#000000', '#ffffff', '#e53935']) {
      await h.call(ctx.panel, '/api/config', {method: 'POST', body: Object.assign({}, cfg, {accent})});
      await page.evaluate(() => window.refreshStatus());
      const ratio = await page.evaluate(() => {
        const lum = (text) => {
          const [r, g, b] = text.match(/[\d.]+/g).slice(0, 3).map((v) => Number(v) / 255)
            .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
          return 0.2126 * r + 0.7152 * g + 0.0722 * b;
        };
        const style = getComputedStyle(document.getElementById('startBtn'));
        const [hi, lo] = [lum(style.color), lum(style.backgroundColor)].sort((a, b) => b - a);
        return (hi + 0.05) / (lo + 0.05);
      });
      assert.ok(ratio >= 4.5, accent + ' gives ' + ratio.toFixed(2));
    }
    await h.call(ctx.panel, '/api/config', {method: 'POST', body: cfg});
    await page.close();
  });

  test('says which wizard step is shown, in words and to screen readers', async () => {
    const panel = await ctx.newPanel();
    for (const size of ['wide', 'narrow']) {
      const page = await h.openPage(ctx.browser, panel, size);
      const overlay = page.locator('#setupOverlay');
      await overlay.waitFor({state: 'visible'});
      for (const step of [1, 2, 3]) {
        if (step > 1) await overlay.locator(`.step[data-step="${step - 1}"] [data-next]`).click();
        assert.equal(await page.textContent('#wizStepCount'), `Step ${step} of 3`);
        assert.deepEqual(await page.$$eval('#setupOverlay .dot-step[aria-current="step"]', (dots) => dots.map((d) => d.dataset.step)),
          [String(step)]);
        if (step === 2) await h.screenshot(page, 'wizard-step2');
      }
      await page.close();
    }
  });
});
