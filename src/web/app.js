// Entry module of the browser page: the shell (navigation and the narrow
// screen's menu), the status drawing that spans the views, the page-wide
// names the later scripts use, and the page start.
//
// Each view lives in views/, the shared helpers in core/, and every request
// goes through api.js. Only what draws the first screen is imported here;
// loading.js brings the other views and the later scripts. Text that comes
// from the server is always inserted as text (textContent, value or a text
// node), never as markup.

import {api} from './api.js';
import {$, $$, afterNextFrame, inFormField} from './core/dom.js';
import {fmtBytes, fmtDuration, plural} from './core/format.js';
import {renderIdentity} from './core/identity.js';
import {afterStatus, current, refreshStatus, setupDone} from './core/state.js';
import {toast} from './core/toast.js';
import {loadRest, onMarkupLoaded, onViewLoaded, restPending, viewFailure, viewModule, whenIdle} from './loading.js';
import * as consoleView from './views/console.js';
import * as dashboard from './views/dashboard.js';

// The views drawn from the first screen's modules; every other view waits
// until the rest of the page has loaded.
const FIRST_VIEWS = ['dashboard', 'console', 'learn'];

// ---------------------------------------------------------------------
// Navigation

// A view asked for before its module has loaded opens once it has (the
// last one asked for wins).
let wantedView = null;

function showView(name) {
  if (!FIRST_VIEWS.includes(name) && restPending()) {
    wantedView = name;
    loadRest().then(() => {
      if (wantedView !== name) return;
      wantedView = null;
      window.showView(name);
    });
    return;
  }
  wantedView = null;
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
  const module = name === 'console' ? consoleView : viewModule(name);
  if (module && module.onShow) module.onShow();
  showLoadFailure(target, viewFailure(name));
}

// A view whose module could not be loaded says so instead of staying blank
// or silently dead.
function showLoadFailure(view, why) {
  let note = view.querySelector(':scope > .load-failure');
  if (!why) { if (note) note.remove(); return; }
  if (!note) {
    note = document.createElement('p');
    note.className = 'notice load-failure';
    note.setAttribute('role', 'alert');
    view.prepend(note);
  }
  note.textContent = 'This view could not be loaded (' + why + '). Reload the page to try again.';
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

// The buttons that open another view (data-goto) within `root`: the first
// screen's at start, the later markup's as it is placed.
function wireGoto(root) {
  for (const button of $$('[data-goto]', root)) button.addEventListener('click', () => window.showView(button.dataset.goto));
}

function wireNavigation() {
  for (const button of $$('.nav-btn')) button.addEventListener('click', () => window.showView(button.dataset.view));
  wireGoto(document);
  onMarkupLoaded(wireGoto);
  $('#menuBtn').addEventListener('click', () => {
    if (document.body.classList.contains('nav-open')) closeNav(); else openNav();
  });
  $('#navScrim').addEventListener('click', closeNav);
  $('#navCloseBtn').addEventListener('click', () => { closeNav(); $('#menuBtn').focus(); });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && document.body.classList.contains('nav-open')) {
      closeNav();
      $('#menuBtn').focus();
    }
  });
}

// ---------------------------------------------------------------------
// Drawing a status answer

function renderStatus(status) {
  const s = status || current.status;
  if (!s) return;
  const cfg = s.config || current.config || {};
  renderIdentity(cfg);
  dashboard.renderDashboard(s, cfg);
  consoleView.renderConsoleState(s);
  const settings = viewModule('settings');
  if (settings) {
    if (!inFormField()) settings.fillSettings(cfg, s.system || {});
    settings.renderDeleteOption(s);
  }
  const wizard = viewModule('wizard');
  if (wizard) wizard.renderWizardStatus(s);
}

// ---------------------------------------------------------------------
// Page-wide names used by the later scripts. `showView`, `renderStatus` and
// `openFile` may be replaced or wrapped by them, so the page always calls
// these three through window.

Object.assign(window, {
  $, $$, api, toast, fmtBytes, fmtDuration, plural, current,
  showView, renderStatus, refreshStatus,
  openFile: (path) => loadRest().then(() => viewModule('files').openFile(path)),
});

// ---------------------------------------------------------------------
// Page start

wireNavigation();
for (const view of [dashboard, consoleView]) view.wire();

// A view loaded later draws the status already known at once; the status
// listeners it adds hear the next answer.
onViewLoaded((name, module) => {
  if (name === 'wizard') afterStatus(module.updateSetupOverlay);
  if (!current.status) return;
  window.renderStatus(current.status);
  if (name === 'wizard') module.updateSetupOverlay(current.status);
});

// The console's stream, the activity area and the notifications draw
// nothing of the first screen: they start when the page is first idle after
// that screen is painted, the last two from modules the page asks for only
// then. (The console starts at once when it is opened before.)
function startBackground() {
  consoleView.startConsole();
  import('./core/activity.js').then((module) => module.startActivity(),
    (err) => console.error('activity area', err));
  import('./core/notify.js').then((module) => module.startNotify(current.status),
    (err) => console.error('notifications', err));
}

window.showView('dashboard');
const firstRefresh = refreshStatus();
// The dashboard waits, undrawn, for the first answer (or its failure).
firstRefresh.finally(() => $('#view-dashboard').classList.remove('awaiting-status'));
firstRefresh.then(() => {
  const afterFirstScreen = (work) => afterNextFrame(() => whenIdle(work));
  afterFirstScreen(startBackground);
  // Setting up a new server needs the wizard now; otherwise the rest waits
  // until the first screen is drawn, and loads after the work above.
  if (!setupDone()) return loadRest();
  return new Promise((resolve) => afterFirstScreen(() => resolve(loadRest())));
}).then((failed) => {
  if (failed.length) toast('Part of the page could not be loaded (' + failed.join('; ') + '). Reload the page to try again.', true);
  if (!setupDone()) return;
  viewModule('settings')?.loadProperties();
  viewModule('backups')?.loadBackups();
  viewModule('settings')?.loadServerIcon();
});
setInterval(refreshStatus, 5000);
