// Plain values and the page's display formats.

export const text = (value) => (value === undefined || value === null ? '' : String(value));
export const blank = (value) => text(value).trim() === '';
export const nonblank = (value, fallback) => (blank(value) ? fallback : text(value).trim());
// The zero time ("0001-01-01T00:00:00Z") means never.
const isZeroTime = (value) => blank(value) || text(value).startsWith('0001');

// 1536 -> "1.5 KB", 10485760 -> "10 MB", 0 -> "—"
export function fmtBytes(value) {
  let n = Number(value);
  if (!n || !isFinite(n)) return '—';
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let unit = 0;
  while (Math.abs(n) >= 1024 && unit < units.length - 1) { n /= 1024; unit++; }
  const shown = unit === 0 || Math.abs(n) >= 10 ? String(Math.round(n)) : n.toFixed(1);
  return shown + ' ' + units[unit];
}

// Seconds -> "2d 5h", "3h 12m" or "0m"
export function fmtDuration(seconds) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  const days = Math.floor(s / 86400);
  const hours = Math.floor((s % 86400) / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  if (days) return days + 'd ' + hours + 'h';
  if (hours) return hours + 'h ' + minutes + 'm';
  return minutes + 'm';
}

// Made on first use: building a compact number format loads locale data,
// which costs a slow phone some 80 ms of its page start.
let compactFormat = null;
export const fmtCompact = (value) => {
  compactFormat ||= new Intl.NumberFormat(undefined, {notation: 'compact', maximumFractionDigits: 1});
  return compactFormat.format(Number(value) || 0);
};

// 4096 -> "4 GB", 1536 -> "1.5 GB"
export function fmtGB(megabytes) {
  const gb = (Number(megabytes) || 0) / 1024;
  return gb.toFixed(1).replace(/\.0$/, '') + ' GB';
}

export function fmtTime(value) {
  if (isZeroTime(value)) return '—';
  const date = new Date(value);
  return isNaN(date.getTime()) ? text(value) : date.toLocaleString();
}

// A count with its noun: plural(1, 'sample') -> "1 sample",
// plural(3, 'sample') -> "3 samples", plural(2, 'entry', 'entries').
// A count that is not a number ("?") keeps its text and takes the plural.
export function plural(count, one, many) {
  const n = typeof count === 'number' ? count : blank(count) ? NaN : Number(count);
  const shown = Number.isFinite(n) ? String(n) : text(count);
  return shown + ' ' + (n === 1 ? one : many || one + 's');
}
