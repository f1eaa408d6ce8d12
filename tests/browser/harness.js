// Shared pieces of the browser tests: the real panel binary in a temporary
// data folder, headless Chromium, screenshots, and small page helpers.
'use strict';

const assert = require('node:assert/strict');
const {execFileSync, spawn} = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const {chromium} = require('playwright-core');

const REPO = path.resolve(__dirname, '..', '..');
const BUILD = process.env.COBBLEDEN_BUILD_DIR || path.join(REPO, 'build');
const PANEL_BIN = process.env.COBBLEDEN_BIN || path.join(BUILD, 'cobbleden');
const FAKE_PAPER_JAR = process.env.FAKE_PAPER_JAR || path.join(BUILD, 'fake-paper', 'server.jar');
// The stand-ins for outside services (tests/support/standins_main.cc).
const STANDINS_BIN = process.env.COBBLEDEN_STANDINS || path.join(BUILD, 'standins');
const SCREENSHOT_DIR = path.join(REPO, 'test-artifacts', 'screenshots');
const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';

const SIZES = {wide: {width: 1280, height: 800}, narrow: {width: 390, height: 844}};

// Everything a test creates on disk lives below one temporary folder that
// is removed when the process ends.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'cobbleden-browser-'));
// Panels still running when the process ends are ended with it; their game
// servers then see the end of their console input and stop by themselves.
// The stand-ins stop when their standard input closes, and are told to.
const panels = new Set();
let standInsProcess = null;
process.on('exit', () => {
  for (const child of panels) child.kill('SIGKILL');
  if (standInsProcess) standInsProcess.kill('SIGTERM');
  try { fs.rmSync(scratch, {recursive: true, force: true}); } catch (_) {}
});
for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => process.exit(1));

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(scratch, prefix + '-'));
}

// Set when a test that cannot run must fail instead of skipping.
const IN_CI = process.env.CI !== undefined;

// Why the suite cannot run here, or '' when it can.
function missingPrerequisite() {
  if (!fs.existsSync(PANEL_BIN)) return 'panel binary not built: ' + PANEL_BIN;
  if (!fs.existsSync(STANDINS_BIN)) return 'stand-ins not built: ' + STANDINS_BIN;
  if (!fs.existsSync(FAKE_PAPER_JAR)) return 'fake Paper server jar not built: ' + FAKE_PAPER_JAR;
  if (!fs.existsSync(CHROMIUM)) return 'chromium not installed: ' + CHROMIUM;
  return '';
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Starts the panel with a fresh data folder. `config` is merged into the
// config.json written before start; `files` (name -> text) are written into
// the data folder beside it; `env` is added to the environment.
// Resolves once the panel printed its ready line.
async function startPanel(options = {}) {
  await ensureStandIns();
  const dataDir = tempDir('data');
  const port = await freePort();
  const config = Object.assign({panelPort: port, serverDir: path.join(tempDir('unset'), 'MyServer')},
    options.config || {});
  fs.writeFileSync(path.join(dataDir, 'config.json'), JSON.stringify(config, null, 2) + '\n');
  for (const [name, text] of Object.entries(options.files || {})) fs.writeFileSync(path.join(dataDir, name), text);
  const env = Object.assign({}, process.env, standInEnv, options.env || {});
  const child = spawn(PANEL_BIN, ['--no-browser', '--data-dir', dataDir],
    {env, stdio: ['ignore', 'pipe', 'pipe']});
  panels.add(child);
  child.on('exit', () => panels.delete(child));
  let output = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('panel did not start:\n' + output)), 20000);
    const onData = (chunk) => {
      output += chunk;
      const match = /Cobbleden is ready at (\S+)/.exec(output);
      if (match) { clearTimeout(timer); resolve(match[1].replace(/\/$/, '')); }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error('panel exited with ' + code + ':\n' + output)); });
  });
  return {
    url,
    dataDir,
    output: () => output,
    async stop() {
      // Stop a game server the test left running, then the panel itself.
      await fetch(url + '/api/server/kill', {method: 'POST'}).catch(() => {});
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await exited;
      }
    },
  };
}

// Loopback stand-ins for the services the panel talks to, by name, with
// what a test may expect from them; and the environment that points the
// panel at them. Every outside address is overridden, so a test never sends
// traffic off this machine even when a stand-in is missing.
let standIns = {};
let standInsStarted = null;
const standInEnv = {
  COBBLEDEN_SSDP_TARGET: '127.0.0.1:9',
  COBBLEDEN_PAPER_API: 'https://127.0.0.1:9',
  COBBLEDEN_MODRINTH_API: 'https://127.0.0.1:9',
  COBBLEDEN_IP_LOOKUP_URL: 'https://127.0.0.1:9/',
};

// Starts the stand-in program once per test process; it prints where its
// services listen as one JSON line.
function ensureStandIns() {
  if (!standInsStarted) {
    standInsStarted = new Promise((resolve, reject) => {
      const child = spawn(STANDINS_BIN, [], {stdio: ['pipe', 'pipe', 'inherit']});
      standInsProcess = child;
      let output = '';
      const onExit = (code) => reject(new Error('the stand-ins exited with ' + code + ':\n' + output));
      child.once('exit', onExit);
      child.stdout.on('data', (chunk) => {
        output += chunk;
        const end = output.indexOf('\n');
        if (end < 0) return;
        child.stdout.removeAllListeners('data');
        child.removeListener('exit', onExit);
        // The stand-ins do not keep the test process alive.
        child.unref();
        child.stdin.unref();
        child.stdout.unref();
        const started = JSON.parse(output.slice(0, end));
        Object.assign(standInEnv, {
          COBBLEDEN_CA_FILE: started.caFile,
          COBBLEDEN_PAPER_API: started.paperApi,
          COBBLEDEN_MODRINTH_API: started.modrinthApi,
          COBBLEDEN_MODRINTH_DOWNLOAD_DOMAIN: started.modrinthDownloadDomain,
          COBBLEDEN_IP_LOOKUP_URL: started.ipLookupUrl,
          COBBLEDEN_SSDP_TARGET: started.ssdpTarget,
        });
        standIns = started.facts;
        resolve();
      });
    });
  }
  return standInsStarted;
}
// Posts a text to a stand-in's HTTPS control address (trusting the test CA).
function standInPost(url, body) {
  const https = require('node:https');
  return new Promise((resolve, reject) => {
    const req = https.request(url, {method: 'POST', ca: fs.readFileSync(standInEnv.COBBLEDEN_CA_FILE)}, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
    req.end(body);
  });
}

function standIn(name) {
  if (!standIns[name] && IN_CI) throw new Error('no ' + name + ' stand-in, and CI is set');
  return standIns[name] || null;
}

// Plain JSON call to the panel, for arranging state and checking results
// outside the page.
async function call(panel, route, options = {}) {
  const init = {method: options.method || 'GET', headers: {}};
  if (options.body !== undefined) {
    init.body = JSON.stringify(options.body);
    init.headers['Content-Type'] = 'application/json';
  }
  const res = await fetch(panel.url + route, init);
  const text = await res.text();
  let data = null;
  try { data = JSON.parse(text); } catch (_) { data = text; }
  return {status: res.status, data};
}

// Resolves to '' when the panel serves every route, else to a skip reason;
// under CI a missing route is an error instead. The probe is a HEAD
// request: the security filter lets it through, routes that take another
// method refuse it before doing anything, and a route whose handler is not
// built yet answers 501.
async function routesMissing(panel, ...routes) {
  for (const route of routes) {
    const res = await fetch(panel.url + route, {method: 'HEAD'}).catch(() => null);
    const missing = !res ? 'panel did not answer ' + route
      : res.status === 501 ? 'the panel does not serve ' + route + ' yet' : '';
    if (missing && IN_CI) throw new Error(missing + ', and CI is set');
    if (missing) return missing;
  }
  return '';
}

// A server folder with the fake Paper jar, an accepted EULA and the given
// fake-server switches, ready for an import. The folder also carries the
// traces by which the panel recognises a Paper server of the stand-ins'
// Minecraft version (or of `version`). The stand-in program writes it.
function makeServerFolder(switches = {}, version = '') {
  const minecraftVersion = version || standIns.minecraftVersion;
  if (!minecraftVersion) throw new Error('the stand-ins have not started yet');
  const dir = path.join(tempDir('server'), 'MyServer');
  prepareServer(dir, switches, ['--jar', FAKE_PAPER_JAR, '--minecraft-version', minecraftVersion]);
  return dir;
}

// Rewrites the fake server's switches (and the accepted EULA) in a folder.
function writeFakeSwitches(dir, switches) {
  prepareServer(dir, switches, []);
}

function prepareServer(dir, switches, options) {
  const pairs = Object.entries(switches).map(([key, value]) => key + '=' + value);
  execFileSync(STANDINS_BIN, ['prepare-server', dir, ...options, ...pairs], {stdio: ['ignore', 'ignore', 'pipe']});
}

// Makes a prepared server folder the panel's server, on a free game port,
// as a finished setup would (the wizard's own import is tested through the
// page). Memory stays small for the fake server.
async function importServer(panel, dir) {
  // A server left running by an earlier test would keep its folder.
  await call(panel, '/api/server/kill', {method: 'POST'});
  for (let i = 0; i < 100 && (await call(panel, '/api/status')).data.running; i++) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const port = await freePort();
  fs.writeFileSync(path.join(dir, 'server.properties'), 'server-port=' + port + '\nmotd=Browser test\n');
  const {data: current} = await call(panel, '/api/config');
  const res = await call(panel, '/api/config', {method: 'POST', body: Object.assign({}, current, {
    firstRunDone: true, serverDir: dir, serverCreatedByPanel: false, jarFile: 'server.jar',
    serverName: 'Test Server', minMemoryMB: 512, maxMemoryMB: 1024, serverPort: port})});
  if (res.status !== 200) throw new Error('could not configure the server: ' + JSON.stringify(res.data));
  return {port, config: res.data};
}

// ---------------------------------------------------------------------
// Browser

const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-quic', '--no-first-run', '--disable-component-update', '--disable-sync'];

async function launchBrowser() {
  const profile = tempDir('profile');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: SIZES.wide,
    acceptDownloads: false,
  });
  context.setDefaultTimeout(15000);
  return context;
}

// Opens the panel page and records every toast and page error. The
// companion setup dialog, which the page offers by itself a second after
// load while the companion is missing, is closed again at once unless
// `options.companionPrompt` is set (only the companion's tests want it).
// The page follows the system's colour scheme: dark unless
// `options.colorScheme` is 'light'.
async function openPage(context, panel, size = 'wide', options = {}) {
  const page = await context.newPage();
  await page.setViewportSize(SIZES[size]);
  await page.emulateMedia({colorScheme: options.colorScheme || 'dark'});
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(err.message));
  // Requests under way, for settle(); the console's event stream stays open
  // for the page's whole life, so it never counts.
  page.inFlight = new Set();
  page.on('request', (r) => { if (!/\/api\/console\/events/.test(r.url())) page.inFlight.add(r); });
  for (const end of ['requestfinished', 'requestfailed']) page.on(end, (r) => page.inFlight.delete(r));
  await page.addInitScript((companionPrompt) => {
    window.__toasts = [];
    document.addEventListener('DOMContentLoaded', () => {
      const box = document.getElementById('toast');
      // Every toast shown, in order (the stack holds one element per toast).
      new MutationObserver((records) => {
        for (const node of records.flatMap((r) => Array.from(r.addedNodes))) {
          if (node.nodeType !== 1) continue;
          const words = node.querySelector('.toast-text');
          window.__toasts.push({text: (words || node).textContent, error: node.classList.contains('error')});
        }
      }).observe(box, {childList: true});
      // The companion prompt stays shut unless a test asks for it; its dialog
      // comes with the markup the page loads after the first screen.
      if (!companionPrompt) {
        new MutationObserver((records) => {
          for (const {target} of records) if (target.id === 'companionDialog' && target.open) target.close();
        }).observe(document.body, {subtree: true, attributes: true, attributeFilter: ['open']});
      }
    });
  }, !!options.companionPrompt);
  await page.goto(panel.url + '/');
  return page;
}

const toasts = (page) => page.evaluate(() => window.__toasts.slice());

async function waitForToast(page, pattern) {
  await page.waitForFunction((source) => {
    const re = new RegExp(source);
    return window.__toasts.some((t) => re.test(t.text));
  }, pattern.source, {timeout: 30000});
}

async function waitForPill(page, state, timeout = 30000) {
  await page.waitForFunction((want) => document.querySelector('#statePill .pill-text').textContent === want,
    state, {timeout});
}

// Waits until the page has drawn a status answer (the markup's own pill
// already reads OFFLINE before that) and has loaded the rest of its
// scripts, which follow the first screen.
async function waitForStatus(page) {
  await page.waitForFunction(() => window.current && window.current.status && window.pageComplete, null,
    {timeout: 15000});
}

// Waits until no request of the page has been under way for `quietMs`, at
// most `timeout` ms (then goes on, as after a slow request nothing more is
// to be learnt by waiting). The page's open event stream does not count.
async function settle(page, quietMs = 300, timeout = 5000) {
  const end = Date.now() + timeout;
  let quietSince = Date.now();
  while (Date.now() < end) {
    if (page.inFlight.size) quietSince = Date.now();
    else if (Date.now() - quietSince >= quietMs) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function showView(page, name) {
  await page.evaluate((view) => window.showView(view), name);
  await page.locator('#view-' + name).waitFor({state: 'visible'});
}

// Saves a screenshot as test-artifacts/screenshots/<name>-<w>x<h>.png.
async function screenshot(page, name) {
  fs.mkdirSync(SCREENSHOT_DIR, {recursive: true});
  const size = page.viewportSize();
  await page.screenshot({path: path.join(SCREENSHOT_DIR, `${name}-${size.width}x${size.height}.png`)});
}

// Saves the page at both sizes, checking that it never scrolls sideways,
// then returns to the wide one. `prepare(size)`, when given, runs after
// each resize (to scroll the part of interest into view).
async function shootBoth(page, name, prepare) {
  for (const size of ['wide', 'narrow']) {
    await page.setViewportSize(SIZES[size]);
    await page.waitForTimeout(250);
    if (prepare) await prepare(size);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `${name} scrolls sideways by ${overflow}px at ${size}`);
    await screenshot(page, name);
  }
  await page.setViewportSize(SIZES.wide);
}

// ---------------------------------------------------------------------
// Suites

// One describe block with its own panel and browser. The routes are probed
// once the panel runs, and while any of them is not served yet every test
// is skipped with the reason. With `server`, a prepared server folder (with
// those fake-server switches) is imported first; `panel` holds the options
// of the suite's panel (see startPanel). `body(ctx, test)` declares
// the tests: `test(title, fn)` is `it` with that skip; `ctx` holds panel,
// browser and dir, and `ctx.newPanel()` starts another panel that is
// stopped with the suite.
function panelSuite(name, options, body) {
  const {describe, it, before, after} = require('node:test');
  const routes = options.routes || [];
  const extra = [];
  const ctx = {
    panel: null, browser: null, dir: null, missing: '',
    async newPanel() {
      const panel = await startPanel();
      extra.push(panel);
      return panel;
    },
  };
  const unavailable = missingPrerequisite();
  if (unavailable && IN_CI) {
    describe(name, () => it('can run here', () => {
      throw new Error('cannot run, and CI is set: ' + unavailable);
    }));
    return;
  }
  describe(name, {skip: unavailable || false}, () => {
    before(async () => {
      ctx.panel = await startPanel(options.panel);
      ctx.browser = await launchBrowser();
      ctx.missing = await routesMissing(ctx.panel, ...routes);
      if (!ctx.missing && options.server) {
        ctx.dir = makeServerFolder(options.server);
        await importServer(ctx.panel, ctx.dir);
      }
    });
    after(async () => {
      if (ctx.browser) await ctx.browser.close();
      for (const panel of [ctx.panel, ...extra]) if (panel) await panel.stop();
    });
    const test = (title, fn) => it(title, async (t) => (ctx.missing ? t.skip(ctx.missing) : fn(t)));
    body(ctx, test);
  });
}

module.exports = {
  panelSuite,
  REPO, BUILD, FAKE_PAPER_JAR, STANDINS_BIN, IN_CI, SIZES, SCREENSHOT_DIR,
  missingPrerequisite, tempDir, freePort, startPanel, standIn, standInPost, call, routesMissing,
  makeServerFolder, writeFakeSwitches, importServer,
  launchBrowser, openPage, toasts, waitForToast, waitForPill, waitForStatus, settle, showView, screenshot,
  shootBoth,
};
