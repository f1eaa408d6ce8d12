// Command library & log capture (console view, operations mode): saved
// console commands per server folder, prepared into the command field but
// never sent by themselves, and an export of the visible console lines.

import {$, $$, el, setText} from '../core/dom.js';
import {toast} from '../core/toast.js';
import {downloadText} from './download.js';
import {addTool, onSync, wireSync} from './page.js';
import {STORAGE_UNAVAILABLE, readTools, serverFolder, writeTools} from './storage.js';

const MAX_COMMANDS = 40;
const lib = {folder: null, commands: [], stored: true};

function prepare(command) {
  window.showView('console');
  const input = $('#commandInput');
  input.value = command;
  const dialog = $('#cmdLibDialog');
  // Closing gives the focus back to the tool button; the field takes it
  // after that.
  if (dialog.open) {
    dialog.addEventListener('close', () => input.focus(), {once: true});
    dialog.close();
  } else {
    input.focus();
  }
  toast('Command prepared. Review it and choose Send.');
}

function store() {
  lib.stored = writeTools(lib.folder, {commands: lib.commands});
  drawStorage();
  return lib.stored;
}

function drawStorage() {
  const line = $('#cmdLibStorage');
  line.hidden = lib.stored;
  setText(line, STORAGE_UNAVAILABLE);
}

function draw() {
  const rows = lib.commands.map((entry, index) => el('li', {class: 'row'},
    el('div', {class: 'row-main'}, el('div', {class: 'row-title', text: entry.label}),
      el('code', {class: 'row-meta', text: entry.command})),
    el('div', {class: 'row-actions'},
      el('button', {type: 'button', class: 'btn small', text: 'Prepare', onclick: () => prepare(entry.command)}),
      el('button', {type: 'button', class: 'btn small danger-text', text: 'Remove', onclick: () => {
        lib.commands.splice(index, 1);
        store();
        draw();
      }}))));
  $('#cmdLibList').replaceChildren(...(rows.length ? rows : [el('li', {class: 'empty', text: 'No saved commands yet.'})]));
}

function save(event) {
  event.preventDefault();
  const label = $('#cmdLibLabel').value.trim();
  const command = $('#cmdLibCommand').value.trim().replace(/^\//, '').trim();
  if (!label || !command) { toast('Enter a label and command.', true); return; }
  if (lib.commands.length >= MAX_COMMANDS) { toast('Remove a command before adding more than 40.', true); return; }
  lib.commands.push({label: label.slice(0, 80), command: command.slice(0, 1000)});
  draw();
  $('#cmdLibLabel').value = '';
  $('#cmdLibCommand').value = '';
  if (store()) toast('Command saved'); else toast(STORAGE_UNAVAILABLE, true);
}

// The console lines the filter leaves visible, as "time text".
function exportConsole() {
  const lines = $$('#consoleBox .line').filter((row) => !row.hidden).map((row) =>
    Array.from(row.children).map((part) => part.textContent).filter(Boolean).join(' '));
  if (!lines.length) { toast('No visible messages to export.', true); return; }
  downloadText('server-console.txt', lines.join('\n'));
  toast('Visible console messages exported');
}

// Loads the library of the current server folder when it changed.
function reload() {
  const folder = serverFolder();
  if (folder === lib.folder) return;
  const stored = readTools(folder);
  lib.folder = folder;
  lib.commands = stored.commands.slice(0, MAX_COMMANDS);
  lib.stored = stored.ok;
  drawStorage();
  draw();
}

function build() {
  const {body} = addTool('console', 'cmdLib', 'Command library & log capture');
  body.append(
    el('p', {class: 'notice warn small', id: 'cmdLibStorage', role: 'status', hidden: true}),
    el('form', {class: 'tool-form', id: 'cmdLibForm', onsubmit: save},
      el('label', {class: 'field'}, el('span', {text: 'Label'}),
        el('input', {type: 'text', id: 'cmdLibLabel', maxlength: '80', autocomplete: 'off'})),
      el('label', {class: 'field'}, el('span', {text: 'Command'}),
        el('input', {type: 'text', id: 'cmdLibCommand', maxlength: '1000', autocomplete: 'off', spellcheck: 'false',
          placeholder: 'say Hello'})),
      el('button', {type: 'submit', class: 'btn primary', text: 'Save command'})),
    el('ul', {class: 'rows tool-list', id: 'cmdLibList'}),
    el('div', {class: 'btn-row tool-actions'},
      el('button', {type: 'button', class: 'btn small', text: 'Prepare player list', onclick: () => prepare('list')}),
      el('button', {type: 'button', class: 'btn small', text: 'Prepare world save', onclick: () => prepare('save-all flush')}),
      el('button', {type: 'button', class: 'btn small', id: 'cmdLibExportBtn', text: 'Export visible console messages',
        onclick: exportConsole})));
}

wireSync();
build();
onSync(reload);
