// The operations mode: once the companion plugin is installed, the page
// rearranges some core views, adds the Automation and Worlds & Profiles
// views and fills the operations dashboard. This module places the parts of
// the hidden #proSource section into their views, switches the mode
// (`syncProMode`), wraps the page-wide view switching and status drawing,
// and loads the workspace (`loadPro`).

import {api} from './api.js';
import {openDialog, wireDialog} from './core/dialog.js';
import {$, $$, setText} from './core/dom.js';
import {pro} from './core/mode.js';
import {current} from './core/state.js';
import {toastError} from './core/toast.js';
import * as companion from './views/companion.js';
import * as live from './views/live.js';
import * as operations from './views/operations.js';
import * as policy from './views/policy.js';
import * as recovery from './views/recovery.js';
import * as schedule from './views/schedule.js';
import * as timeline from './views/timeline.js';
import * as studio from './views/studio.js';
import * as worlds from './views/worlds.js';

// ---------------------------------------------------------------------
// Placing the operations markup

// Every child of #proSource names its place: `data-place` (a selector) and
// `data-at` (an insertAdjacentElement position). Elements keep their
// handlers when they move.
function placeParts() {
  const source = $('#proSource');
  if (!source) return;
  for (const part of Array.from(source.children)) {
    const anchor = $(part.dataset.place);
    if (!anchor) continue;
    anchor.insertAdjacentElement(part.dataset.at || 'beforeend', part);
    delete part.dataset.place;
    delete part.dataset.at;
  }
  source.remove();
}

// ---------------------------------------------------------------------
// The mode switch

const LABELS = {
  backups: ['Backups', 'Recovery'],
  files: ['Server Files', 'Configuration Studio'],
  tools: ['Player & Support Tools', 'Players & Support'],
};

function relabel(on) {
  for (const [view, names] of Object.entries(LABELS)) {
    const label = $(`.nav-btn[data-view="${view}"] .nav-label`);
    if (label) setText(label, names[on ? 1 : 0]);
  }
  setText('#heroEyebrow', on ? 'COMMAND CENTER' : 'SERVER CONTROL');
}

// The earlier manual backup list lives in the recovery panel in the
// operations mode, and in the backups view otherwise.
function moveBackupList(on) {
  const list = $('#backupListCard');
  if (on) $('#proEarlierSlot').append(list);
  else $('#view-backups').insertBefore(list, $('#proRecovery'));
}

// The connection banner sits in the status dialog in the operations mode,
// and above the core metrics otherwise.
function moveBanner(on) {
  const banner = $('#connBanner');
  if (on) $('#proBannerSlot').append(banner);
  else $('#metrics').before(banner);
}

// `ready`: the companion is installed. Later scripts wrap this function
// (through window) and add their own steps.
function syncProMode(ready) {
  const on = !!ready;
  const was = pro.on;
  pro.on = on;
  document.body.classList.toggle('pro-mode', on);
  moveBackupList(on);
  recovery.syncMode(on);
  relabel(on);
  moveBanner(on);
  if (!on) {
    for (const dialog of $$('dialog.tool-dialog[open]')) dialog.close();
    if (current.view === 'operations' || current.view === 'worlds') window.showView('dashboard');
  } else if (!was) {
    if (window.drawProChart) window.drawProChart();
    if (current.view === 'dashboard') operations.renderPro();
  }
}

// ---------------------------------------------------------------------
// Loading the workspace

let loading = null;
let loadAgain = false;

async function loadOnce() {
  try {
    // The restart schedule only feeds the dashboard's "Upcoming operations"
    // line; when it cannot be read, that line says so and the rest loads.
    let automation = null;
    try { automation = await api('/api/automation'); } catch (_) { automation = null; }
    const bridge = await api('/api/pro/bridge');
    pro.bridge = bridge;
    companion.renderBridgeNotice(bridge);
    if (!bridge.installed) {
      window.syncProMode(false);
      window.checkProBridge();
      return;
    }
    window.syncProMode(true);
    const workspace = await api('/api/pro/workspace');
    const settings = (automation && automation.settings) || {};
    workspace.nextRestart = automation ? automation.nextRestart : '';
    workspace.restartEnabled = !!automation && Number(settings.restartMinutes || 0) !== 0;
    workspace.restartKnown = !!automation;
    pro.workspace = workspace;
    window.renderPro();
  } catch (err) {
    toastError(err);
  }
}

// Never two loads at once: a load asked for while one runs is done once
// more right after it.
function loadPro() {
  if (loading) { loadAgain = true; return loading; }
  loading = (async () => {
    do {
      loadAgain = false;
      await loadOnce();
    } while (loadAgain);
  })().finally(() => { loading = null; });
  return loading;
}

// ---------------------------------------------------------------------
// Wrapping the page-wide view switching and status drawing

const coreShowView = window.showView;
window.showView = (name) => {
  let view = name === 'pro' ? 'dashboard' : name;
  if ((view === 'operations' || view === 'worlds') && !pro.on) view = 'automation';
  coreShowView(view);
  const shown = current.view;
  if (pro.on) {
    loadPro();
    if (shown === 'tools') live.loadBridgeLive();
    if (shown === 'operations' && window.loadEnhancements) window.loadEnhancements();
    if (shown === 'dashboard' && window.drawProChart) window.drawProChart();
  } else if (shown === 'automation' && window.loadEnhancements) {
    window.loadEnhancements();
  }
  if (shown === 'backups') recovery.onShow();
};

const coreRenderStatus = window.renderStatus;
window.renderStatus = (status) => {
  coreRenderStatus(status);
  if (pro.on && current.view === 'dashboard') {
    if (pro.workspace) window.renderPro(); else operations.renderFigures(status || current.status);
  }
};

// ---------------------------------------------------------------------
// Tool dialogs: native modal dialogs of the operations mode (class
// "tool-dialog", a heading and a Close button marked data-close-dialog),
// which give the focus back when they close. While the mode is off the
// core automation view is shown instead.

const wiredDialogs = new WeakSet();
function panelDialog(dialog) {
  const target = typeof dialog === 'string' ? $(dialog) : dialog;
  if (!target) return;
  if (!pro.on) { window.showView('automation'); return; }
  if (!wiredDialogs.has(target)) { wireDialog(target); wiredDialogs.add(target); }
  openDialog(target);
}

// Everything the workspace feeds: the dashboard and status dialog, the
// recovery view, the Automation view's cards and the timeline.
function renderPro() {
  operations.renderPro();
  recovery.render();
  schedule.render();
  if (current.view === 'dashboard') timeline.drawProChart();
}

// ---------------------------------------------------------------------
// Page-wide names and start

Object.assign(window, {
  loadPro,
  renderPro,
  drawProChart: timeline.drawProChart,
  saveProPolicy: policy.saveProPolicy,
  proBusy: policy.proBusy,
  renderProDeck: operations.renderProDeck,
  syncProMode,
  checkProBridge: companion.checkProBridge,
  showProWelcome: companion.showProWelcome,
  loadBridgeLive: live.loadBridgeLive,
  panelDialog,
});

placeParts();
companion.wire();
live.wire();
operations.wire();
recovery.wire();
schedule.wire();
timeline.wire();
studio.wire();
worlds.wire();
$('#proRefreshBtn').addEventListener('click', () => loadPro());
window.syncProMode(false);

setTimeout(() => {
  window.checkProBridge();
  loadPro();
}, 1000);
setInterval(() => {
  if (pro.on && current.view === 'dashboard') loadPro();
}, 30000);
