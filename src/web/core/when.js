// How long ago something happened, and what a backup archive's name says
// (when it was made and under which label), for lists that show people
// dates rather than file names.

import {text} from './format.js';

const UNITS = [['day', 86400], ['hour', 3600], ['minute', 60]];

// "just now", "1 minute ago", "3 hours ago", "12 days ago".
export function fmtAgo(when, now) {
  const then = when instanceof Date ? when.getTime() : new Date(when).getTime();
  if (!isFinite(then)) return '';
  const seconds = Math.max(0, Math.floor(((now === undefined ? Date.now() : now) - then) / 1000));
  for (const [unit, size] of UNITS) {
    const n = Math.floor(seconds / size);
    if (n >= 1) return n + ' ' + unit + (n === 1 ? '' : 's') + ' ago';
  }
  return 'just now';
}

// Archive names read YYYYMMDD-hhmmss.nnnnnnnnn-label.zip in the panel's
// local time.
const ARCHIVE = /^(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})\.\d{9}-(.+)\.zip$/i;

const LABELS = {
  'manual': 'Manual',
  'pre-restore': 'Safety copy before a restore',
  'before-update': 'Before a plugin update',
  'before-rollback': 'Before a plugin rollback',
  'pro-manual': 'Verified, manual',
  'pro-scheduled': 'Verified, scheduled',
  'before-pro-restore': 'Safety copy before a restore',
};

// {date, label}: when the archive was made (from its name, else its file
// time) and its label as people read it.
export function backupParts(backup) {
  const name = text(backup && backup.name);
  const m = ARCHIVE.exec(name);
  if (!m) {
    const date = new Date(text(backup && backup.modified));
    return {date: isFinite(date.getTime()) ? date : null, label: name};
  }
  const [, y, mo, d, h, mi, s, label] = m;
  const date = new Date(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s));
  const key = label.toLowerCase();
  return {date, label: LABELS[key] || label.replace(/[-_]+/g, ' ').trim()};
}

// "16 Dec 2026, 14:05" in the browser's own format.
export function fmtDateTime(date) {
  if (!date || !isFinite(date.getTime())) return '—';
  return date.toLocaleString(undefined, {dateStyle: 'medium', timeStyle: 'short'});
}
