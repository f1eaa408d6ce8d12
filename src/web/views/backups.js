// Backups view: the backup list (by date, time and label), creating,
// restoring, downloading and deleting a backup; and the dashboard's line
// on how old the last backup is.

import {api, apiPath} from '../api.js';
import {confirmAsk} from '../core/ask.js';
import {$, el} from '../core/dom.js';
import {fmtBytes, nonblank, text} from '../core/format.js';
import {pro} from '../core/mode.js';
import {followServerState, lockRestore} from '../core/restore_lock.js';
import {afterStatus, current, setupDone} from '../core/state.js';
import {toast, toastError, withButton} from '../core/toast.js';
import {backupParts, fmtAgo, fmtDateTime} from '../core/when.js';
import {renderChecklist} from './dashboard.js';

export async function loadBackups() {
  if (!setupDone()) return;
  let answer;
  try { answer = await api('/api/backups'); } catch (err) { toastError(err); return; }
  const backups = Array.isArray(answer.backups) ? answer.backups : [];
  current.backups = backups;
  renderChecklist();
  showCreateState(!!answer.locked);
  showLastBackup();
  const list = $('#backupList');
  if (!backups.length) {
    list.replaceChildren(emptyList(!!answer.locked));
    return;
  }
  list.replaceChildren(...backups.map((backup) => backupRow(backup, !!answer.locked)));
}

// The card itself offers the first backup. In the operations mode the list
// sits under the verified backups, whose own button makes new ones.
function emptyList(locked) {
  if (pro.on) {
    return el('li', {class: 'empty'},
      el('p', {text: 'No earlier manual backups. New backups are made with Create verified backup above.'}));
  }
  return el('li', {class: 'empty'},
    el('p', {text: 'No backups yet. Stop Minecraft, then create your first one.'}),
    el('button', {type: 'button', class: 'btn primary', id: 'firstBackupBtn', disabled: locked,
      text: 'Create your first backup', onclick: createBackup}));
}

function backupRow(backup, locked) {
  const {date, label} = backupParts(backup);
  const when = fmtDateTime(date);
  const meta = [fmtBytes(backup.size)];
  if (date) meta.push(fmtAgo(date));
  return el('li', {class: 'row backup-row', title: text(backup.name), 'data-name': text(backup.name)},
    el('div', {class: 'row-main'},
      el('div', {class: 'row-title'}, el('span', {text: when}), ' ', el('span', {class: 'tag soft', text: label})),
      el('div', {class: 'row-meta', text: meta.join(' · ')})),
    el('div', {class: 'row-actions'},
      lockRestore(el('button', {type: 'button', class: 'btn small restore-btn', text: 'Restore',
        onclick: () => restoreBackup(backup)}), locked),
      el('a', {class: 'btn small', href: apiPath('/api/backups/download', {name: text(backup.name)}),
        download: text(backup.name), text: 'Download', 'aria-label': 'Download the backup of ' + when})));
}

// "Last backup: 3 hours ago" on the dashboard, amber after a week.
const STALE_MS = 7 * 86400 * 1000;
function showLastBackup() {
  const line = $('#lastBackupAge');
  if (!line) return;
  const newest = (current.backups || [])[0];
  const date = newest ? backupParts(newest).date : null;
  line.hidden = !date;
  if (!date) return;
  line.textContent = 'Last backup: ' + fmtAgo(date);
  line.title = fmtDateTime(date);
  line.classList.toggle('warn', Date.now() - date.getTime() > STALE_MS);
}

// While the server runs the button is off, and says why.
const LOCKED_REASON = 'Stop Minecraft first: a backup needs the world files to stay still.';
function showCreateState(locked) {
  const button = $('#createBackupBtn');
  button.disabled = locked;
  button.title = locked ? LOCKED_REASON : '';
  const why = $('#createBackupWhy');
  if (why) { why.textContent = locked ? LOCKED_REASON : ''; why.hidden = !locked; }
  // The restore buttons follow every status answer on their own
  // (followServerState); the first-backup button follows here.
  const first = $('#firstBackupBtn');
  if (first) first.disabled = locked;
}

function createBackup() {
  return withButton($('#createBackupBtn'), async () => {
    await api('/api/backups/create', {method: 'POST', body: {label: 'manual'}});
    toast('Backup created.');
    loadBackups();
  }, 'Creating…');
}

async function restoreBackup(backup) {
  const ok = await confirmAsk('Restore backup',
    'Restore ' + text(backup.name) + '? The panel will create a pre-restore safety backup first.', 'Restore', true);
  if (!ok) return;
  toast('Restoring backup…');
  try {
    const answer = await api('/api/backups/restore', {method: 'POST', body: {name: backup.name}});
    toast(nonblank(answer.message, 'Backup restored.'));
  } catch (err) { toastError(err); }
  loadBackups();
}

export function onShow() {
  loadBackups();
}

export function wire() {
  $('#createBackupBtn').addEventListener('click', createBackup);
  followServerState();
  // The age line moves on while the page stays open.
  setInterval(showLastBackup, 60000);
  // The server's state changes between visits to the view.
  afterStatus((status) => {
    const busy = $('#createBackupBtn').textContent !== 'Create Backup';
    if (status && typeof status.running === 'boolean' && !busy) showCreateState(status.running);
  });
}
