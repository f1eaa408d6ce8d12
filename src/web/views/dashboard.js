// Dashboard: the state pill, the start, stop and restart buttons, the
// connection banner, the metric cards, the health notes and the new-owner
// checklist, all drawn from the status answer; the server actions and the top
// bar's Open Folder.

import {api} from '../api.js';
import {$, $$, el, setText} from '../core/dom.js';
import {blank, fmtBytes, fmtDuration, fmtGB} from '../core/format.js';
import {javaShortfall, startupAdvice} from '../core/guidance.js';
import {showTabState} from '../core/identity.js';
import {current, refreshStatus} from '../core/state.js';
import {dismissToast, toast, toastError} from '../core/toast.js';
import {errorLinesSince} from './console.js';
import {renderFigureCards} from './figures.js';

// Draws every part of the dashboard from a status answer.
export function renderDashboard(s, cfg) {
  const phase = computePhase(s);
  renderPill(phase);
  // "Starting…" toasts are stale once the server is online.
  if (phase === 'online') dismissToast(STARTING_TOAST);
  renderButtons(s, phase);
  const failed = renderBanner(s) === 'failed';
  showTabState(phase, cfg.serverName, failed);
  renderMetrics(s, cfg);
  renderHealth(s.health);
  renderChecklist();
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

// A disabled button says why in its tooltip.
function setActionButton(button, busy, label, disabled, why) {
  button.disabled = disabled;
  $('.spinner', button).hidden = !busy;
  setText($('.btn-label', button), label);
  button.setAttribute('aria-busy', busy ? 'true' : 'false');
  if (disabled && why) button.title = why; else button.removeAttribute('title');
}

// Why the server folder cannot start Minecraft as it is, or '' when it can
// (or the status answer does not say).
export function startBlocker(s) {
  const cfg = (s && s.config) || {};
  if (!s || !cfg.firstRunDone || !s.serverFolderExists || s.running) return '';
  if (s.serverJarExists === false) {
    const jar = blank(cfg.jarFile) ? 'server.jar' : cfg.jarFile.trim();
    return 'The server jar (' + jar + ') is missing or incomplete in the server folder. ' +
      'Put it back, or use Forget Server in Settings and run the setup again.';
  }
  if (s.eulaAccepted === false) {
    return 'The Minecraft EULA is not accepted yet. Open Server Files, set eula=true in eula.txt and save; ' +
      'Start turns on a few seconds later.';
  }
  return '';
}

function renderButtons(s, phase) {
  const running = !!s.running;
  const online = running && !!(s.minecraft && s.minecraft.online);
  const pending = current.pendingAction;
  const starting = pending === 'start' || (running && !online && !pending);
  const busyWhy = 'Wait until the current action finishes.';
  const blocked = pending ? '' : startBlocker(s);
  setActionButton($('#startBtn'), starting,
    starting ? 'Starting Minecraft…' : (phase === 'online' ? '✓ Server Online' : '▶ Start Server'),
    running || !!pending || !!blocked, pending ? busyWhy : blocked || 'Minecraft is already running.');
  const stopWhy = pending ? busyWhy : 'Minecraft is not running.';
  setActionButton($('#stopBtn'), pending === 'stop', pending === 'stop' ? 'Stopping…' : '■ Stop',
    !running || !!pending, stopWhy);
  setActionButton($('#restartBtn'), pending === 'restart', pending === 'restart' ? 'Restarting…' : '↻ Restart',
    !running || !!pending, stopWhy);
}

const BANNERS = {
  online: ['READY TO PLAY', 'Minecraft is online',
    'Join now: from this PC use the first address; from another device at home use the LAN address.'],
  starting: ['PLEASE WAIT', 'Minecraft is still starting',
    'Java is running, but the game port is not ready yet. Wait for the green ONLINE light before connecting.'],
  failed: ['STARTUP FAILED', 'Minecraft stopped during startup',
    'The panel is still running, but Minecraft exited. The last error lines are below; the console has the whole story.'],
  offline: ['MINECRAFT SERVER OFFLINE', 'Do not try to connect yet',
    'Cobbleden and the Minecraft server are separate. Press Start Server, then wait until this turns green and says Minecraft is online.'],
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
  // Offline and unable to start: the banner says what to fix instead.
  const blocked = kind === 'offline' ? startBlocker(s) : '';
  setText('#bannerText', blocked || explanation);
  const cfg = s.config || {};
  const port = cfg.serverPort || 25565;
  $('#bannerAddresses').hidden = kind !== 'online';
  setText('#addrLocal', 'localhost:' + port);
  setText('#addrLan', blank(s.localAddress) ? '' : s.localAddress + ':' + port);
  $('#addrLanRow').hidden = blank(s.localAddress);
  renderFailure(s, kind === 'failed');
  if (kind === 'failed' && !current.startupFailureShown) {
    current.startupFailureShown = true;
    toast('Minecraft stopped during startup. Open Console to see why.', true, {key: STARTING_TOAST});
  }
  return kind;
}

// The failed start's last error lines and, where the cause is known, what
// to do about it.
function renderFailure(s, failed) {
  $('#bannerFailure').hidden = !failed;
  if (!failed) return;
  const lines = errorLinesSince(current.lastStartAttempt - 1000, 6);
  const {cause, advice} = startupAdvice(s, lines);
  const adviceLine = $('#bannerAdvice');
  adviceLine.classList.toggle('warn', cause === 'java');
  setText(adviceLine, advice);
  const shown = lines.map((line) => line.text);
  if (!shown.length && !blank(s.lastExitError)) shown.push('Exited with: ' + s.lastExitError);
  setText('#bannerErrorLines', shown.join('\n'));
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
  // A stopped server's figures are those of its last session: not shown.
  const tps = running ? Number(s.tps) || 0 : 0;
  const mspt = running ? Number(s.mspt) || 0 : 0;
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
  renderFigureCards(s, cfg);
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

export function renderChecklist() {
  const s = current.status || {};
  const cfg = current.config || {};
  const blocked = startBlocker(s);
  const states = {
    installed: true,
    configured: !!cfg.firstRunDone && !!s.serverFolderExists && !blocked,
    java: !!(s.system && s.system.javaFound) && !javaShortfall(s),
    backup: Array.isArray(current.backups) && current.backups.length > 0,
    internet: false,
  };
  const short = javaShortfall(s);
  for (const item of $$('#checklist li')) {
    const done = !!states[item.dataset.check];
    item.classList.toggle('done', done);
    // Screen readers hear the state the tick shows.
    const state = $('.check-state', item);
    if (state) setText(state, done ? ', done' : item.dataset.check === 'java' && short ? ', needs attention' : ', to do');
  }
  // A folder that cannot start says what is missing.
  const configuredItem = $('#checklist li[data-check="configured"]');
  configuredItem.classList.toggle('warn', !!blocked);
  const configuredLink = $('.check-link', configuredItem);
  setText(configuredLink, !blocked ? 'Server configured'
    : s.serverJarExists === false ? 'Server jar missing: Start is off' : 'Minecraft EULA not accepted: Start is off');
  if (blocked) configuredLink.title = blocked; else configuredLink.removeAttribute('title');
  if (blocked) setText($('.check-state', configuredItem), ', needs attention');
  configuredLink.dataset.goto = blocked && s.serverJarExists !== false ? 'files' : 'settings';
  const javaItem = $('#checklist li[data-check="java"]');
  javaItem.classList.toggle('warn', !!short);
  setText($('.check-label', javaItem), short
    ? 'Java ' + short.installed + ' is too old: Minecraft ' + (short.version || 'this version') + ' needs Java ' + short.needed
    : 'Java detected');
}

// ---------------------------------------------------------------------
// Server actions

const ACTIONS = {
  start: {route: '/api/server/start', done: 'Minecraft is starting. Wait for ONLINE before joining.'},
  stop: {route: '/api/server/stop', done: 'Minecraft stopped.'},
  restart: {route: '/api/server/restart', done: 'Minecraft is restarting. Wait for ONLINE before joining.'},
};
// The key of the toasts that say the server is on its way up.
const STARTING_TOAST = 'server-starting';
const FOLLOW_UP_SECONDS = [0.9, 2, 4, 8, 15, 30, 60];

export async function serverAction(action) {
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
    toast(action === 'start' && !blank(answer.message) ? answer.message : ACTIONS[action].done, false,
      {key: action === 'stop' ? 'server-stop' : STARTING_TOAST});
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

export function wire() {
  $('#openFolderBtn').addEventListener('click', openFolder);
  $('#startBtn').addEventListener('click', () => serverAction('start'));
  $('#stopBtn').addEventListener('click', () => serverAction('stop'));
  $('#restartBtn').addEventListener('click', () => serverAction('restart'));
  $('#bannerConsoleBtn').addEventListener('click', () => window.showView('console'));
  $('#copyLocalBtn').addEventListener('click', () => copyAddress($('#addrLocal').textContent, 'Local server address copied.'));
  $('#copyLanBtn').addEventListener('click', () => copyAddress($('#addrLan').textContent, 'LAN server address copied.'));
}
