// Plugins: manual upload, enable/disable, delete, and the catalog browser.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

h.panelSuite('plugins', {routes: ['/api/status', '/api/plugins', '/api/plugins/upload', '/api/plugins/toggle', '/api/plugins/delete'],
  server: {}}, (ctx, test) => {
  test('uploads, disables, enables and deletes a plugin JAR', async (t) => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.showView(page, 'plugins');
    await page.locator('#pluginList').getByText('No plugin JARs found yet.').waitFor();

    await page.click('#addPluginsBtn');
    await page.locator('#pluginBrowser').waitFor({state: 'visible'});
    await page.setInputFiles('#pbUpload', {name: 'Greeter-1.0.jar', mimeType: 'application/java-archive',
      buffer: Buffer.from('PK\u0003\u0004 not really a plugin')});
    await h.waitForToast(page, /^Greeter-1\.0\.jar added manually\.$/);
    await page.locator('#pluginBrowser').waitFor({state: 'hidden'});
    assert.equal(fs.existsSync(path.join(ctx.dir, 'plugins', 'Greeter-1.0.jar')), true);

    const row = page.locator('#pluginList .row', {hasText: 'Greeter-1.0.jar'});
    await row.waitFor();
    assert.doesNotMatch(await row.locator('.row-meta').textContent(), /DISABLED/);
    await row.getByRole('button', {name: 'Disable'}).click();
    await h.waitForToast(page, /^Plugin disabled\.$/);
    await page.locator('#pluginList .row', {hasText: 'Greeter-1.0.jar.disabled'}).waitFor();
    assert.match(await page.locator('#pluginList .row-meta').first().textContent(), / · DISABLED$/);
    assert.equal(fs.existsSync(path.join(ctx.dir, 'plugins', 'Greeter-1.0.jar.disabled')), true);
    await h.screenshot(page, 'plugins');

    await page.getByRole('button', {name: 'Enable'}).click();
    await h.waitForToast(page, /^Plugin enabled\.$/);
    await page.getByRole('button', {name: 'Disable'}).waitFor();

    await page.getByRole('button', {name: 'Delete'}).click();
    await page.locator('#askDialog').waitFor({state: 'visible'});
    assert.equal(await page.textContent('#askBody'), 'Delete Greeter-1.0.jar? This removes the JAR from the plugins folder.');
    await page.click('#askOk');
    await h.waitForToast(page, /^Plugin deleted\.$/);
    await page.locator('#pluginList').getByText('No plugin JARs found yet.').waitFor();
    assert.equal(fs.existsSync(path.join(ctx.dir, 'plugins', 'Greeter-1.0.jar')), false);
    await page.close();
  });

  test('browses the catalog, loads more results and installs a plugin', async (t) => {
    const catalog = h.standIn('modrinth');
    if (!catalog) return t.skip('no Modrinth stand-in available');
    const catalogMissing = await h.routesMissing(ctx.panel, '/api/plugins/catalog/install');
    if (catalogMissing) return t.skip(catalogMissing);
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.showView(page, 'plugins');
    await page.click('#addPluginsBtn');
    const results = page.locator('#pbResults');
    await results.locator('.pb-card').first().waitFor();
    assert.equal(await results.locator('.pb-card').count(), 24);
    assert.equal(await page.textContent('#pbFilterNote'), 'Only plugins declaring support for Paper 1.21.4 are shown.');
    assert.equal(await page.textContent('#pbVersionTag'), 'Paper · Minecraft 1.21.4');
    await h.screenshot(page, 'plugin-browser');

    // Load More appends the next page and disappears at the end.
    await page.click('#pbMore');
    await page.waitForFunction(() => document.querySelectorAll('#pbResults .pb-card').length > 24);
    while (await page.isVisible('#pbMore')) {
      const before = await results.locator('.pb-card').count();
      await page.click('#pbMore');
      await page.waitForFunction((n) => document.querySelectorAll('#pbResults .pb-card').length > n ||
        document.getElementById('pbMore').hidden, before);
    }
    assert.equal(await results.locator('.pb-card').count(), catalog.totalHits);

    // A search that matches nothing says so.
    await page.fill('#pbQuery', catalog.noMatchQuery);
    await page.press('#pbQuery', 'Enter');
    await results.getByText('No matching compatible plugins were found. Try a broader search.').waitFor();
    assert.equal(await page.isHidden('#pbMore'), true);

    await page.fill('#pbQuery', catalog.installQuery);
    await page.click('#pbSearchForm button[type="submit"]');
    const card = results.locator('.pb-card', {hasText: catalog.installTitle}).first();
    await card.waitFor();
    await card.getByRole('button', {name: 'Install'}).click();
    await page.locator('#askDialog').waitFor({state: 'visible'});
    await page.click('#askOk');
    await card.getByRole('button', {name: '✓ Installed'}).waitFor({timeout: 60000});
    await h.waitForToast(page, new RegExp('^Installed ' + catalog.installTitle + ' \\S+ for Paper '));

    await page.keyboard.press('Escape');
    await page.locator('#pluginBrowser').waitFor({state: 'hidden'});
    const managed = page.locator('#pluginList .row', {hasText: '.jar'}).first();
    await managed.waitFor();
    assert.match(await managed.locator('.row-meta').textContent(), new RegExp(' · ' + catalog.installTitle + ' \\S+ · MODRINTH$'));

    // The browser marks the plugin as installed and offers a reinstall. The
    // search waits for the opening page, whose cards would otherwise be read
    // in place of the search's.
    await page.click('#addPluginsBtn');
    await results.locator('.pb-card').first().waitFor();
    const found = (await h.call(ctx.panel, '/api/plugins/catalog?q=' + encodeURIComponent(catalog.installQuery) +
      '&offset=0&limit=24')).data.plugins.length;
    assert.ok(found < await results.locator('.pb-card').count(), 'the search finds fewer plugins than the opening page');
    await page.fill('#pbQuery', catalog.installQuery);
    await page.press('#pbQuery', 'Enter');
    await page.waitForFunction((n) => document.querySelectorAll('#pbResults .pb-card').length === n, found);
    const again = results.locator('.pb-card.is-installed', {hasText: catalog.installTitle}).first();
    await again.waitFor();
    assert.match(await again.locator('.installed-tag').textContent(), /^Installed · \S+$/);
    assert.equal(await results.locator('.pb-card:not(.is-installed)').getByRole('button', {name: 'Install'}).count(),
      await results.locator('.pb-card:not(.is-installed)').count());
    await h.shootBoth(page, 'plugin-browser-installed');
    await again.getByRole('button', {name: 'Reinstall ' + catalog.installTitle + ' (already installed)'}).click();
    await page.locator('#askDialog').waitFor({state: 'visible'});
    assert.match(await page.textContent('#askBody'), new RegExp('^' + catalog.installTitle + ' is already installed\\. Reinstall it\\?'));
    await page.click('#askCancel');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a search made before the first catalog page answers replaces it', async (t) => {
    const catalog = h.standIn('modrinth');
    if (!catalog) return t.skip('no Modrinth stand-in available');
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.showView(page, 'plugins');
    // The first page (no query) answers only after the owner has searched.
    let firstPage = null;
    await page.route(/\/api\/plugins\/catalog\?q=&/, (route) => { firstPage = route; });
    await page.click('#addPluginsBtn');
    while (!firstPage) await new Promise((resolve) => setTimeout(resolve, 20));
    await page.fill('#pbQuery', catalog.installQuery);
    await page.press('#pbQuery', 'Enter');
    const results = page.locator('#pbResults .pb-card');
    await results.first().waitFor();
    const searched = await results.count();
    const late = page.waitForResponse(/\/api\/plugins\/catalog\?q=&/);
    await firstPage.continue();
    await late;
    await page.waitForTimeout(200);  // its answer read and dropped
    const wanted = (await h.call(ctx.panel, '/api/plugins/catalog?q=' + encodeURIComponent(catalog.installQuery) +
      '&offset=0&limit=24')).data.plugins.length;
    assert.equal(searched, wanted);
    assert.equal(await results.count(), wanted, 'the late first page replaced the search');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
