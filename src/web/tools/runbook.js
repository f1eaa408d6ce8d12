// Runbook (learn view, operations mode): free notes per server folder,
// kept in this browser. Unsaved text stays in memory per server folder
// while another server is active, and comes back with it.

import {$, el, setText} from '../core/dom.js';
import {toast} from '../core/toast.js';
import {downloadText} from './download.js';
import {addTool, onSync, wireSync} from './page.js';
import {STORAGE_UNAVAILABLE, readTools, serverFolder, writeTools} from './storage.js';

const MAX_TEXT = 50000;
const book = {folder: null, dirty: false, stored: true};
// Unsaved text by server folder.
const drafts = new Map();

function state(textValue) {
  setText('#runbookState', textValue);
}

function storageLine() {
  $('#runbookStorage').hidden = book.stored;
}

function save() {
  const text = $('#runbookText').value.slice(0, MAX_TEXT);
  book.stored = writeTools(book.folder, {runbook: text});
  storageLine();
  if (!book.stored) { state(STORAGE_UNAVAILABLE); toast(STORAGE_UNAVAILABLE, true); return; }
  book.dirty = false;
  drafts.delete(book.folder);
  state('Notes saved in this browser.');
  toast('Notes saved in this browser.');
}

function reload() {
  const folder = serverFolder();
  if (folder === book.folder) return;
  const area = $('#runbookText');
  if (book.folder !== null && book.dirty) drafts.set(book.folder, area.value);
  const stored = readTools(folder);
  book.folder = folder;
  book.stored = stored.ok;
  storageLine();
  if (drafts.has(folder)) {
    area.value = drafts.get(folder);
    book.dirty = true;
    state('Unsaved notes.');
  } else {
    area.value = stored.runbook.slice(0, MAX_TEXT);
    book.dirty = false;
    state('');
  }
}

function build() {
  const {body} = addTool('learn', 'runbook', 'Server runbook');
  body.append(
    el('p', {class: 'muted small', text: 'Notes for this server folder: how you run it, who to call, what to check after an update. They stay in this browser.'}),
    el('p', {class: 'notice warn small', id: 'runbookStorage', role: 'status', hidden: true, text: STORAGE_UNAVAILABLE}),
    el('textarea', {id: 'runbookText', class: 'runbook-text', maxlength: String(MAX_TEXT), spellcheck: 'true',
      'aria-label': 'Runbook notes', oninput: () => { book.dirty = true; state('Unsaved notes.'); }}),
    el('p', {class: 'state-line', id: 'runbookState', role: 'status'}),
    el('div', {class: 'btn-row tool-actions'},
      el('button', {type: 'button', class: 'btn primary', text: 'Save notes', onclick: save}),
      el('button', {type: 'button', class: 'btn', text: 'Export notes',
        onclick: () => downloadText('server-runbook.txt', $('#runbookText').value)})));
}

wireSync();
build();
onSync(reload);
