// The recovery view of the operations mode: creating a verified backup,
// the library of verified archives (filter, verify, restore with the typed
// RESTORE), the readiness line and the backup policy dialog. The earlier
// manual backups of the core view sit below it (moved by the mode switch).
//
// Verified archives stay reachable without the companion: while the mode is
// off, the core backups view shows them (when there are any) with Verify
// and Restore, from the panel's own ungated listing.

import {api} from '../api.js';
import {ask, confirmAsk} from '../core/ask.js';
import {$, $$, el, setText} from '../core/dom.js';
import {fmtBytes, fmtTime, plural, text} from '../core/format.js';
import {fmtInstant, pro} from '../core/mode.js';
import {lockRestore, restoreLockedNow} from '../core/restore_lock.js';
import {current} from '../core/state.js';
import {toast, toastError, withButton} from '../core/toast.js';
import {backupModeOf, currentPolicy, listOf, proBusy, saveProPolicy} from './policy.js';

const EMPTY_LIBRARY = 'No archives at this destination.';

// What the library shows, and a key of it, so an unchanged list is not
// redrawn under the owner's pointer.
let shownKey = null;

// ---------------------------------------------------------------------
// The library

function archiveKey(archives, error) {
  return JSON.stringify([error || '', archives.map((a) => [a.name, a.size, a.modified])]);
}

function renderLibrary(archives, error) {
  const key = archiveKey(archives, error);
  if (key === shownKey) return;
  shownKey = key;
  const list = $('#recArchives');
  if (!archives.length) {
    list.replaceChildren(el('li', {class: 'empty', text: error ? 'Backup destination: ' + error : EMPTY_LIBRARY}));
  } else {
    list.replaceChildren(...archives.map((archive) => el('li', {class: 'row archive-row'},
      el('div', {class: 'row-main'},
        el('div', {class: 'row-title', text: text(archive.name)}),
        el('div', {class: 'row-meta', text: fmtBytes(archive.size) + ' · ' + fmtTime(archive.modified)})),
      el('div', {class: 'row-actions'},
        el('button', {type: 'button', class: 'btn small', text: 'Verify', onclick: (e) => verifyArchive(e.currentTarget, archive)}),
        lockRestore(el('button', {type: 'button', class: 'btn small danger-text restore-btn', text: 'Restore',
          onclick: (e) => restoreArchive(e.currentTarget, archive)}), restoreLockedNow())))));
  }
  applyFilter();
}

// Hides the rows that do not contain the filter text (ignoring case).
export function applyFilter() {
  const needle = $('#recFilter').value.trim().toLowerCase();
  const rows = $$('#recArchives .archive-row');
  let visible = 0;
  for (const row of rows) {
    const show = !needle || row.textContent.toLowerCase().includes(needle);
    row.hidden = !show;
    if (show) visible++;
  }
  setText('#recFilterCount', visible + ' / ' + plural(rows.length, 'archive'));
}

// After an action on an archive: the workspace in the operations mode,
// else the ungated list.
function busy(button, action) {
  if (pro.on) return proBusy(button, action);
  return withButton(button, async () => {
    try { await action(); } finally { loadVerified(); }
  }, 'Working…');
}

function verifyArchive(button, archive) {
  return busy(button, async () => {
    await api('/api/pro/backups/verify', {method: 'POST', body: {name: archive.name}});
    toast('Archive integrity verified');
  });
}

async function restoreArchive(button, archive) {
  if (current.status && current.status.running) { toast('Stop the server before restoring', true); return; }
  const answer = await ask({
    title: 'Restore verified archive',
    body: 'Restore ' + text(archive.name) + '? This replaces the server contents. A safety backup is created first. Type RESTORE to continue.',
    input: 'Confirmation',
    okLabel: 'Restore',
    danger: true,
  });
  if (answer === null) return;
  if (answer !== 'RESTORE') {
    toast('Restore cancelled. Type RESTORE in capital letters to continue.', true);
    return;
  }
  await busy(button, async () => {
    await api('/api/pro/backups/restore', {method: 'POST', body: {name: archive.name, confirm: 'RESTORE'}});
    toast('Restore completed');
    window.refreshStatus();
  });
}

// The ungated list, for the core backups view while the mode is off.
export async function loadVerified() {
  if (pro.on) return;
  let answer;
  try { answer = await api('/api/pro/backups'); } catch (_) { answer = null; }
  if (pro.on) return;
  const archives = answer ? listOf(answer.backups) : [];
  $('#recArchiveCard').hidden = archives.length === 0;
  renderLibrary(archives, '');
}

// ---------------------------------------------------------------------
// Creating

async function createBackup() {
  const paused = backupModeOf(currentPolicy()) === 'pause-saving';
  const ok = await confirmAsk('Create verified backup', paused
    ? 'Create a full verified backup? A running server keeps running with saving paused while the world is copied.'
    : 'Create a full verified backup? A running server will stop and restart for a consistent copy.', 'Create');
  if (!ok) return;
  await proBusy($('#recCreateBtn'), async () => {
    const made = await api('/api/pro/backups/create', {method: 'POST'});
    toast('Verified backup: ' + text(made.name));
  });
}

// ---------------------------------------------------------------------
// The backup policy dialog

function nextBackupLine(ws, policy) {
  return Number(policy.backupMinutes) ? 'Next scheduled backup: ' + fmtInstant(ws.nextBackup) : 'Scheduled backups disabled';
}

function fillPolicyForm(policy) {
  $('#polMinutes').value = String(Number(policy.backupMinutes) || 0);
  $('#polKeep').value = String(Number(policy.keepBackups) || 7);
  $('#polDest').value = text(policy.backupDestination);
  const mode = backupModeOf(policy);
  for (const radio of $$('input[name="polMode"]')) radio.checked = radio.value === mode;
  $('#polHold').checked = !!policy.maintenance;
}

export function openPolicyDialog() {
  const dialog = $('#proPolicyDialog');
  fillPolicyForm(currentPolicy());
  window.panelDialog(dialog);
  if (dialog.open) $('#polMinutes').focus();
}

async function savePolicyForm(event) {
  event.preventDefault();
  const mode = ($('input[name="polMode"]:checked') || {}).value || 'stop';
  const changes = {
    backupMinutes: Number($('#polMinutes').value || 0),
    keepBackups: Number($('#polKeep').value || 0),
    backupDestination: $('#polDest').value.trim(),
    // "stop" is the default and is left out, so a stored policy that never
    // chose stays as it was.
    backupMode: mode === 'pause-saving' ? mode : undefined,
  };
  await withButton($('#polSaveBtn'), async () => {
    await saveProPolicy(changes);
    $('#proPolicyDialog').close();
  }, 'Saving…');
}

// The hold checkbox of the dialog or of the Automation view's card.
export function saveHold(checkbox, button) {
  return withButton(button, () => saveProPolicy({maintenance: checkbox.checked}), 'Saving…');
}

// ---------------------------------------------------------------------
// Drawing and the mode switch

export function render() {
  const ws = pro.workspace;
  if (!ws) return;
  const policy = currentPolicy();
  const archives = listOf(ws.backups);
  if (archives.length) {
    const latest = archives[0];
    setText('#recReadiness', plural(archives.length, 'archive') + '. Latest: ' + fmtTime(latest.modified) + '. Verify an archive before relying on it.');
  } else {
    setText('#recReadiness', 'Create your first verified archive.');
  }
  const next = nextBackupLine(ws, policy);
  setText('#recNext', next);
  setText('#polNext', next);
  if (!$('#proPolicyDialog').open) fillPolicyForm(policy);
  renderLibrary(archives, ws.backupError || '');
}

// The library sits in the recovery panel in the operations mode, and at
// the end of the core backups view otherwise (shown only when it has
// archives).
export function syncMode(on) {
  const card = $('#recArchiveCard');
  if (on) {
    $('#proLibrary').after(card);
    card.hidden = false;
  } else {
    $('#view-backups').append(card);
    card.hidden = true;
    if (current.view === 'backups') loadVerified();
  }
  shownKey = null;
}

export function onShow() {
  if (!pro.on) loadVerified();
}

export function wire() {
  $('#recCreateBtn').addEventListener('click', () => createBackup().catch(toastError));
  for (const button of $$('[data-open-policy]')) button.addEventListener('click', openPolicyDialog);
  $('#proPolicyForm').addEventListener('submit', (event) => savePolicyForm(event));
  $('#polHoldBtn').addEventListener('click', (event) => saveHold($('#polHold'), event.currentTarget));
  $('#recFilter').addEventListener('input', applyFilter);
}
