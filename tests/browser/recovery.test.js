// The recovery view and the Automation view's own cards in the operations
// mode, against the real panel, the companion and the fake Paper server:
// the backup policy dialog (with "pause saving"), schedule templates,
// creating, verifying, filtering and restoring verified archives with the
// typed RESTORE, the resource timeline drawn from stored samples, the
// maintenance hold and recurring tasks, and verified archives reachable
// from the core backups view without the companion.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

const ROUTES = ['/api/pro/bridge/install', '/api/pro/workspace', '/api/pro/backups', '/api/pro/backups/create',
  '/api/pro/backups/verify', '/api/pro/backups/restore'];

// 300 samples, one every 30 seconds up to now: more than the chart's 240.
function workspaceWithSamples() {
  const now = Date.now();
  const samples = [];
  for (let i = 0; i < 300; i++) {
    samples.push({
      time: new Date(now - (299 - i) * 30000).toISOString(),
      cpu: 20 + 15 * Math.sin(i / 9), ram: Math.round((1.5 + 0.5 * Math.sin(i / 20)) * 1024 ** 3),
      diskFree: 50 * 1024 ** 3, tps: 19 + Math.cos(i / 7), mspt: 12 + 4 * Math.sin(i / 5), running: true,
    });
  }
  return JSON.stringify({policies: {}, profiles: null, samples, nextBackup: {}, lastJobs: {}}, null, 2);
}

const {shootBoth} = h;

async function answerAsk(page, typed) {
  await page.locator('#askDialog').waitFor({state: 'visible'});
  if (typed !== undefined) await page.fill('#askInput', typed);
  await page.click('#askOk');
  await page.locator('#askDialog').waitFor({state: 'hidden'});
}

const policyOf = async (panel) => (await h.call(panel, '/api/pro/workspace')).data.policy;

// Waits for the toast with exactly this text, and that no error toast came.
async function expectToast(page, textWanted) {
  await page.waitForFunction((want) => window.__toasts.some((t) => t.text === want), textWanted, {timeout: 60000});
  const errors = (await h.toasts(page)).filter((t) => t.error);
  assert.deepEqual(errors, []);
}

h.panelSuite('recovery and automation views', {routes: ROUTES, server: {}, panel: {files: {'pro-workspace.json': workspaceWithSamples()}}}, (ctx, test) => {
  async function proPage(size) {
    const installed = await h.call(ctx.panel, '/api/pro/bridge');
    if (!installed.data.installed) {
      const res = await h.call(ctx.panel, '/api/pro/bridge/install', {method: 'POST', body: {confirm: true}});
      assert.equal(res.status, 200, JSON.stringify(res.data));
    }
    const page = await h.openPage(ctx.browser, ctx.panel, size);
    await h.waitForStatus(page);
    await page.waitForFunction(() => document.body.classList.contains('pro-mode'));
    await page.evaluate(() => window.loadPro());
    return page;
  }

  test('saves the backup policy from its dialog, with the pause-saving choice, and applies schedule templates', async () => {
    const page = await proPage();
    await h.showView(page, 'backups');
    await page.click('#proLibrary [data-open-policy]');
    await page.locator('#proPolicyDialog').waitFor({state: 'visible'});
    assert.equal(await page.inputValue('#polMinutes'), '0');
    assert.equal(await page.inputValue('#polKeep'), '7');
    assert.equal(await page.isChecked('input[name="polMode"][value="stop"]'), true);
    assert.equal(await page.textContent('#polNext'), 'Scheduled backups disabled');
    await shootBoth(page, 'pro-policy-dialog');

    // The panel's own refusal shows, and the dialog stays open.
    await page.fill('#polMinutes', '10');
    await page.click('#polSaveBtn');
    await page.waitForFunction(() => window.__toasts.some((t) => t.error));
    assert.equal((await h.toasts(page)).find((t) => t.error).text, 'Backup interval must be 15–43200 minutes or zero');
    assert.equal(await page.isVisible('#proPolicyDialog'), true);

    await page.fill('#polMinutes', '120');
    await page.fill('#polKeep', '5');
    await page.check('input[name="polMode"][value="pause-saving"]');
    await page.click('#polSaveBtn');
    await h.waitForToast(page, /^Policy saved$/);
    await page.locator('#proPolicyDialog').waitFor({state: 'hidden'});
    let policy = await policyOf(ctx.panel);
    assert.equal(policy.backupMinutes, 120);
    assert.equal(policy.keepBackups, 5);
    assert.equal(policy.backupMode, 'pause-saving');
    assert.match(await page.textContent('#recNext'), /^Next scheduled backup: \S/);
    await page.click('#proLibrary [data-open-policy]');
    assert.equal(await page.isChecked('input[name="polMode"][value="pause-saving"]'), true);
    await page.click('#proPolicyDialog [data-close-dialog]');

    // A template changes only the interval and the number kept.
    await h.showView(page, 'operations');
    await page.click('[data-template="six"]');
    assert.equal(await page.textContent('#askBody'), 'Apply this backup schedule? Scheduled backups can stop and restart Minecraft.');
    await answerAsk(page);
    await h.waitForToast(page, /^Backup template applied$/);
    policy = await policyOf(ctx.panel);
    assert.deepEqual([policy.backupMinutes, policy.keepBackups, policy.backupMode], [360, 12, 'pause-saving']);
    await page.waitForFunction(() => document.querySelector('[data-template="six"]').classList.contains('active'));
    assert.match(await page.textContent('#opsBackupLine'), /^Every 6 hours, keeping 12 scheduled archives\. Next scheduled backup: /);

    // Back to "stop it", the default, which the stored policy leaves out.
    await page.click('#opsBackupCard [data-open-policy]');
    await page.check('input[name="polMode"][value="stop"]');
    await page.click('#polSaveBtn');
    await page.locator('#proPolicyDialog').waitFor({state: 'hidden'});
    policy = await policyOf(ctx.panel);
    assert.equal('backupMode' in policy, false, JSON.stringify(policy));
    assert.equal(policy.backupMinutes, 360);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('creates, verifies, filters and restores verified archives, restoring only after a typed RESTORE', async () => {
    const page = await proPage();
    await h.showView(page, 'backups');
    // Without earlier manual archives, the list points at the button this
    // view shows.
    await page.locator('#proEarlierSlot #backupList',
      {hasText: 'No earlier manual backups. New backups are made with Create verified backup above.'}).waitFor();
    assert.equal(await page.locator('#proEarlierSlot #backupList button').count(), 0);
    for (let i = 0; i < 2; i++) {
      await page.click('#recCreateBtn');
      assert.equal(await page.textContent('#askBody'), 'Create a full verified backup? A running server will stop and restart for a consistent copy.');
      await answerAsk(page);
      await page.waitForFunction((n) => window.__toasts.filter((t) => /^Verified backup: .+-pro-manual\.zip$/.test(t.text)).length === n, i + 1, {timeout: 60000});
      // Archive names carry the time to the second.
      if (i === 0) await page.waitForTimeout(1100);
    }
    const rows = page.locator('#recArchives .archive-row');
    await page.waitForFunction(() => document.querySelectorAll('#recArchives .archive-row').length === 2);
    assert.match(await page.textContent('#recReadiness'), /^2 archives\. Latest: .+\. Verify an archive before relying on it\.$/);
    const names = await rows.locator('.row-title').allTextContents();

    // The filter.
    assert.equal(await page.textContent('#recFilterCount'), '2 / 2 archives');
    await page.fill('#recFilter', names[1].slice(0, -'-pro-manual.zip'.length));
    assert.equal(await page.textContent('#recFilterCount'), '1 / 2 archives');
    assert.equal(await rows.nth(0).isVisible(), false);
    await page.fill('#recFilter', '');
    assert.equal(await page.textContent('#recFilterCount'), '2 / 2 archives');

    await rows.nth(1).getByRole('button', {name: 'Verify'}).click();
    await expectToast(page, 'Archive integrity verified');

    // Restore: anything but RESTORE sends nothing.
    const marker = path.join(ctx.dir, 'made-after-backup.txt');
    fs.writeFileSync(marker, 'new');
    const restoreRequests = [];
    page.on('request', (req) => { if (req.url().endsWith('/api/pro/backups/restore')) restoreRequests.push(req.postData()); });
    await rows.nth(1).getByRole('button', {name: 'Restore'}).click();
    assert.equal(await page.textContent('#askBody'),
      'Restore ' + names[1] + '? This replaces the server contents. A safety backup is created first. Type RESTORE to continue.');
    await answerAsk(page, 'restore');
    await h.waitForToast(page, /^Restore cancelled/);
    assert.deepEqual(restoreRequests, []);
    assert.ok(fs.existsSync(marker));
    await shootBoth(page, 'pro-recovery');

    await rows.nth(1).getByRole('button', {name: 'Restore'}).click();
    await answerAsk(page, 'RESTORE');
    await page.waitForFunction(() => window.__toasts.some((t) => t.text === 'Restore completed'), null, {timeout: 60000});
    assert.deepEqual(restoreRequests.map((body) => JSON.parse(body)), [{name: names[1], confirm: 'RESTORE'}]);
    assert.equal(fs.existsSync(marker), false);
    assert.ok(fs.existsSync(path.join(ctx.dir, 'server.jar')));
    const safety = fs.readdirSync(path.join(ctx.panel.dataDir, 'restore-safety'));
    assert.equal(safety.length, 1);
    assert.match(safety[0], /before-pro-restore\.zip$/);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('backs up a running server with saving paused, without stopping it, and offers no restore over it', async () => {
    const policy = await policyOf(ctx.panel);
    const saved = await h.call(ctx.panel, '/api/pro/workspace', {method: 'PUT', body: Object.assign({}, policy, {backupMode: 'pause-saving'})});
    assert.equal(saved.status, 200, JSON.stringify(saved.data));
    const page = await proPage();
    await page.click('#startBtn');
    await h.waitForPill(page, 'ONLINE', 60000);
    const before = (await h.call(ctx.panel, '/api/status')).data;
    await h.showView(page, 'backups');
    await page.click('#recCreateBtn');
    assert.equal(await page.textContent('#askBody'), 'Create a full verified backup? A running server keeps running with saving paused while the world is copied.');
    await answerAsk(page);
    await page.waitForFunction(() => window.__toasts.some((t) => /^Verified backup: .+-pro-manual\.zip$/.test(t.text)), null, {timeout: 60000});
    const after = (await h.call(ctx.panel, '/api/status')).data;
    assert.equal(after.running, true);
    assert.equal(after.pid, before.pid);

    // While the server runs the page offers no restore, and says why.
    const restore = page.locator('#recArchives .archive-row').first().getByRole('button', {name: 'Restore'});
    assert.equal(await restore.isDisabled(), true);
    assert.equal(await restore.getAttribute('title'),
      'Stop Minecraft before restoring: a restore puts back the whole server folder.');
    await h.call(ctx.panel, '/api/server/kill', {method: 'POST'});
    await h.waitForPill(page, 'OFFLINE', 30000);
    await page.waitForFunction(() => !document.querySelector('#recArchives .archive-row .restore-btn').disabled);
    const reset = await h.call(ctx.panel, '/api/pro/workspace', {method: 'PUT', body: policy});
    assert.equal(reset.status, 200);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('draws the resource timeline from the workspace samples', async () => {
    const page = await proPage();
    await h.showView(page, 'dashboard');
    const chart = async () => page.evaluate(() => {
      const canvas = document.querySelector('#proChart');
      const ctx = canvas.getContext('2d');
      const {data, width, height} = ctx.getImageData(0, 0, canvas.width, canvas.height);
      // Pixels of the line colour, and the columns they reach.
      let pixels = 0;
      const columns = new Set();
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          const i = (y * width + x) * 4;
          if (Math.abs(data[i] - 0x92) < 24 && Math.abs(data[i + 1] - 0xc0) < 24 && Math.abs(data[i + 2] - 0xff) < 24 && data[i + 3] > 200) {
            pixels++;
            columns.add(x);
          }
        }
      }
      return {points: Number(canvas.dataset.points), pixels, columns: columns.size, width, hint: document.querySelector('#proChartHint').textContent};
    });
    await page.waitForFunction(() => Number(document.querySelector('#proChart').dataset.points) > 0);
    for (const metric of ['ram', 'cpu', 'tps', 'mspt']) {
      await page.selectOption('#proChartMetric', metric);
      const drawn = await chart();
      assert.equal(drawn.points, 240, metric);
      // A line across the chart, not just the frame and its grid.
      assert.ok(drawn.columns > drawn.width * 0.8, `${metric}: line reaches ${drawn.columns} of ${drawn.width} columns`);
      assert.ok(drawn.pixels > drawn.width, `${metric}: ${drawn.pixels} line pixels`);
    }
    assert.match((await chart()).hint, /^240 samples shown · MSPT · /);
    await page.selectOption('#proChartMetric', 'ram');
    assert.match((await chart()).hint, /^240 samples shown · RAM in GiB · /);
    await shootBoth(page, 'pro-dashboard-chart');
    // Redrawn to the new width.
    await page.setViewportSize(h.SIZES.narrow);
    await page.waitForFunction(() => document.querySelector('#proChart').width === Math.round(document.querySelector('#proChart').clientWidth * devicePixelRatio));
    assert.ok((await chart()).columns > 200);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('holds scheduled work, manages recurring tasks and sums both up in the status dialog', async () => {
    const page = await proPage();
    await h.showView(page, 'operations');
    assert.equal(await page.isVisible('#opsHoldCard'), true);
    assert.equal(await page.textContent('#opsTaskList'), 'No recurring commands.');
    assert.equal(await page.inputValue('#opsTaskMinutes'), '60');

    // A lifecycle command is refused by the panel, and the page says why.
    await page.fill('#opsTaskCommand', 'stop');
    await page.click('#opsTaskAddBtn');
    await page.waitForFunction(() => window.__toasts.some((t) => t.error));
    assert.equal((await h.toasts(page)).find((t) => t.error).text, 'Use the restart scheduler for lifecycle commands; reload is not supported');

    await page.fill('#opsTaskCommand', '/say Vote for the next event!');
    await page.fill('#opsTaskMinutes', '5');
    await page.click('#opsTaskAddBtn');
    const row = page.locator('#opsTaskList .task-row');
    await row.waitFor();
    assert.equal(await page.inputValue('#opsTaskCommand'), '');
    assert.equal(await row.locator('.row-title').textContent(), '/say Vote for the next event!');
    assert.equal(await row.locator('.row-meta').textContent(), 'Every 5 minutes · Enabled');
    let jobs = (await policyOf(ctx.panel)).jobs;
    assert.equal(jobs.length, 1);
    assert.match(jobs[0].id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.deepEqual([jobs[0].command, jobs[0].minutes, jobs[0].enabled], ['/say Vote for the next event!', 5, true]);

    await page.fill('#opsTaskCommand', 'save-all');
    await page.click('#opsTaskAddBtn');
    await page.waitForFunction(() => document.querySelectorAll('#opsTaskList .task-row').length === 2);
    await row.nth(0).getByRole('button', {name: 'Pause'}).click();
    await page.waitForFunction(() => document.querySelector('#opsTaskList .row-meta').textContent === 'Every 5 minutes · Paused');
    jobs = (await policyOf(ctx.panel)).jobs;
    assert.deepEqual(jobs.map((j) => j.enabled), [false, true]);

    // The hold.
    await page.check('#opsHold');
    await page.click('#opsHoldSaveBtn');
    await page.waitForFunction(() => document.querySelector('#opsHoldState').textContent === 'On');
    assert.equal((await policyOf(ctx.panel)).maintenance, true);
    await shootBoth(page, 'pro-operations');
    await h.showView(page, 'dashboard');
    await page.click('#proStatusBtn');
    await page.locator('#proStatusDialog').waitFor({state: 'visible'});
    assert.equal(await page.textContent('#deckAutomation'), 'Paused for maintenance');
    assert.equal(await page.textContent('#proUpcoming'), 'Maintenance hold is active. Scheduled operations are paused.');
    assert.match(await page.textContent('#deckRecovery'), /^\d+ recovery archives$/);
    await page.click('#proStatusDialog [data-close-dialog]');

    await h.showView(page, 'operations');
    await page.uncheck('#opsHold');
    await page.click('#opsHoldSaveBtn');
    await page.waitForFunction(() => document.querySelector('#opsHoldState').textContent === 'Off');
    await page.evaluate(() => window.renderProDeck());
    assert.equal(await page.textContent('#deckAutomation'), 'Backups enabled · Commands enabled');

    for (let i = 0; i < 2; i++) {
      await page.locator('#opsTaskList .task-row').first().getByRole('button', {name: 'Remove'}).click();
      await page.waitForFunction((n) => document.querySelectorAll('#opsTaskList .task-row').length === n, 1 - i);
    }
    assert.equal(await page.textContent('#opsTaskList'), 'No recurring commands.');
    assert.deepEqual((await policyOf(ctx.panel)).jobs, []);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('keeps verified archives reachable from the core backups view without the companion', async () => {
    fs.rmSync(path.join(ctx.dir, 'plugins', 'Lanternlink.jar'));
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await page.waitForTimeout(1500);
    assert.equal(await page.evaluate(() => document.body.classList.contains('pro-mode')), false);
    await h.showView(page, 'backups');
    await page.locator('#view-backups > #recArchiveCard').waitFor({state: 'visible'});
    const rows = page.locator('#recArchives .archive-row');
    assert.ok(await rows.count() >= 2);
    await rows.first().getByRole('button', {name: 'Verify'}).click();
    await expectToast(page, 'Archive integrity verified');
    await h.screenshot(page, 'backups-verified-archives');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
