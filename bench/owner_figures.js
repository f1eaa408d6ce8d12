// The owner's figures, in headless Chromium:
// - time to interactive on a phone profile (390 x 844, 4x CPU throttling):
//   from navigation start until the page has drawn its first status answer
//   (the dashboard's buttons and pill show the server's real state and every
//   module of the first screen has wired its handlers) and the next frame
//   was painted;
// - page weight: the files the page loads until then (at start), as sent
//   (compressed) and raw, and every file once the rest of the page (the
//   other views and the later scripts) has loaded;
// - the console keeping up with a flood of 2,000 lines/s from the fake Paper
//   server: frames per second, counted with requestAnimationFrame in each
//   second of the flood, and how long after the last line was sent it was
//   shown, at 1280 x 800 and on the throttled phone profile.
//
//   node bench/owner_figures.js [path/to/cobbleden [path/to/other/cobbleden ...]]
//
// Given several panels (say, builds of two versions), each runs on its own
// data folder and the loads and floods take turns between them, so every
// version meets the same moments of the machine; the figures are printed per
// panel, and the time to interactive of each panel after the first is also
// compared with the first panel's, load by load within a round. On a small
// virtual machine that comparison is the figure to trust: a run's p50 moves
// by 100 ms and more with the machine's speed.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const {spawn} = require('node:child_process');
const {scratchAndChildren, freePort} = require('./bench_support.js');

const REPO = path.resolve(__dirname, '..');
const {chromium} = require(path.join(REPO, 'tests/browser/node_modules/playwright-core'));
const PANEL_BINS = (process.argv.length > 2 ? process.argv.slice(2) : [path.join(REPO, 'build/cobbleden')])
  .map((p) => path.resolve(p));
const FAKE_JAR = path.join(path.dirname(PANEL_BINS[0]), 'fake-paper/server.jar');
const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
const ROUNDS = Number(process.env.OWNER_ROUNDS || 15);
const FLOOD_RATE = 2000;
const FLOOD_SECONDS = Number(process.env.OWNER_FLOOD_SECONDS || 10);
// Which figures to take (all by default): tti, flood-wide, flood-phone.
const PARTS = (process.env.OWNER_PARTS || 'tti,flood-wide,flood-phone').split(',');

const {scratch, children} = scratchAndChildren('cobbleden-owner-figures-');

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

async function startPanel(bin, index, serverDir, gamePort) {
  const dataDir = path.join(scratch, 'data' + index);
  fs.mkdirSync(dataDir);
  const panelPort = await freePort();
  fs.writeFileSync(path.join(dataDir, 'config.json'), JSON.stringify({
    panelPort, firstRunDone: true, serverDir, serverPort: gamePort, jarFile: 'server.jar',
    serverName: 'Bench Server', minMemoryMB: 512, maxMemoryMB: 1024,
  }, null, 2) + '\n');
  const env = Object.assign({}, process.env, {
    COBBLEDEN_SSDP_TARGET: '127.0.0.1:9', COBBLEDEN_PAPER_API: 'https://127.0.0.1:9',
    COBBLEDEN_MODRINTH_API: 'https://127.0.0.1:9', COBBLEDEN_IP_LOOKUP_URL: 'https://127.0.0.1:9/',
  });
  const child = spawn(bin, ['--no-browser', '--data-dir', dataDir], {env, stdio: ['ignore', 'pipe', 'pipe']});
  children.push(child);
  let output = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('panel did not start:\n' + output)), 20000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const m = /Cobbleden is ready at (\S+)/.exec(output);
      if (m) { clearTimeout(timer); resolve(m[1].replace(/\/$/, '')); }
    });
  });
}

async function newPage(browser, size, throttle) {
  const context = await browser.newContext({viewport: size});
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', {rate: throttle});
  return {context, page};
}

// Marks the first frame after the first status answer is drawn, and says so
// on the console: the benchmark waits for that message instead of asking the
// page, since each question runs script in the page, and on a throttled
// phone that script would delay what is being measured.
const INTERACTIVE = 'cobbleden-bench-interactive';
function watchInteractive(said) {
  const look = () => {
    if (window.current && window.current.status) {
      requestAnimationFrame(() => { window.__interactive = performance.now(); console.debug(said); });
      return;
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
  window.__longTasks = [];
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longTasks.push({start: e.startTime, duration: e.duration});
    }).observe({type: 'longtask', buffered: true});
  } catch (_) { /* no long-task timing */ }
}

async function interactiveOnce(browser, url) {
  const {context, page} = await newPage(browser, {width: 390, height: 844}, 4);
  await page.addInitScript(watchInteractive, INTERACTIVE);
  const interactive = page.waitForEvent('console', {predicate: (m) => m.text() === INTERACTIVE, timeout: 30000});
  await page.goto(url + '/', {waitUntil: 'commit'});
  await interactive;
  // A page that loads everything at start (no later-loading module) is
  // complete once loaded.
  await page.waitForFunction(() => window.pageComplete || (document.readyState === 'complete' &&
    !performance.getEntriesByType('resource').some((e) => /\/loading\.js/.test(e.name))),
  null, {timeout: 30000, polling: 100});
  const r = await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    const all = [nav, ...performance.getEntriesByType('resource')].filter((e) => !/\/api\//.test(e.name));
    const start = all.filter((e) => e.startTime <= window.__interactive);
    const weigh = (files) => ({
      sent: files.reduce((n, e) => n + e.encodedBodySize, 0),
      raw: files.reduce((n, e) => n + e.decodedBodySize, 0),
      count: files.length,
    });
    return {
      tti: window.__interactive,
      dcl: nav.domContentLoadedEventEnd,
      longest: Math.max(0, ...window.__longTasks.filter((t) => t.start <= window.__interactive).map((t) => t.duration)),
      start: weigh(start),
      all: weigh(all),
    };
  });
  await context.close();
  return r;
}

// Counts frames in the page, per second, from now until stopped.
function countFrames() {
  window.__frames = [];
  let second = Math.floor(performance.now() / 1000);
  let n = 0;
  const tick = (now) => {
    const s = Math.floor(now / 1000);
    if (s !== second) { window.__frames.push({second, n}); second = s; n = 0; }
    n++;
    if (!window.__stopFrames) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

async function floodOnce(browser, url, label, size, throttle) {
  const {context, page} = await newPage(browser, size, throttle);
  await page.goto(url + '/');
  await page.waitForFunction(() => window.current && window.current.status, null, {timeout: 30000});
  await page.evaluate((view) => window.showView(view), process.env.OWNER_FLOOD_VIEW || 'console');
  await page.evaluate(countFrames);
  const started = await fetch(url + '/api/server/start', {method: 'POST'});
  if (started.status !== 200) throw new Error('start: ' + started.status + ' ' + await started.text());
  // The flood begins after the Done line; mark the first flood line and the
  // end in the page.
  await page.evaluate(() => {
    const box = document.getElementById('consoleBox');
    new MutationObserver(() => {
      const last = box.lastElementChild;
      const text = last ? last.textContent : '';
      if (!window.__floodStart && /Flood line/.test(text)) window.__floodStart = performance.now();
      if (/FLOOD DONE/.test(text) && !window.__floodEnd) window.__floodEnd = performance.now();
    }).observe(box, {childList: true, subtree: true});
  });
  await page.waitForFunction(() => window.__floodEnd, null, {timeout: 120000, polling: 500});
  const r = await page.evaluate(() => {
    window.__stopFrames = true;
    const box = document.getElementById('consoleBox');
    const during = window.__frames.filter((f) => f.second * 1000 >= window.__floodStart &&
      (f.second + 1) * 1000 <= window.__floodEnd);
    const rows = box.querySelectorAll('.line');
    return {
      shownFor: window.__floodEnd - window.__floodStart,
      fps: during.map((f) => f.n),
      rows: rows.length,
      beforeDone: rows.length > 1 ? rows[rows.length - 2].textContent : '',
    };
  });
  await fetch(url + '/api/server/kill', {method: 'POST'});
  await context.close();
  const fps = r.fps.length ? r.fps : [0];
  const text = `console flood, ${label} (${throttle}x CPU): ${FLOOD_RATE * FLOOD_SECONDS} lines at ` +
    `${FLOOD_RATE} lines/s shown over ${(r.shownFor / 1000).toFixed(1)} s (sent over ${FLOOD_SECONDS} s); ` +
    `frames per second during it: min ${Math.min(...fps)}, median ${median(fps)} (goal >= 30); ` +
    `${r.rows} rows kept; last flood line shown: ${/Flood line (\d+)/.exec(r.beforeDone)?.[1] || '?'}`;
  // Wait until the server is gone before the next run.
  for (let i = 0; i < 100; i++) {
    const s = await (await fetch(url + '/api/status')).json();
    if (!s.running) break;
    await new Promise((res) => setTimeout(res, 100));
  }
  return text;
}

async function makeServer(index) {
  const gamePort = await freePort();
  const serverDir = path.join(scratch, 'server' + index);
  fs.mkdirSync(serverDir);
  fs.copyFileSync(FAKE_JAR, path.join(serverDir, 'server.jar'));
  fs.writeFileSync(path.join(serverDir, 'eula.txt'), 'eula=true\n');
  fs.writeFileSync(path.join(serverDir, 'server.properties'), 'server-port=' + gamePort + '\n');
  fs.writeFileSync(path.join(serverDir, 'fake-paper.properties'),
    `flood-lines=${FLOOD_RATE * FLOOD_SECONDS}\nflood-lines-per-second=${FLOOD_RATE}\nflood-line-bytes=100\n`);
  return {serverDir, gamePort};
}

async function main() {
  const panels = [];
  for (const [i, bin] of PANEL_BINS.entries()) {
    const {serverDir, gamePort} = await makeServer(i);
    panels.push({bin, serverDir, url: await startPanel(bin, i, serverDir, gamePort)});
  }
  const browser = await chromium.launch({
    executablePath: CHROMIUM, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
  });
  const named = (p, text) => console.log((panels.length > 1 ? p.bin + ': ' : '') + text);

  if (PARTS.includes('tti')) await interactiveFigures(browser, panels, named);
  for (const [part, label, size, throttle] of [
    ['flood-wide', '1280x800', {width: 1280, height: 800}, 1],
    ['flood-phone', '390x844', {width: 390, height: 844}, 4]]) {
    if (!PARTS.includes(part)) continue;
    for (let i = 0; i < Number(process.env.OWNER_FLOOD_ROUNDS || 1); i++) {
      for (const p of panels) named(p, await floodOnce(browser, p.url, label, size, throttle));
    }
  }
  await browser.close();
  console.log(`load average at the end: ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
}

// The floor under time to interactive on this machine: a two-line page whose
// one inline script sets the status the benchmark waits for, served from
// loopback, loaded the same way. Everything above it is the panel's page.
const FLOOR_PAGE = '<!doctype html><html lang="en"><head><meta charset="utf-8">' +
  '<meta name="viewport" content="width=device-width, initial-scale=1"><title>Floor</title></head>' +
  '<body><h1>Floor</h1><p>The least a page costs.</p>' +
  '<script>window.current = {status: {}};</script></body></html>';

function serveFloorPage() {
  return new Promise((resolve) => {
    const server = http.createServer((req, res) => {
      res.writeHead(req.url === '/' ? 200 : 404, {'Content-Type': 'text/html; charset=utf-8'});
      res.end(req.url === '/' ? FLOOR_PAGE : '');
    }).listen(0, '127.0.0.1', () => resolve({server, url: 'http://127.0.0.1:' + server.address().port}));
  });
}

async function interactiveFigures(browser, panels, named) {
  const floor = await serveFloorPage();
  floor.runs = [];
  await interactiveOnce(browser, floor.url);
  for (const p of panels) {
    await interactiveOnce(browser, p.url);  // warm up
    p.runs = [];
  }
  for (let i = 0; i < ROUNDS; i++) {
    // Every other round goes in the opposite order, so that no panel is
    // always the first load after the floor page.
    for (const p of i % 2 ? [...panels].reverse() : panels) p.runs.push(await interactiveOnce(browser, p.url));
    floor.runs.push(await interactiveOnce(browser, floor.url));
  }
  floor.server.close();
  const floorTti = floor.runs.map((r) => r.tti);
  console.log(`floor: a two-line page, loaded the same way: p50 ${median(floorTti).toFixed(0)} ms ` +
    `(min ${Math.min(...floorTti).toFixed(0)}, max ${Math.max(...floorTti).toFixed(0)})`);
  for (const p of panels) {
    const runs = p.runs;
    const tti = runs.map((r) => r.tti);
    named(p, `time to interactive, 390x844 at 4x CPU, ${ROUNDS} loads: p50 ${median(tti).toFixed(0)} ms ` +
      `(min ${Math.min(...tti).toFixed(0)}, max ${Math.max(...tti).toFixed(0)}; goal < 500 ms); ` +
      `DOMContentLoaded p50 ${median(runs.map((r) => r.dcl)).toFixed(0)} ms; ` +
      `longest task before it p50 ${median(runs.map((r) => r.longest)).toFixed(0)} ms`);
    const w = runs[runs.length - 1];
    const kb = (n) => (n / 1024).toFixed(1);
    named(p, `page weight at start: ${w.start.count} files, ${kb(w.start.sent)} KB as sent, ` +
      `${kb(w.start.raw)} KB raw (goal < 300 KB); with the rest of the page: ${w.all.count} files, ` +
      `${kb(w.all.sent)} KB as sent, ${kb(w.all.raw)} KB raw`);
  }
  // Each round loads every panel once, one after the other, so a round's
  // loads met nearly the same machine: the difference within a round does not
  // swing with the machine's speed from one run to the next as a p50 does.
  // (On a small virtual machine two loads of the same build still differ by
  // tens of milliseconds; compare builds over many rounds.)
  for (const p of panels.slice(1)) {
    const diff = p.runs.map((r, i) => r.tti - panels[0].runs[i].tti);
    const mean = diff.reduce((a, b) => a + b, 0) / diff.length;
    const sign = (ms) => (ms > 0 ? '+' : '') + ms.toFixed(0);
    named(p, `time to interactive against ${path.basename(panels[0].bin)}, the same round's load: ` +
      `median ${sign(median(diff))} ms, mean ${sign(mean)} ms; ` +
      `later in ${diff.filter((d) => d > 0).length} of ${diff.length} rounds`);
  }
}

// The panels and their servers are stopped on exit; without an explicit
// exit their open pipes would keep the benchmark waiting for ever.
main().then(() => process.exit(0), (err) => { console.error(err); process.exit(1); });
