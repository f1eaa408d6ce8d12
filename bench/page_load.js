// Page load in headless Chromium at 390 x 844: DOMContentLoaded of the
// panel's page against the same browser files served by a plain static file
// server (python3 -m http.server), loads of the two alternating in one run,
// at normal speed and at 4x CPU throttling.
//
//   node bench/page_load.js [path/to/cobbleden]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const {spawn} = require('node:child_process');
const {scratchAndChildren, freePort} = require('./bench_support.js');

const REPO = path.resolve(__dirname, '..');
const {chromium} = require(path.join(REPO, 'tests/browser/node_modules/playwright-core'));
const PANEL_BIN = path.resolve(process.argv[2] || path.join(REPO, 'build/cobbleden'));
const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
const WEB = path.join(REPO, 'src/web');
const ROUNDS = Number(process.env.PAGE_LOAD_ROUNDS || 25);

const {scratch, children} = scratchAndChildren('cobbleden-page-load-');

function startAndWait(bin, args, options, ready) {
  const child = spawn(bin, args, Object.assign({stdio: ['ignore', 'pipe', 'pipe']}, options));
  children.push(child);
  let output = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(bin + ' did not start:\n' + output)), 20000);
    const onData = (chunk) => {
      output += chunk;
      if (ready(output)) { clearTimeout(timer); resolve(child); }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(bin + ' exited ' + code + ':\n' + output)); });
  });
}

async function waitForHttp(url) {
  for (let i = 0; i < 100; i++) {
    try { if ((await fetch(url)).ok) return; } catch {}
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('no answer from ' + url);
}

// Every file below `dir`, "/"-separated and relative to it.
function listFiles(dir, prefix = '') {
  return fs.readdirSync(dir, {withFileTypes: true}).flatMap((e) =>
    e.isDirectory() ? listFiles(path.join(dir, e.name), prefix + e.name + '/') : [prefix + e.name]);
}

function median(v) {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function loadOnce(browser, url, throttle) {
  const context = await browser.newContext({viewport: {width: 390, height: 844}});
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', {rate: throttle});
  const encodings = new Set();
  page.on('response', (r) => {
    if (r.url().endsWith('.js')) encodings.add(r.headers()['content-encoding'] || 'identity');
  });
  await page.goto(url + '/', {waitUntil: 'domcontentloaded'});
  const dcl = await page.evaluate(() => performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd);
  await context.close();
  return {dcl, encodings: [...encodings].join(',')};
}

async function main() {
  // The panel, set up so the page opens on the dashboard.
  const dataDir = path.join(scratch, 'data');
  fs.mkdirSync(dataDir);
  const panelPort = await freePort();
  fs.writeFileSync(path.join(dataDir, 'config.json'), JSON.stringify({
    panelPort, firstRunDone: true, serverDir: path.join(scratch, 'server'), serverPort: 9,
  }, null, 2) + '\n');
  fs.mkdirSync(path.join(scratch, 'server'));
  const env = Object.assign({}, process.env, {
    COBBLEDEN_SSDP_TARGET: '127.0.0.1:9', COBBLEDEN_PAPER_API: 'https://127.0.0.1:9',
    COBBLEDEN_MODRINTH_API: 'https://127.0.0.1:9', COBBLEDEN_IP_LOOKUP_URL: 'https://127.0.0.1:9/',
  });
  let panelUrl = '';
  await startAndWait(PANEL_BIN, ['--no-browser', '--data-dir', dataDir], {env}, (out) => {
    const m = /Cobbleden is ready at (\S+)/.exec(out);
    if (m) panelUrl = m[1].replace(/\/$/, '');
    return Boolean(m);
  });

  // The same files, taken out of the panel, for the plain static server.
  const files = path.join(scratch, 'files');
  for (const name of listFiles(WEB)) {
    const res = await fetch(panelUrl + '/' + (name === 'index.html' ? '' : name),
      {headers: {'Accept-Encoding': 'identity'}});
    const bytes = Buffer.from(await res.arrayBuffer());
    if (!bytes.equals(fs.readFileSync(path.join(WEB, name)))) throw new Error('differs from the build: ' + name);
    fs.mkdirSync(path.dirname(path.join(files, name)), {recursive: true});
    fs.writeFileSync(path.join(files, name), bytes);
  }
  const staticPort = await freePort();
  children.push(spawn('python3', ['-m', 'http.server', String(staticPort), '--bind', '127.0.0.1',
    '--directory', files], {stdio: 'ignore'}));
  const staticUrl = 'http://127.0.0.1:' + staticPort;
  await waitForHttp(staticUrl + '/');

  const browser = await chromium.launch({
    executablePath: CHROMIUM, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
  });
  const targets = {panel: panelUrl, static: staticUrl};
  for (const throttle of [1, 4]) {
    const times = {panel: [], static: []};
    let encodings = '';
    for (const name of Object.keys(targets)) await loadOnce(browser, targets[name], throttle);  // warm up
    for (let i = 0; i < ROUNDS; i++) {
      // Alternate which goes first, so neither always follows the other.
      const order = i % 2 ? ['static', 'panel'] : ['panel', 'static'];
      for (const name of order) {
        const r = await loadOnce(browser, targets[name], throttle);
        times[name].push(r.dcl);
        if (name === 'panel') encodings = r.encodings;
      }
    }
    const p = median(times.panel), s = median(times.static);
    console.log(`page load at ${throttle}x CPU, ${ROUNDS} loads each: DOMContentLoaded panel p50 ` +
      `${p.toFixed(0)} ms (min ${Math.min(...times.panel).toFixed(0)}, max ${Math.max(...times.panel).toFixed(0)}), ` +
      `static server p50 ${s.toFixed(0)} ms (min ${Math.min(...times.static).toFixed(0)}, ` +
      `max ${Math.max(...times.static).toFixed(0)}); panel scripts sent as ${encodings}`);
    console.log(`panel / static DOMContentLoaded (p50) at ${throttle}x CPU: ${(p / s).toFixed(2)}x (goal <= 1.1x)`);
  }
  await browser.close();
}

main().then(() => process.exit(0), (err) => { console.error(err); process.exit(1); });
