// The resource timeline of the operations dashboard: the last two hours of
// the workspace's samples (one every 30 seconds) for one chosen metric, on
// a canvas 230 pixels high and as wide as its box. After each drawing the
// canvas carries the number of points drawn in `data-points`.

import {$, setText} from '../core/dom.js';
import {plural} from '../core/format.js';
import {pro} from '../core/mode.js';
import {listOf} from './policy.js';

const HEIGHT = 230;
const MAX_POINTS = 240;
const GIB = 1024 * 1024 * 1024;
const GRID = '#344752';
const LABEL = '#95adbf';
const LINE = '#92c0ff';

const METRICS = {
  ram: {value: (s) => (Number(s.ram) || 0) / GIB, floor: 1, name: 'RAM in GiB'},
  cpu: {value: (s) => Number(s.cpu) || 0, floor: 100, name: 'Host CPU percentage'},
  tps: {value: (s) => Number(s.tps) || 0, floor: 20, name: 'TPS'},
  mspt: {value: (s) => Number(s.mspt) || 0, floor: 1, name: 'MSPT'},
};

const timeOf = (sample) => {
  const date = new Date(sample.time);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleTimeString([], {hour: '2-digit', minute: '2-digit'});
};

export function drawProChart() {
  const canvas = $('#proChart');
  if (!canvas) return;
  const width = canvas.clientWidth;
  if (!width) return;
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(HEIGHT * ratio);
  const ctx = canvas.getContext('2d');
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, width, HEIGHT);

  const samples = listOf(pro.workspace && pro.workspace.samples).slice(-MAX_POINTS);
  const key = METRICS[$('#proChartMetric').value] ? $('#proChartMetric').value : 'ram';
  const metric = METRICS[key];
  const values = samples.map(metric.value);
  const top = 1.1 * Math.max(metric.floor, ...values);

  ctx.font = '11px system-ui';
  ctx.lineWidth = 1;
  for (let i = 0; i <= 4; i++) {
    const y = 20 + 42 * i;
    ctx.strokeStyle = GRID;
    ctx.beginPath();
    ctx.moveTo(48, y + 0.5);
    ctx.lineTo(width - 12, y + 0.5);
    ctx.stroke();
    ctx.fillStyle = LABEL;
    ctx.fillText((top * (1 - i / 4)).toFixed(1), 2, y + 4);
  }

  const n = values.length;
  const xAt = (i) => (n > 1 ? 48 + (i / (n - 1)) * (width - 60) : 48);
  const yAt = (v) => 188 - (v / top) * 168;
  if (n) {
    ctx.strokeStyle = LINE;
    ctx.fillStyle = LINE;
    ctx.lineWidth = 2;
    ctx.lineJoin = 'round';
    ctx.beginPath();
    values.forEach((v, i) => (i ? ctx.lineTo(xAt(i), yAt(v)) : ctx.moveTo(xAt(i), yAt(v))));
    ctx.stroke();
    // Few points: mark each, so a short history does not look empty.
    if (n <= 60) {
      for (let i = 0; i < n; i++) {
        ctx.beginPath();
        ctx.arc(xAt(i), yAt(values[i]), 2.5, 0, 2 * Math.PI);
        ctx.fill();
      }
    }
    ctx.fillStyle = LABEL;
    ctx.fillText(timeOf(samples[0]), 48, 218);
    ctx.fillText(timeOf(samples[n - 1]), width - 90, 218);
  }
  canvas.dataset.points = String(n);
  canvas.dataset.metric = key;
  setText('#proChartHint', n
    ? plural(n, 'sample') + ' shown · ' + metric.name + ' · A sample is collected every 30 seconds while the operations mode is active.'
    : 'Collecting history. Your first sample arrives within 30 seconds.');
}

export function wire() {
  $('#proTimeline').hidden = false;
  $('#proChartMetric').addEventListener('change', drawProChart);
  let pending = 0;
  window.addEventListener('resize', () => {
    cancelAnimationFrame(pending);
    pending = requestAnimationFrame(() => { if (pro.on) drawProChart(); });
  });
}
