// The dashboard's figures over time: the panel keeps the current server
// session's samples (the last hour), this module fetches them once and then
// only the new ones after each status answer, and draws a sparkline and a
// colour for the TPS, MSPT, server memory, CPU and player cards.

import {api, apiPath} from '../api.js';
import {$, setText} from '../core/dom.js';

const MIB = 1024 * 1024;
const KEEP = 720;  // the panel's own bound: an hour at the poll rate
const COLUMNS = ['at', 'tps', 'mspt', 'memory', 'players', 'cpu'];

const history = {pid: 0, last: 0, busy: false};
for (const key of COLUMNS) history[key] = [];

// The colour of a figure: '' (normal), 'warn' or 'bad'.
export function tpsLevel(tps) {
  if (!(tps > 0)) return '';
  return tps < 15 ? 'bad' : tps < 18 ? 'warn' : '';
}
export function msptLevel(mspt) {
  if (!(mspt > 0)) return '';
  return mspt > 66.7 ? 'bad' : mspt > 50 ? 'warn' : '';
}
// Against the allocation (-Xmx): the process also holds memory beyond its
// heap, so only well past the allocation is red.
export function memoryLevel(bytes, allocatedMB) {
  if (!(bytes > 0) || !(allocatedMB > 0)) return '';
  const share = bytes / (allocatedMB * MIB);
  return share >= 1.1 ? 'bad' : share >= 0.9 ? 'warn' : '';
}
export function cpuLevel(cpu) {
  if (!(cpu > 0)) return '';
  return cpu >= 95 ? 'bad' : cpu >= 85 ? 'warn' : '';
}

function append(answer) {
  const at = Array.isArray(answer.at) ? answer.at : [];
  for (let i = 0; i < at.length; i++) {
    if (at[i] <= history.last) continue;
    for (const key of COLUMNS) history[key].push(Number((answer[key] || [])[i]));
    history.last = at[i];
  }
  const extra = history.at.length - KEEP;
  if (extra > 0) for (const key of COLUMNS) history[key].splice(0, extra);
}

async function fetchNew(s, cfg) {
  if (history.busy) return;
  history.busy = true;
  try {
    if (s.pid !== history.pid) {
      for (const key of COLUMNS) history[key] = [];
      history.last = 0;
      history.pid = s.pid;
    }
    const answer = await api(apiPath('/api/status/history', history.last ? {since: history.last} : null));
    append(answer);
    drawLines(s, cfg);
  } catch (err) {
    // The sparklines wait for the next status answer.
  } finally {
    history.busy = false;
  }
}

function valueNode(id) { return $('#' + id); }
function card(id) { const node = valueNode(id); return node && node.closest('.metric'); }

function mark(id, level) {
  const node = card(id);
  if (!node) return;
  node.classList.toggle('warn', level === 'warn');
  node.classList.toggle('bad', level === 'bad');
}

// Zeros are unknown figures (the server has not reported yet), not lows.
const known = (values) => values.map((v) => (v > 0 ? v : NaN));

function drawLines(s, cfg) {
  const running = !!s.running;
  const show = (id, values, opts) => {
    const node = card(id);
    if (node) drawSparkline(node, running ? values : [], opts);
  };
  const allocated = (Number(cfg.maxMemoryMB) || 4096) * MIB;
  show('mTps', known(history.tps), {min: 0, max: 20, label: 'TPS over this session'});
  show('mMspt', known(history.mspt), {min: 0, max: 50, label: 'MSPT over this session'});
  show('mServerRam', known(history.memory), {min: 0, max: 0, mark: allocated, label: 'Server RAM against the allocation'});
  show('mCpu', history.cpu, {min: 0, max: 100, label: 'CPU over this session'});
  show('mPlayers', history.players, {min: 0, max: Math.max(1, Number((s.minecraft || {}).playersMax) || 0),
    label: 'Players over this session'});
}

// Called after the dashboard has written its figures: the "measuring…"
// placeholder, the colours and the sparklines.
export function renderFigureCards(s, cfg) {
  const sys = s.system || {};
  const running = !!s.running;
  const online = running && !!(s.minecraft && s.minecraft.online);
  const tps = Number(s.tps) || 0;
  const mspt = Number(s.mspt) || 0;
  if (online && !tps) setText('#mTps', 'measuring…');
  if (online && !mspt) setText('#mMspt', 'measuring…');
  if (running && !(Number(sys.serverMemory) > 0)) setText('#mServerRam', 'measuring…');
  mark('mTps', running ? tpsLevel(tps) : '');
  mark('mMspt', running ? msptLevel(mspt) : '');
  mark('mServerRam', running ? memoryLevel(Number(sys.serverMemory), Number(cfg.maxMemoryMB) || 4096) : '');
  mark('mCpu', cpuLevel(Number(sys.cpuPercent)));
  drawLines(s, cfg);
  if (running) fetchNew(s, cfg);
}

// ---------------------------------------------------------------------
// Sparklines: small inline-SVG line charts for the metric cards, one
// polyline in a fixed 100 × 24 box, stretched to the card's width.

const SVG = 'http://www.w3.org/2000/svg';
const SPARK_WIDTH = 100;
const SPARK_HEIGHT = 24;

// The vertical scale for `values` between `min` and `max` (max grows to the
// largest value that is finite): a value's y in the box, with the stroke
// kept inside it.
function sparkScale(values, min, max) {
  const top = Math.max(max, ...values.filter(Number.isFinite));
  const span = top - min || 1;
  const pad = 1.5;
  return (v) => pad + (1 - (Math.min(Math.max(v, min), top) - min) / span) * (SPARK_HEIGHT - 2 * pad);
}

// The polyline's points for `values` (oldest first) on the scale `y`.
// Values that are not finite are left out. Gives "" for fewer than two
// points.
function sparklinePoints(values, y) {
  const kept = [];
  values.forEach((v, i) => { if (Number.isFinite(v)) kept.push([i, v]); });
  if (kept.length < 2) return '';
  const last = values.length - 1 || 1;
  return kept.map(([i, v]) => ((i / last) * SPARK_WIDTH).toFixed(1) + ',' + y(v).toFixed(1)).join(' ');
}

// Draws into `card` (creating the SVG once there is a line to draw): the
// line, and an optional dashed reference line at `mark` (e.g. the memory
// allocation).
function drawSparkline(card, values, {min = 0, max = 0, mark, label}) {
  const y = sparkScale(values, min, Math.max(max, mark || 0));
  const points = sparklinePoints(values, y);
  let svg = card.querySelector('svg.spark');
  if (!svg) {
    if (!points) return;
    svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('class', 'spark');
    svg.setAttribute('viewBox', '0 0 ' + SPARK_WIDTH + ' ' + SPARK_HEIGHT);
    svg.setAttribute('preserveAspectRatio', 'none');
    svg.setAttribute('role', 'img');
    const ref = document.createElementNS(SVG, 'line');
    ref.setAttribute('class', 'spark-mark');
    ref.setAttribute('x1', '0');
    ref.setAttribute('x2', String(SPARK_WIDTH));
    const line = document.createElementNS(SVG, 'polyline');
    line.setAttribute('class', 'spark-line');
    line.setAttribute('vector-effect', 'non-scaling-stroke');
    ref.setAttribute('vector-effect', 'non-scaling-stroke');
    svg.append(ref, line);
    card.append(svg);
  }
  svg.querySelector('polyline').setAttribute('points', points);
  svg.dataset.points = String(points ? points.split(' ').length : 0);
  svg.setAttribute('aria-label', label || '');
  svg.hidden = !points;
  const ref = svg.querySelector('line');
  if (mark && points) {
    const at = y(mark).toFixed(1);
    ref.setAttribute('y1', at);
    ref.setAttribute('y2', at);
    ref.style.display = '';
  } else {
    ref.style.display = 'none';
  }
}
