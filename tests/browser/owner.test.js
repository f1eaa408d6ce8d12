// The owner's side of things: unsaved edits that survive the status poll,
// a Java too old for the server's version, and a failed start that says
// what went wrong and what to do.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

const nextPoll = (page) => page.waitForResponse((res) => res.url().endsWith('/api/status'), {timeout: 15000});
const visible = (page, selector) => page.locator(selector).isVisible();

h.panelSuite('unsaved edits and Java', {routes: ['/api/status', '/api/config', '/api/properties', '/api/files/read'], server: {}},
  (ctx, test) => {
  test('keeps settings edits after focus leaves, until saved or discarded', async () => {
    const {data: stored} = await h.call(ctx.panel, '/api/config');
    for (const size of ['wide', 'narrow']) {
      const page = await h.openPage(ctx.browser, ctx.panel, size);
      await h.waitForStatus(page);
      await h.showView(page, 'settings');
      await page.waitForFunction(() => document.getElementById('setServerName').value === 'Test Server');
      assert.equal(await visible(page, '#settingsUnsaved'), false);
      await page.fill('#setSubtitle', 'Unsaved words');
      await page.fill('#propMotd', 'An unsaved welcome');
      await page.locator('#setSubtitle').blur();
      await page.locator('#propMotd').blur();
      // Two polls with focus outside the form leave the edits in place.
      await nextPoll(page);
      await nextPoll(page);
      assert.equal(await page.inputValue('#setSubtitle'), 'Unsaved words');
      assert.equal(await page.inputValue('#propMotd'), 'An unsaved welcome');
      assert.equal(await visible(page, '#settingsUnsaved'), true);
      assert.equal(await page.$eval('.nav-btn[data-view="settings"]', (b) => b.classList.contains('unsaved')), true);
      await h.screenshot(page, 'settings-unsaved');
      // Leaving the view and coming back keeps them too.
      await h.showView(page, 'dashboard');
      await h.showView(page, 'settings');
      await nextPoll(page);
      assert.equal(await page.inputValue('#propMotd'), 'An unsaved welcome');

      if (size === 'wide') {
        await page.click('#settingsDiscardBtn');
        assert.equal(await page.inputValue('#setSubtitle'), stored.serverSubtitle);
        await page.waitForFunction(() => document.getElementById('propMotd').value === 'Browser test');
        assert.equal(await visible(page, '#settingsUnsaved'), false);
        assert.equal(await page.$eval('.nav-btn[data-view="settings"]', (b) => b.classList.contains('unsaved')), false);
      } else {
        // The bar's Save is in reach at the bottom of a long view.
        const box = await page.locator('#settingsBarSaveBtn').boundingBox();
        assert.ok(box && box.y + box.height <= 844, 'save button on screen');
        await page.click('#settingsBarSaveBtn');
        await h.waitForToast(page, /^Settings saved\./);
        assert.equal(await visible(page, '#settingsUnsaved'), false);
        const {data: cfg} = await h.call(ctx.panel, '/api/config');
        assert.equal(cfg.serverSubtitle, 'Unsaved words');
        const {data: props} = await h.call(ctx.panel, '/api/properties');
        assert.equal(props.motd, 'An unsaved welcome');
      }
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });

  test('keeps file edits until saved or discarded, and asks before dropping them', async () => {
    fs.writeFileSync(path.join(ctx.dir, 'notes.txt'), 'first\n');
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.showView(page, 'files');
    const list = page.locator('#fileList');
    await list.locator('.file-entry', {hasText: 'notes.txt'}).click();
    await page.waitForFunction(() => document.getElementById('editor').value === 'first\n');
    await page.fill('#editor', 'first\nsecond\n');
    await page.locator('#editor').blur();
    await nextPoll(page);
    assert.equal(await page.inputValue('#editor'), 'first\nsecond\n');
    assert.equal(await visible(page, '#fileUnsaved'), true);
    assert.equal(await page.textContent('#fileUnsaved .unsaved-text'), 'Unsaved changes in notes.txt.');
    await h.screenshot(page, 'files-unsaved');

    // Opening another file asks first; cancelling keeps the edits.
    await list.locator('.file-entry', {hasText: 'server.properties'}).click();
    await page.locator('#askDialog').waitFor({state: 'visible'});
    await page.keyboard.press('Escape');
    assert.equal(await page.inputValue('#editor'), 'first\nsecond\n');

    await page.click('#fileDiscardBtn');
    await page.waitForFunction(() => document.getElementById('editor').value === 'first\n');
    assert.equal(await visible(page, '#fileUnsaved'), false);

    await page.fill('#editor', 'third\n');
    await page.click('#fileBarSaveBtn');
    await h.waitForToast(page, /^File saved\./);
    assert.equal(fs.readFileSync(path.join(ctx.dir, 'notes.txt'), 'utf8'), 'third\n');
    assert.equal(await visible(page, '#fileUnsaved'), false);
    await page.close();
  });

  test('says in amber when the installed Java is too old for the server version', async () => {
    const {data: before} = await h.call(ctx.panel, '/api/status');
    const installed = before.system.javaMajor;
    assert.ok(before.system.javaFound && installed > 0 && installed < 25, 'needs a Java older than 25 here');
    // 26.x needs Java 25.
    await h.call(ctx.panel, '/api/config', {method: 'POST', body: Object.assign({}, before.config, {minecraftVersion: '26.1'})});
    const {data: status} = await h.call(ctx.panel, '/api/status');
    assert.equal(status.requiredJava, 25);
    assert.equal(status.health[1].level, 'warn');
    assert.match(status.health[1].text, new RegExp('^Java ' + installed + ' is installed, but Minecraft 26\\.1 needs Java 25 or newer\\.'));

    for (const size of ['wide', 'narrow']) {
      const page = await h.openPage(ctx.browser, ctx.panel, size);
      await h.waitForStatus(page);
      // The tab shows the state too.
      await page.waitForFunction(() => document.title === 'OFFLINE · Test Server · Cobbleden');
      await page.waitForFunction(() => document.querySelector('link[rel="icon"]').dataset.state === 'offline');
      const item = page.locator('#checklist li[data-check="java"]');
      assert.equal(await item.getAttribute('class'), 'warn');
      assert.equal(await item.locator('.check-label').textContent(), 'Java ' + installed + ' is too old: Minecraft 26.1 needs Java 25');
      assert.equal(await item.locator('.check-state').textContent(), ', needs attention');
      assert.equal(await page.locator('#healthList .health-row.warn').first().isVisible(), true);
      await page.locator('#checklist').scrollIntoViewIfNeeded();
      await h.screenshot(page, 'dashboard-old-java');
      await page.close();
    }
    await h.call(ctx.panel, '/api/config', {method: 'POST', body: before.config});
    const {data: after} = await h.call(ctx.panel, '/api/status');
    assert.equal(after.health[1].level, 'good');
  });

  test('names the cause of a failed start in one plain sentence', async () => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    const cases = [
      ['', ['[Server thread/ERROR]: You need to agree to the EULA in order to run the server. Go to eula.txt for more info.'], 'eula'],
      ['', ['[Server thread/WARN]: **** FAILED TO BIND TO PORT!', 'java.net.BindException: Address already in use'], 'port'],
      ['exit status 1', ['java.lang.OutOfMemoryError: Java heap space'], 'memory'],
      ['existing world data was created by a newer Minecraft version; Minecraft worlds cannot be safely downgraded', [], 'world'],
      ['the selected server version requires a different Java version', [], 'java'],
      ['exit status 3', ['[Server thread/INFO]: Stopping server'], ''],
    ];
    const got = await page.evaluate(async (cases) => {
      const {startupAdvice} = await import('/core/guidance.js');
      return cases.map(([error, lines]) => startupAdvice({lastExitError: error}, lines.map((text) => ({text}))));
    }, cases);
    cases.forEach(([, , cause], i) => assert.equal(got[i].cause, cause, JSON.stringify(cases[i])));
    assert.match(got[0].advice, /eula=true/);
    assert.equal(got[5].advice, 'Startup failed. Read the first error in Console; check Java, the server JAR, and plugin compatibility.');
    await page.close();
  });
});

h.panelSuite('a start that fails on an old Java', {routes: ['/api/status', '/api/server/start'],
  server: {'unsupported-class-version': true}}, (ctx, test) => {
  test('shows the last error lines and what to do on STARTUP FAILED', async () => {
    for (const size of ['wide', 'narrow']) {
      const page = await h.openPage(ctx.browser, ctx.panel, size);
      await h.waitForStatus(page);
      await h.waitForPill(page, 'OFFLINE');
      await page.click('#startBtn');
      await page.waitForFunction(() => document.getElementById('bannerEyebrow').textContent === 'STARTUP FAILED',
        null, {timeout: 30000});
      await h.showView(page, 'dashboard');
      await page.waitForFunction(() => /UnsupportedClassVersionError/.test(document.getElementById('bannerErrorLines').textContent),
        null, {timeout: 15000});
      assert.match(await page.textContent('#bannerAdvice'), /newer Java|needs Java/);
      assert.equal(await visible(page, '#bannerFailure'), true);
      assert.equal(await page.title(), 'STARTUP FAILED · Test Server · Cobbleden');
      await page.waitForFunction(() => document.querySelector('link[rel="icon"]').dataset.state === 'failed');
      await h.screenshot(page, 'dashboard-startup-failed-java');
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });
});

// The Learn view points to the guides that ship with the panel.
require('node:test').it('ships the guides the Learn view points to, linked from the README', () => {
  const read = (name) => fs.readFileSync(path.join(h.REPO, name), 'utf8');
  const learn = read('src/web/index.html');
  assert.match(learn, /START-HERE\.txt/);
  const guides = fs.readdirSync(path.join(h.REPO, 'docs')).filter((name) => name.endsWith('.md'));
  assert.deepEqual(guides.sort(), ['backups.md', 'first-server.md', 'friends-and-ports.md',
    'plugins-and-updates.md', 'when-it-crashes.md']);
  const start = read('START-HERE.txt');
  const readme = read('README.md');
  assert.match(readme, /\(START-HERE\.txt\)/);
  for (const guide of guides) {
    assert.ok(start.includes('docs/' + guide), 'START-HERE names ' + guide);
    assert.ok(readme.includes('(docs/' + guide + ')'), 'README links ' + guide);
    // Links between the guides lead to guides that exist.
    for (const [, target] of read('docs/' + guide).matchAll(/\]\(([^)#]+\.md)\)/g)) {
      assert.ok(guides.includes(target), guide + ' links to ' + target);
    }
  }
});
