// Server Files and Backups: editing a file, creating and restoring a backup.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

h.panelSuite('files and backups', {routes: ['/api/status', '/api/files/list', '/api/files/read', '/api/files/write'], server: {}},
  (ctx, test) => {
  test('browses folders and edits a text file', async (t) => {
    fs.mkdirSync(path.join(ctx.dir, 'plugins', 'Greeter'), {recursive: true});
    fs.writeFileSync(path.join(ctx.dir, 'plugins', 'Greeter', 'config.yml'), 'greeting: hello\n');
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.showView(page, 'files');
    const list = page.locator('#fileList');
    await list.getByText('server.properties').waitFor();
    assert.equal(await page.textContent('#filesPath'), '/');
    assert.equal(await page.isDisabled('#filesUpBtn'), true);

    // A jar is not opened in the editor.
    await list.locator('.file-entry', {hasText: 'server.jar'}).click();
    await h.waitForToast(page, /^This file type is not opened in the text editor\.$/);
    assert.equal(await page.isDisabled('#editor'), true);

    await list.locator('.file-entry', {hasText: 'plugins'}).click();
    await page.waitForFunction(() => document.getElementById('filesPath').textContent === '/plugins');
    await list.locator('.file-entry', {hasText: 'Greeter'}).click();
    await page.waitForFunction(() => document.getElementById('filesPath').textContent === '/plugins/Greeter');
    await list.locator('.file-entry', {hasText: 'config.yml'}).click();
    await page.waitForFunction(() => document.getElementById('editor').value === 'greeting: hello\n');
    assert.equal(await page.textContent('#editorPath'), 'plugins/Greeter/config.yml');
    await h.screenshot(page, 'files');

    await page.fill('#editor', 'greeting: <b>welcome</b>\n');
    await page.click('#saveFileBtn');
    await h.waitForToast(page, /^File saved\. A previous copy was kept in \.panel-history\.$/);
    assert.equal(fs.readFileSync(path.join(ctx.dir, 'plugins', 'Greeter', 'config.yml'), 'utf8'), 'greeting: <b>welcome</b>\n');

    await page.click('#filesUpBtn');
    await page.waitForFunction(() => document.getElementById('filesPath').textContent === '/plugins');
    await page.click('#filesUpBtn');
    await page.waitForFunction(() => document.getElementById('filesPath').textContent === '/');
    await page.close();
  });

  test('a save keeps the file\'s CR LF line ends, its byte order mark and its missing last line end', async () => {
    const file = path.join(ctx.dir, 'windows.properties');
    fs.writeFileSync(file, '\uFEFFmotd=From Windows\r\nmax-players=20\r\nview-distance=10');
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.showView(page, 'files');
    await page.locator('#fileList .file-entry', {hasText: 'windows.properties'}).click();
    await page.waitForFunction(() => document.getElementById('editorPath').textContent === 'windows.properties');
    const shown = await page.inputValue('#editor');
    assert.equal(shown, '\uFEFFmotd=From Windows\nmax-players=20\nview-distance=10');
    await page.fill('#editor', shown.replace('max-players=20', 'max-players=8'));
    await page.click('#saveFileBtn');
    await h.waitForToast(page, /^File saved\./);
    assert.equal(fs.readFileSync(file).toString('latin1'),
      Buffer.from('\uFEFFmotd=From Windows\r\nmax-players=8\r\nview-distance=10', 'utf8').toString('latin1'));

    // Which line end a save writes, for files of one kind, the other and both.
    const cases = [
      ['a\r\nb\r\n', 'a\nb\nc\n', 'a\r\nb\r\nc\r\n'],
      ['a\nb\n', 'a\nb\nc\n', 'a\nb\nc\n'],
      ['one line', 'one line\nmore', 'one line\nmore'],
      ['a\r\nb\r\nc\n', 'a\nb\nc\n', 'a\r\nb\r\nc\r\n'],  // mostly CR LF
      ['a\r\nb\nc\n', 'a\nb\nc\n', 'a\nb\nc\n'],  // mostly LF
      ['a\r\nb\n', 'a\nb\n', 'a\r\nb\r\n'],  // as many of each
      ['a\rb\r', 'a\nb\nc', 'a\rb\rc'],  // lone CRs
    ];
    const got = await page.evaluate(async (table) => {
      const {asFileText} = await import('/core/line_ends.js');
      return table.map(([opened, value]) => asFileText(value, opened));
    }, cases);
    assert.deepEqual(got, cases.map((c) => c[2]));
    await page.close();
  });

  test('creates a backup and restores it', async (t) => {
    const backupsMissing = await h.routesMissing(ctx.panel, '/api/backups', '/api/backups/create', '/api/backups/restore');
    if (backupsMissing) return t.skip(backupsMissing);
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.showView(page, 'backups');
    await page.locator('#backupList').getByText('No backups yet. Stop Minecraft, then create your first one.').waitFor();
    assert.equal(await page.$eval('#checklist li[data-check="backup"]', (li) => li.classList.contains('done')), false);

    fs.writeFileSync(path.join(ctx.dir, 'notes.txt'), 'before the backup\n');
    await page.click('#createBackupBtn');
    await h.waitForToast(page, /^Backup created\.$/);
    await page.locator('#backupList .row').first().waitFor();
    assert.equal(await page.locator('#backupList .row').count(), 1);
    // Shown by date, time and label; the file name stays in the tooltip.
    const first = page.locator('#backupList .row').first();
    assert.match(await first.getAttribute('title'), /^\d{8}-\d{6}\.\d{9}-manual\.zip$/);
    assert.equal(await first.locator('.row-title .tag').textContent(), 'Manual');
    assert.doesNotMatch(await first.locator('.row-title').textContent(), /\.zip/);
    assert.match(await first.locator('.row-meta').textContent(), / · just now$/);
    assert.equal(await page.textContent('#createBackupBtn'), 'Create Backup');
    await page.waitForFunction(() => document.querySelector('#checklist li[data-check="backup"]').classList.contains('done'));
    // The dashboard says how old the last backup is.
    assert.equal(await page.textContent('#lastBackupAge'), 'Last backup: just now');
    await h.screenshot(page, 'backups');
    await h.showView(page, 'dashboard');
    await h.shootBoth(page, 'dashboard-last-backup', () => page.locator('#lastBackupAge').scrollIntoViewIfNeeded());
    await h.showView(page, 'backups');

    // The download link gives the archive itself.
    const name = await first.getAttribute('title');
    const href = await first.getByRole('link', {name: /^Download the backup of /}).getAttribute('href');
    const fetched = await page.evaluate(async (url) => {
      const res = await fetch(url);
      return {status: res.status, size: (await res.arrayBuffer()).byteLength, type: res.headers.get('Content-Type')};
    }, href);
    assert.deepEqual(fetched, {status: 200, size: fs.statSync(path.join(ctx.panel.dataDir, 'backups', name)).size,
      type: 'application/zip'});

    fs.writeFileSync(path.join(ctx.dir, 'notes.txt'), 'changed after the backup\n');
    fs.writeFileSync(path.join(ctx.dir, 'new-after-backup.txt'), 'gone after the restore\n');
    await page.locator('#backupList .row').first().getByRole('button', {name: 'Restore'}).click();
    await page.locator('#askDialog').waitFor({state: 'visible'});
    assert.match(await page.textContent('#askBody'), /^Restore .*-manual\.zip\? The panel will create a pre-restore safety backup first\.$/);
    await page.click('#askOk');
    await h.waitForToast(page, /^Backup restored\./);
    assert.equal(fs.readFileSync(path.join(ctx.dir, 'notes.txt'), 'utf8'), 'before the backup\n');
    assert.equal(fs.existsSync(path.join(ctx.dir, 'new-after-backup.txt')), false);
    await page.waitForFunction(() => document.querySelectorAll('#backupList .row').length === 2);
    const safety = page.locator('#backupList .row', {hasText: 'Safety copy before a restore'});
    assert.match(await safety.getAttribute('title'), /-pre-restore\.zip$/);
    await h.showView(page, 'backups');
    await h.shootBoth(page, 'backups-list');

    // Archives are never deleted from this view.
    assert.equal(await page.locator('#backupList').getByRole('button', {name: /^Delete/}).count(), 0);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
