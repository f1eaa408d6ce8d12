// Server Files view: the folder list and the text editor.

import {api, apiPath} from '../api.js';
import {$, el, setText} from '../core/dom.js';
import {fmtBytes, text} from '../core/format.js';
import {asFileText} from '../core/line_ends.js';
import {current, setupDone} from '../core/state.js';
import {confirmAsk} from '../core/ask.js';
import {toast, toastError, withButton} from '../core/toast.js';
import {unsavedTracker} from '../core/unsaved.js';

// Edits in the open file stay until saved or discarded.
const edits = unsavedTracker('files', 'fileUnsaved', 'Unsaved changes.');
// The open file's text as the panel gave it: its line ends are those a
// save writes.
let openedText = '';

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

// Asks before unsaved edits of the open file are thrown away.
async function mayLeaveFile() {
  if (!edits.dirty) return true;
  return confirmAsk('Unsaved changes', 'Discard your unsaved changes to ' + current.editorPath + '?', 'Discard');
}

export async function openFile(path) {
  if (!(await mayLeaveFile())) return;
  try {
    const answer = await api(apiPath('/api/files/read', {path}));
    edits.clear();
    const editor = $('#editor');
    openedText = text(answer.content);
    editor.value = openedText;
    editor.disabled = false;
    current.editorPath = text(path);
    setText('#editorPath', current.editorPath);
    $('#saveFileBtn').disabled = false;
  } catch (err) { toastError(err); }
}

function saveFile() {
  if (!current.editorPath) return;
  return withButton($('#saveFileBtn'), async () => {
    const written = $('#editor').value;
    const content = asFileText(written, openedText);
    await api('/api/files/write', {method: 'POST', body: {path: current.editorPath, content}});
    // Typing during the save keeps the view marked.
    if ($('#editor').value === written) edits.clear();
    toast('File saved. A previous copy was kept in .panel-history.');
  });
}

// Forgets the folder shown and closes the editor (the server was forgotten
// or deleted).
export function forgetFiles() {
  edits.clear();
  current.filePath = '';
  current.editorPath = '';
  openedText = '';
  const editor = $('#editor');
  editor.value = '';
  editor.disabled = true;
  $('#saveFileBtn').disabled = true;
  setText('#editorPath', 'No file open');
}

export function onShow() {
  listFiles(current.filePath);
}

export function wire() {
  $('#filesUpBtn').addEventListener('click', folderUp);
  $('#saveFileBtn').addEventListener('click', saveFile);
  $('#fileBarSaveBtn').addEventListener('click', saveFile);
  $('#editor').addEventListener('input', () => {
    if (current.editorPath) edits.mark('Unsaved changes in ' + current.editorPath + '.');
  });
  $('#fileDiscardBtn').addEventListener('click', () => {
    const path = current.editorPath;
    edits.clear();
    if (path) openFile(path);
  });
}
