// Backups view: the backup list, creating a backup and restoring one.

import {api} from '../api.js';
import {confirmAsk} from '../core/ask.js';
import {$, el} from '../core/dom.js';
import {fmtBytes, fmtTime, nonblank, text} from '../core/format.js';
import {current, setupDone} from '../core/state.js';
import {toast, toastError, withButton} from '../core/toast.js';
import {renderChecklist} from './dashboard.js';

export async function loadBackups() {
  if (!setupDone()) return;
  let answer;
  try { answer = await api('/api/backups'); } catch (err) { toastError(err); return; }
  const backups = Array.isArray(answer.backups) ? answer.backups : [];
  current.backups = backups;
  renderChecklist();
  const list = $('#backupList');
  if (!backups.length) {
    list.replaceChildren(el('li', {class: 'empty', text: 'No backups yet. Stop Minecraft, then create your first one.'}));
    return;
  }
  list.replaceChildren(...backups.map((backup) => el('li', {class: 'row'},
    el('div', {class: 'row-main'}, el('div', {class: 'row-title', text: backup.name}),
      el('div', {class: 'row-meta', text: fmtBytes(backup.size) + ' · ' + fmtTime(backup.modified)})),
    el('div', {class: 'row-actions'}, el('button', {type: 'button', class: 'btn small', disabled: !!answer.locked,
      text: 'Restore', onclick: () => restoreBackup(backup)})))));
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
}
