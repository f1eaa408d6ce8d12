// Internet & Port Forwarding: the home-network scan and the optional
// provider lookup, against the loopback stand-ins.
'use strict';

const assert = require('node:assert/strict');
const h = require('./harness');

h.panelSuite('network view', {routes: ['/api/network'], server: {}}, (ctx, test) => {
  test('scans the home network, then looks the provider up only when asked', async (t) => {
    const lookup = h.standIn('network');
    if (!lookup) return t.skip('no network stand-ins available');
    const page = await h.openPage(ctx.browser, ctx.panel);
    const port = (await h.call(ctx.panel, '/api/config')).data.serverPort;
    await h.showView(page, 'network');
    await page.waitForFunction(() => document.getElementById('netState').textContent === 'Scan complete', null, {timeout: 30000});
    assert.equal(await page.textContent('#netPort'), String(port));
    assert.equal(await page.textContent('#parentPort'), String(port));
    assert.equal(await page.textContent('#netIsp'), 'Not checked');
    assert.ok((await page.locator('#guideSteps li').count()) >= 5);
    assert.match(await page.textContent('#guideSteps'), new RegExp('external/start port ' + port));
    assert.ok((await page.locator('#guideNotes .notice').count()) >= 3);
    await h.screenshot(page, 'network');

    await page.click('#ispBtn');
    await page.locator('#askDialog').waitFor({state: 'visible'});
    assert.match(await page.textContent('#askBody'), /No router password and no Minecraft files are sent\./);
    await page.click('#askOk');
    await page.waitForFunction(() => document.getElementById('netState').textContent === 'Scan complete' &&
      document.getElementById('netIsp').textContent !== 'Not checked', null, {timeout: 30000});
    assert.equal(await page.textContent('#netIsp'), lookup.isp);
    assert.equal(await page.textContent('#netPublic'), lookup.publicLine);
    await page.close();
  });
});
