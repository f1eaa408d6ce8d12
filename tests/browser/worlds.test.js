// The Worlds & Profiles view and the configuration studio of the operations
// mode, against the real panel, the real companion and the fake Paper
// server: saving and switching server profiles (also back from a folder
// without the companion, and refused while Minecraft runs), world import by
// the file picker and by dropping a ZIP onto the page, with its result or
// its error, world inspection, and the studio with its saved versions, the
// stale-text refusal, the JSON check and a version put back. The views are
// saved as screenshots at both sizes.
'use strict';

const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

const ROUTES = ['/api/pro/bridge', '/api/pro/workspace', '/api/pro/profiles', '/api/pro/studio', '/api/pro/world',
  '/api/pro/world/import', '/api/pro/studio/create'];
const WORLD_ZIP = path.join(h.REPO, 'tests', 'fixtures', 'world_zip.py');
const IMPORTED = 'World folder imported. Load it using your world-management plugin or configure level-name while stopped.';

function worldZip(kind, name) {
  const out = path.join(h.tempDir('zip'), name);
  execFileSync('python3', [WORLD_ZIP, kind, out]);
  return out;
}

// Saves the page at both sizes (with `focus` scrolled into view), then
// returns to the wide one.
const shootBoth = (page, name, focus) => h.shootBoth(page, name, focus && (async (size) => {
  if (size === 'narrow') await page.locator(focus).evaluate((node) => node.scrollIntoView({block: 'start'}));
}));

async function confirmAsk(page) {
  await page.locator('#askDialog').waitFor({state: 'visible'});
  await page.click('#askOk');
  await page.locator('#askDialog').waitFor({state: 'hidden'});
}

async function proPage(ctx) {
  const page = await h.openPage(ctx.browser, ctx.panel);
  await h.waitForStatus(page);
  await page.waitForFunction(() => document.body.classList.contains('pro-mode'));
  return page;
}

async function waitStopped(panel) {
  await h.call(panel, '/api/server/kill', {method: 'POST'});
  for (let i = 0; i < 100 && (await h.call(panel, '/api/status')).data.running; i++) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

h.panelSuite('worlds, profiles and the configuration studio', {routes: ROUTES, server: {}}, (ctx, test) => {
  const {before} = require('node:test');
  before(async () => {
    if (ctx.missing) return;
    const res = await h.call(ctx.panel, '/api/pro/bridge/install', {method: 'POST', body: {confirm: true}});
    assert.equal(res.status, 200, JSON.stringify(res.data));
  });

  test('imports a world by the file picker and by a dropped ZIP, shows refusals, and measures a world', async () => {
    fs.mkdirSync(path.join(ctx.dir, 'world', 'region'), {recursive: true});
    fs.writeFileSync(path.join(ctx.dir, 'world', 'level.dat'), 'level');
    const page = await proPage(ctx);
    await h.showView(page, 'worlds');
    await page.locator('#worldList .row[data-world="world"]').waitFor();
    assert.equal(await page.textContent('#worldList .row[data-world="world"] .row-meta'), 'Size not scanned yet');

    // Nothing chosen: said locally.
    await page.click('#worldImportBtn');
    await page.locator('#worldImportDialog').waitFor({state: 'visible'});
    await page.click('#worldImportGo');
    assert.equal(await page.textContent('#worldResult'), 'Choose a ZIP and a new world folder name');

    // A ZIP with level.dat inside a folder is refused, and nothing appears.
    await page.setInputFiles('#worldZip', worldZip('level-nested', 'nested.zip'));
    await page.fill('#worldName', 'nested');
    await page.click('#worldImportGo');
    await page.waitForFunction(() => document.querySelector('#worldResult').dataset.kind === 'error');
    assert.equal(await page.textContent('#worldResult'), 'Not imported: ZIP must contain level.dat directly at its root');
    assert.equal(fs.existsSync(path.join(ctx.dir, 'nested')), false);

    // A sound world arrives whole.
    await page.setInputFiles('#worldZip', worldZip('good', 'friends.zip'));
    await page.fill('#worldName', 'friends_world');
    await page.click('#worldImportGo');
    await h.waitForToast(page, /^World folder imported\./);
    assert.equal(await page.textContent('#worldResult'), IMPORTED);
    assert.equal(fs.readFileSync(path.join(ctx.dir, 'friends_world', 'level.dat'), 'utf8'), 'level-data');
    await shootBoth(page, 'worlds-import');
    await page.click('#worldImportDialog [data-close-dialog]');
    const row = page.locator('#worldList .row[data-world="friends_world"]');
    await row.waitFor();
    await row.getByRole('button', {name: 'Inspect size'}).click();
    await h.waitForToast(page, /^World size: 4\.9 KB$/);
    assert.equal(await row.locator('.row-meta').textContent(), '4.9 KB · 4 files');
    await page.locator('#worldList .row[data-world="world"] .tag', {hasText: 'Loaded at start'}).waitFor();

    // A slow upload shows its progress.
    const big = path.join(h.tempDir('zip'), 'big.zip');
    execFileSync('python3', ['-c', 'import os, sys, zipfile\n' +
      'with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:\n' +
      '    z.writestr("level.dat", b"big")\n    z.writestr("region/r.0.0.mca", os.urandom(600000))\n', big]);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions',
      {offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: 300 * 1024});
    await page.evaluate(() => {
      window.__progress = [];
      new MutationObserver(() => window.__progress.push(document.querySelector('#worldProgressText').textContent))
        .observe(document.querySelector('#worldProgressText'), {childList: true, characterData: true, subtree: true});
    });
    await page.click('#worldImportBtn');
    await page.setInputFiles('#worldZip', big);
    await page.fill('#worldName', 'big_world');
    await page.click('#worldImportGo');
    await page.waitForFunction(() => /^Uploading .*[1-9]\d?%\)$/.test(document.querySelector('#worldProgressText').textContent));
    await h.screenshot(page, 'worlds-upload');
    // The activity area follows the panel's side: the bytes received of
    // the whole, then how it ended.
    // The earlier import's finished item may still be listed: follow this
    // import's own item by its id.
    const receiving = page.locator('#activity .work-item[data-kind="import"]', {hasText: /Receiving the archive.* of 586 KB/});
    await receiving.waitFor({timeout: 10000});
    const workId = await receiving.getAttribute('data-id');
    assert.match(workId, /^\d+$/);
    await page.waitForFunction(() => document.querySelector('#worldResult').dataset.kind === 'good', null, {timeout: 30000});
    await page.locator(`#activity .work-item[data-id="${workId}"]`, {hasText: 'World imported.'}).waitFor({timeout: 10000});
    await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1});
    const seen = await page.evaluate(() => window.__progress);
    assert.ok(seen.some((line) => /^Uploading \S+ \S+ of 586 KB \(([1-9]|[1-9]\d)%\)$/.test(line)), JSON.stringify(seen));
    assert.ok(fs.existsSync(path.join(ctx.dir, 'big_world', 'region', 'r.0.0.mca')));
    await page.click('#worldImportDialog [data-close-dialog]');

    // Dropping a ZIP onto the page opens the import with a suggested name.
    const zip = fs.readFileSync(worldZip('good', 'dropped.zip')).toString('base64');
    await h.showView(page, 'console');
    const drag = (type) => page.evaluate((kind) => {
      const data = new DataTransfer();
      data.items.add(new File(['x'], 'x.zip'));
      document.querySelector('#consoleBox').dispatchEvent(new DragEvent(kind, {dataTransfer: data, bubbles: true}));
    }, type);
    await drag('dragenter');
    assert.equal(await page.isVisible('#worldDropHint'), true);
    await drag('dragleave');
    assert.equal(await page.isVisible('#worldDropHint'), false);
    await drag('dragenter');
    await page.evaluate((b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'dropped world.zip', {type: 'application/zip'}));
      document.querySelector('#consoleBox').dispatchEvent(new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));
    }, zip);
    await page.locator('#worldImportDialog').waitFor({state: 'visible'});
    assert.equal(await page.isVisible('#worldDropHint'), false);
    assert.equal(await page.isVisible('#view-worlds'), true);
    assert.equal(await page.inputValue('#worldName'), 'dropped_world');
    assert.equal(await page.evaluate(() => document.querySelector('#worldZip').files[0].name), 'dropped world.zip');
    await page.click('#worldImportGo');
    await page.waitForFunction(() => document.querySelector('#worldResult').dataset.kind === 'good');
    assert.ok(fs.existsSync(path.join(ctx.dir, 'dropped_world', 'region', 'r.0.0.mca')));
    // The same name again is refused.
    await page.setInputFiles('#worldZip', worldZip('good', 'again.zip'));
    await page.fill('#worldName', 'dropped_world');
    await page.click('#worldImportGo');
    await page.waitForFunction(() => document.querySelector('#worldResult').dataset.kind === 'error');
    assert.equal(await page.textContent('#worldResult'), 'Not imported: world destination already exists');
    await page.click('#worldImportDialog [data-close-dialog]');
    await page.locator('#worldList .row[data-world="dropped_world"]').waitFor();
    await shootBoth(page, 'worlds');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('edits a file in the studio, keeps unsaved edits, refuses stale and invalid saves, and puts a version back', async () => {
    const original = 'chunks:\n  auto-save-interval: 6000\n';
    const edited = 'chunks:\n  auto-save-interval: 1200\n';
    const file = path.join(ctx.dir, 'config', 'paper-global.yml');
    fs.mkdirSync(path.dirname(file), {recursive: true});
    fs.writeFileSync(file, original);
    fs.writeFileSync(path.join(ctx.dir, 'panel-test.json'), '{"a": 1}\n');
    const page = await proPage(ctx);
    await h.showView(page, 'files');
    assert.equal(await page.isVisible('#studioCard'), true);
    assert.equal(await page.isVisible('#editorCard'), false);

    // A file chosen in the list opens in the studio.
    await page.locator('#fileList .file-entry', {hasText: /^📁config/}).click();
    await page.locator('#fileList .file-entry', {hasText: 'paper-global.yml'}).click();
    await page.waitForFunction(() => document.querySelector('#studioTitle').textContent === 'config/paper-global.yml');
    assert.equal(await page.inputValue('#studioEditor'), original);
    assert.equal(await page.textContent('#studioPreview'), 'File opened. Changes are saved only when you choose Save version.');

    // Edits stay through a view change and status polls, marked as unsaved.
    await page.fill('#studioEditor', edited);
    await page.locator('#studioUnsaved').waitFor({state: 'visible'});
    assert.equal(await page.getAttribute('.nav-btn[data-view="files"]', 'class').then((c) => c.includes('unsaved')), true);
    await h.showView(page, 'dashboard');
    await page.waitForTimeout(5500);
    await h.showView(page, 'files');
    assert.equal(await page.inputValue('#studioEditor'), edited);
    await page.click('#studioPreviewBtn');
    assert.equal(await page.textContent('#studioPreview'), '- 2:   auto-save-interval: 6000\n+ 2:   auto-save-interval: 1200');
    await shootBoth(page, 'studio', '#studioCard');

    await page.click('#studioSaveBtn');
    await h.waitForToast(page, /^Configuration version saved$/);
    assert.equal(fs.readFileSync(file, 'utf8'), edited);
    await page.locator('#studioUnsaved').waitFor({state: 'hidden'});
    assert.equal(await page.getAttribute('#studioHistoryBtn', 'data-count'), '1');

    // The file changed on disk by one byte since it was opened: refused,
    // explained, and the reload shows the file as it is now.
    fs.writeFileSync(file, edited + '#');
    await page.fill('#studioEditor', 'chunks: {}\n');
    await page.click('#studioSaveBtn');
    await page.locator('#studioProblem').waitFor({state: 'visible'});
    assert.match(await page.textContent('#studioProblemText'), /^This file was changed on disk after you opened it/);
    assert.equal(fs.readFileSync(file, 'utf8'), edited + '#');
    await page.click('#studioReloadBtn');
    await confirmAsk(page);
    await page.waitForFunction((want) => document.querySelector('#studioEditor').value === want, edited + '#');
    assert.equal(await page.isVisible('#studioProblem'), false);

    // Put the first text back.
    await page.click('#studioHistoryBtn');
    await page.locator('#studioHistoryDialog').waitFor({state: 'visible'});
    const versions = page.locator('#studioVersions .row');
    assert.equal(await versions.count(), 1);
    assert.match(await versions.first().locator('.row-meta').textContent(), /^\d{8}-\d{6}\.\d{3}__config__paper-global\.yml$/);
    await shootBoth(page, 'studio-history');
    await versions.first().getByRole('button', {name: 'Restore version'}).click();
    assert.equal(await page.textContent('#askTitle'), 'Restore this configuration version? Current contents will be archived.');
    await confirmAsk(page);
    await h.waitForToast(page, /^Configuration restored$/);
    assert.equal(fs.readFileSync(file, 'utf8'), original);
    assert.equal(await page.inputValue('#studioEditor'), original);
    assert.equal(await page.textContent('#studioHistoryNote'), '2 saved versions of config/paper-global.yml, newest first.');
    await page.keyboard.press('Escape');

    // A JSON file with a syntax error is refused, and says where.
    await page.fill('#studioPath', 'panel-test.json');
    await page.click('#studioOpenBtn');
    await page.waitForFunction(() => document.querySelector('#studioTitle').textContent === 'panel-test.json');
    await page.fill('#studioEditor', '{"a": 1,}\n');
    await page.click('#studioSaveBtn');
    await page.locator('#studioProblem').waitFor({state: 'visible'});
    assert.match(await page.textContent('#studioProblemText'), /^Not saved: the text is not valid JSON \(.+\)\. Fix it and save again\.$/);
    assert.equal(fs.readFileSync(path.join(ctx.dir, 'panel-test.json'), 'utf8'), '{"a": 1}\n');

    // A preview of many changed lines stops after 1000 lines.
    await page.fill('#studioEditor', Array.from({length: 1200}, (_, i) => 'line ' + i).join('\n'));
    await page.click('#studioPreviewBtn');
    const lines = (await page.textContent('#studioPreview')).split('\n');
    assert.equal(lines.length, 1001);
    assert.equal(lines[1000], 'Preview truncated; review the full file before saving.');
    assert.equal(lines[3], '+ 2: line 1');

    // A file with CR LF line ends keeps them, and the preview shows only
    // the line that changed.
    fs.writeFileSync(path.join(ctx.dir, 'crlf.properties'), 'motd=One\r\nmax-players=5\r\n');
    await page.click('#studioDiscardBtn');
    await page.fill('#studioPath', 'crlf.properties');
    await page.click('#studioOpenBtn');
    await page.waitForFunction(() => document.querySelector('#studioTitle').textContent === 'crlf.properties');
    await page.fill('#studioEditor', 'motd=Two\nmax-players=5\n');
    await page.click('#studioPreviewBtn');
    assert.equal(await page.textContent('#studioPreview'), '- 1: motd=One\n+ 1: motd=Two');
    await page.click('#studioSaveBtn');
    await page.waitForFunction(() => window.__toasts.filter((t) => t.text === 'Configuration version saved').length === 2);
    assert.equal(fs.readFileSync(path.join(ctx.dir, 'crlf.properties'), 'utf8'), 'motd=Two\r\nmax-players=5\r\n');
    await page.fill('#studioPath', 'panel-test.json');
    await page.click('#studioOpenBtn');
    await page.waitForFunction(() => document.querySelector('#studioTitle').textContent === 'panel-test.json');
    await page.fill('#studioEditor', '{"a": 2}\n');

    // Another path typed without opening it is not saved over.
    await page.fill('#studioPath', 'server.properties');
    await page.click('#studioSaveBtn');
    await h.waitForToast(page, /^Open the file before saving$/);
    await page.click('#studioDiscardBtn');
    await page.waitForFunction(() => document.querySelector('#studioEditor').value === '{"a": 1}\n');
    await page.locator('#studioUnsaved').waitFor({state: 'hidden'});
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('says plainly that a file does not exist, and creates a new empty file', async () => {
    fs.mkdirSync(path.join(ctx.dir, 'plugins', 'Greeter'), {recursive: true});
    const file = path.join(ctx.dir, 'plugins', 'Greeter', 'messages.yml');
    const page = await proPage(ctx);
    await h.showView(page, 'files');
    await page.fill('#studioPath', 'plugins/Greeter/messages.yml');
    await page.click('#studioOpenBtn');
    await page.locator('#studioProblem').waitFor({state: 'visible'});
    assert.equal(await page.textContent('#studioProblemText'),
      'plugins/Greeter/messages.yml does not exist (yet). Check the name, or choose New file to create it as an empty file.');
    await h.waitForToast(page, /^This file does not exist$/);
    assert.equal(await page.isDisabled('#studioEditor'), true);
    await page.evaluate(() => document.getElementById('toast').replaceChildren());
    await shootBoth(page, 'studio-missing-file', '#studioCard');

    // On a phone, a toast still shown steps aside for the field being typed in.
    await page.setViewportSize({width: 390, height: 844});
    const covered = () => page.evaluate(() => {
      const a = document.getElementById('studioPath').getBoundingClientRect();
      return Array.from(document.querySelectorAll('#toast .toast')).some((t) => {
        const b = t.getBoundingClientRect();
        return a.top < b.bottom && b.top < a.bottom && a.left < b.right && b.left < a.right;
      });
    });
    await page.evaluate(() => {
      window.scrollBy(0, document.getElementById('studioPath').getBoundingClientRect().top - 20);
      window.toast('The file could not be opened.', true);
    });
    assert.equal(await covered(), true, 'the toast is not over the field to begin with');
    await page.focus('#studioPath');
    assert.equal(await covered(), false, 'the toast covers the field being typed in');
    await page.evaluate(() => document.getElementById('toast').replaceChildren());
    await page.setViewportSize({width: 1280, height: 800});

    // A name the panel refuses is said, and nothing is made.
    await page.fill('#studioPath', '../outside.yml');
    await page.click('#studioNewBtn');
    await page.waitForFunction(() => document.querySelector('#studioProblemText').textContent ===
      'Not created: path leaves the Minecraft server folder');
    assert.equal(fs.existsSync(path.join(ctx.dir, '..', 'outside.yml')), false);

    await page.fill('#studioPath', 'plugins/Greeter/messages.yml');
    await page.click('#studioNewBtn');
    await h.waitForToast(page, /^Created plugins\/Greeter\/messages\.yml\. Type its text, then choose Save version\.$/);
    await page.waitForFunction(() => document.querySelector('#studioTitle').textContent === 'plugins/Greeter/messages.yml');
    assert.equal(await page.isVisible('#studioProblem'), false);
    assert.equal(fs.readFileSync(file, 'utf8'), '');
    await page.fill('#studioEditor', 'welcome: Hello <b>there</b>\n');
    await page.evaluate(() => document.getElementById('toast').replaceChildren());
    await shootBoth(page, 'studio-new-file', '#studioCard');
    await page.click('#studioSaveBtn');
    await h.waitForToast(page, /^Configuration version saved$/);
    assert.equal(fs.readFileSync(file, 'utf8'), 'welcome: Hello <b>there</b>\n');

    // The same name again is refused: the file is there now.
    await page.click('#studioNewBtn');
    await page.waitForFunction(() => document.querySelector('#studioProblemText').textContent ===
      'Not created: a file with this name already exists');
    assert.equal(fs.readFileSync(file, 'utf8'), 'welcome: Hello <b>there</b>\n');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('saves and switches profiles, back from a folder without the companion, refused while running', async () => {
    await waitStopped(ctx.panel);
    const before = (await h.call(ctx.panel, '/api/config')).data;
    const page = await proPage(ctx);
    await h.showView(page, 'worlds');
    await page.fill('#profileName', 'survival');
    await page.click('#profileSaveBtn');
    await h.waitForToast(page, /^Profile saved: survival$/);
    await page.locator('#profileList .row', {hasText: 'survival'}).waitFor();
    assert.equal(await page.textContent('#profileCount'), '1 of 20 saved');

    // A second server in a folder without the companion, saved as well.
    const other = h.makeServerFolder({});
    await h.importServer(ctx.panel, other);
    const saved = await h.call(ctx.panel, '/api/pro/profiles', {method: 'POST', body: {action: 'save', name: 'creative'}});
    assert.equal(saved.status, 200, JSON.stringify(saved.data));
    await page.evaluate(() => window.refreshStatus().then(() => window.loadPro()));
    await page.waitForFunction(() => !document.body.classList.contains('pro-mode'));

    // Outside the operations mode the profiles still show, and switch back.
    await page.evaluate(() => window.showView('worlds'));
    await page.locator('#view-automation #profilesCard').waitFor({state: 'visible'});
    await page.locator('#profileList .row', {hasText: 'creative'}).locator('.tag', {hasText: 'Active folder'}).waitFor();
    assert.equal(await page.isVisible('#profileForm'), false);
    await shootBoth(page, 'profiles-outside', '#profilesCard');
    await page.locator('#profileList .row', {hasText: 'survival'}).getByRole('button', {name: 'Switch'}).click();
    assert.equal(await page.textContent('#askTitle'), 'Switch the active server configuration? The current server must be stopped.');
    await confirmAsk(page);
    await h.waitForToast(page, /^Switched to the profile survival$/);
    await page.waitForFunction(() => document.body.classList.contains('pro-mode'));
    await page.locator('#view-worlds #profilesCard').waitFor({state: 'visible'});
    const after = (await h.call(ctx.panel, '/api/config')).data;
    assert.equal(after.serverDir, ctx.dir);
    assert.equal(after.panelPort, before.panelPort);
    await page.locator('#profileList .row', {hasText: 'survival'}).locator('.tag', {hasText: 'Active folder'}).waitFor();

    // While Minecraft runs the switch is refused, and the page says why.
    const started = await h.call(ctx.panel, '/api/server/start', {method: 'POST'});
    assert.equal(started.status, 200, JSON.stringify(started.data));
    await h.waitForPill(page, 'ONLINE', 60000).catch(() => h.waitForPill(page, 'STARTING', 1000));
    await page.locator('#profileList .row', {hasText: 'creative'}).getByRole('button', {name: 'Switch'}).click();
    await confirmAsk(page);
    await page.waitForFunction(() => window.__toasts.some((t) => t.error &&
      t.text.startsWith('stop the active server before switching profiles — Stop Minecraft')));
    assert.equal((await h.call(ctx.panel, '/api/config')).data.serverDir, ctx.dir);
    // A world import is refused as well, with the panel's answer shown.
    await page.click('#worldImportBtn');
    await page.setInputFiles('#worldZip', worldZip('good', 'running.zip'));
    await page.fill('#worldName', 'while_running');
    await page.click('#worldImportGo');
    await page.waitForFunction(() => document.querySelector('#worldResult').dataset.kind === 'error');
    assert.equal(await page.textContent('#worldResult'), 'Not imported: stop the server before importing a world');
    await page.click('#worldImportDialog [data-close-dialog]');
    assert.equal(fs.existsSync(path.join(ctx.dir, 'while_running')), false);
    await waitStopped(ctx.panel);
    await page.evaluate(() => window.refreshStatus());

    // Remove one; with 20 saved the form says it is full.
    await page.locator('#profileList .row', {hasText: 'creative'}).getByRole('button', {name: 'Remove'}).click();
    await confirmAsk(page);
    await h.waitForToast(page, /^Profile removed: creative$/);
    await page.waitForFunction(() => document.querySelector('#profileCount').textContent === '1 of 20 saved');
    for (let i = 2; i <= 20; i++) {
      const res = await h.call(ctx.panel, '/api/pro/profiles', {method: 'POST', body: {action: 'save', name: 'spare ' + i}});
      assert.equal(res.status, 200, JSON.stringify(res.data));
    }
    await page.evaluate(() => window.loadPro());
    await page.waitForFunction(() => document.querySelector('#profileCount').textContent === '20 of 20 saved');
    assert.equal(await page.isVisible('#profileFull'), true);
    assert.equal(await page.isDisabled('#profileSaveBtn'), true);
    await shootBoth(page, 'profiles', '#profilesCard');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
