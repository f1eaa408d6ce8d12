// The operator tools of the operations mode and the support tools of both
// modes: page heads and quick navigation, the command library with the
// console export, the memory advisor, the connection handoff, the plugin
// filter, the editor navigation, the runbook, the support summary and the
// setting presets, and what happens when browser storage is refused. Against
// the real panel with the real companion installed into a fake Paper
// server. Downloads are caught in the page and read back as text.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

const ROUTES = ['/api/pro/bridge', '/api/pro/bridge/install', '/api/pro/workspace'];

const HEADS = [
  ['console', 'Console Operations', 'Investigate messages and prepare commands with confidence.'],
  ['settings', 'Server Configuration', 'Tune your server while keeping its identity and existing settings.'],
  ['network', 'Connection Center', 'Review connection details and share the right address.'],
  ['plugins', 'Plugin Management', 'Find compatible extensions and manage updates in one place.'],
  ['files', 'Configuration Studio', 'Search, edit, and recover earlier configuration versions.'],
  ['backups', 'Recovery Center', 'Browse archives and prepare for your next recovery.'],
  ['tools', 'Players & Support', 'Live companion controls and server diagnostics.'],
  ['operations', 'Automation Center', 'Restarts, backups, and recurring server commands.'],
  ['worlds', 'Worlds & Profiles', 'Manage world imports and your saved server configurations.'],
  ['learn', 'Operations Handbook', 'Keep practical notes alongside the built-in owner guides.'],
];

// Catches every download the pages of a browser context offer ({name,
// text}) instead of saving it; optionally refuses local storage altogether.
const prepared = new WeakSet();
async function prepareContext(context, refuseStorage = false) {
  if (prepared.has(context)) return;
  prepared.add(context);
  await context.addInitScript((refuse) => {
    window.__downloads = [];
    HTMLAnchorElement.prototype.click = function () {
      if (!this.download) return;
      const name = this.download;
      fetch(this.href).then((res) => res.text()).then((text) => window.__downloads.push({name, text}));
    };
    if (refuse) {
      Object.defineProperty(window, 'localStorage', {configurable: true, get() {
        throw new DOMException('The operation is insecure.', 'SecurityError');
      }});
    }
  }, refuseStorage);
}

// Opens the page in the operations mode, once the tools are placed.
async function openToolsPage(ctx, context) {
  await prepareContext(context || ctx.browser);
  const page = await h.openPage(context || ctx.browser, ctx.panel);
  await h.waitForStatus(page);
  await page.waitForFunction(() => document.body.classList.contains('pro-mode'));
  await page.waitForFunction(() => document.querySelector('#cmdLibBtn') && document.querySelector('#supportCard'));
  return page;
}

async function download(page, name) {
  await page.waitForFunction((n) => window.__downloads.some((d) => d.name === n), name);
  return page.evaluate((n) => window.__downloads.filter((d) => d.name === n).pop().text, name);
}

async function toastIs(page, text, error = false) {
  await page.waitForFunction((want) => {
    const last = window.__toasts.slice(-1)[0];
    return last && last.text === want;
  }, text);
  const last = await page.evaluate(() => window.__toasts.slice(-1)[0]);
  assert.equal(last.error, error, text);
}

async function openTool(page, view, id) {
  await h.showView(page, view);
  await page.click('#' + id + 'Btn');
  await page.locator('#' + id + 'Dialog').waitFor({state: 'visible'});
}

async function closeTool(page, id) {
  await page.click(`#${id}Dialog [data-close-dialog]`);
  await page.locator('#' + id + 'Dialog').waitFor({state: 'hidden'});
}

// Saves the page at both sizes, failing on sideways scrolling.
const {shootBoth} = h;

h.panelSuite('operator tools', {routes: ROUTES, server: {}}, (ctx, test) => {
  const storedTools = (page) => page.evaluate(() =>
    JSON.parse(localStorage.getItem('panel-pro-tools:' + window.current.config.serverDir)));

  test('support summary and setting presets work without the companion', async () => {
    await prepareContext(ctx.browser);
    const page = await h.openPage(ctx.browser, ctx.panel);
    await h.waitForStatus(page);
    await h.showView(page, 'tools');
    await page.locator('#supportCard').waitFor();
    assert.equal(await page.isVisible('#view-tools .page-head'), false);
    await shootBoth(page, 'tools-support');

    await page.click('#supportExportBtn');
    const text = await download(page, 'panel-support-summary.json');
    const summary = JSON.parse(text);
    assert.deepEqual(Object.keys(summary), ['panelRelease', 'platform', 'architecture', 'memoryTotal',
      'memoryUsed', 'diskFree', 'javaMajor', 'running', 'guidance']);
    assert.equal(summary.panelRelease, 'alpha21');
    assert.equal(summary.running, false);
    assert.equal(summary.guidance, 'No startup failure reported.');
    assert.ok(summary.memoryTotal > 0 && summary.platform);
    assert.ok(text.startsWith('{\n  "panelRelease": "alpha21",'), text);

    // A preset keeps five values; applying it puts them back.
    await page.click('#supportCard button[type="submit"]');
    await toastIs(page, 'Enter a preset name.', true);
    await page.fill('#presetName', 'Survival');
    await page.click('#supportCard button[type="submit"]');
    await toastIs(page, 'Preset saved');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('panel-setting-presets')));
    assert.deepEqual(stored, {Survival: {minMemoryMB: 512, maxMemoryMB: 1024, serverName: 'Test Server',
      serverSubtitle: stored.Survival.serverSubtitle, accent: stored.Survival.accent}});
    // Any name is just a name.
    await page.fill('#presetName', '__proto__');
    await page.click('#supportCard button[type="submit"]');
    await page.waitForFunction(() => window.__toasts.filter((t) => t.text === 'Preset saved').length === 2);
    assert.deepEqual(await page.evaluate(() => Object.keys(JSON.parse(localStorage.getItem('panel-setting-presets')))),
      ['Survival', '__proto__']);
    await page.selectOption('#presetList', 'Survival');
    const {data: cfg} = await h.call(ctx.panel, '/api/config');
    await h.call(ctx.panel, '/api/config', {method: 'POST', body: Object.assign({}, cfg, {serverName: 'Creative Lab', maxMemoryMB: 2048})});
    await page.evaluate(() => window.refreshStatus());
    // Refused while the server runs (as the page last saw it).
    await page.evaluate(() => { window.current.status.running = true; });
    await page.click('#presetApplyBtn');
    await toastIs(page, 'Stop the server before applying a preset', true);
    await page.evaluate(() => { window.current.status.running = false; });
    await page.click('#presetApplyBtn');
    await toastIs(page, 'Preset applied');
    const after = (await h.call(ctx.panel, '/api/config')).data;
    assert.equal(after.serverName, 'Test Server');
    assert.equal(after.maxMemoryMB, 1024);
    assert.equal(after.panelPort, cfg.panelPort);
    assert.equal(await page.textContent('#topServerName'), 'Test Server');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('page heads, quick navigation and the console tools in the operations mode', async () => {
    const res = await h.call(ctx.panel, '/api/pro/bridge/install', {method: 'POST', body: {confirm: true}});
    assert.equal(res.status, 200, JSON.stringify(res.data));
    const page = await openToolsPage(ctx);

    // Each view's head, the dashboard's hidden.
    assert.equal(await page.isVisible('#view-dashboard .page-head'), false);
    for (const [view, title, description] of HEADS) {
      await h.showView(page, view);
      assert.equal(await page.textContent(`#view-${view} .page-head h2`), title, view);
      assert.equal(await page.textContent(`#view-${view} .page-head p`), description, view);
      assert.equal(await page.isVisible(`#view-${view} > .view-head h2`), false, view);
    }

    // Quick navigation: from the head's button and by the shortcut.
    await page.click('#view-learn .quick-nav-btn');
    await page.locator('#quickNavDialog').waitFor({state: 'visible'});
    assert.equal(await page.locator('#quickNavList .quick-item').count(), 11);
    await page.fill('#quickNavSearch', 'zzz');
    assert.equal(await page.textContent('#quickNavList'), 'No matching sections.');
    await page.fill('#quickNavSearch', 'RECOVERY');
    assert.deepEqual(await page.locator('#quickNavList .quick-title').allTextContents(), ['Recovery Center']);
    await shootBoth(page, 'pro-quick-nav');
    await page.click('#quickNavList .quick-item');
    await page.locator('#view-backups').waitFor({state: 'visible'});
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Recovery Center');
    await page.keyboard.press('Control+Shift+P');
    await page.locator('#quickNavDialog').waitFor({state: 'visible'});
    await page.fill('#quickNavSearch', 'automation');
    assert.deepEqual(await page.locator('#quickNavList .quick-title').allTextContents(), ['Automation Center']);
    await page.keyboard.press('Enter');
    await page.locator('#view-operations').waitFor({state: 'visible'});

    // Command library: checks, a leading slash dropped, stored per folder.
    await openTool(page, 'console', 'cmdLib');
    assert.equal(await page.textContent('#cmdLibList'), 'No saved commands yet.');
    assert.equal(await page.isVisible('#cmdLibStorage'), false);
    for (const [label, command] of [['', 'list'], ['Players', '  '], ['Players', '/']]) {
      await page.fill('#cmdLibLabel', label);
      await page.fill('#cmdLibCommand', command);
      await page.click('#cmdLibForm button[type="submit"]');
      await toastIs(page, 'Enter a label and command.', true);
    }
    await page.fill('#cmdLibLabel', 'Who is on');
    await page.fill('#cmdLibCommand', '/list');
    await page.click('#cmdLibForm button[type="submit"]');
    await toastIs(page, 'Command saved');
    await page.fill('#cmdLibLabel', 'Greet');
    await page.fill('#cmdLibCommand', 'say <b>hi</b>');
    await page.click('#cmdLibForm button[type="submit"]');
    await toastIs(page, 'Command saved');
    assert.deepEqual((await storedTools(page)).commands,
      [{label: 'Who is on', command: 'list'}, {label: 'Greet', command: 'say <b>hi</b>'}]);
    assert.equal(await page.locator('#cmdLibList code').nth(1).textContent(), 'say <b>hi</b>');
    await shootBoth(page, 'pro-console-commands');
    // Forty at most.
    await page.evaluate(() => {
      const key = 'panel-pro-tools:' + window.current.config.serverDir;
      const commands = Array.from({length: 40}, (_, i) => ({label: 'c' + i, command: 'say ' + i}));
      localStorage.setItem(key, JSON.stringify({commands, runbook: ''}));
    });
    await page.reload();
    await page.waitForFunction(() => document.body.classList.contains('pro-mode') && document.querySelector('#cmdLibBtn'));
    await page.evaluate(() => { window.__toasts = []; });
    await openTool(page, 'console', 'cmdLib');
    assert.equal(await page.locator('#cmdLibList .row').count(), 40);
    await page.fill('#cmdLibLabel', 'One more');
    await page.fill('#cmdLibCommand', 'list');
    await page.click('#cmdLibForm button[type="submit"]');
    await toastIs(page, 'Remove a command before adding more than 40.', true);
    await page.locator('#cmdLibList .row').first().getByRole('button', {name: 'Remove'}).click();
    assert.equal((await storedTools(page)).commands.length, 39);

    // Prepare fills the command field and sends nothing.
    let sent = 0;
    page.on('request', (req) => { if (req.url().endsWith('/api/server/command')) sent++; });
    await page.locator('#cmdLibList .row').first().getByRole('button', {name: 'Prepare'}).click();
    await page.locator('#cmdLibDialog').waitFor({state: 'hidden'});
    assert.equal(await page.inputValue('#commandInput'), 'say 1');
    await toastIs(page, 'Command prepared. Review it and choose Send.');
    await openTool(page, 'console', 'cmdLib');
    await page.click('text=Prepare world save');
    assert.equal(await page.inputValue('#commandInput'), 'save-all flush');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'commandInput');
    assert.equal(sent, 0);

    // The export takes the lines the console filter leaves visible.
    await page.evaluate(() => {
      const box = document.querySelector('#consoleBox');
      for (const [kind, text] of [['info', 'Done (1.2s)!'], ['warn', 'Can\'t keep up!'], ['error', 'Oh no']]) {
        const row = document.createElement('div');
        row.className = 'line kind-' + kind;
        row.dataset.kind = kind;
        row.dataset.text = text.toLowerCase();
        row.innerHTML = '<span class="time">12:00:00</span><span class="text"></span>';
        row.lastChild.textContent = text;
        box.append(row);
      }
    });
    await page.selectOption('#consoleKind', 'warn');
    await page.fill('#consoleSearch', 'KEEP');
    await openTool(page, 'console', 'cmdLib');
    await page.click('#cmdLibExportBtn');
    assert.equal(await download(page, 'server-console.txt'), '12:00:00 Can\'t keep up!');
    await toastIs(page, 'Visible console messages exported');
    await closeTool(page, 'cmdLib');
    await page.fill('#consoleSearch', 'nothing like this');
    await openTool(page, 'console', 'cmdLib');
    await page.click('#cmdLibExportBtn');
    await toastIs(page, 'No visible messages to export.', true);
    await closeTool(page, 'cmdLib');
    await page.fill('#consoleSearch', '');
    await page.selectOption('#consoleKind', '');

    // The runbook, and its unsaved text kept per server folder.
    await openTool(page, 'learn', 'runbook');
    await page.fill('#runbookText', 'Restart on Sundays.');
    assert.equal(await page.textContent('#runbookState'), 'Unsaved notes.');
    await page.getByRole('button', {name: 'Save notes'}).click();
    assert.equal(await page.textContent('#runbookState'), 'Notes saved in this browser.');
    assert.equal((await storedTools(page)).runbook, 'Restart on Sundays.');
    assert.equal((await storedTools(page)).commands.length, 39);
    await shootBoth(page, 'pro-learn-runbook');
    await page.getByRole('button', {name: 'Export notes'}).click();
    assert.equal(await download(page, 'server-runbook.txt'), 'Restart on Sundays.');
    await page.fill('#runbookText', 'Draft for this server');
    const folder = await page.evaluate(() => window.current.config.serverDir);
    await page.evaluate(() => { window.current.config.serverDir = '/elsewhere/Other'; window.syncProMode(true); });
    assert.equal(await page.inputValue('#runbookText'), '');
    assert.equal(await page.textContent('#runbookState'), '');
    await page.evaluate((dir) => { window.current.config.serverDir = dir; window.syncProMode(true); }, folder);
    assert.equal(await page.inputValue('#runbookText'), 'Draft for this server');
    assert.equal(await page.textContent('#runbookState'), 'Unsaved notes.');
    assert.equal((await storedTools(page)).runbook, 'Restart on Sundays.');
    await closeTool(page, 'runbook');

    // Mode off closes the tool dialogs and stops the shortcut.
    await openTool(page, 'learn', 'runbook');
    await page.evaluate(() => window.syncProMode(false));
    await page.locator('#runbookDialog').waitFor({state: 'hidden'});
    await page.keyboard.press('Control+Shift+P');
    await page.waitForTimeout(200);
    assert.equal(await page.isVisible('#quickNavDialog'), false);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('memory advisor, connection handoff, plugin filter and editor navigation', async () => {
    fs.writeFileSync(path.join(ctx.dir, 'plugins', 'WorldEdit.jar'), 'jar');
    fs.writeFileSync(path.join(ctx.dir, 'plugins', 'Dynmap.jar.disabled'), 'jar');
    fs.writeFileSync(path.join(ctx.dir, 'ids.json'), '{"ratio":1.0,"id":12345678901234567890,"list":[1,2]}');
    const page = await openToolsPage(ctx);

    // Advisor: the budget check by host memory and heap limit.
    const GiB = 1024 ** 3;
    const budgets = await page.evaluate(async (cases) => {
      const {memoryBudget} = await import('/tools/config_tools.js');
      return cases.map(([host, heapMB]) => memoryBudget(host, heapMB));
    }, [[0, 4096], [8 * GiB, 4096], [8 * GiB, 7000], [4 * GiB, 8192]]);
    assert.deepEqual(budgets, [
      {host: 'Unknown', heap: '4.0 GB', remaining: 'Unknown', check: 'Waiting for host data'},
      {host: '8.0 GB', heap: '4.0 GB', remaining: '4.0 GB', check: 'Within suggested budget'},
      {host: '8.0 GB', heap: '6.8 GB', remaining: '1.2 GB', check: 'Tight budget — review allocation'},
      {host: '4.0 GB', heap: '8.0 GB', remaining: '0 B', check: 'Tight budget — review allocation'},
    ]);
    await openTool(page, 'settings', 'memAdvisor');
    assert.equal(await page.textContent('#advHeap'), '1.0 GB');
    assert.equal(await page.textContent('#advCheck'), 'Within suggested budget');
    assert.notEqual(await page.textContent('#advHost'), 'Unknown');
    await page.evaluate(() => {
      const slider = document.querySelector('#setMaxMem');
      slider.value = '2048';
      slider.dispatchEvent(new Event('input', {bubbles: true}));
    });
    assert.equal(await page.textContent('#advHeap'), '2.0 GB');
    await shootBoth(page, 'pro-settings-advisor');
    await closeTool(page, 'memAdvisor');
    await page.click('#settingsDiscardBtn').catch(() => {});

    // Handoff: the network view's figures, copied or saved.
    await h.showView(page, 'network');
    await page.waitForFunction(() => document.querySelector('#netState').textContent === 'Scan complete');
    const expected = await page.evaluate(() => ['Server: Test Server',
      'LAN address: ' + document.querySelector('#netLocalIp').textContent,
      'Minecraft port: ' + document.querySelector('#netPort').textContent,
      'Gateway: ' + document.querySelector('#netGateway').textContent,
      'Router: ' + document.querySelector('#netRouterModel').textContent,
      'Outside access: verify from a different network.'].join('\n'));
    await page.evaluate(() => {
      window.__copied = [];
      Object.defineProperty(navigator, 'clipboard', {configurable: true,
        value: {writeText: async (text) => { window.__copied.push(text); }}});
    });
    await openTool(page, 'network', 'handoff');
    assert.equal(await page.textContent('#handoffText'), expected);
    await page.getByRole('button', {name: 'Copy connection summary'}).click();
    await toastIs(page, 'Connection summary copied.');
    assert.deepEqual(await page.evaluate(() => window.__copied), [expected]);
    await shootBoth(page, 'pro-network-handoff');
    await page.evaluate(() => {
      Object.defineProperty(navigator, 'clipboard', {configurable: true,
        value: {writeText: async () => { throw new DOMException('denied', 'NotAllowedError'); }}});
    });
    await page.getByRole('button', {name: 'Copy connection summary'}).click();
    await toastIs(page, 'Clipboard unavailable. Use Export setup notes.', true);
    await page.getByRole('button', {name: 'Export setup notes'}).click();
    assert.equal(await download(page, 'connection-notes.txt'), expected);
    await closeTool(page, 'handoff');

    // Plugin filter: text and state, with the count.
    await h.showView(page, 'plugins');
    await page.waitForFunction(() => document.querySelectorAll('#pluginList > li.row').length === 3);
    assert.equal(await page.textContent('#pluginFilterCount'), '3 / 3 plugins');
    const FILTERS = [
      ['', 'disabled', ['Dynmap.jar.disabled']],
      ['', 'enabled', ['Lanternlink.jar', 'WorldEdit.jar']],
      ['WORLD', '', ['WorldEdit.jar']],
      ['world', 'disabled', []],
      ['', '', ['Dynmap.jar.disabled', 'Lanternlink.jar', 'WorldEdit.jar']],
    ];
    for (const [text, state, names] of FILTERS) {
      await page.fill('#pluginFilterText', text);
      await page.selectOption('#pluginFilterState', state);
      const shown = await page.$$eval('#pluginList > li.row:not([hidden]) .row-title > span:first-child',
        (rows) => rows.map((r) => r.textContent).sort());
      assert.deepEqual(shown, names, `${text}/${state}`);
      assert.equal(await page.textContent('#pluginFilterCount'), names.length + ' / 3 plugins');
    }
    // Kept across a reload of the list.
    await page.selectOption('#pluginFilterState', 'disabled');
    await page.click('#refreshPluginsBtn');
    await page.waitForTimeout(300);
    assert.equal(await page.textContent('#pluginFilterCount'), '1 / 3 plugins');
    await shootBoth(page, 'pro-plugins-filter');
    await page.selectOption('#pluginFilterState', '');

    // Editor navigation on the open file.
    await h.showView(page, 'files');
    // The studio's editor where there is one, else the core editor.
    await page.evaluate(() => {
      window.__editor = () => document.querySelector('#studioEditor') || document.querySelector('#editor');
    });
    const selected = () => page.evaluate(() => {
      const e = window.__editor();
      return e.value.slice(e.selectionStart, e.selectionEnd);
    });
    await page.evaluate(() => window.openFile('server.properties'));
    await page.waitForFunction(() => /motd=Browser test/.test(window.__editor().value));
    await openTool(page, 'files', 'editorNav');
    await shootBoth(page, 'pro-files-editor-nav');
    await page.fill('#navFind', 'MOTD');
    await page.keyboard.press('Enter');
    await page.locator('#editorNavDialog').waitFor({state: 'hidden'});
    await toastIs(page, 'Match on line 2');
    assert.equal(await selected(), 'motd');
    // From the end of the selection, wrapping to the start.
    await openTool(page, 'files', 'editorNav');
    await page.fill('#navFind', 'server');
    await page.keyboard.press('Enter');
    await toastIs(page, 'Match on line 1');
    await openTool(page, 'files', 'editorNav');
    await page.fill('#navFind', 'no such text');
    await page.keyboard.press('Enter');
    await toastIs(page, 'Text not found.', true);
    const lines = await page.evaluate(() => window.__editor().value.split('\n').length);
    for (const bad of ['0', String(lines + 1)]) {
      await page.fill('#navLine', bad);
      await page.locator('#navLine').press('Enter');
      await toastIs(page, 'Choose a line from 1 to ' + lines + '.', true);
    }
    await page.fill('#navLine', '2');
    await page.locator('#navLine').press('Enter');
    await toastIs(page, 'Selected line 2');
    assert.equal(await selected(), 'motd=Browser test');
    await openTool(page, 'files', 'editorNav');
    await page.click('#navFormatBtn');
    await toastIs(page, 'Open a JSON file before formatting.', true);
    await closeTool(page, 'editorNav');
    await page.evaluate(() => window.openFile('ids.json'));
    await page.waitForFunction(() => /ratio/.test(window.__editor().value));
    await openTool(page, 'files', 'editorNav');
    await page.click('#navFormatBtn');
    await toastIs(page, 'JSON formatted in draft. Save version to commit.');
    assert.equal(await page.evaluate(() => window.__editor().value),
      '{\n  "ratio": 1.0,\n  "id": 12345678901234567890,\n  "list": [\n    1,\n    2\n  ]\n}\n');
    // A draft only: the file on disk is unchanged.
    assert.equal(fs.readFileSync(path.join(ctx.dir, 'ids.json'), 'utf8'), '{"ratio":1.0,"id":12345678901234567890,"list":[1,2]}');
    await page.evaluate(() => { window.__editor().value = '{"a": }'; });
    await page.click('#navFormatBtn');
    await page.waitForFunction(() => /^Invalid JSON: /.test((window.__toasts.slice(-1)[0] || {}).text));
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('says when browser storage is unavailable and keeps working from memory', async () => {
    // A browser of its own, whose pages may not use local storage.
    const browser = await h.launchBrowser();
    await prepareContext(browser, true);
    const page = await openToolsPage(ctx, browser);
    const MESSAGE = 'Browser storage is unavailable. Export notes before closing.';
    await openTool(page, 'console', 'cmdLib');
    assert.equal(await page.textContent('#cmdLibStorage'), MESSAGE);
    assert.equal(await page.isVisible('#cmdLibStorage'), true);
    await page.fill('#cmdLibLabel', 'Who is on');
    await page.fill('#cmdLibCommand', 'list');
    await page.click('#cmdLibForm button[type="submit"]');
    await toastIs(page, MESSAGE, true);
    assert.equal(await page.textContent('#cmdLibList .row-title'), 'Who is on');
    await shootBoth(page, 'pro-console-no-storage');
    await closeTool(page, 'cmdLib');

    await openTool(page, 'learn', 'runbook');
    assert.equal(await page.isVisible('#runbookStorage'), true);
    await page.fill('#runbookText', 'Kept on screen');
    await page.getByRole('button', {name: 'Save notes'}).click();
    await toastIs(page, MESSAGE, true);
    assert.equal(await page.textContent('#runbookState'), MESSAGE);
    await page.getByRole('button', {name: 'Export notes'}).click();
    assert.equal(await download(page, 'server-runbook.txt'), 'Kept on screen');
    await closeTool(page, 'runbook');

    await h.showView(page, 'tools');
    assert.equal(await page.isVisible('#presetStorage'), true);
    await page.fill('#presetName', 'Memory only');
    await page.click('#supportCard button[type="submit"]');
    await toastIs(page, MESSAGE, true);
    assert.deepEqual(await page.locator('#presetList option').allTextContents(), ['Memory only']);
    assert.deepEqual(page.errors, []);
    await browser.close();
  });
});
