// The page heads of the operations mode, the tool dialogs behind the
// buttons of each head's tool row, and the quick navigation. Also the one
// place where the operator tools hear of mode and server changes.

import {openDialog, wireDialog} from '../core/dialog.js';
import {$, el} from '../core/dom.js';
import {current} from '../core/state.js';

// Every view of the page, in navigation order, with its page head.
export const VIEWS = [
  ['dashboard', 'Command Center', 'Performance, protection, and operations at a glance.'],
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
].map(([name, title, description]) => ({name, title, description}));

export const proOn = () => document.body.classList.contains('pro-mode');

// The style sheet of the tools, added once.
let styled = false;
export function useToolStyles() {
  if (styled) return;
  styled = true;
  document.head.append(el('link', {rel: 'stylesheet', href: '/tools/tools.css'}));
}

// ---------------------------------------------------------------------
// Page heads

// The page head of a view (made on first use): title, description, the
// tool row and the quick navigation button. Shown in the operations mode
// only; the dashboard's head stays hidden.
export function pageHead(name) {
  const view = $('#view-' + name);
  if (!view) return null;
  let head = $(':scope > .page-head', view);
  if (head) return head;
  const info = VIEWS.find((v) => v.name === name) || {title: name, description: ''};
  useToolStyles();
  head = el('header', {class: 'page-head pro-only', 'data-head': name, hidden: name === 'dashboard'},
    el('div', {class: 'page-head-text'},
      el('h2', {tabindex: '-1', text: info.title}),
      el('p', {class: 'muted', text: info.description})),
    el('div', {class: 'page-head-actions'},
      el('div', {class: 'tool-row', role: 'group', 'aria-label': info.title + ' tools'}),
      el('button', {type: 'button', class: 'btn small ghost quick-nav-btn', text: 'Quick navigation ↗',
        onclick: openQuickNav})));
  view.prepend(head);
  return head;
}

// Adds a tool to a view: a button in the head's tool row that opens the
// tool's card as a dialog. Returns {dialog, body, button}; `body` takes the
// card's content.
export function addTool(name, id, title) {
  const head = pageHead(name);
  const heading = el('h2', {id: id + 'Title', text: title});
  const body = el('div', {class: 'tool-body'});
  const dialog = el('dialog', {class: 'modal tool-dialog', id: id + 'Dialog', 'aria-labelledby': id + 'Title'},
    el('div', {class: 'modal-head'}, heading,
      el('button', {type: 'button', class: 'btn small', 'data-close-dialog': '', text: 'Close'})),
    body);
  // The operations mode's panelDialog wires the Close button and the focus
  // return when it first opens the dialog.
  document.body.append(dialog);
  const button = el('button', {type: 'button', class: 'btn small', id: id + 'Btn', text: title,
    'aria-haspopup': 'dialog', onclick: () => window.panelDialog(dialog)});
  if (head) $('.tool-row', head).append(button);
  return {dialog, body, button};
}

// ---------------------------------------------------------------------
// Quick navigation

let quick = null;

function quickDialog() {
  if (quick) return quick;
  useToolStyles();
  const search = el('input', {type: 'search', id: 'quickNavSearch', placeholder: 'Search sections',
    'aria-label': 'Search sections', autocomplete: 'off'});
  const list = el('ul', {class: 'quick-list', id: 'quickNavList'});
  const dialog = el('dialog', {class: 'modal tool-dialog quick-nav', id: 'quickNavDialog', 'aria-labelledby': 'quickNavTitle'},
    el('div', {class: 'modal-head'}, el('h2', {id: 'quickNavTitle', text: 'Quick navigation'}),
      el('button', {type: 'button', class: 'btn small', 'data-close-dialog': '', text: 'Close'})),
    search, list);
  document.body.append(dialog);
  wireDialog(dialog);
  search.addEventListener('input', drawQuickList);
  search.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    const first = $('button', list);
    if (first) first.click();
  });
  quick = {dialog, search, list};
  return quick;
}

// The views whose name or title contains the search text, leaving out
// those the navigation does not show.
function drawQuickList() {
  const {search, list} = quick;
  const wanted = search.value.trim().toLowerCase();
  const rows = VIEWS.filter((v) => {
    const nav = $(`.nav-btn[data-view="${v.name}"]`);
    if (nav && getComputedStyle(nav).display === 'none') return false;
    return !wanted || v.name.includes(wanted) || v.title.toLowerCase().includes(wanted);
  }).map((v) => el('li', {}, el('button', {type: 'button', class: 'quick-item', onclick: () => goTo(v.name)},
    el('span', {class: 'quick-title', text: v.title}), el('span', {class: 'muted small', text: v.description}))));
  list.replaceChildren(...(rows.length ? rows : [el('li', {class: 'empty', text: 'No matching sections.'})]));
}

function goTo(name) {
  quick.dialog.close();
  window.showView(name);
  const target = name === 'dashboard' ? $('#heroName') : $(`#view-${name} > .page-head h2`);
  if (!target) return;
  if (!target.hasAttribute('tabindex')) target.tabIndex = -1;
  target.focus();
}

export function openQuickNav() {
  if (!proOn()) return;
  const {dialog, search} = quickDialog();
  search.value = '';
  drawQuickList();
  openDialog(dialog, search);
}

// ---------------------------------------------------------------------
// Mode and server changes

const listeners = [];
let lastFolder = null;
const folderNow = () => (current.config && current.config.serverDir) || '';

// `listener(on)` runs on every mode switch and server change (and once at
// once); each tool compares the server folder with its own.
export function onSync(listener) {
  listeners.push(listener);
  listener(proOn());
}

function runSync(on) {
  lastFolder = folderNow();
  for (const listener of listeners) listener(on);
}

let wrapped = false;
export function wireSync() {
  if (wrapped) return;
  wrapped = true;
  lastFolder = folderNow();
  const inner = window.syncProMode;
  window.syncProMode = (ready) => {
    if (inner) inner(ready);
    runSync(!!ready);
  };
  // A profile switch changes the server folder between two mode checks;
  // the status poll may notice it first.
  const render = window.renderStatus;
  window.renderStatus = (status) => {
    render(status);
    if (folderNow() !== lastFolder) runSync(proOn());
  };
}

// ---------------------------------------------------------------------
// Start

export function placePageHeads() {
  useToolStyles();
  for (const v of VIEWS) pageHead(v.name);
  document.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || !event.shiftKey || event.key.toLowerCase() !== 'p') return;
    if (!proOn()) return;
    event.preventDefault();
    openQuickNav();
  });
}

Object.assign(window, {pageTools: addTool, openQuickNav});
