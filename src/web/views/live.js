// The live server panel of the players view: players with their
// inventories, loaded worlds and plugins, read from the companion, and the
// in-game actions (heal, kick, day, night, clear weather).

import {api} from '../api.js';
import {actionQuestion} from '../core/action_words.js';
import {confirmAsk} from '../core/ask.js';
import {$, el, setText} from '../core/dom.js';
import {plural} from '../core/format.js';
import {pro} from '../core/mode.js';
import {toast, toastError} from '../core/toast.js';
import {renderBridgeNotice} from './companion.js';

const list = (value) => (Array.isArray(value) ? value : []);
const num = (value) => {
  if (value === null || value === undefined || value === '') return '?';
  const n = Number(value);
  return Number.isFinite(n) ? String(Math.round(n * 10) / 10) : '?';
};

function connectionLine(bridge) {
  if (bridge.connected) {
    const captured = bridge.live && Number(bridge.live.capturedAt);
    const when = captured ? new Date(captured).toLocaleTimeString() : 'unknown';
    return 'Connected locally · data captured ' + when;
  }
  if (bridge.installed) return bridge.error ? String(bridge.error) : 'Installed. Start Minecraft to connect live data.';
  return 'Required companion is not installed.';
}

function fillList(target, items, emptyText, makeRow) {
  const box = $(target);
  const rows = items.map(makeRow);
  box.replaceChildren(...(rows.length ? rows : [el('li', {class: 'empty', text: emptyText})]));
}

function actionButton(label, action, target, shown) {
  return el('button', {type: 'button', class: 'btn small', text: label,
    onclick: (event) => runAction(event.currentTarget, action, target, shown)});
}

function playerRow(player) {
  let line = [player.world, 'Health ' + num(player.health), 'Food ' + num(player.food), 'Level ' + num(player.level)]
    .map((part) => String(part === undefined || part === null ? '' : part)).join(' · ');
  if (player.op === true) line += ' · Operator';
  const stacks = list(player.inventory);
  const inventory = el('details', {class: 'inventory'},
    el('summary', {text: 'Inventory summary'}),
    stacks.length
      ? el('ul', {class: 'inventory-list'}, stacks.map((stack) =>
        el('li', {text: 'Slot ' + stack.slot + ': ' + stack.material + ' × ' + stack.amount})))
      : el('p', {class: 'muted small', text: 'Empty inventory'}));
  const name = String(player.name || player.uuid || '');
  return el('li', {class: 'row live-row'},
    el('div', {class: 'row-main'},
      el('div', {class: 'row-title', text: name}),
      el('div', {class: 'row-meta', text: line}),
      inventory),
    el('div', {class: 'row-actions'},
      actionButton('Heal', 'heal', String(player.uuid || ''), name),
      actionButton('Kick', 'kick', String(player.uuid || ''), name)));
}

function worldRow(world) {
  const name = String(world.name || '');
  return el('li', {class: 'row live-row'},
    el('div', {class: 'row-main'},
      el('div', {class: 'row-title', text: name}),
      el('div', {class: 'row-meta',
        text: plural(num(world.players), 'player') + ' · ' + plural(num(world.loadedChunks), 'loaded chunk') + ' · ' +
          plural(num(world.entities), 'entity', 'entities')})),
    el('div', {class: 'row-actions'},
      actionButton('Day', 'world-day', name, name),
      actionButton('Night', 'world-night', name, name),
      actionButton('Clear weather', 'world-clear', name, name)));
}

function pluginRow(plugin) {
  return el('li', {class: 'row live-row'},
    el('div', {class: 'row-main'},
      el('div', {class: 'row-title', text: String(plugin.name || '')}),
      el('div', {class: 'row-meta', text: String(plugin.version || '') + ' · ' + (plugin.enabled ? 'Enabled' : 'Disabled')})));
}

export function renderLive(bridge) {
  setText('#liveConn', connectionLine(bridge));
  $('#liveConn').classList.toggle('is-connected', !!bridge.connected);
  const live = bridge.connected && bridge.live ? bridge.live : {};
  fillList('#livePlayers', list(live.players), 'No live online player data.', playerRow);
  fillList('#liveWorlds', list(live.worlds), 'No live world data.', worldRow);
  fillList('#livePlugins', list(live.plugins), 'No live plugin data.', pluginRow);
}

let liveBusy = null;
// Reads the companion's status and draws it; a failure keeps what is shown.
export function loadBridgeLive() {
  if (liveBusy) return liveBusy;
  liveBusy = (async () => {
    try {
      const bridge = await api('/api/pro/bridge');
      pro.bridge = bridge;
      renderBridgeNotice(bridge);
      renderLive(bridge);
    } catch (err) {
      toastError(err);
    } finally {
      liveBusy = null;
    }
  })();
  return liveBusy;
}

// `target` goes to the panel; `shown` is what the owner reads (a player's
// name instead of the UUID).
async function runAction(button, action, target, shown) {
  if (!(await confirmAsk(actionQuestion(action, shown), [], 'Apply'))) return;
  button.disabled = true;
  try {
    await api('/api/pro/bridge/action', {method: 'POST', body: {action, target}});
    await loadBridgeLive();
    toast('In-game action completed');
  } catch (err) {
    toastError(err);
  } finally {
    button.disabled = false;
  }
}

export function wire() {
  $('#liveRefreshBtn').addEventListener('click', () => loadBridgeLive());
}
