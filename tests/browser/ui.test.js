// The page as a whole: every main view at both sizes (saved as screenshots),
// the narrow-screen menu, keyboard use, steady layout under the status poll,
// and server text shown as text.
'use strict';

const assert = require('node:assert/strict');
const h = require('./harness');

const MAIN_VIEWS = ['dashboard', 'console', 'settings', 'network', 'plugins', 'files', 'backups', 'learn'];

h.panelSuite('page shell', {routes: ['/api/status', '/api/config'], server: {}}, (ctx, test) => {
  // Needs only the page and the console routes of the foundation.
  require('node:test').it('is served whole by the panel and shows the console history', async () => {
    const files = ['/', '/styles.css', '/pro.css', '/api.js', '/app.js', '/loading.js', '/enhancements.js',
      '/pro.js', '/experience.js', '/compact.js', '/broadcasts.js'];
    for (const file of files) {
      const res = await fetch(ctx.panel.url + file);
      assert.equal(res.status, 200, file);
      const type = res.headers.get('Content-Type');
      assert.match(type, file === '/' ? /html/ : file.endsWith('.css') ? /css/ : /javascript/, file);
      const body = await res.text();
      if (file === '/') {
        assert.match(body, /<title>Cobbleden<\/title>/);
        assert.match(body, /Local server manager/);
      }
    }
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.showView(page, 'console');
    await page.locator('#consoleBox .kind-panel', {hasText: 'Cobbleden is ready at ' + ctx.panel.url}).waitFor();
    assert.match(await page.textContent('#consoleBox .kind-panel .time'), /^\d\d:\d\d:\d\d$/);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  for (const size of ['wide', 'narrow']) {
    test(`shows every main view at ${h.SIZES[size].width} x ${h.SIZES[size].height} without sideways scrolling`, async () => {
      const page = await h.openPage(ctx.browser, ctx.panel, size);
      await h.waitForStatus(page);
    await h.waitForPill(page, 'OFFLINE');
      for (const view of MAIN_VIEWS) {
        await h.showView(page, view);
        // Let the view's own request settle before the picture is taken.
        await h.settle(page);
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `${view} scrolls sideways by ${overflow}px`);
        await h.screenshot(page, 'view-' + view);
      }
      const sidebarVisible = await page.isVisible('#sidebar');
      assert.equal(sidebarVisible, size === 'wide');
      assert.equal(await page.isVisible('#menuBtn'), size === 'narrow');
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('opens the menu with ☰ below 760 pixels and closes it when a view is chosen', async (t) => {
    const page = await h.openPage(ctx.browser, ctx.panel, 'narrow');
    await h.waitForStatus(page);
    await h.waitForPill(page, 'OFFLINE');
    await page.click('#menuBtn');
    await page.locator('#sidebar').waitFor({state: 'visible'});
    await page.waitForTimeout(250);
    await h.screenshot(page, 'menu-open');
    await page.locator('#sidebar').getByRole('button', {name: 'Backups'}).click();
    await page.locator('#view-backups').waitFor({state: 'visible'});
    await page.locator('#sidebar').waitFor({state: 'hidden'});
    // Escape closes it as well, and focus returns to the menu button.
    await page.click('#menuBtn');
    await page.locator('#sidebar').waitFor({state: 'visible'});
    await page.keyboard.press('Escape');
    await page.locator('#sidebar').waitFor({state: 'hidden'});
    assert.equal(await page.evaluate(() => document.activeElement.id), 'menuBtn');
    await page.close();
  });

  test('can be used from the keyboard', async (t) => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.waitForPill(page, 'OFFLINE');
    // Tab reaches the navigation, and Enter opens a view.
    let reached = false;
    for (let i = 0; i < 12 && !reached; i++) {
      await page.keyboard.press('Tab');
      reached = await page.evaluate(() => document.activeElement.dataset.view === 'console');
    }
    assert.ok(reached, 'Tab never reached the Console button');
    const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
    assert.notEqual(outline, 'none', 'keyboard focus must be visible');
    await page.keyboard.press('Enter');
    await page.locator('#view-console').waitFor({state: 'visible'});

    // The plugin browser closes with Escape and gives focus back.
    await h.showView(page, 'plugins');
    await page.focus('#addPluginsBtn');
    await page.keyboard.press('Enter');
    await page.locator('#pluginBrowser').waitFor({state: 'visible'});
    await page.keyboard.press('Escape');
    await page.locator('#pluginBrowser').waitFor({state: 'hidden'});
    await page.close();
  });

  // Without the companion the operations mode's routes refuse with 403;
  // the page does not ask them, so the browser logs no failed request.
  test('asks nothing of the operations mode without the companion, and logs no console error', async () => {
    const asked = [];
    const logged = [];
    const onRequest = (req) => { if (new URL(req.url()).pathname.startsWith('/api/pro/profiles')) asked.push(req.url()); };
    const onConsole = (msg) => { if (msg.type() === 'error') logged.push(msg.text()); };
    ctx.browser.on('request', onRequest);
    ctx.browser.on('console', onConsole);
    try {
      const bridge = ctx.browser.waitForEvent('response', (res) => res.url().endsWith('/api/pro/bridge'));
      const page = await h.openPage(ctx.browser, ctx.panel);
      await h.waitForStatus(page);
      assert.equal((await (await bridge).json()).installed, false);
      await h.showView(page, 'backups');
      await h.showView(page, 'dashboard');
      await page.waitForResponse((res) => res.url().endsWith('/api/status'));
      await page.waitForTimeout(300);
      assert.deepEqual(asked, []);
      assert.deepEqual(logged, []);
      assert.deepEqual(page.errors, []);
      await page.close();
    } finally {
      ctx.browser.off('request', onRequest);
      ctx.browser.off('console', onConsole);
    }
  });

  test('keeps the dashboard still while the poll redraws it', async (t) => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.waitForPill(page, 'OFFLINE');
    const boxes = () => page.$$eval('.hero, #connBanner, .metric, #healthList, #checklist',
      (nodes) => nodes.map((node) => { const r = node.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; }));
    const before = await boxes();
    for (let i = 0; i < 2; i++) await page.waitForResponse((res) => res.url().endsWith('/api/status'));
    await page.waitForTimeout(100);
    assert.deepEqual(await boxes(), before);
    await page.close();
  });

  test('shows text from the server as text, never as markup', async (t) => {
    const {data: cfg} = await h.call(ctx.panel, '/api/config');
    const hostile = '<img src=x onerror="window.__injected=1">Cove & <b>Co</b>';
    await h.call(ctx.panel, '/api/config', {method: 'POST', body: Object.assign({}, cfg,
      {serverName: hostile, serverSubtitle: hostile, panelName: hostile, accent: 'red'})});
    const page = await h.openPage(ctx.browser, ctx.panel);
    await page.waitForFunction((name) => document.getElementById('topServerName').textContent === name, hostile);
    assert.equal(await page.textContent('#heroSubtitle'), hostile);
    assert.equal(await page.textContent('#brandName'), hostile);
    assert.equal(await page.evaluate(() => window.__injected), undefined);
    assert.equal(await page.locator('header img, .hero img').count(), 0);
    // An accent that is not a six-digit colour keeps the default.
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim()), '#55c98b');
    await h.call(ctx.panel, '/api/config', {method: 'POST', body: cfg});
    await page.close();
  });
});
