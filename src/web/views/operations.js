// The dashboard of the operations mode: the four figure cards, and the
// status dialog with its summary deck, alerts, upcoming operations and
// activity history. Drawn from the workspace and the last status answer.

import {$, el, setText} from '../core/dom.js';
import {fmtBytes, fmtDuration} from '../core/format.js';
import {guidance} from '../core/guidance.js';
import {LOW_DISK, fmtInstant, pro} from '../core/mode.js';
import {current} from '../core/state.js';

const HOLD_TEXT = 'Maintenance hold is active. Scheduled operations are paused.';
const ALL_CLEAR = 'No alerts from the current measurements.';

const list = (value) => (Array.isArray(value) ? value : []);

function phaseOf(s) {
  if (s.running && s.minecraft && s.minecraft.online) return 'online';
  return s.running ? 'starting' : 'offline';
}

export function renderFigures(s) {
  const sys = s.system || {};
  const cfg = s.config || current.config || {};
  const phase = phaseOf(s);
  setText('#figState', phase.toUpperCase());
  $('#figState').dataset.phase = phase;
  setText('#figUptime', 'Uptime ' + (s.running ? fmtDuration(s.uptimeSeconds) : '—'));
  setText('#figMemory', fmtBytes(sys.serverMemory));
  setText('#figBudget', 'Budget ' + fmtBytes((Number(cfg.maxMemoryMB) || 0) * 1024 * 1024));
  if (s.running) {
    setText('#figTicks', (Number(s.tps) || 0).toFixed(1) + ' TPS');
    setText('#figTicksSub', (Number(s.mspt) || 0).toFixed(1) + ' ms/tick');
  } else {
    setText('#figTicks', '—');
    setText('#figTicksSub', 'Server stopped');
  }
  const disk = Number(sys.diskFree) || 0;
  setText('#figDisk', fmtBytes(disk));
  const low = disk > 0 && disk < LOW_DISK;
  setText('#figDiskSub', low ? 'Low disk space' : 'Available on server drive');
  $('#figDiskSub').classList.toggle('warn-text', low);
}

// The alerts, in order; empty when all is clear.
export function proAlerts(ws, s) {
  const sys = s.system || {};
  const policy = ws.policy || {};
  const alerts = [];
  if (policy.maintenance) alerts.push(HOLD_TEXT);
  const disk = Number(sys.diskFree) || 0;
  if (disk > 0 && disk < LOW_DISK) alerts.push('Low disk space. Free space before creating backups or applying updates.');
  const tps = Number(s.tps) || 0;
  if (s.running && tps > 0 && tps < 18) alerts.push('TPS is below 18. Check the console and use a server profiler to investigate.');
  if (String(s.lastExitError || '').trim()) alerts.push(guidance(s));
  if (list(ws.backups).length === 0) alerts.push('No verified backup archive exists at the current backup destination yet.');
  if (ws.backupError) alerts.push('Backup destination: ' + ws.backupError);
  return alerts;
}

function renderAlerts(alerts) {
  const rows = alerts.length
    ? alerts.map((text) => el('li', {class: 'health-row warn'}, el('span', {class: 'sign', 'aria-hidden': 'true', text: '!'}), el('span', {text})))
    : [el('li', {class: 'health-row good'}, el('span', {class: 'sign', 'aria-hidden': 'true', text: '✓'}), el('span', {text: ALL_CLEAR}))];
  $('#proAlerts').replaceChildren(...rows);
  const n = alerts.length;
  setText('#proStatusBtn', 'Status & activity' + (n ? ' · ' + n + (n > 1 ? ' notices' : ' notice') : ''));
  $('#proStatusBtn').classList.toggle('has-notices', n > 0);
}

function upcomingLine(ws) {
  const policy = ws.policy || {};
  if (policy.maintenance) return HOLD_TEXT;
  const restart = ws.restartKnown === false ? 'Unknown' : (ws.restartEnabled ? fmtInstant(ws.nextRestart) : 'Disabled');
  const backup = Number(policy.backupMinutes) ? fmtInstant(ws.nextBackup) : 'Disabled';
  return 'Restart: ' + restart + ' · Backup: ' + backup;
}

// History lines read "<RFC 3339 time> · <text>"; shown newest first with
// the time in the reader's own form.
function renderActivity(history) {
  const lines = list(history).slice().reverse();
  const rows = lines.map((line) => {
    const textLine = String(line);
    const cut = textLine.indexOf(' · ');
    const stamp = cut > 0 ? new Date(textLine.slice(0, cut)) : null;
    if (!stamp || Number.isNaN(stamp.getTime())) return el('li', {class: 'activity-row'}, el('span', {text: textLine}));
    return el('li', {class: 'activity-row'},
      el('time', {class: 'muted', datetime: textLine.slice(0, cut), text: stamp.toLocaleString()}),
      el('span', {text: textLine.slice(cut + 3)}));
  });
  $('#proActivity').replaceChildren(...(rows.length ? rows : [el('li', {class: 'empty', text: 'No operations recorded yet.'})]));
}

// The summary deck of the status dialog.
export function renderProDeck() {
  const ws = pro.workspace || {};
  const s = current.status || {};
  const policy = ws.policy || {};
  const archives = list(ws.backups).length;
  setText('#deckRecovery', archives ? archives + ' recovery archives' : 'No recovery archive yet');
  let automation;
  if (policy.maintenance) {
    automation = 'Paused for maintenance';
  } else {
    const on = [];
    if (ws.restartEnabled) on.push('Restarts enabled');
    if (Number(policy.backupMinutes)) on.push('Backups enabled');
    if (list(policy.jobs).some((job) => job && job.enabled)) on.push('Commands enabled');
    automation = on.length ? on.join(' · ') : 'No schedules enabled';
  }
  setText('#deckAutomation', automation);
  setText('#deckCompanion', s.running ? 'Installed · open live controls to check connection' : 'Installed · server stopped');
}

// Draws everything of the operations dashboard that the workspace and the
// status give.
export function renderPro() {
  const s = current.status;
  if (s) renderFigures(s);
  const ws = pro.workspace;
  if (!ws || !s) return;
  renderAlerts(proAlerts(ws, s));
  setText('#proUpcoming', upcomingLine(ws));
  renderActivity(ws.history);
  renderProDeck();
}

export function openStatusDialog() {
  renderPro();
  window.panelDialog($('#proStatusDialog'));
}

export function wire() {
  const dialog = $('#proStatusDialog');
  $('#proStatusBtn').addEventListener('click', openStatusDialog);
  // Buttons that lead to another view close the dialog first.
  dialog.addEventListener('click', (event) => {
    if (event.target.closest('[data-goto], #bannerConsoleBtn')) dialog.close();
  }, true);
}
