// Running the server from the dashboard: start, watch, console, stop, and a
// start that fails.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

h.panelSuite('server control', {routes: ['/api/server/start', '/api/server/stop',
  '/api/server/command', '/api/console/history']}, (ctx, test) => {
  test('starts, goes STARTING then ONLINE, streams the console, takes a command and stops', async (t) => {
    const dir = h.makeServerFolder({'start-delay-ms': 2500, 'flood-lines': 150});
    await h.importServer(ctx.panel, dir);
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.waitForPill(page, 'OFFLINE');
    await page.locator('#setupOverlay').waitFor({state: 'hidden'});
    assert.equal(await page.textContent('#bannerEyebrow'), 'MINECRAFT SERVER OFFLINE');

    await page.click('#startBtn');
    // The pill turns at once, before the start request has answered.
    assert.equal(await page.textContent('#statePill .pill-text'), 'STARTING');
    await h.waitForToast(page, /Wait for the green ONLINE indicator|Wait for ONLINE/);
    assert.equal(await page.textContent('#statePill .pill-text'), 'STARTING');
    assert.equal(await page.textContent('#bannerEyebrow'), 'PLEASE WAIT');
    assert.equal(await page.isDisabled('#startBtn'), true);
    await h.screenshot(page, 'dashboard-starting');

    await h.waitForPill(page, 'ONLINE', 60000);
    assert.equal(await page.textContent('#bannerEyebrow'), 'READY TO PLAY');
    assert.equal(await page.textContent('#startBtn .btn-label'), '✓ Server Online');
    assert.match(await page.textContent('#addrLocal'), /^localhost:\d+$/);
    assert.match(await page.textContent('#mPlayers'), /^0 \/ \d+$/);
    await h.screenshot(page, 'dashboard-online');

    await h.showView(page, 'console');
    const consoleBox = page.locator('#consoleBox');
    await consoleBox.getByText(/Cobbleden launched Minecraft \(PID \d+\)\./).first().waitFor();
    await consoleBox.getByText(/Done \([\d.]+s\)!/).first().waitFor();
    assert.match(await consoleBox.locator('.kind-panel').first().textContent(), /\d\d:\d\d:\d\d/);

    await page.fill('#commandInput', '  say hello from the browser  ');
    await page.press('#commandInput', 'Enter');
    await consoleBox.getByText('hello from the browser').first().waitFor();
    // The field empties once the panel has taken the command, which may be
    // just after the console has shown it.
    await page.waitForFunction(() => document.getElementById('commandInput').value === '');

    // Scrolled up, new lines leave the view where it is; back at the bottom,
    // it follows them again.
    await page.waitForFunction(() => document.getElementById('consoleBox').scrollHeight >
      document.getElementById('consoleBox').clientHeight + 200, null, {timeout: 20000});
    await page.$eval('#consoleBox', (box) => { box.scrollTop = 0; });
    await page.fill('#commandInput', 'say while scrolled up');
    await page.press('#commandInput', 'Enter');
    await consoleBox.getByText('while scrolled up').first().waitFor({state: 'attached'});
    assert.equal(await page.$eval('#consoleBox', (box) => box.scrollTop), 0);
    await page.$eval('#consoleBox', (box) => { box.scrollTop = box.scrollHeight; });
    await page.fill('#commandInput', 'say back at the bottom');
    await page.press('#commandInput', 'Enter');
    await consoleBox.getByText('back at the bottom').first().waitFor();
    assert.ok(await page.$eval('#consoleBox', (box) => box.scrollHeight - box.scrollTop - box.clientHeight < 5));

    // Filtering by kind and text hides the other rows.
    await page.fill('#consoleSearch', 'hello from the browser');
    const visible = await page.$$eval('#consoleBox .line', (rows) => rows.filter((row) => !row.hidden).length);
    assert.ok(visible >= 1);
    const hiddenLaunch = await page.$$eval('#consoleBox .line', (rows) =>
      rows.filter((row) => row.textContent.includes('launched Minecraft')).every((row) => row.hidden));
    assert.equal(hiddenLaunch, true);
    // The filter matches the time shown before the text as well.
    // (A line whose text does not carry its time, such as the panel's own.)
    const time = await page.$$eval('#consoleBox .line', (rows) => {
      const row = rows.find((r) => !r.lastChild.textContent.includes(r.firstChild.textContent.slice(0, 5)));
      if (!row) return '';
      row.dataset.probe = '1';
      return row.firstChild.textContent;
    });
    assert.match(time, /^\d\d:\d\d:\d\d$/);
    const said = consoleBox.locator('.line[data-probe]');
    for (const query of [time, time.slice(0, 5)]) {
      await page.fill('#consoleSearch', query);
      assert.equal(await said.isVisible(), true, query);
      const strays = await page.$$eval('#consoleBox .line', (rows, q) =>
        rows.filter((row) => !row.hidden && !row.textContent.includes(q)).length, query);
      assert.equal(strays, 0, query);
    }
    await page.fill('#consoleSearch', '');
    await h.screenshot(page, 'console');

    await h.showView(page, 'dashboard');
    await page.click('#stopBtn');
    assert.equal(await page.textContent('#statePill .pill-text'), 'STOPPING');
    await h.waitForToast(page, /^Minecraft stopped\.$/);
    await h.waitForStatus(page);
    await h.waitForPill(page, 'OFFLINE');
    assert.equal(await page.isEnabled('#startBtn'), true);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('keeps the newest 1000 lines of a flood in order and follows the end', async () => {
    const dir = h.makeServerFolder({'flood-lines': 2500, 'flood-lines-per-second': 2000});
    await h.importServer(ctx.panel, dir);
    const page = await h.openPage(ctx.browser, ctx.panel, 'narrow');
    await h.waitForStatus(page);
    await h.showView(page, 'console');
    // The stream's parser takes any split of the text, line ends of every
    // kind, comments and several data lines; it skips what is not JSON.
    const parsed = await page.evaluate(async () => {
      const {eventStreamParser} = await import('/api.js');
      const sample = 'retry: 1500\n\n: note\ndata: {"text":"a"}\r\n\r\ndata: nope\n\n' +
        'data: {"text":\ndata: "b"}\r\revent: other\ndata: {"text":"x"}\n\ndata:{"text":"c"}\n\n';
      const runs = [];
      for (let cut = 0; cut <= sample.length; cut++) {
        const retries = [];
        const parse = eventStreamParser((ms) => retries.push(ms));
        const texts = [...parse(sample.slice(0, cut)), ...parse(sample.slice(cut))].map((v) => v.text);
        runs.push(texts.join(',') + '/' + retries.join(','));
      }
      return [...new Set(runs)];
    });
    assert.deepEqual(parsed, ['a,b,c/1500']);

    const started = await h.call(ctx.panel, '/api/server/start', {method: 'POST'});
    assert.equal(started.status, 200, JSON.stringify(started.data));
    await page.locator('#consoleBox .line', {hasText: 'FLOOD DONE 2500'}).waitFor({timeout: 60000});
    await page.waitForTimeout(300);
    const seen = await page.evaluate(() => {
      const box = document.getElementById('consoleBox');
      const rows = Array.from(box.querySelectorAll('.line')).map((row) => {
        const words = (row.querySelector('.text') || row).textContent.trim();
        const flood = /Flood line (\d+)/.exec(words);
        const skip = /^\((\d+) lines skipped: the browser fell behind\)$/.exec(words);
        return flood ? {flood: Number(flood[1])} : skip ? {skipped: Number(skip[1])} : {other: row.textContent};
      });
      return {rows, atEnd: box.scrollHeight - box.scrollTop - box.clientHeight < 5};
    });
    // The box keeps at most the newest 1000 rows. A browser that falls
    // behind (a busy machine) is skipped ahead: then a notice stands where
    // lines are missing and counts at least the flood lines it stands for.
    // Lines never come out of order or twice, and the flood's end is
    // always there.
    assert.ok(seen.rows.length <= 1000, String(seen.rows.length));
    const numbers = seen.rows.filter((r) => 'flood' in r).map((r) => r.flood);
    const disorder = numbers.findIndex((n, i) => i > 0 && n <= numbers[i - 1]);
    assert.equal(disorder, -1, `flood lines out of order: ${numbers.slice(Math.max(0, disorder - 3), disorder + 3)}`);
    assert.equal(numbers[numbers.length - 1], 2500);
    let last = null;
    let noticed = 0;
    for (const r of seen.rows) {
      if ('skipped' in r) noticed += r.skipped;
      if (!('flood' in r)) continue;
      if (last !== null) {
        assert.ok(r.flood - last - 1 <= noticed, `flood lines ${last + 1}-${r.flood - 1} missing without a notice`);
      }
      last = r.flood;
      noticed = 0;
    }
    if (!seen.rows.some((r) => 'skipped' in r)) {
      // The stream kept up: every one of the newest lines is there.
      assert.equal(seen.rows.length, 1000);
      assert.ok(numbers.length > 900, String(numbers.length));
    }
    assert.equal(seen.atEnd, true);
    await h.call(ctx.panel, '/api/server/kill', {method: 'POST'});
    await h.waitForPill(page, 'OFFLINE', 30000);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('shows STARTUP FAILED and exactly one toast when Minecraft dies during start-up', async (t) => {
    // Alive at the start request's 850 ms check, dead soon after, before it
    // ever answered the list ping.
    const dir = h.makeServerFolder({'start-delay-ms': 8000, 'crash-after-ms': 1500, 'crash-exit-code': 3});
    await h.importServer(ctx.panel, dir);
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.waitForPill(page, 'OFFLINE');
    await page.click('#startBtn');
    await page.waitForFunction(() => document.getElementById('bannerEyebrow').textContent === 'STARTUP FAILED',
      null, {timeout: 30000});
    assert.equal(await page.textContent('#bannerTitle'), 'Minecraft stopped during startup');
    // Several more polls must not repeat the toast.
    for (let i = 0; i < 3; i++) await page.waitForResponse((res) => res.url().endsWith('/api/status'));
    const failures = (await h.toasts(page)).filter((t) => t.text === 'Minecraft stopped during startup. Open Console to see why.');
    assert.equal(failures.length, 1);
    assert.equal(failures[0].error, true);
    await h.screenshot(page, 'dashboard-startup-failed');
    await page.close();
  });

  test('leaves RESTARTING when the restarted server dies on the way up', async () => {
    const dir = h.makeServerFolder({});
    await h.importServer(ctx.panel, dir);
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await page.click('#startBtn');
    await h.waitForPill(page, 'ONLINE', 60000);
    // The next start of the fake server crashes before it answers the ping.
    h.writeFakeSwitches(dir, {'start-delay-ms': 8000, 'crash-after-ms': 2500});
    await page.click('#restartBtn');
    assert.equal(await page.textContent('#statePill .pill-text'), 'RESTARTING');
    await h.waitForPill(page, 'OFFLINE', 60000);
    assert.equal(await page.textContent('#bannerEyebrow'), 'STARTUP FAILED');
    assert.equal(await page.isEnabled('#startBtn'), true);
    await page.close();
  });

  test('reports a start refused by the panel once, and opens the console', async () => {
    const dir = h.makeServerFolder({});
    await h.importServer(ctx.panel, dir);
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.waitForPill(page, 'OFFLINE');
    const earlier = (await h.toasts(page)).length;
    // The EULA goes between two status answers, so Start is still on.
    fs.writeFileSync(path.join(dir, 'eula.txt'), 'eula=false\n');
    await page.click('#startBtn');
    await page.locator('#view-console').waitFor({state: 'visible'});
    await h.waitForStatus(page);
    await h.waitForPill(page, 'OFFLINE');
    for (let i = 0; i < 2; i++) await page.waitForResponse((res) => res.url().endsWith('/api/status'));
    const all = (await h.toasts(page)).slice(earlier);
    const refusals = all.filter((t) => t.text === 'Minecraft EULA has not been accepted in eula.txt');
    assert.equal(refusals.length, 1, JSON.stringify(all));
    assert.equal(refusals[0].error, true);
    assert.equal(all.filter((t) => /stopped during startup/.test(t.text)).length, 0, JSON.stringify(all));
    await page.close();
  });

  test('keeps Start off and says why while the jar or the EULA is missing', async () => {
    const dir = h.makeServerFolder({});
    await h.importServer(ctx.panel, dir);
    const jar = path.join(dir, 'server.jar');
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.waitForPill(page, 'OFFLINE');
    assert.equal(await page.isEnabled('#startBtn'), true);
    const cases = [
      {name: 'start-off-eula', change: () => fs.writeFileSync(path.join(dir, 'eula.txt'), 'eula=false\n'),
        why: /^The Minecraft EULA is not accepted yet\. Open Server Files, set eula=true in eula\.txt and save/,
        label: 'Minecraft EULA not accepted: Start is off', goto: 'files'},
      {name: 'start-off-jar', change: () => {
        fs.writeFileSync(path.join(dir, 'eula.txt'), 'eula=true\n');
        fs.renameSync(jar, jar + '.away');
      },
        why: /^The server jar \(server\.jar\) is missing or incomplete in the server folder\. Put it back/,
        label: 'Server jar missing: Start is off', goto: 'settings'},
    ];
    for (const c of cases) {
      c.change();
      await page.waitForFunction((why) => new RegExp(why).test(document.getElementById('startBtn').title),
        c.why.source, {timeout: 15000});
      assert.equal(await page.isDisabled('#startBtn'), true);
      assert.match(await page.textContent('#bannerText'), c.why);
      const item = page.locator('#checklist li[data-check="configured"]');
      assert.equal(await item.getAttribute('class'), 'warn', c.name);
      assert.equal(await item.locator('.check-link').textContent(), c.label);
      assert.equal(await item.locator('.check-link').getAttribute('data-goto'), c.goto);
      assert.equal(await item.locator('.check-state').textContent(), ', needs attention');
      assert.equal(await page.isDisabled('#consoleStartBtn'), true);
      assert.match(await page.getAttribute('#consoleStartBtn', 'title'), c.why);
      await h.shootBoth(page, 'dashboard-' + c.name);
    }
    fs.renameSync(jar + '.away', jar);
    await page.waitForFunction(() => !document.getElementById('startBtn').disabled, null, {timeout: 15000});
    assert.equal(await page.getAttribute('#startBtn', 'title'), null);
    assert.equal(await page.textContent('#checklist li[data-check="configured"] .check-link'), 'Server configured');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
