// Broadcasts, automation settings and the player tool in the operations
// mode, against the real panel, the real companion and the fake Paper
// server (which records every tellraw it receives, so the test sees what
// players would be shown). New views are saved as screenshots at both sizes.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

const ROUTES = ['/api/pro/broadcasts', '/api/pro/broadcasts/send', '/api/automation', '/api/players/action'];

// Saves the page at both sizes (with `part` scrolled into view), then
// returns to the wide one.
const shootBoth = (page, name, part) =>
  h.shootBoth(page, name, part && (() => page.locator(part).scrollIntoViewIfNeeded()));

async function confirmAsk(page) {
  await page.locator('#askDialog').waitFor({state: 'visible'});
  await page.click('#askOk');
}

h.panelSuite('broadcasts, automation settings and player tool', {routes: ROUTES, server: {players: 'Steve'}}, (ctx, test) => {
  test('prepares, previews and sends broadcast buttons, with a scheduled one', async () => {
    assert.equal((await h.call(ctx.panel, '/api/pro/bridge/install', {method: 'POST', body: {confirm: true}})).status, 200);
    assert.equal((await h.call(ctx.panel, '/api/server/start', {method: 'POST'})).status, 200);
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await page.waitForFunction(() => document.body.classList.contains('pro-mode'), null, {timeout: 20000});
    await page.locator('#proBroadcastsBtn').waitFor({state: 'visible'});
    await page.click('#proBroadcastsBtn');
    await page.locator('#broadcastDialog').waitFor({state: 'visible'});
    await page.locator('#broadcastList', {hasText: 'No broadcast buttons yet.'}).waitFor();
    assert.equal(await page.textContent('#broadcastSummary'), '0 saved buttons');

    await page.click('#broadcastStartersBtn');
    await page.locator('#broadcastResult', {hasText: 'Broadcast buttons saved.'}).waitFor();
    assert.equal(await page.textContent('#broadcastSummary'), '3 saved buttons');
    await page.click('#broadcastStartersBtn');
    await page.locator('#broadcastResult', {hasText: 'Starter buttons are already present.'}).waitFor();

    // A scheduled button of the owner's own, with markup-like text.
    await page.click('#broadcastNewBtn');
    await page.fill('#bcLabel', '  Event night ');
    await page.fill('#bcMessage', '<b>Party</b> on {server} & "friends"');
    await page.selectOption('#bcColor', 'gold');
    await page.check('#bcBold');
    await page.fill('#bcMinutes', '30');
    assert.equal(await page.textContent('#bcPreview'), '<b>Party</b> on Test Server & "friends"');
    await page.click('#bcSaveBtn');
    await page.locator('#broadcastList .broadcast-card', {hasText: 'Every 30 minutes'}).waitFor();
    assert.equal(await page.textContent('#broadcastSummary'), '4 saved buttons');
    const stored = (await h.call(ctx.panel, '/api/pro/broadcasts')).data.templates;
    assert.deepEqual(stored.map((t) => [t.label, t.color, t.bold, t.minutes]).pop(), ['Event night', 'gold', true, 30]);
    await shootBoth(page, 'broadcasts');

    // The panel's preview, then the send; the repeat guard answers a second send.
    await page.locator('#broadcastList .broadcast-card', {hasText: 'Event night'}).locator('.broadcast-send').click();
    await page.locator('#broadcastConfirmDialog').waitFor({state: 'visible'});
    assert.equal(await page.textContent('#broadcastConfirmText'), '<b>Party</b> on Test Server & "friends"');
    await shootBoth(page, 'broadcast-confirm');
    await page.click('#broadcastSendBtn');
    await h.waitForToast(page, /^Broadcast sent to Minecraft\.$/);
    await page.locator('#broadcastConfirmDialog').waitFor({state: 'hidden'});
    const recorded = path.join(ctx.dir, 'fake-tellraw.jsonl');
    for (let i = 0; i < 100 && !fs.existsSync(recorded); i++) await page.waitForTimeout(100);
    assert.equal(fs.readFileSync(recorded, 'utf8'),
      '{"bold":true,"color":"gold","text":"\\u003cb\\u003eParty\\u003c/b\\u003e on Test Server \\u0026 \\"friends\\""}\n');
    await page.locator('#broadcastList .broadcast-card', {hasText: 'Event night'}).locator('.broadcast-send').click();
    await page.locator('#broadcastConfirmDialog').waitFor({state: 'visible'});
    await page.click('#broadcastSendBtn');
    await page.locator('#broadcastConfirmResult', {hasText: 'wait five seconds before sending this broadcast again'}).waitFor();
    await page.click('#broadcastConfirmDialog [data-close-dialog]');
    await page.click('#broadcastDialog .modal-head [data-close-dialog]');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('saves the restart and update settings and shows the next restart', async () => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await page.waitForFunction(() => document.body.classList.contains('pro-mode'), null, {timeout: 20000});
    await h.showView(page, 'operations');
    await page.locator('#autoSettingsCard').waitFor({state: 'visible'});
    await page.locator('#autoNextRestart', {hasText: 'Scheduled restarts disabled.'}).waitFor();
    await page.fill('#autoRestartMinutes', '14');
    await page.click('#autoSaveBtn');
    await page.locator('#autoSaveResult', {hasText: 'restart interval must be 15–10080 minutes, or zero'}).waitFor();
    await page.fill('#autoRestartMinutes', '120');
    await page.check('#autoUpdate');
    await page.click('#autoSaveBtn');
    await h.waitForToast(page, /^Preferences saved\.$/);
    assert.match(await page.textContent('#autoNextRestart'), /^Next restart: \S/);
    const settings = (await h.call(ctx.panel, '/api/automation')).data.settings;
    assert.deepEqual(settings, {autoUpdate: true, restartMinutes: 120, excluded: {}});
    await page.waitForFunction(() => /^Restart: (?!Disabled|Not scheduled)/.test(document.querySelector('#proUpcoming').textContent));
    await shootBoth(page, 'automation-settings', '#autoSettingsCard');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('applies player actions and refuses names outside the allowed pattern', async () => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.showView(page, 'tools');
    await page.fill('#playerName', 'Steve 01');
    await page.click('#playerApplyBtn');
    assert.equal(await page.textContent('#askBody'), 'Add Steve 01 to the whitelist?');
    await confirmAsk(page);
    await h.waitForToast(page, /^Invalid player name$/);
    await page.selectOption('#playerAction', 'whitelist-add');
    await page.fill('#playerName', ' Steve ');
    await page.click('#playerApplyBtn');
    assert.equal(await page.textContent('#askBody'), 'Add Steve to the whitelist?');
    await confirmAsk(page);
    await h.waitForToast(page, /^Command sent$/);
    const history = (await h.call(ctx.panel, '/api/automation')).data.history;
    assert.match(history[history.length - 1], / · Player action: whitelist-add Steve$/);
    await shootBoth(page, 'player-tool', '#playerToolCard');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
