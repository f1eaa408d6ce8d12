// The optional browser notification when Minecraft crashes or comes online.
// Off until the owner turns it on with the dashboard's switch (which asks the
// browser's permission at that moment); the choice is kept in this
// browser's storage. A notification is shown only while the page is hidden:
// an owner looking at the page sees the change there.

import {$, setText} from './dom.js';
import {afterStatus} from './state.js';

const KEY = 'cobbleden.notify';
const supported = () => typeof window.Notification === 'function';

let last = null;  // the previous status's state: {running, online}

function stored() {
  try { return localStorage.getItem(KEY) === 'on'; } catch (_) { return false; }
}
function store(on) {
  try {
    if (on) localStorage.setItem(KEY, 'on');
    else localStorage.removeItem(KEY);
  } catch (_) { /* private windows may refuse storage; the switch still works for this page */ }
}

const enabled = () => supported() && window.Notification.permission === 'granted' && stored();

function note(message) {
  const line = $('#notifyNote');
  setText(line, message);
  line.hidden = !message;
}

function drawSwitch() {
  const box = $('#notifySwitch');
  box.checked = enabled();
  if (!supported()) {
    box.disabled = true;
    note('This browser cannot show notifications.');
  } else if (stored() && window.Notification.permission === 'denied') {
    note('The browser blocks notifications for this page. Allow them in the site settings, then turn this on again.');
  }
}

async function toggle() {
  const box = $('#notifySwitch');
  if (!box.checked) { store(false); note(''); return; }
  let permission = window.Notification.permission;
  if (permission === 'default') {
    try { permission = await window.Notification.requestPermission(); } catch (_) { permission = 'denied'; }
  }
  const granted = permission === 'granted';
  store(granted);
  box.checked = granted;
  note(granted ? '' : 'The browser did not allow notifications for this page. Allow them in the site settings, then turn this on again.');
}

// What changed between two status answers worth telling an owner who is
// not looking: a crash (the process ended with an error) or the server
// coming online.
export function serverEvent(before, after, serverName) {
  if (!before) return null;
  const name = String(serverName || '').trim() || 'Your server';
  if (before.running && !after.running && after.exitError) {
    return {title: 'Minecraft stopped unexpectedly', body: name + ': ' + after.exitError + '. Open the panel to see the console.'};
  }
  if (!before.online && after.online) {
    return {title: 'Minecraft is online', body: name + ' is ready for players.'};
  }
  return null;
}

function onStatus(status) {
  if (!status || typeof status.running !== 'boolean') return;
  const now = {
    running: status.running,
    online: status.running && !!(status.minecraft && status.minecraft.online),
    exitError: String(status.lastExitError || '').trim(),
  };
  const event = serverEvent(last, now, status.config && status.config.serverName);
  last = now;
  if (!event || !enabled() || document.visibilityState !== 'hidden') return;
  try {
    const shown = new window.Notification(event.title, {body: event.body, tag: 'cobbleden-server'});
    shown.onclick = () => { window.focus(); shown.close(); };
  } catch (_) { /* some browsers allow notifications only from a service worker */ }
}

// `status` is the answer already drawn, if any: what changes after it is told.
export function startNotify(status) {
  const box = $('#notifySwitch');
  if (!box) return;
  drawSwitch();
  box.addEventListener('change', () => { toggle(); });
  if (status) onStatus(status);
  afterStatus(onStatus);
}
