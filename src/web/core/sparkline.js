// Small inline-SVG line charts for the metric cards. No chart library: one
// polyline in a fixed 100 × 24 box, stretched to the card's width.

const SVG = 'http://www.w3.org/2000/svg';
export const SPARK_WIDTH = 100;
export const SPARK_HEIGHT = 24;

// The polyline's points for `values` (oldest first) between `min` and `max`
// (max grows to the largest value). Values that are not finite are left
// out. Gives "" for fewer than two points.
export function sparklinePoints(values, min, max) {
  const kept = [];
  values.forEach((v, i) => { if (Number.isFinite(v)) kept.push([i, v]); });
  if (kept.length < 2) return '';
  const top = Math.max(max, ...kept.map(([, v]) => v));
  const span = top - min || 1;
  const last = values.length - 1 || 1;
  const pad = 1.5;  // keeps the stroke inside the box
  return kept.map(([i, v]) => {
    const x = (i / last) * SPARK_WIDTH;
    const y = pad + (1 - (Math.min(Math.max(v, min), top) - min) / span) * (SPARK_HEIGHT - 2 * pad);
    return x.toFixed(1) + ',' + y.toFixed(1);
  }).join(' ');
}

// Draws into `card` (creating the SVG once): the line, and an optional
// dashed reference line at `mark` (e.g. the memory allocation).
export function drawSparkline(card, values, {min = 0, max = 0, mark, label}) {
  let svg = card.querySelector('svg.spark');
  if (!svg) {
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
  const points = sparklinePoints(values, min, Math.max(max, mark || 0));
  svg.querySelector('polyline').setAttribute('points', points);
  svg.dataset.points = String(points ? points.split(' ').length : 0);
  svg.setAttribute('aria-label', label || '');
  svg.hidden = !points;
  const ref = svg.querySelector('line');
  if (mark && points) {
    const top = Math.max(max, mark, ...values.filter(Number.isFinite));
    const y = 1.5 + (1 - (mark - min) / ((top - min) || 1)) * (SPARK_HEIGHT - 3);
    ref.setAttribute('y1', y.toFixed(1));
    ref.setAttribute('y2', y.toFixed(1));
    ref.hidden = false;
    ref.style.display = '';
  } else {
    ref.style.display = 'none';
  }
}
