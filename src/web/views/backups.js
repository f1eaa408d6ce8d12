// Backups view: the backup list, creating a backup and restoring one.

import {api} from '../api.js';
import {confirmAsk} from '../core/ask.js';
import {$, el} from '../core/dom.js';
import {fmtBytes, fmtTime, nonblank, text} from '../core/format.js';
import {current, setupDone} from '../core/state.js';
import {afterStatus} from '../core/status.js';
import {toast, toastError, withButton} from '../core/toast.js';
import {renderChecklist} from './dashboard.js';

export async function loadBackups() {
  if (!setupDone()) return;
  let answer;
  try { answer = await api('/api/backups'); } catch (err) { toastError(err); return; }
  const backups = Array.isArray(answer.backups) ? answer.backups : [];
  current.backups = backups;
  renderChecklist();
  showCreateState(!!answer.locked);
  const list = $('#backupList');
  if (!backups.length) {
    // The card itself offers the first backup.
    list.replaceChildren(el('li', {class: 'empty'},
      el('p', {text: 'No backups yet. Stop Minecraft, then create your first one.'}),
      el('button', {type: 'button', class: 'btn primary', id: 'firstBackupBtn', disabled: !!answer.locked,
        text: 'Create your first backup', onclick: createBackup})));
    return;
  }
  list.replaceChildren(...backups.map((backup) => el('li', {class: 'row'},
    el('div', {class: 'row-main'}, el('div', {class: 'row-title', text: backup.name}),
      el('div', {class: 'row-meta', text: fmtBytes(backup.size) + ' · ' + fmtTime(backup.modified)})),
    el('div', {class: 'row-actions'}, el('button', {type: 'button', class: 'btn small', disabled: !!answer.locked,
      text: 'Restore', onclick: () => restoreBackup(backup)})))));
}

// While the server runs the button is off, and says why.
const LOCKED_REASON = 'Stop Minecraft first: a backup needs the world files to stay still.';
function showCreateState(locked) {
  const button = $('#createBackupBtn');
  button.disabled = locked;
  button.title = locked ? LOCKED_REASON : '';
  const why = $('#createBackupWhy');
  if (why) { why.textContent = locked ? LOCKED_REASON : ''; why.hidden = !locked; }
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
  // The server's state changes between visits to the view.
  afterStatus((status) => {
    const busy = $('#createBackupBtn').textContent !== 'Create Backup';
    if (status && typeof status.running === 'boolean' && !busy) showCreateState(status.running);
  });
}
