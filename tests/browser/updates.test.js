// The plugin updater dialog of the operations mode, against the real panel,
// the real companion and the Modrinth stand-in: a check that adopts a plain
// JAR by its hash and finds a newer release, an exclusion saved and
// honoured, the apply, and the rollback with its confirmation. The dialog
// is saved as screenshots at both sizes.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

const ROUTES = ['/api/plugins/updates/check', '/api/plugins/updates/apply', '/api/plugins/updates/rollback',
  '/api/automation'];

const {shootBoth} = h;

// Clicks and waits for the toast that this click brings.
async function clickFor(page, selector, toast) {
  await page.evaluate(() => { window.__toasts.length = 0; });
  await page.click(selector);
  await h.waitForToast(page, toast);
}

h.panelSuite('plugin updater', {routes: ROUTES, server: {}}, (ctx, test) => {
  test('checks, excludes, applies and rolls back a plugin update batch', async (t) => {
    const catalog = h.standIn('modrinth');
    if (!catalog) return t.skip('no Modrinth stand-in available');
    const update = catalog.update;
    assert.ok(update, 'the Modrinth stand-in offers no plugin update');
    assert.equal((await h.call(ctx.panel, '/api/pro/bridge/install', {method: 'POST', body: {confirm: true}})).status, 200);
    const plugins = path.join(ctx.dir, 'plugins');
    fs.writeFileSync(path.join(plugins, update.jar), update.content);
    fs.mkdirSync(path.join(plugins, 'Lantern'), {recursive: true});
    fs.writeFileSync(path.join(plugins, 'Lantern', 'config.yml'), 'lights: on\n');

    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await page.waitForFunction(() => document.body.classList.contains('pro-mode'), null, {timeout: 20000});
    await h.showView(page, 'plugins');
    await page.click('#pluginUpdaterBtn');
    const dialog = page.locator('#pluginUpdater');
    await dialog.waitFor({state: 'visible'});
    await page.locator('#updList .empty', {hasText: 'No checks yet, or no supported installed plugins found.'}).waitFor();

    await page.click('#updCheckBtn');
    const row = page.locator('#updList .update-row', {hasText: update.title});
    await row.waitFor();
    assert.match(await row.textContent(), new RegExp(`${update.current} → ${update.latest}`));
    assert.match(await row.textContent(), /Update available/);
    assert.equal(await row.locator('a').getAttribute('rel'), 'noopener noreferrer');
    await shootBoth(page, 'plugin-updater');

    // Excluded, the apply leaves the plugin alone.
    await row.locator('input[type=checkbox]').check();
    await clickFor(page, '#updSaveBtn', /Preferences saved\./);
    const saved = (await h.call(ctx.panel, '/api/automation')).data;
    assert.deepEqual(saved.settings.excluded, {[update.project]: true});
    await clickFor(page, '#updApplyBtn', /Updates applied/);
    assert.ok(fs.existsSync(path.join(plugins, update.jar)));

    await page.locator(`#updList input[data-project="${update.project}"]`).uncheck();
    await clickFor(page, '#updSaveBtn', /Preferences saved\./);
    await clickFor(page, '#updApplyBtn', /Updates applied/);
    assert.ok(!fs.existsSync(path.join(plugins, update.jar)));
    fs.writeFileSync(path.join(plugins, 'Lantern', 'config.yml'), 'lights: off\n');

    // The rollback keeps plugin data folders unless the owner ticks the box
    // that puts them back too.
    await page.click('#updRollbackBtn');
    await page.locator('#askDialog').waitFor({state: 'visible'});
    assert.match(await page.textContent('#askDialog'), /Plugin data folders keep what the plugins saved/);
    await page.check('#updRollbackData');
    await page.click('#askOk');
    await h.waitForToast(page, /Plugin batch restored, plugin data folders included/);
    assert.equal(fs.readFileSync(path.join(plugins, update.jar), 'utf8'), update.content);
    assert.equal(fs.readFileSync(path.join(plugins, 'Lantern', 'config.yml'), 'utf8'), 'lights: on\n');

    // While Minecraft runs the rollback is off and says why.
    assert.equal((await h.call(ctx.panel, '/api/server/start', {method: 'POST'})).status, 200);
    await page.waitForFunction(() => document.querySelector('#updRollbackBtn').disabled, null, {timeout: 30000});
    assert.equal(await page.getAttribute('#updRollbackBtn', 'title'), 'Stop Minecraft before rolling back plugin updates.');
    await h.call(ctx.panel, '/api/server/kill', {method: 'POST'});
    await page.waitForFunction(() => !document.querySelector('#updRollbackBtn').disabled, null, {timeout: 30000});
    await page.close();
  });
});
