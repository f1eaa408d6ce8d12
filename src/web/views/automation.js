// The restart and update settings (the Automation view's "Restarts &
// updates" card) and the player tool of the players view.
//
// The settings card saves the whole automation settings: the exclusions
// last loaded are sent back unchanged, so saving here never drops a
// project the owner excluded from automatic updates elsewhere.

import {api} from '../api.js';
import {actionQuestion} from '../core/action_words.js';
import {confirmAsk} from '../core/ask.js';
import {$, inFormField, setText} from '../core/dom.js';
import {fmtInstant} from '../core/mode.js';
import {toast, toastError, withButton} from '../core/toast.js';
import {pageHead} from '../tools/page.js';

// The "settings" object of the last automation answer.
export const automation = {settings: null, answer: null};

function fill(answer) {
  const settings = answer.settings || {};
  automation.settings = settings;
  automation.answer = answer;
  window.proSettings = settings;
  const minutes = Number(settings.restartMinutes) || 0;
  if (!inFormField()) {
    $('#autoUpdate').checked = !!settings.autoUpdate;
    $('#autoRestartMinutes').value = String(minutes);
  }
  setText('#autoNextRestart', minutes
    ? 'Next restart: ' + fmtInstant(answer.nextRestart)
    : 'Scheduled restarts disabled.');
}

export async function loadAutomationSettings() {
  try {
    fill(await api('/api/automation'));
  } catch (err) {
    toastError(err);
  }
}

async function saveSettings() {
  const body = {
    excluded: (automation.settings && automation.settings.excluded) || {},
    autoUpdate: $('#autoUpdate').checked,
    restartMinutes: Number($('#autoRestartMinutes').value) || 0,
  };
  const line = $('#autoSaveResult');
  try {
    fill(await api('/api/automation', {method: 'PUT', body}));
    setText(line, 'Preferences saved.');
    line.classList.remove('error-text');
    toast('Preferences saved.');
    if (window.loadPro) window.loadPro();
  } catch (err) {
    setText(line, err.message);
    line.classList.add('error-text');
    toastError(err);
  }
}

async function applyPlayerAction() {
  const action = $('#playerAction').value;
  const name = $('#playerName').value.trim();
  if (!name) { toast('Enter a player name.', true); return; }
  if (!await confirmAsk('Player action', actionQuestion(action, name), 'Apply')) return;
  await api('/api/players/action', {method: 'POST', body: {action, name}});
  toast('Command sent');
}

export function wire() {
  // The card lives in the Automation view of the operations mode.
  $('#opsRestartSlot').hidden = false;
  const save = $('#autoSaveBtn');
  save.addEventListener('click', () => withButton(save, saveSettings, 'Saving…'));
  const apply = $('#playerApplyBtn');
  apply.addEventListener('click', () => withButton(apply, applyPlayerAction));
  $('#playerName').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') apply.click();
  });
  // The broadcast manager's button sits in the players view's tool row
  // (the operations mode's page head).
  const head = pageHead('tools');
  const row = head && head.querySelector('.tool-row');
  if (row) {
    const button = $('#playersBroadcastsBtn');
    button.classList.add('small');
    row.prepend(button);
  }
}
