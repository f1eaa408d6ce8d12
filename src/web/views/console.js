// Console view: the console history and live event stream, the filter row,
// and the command form.

import {api, openConsoleStream} from '../api.js';
import {$, $$, el} from '../core/dom.js';
import {text} from '../core/format.js';
import {current} from '../core/state.js';
import {toastError} from '../core/toast.js';
import {serverAction, startBlocker} from './dashboard.js';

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
  // so the history stays in front of them. The stream starts first, so the
  // history may end with lines the stream has already brought: those are
  // drawn once.
  let early = [];
  let history = [];
  openConsoleStream((lines) => { if (early) early.push(...lines); else appendConsoleLines(lines); });
  api('/api/console/history')
    .then((answer) => {
      history = Array.isArray(answer.lines) ? answer.lines : [];
      appendConsoleLines(history);
    })
    .catch(toastError)
    .finally(() => { const waiting = early; early = null; appendConsoleLines(afterHistory(history, waiting)); });
}

// The stream's early lines that the history does not already hold: those
// the hub counted after the history's newest line (a stream's own notices
// carry no count and stay).
function afterHistory(history, early) {
  const newest = history.reduce((most, line) => Math.max(most, Number(line.seq) || 0), 0);
  return early.filter((line) => !(Number(line.seq) > 0 && Number(line.seq) <= newest));
}

// Lines waiting to be drawn. A flood of lines (thousands a second) is
// drawn in batches, at most every DRAW_EVERY_MS and in an animation frame,
// with one scroll each, and never more than the rows the console keeps; a
// single line after a quiet spell shows at the next frame.
//
// Rows sit in chunks of at most CHUNK_ROWS. The browser skips the chunks
// out of sight (styles.css: content-visibility), so a frame in a flood lays
// out only the rows in view, and the oldest rows go a chunk at a time.
const DRAW_EVERY_MS = 100;
// On a slow device the interval grows with what the last draw cost, so that
// drawing takes at most about 1/DRAW_SHARE of the time and the page keeps
// its frames; more lines then go into each draw.
const DRAW_SHARE = 5;
const DRAW_AT_MOST_EVERY_MS = 1000;
const CHUNK_ROWS = 40;
let pending = [];
let drawScheduled = false;
// Each scheduled draw has its own number: the frame and the timer of an
// earlier draw that has already happened must not draw the next batch early,
// or a flood gets a draw at every callback instead of one per interval.
let drawNumber = 0;
let lastDraw = 0;
let lastDrawCost = 0;
// Where the last draw scrolled the box to; while it is still there, the
// owner has not scrolled away and the view keeps following new lines, even
// when rows just drawn turned out taller than the browser first guessed.
let scrolledTo = -1;
const ROW = el('div', {class: 'line'}, el('span', {class: 'time'}), el('span', {class: 'text'}));
const CHUNK = el('div', {class: 'chunk'});

function appendConsoleLines(lines) {
  if (!lines.length) return;
  const at = Date.now();
  for (const line of lines) {
    if (!line || typeof line !== 'object') continue;
    const entry = {at, kind: CONSOLE_KINDS.has(line.kind) ? line.kind : 'info', time: text(line.time), text: text(line.text)};
    recent.push(entry);
    pending.push(entry);
  }
  if (recent.length > MAX_RECENT) recent.splice(0, recent.length - MAX_RECENT);
  if (pending.length > MAX_CONSOLE_ROWS) pending.splice(0, pending.length - MAX_CONSOLE_ROWS);
  if (drawScheduled) return;
  drawScheduled = true;
  const number = ++drawNumber;
  const draw = () => { if (drawScheduled && number === drawNumber) drawPending(); };
  const every = Math.min(DRAW_AT_MOST_EVERY_MS, Math.max(DRAW_EVERY_MS, DRAW_SHARE * lastDrawCost));
  const wait = Math.max(0, lastDraw + every - performance.now());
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
  // Read before anything changes, while the layout is still the one the
  // last frame made.
  const follow = !$('#consolePause').checked &&
    (box.scrollTop === scrolledTo || box.scrollHeight - box.scrollTop - box.clientHeight <= 70);
  const filter = filterNow();
  const filtering = !!(filter.query || filter.kind);
  let chunk = box.lastElementChild;
  if (!chunk || !chunk.classList.contains('chunk') || chunk.childElementCount >= CHUNK_ROWS) chunk = null;
  const fresh = document.createDocumentFragment();
  for (const line of lines) {
    if (!chunk || chunk.childElementCount >= CHUNK_ROWS) {
      chunk = CHUNK.cloneNode(false);
      fresh.append(chunk);
    }
    // One cloned row per line, filled as text: cheaper than building it.
    const row = ROW.cloneNode(true);
    row.className = 'line kind-' + line.kind;
    row.firstChild.textContent = line.time;
    row.lastChild.textContent = line.text;
    if (filtering) hideFiltered(row, filter);
    chunk.append(row);
  }
  box.append(fresh);
  trimRows(box);
  if (follow) scrollConsoleToEnd();
  lastDrawCost = performance.now() - lastDraw;
}

// Keeps the newest MAX_CONSOLE_ROWS rows: whole chunks first, then the
// oldest rows of the first one.
function trimRows(box) {
  let rows = 0;
  for (let part = box.firstElementChild; part; part = part.nextElementSibling) {
    rows += part.classList.contains('chunk') ? part.childElementCount : 1;
  }
  let extra = rows - MAX_CONSOLE_ROWS;
  while (extra > 0) {
    const first = box.firstElementChild;
    const count = first.classList.contains('chunk') ? first.childElementCount : 1;
    if (count <= extra) {
      first.remove();
      extra -= count;
    } else {
      const range = document.createRange();
      range.setStart(first, 0);
      range.setEnd(first, extra);
      range.deleteContents();
      extra = 0;
    }
  }
}

// A line shows when its text contains the search text (ignoring case) and,
// when a kind is chosen, it has that kind or its text names it.
function filterNow() {
  return {query: $('#consoleSearch').value.toLowerCase(), kind: $('#consoleKind').value};
}

// The query matches the line as shown, its time included ("12:03").
function hideFiltered(row, {query, kind}) {
  const lower = query || kind ? row.lastChild.textContent.toLowerCase() : '';
  const hidden = (query && !(row.firstChild.textContent + ' ' + lower).includes(query)) ||
    (kind && !row.classList.contains('kind-' + kind) && !lower.includes(kind));
  row.hidden = !!hidden;
}

export function filterConsole(onlyRow) {
  const filter = filterNow();
  const rows = onlyRow ? [onlyRow] : $$('#consoleBox .line');
  for (const row of rows) hideFiltered(row, filter);
}

function scrollConsoleToEnd() {
  const box = $('#consoleBox');
  if ($('#consolePause').checked) return;
  box.scrollTop = box.scrollHeight;
  scrolledTo = box.scrollTop;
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
  const start = $('#consoleStartBtn');
  const blocked = startBlocker(s);
  start.disabled = !!blocked;
  if (blocked) start.title = blocked; else start.removeAttribute('title');
}

export function onShow() {
  startConsole();  // opened before the page started it
  scrollConsoleToEnd();
}

export function wire() {
  $('#consoleSearch').addEventListener('input', () => filterConsole());
  $('#consoleKind').addEventListener('change', () => filterConsole());
  $('#clearConsoleBtn').addEventListener('click', () => $('#consoleBox').replaceChildren());
  $('#commandForm').addEventListener('submit', sendCommand);
  $('#consoleStartBtn').addEventListener('click', () => serverAction('start'));
}
