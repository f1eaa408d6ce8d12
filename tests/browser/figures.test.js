// The dashboard's figures over time: sparklines from the panel's own
// history (so a page opened later still draws them), "measuring…" before
// the first figure, and the colour thresholds.
'use strict';

const assert = require('node:assert/strict');
const h = require('./harness');

const points = (page, id) => page.$eval('#' + id, (node) => {
  const svg = node.closest('.metric').querySelector('svg.spark');
  return svg && !svg.hidden ? Number(svg.dataset.points) : 0;
});
const cardClass = (page, id) => page.$eval('#' + id, (node) => node.closest('.metric').className);

h.panelSuite('figures over time', {routes: ['/api/status', '/api/status/history', '/api/server/start'],
  server: {players: 'Steve,Alex', tps: '16.5', 'colour-codes': 'none'}}, (ctx, test) => {
  test('draws sparklines from the history, says measuring… first and colours a low TPS', async () => {
    const page = await h.openPage(ctx.browser, ctx.panel, 'wide');
    await h.waitForStatus(page);
    await h.waitForPill(page, 'OFFLINE');
    await page.locator('#setupOverlay').waitFor({state: 'hidden'});
    assert.equal(await points(page, 'mPlayers'), 0);
    await page.click('#startBtn');
    await h.waitForPill(page, 'ONLINE', 60000);
    // Online, but the server has not been asked for its tick figures yet.
    assert.equal(await page.textContent('#mTps'), 'measuring…');
    assert.equal(await page.textContent('#mMspt'), 'measuring…');

    // The panel samples every five seconds, whether or not a page looks.
    // (The server's memory may be unknown in the very first sample.)
    await page.waitForFunction(() => ['mPlayers', 'mCpu', 'mServerRam'].every((id) => {
      const svg = document.getElementById(id).closest('.metric').querySelector('svg.spark');
      return svg && Number(svg.dataset.points) >= 2;
    }), null, {timeout: 30000});
    const {data: history} = await h.call(ctx.panel, '/api/status/history');
    assert.equal(history.period, 5);
    assert.ok(history.at.length >= 2);
    assert.equal(history.players[history.players.length - 1], 2);
    const last = history.at[history.at.length - 1];
    const {data: none} = await h.call(ctx.panel, '/api/status/history?since=' + last);
    assert.deepEqual(none.at, []);

    // TPS 16.5 is amber once the server has been asked (20 s after launch).
    await page.waitForFunction(() => document.getElementById('mTps').textContent === '16.5', null, {timeout: 40000});
    assert.match(await cardClass(page, 'mTps'), /\bwarn\b/);
    assert.doesNotMatch(await cardClass(page, 'mMspt'), /\b(warn|bad)\b/);
    await page.waitForFunction(() => {
      const svg = document.getElementById('mTps').closest('.metric').querySelector('svg.spark');
      return svg && Number(svg.dataset.points) >= 2;
    }, null, {timeout: 30000});
    assert.deepEqual(page.errors, []);
    await page.close();

    // A page opened later draws the session so far at once.
    for (const size of ['wide', 'narrow']) {
      const later = await h.openPage(ctx.browser, ctx.panel, size);
      await h.waitForStatus(later);
      await later.waitForFunction(() => {
        const svg = document.getElementById('mPlayers').closest('.metric').querySelector('svg.spark');
        return svg && Number(svg.dataset.points) >= 3;
      }, null, {timeout: 10000});
      assert.match(await cardClass(later, 'mTps'), /\bwarn\b/);
      await later.locator('#metrics').scrollIntoViewIfNeeded();
      await h.screenshot(later, 'dashboard-figures');
      assert.deepEqual(later.errors, []);
      await later.close();
    }
  });

  test('shows no tick figures and no tick-rate note once the server has stopped', async () => {
    const page = await h.openPage(ctx.browser, ctx.panel, 'wide');
    await h.waitForStatus(page);
    if (!(await h.call(ctx.panel, '/api/status')).data.running) {
      await page.click('#startBtn');
      await h.waitForPill(page, 'ONLINE', 60000);
    }
    await page.waitForFunction(() => document.getElementById('mTps').textContent === '16.5', null, {timeout: 40000});
    await page.waitForFunction(() => /Server TPS is 16\.5/.test(document.getElementById('healthList').textContent));
    await page.click('#stopBtn');
    await h.waitForPill(page, 'OFFLINE', 60000);
    await page.waitForFunction(() => /OFFLINE/.test(document.getElementById('healthList').textContent));
    assert.equal(await page.textContent('#mTps'), '—');
    assert.equal(await page.textContent('#mMspt'), '—');
    assert.doesNotMatch(await page.textContent('#healthList'), /TPS/);
    const {data: status} = await h.call(ctx.panel, '/api/status');
    assert.equal(status.running, false);
    assert.ok(!status.health.some((n) => /TPS/.test(n.text)), JSON.stringify(status.health));
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
