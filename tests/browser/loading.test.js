// The page draws its first screen first and loads the other views after it:
// a view opened before then still opens filled and working, the finished
// page keeps its pieces in their order, and a view whose module or markup
// cannot be loaded says so.
'use strict';

const assert = require('node:assert/strict');
const h = require('./harness');

h.panelSuite('page loading', {routes: ['/api/status', '/api/config'], server: {}}, (ctx, test) => {
  test('opens a later view asked for at once, filled and wired', async () => {
    // (The harness's page keeps the companion's offer shut: opened over the
    // settings, it would take the typing below.)
    const page = await h.openPage(ctx.browser, ctx.panel);
    // Asked for before the first status is drawn, so before the rest loads.
    await page.evaluate(() => window.showView('settings'));
    await page.locator('#view-settings').waitFor({state: 'visible'});
    assert.equal(await page.inputValue('#setServerName'), 'Test Server');
    assert.equal(await page.isVisible('#view-dashboard'), false);
    await page.fill('#setSubtitle', 'Changed here');
    await page.locator('#settingsUnsaved').waitFor({state: 'visible'});
    assert.equal(await page.getAttribute('.nav-btn[data-view="settings"]', 'aria-current'), 'page');
    // The later markup sits where the page was written to have it: the
    // views before Learn, the dialogs around the confirmation dialog and
    // before the notifications, which stay on top.
    await page.waitForFunction(() => window.pageComplete);
    const order = await page.evaluate(() => ({
      views: Array.from(document.querySelectorAll('#views > section'), (s) => s.id),
      body: Array.from(document.body.children, (e) => e.id || e.className),
    }));
    // (The operator tools add their dialogs after the notifications.)
    order.body.splice(order.body.indexOf('toast') + 1);
    assert.deepEqual(order.views, ['dashboard', 'console', 'settings', 'network', 'plugins', 'files', 'backups',
      'tools', 'automation', 'operations', 'worlds', 'learn'].map((name) => 'view-' + name));
    assert.deepEqual(order.body, ['skip-link', 'sidebar', 'navScrim', 'main', 'setupOverlay', 'pluginBrowser', 'askDialog',
      'proStatusDialog', 'proPolicyDialog', 'studioHistoryDialog', 'pluginUpdater', 'worldImportDialog',
      'worldDropHint', 'companionDialog', 'welcomeDialog', 'broadcastDialog', 'broadcastConfirmDialog', 'toast']);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('asks at once for every module the first screen imports, and for no other', async () => {
    const get = async (path) => {
      const answer = await fetch(ctx.panel.url + path);
      assert.equal(answer.status, 200, path);
      return answer.text();
    };
    const preloaded = new Set(Array.from((await get('/')).matchAll(/<link rel="modulepreload" href="([^"]+)">/g), (m) => m[1]));
    // The static imports reached from app.js; import() calls load later.
    const graph = new Set();
    const walk = async (path) => {
      if (graph.has(path)) return;
      graph.add(path);
      for (const m of (await get(path)).matchAll(/^import\b[^;]*?from '([^']+)';/gm)) {
        await walk(new URL(m[1], 'http://page' + path).pathname);
      }
    };
    await walk('/app.js');
    assert.ok(graph.size > 5, 'the import walk found ' + graph.size + ' modules');
    assert.deepEqual([...preloaded].sort(), [...graph].sort());
  });

  test('shows a clear error in a view whose module does not load', async () => {
    const page = await ctx.browser.newPage();
    await page.route('**/views/plugins.js', (route) => route.abort());
    await page.goto(ctx.panel.url + '/');
    await page.waitForFunction(() => window.current && window.current.status && window.pageComplete);
    await page.locator('#toast', {hasText: 'Part of the page could not be loaded'}).waitFor();
    await page.evaluate(() => window.showView('plugins'));
    const note = page.locator('#view-plugins .load-failure');
    await note.waitFor();
    assert.match(await note.textContent(), /^This view could not be loaded \(.+\)\. Reload the page to try again\.$/);
    assert.equal(await note.getAttribute('role'), 'alert');
    // The other views still load and work.
    await page.evaluate(() => window.showView('settings'));
    await page.locator('#view-settings').waitFor({state: 'visible'});
    assert.equal(await page.inputValue('#setServerName'), 'Test Server');
    assert.equal(await page.locator('#view-settings .load-failure').count(), 0);
    await page.close();
  });

  test('keeps the first screen working when the later markup does not load', async () => {
    const page = await ctx.browser.newPage();
    const errors = [];
    page.on('pageerror', (err) => errors.push(err.message));
    await page.route('**/later.html', (route) => route.abort());
    await page.goto(ctx.panel.url + '/');
    await page.waitForFunction(() => window.current && window.current.status && window.pageComplete);
    await page.locator('#toast', {hasText: 'Part of the page could not be loaded (/later.html did not load)'}).waitFor();
    for (const view of ['settings', 'network', 'plugins', 'files', 'backups', 'tools', 'automation']) {
      await page.click(`.nav-btn[data-view="${view}"]`);
      const note = page.locator(`#view-${view} .load-failure`);
      await note.waitFor();
      assert.equal(await note.textContent(),
        'This view could not be loaded (/later.html did not load). Reload the page to try again.', view);
    }
    // The first screen still draws and answers.
    await page.click('.nav-btn[data-view="dashboard"]');
    assert.equal(await page.textContent('#heroName'), 'Test Server');
    assert.equal(await page.textContent('#statePill .pill-text'), 'OFFLINE');
    await page.click('.nav-btn[data-view="console"]');
    await page.locator('#consoleOffline').waitFor({state: 'visible'});
    await page.click('.nav-btn[data-view="learn"]');
    await page.locator('#view-learn .lessons').waitFor({state: 'visible'});
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('draws the dashboard once, with the first status answer, and without one when it fails', async () => {
    const page = await ctx.browser.newPage();
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    let first = true;
    await page.route('**/api/status', async (route) => {
      if (!first) return route.continue();
      first = false;
      await held;
      await route.continue();
    });
    await page.goto(ctx.panel.url + '/');
    await page.locator('#statePill').waitFor({state: 'visible'});
    assert.equal(await page.isVisible('#startBtn'), false);
    release();
    await page.locator('#startBtn').waitFor({state: 'visible'});
    assert.equal(await page.textContent('#heroName'), 'Test Server');
    await page.close();

    // A first answer that fails still leaves a working dashboard, and says why.
    const failing = await ctx.browser.newPage();
    await failing.route('**/api/status', (route) => route.fulfill({status: 503, contentType: 'application/json',
      body: JSON.stringify({error: 'Busy for a moment'})}));
    await failing.goto(ctx.panel.url + '/');
    await failing.locator('#toast', {hasText: 'Busy for a moment'}).waitFor();
    await failing.locator('#startBtn').waitFor({state: 'visible'});
    await failing.close();
  });

  test('starts the console and the tab icon in a page opened hidden, which draws no frames', async () => {
    const page = await ctx.browser.newPage();
    await page.addInitScript(() => {
      Object.defineProperty(document, 'visibilityState', {get: () => 'hidden'});
      window.requestAnimationFrame = () => 0;
    });
    const history = page.waitForRequest((r) => r.url().endsWith('/api/console/history'), {timeout: 15000});
    await page.goto(ctx.panel.url + '/');
    await history;
    await page.waitForFunction(() => document.querySelector('link[rel="icon"]').dataset.state === 'offline');
    await page.close();
  });
});
