// Two tools of the operations mode that help with configuration: the
// memory budget advisor (settings view) and the editor navigation (files
// view, acting on the configuration studio's editor).

import {$, el, setText} from '../core/dom.js';
import {fmtBytes} from '../core/format.js';
import {afterStatus, current} from '../core/state.js';
import {toast} from '../core/toast.js';
import {addTool, onSync, proOn, wireSync} from './page.js';

// ---------------------------------------------------------------------
// Memory budget advisor

const MB = 1024 * 1024;

// {host, heap, remaining, check} from the host's total memory (bytes) and
// the selected heap limit (megabytes).
export function memoryBudget(hostBytes, heapMB) {
  const host = Number(hostBytes) || 0;
  const heap = (Number(heapMB) || 0) * MB;
  if (!host) return {host: 'Unknown', heap: heap ? fmtBytes(heap) : 'Unknown', remaining: 'Unknown', check: 'Waiting for host data'};
  const remaining = Math.max(0, host - heap);
  return {
    host: fmtBytes(host),
    heap: heap ? fmtBytes(heap) : 'Unknown',
    remaining: remaining ? fmtBytes(remaining) : '0 B',
    check: heap > host * 0.8 ? 'Tight budget — review allocation' : 'Within suggested budget',
  };
}

function drawAdvisor() {
  const s = current.status || {};
  const field = Number($('#setMaxMem').value);
  const heapMB = field > 0 ? field : Number((current.config || {}).maxMemoryMB) || 0;
  const budget = memoryBudget((s.system || {}).memoryTotal, heapMB);
  setText('#advHost', budget.host);
  setText('#advHeap', budget.heap);
  setText('#advRemaining', budget.remaining);
  setText('#advCheck', budget.check);
  $('#advCheck').dataset.level = budget.check.startsWith('Tight') ? 'warn' : budget.check.startsWith('Within') ? 'good' : '';
}

function figure(label, id) {
  return el('div', {class: 'tool-figure'}, el('div', {class: 'metric-label', text: label}),
    el('div', {class: 'tool-figure-value', id, text: 'Unknown'}));
}

function buildAdvisor() {
  const {body} = addTool('settings', 'memAdvisor', 'Memory budget advisor');
  body.append(
    el('div', {class: 'tool-figures'},
      figure('Host memory', 'advHost'),
      figure('Selected heap limit', 'advHeap'),
      figure('Remaining before Java overhead', 'advRemaining')),
    el('p', {class: 'budget-check', id: 'advCheck', role: 'status', text: 'Waiting for host data'}),
    el('p', {class: 'muted small', text: 'Java needs some memory beyond its heap, and the operating system needs its own share. Keep the heap limit well below the host memory.'}));
  $('#setMaxMem').addEventListener('input', drawAdvisor);
  afterStatus(drawAdvisor);
}

// ---------------------------------------------------------------------
// Editor navigation

// The editor the tools act on: in the operations mode the configuration
// studio's editor (#studioEditor) when it is on the page, with the opened
// path from its data-path or else its title (#studioTitle); otherwise the
// core file editor.
function editorTarget() {
  const studio = $('#studioEditor');
  if (studio && proOn()) {
    const title = $('#studioTitle');
    return {editor: studio, path: studio.dataset.path || (title ? title.textContent.trim() : '')};
  }
  return {editor: $('#editor'), path: current.editorPath || ''};
}

const lineOf = (textValue, index) => textValue.slice(0, index).split('\n').length;

function closeAndShow(editor, start, end) {
  showSelection(editor, start, end);
  const dialog = $('#editorNavDialog');
  if (!dialog.open) { editor.focus(); return; }
  // Closing gives the focus back to the tool button; the editor takes it
  // after that.
  dialog.addEventListener('close', () => {
    editor.focus();
    editor.setSelectionRange(start, end);
  }, {once: true});
  dialog.close();
}

// Selects a range and scrolls it into view: a line's height times the
// lines above it.
function showSelection(editor, start, end) {
  editor.setSelectionRange(start, end);
  const lineHeight = parseFloat(getComputedStyle(editor).lineHeight) || 18;
  const above = lineOf(editor.value, start) - 1;
  editor.scrollTop = Math.max(0, above * lineHeight - editor.clientHeight / 3);
}

export function closeEditorTools() {
  const dialog = $('#editorNavDialog');
  if (dialog && dialog.open) dialog.close();
}

function findNext(event) {
  event.preventDefault();
  const wanted = $('#navFind').value;
  if (!wanted) return;
  const {editor} = editorTarget();
  const haystack = editor.value.toLowerCase();
  const needle = wanted.toLowerCase();
  let at = haystack.indexOf(needle, editor.selectionEnd);
  if (at < 0) at = haystack.indexOf(needle);
  if (at < 0) { toast('Text not found.', true); return; }
  closeAndShow(editor, at, at + wanted.length);
  toast('Match on line ' + lineOf(editor.value, at));
}

function goToLine(event) {
  event.preventDefault();
  const {editor} = editorTarget();
  const lines = editor.value.split('\n');
  const n = Number($('#navLine').value);
  if (!Number.isInteger(n) || n < 1 || n > lines.length) {
    toast('Choose a line from 1 to ' + lines.length + '.', true);
    return;
  }
  const start = lines.slice(0, n - 1).reduce((sum, line) => sum + line.length + 1, 0);
  closeAndShow(editor, start, start + lines[n - 1].length);
  toast('Selected line ' + n);
}

// Two-space indentation with a final line feed. Numbers keep their
// written form (1.0 stays 1.0, a long ID keeps every digit) where the
// browser can say how they were written.
export function formatJSON(source) {
  const exact = typeof JSON.rawJSON === 'function';
  const value = JSON.parse(source, exact
    ? (key, v, context) => (typeof v === 'number' && context && context.source ? JSON.rawJSON(context.source) : v)
    : undefined);
  return JSON.stringify(value, null, 2) + '\n';
}

function formatDraft() {
  const {editor, path} = editorTarget();
  if (!/\.json$/i.test(path)) { toast('Open a JSON file before formatting.', true); return; }
  let formatted;
  try { formatted = formatJSON(editor.value); } catch (err) { toast('Invalid JSON: ' + err.message, true); return; }
  editor.value = formatted;
  // The editor's own listeners mark the draft as changed.
  editor.dispatchEvent(new Event('input', {bubbles: true}));
  toast('JSON formatted in draft. Save version to commit.');
}

function buildEditorNav() {
  const {body} = addTool('files', 'editorNav', 'Editor navigation');
  body.append(
    el('p', {class: 'notice small', text: 'These tools edit your draft. Save version commits it.'}),
    el('form', {class: 'inline-form', onsubmit: findNext},
      el('label', {class: 'field'}, el('span', {text: 'Find'}),
        el('input', {type: 'search', id: 'navFind', autocomplete: 'off', spellcheck: 'false'})),
      el('button', {type: 'submit', class: 'btn', text: 'Find next'})),
    el('form', {class: 'inline-form', novalidate: '', onsubmit: goToLine},
      el('label', {class: 'field'}, el('span', {text: 'Line'}),
        el('input', {type: 'number', id: 'navLine', min: '1', step: '1', inputmode: 'numeric'})),
      el('button', {type: 'submit', class: 'btn', text: 'Go to line'})),
    el('div', {class: 'btn-row tool-actions'},
      el('button', {type: 'button', class: 'btn', id: 'navFormatBtn', text: 'Format JSON', onclick: formatDraft})));
}

wireSync();
buildAdvisor();
buildEditorNav();
onSync(drawAdvisor);
window.closeEditorTools = closeEditorTools;
