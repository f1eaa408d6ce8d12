// The optional browser notification: off until the owner turns it on (the
// browser is asked for permission at that moment), remembered, and shown
// only while the page is hidden, when Minecraft comes online or crashes.
'use strict';

const assert = require('node:assert/strict');
const h = require('./harness');

// Records notifications instead of showing them; the permission stays the
// browser's own (granted by the test). The page's visibility is the test's.
function stubNotifications() {
  window.__notes = [];
  window.__asked = 0;
  const Real = window.Notification;
  function Recorded(title, options) {
    window.__notes.push({title, body: options && options.body});
  }
  Object.defineProperty(Recorded, 'permission', {configurable: true, get: () => (Real ? Real.permission : 'granted')});
  Recorded.requestPermission = () => {
    window.__asked++;
    return Real ? Real.requestPermission() : Promise.resolve('granted');
  };
  window.Notification = Recorded;
  let hidden = false;
  Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => (hidden ? 'hidden' : 'visible')});
  window.__setHidden = (value) => { hidden = value; document.dispatchEvent(new Event('visibilitychange')); };
}

const notes = (page) => page.evaluate(() => window.__notes.slice());

h.panelSuite('browser notifications', {routes: ['/api/status', '/api/server/start'], server: {}}, (ctx, test) => {
  test('notifies a hidden page of online and crash, only once turned on', async () => {
    await ctx.browser.grantPermissions(['notifications'], {origin: ctx.panel.url});
    await ctx.browser.addInitScript(stubNotifications);
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    const toggle = page.locator('#notifySwitch');
    assert.equal(await toggle.isChecked(), false);

    // Off: a hidden page is not told.
    await page.evaluate(() => window.__setHidden(true));
    const start = async () => {
      const res = await h.call(ctx.panel, '/api/server/start', {method: 'POST'});
      assert.equal(res.status, 200, JSON.stringify(res.data));
      await h.waitForPill(page, 'ONLINE', 60000);
    };
    await start();
    await h.call(ctx.panel, '/api/server/stop', {method: 'POST'});
    await h.waitForPill(page, 'OFFLINE');
    assert.deepEqual(await notes(page), []);

    // Turned on: the browser is asked, and the choice is kept.
    await page.evaluate(() => window.__setHidden(false));
    await page.locator('label.notify-switch').click();
    await page.waitForFunction(() => localStorage.getItem('cobbleden.notify') === 'on');
    assert.equal(await page.evaluate(() => window.__asked), 0);  // already granted: nothing to ask
    assert.equal(await toggle.isChecked(), true);
    await h.shootBoth(page, 'dashboard-notify', () => page.locator('#notifySwitch').scrollIntoViewIfNeeded());

    // A visible page is not told; a hidden one is, of online and of a crash.
    h.writeFakeSwitches(ctx.dir, {'crash-after-ms': 12000});
    await start();
    assert.deepEqual(await notes(page), []);
    await h.call(ctx.panel, '/api/server/kill', {method: 'POST'});
    await h.waitForPill(page, 'OFFLINE');
    await page.evaluate(() => window.__setHidden(true));
    await start();
    await page.waitForFunction(() => window.__notes.length >= 2, null, {timeout: 60000});
    const [online, crash] = await notes(page);
    assert.deepEqual(online, {title: 'Minecraft is online', body: 'Test Server is ready for players.'});
    assert.equal(crash.title, 'Minecraft stopped unexpectedly');
    assert.match(crash.body, /^Test Server: .+\. Open the panel to see the console\.$/);
    assert.deepEqual(page.errors, []);
    await page.close();

    // Remembered in a new page; turning it off forgets it.
    const again = await h.openPage(ctx.browser, ctx.panel, 'narrow');
    await h.waitForStatus(again);
    assert.equal(await again.locator('#notifySwitch').isChecked(), true);
    await again.locator('label.notify-switch').click();
    assert.equal(await again.evaluate(() => localStorage.getItem('cobbleden.notify')), null);
    await again.close();
  });

  test('asks for permission when turned on, and stays off when refused', async () => {
    await ctx.browser.clearPermissions();
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await page.evaluate(() => {
      // The browser refuses when asked.
      window.__asked = 0;
      Object.defineProperty(window.Notification, 'permission', {configurable: true, get: () => 'default'});
      window.Notification.requestPermission = () => { window.__asked++; return Promise.resolve('denied'); };
    });
    await page.locator('label.notify-switch').click();
    await page.locator('#notifyNote').waitFor({state: 'visible'});
    assert.equal(await page.evaluate(() => window.__asked), 1);
    assert.equal(await page.locator('#notifySwitch').isChecked(), false);
    assert.equal(await page.textContent('#notifyNote'),
      'The browser did not allow notifications for this page. Allow them in the site settings, then turn this on again.');
    assert.equal(await page.evaluate(() => localStorage.getItem('cobbleden.notify')), null);
    await page.close();
  });
});
