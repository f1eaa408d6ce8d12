// The companion setup dialog (install or set up later), the welcome dialog
// shown after an install, and the out-of-date notice wherever the
// companion's state is shown.

import {api} from '../api.js';
import {openDialog, wireDialog} from '../core/dialog.js';
import {$, $$, inFormField, setText} from '../core/dom.js';
import {pro} from '../core/mode.js';
import {current, setupDone} from '../core/state.js';
import {toast} from '../core/toast.js';

let installing = false;

// Shows the companion's own notice (an out-of-date jar, for example) on the
// dashboard, in the status dialog and in the setup dialog.
export function renderBridgeNotice(bridge) {
  const notice = bridge && bridge.notice ? String(bridge.notice) : '';
  setText('#bridgeNoticeText', notice);
  $('#bridgeNotice').hidden = !notice;
  for (const box of [$('#deckNotice'), $('#companionNotice')]) {
    setText(box, notice);
    box.hidden = !notice;
  }
}

// Asks the panel whether the companion is installed and, when it is not,
// offers the setup dialog. Unless `force` is set, an owner who chose
// "later" is not asked again. Nothing is offered before the server is set
// up (the wizard comes first).
export async function checkProBridge(force) {
  if (pro.deferred && !force) return;
  if (pro.prompting) return;
  pro.prompting = true;
  try {
    if (!current.status) await window.refreshStatus();
    const bridge = await api('/api/pro/bridge');
    pro.bridge = bridge;
    renderBridgeNotice(bridge);
    if (bridge.installed) return;
    if (force) openSetup(); else offerWhenFree();
  } catch (err) {
    if (force) toast(err.message, true);
  } finally {
    pro.prompting = false;
  }
}

// The offer nobody asked for opens with the focus on its install button, so
// it never opens while the owner types in a field (the next key would press
// that button, which stops a running server) or over another dialog: it
// waits until the owner has left both.
let offerTimer = 0;
function offerWhenFree() {
  clearTimeout(offerTimer);
  if (pro.deferred || (pro.bridge && pro.bridge.installed) || $('#companionDialog').open) return;
  if (!setupDone() || !$('#setupOverlay').hidden) return;
  if (inFormField() || document.querySelector('dialog[open]')) {
    offerTimer = setTimeout(offerWhenFree, 1000);
    return;
  }
  openSetup();
}

function openSetup() {
  const dialog = $('#companionDialog');
  if (!installing) setText('#companionResult', '');
  openDialog(dialog, $('#companionInstallBtn'));
}

// The owner asked for the dialog (a button): a forced check, so the dialog
// also opens to repair an installed companion.
function openSetupAsked() {
  pro.deferred = false;
  openSetup();
  checkProBridge(true).catch(() => {});
}

async function install() {
  const button = $('#companionInstallBtn');
  if (installing) return;
  installing = true;
  button.disabled = true;
  $('#companionLaterBtn').disabled = true;
  setText('#companionResult', 'Stopping if needed, installing, and pairing…');
  $('#companionResult').classList.remove('error-text');
  try {
    const answer = await api('/api/pro/bridge/install', {method: 'POST', body: {confirm: true}});
    setText('#companionResult', 'Installed. Start Minecraft if it is stopped to connect live controls.');
    pro.deferred = false;
    $('#companionDialog').close();
    window.refreshStatus();
    window.loadPro();
    toast('Required Pro companion installed');
    showProWelcome(answer.restartError || '');
  } catch (err) {
    setText('#companionResult', err.message);
    $('#companionResult').classList.add('error-text');
  } finally {
    installing = false;
    button.disabled = false;
    $('#companionLaterBtn').disabled = false;
  }
}

function later() {
  if (installing) return;
  pro.deferred = true;
  $('#companionDialog').close();
  window.showView('dashboard');
}

// The welcome dialog after an install. `restartError` is the reason the
// server did not start again after the install, when it did not.
export function showProWelcome(restartError) {
  const box = $('#welcomeRestartError');
  setText(box, restartError ? 'The companion is installed, but Minecraft did not start again: ' + restartError : '');
  box.hidden = !restartError;
  openDialog($('#welcomeDialog'), $('#welcomeDoneBtn'));
}

export function wire() {
  const dialog = $('#companionDialog');
  wireDialog(dialog);
  wireDialog($('#welcomeDialog'));
  $('#companionInstallBtn').addEventListener('click', install);
  $('#companionLaterBtn').addEventListener('click', later);
  // Escape means "later" (never while an install runs).
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    later();
  });
  // Tab and Shift+Tab cycle between the two buttons.
  dialog.addEventListener('keydown', (event) => {
    if (event.key !== 'Tab') return;
    const buttons = [$('#companionInstallBtn'), $('#companionLaterBtn')];
    const at = buttons.indexOf(document.activeElement);
    event.preventDefault();
    const next = at < 0 ? 0 : (at + (event.shiftKey ? buttons.length - 1 : 1)) % buttons.length;
    buttons[next].focus();
  });
  $('#welcomeDoneBtn').addEventListener('click', () => {
    $('#welcomeDialog').close();
    window.showView('dashboard');
  });
  for (const button of $$('[data-companion-setup]')) button.addEventListener('click', openSetupAsked);
}
