// Console view: the console history and live event stream, the filter row,
// and the command form.

import {api, openConsoleStream} from '../api.js';
import {$, $$, el} from '../core/dom.js';
import {text} from '../core/format.js';
import {current} from '../core/state.js';
import {toastError} from '../core/toast.js';
import {serverAction} from './dashboard.js';

const CONSOLE_KINDS = new Set(['info', 'warn', 'error', 'panel']);
const MAX_CONSOLE_ROWS = 1000;
// The latest lines with the time they arrived, for explaining a failed start.
const recent = [];
const MAX_RECENT = 300;

// The error-like lines that arrived since `since` (milliseconds), the last
// `count` of them.
export function errorLinesSince(since, count) {
  const errorLike = /error|exception|failed|fatal|caused by|unsupported|eula|refused|could not/i;
  return recent.filter((line) => line.at >= since && (line.kind === 'error' || errorLike.test(line.text)))
    .slice(-count);
}

export function startConsole() {
  if (current.consoleStarted) return;
  current.consoleStarted = true;
  // Lines that arrive on the stream before the history answer wait for it,
  // so the history stays in front of them.
  let early = [];
  openConsoleStream((line) => { if (early) early.push(line); else appendConsoleLine(line); });
  api('/api/console/history')
    .then((answer) => { for (const line of answer.lines || []) appendConsoleLine(line); })
    .catch(toastError)
    .finally(() => { const waiting = early; early = null; for (const line of waiting) appendConsoleLine(line); });
}

function appendConsoleLine(line) {
  const box = $('#consoleBox');
  const nearBottom = box.scrollHeight - box.scrollTop - box.clientHeight <= 70;
  const kind = CONSOLE_KINDS.has(line.kind) ? line.kind : 'info';
  recent.push({at: Date.now(), kind, text: text(line.text)});
  if (recent.length > MAX_RECENT) recent.shift();
  const row = el('div', {class: 'line kind-' + kind},
    el('span', {class: 'time', text: line.time}), el('span', {class: 'text', text: line.text}));
  row.dataset.kind = kind;
  row.dataset.text = text(line.text).toLowerCase();
  box.append(row);
  while (box.childElementCount > MAX_CONSOLE_ROWS) box.firstElementChild.remove();
  filterConsole(row);
  if (nearBottom && !$('#consolePause').checked) box.scrollTop = box.scrollHeight;
}

// A line shows when its text contains the search text (ignoring case) and,
// when a kind is chosen, it has that kind or its text names it.
export function filterConsole(onlyRow) {
  const query = $('#consoleSearch').value.toLowerCase();
  const kind = $('#consoleKind').value;
  const rows = onlyRow ? [onlyRow] : $$('#consoleBox .line');
  for (const row of rows) {
    const hidden = (query && !row.dataset.text.includes(query)) ||
      (kind && row.dataset.kind !== kind && !row.dataset.text.includes(kind));
    row.hidden = !!hidden;
  }
}

function scrollConsoleToEnd() {
  const box = $('#consoleBox');
  if (!$('#consolePause').checked) box.scrollTop = box.scrollHeight;
}

async function sendCommand(event) {
  event.preventDefault();
  const input = $('#commandInput');
  const command = input.value.trim();
  if (!command) return;
  try {
    await api('/api/server/command', {method: 'POST', body: {command}});
    input.value = '';
  } catch (err) { toastError(err); }
}

// While Minecraft is offline (and no action is on its way) the view says so
// and offers the start right there.
export function renderConsoleState(s) {
  $('#consoleOffline').hidden = !s || !!s.running || !!current.pendingAction ||
    !(s.config && s.config.firstRunDone);
}

export function onShow() {
  scrollConsoleToEnd();
}

export function wire() {
  $('#consoleSearch').addEventListener('input', () => filterConsole());
  $('#consoleKind').addEventListener('change', () => filterConsole());
  $('#clearConsoleBtn').addEventListener('click', () => $('#consoleBox').replaceChildren());
  $('#commandForm').addEventListener('submit', sendCommand);
  $('#consoleStartBtn').addEventListener('click', () => serverAction('start'));
}
