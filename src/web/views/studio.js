// The configuration studio of the operations mode: it takes the place of
// the file editor in the files view. A file is opened with its saved
// versions, edited, previewed against the text as opened, and saved as a
// new version; the panel refuses a save when the file changed since it was
// opened, and a ".json" file that is not valid JSON. An earlier version can
// be put back. Unsaved edits stay until saved or discarded.

import {api, apiPath} from '../api.js';
import {confirmAsk} from '../core/ask.js';
import {$, el, setText} from '../core/dom.js';
import {text} from '../core/format.js';
import {asFileText} from '../core/line_ends.js';
import {pro} from '../core/mode.js';
import {lockRestore, restoreLockedNow} from '../core/restore_lock.js';
import {toast, toastError, withButton} from '../core/toast.js';
import {unsavedTracker} from '../core/unsaved.js';
import {onShow as showFiles} from './files.js';

const OPENED_NOTE = 'File opened. Changes are saved only when you choose Save version.';
const STALE = 'file changed since it was opened; reopen before saving';
const MAX_VERSIONS = 30;
const MAX_PREVIEW_LINES = 1000;

const edits = unsavedTracker('files', 'studioUnsaved', 'Unsaved changes.');

// The file as last opened: its path and its text exactly as the panel gave
// it (sent back as "expected" on every save).
let opened = null;

export const studioDirty = () => edits.dirty;

// ---------------------------------------------------------------------
// Problems shown above the editor (the toast alone is too easy to miss)

function showProblem(message, canReload) {
  setText('#studioProblemText', message);
  $('#studioReloadBtn').hidden = !canReload;
  $('#studioProblem').hidden = false;
}

function hideProblem() {
  $('#studioProblem').hidden = true;
}

// The browser's own reading of a JSON syntax error ("… at line 3 column
// 5"), to tell the owner where to look.
function jsonProblem(content) {
  try {
    JSON.parse(content);
    return '';
  } catch (err) {
    return err && err.message ? err.message : '';
  }
}

function explain(err, content) {
  const message = err && err.message ? err.message : text(err);
  if (err && err.status === 409 && message.startsWith(STALE)) {
    showProblem('This file was changed on disk after you opened it, so saving now would overwrite that change. ' +
      'Reload the file to see its current text, then make your change again. ' +
      'Preview changes shows what you edited, so you can copy it first.', true);
  } else if (message.startsWith('invalid JSON syntax')) {
    const detail = jsonProblem(content);
    showProblem('Not saved: the text is not valid JSON' + (detail ? ' (' + detail + ')' : '') +
      '. Fix it and save again.', false);
  } else if (err && err.status === 409) {
    showProblem('Not saved: ' + message + '. Stop Minecraft from the dashboard, then save again.', false);
  } else {
    showProblem('Not saved: ' + message, false);
  }
  toastError(err);
}

// ---------------------------------------------------------------------
// Versions

// Version names begin with the local save time: "20261215-230102.123__…".
function versionTime(name) {
  const m = /^(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})\.\d{3}__/.exec(name);
  if (!m) return name;
  const date = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]);
  return Number.isNaN(date.getTime()) ? name : date.toLocaleString();
}

function renderVersions(versions) {
  const shown = versions.slice(0, MAX_VERSIONS);
  const rows = shown.map((name) => el('li', {class: 'row'},
    el('div', {class: 'row-main'},
      el('div', {class: 'row-title', text: versionTime(name)}),
      el('div', {class: 'row-meta', text: name})),
    el('div', {class: 'row-actions'},
      lockRestore(el('button', {type: 'button', class: 'btn small restore-btn', text: 'Restore version',
        'data-locked-reason': 'Stop Minecraft before restoring an earlier version of a file.',
        onclick: (event) => restoreVersion(event.currentTarget, name)}), restoreLockedNow()))));
  $('#studioVersions').replaceChildren(...(rows.length ? rows : [el('li', {class: 'empty', text: 'No earlier versions.'})]));
  const count = versions.length === 1 ? '1 saved version' : versions.length + ' saved versions';
  setText('#studioHistoryNote', opened
    ? count + ' of ' + opened.path + ', newest first' +
      (versions.length > MAX_VERSIONS ? ' (the latest ' + MAX_VERSIONS + ' are listed)' : '') + '.'
    : '');
  $('#studioHistoryBtn').dataset.count = String(versions.length);
}

async function restoreVersion(button, version) {
  if (!opened) return;
  const body = edits.dirty ? ['Your unsaved edits are discarded as well.'] : [];
  if (!(await confirmAsk('Restore this configuration version? Current contents will be archived.', body, 'Restore'))) return;
  const {path, text: expected} = opened;
  await withButton(button, async () => {
    try {
      await api('/api/pro/studio', {method: 'POST', body: {path, version, expected}});
    } catch (err) {
      $('#studioHistoryDialog').close();
      explain(err, '');
      return;
    }
    edits.clear();
    await load(path);
    toast('Configuration restored');
  });
}

// ---------------------------------------------------------------------
// Opening, previewing and saving

// Reads the file and shows it; edits are dropped (the callers ask first).
// Only the newest load is shown: when the owner opens another file while a
// load is still coming (Discard reloads the open file), the older answer
// must not put the older file back.
let loads = 0;
async function load(path) {
  const number = ++loads;
  let answer;
  try {
    answer = await api(apiPath('/api/pro/studio', {path}));
  } catch (err) {
    if (number === loads) throw err;
    return;
  }
  if (number !== loads) return;
  opened = {path, text: text(answer.content)};
  edits.clear();
  hideProblem();
  const editor = $('#studioEditor');
  editor.value = opened.text;
  editor.disabled = false;
  $('#studioPath').value = path;
  setText('#studioTitle', path);
  for (const id of ['#studioSaveBtn', '#studioPreviewBtn', '#studioHistoryBtn']) $(id).disabled = false;
  setText('#studioPreview', OPENED_NOTE);
  renderVersions(Array.isArray(answer.versions) ? answer.versions.map(text) : []);
}

async function mayDropEdits(question) {
  if (!edits.dirty) return true;
  return confirmAsk('Unsaved changes', question || 'Discard your unsaved changes to ' + opened.path + '?', 'Discard');
}

// Opens a file in the studio (the files list calls this in the operations
// mode). Asks before unsaved edits are thrown away.
export async function studioOpen(path) {
  const wanted = text(path).trim() || 'server.properties';
  if (!(await mayDropEdits())) return;
  try {
    await load(wanted);
  } catch (err) {
    if (err && err.status === 404) {
      showProblem(wanted + ' does not exist (yet). Check the name, or choose New file to create it as an empty file.',
        false);
    }
    toastError(err);
  }
}

// Creates the file named in the path field, empty, and opens it. The panel
// refuses names outside the server folder, its own folders, types the
// editor does not open, missing folders and files that already exist.
async function createFile() {
  const path = $('#studioPath').value.trim();
  if (!path) {
    toast('Type the new file\'s path first, for example plugins/MyPlugin/config.yml', true);
    $('#studioPath').focus();
    return;
  }
  if (!(await mayDropEdits())) return;
  try {
    await api('/api/pro/studio/create', {method: 'POST', body: {path}});
  } catch (err) {
    showProblem('Not created: ' + (err && err.message ? err.message : text(err)), false);
    toastError(err);
    return;
  }
  edits.clear();
  try {
    await load(path);
  } catch (err) {
    toastError(err);
    return;
  }
  showFiles();
  toast('Created ' + path + '. Type its text, then choose Save version.');
}

// The lines that differ, by line number: "- n: old" and "+ n: new".
export function previewLines(before, after) {
  const a = before.split('\n');
  const b = after.split('\n');
  const out = [];
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if (a[i] === b[i]) continue;
    if (out.length >= MAX_PREVIEW_LINES) {
      out.push('Preview truncated; review the full file before saving.');
      return out;
    }
    if (i < a.length) out.push('- ' + (i + 1) + ': ' + a[i]);
    if (i < b.length) out.push('+ ' + (i + 1) + ': ' + b[i]);
  }
  return out.length ? out : ['No changes.'];
}

function preview() {
  if (!opened) return;
  const lines = previewLines(opened.text.replace(/\r\n?/g, '\n'), $('#studioEditor').value);
  const kind = (line) => (line.startsWith('- ') ? 'del' : line.startsWith('+ ') ? 'add' : 'note');
  $('#studioPreview').replaceChildren(...lines.map((line, i) =>
    el('span', {class: 'preview-' + kind(line), text: (i ? '\n' : '') + line})));
}

function save() {
  return withButton($('#studioSaveBtn'), async () => {
    const path = $('#studioPath').value.trim();
    if (!opened || path !== opened.path) {
      toast('Open the file before saving', true);
      return;
    }
    const written = $('#studioEditor').value;
    const content = asFileText(written, opened.text);
    try {
      await api('/api/pro/studio', {method: 'POST', body: {path, content, expected: opened.text}});
    } catch (err) {
      explain(err, content);
      return;
    }
    // Typing during the save would be lost by the reopen: keep it.
    const typed = $('#studioEditor').value;
    await load(path);
    if (typed !== written) {
      $('#studioEditor').value = typed;
      markEdited();
    }
    toast('Configuration version saved');
  }, 'Saving…');
}

async function reload() {
  if (!opened) return;
  if (!(await mayDropEdits('Reload ' + opened.path + ' from disk? Your unsaved changes are discarded.'))) return;
  try {
    await load(opened.path);
  } catch (err) {
    toastError(err);
  }
}

function markEdited() {
  if (opened) edits.mark('Unsaved changes in ' + opened.path + '.');
}

// Forgets the open file (the server folder changed), edits included.
export function forgetStudio() {
  opened = null;
  edits.clear();
  hideProblem();
  const editor = $('#studioEditor');
  editor.value = '';
  editor.disabled = true;
  setText('#studioTitle', 'No file open');
  setText('#studioPreview', '');
  for (const id of ['#studioSaveBtn', '#studioPreviewBtn', '#studioHistoryBtn']) $(id).disabled = true;
  renderVersions([]);
}

export function wire() {
  $('#studioOpenForm').addEventListener('submit', (event) => {
    event.preventDefault();
    withButton($('#studioOpenBtn'), () => studioOpen($('#studioPath').value));
  });
  $('#studioNewBtn').addEventListener('click', (event) => withButton(event.currentTarget, createFile));
  $('#studioSaveBtn').addEventListener('click', save);
  $('#studioBarSaveBtn').addEventListener('click', save);
  $('#studioPreviewBtn').addEventListener('click', preview);
  $('#studioReloadBtn').addEventListener('click', reload);
  $('#studioHistoryBtn').addEventListener('click', () => window.panelDialog($('#studioHistoryDialog')));
  $('#studioEditor').addEventListener('input', markEdited);
  $('#studioDiscardBtn').addEventListener('click', () => {
    if (!opened) return;
    edits.clear();
    studioOpen(opened.path);
  });
  // In the operations mode a file chosen in the list opens here.
  const coreOpenFile = window.openFile;
  window.openFile = (path) => (pro.on ? studioOpen(path) : coreOpenFile(path));
  window.studioOpen = studioOpen;
}
