// "Why can't my friends join?": the network view compares the router's own
// Internet address (asked over UPnP from the loopback router stand-in) with
// the public address, and says plainly when the provider shares it.
'use strict';

const assert = require('node:assert/strict');
const h = require('./harness');

async function setRouterAddress(facts, ip) {
  const res = await fetch(facts.routerExternalIpSetter, {method: 'POST', body: ip});
  assert.equal(res.status, 200);
}

h.panelSuite('shared Internet address', {routes: ['/api/network'], server: {}}, (ctx, test) => {
  test('says port forwarding cannot work behind carrier-grade NAT, and what to ask', async (t) => {
    const facts = h.standIn('network');
    if (!facts) return t.skip('no network stand-ins available');
    await setRouterAddress(facts, '100.64.12.34');
    for (const size of ['wide', 'narrow']) {
      const page = await h.openPage(ctx.browser, ctx.panel, size);
      await h.showView(page, 'network');
      await page.waitForFunction(() => document.getElementById('netState').textContent === 'Scan complete', null, {timeout: 30000});
      const box = page.locator('#netAddressCheck');
      await box.waitFor({state: 'visible'});
      assert.equal(await page.textContent('#netAddressTitle'), 'Port forwarding cannot work on this connection');
      assert.match(await page.textContent('#netAddressText'), /100\.64\.12\.34.*carrier-grade NAT/);
      assert.match(await page.textContent('#netAddressAsk'), /public IPv4 address/);
      assert.equal(await box.getAttribute('role'), 'alert');
      await box.scrollIntoViewIfNeeded();
      await h.screenshot(page, 'network-shared-address');
      assert.deepEqual(page.errors, []);
      await page.close();
    }

    // The router's address equals the public one: forwarding can work.
    await setRouterAddress(facts, facts.publicLine.split(' ')[0]);
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.showView(page, 'network');
    await page.waitForFunction(() => document.getElementById('netState').textContent === 'Scan complete', null, {timeout: 30000});
    await page.click('#ispBtn');
    await page.click('#askOk');
    await page.waitForFunction(() => /public address websites see/.test(document.getElementById('netAddressText').textContent),
      null, {timeout: 30000});
    assert.equal(await page.getAttribute('#netAddressCheck', 'class'), 'notice address-check good');
    assert.equal(await page.isVisible('#netAddressAsk'), false);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
