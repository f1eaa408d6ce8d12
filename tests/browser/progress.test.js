// The activity area: long work shows a bar with its step and amount, stays
// in sight when the owner changes view, and says how it ended.
'use strict';

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

h.panelSuite('progress of long work', {routes: ['/api/status', '/api/progress', '/api/backups/create'], server: {}},
  (ctx, test) => {
  test('a backup shows its progress in the activity area across views', async () => {
    // Incompressible data, so that the backup takes a moment (about a
    // second on a fast machine: the page looks every 400 ms meanwhile).
    const region = path.join(ctx.dir, 'world', 'region');
    fs.mkdirSync(region, {recursive: true});
    for (let i = 0; i < 24; i++) fs.writeFileSync(path.join(region, `r.${i}.0.mca`), crypto.randomBytes(16 << 20));

    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    assert.equal(await page.isHidden('#activity'), true);
    await h.showView(page, 'backups');
    await page.click('#createBackupBtn');

    // Bytes counted against the whole: "12 MB of 384 MB (3 %)". Read in one
    // look, since the next may find the backup done.
    const shown = await page.waitForFunction(() => {
      const item = document.querySelector('#activity .work-item.running');
      const amount = item && item.querySelector('.work-amount');
      if (!amount || !/ of 384 MB \(\d+ %\)$/.test(amount.textContent)) return null;
      return {title: item.textContent, step: item.querySelector('.work-step').textContent,
        max: item.querySelector('[role="progressbar"]').getAttribute('aria-valuemax')};
    }, null, {timeout: 10000}).then((handle) => handle.jsonValue());
    assert.match(shown.title, /Creating a backup/);
    assert.equal(shown.step, 'Compressing files');
    assert.equal(shown.max, '100');
    await h.screenshot(page, 'activity-backup');

    // Still in sight on another view.
    await h.showView(page, 'console');
    assert.equal(await page.isVisible('#activity'), true);

    // It ends as done, then leaves.
    await h.waitForToast(page, /^Backup created\.$/);
    await page.locator('#activity .work-item.done', {hasText: 'Backup created.'}).waitFor({timeout: 10000});
    await page.waitForFunction(() => document.getElementById('activity').hidden, null, {timeout: 20000});
    await page.close();
  });

  test('a restore shows its steps on a phone', async () => {
    const page = await h.openPage(ctx.browser, ctx.panel, 'narrow');
    await h.waitForStatus(page);
    await h.showView(page, 'backups');
    await page.locator('#backupList .row').first().getByRole('button', {name: 'Restore'}).click();
    await page.click('#askOk');
    await page.locator('#activity .work-item.running', {hasText: 'Restoring a backup'}).waitFor({timeout: 10000});
    await h.screenshot(page, 'activity-restore');
    await h.waitForToast(page, /^Backup restored\./);
    await page.locator('#activity .work-item.done', {hasText: 'Backup restored.'}).waitFor({timeout: 10000});
    await page.close();
  });

  test('Create Backup and every Restore say why they are off while the server runs', async () => {
    // A verified archive as well (a copy of a plain one): while the
    // operations mode is off the backups view lists it with its own Restore.
    const serverDir = (await h.call(ctx.panel, '/api/config')).data.serverDir;
    const verified = path.join(ctx.panel.dataDir, 'pro-backups',
      'server-' + crypto.createHash('sha256').update(serverDir).digest('hex').slice(0, 16));
    fs.mkdirSync(verified, {recursive: true});
    const plain = fs.readdirSync(path.join(ctx.panel.dataDir, 'backups')).find((name) => name.endsWith('.zip'));
    fs.copyFileSync(path.join(ctx.panel.dataDir, 'backups', plain), path.join(verified, plain));

    const page = await h.openPage(ctx.browser, ctx.panel, 'narrow');
    await h.waitForStatus(page);
    await h.showView(page, 'backups');
    const archive = page.locator('#recArchives .archive-row').first().getByRole('button', {name: 'Restore'});
    await archive.waitFor();
    assert.equal(await archive.isDisabled(), false);
    assert.equal(await page.isDisabled('#createBackupBtn'), false);
    assert.equal(await page.isHidden('#createBackupWhy'), true);
    const started = await h.call(ctx.panel, '/api/server/start', {method: 'POST'});
    assert.equal(started.status, 200, JSON.stringify(started.data));
    // The start-up is listed until it is done.
    await page.locator('#activity .work-item', {hasText: 'Starting Minecraft'}).waitFor({timeout: 10000});
    await page.waitForFunction(() => document.getElementById('createBackupBtn').disabled, null, {timeout: 15000});
    assert.equal(await page.textContent('#createBackupWhy'),
      'Stop Minecraft first: a backup needs the world files to stay still.');
    const restore = page.locator('#backupList .row').first().getByRole('button', {name: 'Restore'});
    await page.waitForFunction(() => document.querySelector('#backupList .row button').disabled, null, {timeout: 15000});
    assert.equal(await restore.getAttribute('title'),
      'Stop Minecraft before restoring: a restore puts back the whole server folder.');
    assert.equal(await archive.isDisabled(), true);
    assert.equal(await archive.getAttribute('title'),
      'Stop Minecraft before restoring: a restore puts back the whole server folder.');
    await h.screenshot(page, 'backups-running');
    await archive.scrollIntoViewIfNeeded();
    await h.screenshot(page, 'verified-archives-running');
    const stopped = await h.call(ctx.panel, '/api/server/stop', {method: 'POST'});
    assert.equal(stopped.status, 200, JSON.stringify(stopped.data));
    await page.waitForFunction(() => !document.getElementById('createBackupBtn').disabled, null, {timeout: 15000});
    await page.waitForFunction(() => [...document.querySelectorAll('.restore-btn')].every((b) => !b.disabled && !b.title),
      null, {timeout: 15000});
    await page.close();
  });
});
