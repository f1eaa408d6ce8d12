// The activity area: long work the panel is doing (downloads, backups,
// restores, installs, imports, the server's start-up) with a bar, the step
// and the amount done. It sits above the views, so it stays in sight when
// the owner changes view, and reads GET /api/progress: every few seconds
// while nothing runs, several times a second while something does.

import {api} from '../api.js';
import {$} from './dom.js';
import {fmtBytes, plural, text} from './format.js';

const IDLE_MS = 2000;
const BUSY_MS = 400;

let timer = 0;
let fast = false;
// Until then the looks stay frequent even while nothing runs: work the
// page just asked for may not have started at the first look.
let watchUntil = 0;
const WATCH_MS = 3000;

// "12 MB of 48 MB", "3 of 10 files", "42 %": what a task has done so far.
export function amountText(task) {
  const done = Number(task.done) || 0;
  const total = Number(task.total) || 0;
  if (task.unit === 'percent') return Math.min(100, done) + ' %';
  if (task.unit === 'bytes') {
    if (!total) return done ? fmtBytes(done) : '';
    return fmtBytes(done).replace('—', '0 B') + ' of ' + fmtBytes(total) + ' (' + percentOf(task) + ' %)';
  }
  if (task.unit === 'files') return done + ' of ' + plural(total, 'file');
  return '';
}

function percentOf(task) {
  const total = Number(task.total) || 0;
  if (task.unit === 'percent') return Math.min(100, Number(task.done) || 0);
  return total ? Math.min(100, Math.floor((Number(task.done) || 0) * 100 / total)) : 0;
}

function known(task) {
  return task.unit === 'percent' || (Number(task.total) || 0) > 0;
}

function row(task) {
  const item = document.createElement('div');
  item.className = 'work-item ' + text(task.state);
  item.dataset.kind = text(task.kind);
  // Which piece of work this is, across looks: two imports in a row show
  // the same words.
  item.dataset.id = text(task.id);
  const head = document.createElement('div');
  head.className = 'work-head';
  const title = document.createElement('strong');
  title.textContent = text(task.title);
  const step = document.createElement('span');
  step.className = 'work-step';
  step.textContent = task.state === 'running' ? text(task.step) : text(task.message);
  head.append(title, step);

  const bar = document.createElement('div');
  bar.className = 'work-bar';
  bar.setAttribute('role', 'progressbar');
  bar.setAttribute('aria-label', text(task.title));
  const fill = document.createElement('span');
  if (task.state !== 'running') {
    fill.style.width = '100%';
  } else if (known(task)) {
    const pct = percentOf(task);
    fill.style.width = pct + '%';
    bar.setAttribute('aria-valuemin', '0');
    bar.setAttribute('aria-valuemax', '100');
    bar.setAttribute('aria-valuenow', String(pct));
  } else {
    bar.classList.add('indefinite');
  }
  bar.append(fill);

  const amount = document.createElement('span');
  amount.className = 'work-amount';
  amount.textContent = task.state === 'running' ? amountText(task) : (task.state === 'done' ? 'Done' : 'Failed');
  item.append(head, bar, amount);
  return item;
}

export function renderActivity(tasks) {
  const box = $('#activity');
  if (!box) return;
  const list = Array.isArray(tasks) ? tasks : [];
  box.replaceChildren(...list.map(row));
  box.hidden = list.length === 0;
  // The setup wizard covers the page: it shows its own work (the Paper
  // download) inside itself.
  const setup = $('#setupActivity');
  if (setup) {
    const own = list.filter((task) => task.kind === 'setup');
    setup.replaceChildren(...own.map(row));
    setup.hidden = own.length === 0;
  }
}

async function poll() {
  let running = false;
  try {
    const answer = await api('/api/progress');
    const tasks = answer && Array.isArray(answer.tasks) ? answer.tasks : [];
    running = tasks.some((task) => task.state === 'running');
    renderActivity(tasks);
  } catch (_) {
    // The panel is away; the status line says so. Try again later.
  }
  fast = running || Date.now() < watchUntil;
  timer = setTimeout(poll, fast ? BUSY_MS : IDLE_MS);
}

// Looks again at once and then often: for the page's own long requests,
// which start work the next regular look would find only later.
export function watchActivity() {
  watchUntil = Date.now() + WATCH_MS;
  if (fast) return;
  clearTimeout(timer);
  fast = true;
  timer = setTimeout(poll, 150);
}

export function startActivity() {
  window.addEventListener('cobbleden:work', watchActivity);
  clearTimeout(timer);
  poll();
}
