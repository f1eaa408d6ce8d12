// Entry module of the browser page: the shell (navigation and the narrow
// screen's menu), the status drawing that spans the views, the page-wide
// names the later scripts use, and the page start.
//
// Each view lives in views/, the shared helpers in core/, and every request
// goes through api.js. Text that comes from the server is always inserted as
// text (textContent, value or a text node), never as markup.

import {api} from './api.js';
import {startActivity} from './core/activity.js';
import {wireAsk} from './core/ask.js';
import {$, $$, inFormField} from './core/dom.js';
import {fmtBytes, fmtDuration} from './core/format.js';
import {renderIdentity} from './core/identity.js';
import {startNotify} from './core/notify.js';
import {current, setupDone} from './core/state.js';
import {afterStatus, refreshStatus} from './core/status.js';
import {toast} from './core/toast.js';
import * as backups from './views/backups.js';
import * as consoleView from './views/console.js';
import * as dashboard from './views/dashboard.js';
import * as files from './views/files.js';
import * as network from './views/network.js';
import * as plugins from './views/plugins.js';
import * as settings from './views/settings.js';
import * as wizard from './views/wizard.js';

// What showing a view loads, by view name (the other views are static).
const VIEWS = {
  console: consoleView,
  settings,
  network,
  plugins,
  files,
  backups,
};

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
  if (VIEWS[name]) VIEWS[name].onShow();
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

function wireNavigation() {
  for (const button of $$('.nav-btn')) button.addEventListener('click', () => window.showView(button.dataset.view));
  for (const button of $$('[data-goto]')) button.addEventListener('click', () => window.showView(button.dataset.goto));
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
  if (!inFormField()) settings.fillSettings(cfg, s.system || {});
  settings.renderDeleteOption(s);
  wizard.renderWizardStatus(s);
}

// ---------------------------------------------------------------------
// Page-wide names used by the later scripts. `showView`, `renderStatus` and
// `openFile` may be replaced or wrapped by them, so the page always calls
// these three through window.

Object.assign(window, {
  $, $$, api, toast, fmtBytes, fmtDuration, current,
  showView, renderStatus, openFile: files.openFile, refreshStatus,
});

// ---------------------------------------------------------------------
// Page start

wireAsk();
wireNavigation();
for (const view of [dashboard, wizard, consoleView, settings, network, plugins, files, backups]) view.wire();
afterStatus(wizard.updateSetupOverlay);

window.showView('dashboard');
consoleView.startConsole();
startActivity();
startNotify();
refreshStatus().then(() => {
  if (setupDone()) { settings.loadProperties(); backups.loadBackups(); settings.loadServerIcon(); }
});
setInterval(refreshStatus, 5000);
