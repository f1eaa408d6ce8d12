// The plugin updater dialog of the plugins view (operations mode): the
// update notices of the last check with a per-project "Exclude from
// automation" choice, and the check, apply and rollback actions.
//
// The exclusions are edited on a copy of the automation settings last
// loaded; "Save update preferences" sends the whole settings back, so the
// restart interval and automatic updates stay as they were.

import {api} from '../api.js';
import {confirmAsk} from '../core/ask.js';
import {$, el, setText} from '../core/dom.js';
import {text} from '../core/format.js';
import {lockRestore, restoreLockedNow} from '../core/restore_lock.js';
import {toast, toastError, withButton} from '../core/toast.js';

// Where "Source and manual download" leads for a project.
const MODRINTH_PROJECT_PAGE = 'https://modrinth.com/plugin/';

export const ROLLBACK_QUESTION = 'Restore the plugin files from the last update batch? ' +
  'Plugin data folders keep what the plugins saved since the update, unless you tick the box below; ' +
  'the companion plugin is left as it is. The server must be stopped.';

const updater = {settings: null, excluded: {}};

function result(message, isError) {
  const line = $('#updResult');
  setText(line, message);
  line.classList.toggle('error-text', !!isError);
}

function noticeRow(notice) {
  const project = text(notice.project);
  const latest = text(notice.latest) || 'Unknown';
  const state = notice.error ? text(notice.error) : (notice.available ? 'Update available' : 'Current');
  const exclude = el('input', {type: 'checkbox', 'data-project': project});
  exclude.checked = !!updater.excluded[project];
  exclude.addEventListener('change', () => {
    if (exclude.checked) updater.excluded[project] = true;
    else delete updater.excluded[project];
  });
  const link = el('a', {href: MODRINTH_PROJECT_PAGE + encodeURIComponent(project), target: '_blank',
    rel: 'noopener noreferrer', text: 'Source and manual download'});
  return el('li', {class: 'row update-row' + (notice.available ? ' is-available' : '')},
    el('div', {class: 'row-main'},
      el('div', {class: 'row-title', text: text(notice.title) || project}),
      el('div', {class: 'row-meta', text: text(notice.current) + ' → ' + latest}),
      el('div', {class: 'row-meta update-state' + (notice.error ? ' error-text' : ''), text: state}),
      link),
    el('label', {class: 'check-row'}, exclude, el('span', {text: 'Exclude from automation'})));
}

function render(answer) {
  const settings = answer.settings || {};
  updater.settings = settings;
  updater.excluded = Object.assign({}, settings.excluded || {});
  const updates = Array.isArray(answer.updates) ? answer.updates : [];
  const list = $('#updList');
  if (!updates.length) {
    list.replaceChildren(el('li', {class: 'empty', text: 'No checks yet, or no supported installed plugins found.'}));
    return;
  }
  list.replaceChildren(...updates.map(noticeRow));
}

export async function loadUpdates() {
  try {
    render(await api('/api/automation'));
  } catch (err) {
    toastError(err);
  }
}

async function checkUpdates() {
  result('Checking installed plugins…');
  try {
    await api('/api/plugins/updates/check', {method: 'POST'});
    result('');
  } catch (err) {
    result(err.message, true);
    throw err;
  } finally {
    await loadUpdates();
  }
}

async function savePreferences() {
  const settings = updater.settings || {};
  const body = {
    excluded: updater.excluded,
    autoUpdate: !!settings.autoUpdate,
    restartMinutes: Number(settings.restartMinutes) || 0,
  };
  render(await api('/api/automation', {method: 'PUT', body}));
  result('Preferences saved.');
  toast('Preferences saved.');
}

async function applyUpdates() {
  try {
    await api('/api/plugins/updates/apply', {method: 'POST'});
    result('Updates applied');
    toast('Updates applied');
  } catch (err) {
    result(err.message, true);
    throw err;
  } finally {
    await loadUpdates();
  }
}

async function rollBack() {
  const restoreData = el('input', {type: 'checkbox', id: 'updRollbackData'});
  const choice = el('label', {class: 'check'}, restoreData,
    ' Also put plugin data folders back to the snapshot (what the plugins saved since the update is lost)');
  if (!await confirmAsk('Roll back plugin updates', [ROLLBACK_QUESTION, choice], 'Roll back', true)) return;
  try {
    const answer = await api('/api/plugins/updates/rollback', {method: 'POST', body: {restoreData: restoreData.checked}});
    const done = answer && answer.dataRolledBack
      ? 'Plugin batch restored, plugin data folders included'
      : 'Plugin batch restored; plugin data folders kept as they were';
    result(done);
    toast(done);
  } catch (err) {
    result(err.message, true);
    throw err;
  } finally {
    await loadUpdates();
  }
}

export function openUpdater() {
  result('');
  window.panelDialog($('#pluginUpdater'));
  loadUpdates();
}

export function wire() {
  $('#pluginUpdaterBtn').addEventListener('click', openUpdater);
  const busy = (selector, work, label) => {
    const button = $(selector);
    button.addEventListener('click', () => withButton(button, work, label));
  };
  busy('#updCheckBtn', checkUpdates, 'Checking…');
  busy('#updSaveBtn', savePreferences, 'Saving…');
  busy('#updApplyBtn', applyUpdates, 'Applying…');
  busy('#updRollbackBtn', rollBack, 'Restoring…');
  lockRestore($('#updRollbackBtn'), restoreLockedNow());
}
