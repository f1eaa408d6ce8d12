// Connection handoff (network view, operations mode): the connection facts
// of the network view as a short text to copy or save.

import {$, el, setText} from '../core/dom.js';
import {current} from '../core/state.js';
import {toast} from '../core/toast.js';
import {downloadText} from './download.js';
import {addTool, wireSync} from './page.js';

const figure = (selector) => ($(selector) ? $(selector).textContent.trim() : '');

export function connectionSummary() {
  const name = ((current.config && current.config.serverName) || '').trim() || 'Minecraft';
  return [
    'Server: ' + name,
    'LAN address: ' + figure('#netLocalIp'),
    'Minecraft port: ' + figure('#netPort'),
    'Gateway: ' + figure('#netGateway'),
    'Router: ' + figure('#netRouterModel'),
    'Outside access: verify from a different network.',
  ].join('\n');
}

async function copySummary() {
  const summary = connectionSummary();
  setText('#handoffText', summary);
  try {
    await navigator.clipboard.writeText(summary);
    toast('Connection summary copied.');
  } catch (_) {
    toast('Clipboard unavailable. Use Export setup notes.', true);
  }
}

function build() {
  const {body, button} = addTool('network', 'handoff', 'Connection handoff');
  body.append(
    el('p', {class: 'muted small', text: 'The figures of the latest scan, ready to share with whoever sets up the router or joins.'}),
    el('pre', {class: 'handoff-text', id: 'handoffText'}),
    el('div', {class: 'btn-row tool-actions'},
      el('button', {type: 'button', class: 'btn primary', text: 'Copy connection summary', onclick: copySummary}),
      el('button', {type: 'button', class: 'btn', text: 'Export setup notes',
        onclick: () => downloadText('connection-notes.txt', connectionSummary())})));
  // The text follows the latest scan each time the dialog opens.
  button.addEventListener('click', () => setText('#handoffText', connectionSummary()), true);
}

wireSync();
build();
