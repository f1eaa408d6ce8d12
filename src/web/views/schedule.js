// The Automation view's own cards in the operations mode: the maintenance
// hold, the recurring console tasks, and the scheduled backups with their
// templates. Every change saves the whole policy (policy.js).

import {confirmAsk} from '../core/ask.js';
import {$, el, setText} from '../core/dom.js';
import {plural, text} from '../core/format.js';
import {fmtInstant, pro} from '../core/mode.js';
import {toast, withButton} from '../core/toast.js';
import {currentPolicy, newJobId, saveProPolicy} from './policy.js';
import {saveHold} from './recovery.js';

// Backup schedule templates: interval in minutes and scheduled archives kept.
export const TEMPLATES = {
  daily: {backupMinutes: 1440, keepBackups: 7},
  six: {backupMinutes: 360, keepBackups: 12},
  manual: {backupMinutes: 0, keepBackups: 7},
};

// The hold checkbox follows the stored policy unless the owner has changed
// it and not saved yet.
let holdTouched = false;

function renderTasks(jobs) {
  const list = $('#opsTaskList');
  if (!jobs.length) {
    list.replaceChildren(el('li', {class: 'empty', text: 'No recurring commands.'}));
    return;
  }
  list.replaceChildren(...jobs.map((job) => el('li', {class: 'row task-row' + (job.enabled ? '' : ' is-paused')},
    el('div', {class: 'row-main'},
      el('div', {class: 'row-title mono', text: text(job.command)}),
      el('div', {class: 'row-meta', text: 'Every ' + plural(job.minutes, 'minute') + ' · ' + (job.enabled ? 'Enabled' : 'Paused')})),
    el('div', {class: 'row-actions'},
      el('button', {type: 'button', class: 'btn small', text: job.enabled ? 'Pause' : 'Enable',
        onclick: (e) => changeJobs(e.currentTarget, (all) => all.map((j) => (j.id === job.id ? Object.assign(j, {enabled: !j.enabled}) : j)))}),
      el('button', {type: 'button', class: 'btn small danger-text', text: 'Remove',
        onclick: (e) => changeJobs(e.currentTarget, (all) => all.filter((j) => j.id !== job.id))})))));
}

function changeJobs(button, change) {
  return withButton(button, () => saveProPolicy({jobs: change(currentPolicy().jobs)}), 'Working…');
}

async function addTask(event) {
  event.preventDefault();
  const command = $('#opsTaskCommand').value.trim();
  if (!command) { toast('Enter a console command to add.', true); $('#opsTaskCommand').focus(); return; }
  const minutes = Number($('#opsTaskMinutes').value || 60);
  await withButton($('#opsTaskAddBtn'), async () => {
    const jobs = currentPolicy().jobs;
    jobs.push({id: newJobId(), command, minutes, enabled: true});
    await saveProPolicy({jobs});
    $('#opsTaskCommand').value = '';
  }, 'Working…');
}

async function applyTemplate(button) {
  const template = TEMPLATES[button.dataset.template];
  if (!template) return;
  const ok = await confirmAsk('Backup schedule', 'Apply this backup schedule? Scheduled backups can stop and restart Minecraft.', 'Apply');
  if (!ok) return;
  await withButton(button, () => saveProPolicy(template, 'Backup template applied'), 'Working…');
}

// 1440 -> "Every day", 360 -> "Every 6 hours", 90 -> "Every 90 minutes"
export function fmtEvery(minutes) {
  if (minutes % 1440 === 0) return minutes === 1440 ? 'Every day' : 'Every ' + minutes / 1440 + ' days';
  if (minutes % 60 === 0) return minutes === 60 ? 'Every hour' : 'Every ' + minutes / 60 + ' hours';
  return 'Every ' + plural(minutes, 'minute');
}

export function render() {
  const ws = pro.workspace;
  if (!ws) return;
  const policy = currentPolicy();
  if (!holdTouched) $('#opsHold').checked = !!policy.maintenance;
  setText('#opsHoldState', policy.maintenance ? 'On' : 'Off');
  $('#opsHoldState').classList.toggle('soft', !policy.maintenance);
  renderTasks(policy.jobs);
  const minutes = Number(policy.backupMinutes) || 0;
  let line = minutes
    ? fmtEvery(minutes) + ', keeping ' + policy.keepBackups + ' scheduled archives. Next scheduled backup: ' + fmtInstant(ws.nextBackup)
    : 'Scheduled backups disabled';
  if (minutes && policy.maintenance) line += ' (held)';
  setText('#opsBackupLine', line);
  for (const button of document.querySelectorAll('[data-template]')) {
    const t = TEMPLATES[button.dataset.template];
    const active = t.backupMinutes === minutes && (minutes === 0 || t.keepBackups === Number(policy.keepBackups));
    button.classList.toggle('active', active);
    button.setAttribute('aria-pressed', active ? 'true' : 'false');
  }
}

export function wire() {
  for (const id of ['#opsHoldCard', '#opsTasksCard']) $(id).hidden = false;
  $('#opsHold').addEventListener('change', () => { holdTouched = true; });
  $('#opsHoldSaveBtn').addEventListener('click', async (event) => {
    await saveHold($('#opsHold'), event.currentTarget);
    holdTouched = false;
    render();
  });
  $('#opsTaskForm').addEventListener('submit', addTask);
  for (const button of document.querySelectorAll('[data-template]')) {
    button.addEventListener('click', () => applyTemplate(button));
  }
}
