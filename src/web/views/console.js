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

// Lines waiting to be drawn. A flood of lines (thousands a second) is
// drawn in batches, at most every DRAW_EVERY_MS and in an animation frame,
// with one layout read and one scroll each, and never more than the rows
// the console keeps; a single line after a quiet spell shows at the next
// frame.
const DRAW_EVERY_MS = 100;
let pending = [];
let drawScheduled = false;
let lastDraw = 0;
const ROW = el('div', {class: 'line'}, el('span', {class: 'time'}), el('span', {class: 'text'}));

function appendConsoleLine(line) {
  const kind = CONSOLE_KINDS.has(line.kind) ? line.kind : 'info';
  recent.push({at: Date.now(), kind, text: text(line.text)});
  if (recent.length > MAX_RECENT) recent.shift();
  pending.push({kind, time: text(line.time), text: text(line.text)});
  if (pending.length > MAX_CONSOLE_ROWS) pending = pending.slice(-MAX_CONSOLE_ROWS);
  if (drawScheduled) return;
  drawScheduled = true;
  const draw = () => { if (drawScheduled) drawPending(); };
  const wait = Math.max(0, lastDraw + DRAW_EVERY_MS - performance.now());
  setTimeout(() => {
    requestAnimationFrame(draw);
    // A hidden page gets no frames; the timer draws it all the same.
    setTimeout(draw, 250);
  }, wait);
}

function drawPending() {
  drawScheduled = false;
  lastDraw = performance.now();
  const lines = pending;
  pending = [];
  const box = $('#consoleBox');
  const nearBottom = box.scrollHeight - box.scrollTop - box.clientHeight <= 70;
  const rows = document.createDocumentFragment();
  const filter = filterNow();
  for (const line of lines) {
    // One cloned row per line, filled as text: cheaper than building it.
    const row = ROW.cloneNode(true);
    row.className = 'line kind-' + line.kind;
    row.dataset.kind = line.kind;
    row.firstChild.textContent = line.time;
    row.lastChild.textContent = line.text;
    if (filter.query || filter.kind) hideFiltered(row, filter);
    rows.append(row);
  }
  box.append(rows);
  let extra = box.childElementCount - MAX_CONSOLE_ROWS;
  while (extra-- > 0) box.firstElementChild.remove();
  if (nearBottom && !$('#consolePause').checked) box.scrollTop = box.scrollHeight;
}

// A line shows when its text contains the search text (ignoring case) and,
// when a kind is chosen, it has that kind or its text names it.
function filterNow() {
  return {query: $('#consoleSearch').value.toLowerCase(), kind: $('#consoleKind').value};
}

function hideFiltered(row, {query, kind}) {
  const lower = query || kind ? row.lastChild.textContent.toLowerCase() : '';
  const hidden = (query && !lower.includes(query)) || (kind && row.dataset.kind !== kind && !lower.includes(kind));
  row.hidden = !!hidden;
}

export function filterConsole(onlyRow) {
  const filter = filterNow();
  const rows = onlyRow ? [onlyRow] : $$('#consoleBox .line');
  for (const row of rows) hideFiltered(row, filter);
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
