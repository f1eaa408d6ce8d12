// Server Settings view: identity and appearance, memory and process
// switches, the common server.properties values, the server icon, and
// starting over (forgetting or deleting the server).

import {api} from '../api.js';
import {ask, confirmAsk} from '../core/ask.js';
import {$, el, setText} from '../core/dom.js';
import {blank, fmtGB, text} from '../core/format.js';
import {DEFAULT_ACCENT, accentOf, renderIdentity, showEmblem} from '../core/identity.js';
import {current, hostMemoryMB, refreshStatus, serverRunning, setupDone} from '../core/state.js';
import {toast, toastError, withButton} from '../core/toast.js';
import {clearFieldError, rangeRefusal, showFieldError, wholeNumberIn} from '../core/field_check.js';
import {unsavedTracker} from '../core/unsaved.js';
import {forgetFiles} from './files.js';

// Edits stay in the form until saved or discarded.
const edits = unsavedTracker('settings', 'settingsUnsaved',
  'You have unsaved changes. Save them or discard them.');

// The fields the owner changed since the last save or discard; refills
// leave them alone.
const edited = new Set();

// Sets a field's value (or `checked`) unless the owner edited it.
function put(selector, value, prop = 'value') {
  const field = $(selector);
  if (!edited.has(field.id)) field[prop] = value;
}

// Refills the form from the configuration (the caller skips this while the
// keyboard focus is in a form field); unsaved edits are kept.
export function fillSettings(cfg, sys) {
  put('#setPanelName', text(cfg.panelName));
  put('#setServerName', text(cfg.serverName));
  put('#setSubtitle', text(cfg.serverSubtitle));
  put('#setAccent', accentOf(cfg.accent) || DEFAULT_ACCENT);
  const slider = $('#setMaxMem');
  slider.max = String(Math.max(8192, Math.floor(hostMemoryMB(sys, 32768) * 0.8)));
  put('#setMaxMem', String(cfg.maxMemoryMB || 4096));
  setText('#setMaxMemLabel', fmtGB(slider.value));
  put('#setMinMem', String(cfg.minMemoryMB || 2048));
  put('#setJava', blank(cfg.javaPath) ? 'java' : cfg.javaPath);
  put('#setAutoRestart', !!cfg.autoRestart, 'checked');
  put('#setStartOnLaunch', !!cfg.startOnPanelLaunch, 'checked');
}

export function renderDeleteOption(s) {
  const owned = !!s.serverOwned;
  $('#deleteServerBtn').disabled = !!s.running || !owned;
  setText('#deleteNote', owned
    ? 'This folder was created and ownership-marked by the panel. Full deletion is available while Minecraft is stopped.'
    : 'Protected folder: the panel will not automatically delete imported folders or older folders that lack its ownership marker.');
}

const PROPERTY_SWITCHES = [
  ['#propPvp', 'pvp', true],
  ['#propWhitelist', 'white-list', false],
  ['#propOnline', 'online-mode', true],
  ['#propCmdBlocks', 'enable-command-block', false],
];

// Loads the properties; fields with unsaved edits keep them.
export async function loadProperties() {
  if (!setupDone()) return;
  try {
    const props = await api('/api/properties');
    current.properties = props;
    fillProperties(props);
  } catch (err) { toastError(err); }
}

function pickOption(select, value, fallback) {
  const wanted = text(value).trim().toLowerCase();
  const known = Array.from(select.options).some((option) => option.value === wanted);
  select.value = known ? wanted : fallback;
}

function fillProperties(props) {
  const p = props || {};
  const has = (key) => typeof p[key] === 'string' && p[key].trim() !== '';
  put('#propMotd', text(p.motd));
  put('#propMaxPlayers', has('max-players') ? p['max-players'].trim() : '20');
  put('#propPort', has('server-port') ? p['server-port'].trim()
    : String((current.config && current.config.serverPort) || 25565));
  if (!edited.has('propDifficulty')) pickOption($('#propDifficulty'), p.difficulty, 'normal');
  if (!edited.has('propGamemode')) pickOption($('#propGamemode'), p.gamemode, 'survival');
  put('#propView', has('view-distance') ? p['view-distance'].trim() : '10');
  for (const [selector, key, fallback] of PROPERTY_SWITCHES) {
    put(selector, has(key) ? p[key].trim().toLowerCase() === 'true' : fallback, 'checked');
  }
}

function chooseEmblem(event) {
  const input = event.target;
  const file = input.files && input.files[0];
  if (!file) return;
  if (file.size > 1048576) {
    toast('Please use an emblem smaller than 1 MB.', true);
    input.value = '';
    return;
  }
  const reader = new FileReader();
  reader.onload = () => {
    current.pendingEmblemDataUrl = text(reader.result);
    showEmblem(current.pendingEmblemDataUrl);
    edits.mark();
    toast('New panel emblem selected. Press Save Changes to keep it.');
  };
  reader.onerror = () => { toast('Could not read that emblem image.', true); input.value = ''; };
  reader.readAsDataURL(file);
}

// The number fields of the properties card, with the range the game
// accepts; an empty field stands for its default.
const PROPERTY_NUMBERS = [
  ['#propMaxPlayers', 'Maximum players'],
  ['#propPort', 'Server port'],
  ['#propView', 'View distance'],
];

// Shows the first impossible value beside its field; true when all fit.
function propertyNumbersFit() {
  for (const [selector] of PROPERTY_NUMBERS) clearFieldError($(selector));
  for (const [selector, label] of PROPERTY_NUMBERS) {
    const input = $(selector);
    const min = Number(input.min);
    const max = Number(input.max);
    // Text the browser cannot read as a number reads as empty but is not.
    const empty = input.value.trim() === '' && !input.validity.badInput;
    if (empty || wholeNumberIn(input.value, min, max) !== null) continue;
    const refusal = rangeRefusal(label, min, max);
    showFieldError(input, refusal);
    toast(refusal, true);
    return false;
  }
  return true;
}

function saveSettings() {
  return withButton($('#saveSettingsBtn'), async () => {
    if (!propertyNumbersFit()) return;
    const cfg = Object.assign({}, current.config || {}, {
      panelName: $('#setPanelName').value.trim(),
      serverName: $('#setServerName').value.trim(),
      serverSubtitle: $('#setSubtitle').value.trim(),
      accent: $('#setAccent').value,
      emblemDataUrl: current.pendingEmblemDataUrl !== undefined ? current.pendingEmblemDataUrl
        : text(current.config && current.config.emblemDataUrl),
      maxMemoryMB: Number($('#setMaxMem').value) || 0,
      minMemoryMB: Number($('#setMinMem').value) || 0,
      javaPath: $('#setJava').value.trim() || 'java',
      autoRestart: $('#setAutoRestart').checked,
      startOnPanelLaunch: $('#setStartOnLaunch').checked,
    });
    const emblemChanged = text(cfg.emblemDataUrl) !== text(current.config && current.config.emblemDataUrl);
    current.config = await api('/api/config', {method: 'POST', body: cfg});
    current.pendingEmblemDataUrl = undefined;
    renderIdentity(current.config);
    $('#setEmblem').value = '';
    const value = (selector, fallback) => $(selector).value.trim() || fallback;
    // The one-line field drops the line break of a two-line MOTD; left as
    // shown, the MOTD is sent as it was read.
    const readMotd = text(current.properties && current.properties.motd);
    const shownMotd = $('#propMotd').value;
    const props = {
      'motd': readMotd.replace(/[\r\n]/g, '') === shownMotd ? readMotd : shownMotd,
      'max-players': value('#propMaxPlayers', '20'),
      'server-port': value('#propPort', '25565'),
      'difficulty': $('#propDifficulty').value,
      'gamemode': $('#propGamemode').value,
      'view-distance': value('#propView', '10'),
    };
    for (const [selector, key] of PROPERTY_SWITCHES) props[key] = $(selector).checked ? 'true' : 'false';
    await api('/api/properties', {method: 'POST', body: props});
    edited.clear();
    edits.clear();
    toast(emblemChanged ? 'Settings saved. Panel emblem updated. Restart Minecraft for startup-related changes.'
      : 'Settings saved. Restart Minecraft for startup-related changes.');
    refreshStatus();
  });
}

// ---------------------------------------------------------------------
// Server icon

export async function loadServerIcon() {
  if (!setupDone()) return;
  try {
    const answer = await api('/api/server/icon');
    const img = $('#iconPreview img');
    const usable = !!answer.exists && /^data:image\/png;base64,/.test(text(answer.dataUrl));
    if (usable) img.src = answer.dataUrl; else img.removeAttribute('src');
    img.hidden = !usable;
    $('#iconPreview span').hidden = usable;
    $('#removeIconBtn').disabled = !answer.exists;
  } catch (err) { toastError(err); }
}

function readFileAsDataURL(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(text(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

function loadImage(src) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('not an image'));
    img.src = src;
  });
}

// The centred square of the image, scaled to 64 x 64, as a PNG data URL.
function iconDataURL(img) {
  const side = Math.min(img.naturalWidth, img.naturalHeight);
  const sx = Math.floor((img.naturalWidth - side) / 2);
  const sy = Math.floor((img.naturalHeight - side) / 2);
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(img, sx, sy, side, side, 0, 0, 64, 64);
  return canvas.toDataURL('image/png');
}

async function chooseIcon(event) {
  const input = event.target;
  const file = input.files && input.files[0];
  if (!file) return;
  try {
    if (file.size > 5242880) { toast('Choose an image smaller than 5 MB.', true); return; }
    let source;
    try { source = await readFileAsDataURL(file); } catch (_) { toast('Could not read that image.', true); return; }
    let img;
    try { img = await loadImage(source); } catch (_) {
      toast('That file could not be opened as an image.', true);
      return;
    }
    if (!img.naturalWidth || !img.naturalHeight) { toast('That file could not be opened as an image.', true); return; }
    const answer = await api('/api/server/icon', {method: 'POST', body: {dataUrl: iconDataURL(img)}});
    toast(answer.restartRecommended
      ? 'Server icon saved. Restart Minecraft to make sure players see the new icon.' : 'Server icon saved.');
    loadServerIcon();
  } catch (err) {
    toastError(err);
  } finally {
    input.value = '';
  }
}

async function removeIcon() {
  if (!await confirmAsk('Remove icon', 'Remove the Minecraft server-list icon?', 'Remove Icon')) return;
  try {
    const answer = await api('/api/server/icon', {method: 'DELETE'});
    toast(answer.restartRecommended ? 'Server icon removed. Restart Minecraft to refresh it.' : 'Server icon removed.');
    loadServerIcon();
  } catch (err) { toastError(err); }
}

// ---------------------------------------------------------------------
// Start over

function forgetLocalServerState() {
  current.setupInitialized = false;
  edited.clear();
  edits.clear();
  forgetFiles();
}

async function forgetServer() {
  if (serverRunning()) { toast('Stop Minecraft before starting over.', true); return; }
  const ok = await confirmAsk('Forget this server',
    'Forget this server in the panel and return to the first-run wizard? This will NOT delete the Minecraft folder or panel backups.',
    'Forget Server');
  if (!ok) return;
  try {
    await api('/api/panel/reset', {method: 'POST', body: {keepAppearance: true}});
    forgetLocalServerState();
    toast('Server forgotten. The setup wizard is ready.');
    refreshStatus();
  } catch (err) { toastError(err); }
}

async function deleteServer() {
  const s = current.status || {};
  if (s.running) { toast('Stop Minecraft before permanently deleting the server.', true); return; }
  if (!s.serverOwned) { toast('This folder is protected because the panel did not record creating it.', true); return; }
  const folder = text(current.config && current.config.serverDir);
  const ok = await confirmAsk('PERMANENT DELETE', [
    'This permanently deletes:',
    el('ul', {class: 'plain-list'},
      el('li', {}, 'the server folder ', el('code', {text: folder})),
      el('li', {text: 'every world in it'}),
      el('li', {text: 'its plugins and configs'}),
      el('li', {text: 'its logs and server JARs'}),
      el('li', {text: 'the backups in the Backups view that were made of this server'})),
    'Backups made of your other servers stay.',
    'This cannot be undone.',
  ], 'Continue', true);
  if (!ok) return;
  const typed = await ask({
    title: 'PERMANENT DELETE',
    body: 'Type DELETE MY SERVER to confirm.',
    input: 'Confirmation',
    okLabel: 'Delete Forever',
    danger: true,
  });
  if (typed === null) return;
  if (typed.trim() !== 'DELETE MY SERVER') {
    toast('Deletion cancelled. The confirmation text did not match.', true);
    return;
  }
  try {
    const answer = await api('/api/server/delete-created', {method: 'POST', body: {confirm: typed}});
    forgetLocalServerState();
    current.properties = null;
    current.pendingAction = '';
    current.backups = [];
    toast(blank(answer.message) ? 'Server deleted. The setup wizard is ready.' : answer.message);
    refreshStatus();
  } catch (err) { toastError(err); }
}

// Drops the unsaved edits and shows the stored values again.
function discardSettings() {
  edited.clear();
  edits.clear();
  current.pendingEmblemDataUrl = undefined;
  $('#setEmblem').value = '';
  renderIdentity(current.config || {});
  fillSettings(current.config || {}, (current.status && current.status.system) || {});
  if (current.properties) fillProperties(current.properties);
  loadProperties();
}

function noteEdit(event) {
  // The server icon and the start-over buttons act at once; everything
  // else waits for Save Changes.
  if (event.target.id === 'iconFile' || event.target.id === 'setEmblem') return;
  if (event.target.closest('#settingsUnsaved') || !event.target.id) return;
  edited.add(event.target.id);
  edits.mark();
}

export function onShow() {
  if (setupDone()) { loadProperties(); loadServerIcon(); }
}

export function wire() {
  $('#saveSettingsBtn').addEventListener('click', saveSettings);
  $('#settingsBarSaveBtn').addEventListener('click', () => withButton($('#settingsBarSaveBtn'), saveSettings));
  $('#settingsDiscardBtn').addEventListener('click', discardSettings);
  $('#view-settings').addEventListener('input', noteEdit);
  $('#view-settings').addEventListener('change', noteEdit);
  $('#setMaxMem').addEventListener('input', () => setText('#setMaxMemLabel', fmtGB($('#setMaxMem').value)));
  $('#setEmblem').addEventListener('change', chooseEmblem);
  $('#iconFile').addEventListener('change', chooseIcon);
  $('#removeIconBtn').addEventListener('click', removeIcon);
  $('#reloadPropsBtn').addEventListener('click', loadProperties);
  $('#forgetBtn').addEventListener('click', forgetServer);
  $('#deleteServerBtn').addEventListener('click', deleteServer);
}
