// The first-run wizard: a new server from the PaperMC service, an imported
// one, and going back to the wizard by forgetting or deleting the server.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

async function walkWizard(page, {mode, name, folder, port, version, eula, jar}) {
  const overlay = page.locator('#setupOverlay');
  await overlay.waitFor({state: 'visible'});
  await page.check(`input[name="setupMode"][value="${mode}"]`);
  await overlay.locator('.step[data-step="1"] [data-next]').click();
  await page.fill('#wizName', name);
  await page.fill('#wizDir', folder);
  if (mode === 'new') {
    await page.waitForFunction(() => !document.getElementById('wizVersion').disabled);
    if (version) await page.selectOption('#wizVersion', version);
  } else {
    assert.equal(await page.isHidden('#wizPaperField'), true);
    await page.fill('#wizJar', jar || '');
  }
  await overlay.locator('.step[data-step="2"] [data-next]').click();
  await page.fill('#wizPort', String(port));
  if (eula) await page.check('#wizEula');
}

h.panelSuite('setup wizard', {routes: ['/api/status', '/api/setup', '/api/panel/reset']}, (ctx, test) => {
  test('creates a new Paper server from the PaperMC service', async (t) => {
    const paper = h.standIn('papermc');
    if (!paper) return t.skip('no PaperMC stand-in available');
    const panel = await ctx.newPanel();
    const page = await h.openPage(ctx.browser, panel);
    await page.locator('#setupOverlay').waitFor({state: 'visible'});
    assert.equal(await page.isHidden('#setupRecovery'), true);
    assert.equal(await page.inputValue('#wizDir'), (await h.call(panel, '/api/config')).data.serverDir);
    await page.waitForFunction(() => !document.getElementById('wizVersion').disabled);
    const options = await page.$$eval('#wizVersion option', (list) => list.map((o) => [o.value, o.textContent]));
    assert.deepEqual(options[0], ['latest', 'Latest stable']);
    assert.deepEqual(options.slice(1).map((o) => o[0]), paper.versions);
    assert.match(await page.textContent('#wizVersionNote'), new RegExp('^' + paper.versions.length + ' stable Minecraft versions found\\.'));
    await h.screenshot(page, 'setup-step1');

    const folder = path.join(h.tempDir('created'), 'Fresh Server');
    const port = await h.freePort();
    await walkWizard(page, {mode: 'new', name: 'Creeper Cove', folder, port, version: 'latest', eula: false});
    assert.equal(await page.getAttribute('#wizMem', 'min'), '1024');
    assert.equal(await page.getAttribute('#wizMem', 'step'), '512');
    await h.screenshot(page, 'setup-step3');

    // The EULA must be accepted before anything is sent.
    await page.click('#wizFinish');
    await h.waitForToast(page, /^Accept the Minecraft EULA before creating a new server\.$/);
    assert.equal(fs.existsSync(folder), false);

    // A jar big and slow enough that the download bar can be watched:
    // 3 MB at 768 KB/s.
    assert.equal(await h.standInPost(paper.defaultJarSetter, String(3 << 20) + ' ' + String(768 << 10)), 200);
    t.after(() => h.standInPost(paper.defaultJarSetter, '4096 0'));
    await page.check('#wizEula');
    await page.click('#wizFinish');
    // The wizard shows the download: bytes of the whole, then the end.
    const work = page.locator('#setupActivity .work-item[data-kind="setup"]');
    await page.waitForFunction(() => {
      const amount = document.querySelector('#setupActivity .work-item.running .work-amount');
      const m = amount && / of 3\.0 MB \((\d+) %\)$/.exec(amount.textContent);
      return m && Number(m[1]) > 0 && Number(m[1]) < 100;
    }, null, {timeout: 15000});
    assert.match(await work.locator('.work-step').textContent(), /Paper/);
    assert.equal(await work.isVisible(), true);
    await h.screenshot(page, 'setup-download');
    await page.setViewportSize(h.SIZES.narrow);
    await page.locator('#setupActivity').scrollIntoViewIfNeeded();
    await h.screenshot(page, 'setup-download');
    await page.setViewportSize(h.SIZES.wide);
    await h.waitForToast(page, new RegExp('^Paper ' + paper.versions[0].replace(/\./g, '\\.') + ' is ready\\.$'));
    assert.equal(fs.statSync(path.join(folder, 'server.jar')).size, 3 << 20);
    await page.locator('#setupOverlay').waitFor({state: 'hidden'});
    const {data: cfg} = await h.call(panel, '/api/config');
    assert.equal(cfg.firstRunDone, true);
    assert.equal(cfg.serverCreatedByPanel, true);
    assert.equal(cfg.serverName, 'Creeper Cove');
    assert.equal(cfg.serverPort, port);
    // The next polls keep the wizard away.
    for (let i = 0; i < 2; i++) await page.waitForResponse((res) => res.url().endsWith('/api/status'));
    assert.equal(await page.isHidden('#setupOverlay'), true);
    assert.equal(await page.textContent('#topServerName'), 'Creeper Cove');
    await page.close();
  });

  test('imports an existing server folder', async (t) => {
    const panel = await ctx.newPanel();
    const folder = h.makeServerFolder();
    const port = await h.freePort();
    fs.writeFileSync(path.join(folder, 'server.properties'), 'server-port=' + port + '\n');
    const page = await h.openPage(ctx.browser, panel);
    await walkWizard(page, {mode: 'import', name: 'Old Faithful', folder, port: 25565, eula: false});
    await h.screenshot(page, 'setup-import');
    await page.click('#wizFinish');
    await h.waitForToast(page, /^Existing server imported\.$/);
    await page.locator('#setupOverlay').waitFor({state: 'hidden'});
    const {data: cfg} = await h.call(panel, '/api/config');
    assert.equal(cfg.serverDir, folder);
    assert.equal(cfg.serverPort, port, 'the folder\'s own port wins');
    assert.equal(cfg.jarFile, 'server.jar');
    assert.equal(cfg.serverCreatedByPanel, false);

    // An imported folder is protected from deletion.
    await h.showView(page, 'settings');
    assert.equal(await page.isDisabled('#deleteServerBtn'), true);
    assert.match(await page.textContent('#deleteNote'), /^Protected folder:/);

    // Forget returns to the wizard and keeps every file.
    await page.click('#forgetBtn');
    await page.locator('#askDialog').waitFor({state: 'visible'});
    assert.match(await page.textContent('#askBody'), /This will NOT delete the Minecraft folder or panel backups\./);
    await page.click('#askOk');
    await h.waitForToast(page, /^Server forgotten\. The setup wizard is ready\.$/);
    await page.locator('#setupOverlay').waitFor({state: 'visible'});
    assert.equal(fs.existsSync(path.join(folder, 'server.jar')), true);
    assert.equal((await h.call(panel, '/api/config')).data.firstRunDone, false);
    await page.close();
  });

  test('shows the recovery notice when the server folder disappears', async (t) => {
    const panel = await ctx.newPanel();
    const folder = h.makeServerFolder();
    await h.importServer(panel, folder);
    const page = await h.openPage(ctx.browser, panel);
    await h.waitForStatus(page);
    await h.waitForPill(page, 'OFFLINE');
    assert.equal(await page.isHidden('#setupOverlay'), true);
    fs.rmSync(folder, {recursive: true, force: true});
    await page.locator('#setupOverlay').waitFor({state: 'visible', timeout: 15000});
    assert.equal(await page.isVisible('#setupRecovery'), true);
    assert.match(await page.textContent('#setupRecovery'), /Your previous server folder could not be found\./);
    await page.close();
  });

  test('deletes a server the panel created, after both confirmations', async (t) => {
    const paper = h.standIn('papermc');
    if (!paper) return t.skip('no PaperMC stand-in available');
    const deleteMissing = await h.routesMissing(ctx.panel, '/api/server/delete-created');
    if (deleteMissing) return t.skip(deleteMissing);
    const panel = await ctx.newPanel();
    const folder = path.join(h.tempDir('created'), 'Doomed');
    const port = await h.freePort();
    const created = await h.call(panel, '/api/setup', {method: 'POST', body: {mode: 'new', serverDir: folder,
      serverName: 'Doomed', memoryMB: 1024, minMemoryMB: 512, port, paperVersion: 'latest', acceptEula: true}});
    assert.equal(created.status, 200, JSON.stringify(created.data));
    const page = await h.openPage(ctx.browser, panel);
    await h.showView(page, 'settings');
    await page.waitForFunction(() => !document.getElementById('deleteServerBtn').disabled);
    assert.match(await page.textContent('#deleteNote'), /^This folder was created and ownership-marked by the panel\./);

    const deleteOnce = async (typed) => {
      await page.click('#deleteServerBtn');
      await page.locator('#askDialog').waitFor({state: 'visible'});
      assert.equal(await page.textContent('#askTitle'), 'PERMANENT DELETE');
      assert.match(await page.textContent('#askBody'), /cannot be undone/);
      assert.match(await page.textContent('#askBody'), new RegExp(folder.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
      await page.click('#askOk');
      await page.locator('#askInput').waitFor({state: 'visible'});
      await page.fill('#askInput', typed);
      await page.press('#askInput', 'Enter');
    };
    await deleteOnce('delete my server');
    await h.waitForToast(page, /^Deletion cancelled\. The confirmation text did not match\.$/);
    assert.equal(fs.existsSync(folder), true);

    await deleteOnce('DELETE MY SERVER');
    await h.waitForToast(page, /deleted/i);
    await page.locator('#setupOverlay').waitFor({state: 'visible'});
    assert.equal(fs.existsSync(folder), false);
    await page.close();
  });
});
