// The companion and the operations mode: the setup dialog while the
// companion is missing, the install from it with the welcome dialog, the
// mode switch without a reload, the operations dashboard and its status
// dialog, the live server view with players, inventories, worlds and
// plugins, and an in-game action, all against the real panel, the real
// companion jar and the fake Paper server. New views are saved as
// screenshots at both sizes.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

const ROUTES = ['/api/pro/bridge', '/api/pro/bridge/install', '/api/pro/bridge/action', '/api/pro/workspace'];

const {shootBoth} = h;

const navVisible = (page, view) => page.isVisible(`#sidebar .nav-btn[data-view="${view}"]`);
const navLabel = (page, view) => page.textContent(`.nav-btn[data-view="${view}"] .nav-label`);

async function confirmAsk(page) {
  await page.locator('#askDialog').waitFor({state: 'visible'});
  await page.click('#askOk');
}

const GUIDANCE = [
  ['', 'No startup failure reported.'],
  ['java.lang.OutOfMemoryError: Java heap space', 'Check allocated RAM and leave memory available for the operating system.'],
  ['Failed to bind to port', 'Check whether another server is using the Minecraft port.'],
  ['Unsupported class file major version 65', 'Check that your Java version matches the installed Paper release.'],
  ['exit status 1', 'Startup failed. Read the first error in Console; check Java, the server JAR, and plugin compatibility.'],
];

h.panelSuite('companion and operations mode', {routes: ROUTES, server: {players: 'Steve,Alex'}}, (ctx, test) => {
  // Needs only the page.
  require('node:test').it('gives start-up failure guidance by the last exit error', async () => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    const got = await page.evaluate((cases) => cases.map(([error]) => window.guidance({lastExitError: error})), GUIDANCE);
    assert.deepEqual(got, GUIDANCE.map(([, advice]) => advice));
    assert.equal(await page.evaluate(() => window.guidance({})), 'No startup failure reported.');
    await page.close();
  });

  test('without the companion shows the core views and offers the setup dialog, which "later" keeps closed', async () => {
    const page = await h.openPage(ctx.browser, ctx.panel, 'wide', {companionPrompt: true});
    await h.waitForStatus(page);
    await page.locator('#companionDialog').waitFor({state: 'visible'});
    assert.equal(await page.evaluate(() => document.activeElement.id), 'companionInstallBtn');
    assert.equal(await page.evaluate(() => document.body.classList.contains('pro-mode')), false);
    for (const view of ['operations', 'worlds']) assert.equal(await navVisible(page, view), false, view);
    assert.equal(await navLabel(page, 'backups'), 'Backups');
    assert.equal(await navLabel(page, 'files'), 'Server Files');
    assert.equal(await navLabel(page, 'tools'), 'Player & Support Tools');
    assert.equal(await page.textContent('#heroEyebrow'), 'SERVER CONTROL');
    await shootBoth(page, 'companion-setup');

    // Tab and Shift+Tab cycle between the two buttons.
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'companionLaterBtn');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'companionInstallBtn');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'companionLaterBtn');

    // Escape is "later": closed, the dashboard shown, and not offered again
    // by the next load.
    await h.showView(page, 'console');
    await page.evaluate(() => window.checkProBridge(true));
    await page.locator('#companionDialog').waitFor({state: 'visible'});
    await page.keyboard.press('Escape');
    await page.locator('#companionDialog').waitFor({state: 'hidden'});
    await page.locator('#view-dashboard').waitFor({state: 'visible'});
    await page.evaluate(() => window.loadPro());
    await page.waitForTimeout(300);
    assert.equal(await page.isVisible('#companionDialog'), false);

    // The views of the operations mode lead to the core automation view.
    await page.evaluate(() => window.showView('worlds'));
    await page.locator('#view-automation').waitFor({state: 'visible'});

    // The players view offers the install again.
    await h.showView(page, 'tools');
    assert.equal(await page.isVisible('#proLive'), false);
    await page.click('#companionOffer [data-companion-setup]');
    await page.locator('#companionDialog').waitFor({state: 'visible'});
    await page.click('#companionLaterBtn');
    await page.locator('#companionDialog').waitFor({state: 'hidden'});

    // The operations routes refuse without the companion, and the page shows
    // their message as it is.
    const refused = await h.call(ctx.panel, '/api/pro/workspace');
    assert.equal(refused.status, 403);
    assert.equal(refused.data.error, 'install the required Pro companion from the setup popup');
    const shown = await page.evaluate(() => window.api('/api/pro/bridge/action',
      {method: 'POST', body: {action: 'heal', target: 'x'}}).then(() => '', (err) => err.message));
    assert.equal(shown, 'install the required Pro companion from the setup popup');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('holds the offer while the owner types in a field, and makes it once the field is left', async () => {
    // The panel's answer on the companion waits until the owner is typing.
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    const hold = async (route) => { await held; await route.continue(); };
    await ctx.browser.route('**/api/pro/bridge', hold);
    const page = await h.openPage(ctx.browser, ctx.panel, 'wide', {companionPrompt: true});
    await h.waitForStatus(page);
    await h.showView(page, 'console');
    await page.focus('#commandInput');
    const answered = page.waitForResponse((r) => r.url().endsWith('/api/pro/bridge'));
    release();
    await page.keyboard.type('say hello there', {delay: 100});
    await answered;
    await page.waitForTimeout(1500);
    // Every key reached the field; none pressed the install button.
    assert.equal(await page.inputValue('#commandInput'), 'say hello there');
    assert.equal(await page.isVisible('#companionDialog'), false);
    await page.evaluate(() => document.activeElement.blur());
    await page.locator('#companionDialog').waitFor({state: 'visible'});
    assert.equal(await page.evaluate(() => document.activeElement.id), 'companionInstallBtn');
    assert.equal(fs.existsSync(path.join(ctx.dir, 'plugins', 'Lanternlink.jar')), false);
    await ctx.browser.unroute('**/api/pro/bridge', hold);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('installs from the setup dialog and switches to the operations mode without a reload', async () => {
    const page = await h.openPage(ctx.browser, ctx.panel, 'wide', {companionPrompt: true});
    await h.waitForStatus(page);
    await page.locator('#companionDialog').waitFor({state: 'visible'});
    await page.click('#companionInstallBtn');
    await page.locator('#welcomeDialog').waitFor({state: 'visible'});
    await h.waitForToast(page, /^Required Pro companion installed$/);
    assert.equal(await page.isVisible('#companionDialog'), false);
    assert.equal(await page.isVisible('#welcomeRestartError'), false);
    assert.ok(fs.existsSync(path.join(ctx.dir, 'plugins', 'Lanternlink.jar')));
    assert.ok(fs.existsSync(path.join(ctx.dir, '.cobbleden', 'bridge.json')));
    await page.waitForFunction(() => document.body.classList.contains('pro-mode'));
    await shootBoth(page, 'companion-welcome');
    await page.click('#welcomeDoneBtn');
    await page.locator('#welcomeDialog').waitFor({state: 'hidden'});
    await page.locator('#view-dashboard').waitFor({state: 'visible'});

    // Relabelled navigation and the two views of their own.
    assert.equal(await navLabel(page, 'backups'), 'Recovery');
    assert.equal(await navLabel(page, 'files'), 'Configuration Studio');
    assert.equal(await navLabel(page, 'tools'), 'Players & Support');
    for (const view of ['operations', 'worlds']) assert.equal(await navVisible(page, view), true, view);
    assert.equal(await page.textContent('#heroEyebrow'), 'COMMAND CENTER');

    // The figure cards replace the core metrics; the banner moved into the
    // status dialog.
    assert.equal(await page.isVisible('#metrics'), false);
    assert.equal(await page.textContent('#figState'), 'OFFLINE');
    assert.equal(await page.textContent('#figTicksSub'), 'Server stopped');
    assert.equal(await page.textContent('#figBudget'), 'Budget 1.0 GB');
    assert.match(await page.textContent('#figDiskSub'), /^(Available on server drive|Low disk space)$/);
    assert.equal(await page.isVisible('#connBanner'), false);
    await page.waitForFunction(() => /^Status & activity · \d+ notices?$/.test(document.querySelector('#proStatusBtn').textContent));
    await shootBoth(page, 'pro-dashboard');

    await page.click('#proStatusBtn');
    await page.locator('#proStatusDialog').waitFor({state: 'visible'});
    await page.locator('#proAlerts', {hasText: 'No verified backup archive exists'}).waitFor();
    await page.locator('#proActivity', {hasText: 'Required Pro companion installed and paired locally'}).waitFor();
    assert.equal(await page.textContent('#deckRecovery'), 'No recovery archive yet');
    assert.equal(await page.textContent('#deckCompanion'), 'Installed · server stopped');
    assert.match(await page.textContent('#proUpcoming'), /· Backup: Disabled$/);
    assert.equal(await page.isVisible('#proStatusDialog #connBanner'), true);
    await shootBoth(page, 'pro-status');
    // A shortcut closes the dialog and shows its view.
    await page.click('#proStatusDialog .shortcut-row [data-goto="console"]');
    await page.locator('#proStatusDialog').waitFor({state: 'hidden'});
    await page.locator('#view-console').waitFor({state: 'visible'});

    for (const view of ['operations', 'worlds', 'backups', 'tools']) {
      await h.showView(page, view);
      await h.settle(page);
      await shootBoth(page, 'pro-' + view);
      // The earlier manual backups sit in the recovery panel.
      if (view === 'backups') assert.equal(await page.isVisible('#proEarlier #backupListCard'), true);
    }
    assert.equal(await page.textContent('#liveConn'), 'Installed. Start Minecraft to connect live data.');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('shows live players with inventories, worlds and plugins, and runs in-game actions', async () => {
    const installed = await h.call(ctx.panel, '/api/pro/bridge');
    if (!installed.data.installed) {
      const res = await h.call(ctx.panel, '/api/pro/bridge/install', {method: 'POST', body: {confirm: true}});
      assert.equal(res.status, 200, JSON.stringify(res.data));
    }
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await page.waitForFunction(() => document.body.classList.contains('pro-mode'));
    await page.click('#startBtn');
    await h.waitForPill(page, 'ONLINE', 60000);
    await h.showView(page, 'tools');
    // The companion captures its first snapshot a few ticks after start.
    await page.waitForFunction(async () => {
      await window.loadBridgeLive();
      return document.querySelector('#liveConn').textContent.startsWith('Connected locally · data captured ');
    }, null, {timeout: 30000, polling: 1000});
    const steve = page.locator('#livePlayers .row', {hasText: 'Steve'});
    await steve.waitFor();
    await page.locator('#livePlayers .row', {hasText: 'Alex'}).waitFor();
    assert.match(await steve.locator('.row-meta').textContent(), /^world · Health 20 · Food 20 · Level 3$/);
    await steve.locator('summary', {hasText: 'Inventory summary'}).click();
    assert.match(await steve.locator('.inventory-list li').first().textContent(), /^Slot \d+: [A-Z_]+ × \d+$/);
    const world = page.locator('#liveWorlds .row').filter({has: page.locator('.row-title', {hasText: /^world$/})});
    assert.match(await world.locator('.row-meta').textContent(), /^\d+ players? · \d+ loaded chunks? · \d+ entit(y|ies)$/);
    await page.locator('#livePlugins .row', {hasText: 'Lanternlink'}).waitFor();
    assert.match(await page.locator('#livePlugins .row', {hasText: 'Lanternlink'}).locator('.row-meta').textContent(), / · Enabled$/);
    await shootBoth(page, 'pro-tools-live');

    // Heal: hurt Steve through the fake server, then heal him from the page.
    const hurt = await h.call(ctx.panel, '/api/server/command', {method: 'POST', body: {command: 'fake hurt Steve 5'}});
    assert.equal(hurt.status, 200);
    await page.waitForFunction(async () => {
      await window.loadBridgeLive();
      const row = Array.from(document.querySelectorAll('#livePlayers .row')).find((r) => r.textContent.includes('Steve'));
      return row && row.querySelector('.row-meta').textContent.includes('Health 15');
    }, null, {timeout: 20000, polling: 1000});
    await page.locator('#livePlayers .row', {hasText: 'Steve'}).getByRole('button', {name: 'Heal'}).click();
    assert.equal(await page.textContent('#askTitle'), 'Heal Steve?');
    await confirmAsk(page);
    await h.waitForToast(page, /^In-game action completed$/);
    await page.waitForFunction(async () => {
      await window.loadBridgeLive();
      const row = Array.from(document.querySelectorAll('#livePlayers .row')).find((r) => r.textContent.includes('Steve'));
      return row && row.querySelector('.row-meta').textContent.includes('Health 20');
    }, null, {timeout: 20000, polling: 1000});

    // A world action, and a kick that removes the player from the list.
    await world.getByRole('button', {name: 'Night'}).click();
    assert.equal(await page.textContent('#askTitle'), 'Make it night in world?');
    await confirmAsk(page);
    await page.waitForFunction(() => window.__toasts.filter((t) => t.text === 'In-game action completed').length >= 2);
    await page.locator('#livePlayers .row', {hasText: 'Alex'}).getByRole('button', {name: 'Kick'}).click();
    await confirmAsk(page);
    await page.waitForFunction(async () => {
      await window.loadBridgeLive();
      return !document.querySelector('#livePlayers').textContent.includes('Alex');
    }, null, {timeout: 20000, polling: 1000});
    assert.ok((await h.toasts(page)).every((t) => !t.error), JSON.stringify(await h.toasts(page)));

    // An action on a player who left is refused by the companion, and the
    // page says so.
    const gone = await page.evaluate(() => window.api('/api/pro/bridge/action',
      {method: 'POST', body: {action: 'heal', target: '00000000-0000-0000-0000-000000000000'}}).then(() => '', (err) => err.message));
    assert.equal(gone, 'bridge response: Player offline');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('tells about an out-of-date companion and repairs it from the notice', async () => {
    await h.call(ctx.panel, '/api/server/kill', {method: 'POST'});
    const jar = path.join(ctx.dir, 'plugins', 'Lanternlink.jar');
    fs.appendFileSync(jar, Buffer.from([0]));
    const page = await h.openPage(ctx.browser, ctx.panel, 'wide', {companionPrompt: true});
    await h.waitForStatus(page);
    await page.locator('#companionDialog').waitFor({state: 'visible'});
    const notice = (await h.call(ctx.panel, '/api/pro/bridge')).data.notice;
    assert.ok(notice);
    assert.equal(await page.textContent('#companionNotice'), notice);
    await page.click('#companionLaterBtn');
    assert.equal(await page.evaluate(() => document.body.classList.contains('pro-mode')), false);
    assert.equal(await page.textContent('#bridgeNoticeText'), notice);
    await h.screenshot(page, 'companion-out-of-date');
    await page.click('#bridgeNotice [data-companion-setup]');
    await page.locator('#companionDialog').waitFor({state: 'visible'});
    await page.click('#companionInstallBtn');
    await page.locator('#welcomeDialog').waitFor({state: 'visible'});
    await page.waitForFunction(() => document.body.classList.contains('pro-mode'));
    assert.equal(await page.isVisible('#bridgeNotice'), false);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('switches back to the core views when the companion jar is removed', async () => {
    await h.call(ctx.panel, '/api/server/kill', {method: 'POST'});
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await page.waitForFunction(() => document.body.classList.contains('pro-mode'));
    await h.showView(page, 'worlds');
    fs.rmSync(path.join(ctx.dir, 'plugins', 'Lanternlink.jar'));
    await page.evaluate(() => window.loadPro());
    await page.waitForFunction(() => !document.body.classList.contains('pro-mode'));
    await page.locator('#view-dashboard').waitFor({state: 'visible'});
    assert.equal(await navLabel(page, 'backups'), 'Backups');
    assert.equal(await page.isVisible('#metrics'), true);
    assert.equal(await page.evaluate(() => document.querySelector('#backupListCard').parentElement.id), 'view-backups');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
