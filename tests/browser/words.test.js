// The page's words: counts with the right noun, confirmations in plain
// words rather than action names, and API errors shown as sentences.
'use strict';

const assert = require('node:assert/strict');
const h = require('./harness');

h.panelSuite('words', {routes: ['/api/status', '/api/server/command'], server: {}}, (ctx, test) => {
  test('counts take the singular for one and the plural otherwise', async () => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    const got = await page.evaluate(async () => {
      const {plural} = await import('/core/format.js');
      const {fmtEvery} = await import('/views/schedule.js');
      return [plural(1, 'sample'), plural(0, 'sample'), plural(2, 'archive'), plural('1', 'player'),
        plural(1, 'entity', 'entities'), plural(3, 'entity', 'entities'), plural('?', 'player'), fmtEvery(1)];
    });
    assert.deepEqual(got, ['1 sample', '0 samples', '2 archives', '1 player', '1 entity', '3 entities', '? players',
      'Every 1 minute']);
    await page.close();
  });

  test('asks about an action in plain words, never by its wire name', async () => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    const got = await page.evaluate(async () => {
      const {actionQuestion} = await import('/core/action_words.js');
      return ['world-night', 'world-day', 'world-clear', 'heal', 'kick', 'whitelist-add', 'whitelist-remove', 'op',
        'deop', 'ban', 'unban', 'something-new', 'constructor'].map((action) => actionQuestion(action, 'world'));
    });
    assert.equal(got[0], 'Make it night in world?');
    assert.equal(got[2], 'Clear the weather in world?');
    assert.equal(got[5], 'Add world to the whitelist?');
    assert.equal(got[11], 'Carry out this action for world?');
    assert.equal(got[12], 'Carry out this action for world?');
    for (const question of got) assert.doesNotMatch(question, /-|Apply/, question);
    await page.close();
  });

  test('shows an API error as a sentence', async () => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.showView(page, 'console');
    await page.fill('#commandInput', 'say hello');
    await page.press('#commandInput', 'Enter');
    await h.waitForToast(page, /^Server is not running$/);
    const kept = await page.evaluate(async () => {
      const {asSentence} = await import('/core/toast.js');
      return [asSentence('eula.txt could not be written'), asSentence('"a=b" is not a usable key'), asSentence('')];
    });
    assert.deepEqual(kept, ['eula.txt could not be written', '"a=b" is not a usable key', '']);
    await page.close();
  });

  test('takes the toast of a failed status poll away once the panel answers again', async () => {
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    const failed = page.locator('#toast .toast[data-key="status-failed"]');
    await page.route('**/api/status', (route) => route.fulfill({status: 500, contentType: 'application/json',
      body: JSON.stringify({error: 'status could not be read'})}));
    await failed.waitFor({state: 'visible', timeout: 15000});
    assert.equal(await failed.locator('.toast-text').textContent(), 'Status could not be read');
    // Pointed at, the toast keeps its time; only the answer can take it away.
    await failed.hover();
    await page.unroute('**/api/status');
    await failed.waitFor({state: 'detached', timeout: 30000});
    await page.close();
  });

  test('on a phone a toast leaves the view heading and its buttons clear', async () => {
    const page = await h.openPage(ctx.browser, ctx.panel, 'narrow');
    await h.waitForStatus(page);
    for (const view of ['dashboard', 'settings']) {
      await h.showView(page, view);
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.evaluate(() => window.toast('Settings saved. Restart Minecraft for startup-related changes.'));
      const box = await page.evaluate((name) => {
        const toast = document.querySelector('#toast .toast').getBoundingClientRect();
        const head = Array.from(document.getElementById('view-' + name).children).find((c) => c.getBoundingClientRect().height > 0);
        return {toastBottom: toast.bottom, headTop: head ? head.getBoundingClientRect().top : Infinity};
      }, view);
      assert.ok(box.toastBottom <= box.headTop, JSON.stringify(box));
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
      await h.screenshot(page, 'toast-' + view + '-phone');
    }
    await page.close();
  });
});
