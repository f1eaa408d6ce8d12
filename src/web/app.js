// Core of the browser page: shell, dashboard, setup wizard, console, and the
// settings, network, plugins, files, backups and learning views.
//
// Every request goes through `api` (api.js). Text that comes from the server
// is always inserted as text (textContent, value or a text node), never as
// markup. `showView`, `renderStatus` and `openFile` are page-wide operations
// that later scripts may replace, so they are always called through window.
'use strict';

(function () {
  const api = window.api;
  const apiPath = window.apiPath;

  // ---------------------------------------------------------------------
  // Small helpers

  const $ = (selector, root) => (root || document).querySelector(selector);
  const $$ = (selector, root) => Array.from((root || document).querySelectorAll(selector));

  // el('div', {class: 'row', onclick: fn}, 'text', childNode)
  // Strings become text nodes; attributes are set as attributes, never parsed.
  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(props || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (key === 'class') node.className = value;
      else if (key === 'text') node.textContent = String(value);
      else if (key.startsWith('on') && typeof value === 'function') node.addEventListener(key.slice(2), value);
      else if (typeof value === 'boolean') node[key] = value;
      else node.setAttribute(key, String(value));
    }
    for (const child of children.flat()) {
      if (child === undefined || child === null || child === false) continue;
      node.append(child instanceof Node ? child : String(child));
    }
    return node;
  }

  function escapeHtml(value) {
    return String(value === undefined || value === null ? '' : value)
      .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  const text = (value) => (value === undefined || value === null ? '' : String(value));
  const blank = (value) => text(value).trim() === '';
  const isZeroTime = (value) => blank(value) || text(value).startsWith('0001');
  const inFormField = () => {
    const active = document.activeElement;
    return !!active && /^(INPUT|SELECT|TEXTAREA)$/.test(active.tagName);
  };

  function setText(selector, value) {
    const node = typeof selector === 'string' ? $(selector) : selector;
    const next = text(value);
    if (node && node.textContent !== next) node.textContent = next;
  }

  // ---------------------------------------------------------------------
  // Formats

  function fmtBytes(value) {
    let n = Number(value);
    if (!n || !isFinite(n)) return '—';
    const units = ['B', 'KB', 'MB', 'GB', 'TB'];
    let unit = 0;
    while (Math.abs(n) >= 1024 && unit < units.length - 1) { n /= 1024; unit++; }
    const shown = unit === 0 || Math.abs(n) >= 10 ? String(Math.round(n)) : n.toFixed(1);
    return shown + ' ' + units[unit];
  }

  function fmtDuration(seconds) {
    const s = Math.max(0, Math.floor(Number(seconds) || 0));
    const days = Math.floor(s / 86400);
    const hours = Math.floor((s % 86400) / 3600);
    const minutes = Math.floor((s % 3600) / 60);
    if (days) return days + 'd ' + hours + 'h';
    if (hours) return hours + 'h ' + minutes + 'm';
    return minutes + 'm';
  }

  const compactFormat = new Intl.NumberFormat(undefined, {notation: 'compact', maximumFractionDigits: 1});
  const fmtCompact = (value) => compactFormat.format(Number(value) || 0);

  // 4096 -> "4 GB", 1536 -> "1.5 GB"
  function fmtGB(megabytes) {
    const gb = (Number(megabytes) || 0) / 1024;
    return gb.toFixed(1).replace(/\.0$/, '') + ' GB';
  }

  function fmtTime(value) {
    if (isZeroTime(value)) return '—';
    const date = new Date(value);
    return isNaN(date.getTime()) ? text(value) : date.toLocaleString();
  }

  // ---------------------------------------------------------------------
  // Client state

  const current = {
    status: null,
    config: null,
    properties: null,
    filePath: '',
    editorPath: '',
    consoleStarted: false,
    pendingAction: '',
    lastStartAttempt: 0,
    startupFailureShown: false,
    pendingEmblemDataUrl: undefined,
    setupInitialized: false,
    // Not part of the server's data: the page's own bookkeeping.
    actionAnswered: true,
    backups: null,
    view: 'dashboard',
  };

  const setupDone = () => !!(current.config && current.config.firstRunDone);
  const serverRunning = () => !!(current.status && current.status.running);

  // ---------------------------------------------------------------------
  // Toast

  let toastTimer = 0;
  function toast(message, isError) {
    const box = $('#toast');
    box.textContent = text(message);
    box.classList.toggle('error', !!isError);
    box.hidden = false;
    box.classList.remove('show');
    void box.offsetWidth; // restart the entry animation
    box.classList.add('show');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { box.classList.remove('show'); box.hidden = true; }, 3200);
  }
  const toastError = (err) => toast(err && err.message ? err.message : text(err), true);

  // Runs `work` with the button disabled (and relabelled while it runs, when
  // a label is given); a failure becomes an error toast.
  async function withButton(button, work, busyLabel) {
    if (button.disabled) return;
    const label = button.textContent;
    button.disabled = true;
    if (busyLabel) button.textContent = busyLabel;
    try {
      await work();
    } catch (err) {
      toastError(err);
    } finally {
      button.disabled = false;
      if (busyLabel) button.textContent = label;
    }
  }

  // ---------------------------------------------------------------------
  // Confirmation and text prompt (one native modal dialog, Escape cancels)

  let askResolve = null;
  let askReturnFocus = null;
  function ask(options) {
    const dialog = $('#askDialog');
    if (dialog.open) dialog.close('cancel');
    askReturnFocus = document.activeElement;
    setText('#askTitle', options.title || 'Please confirm');
    const body = $('#askBody');
    body.replaceChildren(...[].concat(options.body || []).map((part) =>
      part instanceof Node ? part : el('p', {text: part})));
    const field = $('#askInputField');
    const input = $('#askInput');
    field.hidden = !options.input;
    setText('#askInputLabel', options.input || '');
    input.value = '';
    const ok = $('#askOk');
    ok.textContent = options.okLabel || 'OK';
    ok.className = 'btn ' + (options.danger ? 'danger' : 'primary');
    dialog.classList.toggle('danger', !!options.danger);
    dialog.returnValue = '';
    dialog.showModal();
    (options.input ? input : (options.danger ? $('#askCancel') : ok)).focus();
    return new Promise((resolve) => { askResolve = resolve; });
  }

  function setupAskDialog() {
    const dialog = $('#askDialog');
    dialog.addEventListener('close', () => {
      const accepted = dialog.returnValue === 'ok';
      const withInput = !$('#askInputField').hidden;
      const resolve = askResolve;
      askResolve = null;
      if (askReturnFocus && askReturnFocus.focus) askReturnFocus.focus();
      if (resolve) resolve(withInput ? (accepted ? $('#askInput').value : null) : accepted);
    });
  }

  const confirmAsk = (title, body, okLabel, danger) => ask({title, body, okLabel, danger});

  // ---------------------------------------------------------------------
  // Navigation

  function showView(name) {
    const views = $$('.view');
    let target = views.find((view) => view.dataset.view === name);
    if (!target) { target = views.find((view) => view.dataset.view === 'dashboard'); name = 'dashboard'; }
    for (const view of views) view.hidden = view !== target;
    for (const button of $$('.nav-btn')) {
      const on = button.dataset.view === name;
      button.classList.toggle('active', on);
      if (on) button.setAttribute('aria-current', 'page'); else button.removeAttribute('aria-current');
    }
    const changed = current.view !== name;
    current.view = name;
    closeNav();
    if (changed) window.scrollTo(0, 0);
    loadView(name);
  }

  function loadView(name) {
    switch (name) {
      case 'console': scrollConsoleToEnd(); break;
      case 'settings': if (setupDone()) { loadProperties(); loadServerIcon(); } break;
      case 'network': scanNetwork(false); break;
      case 'plugins': loadPlugins(); break;
      case 'files': listFiles(current.filePath); break;
      case 'backups': loadBackups(); break;
      default: break;
    }
  }

  function openNav() {
    document.body.classList.add('nav-open');
    $('#navScrim').hidden = false;
    $('#menuBtn').setAttribute('aria-expanded', 'true');
    const active = $('.nav-btn.active') || $('.nav-btn');
    if (active) active.focus();
  }
  function closeNav() {
    if (!document.body.classList.contains('nav-open')) return;
    document.body.classList.remove('nav-open');
    $('#navScrim').hidden = true;
    $('#menuBtn').setAttribute('aria-expanded', 'false');
  }

  // ---------------------------------------------------------------------
  // Status refresh and drawing

  let statusBusy = false;
  let statusAgain = false;
  async function refreshStatus() {
    if (statusBusy) { statusAgain = true; return; }
    statusBusy = true;
    try {
      do {
        statusAgain = false;
        let status;
        try {
          status = await api('/api/status');
        } catch (err) {
          toastError(err);
          continue;
        }
        current.status = status;
        current.config = status.config || {};
        window.renderStatus(status);
        updateSetupOverlay(status);
      } while (statusAgain);
    } finally {
      statusBusy = false;
    }
  }

  function renderStatus(status) {
    const s = status || current.status;
    if (!s) return;
    const cfg = s.config || current.config || {};
    renderIdentity(cfg);
    const phase = computePhase(s);
    renderPill(phase);
    renderButtons(s, phase);
    renderBanner(s);
    renderMetrics(s, cfg);
    renderHealth(s.health);
    renderChecklist();
    if (!inFormField()) fillSettings(cfg, s.system || {});
    renderDeleteOption(s);
    if (!$('#setupOverlay').hidden) drawJavaCard(s);
  }

  function renderIdentity(cfg) {
    if (/^#[0-9a-fA-F]{6}$/.test(text(cfg.accent))) {
      document.documentElement.style.setProperty('--accent', cfg.accent);
    }
    showEmblem(current.pendingEmblemDataUrl !== undefined ? current.pendingEmblemDataUrl : cfg.emblemDataUrl);
    setText('#brandName', cfg.panelName || 'Cobbleden');
    setText('#topServerName', cfg.serverName || 'My Minecraft Server');
    setText('#heroName', cfg.serverName || 'My Minecraft Server');
    setText('#heroSubtitle', blank(cfg.serverSubtitle)
      ? 'Everything important, without the hosting-panel headache.' : cfg.serverSubtitle);
  }

  // Only images given as data URLs are shown; anything else keeps the sign.
  function showEmblem(dataUrl) {
    const img = $('#brandEmblem img');
    const usable = /^data:image\//i.test(text(dataUrl));
    if (usable) { if (img.getAttribute('src') !== dataUrl) img.src = dataUrl; }
    else img.removeAttribute('src');
    img.hidden = !usable;
    $('#brandEmblem .emblem-sign').hidden = usable;
  }

  // A pending action ends once its goal is seen in a status fetched after
  // the action's request answered (until then the last status would still
  // show the state before the click), or when a start or restart that was
  // answered finds the server no longer running: it died on the way up and
  // the goal will never come.
  function computePhase(s) {
    const running = !!s.running;
    const online = running && !!(s.minecraft && s.minecraft.online);
    const action = current.pendingAction;
    if (action && current.actionAnswered) {
      const reached = (action === 'start' && running) || (action === 'stop' && !running) ||
        (action === 'restart' && running && online);
      const died = (action === 'start' || action === 'restart') && !running;
      if (reached || died) current.pendingAction = '';
    }
    if (current.pendingAction === 'stop') return 'stopping';
    if (current.pendingAction === 'restart') return 'restarting';
    if (current.pendingAction === 'start') return 'starting';
    if (!running) return 'offline';
    return online ? 'online' : 'starting';
  }

  function renderPill(phase) {
    const pill = $('#statePill');
    pill.className = 'pill ' + (phase === 'online' ? 'online' : phase === 'offline' ? 'offline' : 'busy');
    setText($('.pill-text', pill), phase.toUpperCase());
  }

  function setActionButton(button, busy, label, disabled) {
    button.disabled = disabled;
    $('.spinner', button).hidden = !busy;
    setText($('.btn-label', button), label);
    button.setAttribute('aria-busy', busy ? 'true' : 'false');
  }

  function renderButtons(s, phase) {
    const running = !!s.running;
    const online = running && !!(s.minecraft && s.minecraft.online);
    const pending = current.pendingAction;
    const starting = pending === 'start' || (running && !online && !pending);
    setActionButton($('#startBtn'), starting,
      starting ? 'Starting Minecraft…' : (phase === 'online' ? '✓ Server Online' : '▶ Start Server'),
      running || !!pending);
    setActionButton($('#stopBtn'), pending === 'stop', pending === 'stop' ? 'Stopping…' : '■ Stop',
      !running || !!pending);
    setActionButton($('#restartBtn'), pending === 'restart', pending === 'restart' ? 'Restarting…' : '↻ Restart',
      !running || !!pending);
  }

  const BANNERS = {
    online: ['READY TO PLAY', 'Minecraft is online',
      'Join now: from this PC use the first address; from another device at home use the LAN address.'],
    starting: ['PLEASE WAIT', 'Minecraft is still starting',
      'Java is running, but the game port is not ready yet. Wait for the green ONLINE light before connecting.'],
    failed: ['STARTUP FAILED', 'Minecraft stopped during startup',
      'The panel is still running, but Minecraft exited. Open the console to see the exact error.'],
    offline: ['MINECRAFT SERVER OFFLINE', 'Do not try to connect yet',
      'The Cobbleden and the Minecraft server are separate. Press Start Server, then wait until this turns green and says Minecraft is online.'],
  };

  function renderBanner(s) {
    const running = !!s.running;
    const online = running && !!(s.minecraft && s.minecraft.online);
    if (online && !current.pendingAction) current.lastStartAttempt = 0;
    // A start or restart in flight counts as starting even before the
    // process shows up, so the banner never contradicts the pill.
    const launching = current.pendingAction === 'start' || current.pendingAction === 'restart';
    let kind = 'offline';
    if (online) kind = 'online';
    else if (running || launching) kind = 'starting';
    else if (!current.pendingAction && current.lastStartAttempt &&
             Date.now() - current.lastStartAttempt < 120000 && !blank(s.lastExitError)) kind = 'failed';
    const [eyebrow, title, explanation] = BANNERS[kind];
    const banner = $('#connBanner');
    banner.dataset.state = kind;
    setText('#bannerEyebrow', eyebrow);
    setText('#bannerTitle', title);
    setText('#bannerText', explanation);
    const cfg = s.config || {};
    const port = cfg.serverPort || 25565;
    $('#bannerAddresses').hidden = kind !== 'online';
    setText('#addrLocal', 'localhost:' + port);
    setText('#addrLan', blank(s.localAddress) ? '' : s.localAddress + ':' + port);
    $('#addrLanRow').hidden = blank(s.localAddress);
    if (kind === 'failed' && !current.startupFailureShown) {
      current.startupFailureShown = true;
      toast('Minecraft stopped during startup. Open Console to see why.', true);
    }
  }

  function renderMetrics(s, cfg) {
    const sys = s.system || {};
    const mc = s.minecraft || {};
    const running = !!s.running;
    const online = running && !!mc.online;
    setText('#mPlayers', online ? (mc.playersOnline || 0) + ' / ' + (mc.playersMax || 0) : running ? 'Starting…' : '—');
    setText('#mPlayersSub', blank(mc.version) ? 'Waiting for server' : mc.version);
    setText('#mServerRam', fmtBytes(sys.serverMemory));
    setText('#mServerRamSub', fmtGB(cfg.maxMemoryMB || 4096) + ' allocated');
    const tps = Number(s.tps) || 0;
    const mspt = Number(s.mspt) || 0;
    setText('#mTps', tps ? tps.toFixed(1) : '—');
    setText('#mMspt', mspt ? mspt.toFixed(1) + ' ms' : '—');
    setText('#mSysRam', fmtBytes(sys.memoryUsed));
    setText('#mSysRamSub', sys.memoryTotal
      ? fmtBytes(sys.memoryFree) + ' free of ' + fmtBytes(sys.memoryTotal) : 'available');
    const cpu = Number(sys.cpuPercent);
    setText('#mCpu', cpu && isFinite(cpu) ? Math.round(cpu) + '%' : '—');
    setText('#mCpuSub', (sys.cpuCores || '?') + ' CPU threads');
    setText('#mUptime', running ? fmtDuration(s.uptimeSeconds) : '—');
    setText('#mDisk', fmtBytes(sys.diskFree));
  }

  const HEALTH_SIGNS = {good: '✓', warn: '!', bad: '×', info: 'i'};
  let healthKey = '';
  function renderHealth(notes) {
    const list = Array.isArray(notes) ? notes : [];
    const key = JSON.stringify(list);
    if (key === healthKey) return;
    healthKey = key;
    const rows = list.map((note) => {
      const level = HEALTH_SIGNS[note.level] ? note.level : 'info';
      return el('li', {class: 'health-row ' + level},
        el('span', {class: 'sign', 'aria-hidden': 'true', text: HEALTH_SIGNS[level]}),
        el('span', {text: note.text}));
    });
    $('#healthList').replaceChildren(...(rows.length ? rows
      : [el('li', {class: 'health-empty muted', text: 'No health notes yet.'})]));
  }

  function renderChecklist() {
    const s = current.status || {};
    const cfg = current.config || {};
    const states = {
      installed: true,
      configured: !!cfg.firstRunDone && !!s.serverFolderExists,
      java: !!(s.system && s.system.javaFound),
      backup: Array.isArray(current.backups) && current.backups.length > 0,
      internet: false,
    };
    for (const item of $$('#checklist li')) item.classList.toggle('done', !!states[item.dataset.check]);
  }

  // ---------------------------------------------------------------------
  // Server actions

  const ACTIONS = {
    start: {route: '/api/server/start', done: 'Minecraft is starting. Wait for ONLINE before joining.'},
    stop: {route: '/api/server/stop', done: 'Minecraft stopped.'},
    restart: {route: '/api/server/restart', done: 'Minecraft is restarting. Wait for ONLINE before joining.'},
  };
  const FOLLOW_UP_SECONDS = [0.9, 2, 4, 8, 15, 30, 60];

  async function serverAction(action) {
    if (current.pendingAction) return;
    if (action === 'start' || action === 'restart') {
      current.lastStartAttempt = Date.now();
      current.startupFailureShown = false;
    }
    current.pendingAction = action;
    current.actionAnswered = false;
    window.renderStatus(current.status);
    try {
      const answer = await api(ACTIONS[action].route, {method: 'POST'});
      current.actionAnswered = true;
      toast(action === 'start' && !blank(answer.message) ? answer.message : ACTIONS[action].done);
      refreshStatus();
      for (const seconds of FOLLOW_UP_SECONDS) setTimeout(refreshStatus, seconds * 1000);
    } catch (err) {
      current.actionAnswered = true;
      current.pendingAction = '';
      current.startupFailureShown = true;
      window.renderStatus(current.status);
      toastError(err);
      window.showView('console');
    }
  }

  async function openFolder() {
    try {
      await api('/api/server/open-folder', {method: 'POST'});
      toast('Opening the server folder…');
    } catch (err) { toastError(err); }
  }

  async function copyAddress(address, message) {
    try {
      if (!navigator.clipboard) throw new Error('no clipboard');
      await navigator.clipboard.writeText(address);
      toast(message);
    } catch (_) {
      toast(address);
    }
  }

  // ---------------------------------------------------------------------
  // Setup wizard

  function updateSetupOverlay(s) {
    const cfg = s.config || {};
    const needed = !cfg.firstRunDone || !s.serverFolderExists;
    const overlay = $('#setupOverlay');
    if (needed) {
      $('#setupRecovery').hidden = !cfg.firstRunDone;
      if (!current.setupInitialized) fillWizard(s);
      if (overlay.hidden) {
        overlay.hidden = false;
        setPageInert(true);
        drawJavaCard(s);
        const firstChoice = $('input[name="setupMode"]:checked');
        if (firstChoice && !overlay.contains(document.activeElement)) firstChoice.focus();
      }
    } else if (!overlay.hidden) {
      overlay.hidden = true;
      setPageInert(false);
    }
  }

  function setPageInert(on) {
    for (const node of [$('#sidebar'), $('.main')]) node.inert = on;
  }

  function hostMemoryMB(sys, assumedMB) {
    const total = Number(sys && sys.memoryTotal) || 0;
    return total > 0 ? total / 1048576 : assumedMB;
  }

  function fillWizard(s) {
    current.setupInitialized = true;
    const cfg = s.config || {};
    const sys = s.system || {};
    $('#wizDir').value = text(cfg.serverDir);
    $('#wizName').value = 'My Minecraft Server';
    $('#wizPort').value = 25565;
    $('#wizJar').value = '';
    $('#wizEula').checked = false;
    $('input[name="setupMode"][value="new"]').checked = true;
    applySetupMode();
    const parts = [
      text(s.platform || sys.os).toUpperCase(),
      (sys.cpuCores || '?') + ' CPU threads',
      sys.memoryTotal ? fmtBytes(sys.memoryTotal) + ' RAM' : 'RAM unknown',
      sys.javaFound ? '✓ Java detected: ' + text(sys.javaVersion)
        : '⚠ Java is not detected yet. The last step includes a helper.',
    ].filter((part) => !blank(part));
    setText('#machineSummary', parts.join(' · '));
    const slider = $('#wizMem');
    const max = Math.max(2048, Math.floor(hostMemoryMB(sys, 16384) * 0.7));
    slider.max = String(max);
    slider.value = String(Math.min(4096, max));
    setText('#wizMemLabel', fmtGB(slider.value));
    javaCardKey = '';
    drawJavaCard(s);
    showWizardStep(1);
    loadPaperVersions();
  }

  function applySetupMode() {
    const mode = ($('input[name="setupMode"]:checked') || {}).value || 'new';
    $('#wizPaperField').hidden = mode !== 'new';
    $('#wizJarField').hidden = mode !== 'import';
  }

  function showWizardStep(step) {
    for (const section of $$('#setupOverlay .step')) section.hidden = Number(section.dataset.step) !== step;
    for (const dot of $$('#setupOverlay .dot-step')) {
      const n = Number(dot.dataset.step);
      dot.classList.toggle('active', n === step);
      dot.classList.toggle('done', n < step);
    }
    for (const bar of $$('#setupOverlay .progress .bar')) {
      bar.classList.toggle('done', Number(bar.nextElementSibling.dataset.step) <= step);
    }
    const section = $('#setupOverlay .step[data-step="' + step + '"]');
    const heading = section && $('h3', section);
    if (heading) { heading.tabIndex = -1; heading.focus({preventScroll: true}); }
    current.wizardStep = step;
  }

  let javaCardKey = '';
  let javaInstalling = false;
  function drawJavaCard(s) {
    const sys = (s && s.system) || {};
    const key = JSON.stringify([!!sys.javaFound, text(sys.javaVersion), javaInstalling, text(s && s.platform)]);
    if (key === javaCardKey) return;
    javaCardKey = key;
    const card = $('#javaCard');
    if (sys.javaFound) {
      card.className = 'notice good';
      card.replaceChildren(el('span', {text: '✓ Java detected: ' + text(sys.javaVersion)}));
      return;
    }
    const windows = text(s && s.platform) === 'windows';
    card.className = 'notice warn';
    card.replaceChildren(
      el('p', {}, el('b', {text: 'Java is not detected.'}), ' ',
        windows
          ? 'Minecraft needs Java. The panel can install Amazon Corretto Java 25 with the Windows Package Manager.'
          : 'Minecraft needs Java. Install Java 25 with your system\'s package manager, or let the panel try.'),
      el('button', {type: 'button', class: 'btn small', id: 'javaInstallBtn', disabled: javaInstalling,
        text: javaInstalling ? 'Installing…' : 'Install Java 25', onclick: installJava}));
  }

  async function installJava() {
    if (javaInstalling) return;
    javaInstalling = true;
    drawJavaCard(current.status);
    try {
      await api('/api/java/install', {method: 'POST', body: {major: 25}});
      toast('Java installer finished. If detection does not update, restart the panel.');
      setTimeout(refreshStatus, 1500);
    } catch (err) {
      toastError(err);
    } finally {
      javaInstalling = false;
      drawJavaCard(current.status);
    }
  }

  let versionsLoading = false;
  async function loadPaperVersions() {
    if (versionsLoading) return;
    versionsLoading = true;
    const select = $('#wizVersion');
    const note = $('#wizVersionNote');
    select.disabled = true;
    select.replaceChildren(el('option', {value: '', text: 'Loading PaperMC versions…'}));
    note.textContent = '';
    try {
      const answer = await api('/api/paper/versions');
      const versions = Array.isArray(answer.versions) ? answer.versions : [];
      select.replaceChildren(el('option', {value: 'latest', text: 'Latest stable'}),
        ...versions.map((version) => el('option', {value: text(version), text: version})));
      select.disabled = false;
      note.textContent = versions.length + ' stable Minecraft versions found. Latest stable lets the panel choose the newest one with a stable Paper build.';
    } catch (err) {
      select.replaceChildren(el('option', {value: '', text: 'PaperMC list unavailable'}));
      note.textContent = 'PaperMC could not be reached. Check this computer\'s Internet connection, then press Refresh Paper List.';
      toastError(err);
    } finally {
      versionsLoading = false;
    }
  }

  async function finishSetup() {
    const mode = ($('input[name="setupMode"]:checked') || {}).value || 'new';
    const memory = Number($('#wizMem').value) || 4096;
    const request = {
      mode,
      serverDir: $('#wizDir').value.trim(),
      serverName: $('#wizName').value.trim(),
      memoryMB: memory,
      minMemoryMB: Math.min(2048, memory),
      port: Number($('#wizPort').value) || 0,
      paperVersion: mode === 'new' ? $('#wizVersion').value : '',
      acceptEula: $('#wizEula').checked,
      jarFile: $('#wizJar').value.trim(),
    };
    if (!request.serverDir) { toast('Choose a server folder.', true); return; }
    if (mode === 'new' && !request.acceptEula) {
      toast('Accept the Minecraft EULA before creating a new server.', true);
      return;
    }
    const button = $('#wizFinish');
    button.disabled = true;
    $('#setupBusy').hidden = false;
    try {
      const answer = await api('/api/setup', {method: 'POST', body: request});
      toast(!blank(answer.paperVersion) ? 'Paper ' + answer.paperVersion + ' is ready.' : 'Existing server imported.');
      $('#setupOverlay').hidden = true;
      setPageInert(false);
      current.setupInitialized = false;
      if (answer.config) current.config = answer.config;
      await refreshStatus();
      loadProperties();
      loadBackups();
      loadServerIcon();
      window.showView('dashboard');
    } catch (err) {
      toastError(err);
    } finally {
      button.disabled = false;
      $('#setupBusy').hidden = true;
    }
  }

  // ---------------------------------------------------------------------
  // Console

  const CONSOLE_KINDS = new Set(['info', 'warn', 'error', 'panel']);
  const MAX_CONSOLE_ROWS = 1000;

  function startConsole() {
    if (current.consoleStarted) return;
    current.consoleStarted = true;
    // Lines that arrive on the stream before the history answer wait for it,
    // so the history stays in front of them.
    let early = [];
    window.openConsoleStream((line) => { if (early) early.push(line); else appendConsoleLine(line); });
    api('/api/console/history')
      .then((answer) => { for (const line of answer.lines || []) appendConsoleLine(line); })
      .catch(toastError)
      .finally(() => { const waiting = early; early = null; for (const line of waiting) appendConsoleLine(line); });
  }

  function appendConsoleLine(line) {
    const box = $('#consoleBox');
    const nearBottom = box.scrollHeight - box.scrollTop - box.clientHeight <= 70;
    const kind = CONSOLE_KINDS.has(line.kind) ? line.kind : 'info';
    const row = el('div', {class: 'line kind-' + kind},
      el('span', {class: 'time', text: line.time}), el('span', {class: 'text', text: line.text}));
    row.dataset.kind = kind;
    row.dataset.search = (text(line.time) + ' ' + text(line.text)).toLowerCase();
    row.dataset.text = text(line.text).toLowerCase();
    box.append(row);
    while (box.childElementCount > MAX_CONSOLE_ROWS) box.firstElementChild.remove();
    applyConsoleFilter(row);
    if (nearBottom && !$('#consolePause').checked) box.scrollTop = box.scrollHeight;
  }

  function applyConsoleFilter(onlyRow) {
    const query = $('#consoleSearch').value.toLowerCase();
    const kind = $('#consoleKind').value;
    const rows = onlyRow ? [onlyRow] : $$('#consoleBox .line');
    for (const row of rows) {
      const hidden = (query && !row.dataset.search.includes(query)) ||
        (kind && row.dataset.kind !== kind && !row.dataset.text.includes(kind));
      row.hidden = !!hidden;
    }
  }

  function scrollConsoleToEnd() {
    const box = $('#consoleBox');
    if (!$('#consolePause').checked) box.scrollTop = box.scrollHeight;
  }

  async function sendCommand(event) {
    event.preventDefault();
    const input = $('#commandInput');
    const command = input.value.trim();
    if (!command) return;
    try {
      await api('/api/server/command', {method: 'POST', body: {command}});
      input.value = '';
    } catch (err) { toastError(err); }
  }

  // ---------------------------------------------------------------------
  // Settings

  function fillSettings(cfg, sys) {
    $('#setPanelName').value = text(cfg.panelName);
    $('#setServerName').value = text(cfg.serverName);
    $('#setSubtitle').value = text(cfg.serverSubtitle);
    $('#setAccent').value = /^#[0-9a-fA-F]{6}$/.test(text(cfg.accent)) ? cfg.accent.toLowerCase() : '#55c98b';
    const slider = $('#setMaxMem');
    slider.max = String(Math.max(8192, Math.floor(hostMemoryMB(sys, 32768) * 0.8)));
    slider.value = String(cfg.maxMemoryMB || 4096);
    setText('#setMaxMemLabel', fmtGB(slider.value));
    $('#setMinMem').value = String(cfg.minMemoryMB || 2048);
    $('#setJava').value = blank(cfg.javaPath) ? 'java' : cfg.javaPath;
    $('#setAutoRestart').checked = !!cfg.autoRestart;
    $('#setStartOnLaunch').checked = !!cfg.startOnPanelLaunch;
  }

  function renderDeleteOption(s) {
    const owned = !!s.serverOwned;
    $('#deleteServerBtn').disabled = !!s.running || !owned;
    setText('#deleteNote', owned
      ? 'This folder was created and ownership-marked by the panel. Full deletion is available while Minecraft is stopped.'
      : 'Protected folder: the panel will not automatically delete imported folders or older folders that lack its ownership marker.');
  }

  const PROPERTY_SWITCHES = [
    ['#propPvp', 'pvp', true],
    ['#propWhitelist', 'white-list', false],
    ['#propOnline', 'online-mode', true],
    ['#propCmdBlocks', 'enable-command-block', false],
  ];

  async function loadProperties() {
    if (!setupDone()) return;
    try {
      const props = await api('/api/properties');
      current.properties = props;
      fillProperties(props);
    } catch (err) { toastError(err); }
  }

  function pickOption(select, value, fallback) {
    const wanted = text(value).trim().toLowerCase();
    const known = Array.from(select.options).some((option) => option.value === wanted);
    select.value = known ? wanted : fallback;
  }

  function fillProperties(props) {
    const p = props || {};
    const has = (key) => typeof p[key] === 'string' && p[key].trim() !== '';
    $('#propMotd').value = text(p.motd);
    $('#propMaxPlayers').value = has('max-players') ? p['max-players'].trim() : '20';
    $('#propPort').value = has('server-port') ? p['server-port'].trim()
      : String((current.config && current.config.serverPort) || 25565);
    pickOption($('#propDifficulty'), p.difficulty, 'normal');
    pickOption($('#propGamemode'), p.gamemode, 'survival');
    $('#propView').value = has('view-distance') ? p['view-distance'].trim() : '10';
    for (const [selector, key, fallback] of PROPERTY_SWITCHES) {
      $(selector).checked = has(key) ? p[key].trim().toLowerCase() === 'true' : fallback;
    }
  }

  function chooseEmblem(event) {
    const input = event.target;
    const file = input.files && input.files[0];
    if (!file) return;
    if (file.size > 1048576) {
      toast('Please use an emblem smaller than 1 MB.', true);
      input.value = '';
      return;
    }
    const reader = new FileReader();
    reader.onload = () => {
      current.pendingEmblemDataUrl = text(reader.result);
      showEmblem(current.pendingEmblemDataUrl);
      toast('New panel emblem selected. Press Save Changes to keep it.');
    };
    reader.onerror = () => { toast('Could not read that emblem image.', true); input.value = ''; };
    reader.readAsDataURL(file);
  }

  function saveSettings() {
    return withButton($('#saveSettingsBtn'), async () => {
      const cfg = Object.assign({}, current.config || {}, {
        panelName: $('#setPanelName').value.trim(),
        serverName: $('#setServerName').value.trim(),
        serverSubtitle: $('#setSubtitle').value.trim(),
        accent: $('#setAccent').value,
        emblemDataUrl: current.pendingEmblemDataUrl !== undefined ? current.pendingEmblemDataUrl
          : text(current.config && current.config.emblemDataUrl),
        maxMemoryMB: Number($('#setMaxMem').value) || 0,
        minMemoryMB: Number($('#setMinMem').value) || 0,
        javaPath: $('#setJava').value.trim() || 'java',
        autoRestart: $('#setAutoRestart').checked,
        startOnPanelLaunch: $('#setStartOnLaunch').checked,
      });
      current.config = await api('/api/config', {method: 'POST', body: cfg});
      current.pendingEmblemDataUrl = undefined;
      renderIdentity(current.config);
      $('#setEmblem').value = '';
      const value = (selector, fallback) => $(selector).value.trim() || fallback;
      const props = {
        'motd': $('#propMotd').value,
        'max-players': value('#propMaxPlayers', '20'),
        'server-port': value('#propPort', '25565'),
        'difficulty': $('#propDifficulty').value,
        'gamemode': $('#propGamemode').value,
        'view-distance': value('#propView', '10'),
      };
      for (const [selector, key] of PROPERTY_SWITCHES) props[key] = $(selector).checked ? 'true' : 'false';
      await api('/api/properties', {method: 'POST', body: props});
      toast('Settings saved. Panel emblem updated. Restart Minecraft for startup-related changes.');
      refreshStatus();
    });
  }

  // ---------------------------------------------------------------------
  // Server icon

  async function loadServerIcon() {
    if (!setupDone()) return;
    try {
      const answer = await api('/api/server/icon');
      const img = $('#iconPreview img');
      const usable = !!answer.exists && /^data:image\/png;base64,/.test(text(answer.dataUrl));
      if (usable) img.src = answer.dataUrl; else img.removeAttribute('src');
      img.hidden = !usable;
      $('#iconPreview span').hidden = usable;
      $('#removeIconBtn').disabled = !answer.exists;
    } catch (err) { toastError(err); }
  }

  function readFileAsDataURL(file) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(text(reader.result));
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(file);
    });
  }

  function loadImage(src) {
    return new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve(img);
      img.onerror = () => reject(new Error('not an image'));
      img.src = src;
    });
  }

  // The centred square of the image, scaled to 64 x 64, as a PNG data URL.
  function iconDataURL(img) {
    const side = Math.min(img.naturalWidth, img.naturalHeight);
    const sx = Math.floor((img.naturalWidth - side) / 2);
    const sy = Math.floor((img.naturalHeight - side) / 2);
    const canvas = document.createElement('canvas');
    canvas.width = 64;
    canvas.height = 64;
    const ctx = canvas.getContext('2d');
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(img, sx, sy, side, side, 0, 0, 64, 64);
    return canvas.toDataURL('image/png');
  }

  async function chooseIcon(event) {
    const input = event.target;
    const file = input.files && input.files[0];
    if (!file) return;
    try {
      if (file.size > 5242880) { toast('Choose an image smaller than 5 MB.', true); return; }
      let source;
      try { source = await readFileAsDataURL(file); } catch (_) { toast('Could not read that image.', true); return; }
      let img;
      try { img = await loadImage(source); } catch (_) {
        toast('That file could not be opened as an image.', true);
        return;
      }
      if (!img.naturalWidth || !img.naturalHeight) { toast('That file could not be opened as an image.', true); return; }
      const answer = await api('/api/server/icon', {method: 'POST', body: {dataUrl: iconDataURL(img)}});
      toast(answer.restartRecommended
        ? 'Server icon saved. Restart Minecraft to make sure players see the new icon.' : 'Server icon saved.');
      loadServerIcon();
    } catch (err) {
      toastError(err);
    } finally {
      input.value = '';
    }
  }

  async function removeIcon() {
    if (!await confirmAsk('Remove icon', 'Remove the Minecraft server-list icon?', 'Remove Icon')) return;
    try {
      const answer = await api('/api/server/icon', {method: 'DELETE'});
      toast(answer.restartRecommended ? 'Server icon removed. Restart Minecraft to refresh it.' : 'Server icon removed.');
      loadServerIcon();
    } catch (err) { toastError(err); }
  }

  // ---------------------------------------------------------------------
  // Start over

  function forgetLocalServerState() {
    current.setupInitialized = false;
    current.filePath = '';
    current.editorPath = '';
    const editor = $('#editor');
    editor.value = '';
    editor.disabled = true;
    $('#saveFileBtn').disabled = true;
    setText('#editorPath', 'No file open');
  }

  async function forgetServer() {
    if (serverRunning()) { toast('Stop Minecraft before starting over.', true); return; }
    const ok = await confirmAsk('Forget this server',
      'Forget this server in the panel and return to the first-run wizard? This will NOT delete the Minecraft folder or panel backups.',
      'Forget Server');
    if (!ok) return;
    try {
      await api('/api/panel/reset', {method: 'POST', body: {keepAppearance: true}});
      forgetLocalServerState();
      toast('Server forgotten. The setup wizard is ready.');
      refreshStatus();
    } catch (err) { toastError(err); }
  }

  async function deleteServer() {
    const s = current.status || {};
    if (s.running) { toast('Stop Minecraft before permanently deleting the server.', true); return; }
    if (!s.serverOwned) { toast('This folder is protected because the panel did not record creating it.', true); return; }
    const folder = text(current.config && current.config.serverDir);
    const ok = await confirmAsk('PERMANENT DELETE', [
      'This permanently deletes:',
      el('ul', {class: 'plain-list'},
        el('li', {}, 'the server folder ', el('code', {text: folder})),
        el('li', {text: 'every world in it'}),
        el('li', {text: 'its plugins and configs'}),
        el('li', {text: 'its logs and server JARs'}),
        el('li', {text: 'the panel backups for this server'})),
      'This cannot be undone.',
    ], 'Continue', true);
    if (!ok) return;
    const typed = await ask({
      title: 'PERMANENT DELETE',
      body: 'Type DELETE MY SERVER to confirm.',
      input: 'Confirmation',
      okLabel: 'Delete Forever',
      danger: true,
    });
    if (typed === null) return;
    if (typed.trim() !== 'DELETE MY SERVER') {
      toast('Deletion cancelled. The confirmation text did not match.', true);
      return;
    }
    try {
      const answer = await api('/api/server/delete-created', {method: 'POST', body: {confirm: typed}});
      forgetLocalServerState();
      current.properties = null;
      current.pendingAction = '';
      current.backups = [];
      toast(blank(answer.message) ? 'Server deleted. The setup wizard is ready.' : answer.message);
      refreshStatus();
    } catch (err) { toastError(err); }
  }

  // ---------------------------------------------------------------------
  // Network

  let networkBusy = false;
  async function scanNetwork(external) {
    if (networkBusy) return;
    networkBusy = true;
    $('#scanNetBtn').disabled = true;
    $('#ispBtn').disabled = true;
    setText('#netState', external ? 'Checking provider…' : 'Scanning…');
    try {
      const info = await api(apiPath('/api/network', external ? {external: 1} : null));
      renderNetwork(info);
      setText('#netState', 'Scan complete');
    } catch (err) {
      setText('#netState', 'Scan failed');
      toastError(err);
    } finally {
      networkBusy = false;
      $('#scanNetBtn').disabled = false;
      $('#ispBtn').disabled = false;
    }
  }

  function nonblank(value, fallback) { return blank(value) ? fallback : text(value).trim(); }

  function renderNetwork(n) {
    const port = n.minecraftPort || (current.config && current.config.serverPort) || 25565;
    setText('#netLocalIp', nonblank(n.primaryLocalIp, 'Not detected'));
    setText('#netPort', port);
    setText('#parentPort', port);
    setText('#netGateway', nonblank(n.gateway, 'Not detected'));
    const router = [n.routerManufacturer, n.routerModel, n.routerName].filter((part) => !blank(part)).join(' · ');
    setText('#netRouterModel', router || 'Router model was not advertised. Generic instructions will still work.');
    const link = $('#routerLink');
    if (/^https?:\/\//i.test(text(n.routerUrl))) {
      link.href = n.routerUrl;
      link.removeAttribute('aria-disabled');
      link.removeAttribute('tabindex');
    } else {
      link.removeAttribute('href');
      link.setAttribute('aria-disabled', 'true');
      link.tabIndex = -1;
    }
    if (n.ispChecked) {
      if (n.externalLookupOk) {
        setText('#netIsp', nonblank(n.isp, 'Provider name unavailable'));
        const place = [n.region, n.country].filter((part) => !blank(part)).join(', ');
        setText('#netPublic', nonblank(n.publicIp, 'Public IP unavailable') + (place ? ' · ' + place : ''));
      } else {
        setText('#netIsp', 'Lookup unavailable');
        setText('#netPublic', nonblank(n.externalLookupError, 'The optional Internet lookup failed.'));
      }
    }
    const guide = n.guide || {};
    setText('#guideName', nonblank(guide.name, 'Port forwarding on your router'));
    setText('#guideMenu', nonblank(guide.menuHint, 'Look for Port Forwarding / NAT / Virtual Server'));
    setText('#guideSummary', nonblank(guide.summary, 'Use the steps below.'));
    $('#guideSteps').replaceChildren(...(guide.steps || []).map((step) => el('li', {text: step})));
    $('#guideNotes').replaceChildren(...(guide.notes || []).map((note) => el('div', {class: 'notice', text: note})));
  }

  async function identifyProvider() {
    const ok = await confirmAsk('Identify your Internet provider', [
      'This optional lookup contacts a public IP-information service. That service sees your public IP address, as every website you visit does.',
      'No router password and no Minecraft files are sent.',
    ], 'Look Up Provider');
    if (ok) scanNetwork(true);
  }

  // ---------------------------------------------------------------------
  // Plugins

  async function loadPlugins() {
    if (!setupDone()) return;
    let answer;
    try { answer = await api('/api/plugins'); } catch (err) { toastError(err); return; }
    const locked = !!answer.locked;
    $('#pluginsLocked').hidden = !locked;
    const plugins = Array.isArray(answer.plugins) ? answer.plugins : [];
    const list = $('#pluginList');
    if (!plugins.length) {
      list.replaceChildren(el('li', {class: 'empty'}, 'No plugin JARs found yet. Click ',
        el('b', {text: 'Add Plugins'}), ' to browse compatible Paper plugins.'));
      return;
    }
    list.replaceChildren(...plugins.map((plugin) => pluginRow(plugin, locked)));
  }

  function pluginRow(plugin, locked) {
    let meta = fmtBytes(plugin.size) + ' · ' + fmtTime(plugin.modified);
    if (plugin.disabled) meta += ' · DISABLED';
    if (plugin.managed) {
      meta += ' · ' + nonblank(plugin.projectTitle, 'Catalog plugin') + ' ' + text(plugin.versionNumber) +
        ' · ' + text(plugin.provider).toUpperCase();
    }
    return el('li', {class: 'row' + (plugin.disabled ? ' is-disabled' : '')},
      el('div', {class: 'row-main'}, el('div', {class: 'row-title', text: plugin.name}),
        el('div', {class: 'row-meta', text: meta})),
      el('div', {class: 'row-actions'},
        el('button', {type: 'button', class: 'btn small', disabled: locked,
          text: plugin.disabled ? 'Enable' : 'Disable', onclick: () => togglePlugin(plugin)}),
        el('button', {type: 'button', class: 'btn small danger-text', disabled: locked,
          text: 'Delete', onclick: () => deletePlugin(plugin)})));
  }

  async function togglePlugin(plugin) {
    const disable = !plugin.disabled;
    try {
      await api('/api/plugins/toggle', {method: 'POST', body: {name: plugin.name, disable}});
      toast(disable ? 'Plugin disabled.' : 'Plugin enabled.');
    } catch (err) { toastError(err); }
    loadPlugins();
  }

  async function deletePlugin(plugin) {
    const ok = await confirmAsk('Delete plugin',
      'Delete ' + text(plugin.name) + '? This removes the JAR from the plugins folder.', 'Delete', true);
    if (!ok) return;
    try {
      await api('/api/plugins/delete', {method: 'POST', body: {name: plugin.name}});
      toast('Plugin deleted.');
    } catch (err) { toastError(err); }
    loadPlugins();
  }

  // Plugin browser

  const browser = {query: '', offset: 0, limit: 24, total: 0, loading: false, locked: false};
  const HIDDEN_CATEGORIES = new Set(['paper', 'bukkit', 'spigot', 'purpur', 'folia']);

  function openPluginBrowser() {
    Object.assign(browser, {query: '', offset: 0, limit: 24, total: 0, loading: false, locked: false});
    $('#pbQuery').value = '';
    $('#pbMore').hidden = true;
    $('#pbResults').replaceChildren(el('p', {class: 'muted', text: 'Finding plugins compatible with this Paper server…'}));
    const dialog = $('#pluginBrowser');
    if (!dialog.open) dialog.showModal();
    $('#pbQuery').focus();
    loadCatalogPage(false);
  }

  async function loadCatalogPage(append) {
    if (browser.loading) return;
    browser.loading = true;
    const more = $('#pbMore');
    more.disabled = true;
    const results = $('#pbResults');
    try {
      const answer = await api(apiPath('/api/plugins/catalog',
        {q: browser.query, offset: append ? browser.offset : 0, limit: browser.limit}));
      const items = Array.isArray(answer.plugins) ? answer.plugins : [];
      const version = text(answer.minecraftVersion);
      browser.locked = !!answer.locked;
      browser.total = Number(answer.totalHits) || 0;
      browser.offset = (Number(answer.offset) || 0) + items.length;
      setText('#pbFilterNote', 'Only plugins declaring support for Paper ' + version + ' are shown.');
      setText('#pbVersionTag', 'Paper · Minecraft ' + version);
      $('#pbLocked').hidden = !browser.locked;
      if (!append) results.replaceChildren();
      if (!append && !items.length) {
        results.append(el('p', {class: 'muted', text: 'No matching compatible plugins were found. Try a broader search.'}));
      }
      for (const item of items) results.append(catalogCard(item, version));
      more.hidden = browser.offset >= browser.total || items.length === 0;
    } catch (err) {
      if (append) toastError(err);
      else {
        results.replaceChildren(el('p', {class: 'error-text', text: err.message}));
        more.hidden = true;
      }
    } finally {
      browser.loading = false;
      more.disabled = false;
    }
  }

  function catalogCard(item, version) {
    const title = nonblank(item.title, nonblank(item.slug, text(item.projectId)));
    const categories = (Array.isArray(item.categories) ? item.categories : [])
      .filter((category) => !HIDDEN_CATEGORIES.has(text(category).toLowerCase())).slice(0, 4);
    const page = 'https://modrinth.com/plugin/' + encodeURIComponent(nonblank(item.slug, text(item.projectId)));
    const install = el('button', {type: 'button', class: 'btn small primary',
      disabled: browser.locked, onclick: () => installCatalogPlugin(item, title, install)});
    install.append(el('span', {class: 'spinner', hidden: true}),
      el('span', {class: 'btn-label', text: browser.locked ? 'Stop server to install' : 'Install'}));
    return el('article', {class: 'pb-card'},
      el('div', {class: 'pb-card-head'},
        el('div', {class: 'pb-avatar', 'aria-hidden': 'true', text: title.charAt(0).toUpperCase()}),
        el('div', {},
          el('h3', {text: title}),
          el('div', {class: 'muted small',
            text: 'by ' + nonblank(item.author, 'unknown') + ' · ' + fmtCompact(item.downloads) + ' downloads'}))),
      el('p', {class: 'pb-desc', text: nonblank(item.description, 'No description provided.')}),
      el('div', {class: 'tag-line'},
        el('span', {class: 'tag', text: 'Paper'}), el('span', {class: 'tag', text: version}),
        categories.map((category) => el('span', {class: 'tag soft', text: category}))),
      el('div', {class: 'pb-card-actions'},
        el('a', {class: 'btn small', href: page, target: '_blank', rel: 'noopener noreferrer', text: 'Details'}),
        install));
  }

  async function installCatalogPlugin(item, title, button) {
    if (serverRunning()) { toast('Stop Minecraft before installing plugins.', true); return; }
    const ok = await confirmAsk('Install ' + title, 'Install ' + title + '? The panel puts the newest stable release that explicitly supports Paper for this server\'s Minecraft version into the plugins folder.', 'Install');
    if (!ok) return;
    button.disabled = true;
    $('.spinner', button).hidden = false;
    setText($('.btn-label', button), 'Installing…');
    try {
      const answer = await api('/api/plugins/catalog/install',
        {method: 'POST', body: {projectId: item.projectId, title: item.title}});
      let message = nonblank(answer.message, title + ' installed.');
      const deps = Number(answer.requiredDependencies) || 0;
      if (deps > 0) {
        message += ' This release declares ' + deps + ' required ' + (deps === 1 ? 'dependency' : 'dependencies') +
          '. Check Details before starting the server.';
      }
      toast(message, deps > 0);
      loadPlugins();
      $('.spinner', button).hidden = true;
      setText($('.btn-label', button), '✓ Installed');
    } catch (err) {
      toastError(err);
      button.disabled = false;
      $('.spinner', button).hidden = true;
      setText($('.btn-label', button), 'Install');
    }
  }

  async function uploadPlugin(event) {
    const input = event.target;
    const file = input.files && input.files[0];
    if (!file) return;
    try {
      const form = new FormData();
      form.append('plugin', file, file.name);
      await api('/api/plugins/upload', {method: 'POST', body: form});
      toast(file.name + ' added manually.');
      loadPlugins();
      $('#pluginBrowser').close();
    } catch (err) {
      toastError(err);
    } finally {
      input.value = '';
    }
  }

  // ---------------------------------------------------------------------
  // Files

  async function listFiles(path) {
    if (!setupDone()) return;
    const wanted = text(path);
    let answer;
    try { answer = await api(apiPath('/api/files/list', {path: wanted})); } catch (err) { toastError(err); return; }
    current.filePath = wanted;
    setText('#filesPath', '/' + wanted);
    $('#filesUpBtn').disabled = wanted === '';
    const files = Array.isArray(answer.files) ? answer.files : [];
    const list = $('#fileList');
    if (!files.length) { list.replaceChildren(el('li', {class: 'empty', text: 'This folder is empty.'})); return; }
    list.replaceChildren(...files.map((entry) => {
      const sign = entry.isDir ? '📁' : entry.editable ? '📄' : '◻';
      return el('li', {}, el('button', {type: 'button', class: 'file-entry' + (entry.editable ? '' : ' other'),
        onclick: () => openEntry(entry)},
        el('span', {class: 'file-sign', 'aria-hidden': 'true', text: sign}),
        el('span', {class: 'file-name', text: entry.name}),
        el('span', {class: 'file-size muted', text: entry.isDir ? 'Folder' : fmtBytes(entry.size)})));
    }));
  }

  function openEntry(entry) {
    if (entry.isDir) listFiles(entry.path);
    else if (entry.editable) window.openFile(entry.path);
    else toast('This file type is not opened in the text editor.');
  }

  function folderUp() {
    if (!current.filePath) return;
    const parts = current.filePath.split('/').filter(Boolean);
    parts.pop();
    listFiles(parts.join('/'));
  }

  async function openFile(path) {
    try {
      const answer = await api(apiPath('/api/files/read', {path}));
      const editor = $('#editor');
      editor.value = text(answer.content);
      editor.disabled = false;
      current.editorPath = text(path);
      setText('#editorPath', current.editorPath);
      $('#saveFileBtn').disabled = false;
    } catch (err) { toastError(err); }
  }

  function saveFile() {
    if (!current.editorPath) return;
    return withButton($('#saveFileBtn'), async () => {
      await api('/api/files/write', {method: 'POST', body: {path: current.editorPath, content: $('#editor').value}});
      toast('File saved. A previous copy was kept in .panel-history.');
    });
  }

  // ---------------------------------------------------------------------
  // Backups

  async function loadBackups() {
    if (!setupDone()) return;
    let answer;
    try { answer = await api('/api/backups'); } catch (err) { toastError(err); return; }
    const backups = Array.isArray(answer.backups) ? answer.backups : [];
    current.backups = backups;
    renderChecklist();
    const list = $('#backupList');
    if (!backups.length) {
      list.replaceChildren(el('li', {class: 'empty', text: 'No backups yet. Stop Minecraft, then create your first one.'}));
      return;
    }
    list.replaceChildren(...backups.map((backup) => el('li', {class: 'row'},
      el('div', {class: 'row-main'}, el('div', {class: 'row-title', text: backup.name}),
        el('div', {class: 'row-meta', text: fmtBytes(backup.size) + ' · ' + fmtTime(backup.modified)})),
      el('div', {class: 'row-actions'}, el('button', {type: 'button', class: 'btn small', disabled: !!answer.locked,
        text: 'Restore', onclick: () => restoreBackup(backup)})))));
  }

  function createBackup() {
    return withButton($('#createBackupBtn'), async () => {
      await api('/api/backups/create', {method: 'POST', body: {label: 'manual'}});
      toast('Backup created.');
      loadBackups();
    }, 'Creating…');
  }

  async function restoreBackup(backup) {
    const ok = await confirmAsk('Restore backup',
      'Restore ' + text(backup.name) + '? The panel will create a pre-restore safety backup first.', 'Restore', true);
    if (!ok) return;
    toast('Restoring backup…');
    try {
      const answer = await api('/api/backups/restore', {method: 'POST', body: {name: backup.name}});
      toast(nonblank(answer.message, 'Backup restored.'));
    } catch (err) { toastError(err); }
    loadBackups();
  }

  // ---------------------------------------------------------------------
  // Wiring

  function wire() {
    setupAskDialog();
    for (const button of $$('.nav-btn')) button.addEventListener('click', () => window.showView(button.dataset.view));
    for (const button of $$('[data-goto]')) button.addEventListener('click', () => window.showView(button.dataset.goto));
    $('#menuBtn').addEventListener('click', () => {
      if (document.body.classList.contains('nav-open')) closeNav(); else openNav();
    });
    $('#navScrim').addEventListener('click', closeNav);
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && document.body.classList.contains('nav-open')) {
        closeNav();
        $('#menuBtn').focus();
      }
    });
    $('#openFolderBtn').addEventListener('click', openFolder);

    $('#startBtn').addEventListener('click', () => serverAction('start'));
    $('#stopBtn').addEventListener('click', () => serverAction('stop'));
    $('#restartBtn').addEventListener('click', () => serverAction('restart'));
    $('#bannerConsoleBtn').addEventListener('click', () => window.showView('console'));
    $('#copyLocalBtn').addEventListener('click', () => copyAddress($('#addrLocal').textContent, 'Local server address copied.'));
    $('#copyLanBtn').addEventListener('click', () => copyAddress($('#addrLan').textContent, 'LAN server address copied.'));

    // Wizard
    for (const radio of $$('input[name="setupMode"]')) radio.addEventListener('change', applySetupMode);
    for (const button of $$('#setupOverlay [data-next]')) {
      button.addEventListener('click', () => showWizardStep(Math.min(3, (current.wizardStep || 1) + 1)));
    }
    for (const button of $$('#setupOverlay [data-back]')) {
      button.addEventListener('click', () => showWizardStep(Math.max(1, (current.wizardStep || 1) - 1)));
    }
    $('#wizRefreshVersions').addEventListener('click', loadPaperVersions);
    $('#wizMem').addEventListener('input', () => setText('#wizMemLabel', fmtGB($('#wizMem').value)));
    $('#wizFinish').addEventListener('click', finishSetup);

    // Console
    $('#consoleSearch').addEventListener('input', () => applyConsoleFilter());
    $('#consoleKind').addEventListener('change', () => applyConsoleFilter());
    $('#clearConsoleBtn').addEventListener('click', () => $('#consoleBox').replaceChildren());
    $('#commandForm').addEventListener('submit', sendCommand);

    // Settings
    $('#saveSettingsBtn').addEventListener('click', saveSettings);
    $('#setMaxMem').addEventListener('input', () => setText('#setMaxMemLabel', fmtGB($('#setMaxMem').value)));
    $('#setEmblem').addEventListener('change', chooseEmblem);
    $('#iconFile').addEventListener('change', chooseIcon);
    $('#removeIconBtn').addEventListener('click', removeIcon);
    $('#reloadPropsBtn').addEventListener('click', loadProperties);
    $('#forgetBtn').addEventListener('click', forgetServer);
    $('#deleteServerBtn').addEventListener('click', deleteServer);

    // Network
    $('#scanNetBtn').addEventListener('click', () => scanNetwork(false));
    $('#ispBtn').addEventListener('click', identifyProvider);

    // Plugins
    $('#addPluginsBtn').addEventListener('click', openPluginBrowser);
    $('#refreshPluginsBtn').addEventListener('click', loadPlugins);
    $('#pbClose').addEventListener('click', () => $('#pluginBrowser').close());
    $('#pluginBrowser').addEventListener('click', (event) => {
      if (event.target === event.currentTarget) event.currentTarget.close();
    });
    $('#pbSearchForm').addEventListener('submit', (event) => {
      event.preventDefault();
      browser.query = $('#pbQuery').value.trim();
      browser.offset = 0;
      loadCatalogPage(false);
    });
    $('#pbMore').addEventListener('click', () => loadCatalogPage(true));
    $('#pbUpload').addEventListener('change', uploadPlugin);

    // Files
    $('#filesUpBtn').addEventListener('click', folderUp);
    $('#saveFileBtn').addEventListener('click', saveFile);

    // Backups
    $('#createBackupBtn').addEventListener('click', createBackup);
  }

  // ---------------------------------------------------------------------
  // Page-wide names used by the later scripts

  Object.assign(window, {
    $, $$, el, escapeHtml, toast, ask,
    fmtBytes, fmtDuration, fmtCompact, fmtGB, fmtTime,
    current,
    showView, renderStatus, openFile, refreshStatus,
    loadProperties, loadServerIcon, loadPlugins, loadBackups, listFiles, scanNetwork,
  });

  wire();
  window.showView('dashboard');
  startConsole();
  refreshStatus().then(() => {
    if (setupDone()) { loadProperties(); loadBackups(); loadServerIcon(); }
  });
  setInterval(refreshStatus, 5000);
})();
