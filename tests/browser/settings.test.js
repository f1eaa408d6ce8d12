// Server Settings: saving the panel configuration and the server properties,
// the status poll leaving a focused field alone, and the server icon.
'use strict';

const assert = require('node:assert/strict');
const h = require('./harness');

h.panelSuite('server settings', {routes: ['/api/status', '/api/config', '/api/properties', '/api/server/icon'], server: {}},
  (ctx, test) => {
  const nextPoll = (page) => page.waitForResponse((res) => res.url().endsWith('/api/status'), {timeout: 15000});

  test('keeps a focused field while the poll refills the others', async (t) => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.showView(page, 'settings');
    await page.waitForFunction(() => document.getElementById('setServerName').value === 'Test Server');
    await page.fill('#setServerName', 'Name being typed');
    // Another browser renames the panel meanwhile.
    const {data: cfg} = await h.call(ctx.panel, '/api/config');
    await h.call(ctx.panel, '/api/config', {method: 'POST', body: Object.assign({}, cfg, {panelName: 'Renamed Elsewhere'})});
    await nextPoll(page);
    await nextPoll(page);
    assert.equal(await page.inputValue('#setServerName'), 'Name being typed');
    // The unfocused fields follow the poll once focus leaves the form.
    await page.locator('#setServerName').blur();
    await nextPoll(page);
    await page.waitForFunction(() => document.getElementById('setPanelName').value === 'Renamed Elsewhere');
    await page.close();
  });

  test('saves the configuration and the properties, an empty Java field as "java"', async (t) => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.showView(page, 'settings');
    await page.waitForFunction(() => document.getElementById('propMotd').value !== '' ||
      document.getElementById('propMaxPlayers').value !== '');
    await page.fill('#setServerName', 'Creeper Cove');
    await page.fill('#setSubtitle', '  Friends and family  ');
    await page.fill('#setJava', '');
    await page.fill('#setMinMem', '1024');
    await page.fill('#propMotd', 'Welcome to the Cove');
    await page.fill('#propMaxPlayers', '');
    await page.selectOption('#propDifficulty', 'hard');
    await page.locator('#propWhitelist + .switch-ui').click();
    await h.screenshot(page, 'settings');
    await page.click('#saveSettingsBtn');
    await h.waitForToast(page, /^Settings saved\. Restart Minecraft for startup-related changes\.$/);
    // The emblem was not touched, so nothing says it was updated.
    assert.ok(!(await page.evaluate(() => window.__toasts.some((t) => /emblem/.test(t.text)))));

    const {data: cfg} = await h.call(ctx.panel, '/api/config');
    assert.equal(cfg.javaPath, 'java');
    assert.equal(cfg.serverName, 'Creeper Cove');
    assert.equal(cfg.serverSubtitle, 'Friends and family');
    assert.equal(cfg.minMemoryMB, 1024);
    assert.equal(cfg.firstRunDone, true);
    const {data: props} = await h.call(ctx.panel, '/api/properties');
    assert.equal(props.motd, 'Welcome to the Cove');
    assert.equal(props['max-players'], '20');
    assert.equal(props.difficulty, 'hard');
    assert.equal(props['white-list'], 'true');
    assert.equal(props['online-mode'], 'true');
    await page.waitForFunction(() => document.getElementById('topServerName').textContent === 'Creeper Cove');

    // A new emblem is announced when it is saved.
    const png = await page.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 8;
      canvas.getContext('2d').fillRect(0, 0, 8, 8);
      return canvas.toDataURL('image/png').split(',')[1];
    });
    await page.setInputFiles('#setEmblem', {name: 'emblem.png', mimeType: 'image/png', buffer: Buffer.from(png, 'base64')});
    await h.waitForToast(page, /^New panel emblem selected\./);
    await page.click('#saveSettingsBtn');
    await h.waitForToast(page, /^Settings saved\. Panel emblem updated\./);
    assert.match((await h.call(ctx.panel, '/api/config')).data.emblemDataUrl, /^data:image\/png;base64,/);
    await page.close();
  });

  test('refuses an impossible port beside its field and saves nothing', async (t) => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.showView(page, 'settings');
    await page.waitForFunction(() => document.getElementById('propPort').value !== '');
    const {data: before} = await h.call(ctx.panel, '/api/properties');
    const {data: cfgBefore} = await h.call(ctx.panel, '/api/config');
    await page.fill('#setServerName', 'Half Saved');
    await page.fill('#propPort', '70000');
    await page.click('#saveSettingsBtn');
    await h.waitForToast(page, /^Server port must be a whole number from 1 to 65535\.$/);
    assert.equal(await page.locator('#propPort + .field-error').textContent(),
      'Server port must be a whole number from 1 to 65535.');
    assert.equal(await page.getAttribute('#propPort', 'aria-invalid'), 'true');
    await h.screenshot(page, 'settings-refused-port');
    assert.ok(!(await page.evaluate(() => window.__toasts.some((t) => /Settings saved/.test(t.text)))));
    assert.deepEqual((await h.call(ctx.panel, '/api/properties')).data, before);
    assert.equal((await h.call(ctx.panel, '/api/config')).data.serverName, cfgBefore.serverName);
    // Correcting the field takes the refusal away.
    await page.fill('#propPort', '25566');
    assert.equal(await page.locator('#propPort + .field-error').count(), 0);
    await page.close();
  });

  test('saves the centred square of a 300 x 200 image as a 64 x 64 icon', async (t) => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.showView(page, 'settings');
    // Red side bands around a 200 x 200 centre of four coloured quadrants.
    const png = await page.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = 300;
      canvas.height = 200;
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = '#ff0000'; ctx.fillRect(0, 0, 300, 200);
      ctx.fillStyle = '#ffff00'; ctx.fillRect(50, 0, 100, 100);
      ctx.fillStyle = '#00ff00'; ctx.fillRect(150, 0, 100, 100);
      ctx.fillStyle = '#0000ff'; ctx.fillRect(50, 100, 100, 100);
      ctx.fillStyle = '#ffffff'; ctx.fillRect(150, 100, 100, 100);
      return canvas.toDataURL('image/png').split(',')[1];
    });
    await page.setInputFiles('#iconFile', {name: 'photo.png', mimeType: 'image/png', buffer: Buffer.from(png, 'base64')});
    await h.waitForToast(page, /^Server icon saved\./);
    await page.locator('#iconPreview img').waitFor({state: 'visible'});
    assert.equal(await page.isEnabled('#removeIconBtn'), true);
    assert.equal(await page.inputValue('#iconFile'), '');

    const {data: icon} = await h.call(ctx.panel, '/api/server/icon');
    assert.equal(icon.exists, true);
    const bytes = Buffer.from(icon.dataUrl.replace(/^data:image\/png;base64,/, ''), 'base64');
    assert.equal(bytes.readUInt32BE(16), 64);
    assert.equal(bytes.readUInt32BE(20), 64);
    const pixels = await page.evaluate(async (dataUrl) => {
      const img = new Image();
      img.src = dataUrl;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = 64;
      canvas.height = 64;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const at = (x, y) => Array.from(ctx.getImageData(x, y, 1, 1).data.slice(0, 3));
      return {topLeft: at(1, 1), topRight: at(62, 1), bottomLeft: at(1, 62), bottomRight: at(62, 62),
        leftEdge: at(0, 16), rightEdge: at(63, 48)};
    }, icon.dataUrl);
    assert.deepEqual(pixels.topLeft, [255, 255, 0]);
    assert.deepEqual(pixels.topRight, [0, 255, 0]);
    assert.deepEqual(pixels.bottomLeft, [0, 0, 255]);
    assert.deepEqual(pixels.bottomRight, [255, 255, 255]);
    assert.deepEqual(pixels.leftEdge, [255, 255, 0], 'no red band may reach the icon');
    assert.deepEqual(pixels.rightEdge, [255, 255, 255], 'no red band may reach the icon');

    // Removal asks first; Escape cancels, the button confirms.
    await page.click('#removeIconBtn');
    await page.locator('#askDialog').waitFor({state: 'visible'});
    await page.keyboard.press('Escape');
    await page.locator('#askDialog').waitFor({state: 'hidden'});
    assert.equal((await h.call(ctx.panel, '/api/server/icon')).data.exists, true);
    await page.click('#removeIconBtn');
    await page.click('#askOk');
    await h.waitForToast(page, /^Server icon removed\./);
    assert.equal((await h.call(ctx.panel, '/api/server/icon')).data.exists, false);
    await page.close();
  });

  test('refuses an icon file that is not an image', async (t) => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.showView(page, 'settings');
    await page.setInputFiles('#iconFile', {name: 'notes.png', mimeType: 'image/png', buffer: Buffer.from('not a picture')});
    await h.waitForToast(page, /^That file could not be opened as an image\.$/);
    await page.close();
  });
});
