// The Worlds & Profiles view of the operations mode: the world folders of
// the server folder with their sizes on request, world import from a ZIP
// (chosen in the import dialog or dropped onto the page, uploaded as the
// raw request body with progress), and the saved server profiles (save the
// active configuration, switch, remove; at most 20).
//
// A switch can lead to a server folder without the companion, where the
// operations mode is off. The profiles card then moves to the core
// automation view (where the mode's views lead while it is off) so that
// the owner can always switch back.

import {api, apiPath, apiUpload} from '../api.js';
import {confirmAsk} from '../core/ask.js';
import {$, el, setText} from '../core/dom.js';
import {fmtBytes, plural, text} from '../core/format.js';
import {pro} from '../core/mode.js';
import {current, refreshStatus, serverRunning} from '../core/state.js';
import {toast, toastError, withButton} from '../core/toast.js';
import {unsavedIn} from '../core/unsaved.js';
import {loadBackups} from './backups.js';
import {forgetFiles} from './files.js';
import {loadProperties, loadServerIcon} from './settings.js';
import {forgetStudio} from './studio.js';

const MAX_PROFILES = 20;
const UPLOAD_LIMIT = 2147483648;
const WORLD_NAME = /^[A-Za-z0-9_-]{1,64}$/;

const list = (value) => (Array.isArray(value) ? value : []);

// ---------------------------------------------------------------------
// Worlds

// Measured sizes by world name, kept while the page lives (the inventory
// itself reports none).
const measured = new Map();

function worldMeta(name) {
  const info = measured.get(name);
  if (!info) return 'Size not scanned yet';
  let line = fmtBytes(info.bytes) + ' · ' + plural(info.files, 'file');
  if (info.error) line += ' · ' + info.error;
  return line;
}

function worldRow(world) {
  const name = text(world.name);
  const meta = el('div', {class: 'row-meta', text: worldMeta(name)});
  // The world the server loads at start (Minecraft's default when unset).
  const levelName = current.properties ? text(current.properties['level-name']) || 'world' : '';
  return el('li', {class: 'row world-row', 'data-world': name},
    el('div', {class: 'row-main'},
      el('div', {class: 'row-title'}, name, name === levelName ? el('span', {class: 'tag', text: 'Loaded at start'}) : null),
      meta),
    el('div', {class: 'row-actions'},
      el('button', {type: 'button', class: 'btn small', text: 'Inspect size',
        onclick: (event) => inspect(event.currentTarget, name, meta)})));
}

function inspect(button, name, meta) {
  return withButton(button, async () => {
    const info = await api(apiPath('/api/pro/world', {name}));
    measured.set(name, info);
    setText(meta, worldMeta(name));
    toast('World size: ' + fmtBytes(info.bytes));
  }, 'Measuring…');
}

function renderWorlds(worlds) {
  const rows = list(worlds).map(worldRow);
  $('#worldList').replaceChildren(...(rows.length ? rows : [el('li', {class: 'empty', text: 'No recognized world folders yet.'})]));
}

// ---------------------------------------------------------------------
// World import

let uploading = false;

function importLine(message, kind) {
  const line = $('#worldResult');
  setText(line, message);
  line.dataset.kind = kind || '';
}

// Opens the import dialog, with a dropped file already chosen and a folder
// name suggested from its file name.
function openImport(file) {
  if (!uploading) {
    importLine('');
    $('#worldProgressBox').hidden = true;
  }
  if (file) {
    const picked = new DataTransfer();
    picked.items.add(file);
    $('#worldZip').files = picked.files;
    if (!uploading) {
      const suggested = file.name.replace(/\.zip$/i, '').replace(/[^A-Za-z0-9_-]+/g, '_').replace(/^_+|_+$/g, '').slice(0, 64);
      $('#worldName').value = suggested;
    }
  }
  window.panelDialog($('#worldImportDialog'));
  const name = $('#worldName');
  if (file && $('#worldImportDialog').open) { name.focus(); name.select(); }
}

function progress(sent, total) {
  const box = $('#worldProgressBox');
  box.hidden = false;
  const share = total > 0 ? Math.min(100, Math.round((sent / total) * 100)) : 0;
  $('#worldProgress').value = share;
  setText('#worldProgressText', sent >= total
    ? 'Uploaded. Checking every entry and unpacking…'
    : 'Uploading ' + fmtBytes(sent) + ' of ' + fmtBytes(total) + ' (' + share + '%)');
}

async function runImport(event) {
  event.preventDefault();
  if (uploading) return;
  const file = $('#worldZip').files[0];
  const name = $('#worldName').value.trim();
  if (!file || !name) {
    importLine('Choose a ZIP and a new world folder name', 'error');
    toast('Choose a ZIP and a new world folder name', true);
    return;
  }
  if (!WORLD_NAME.test(name)) {
    importLine('Use 1 to 64 letters, numbers, underscores or hyphens for the folder name, without spaces.', 'error');
    return;
  }
  if (file.size > UPLOAD_LIMIT) {
    importLine('This ZIP is larger than the 2 GiB upload limit.', 'error');
    return;
  }
  uploading = true;
  const go = $('#worldImportGo');
  const fields = [$('#worldZip'), $('#worldName')];
  for (const field of fields) field.disabled = true;
  go.disabled = true;
  setText(go, 'Importing…');
  importLine('');
  progress(0, file.size);
  try {
    const answer = await apiUpload(apiPath('/api/pro/world/import', {name}), file,
      {contentType: 'application/zip', onProgress: progress});
    const message = text(answer.message) || 'World folder imported.';
    importLine(message, 'good');
    toast(message);
    $('#worldZip').value = '';
    $('#worldName').value = '';
    window.loadPro();
  } catch (err) {
    importLine('Not imported: ' + err.message, 'error');
    toastError(err);
  } finally {
    uploading = false;
    for (const field of fields) field.disabled = false;
    $('#worldProgressBox').hidden = true;
    go.disabled = false;
    setText(go, 'Import ZIP');
  }
}

// A ZIP dropped anywhere on the page (but not on a file field) opens the
// import dialog with it, in the operations mode.
function wireDrop() {
  const hint = $('#worldDropHint');
  const carriesFiles = (event) => !!event.dataTransfer && Array.from(event.dataTransfer.types || []).includes('Files');
  const ours = (event) => pro.on && carriesFiles(event) && !(event.target instanceof HTMLInputElement && event.target.type === 'file');
  // Enter and leave events come in pairs for every element passed over;
  // the hint shows while the drag is anywhere over the page.
  let depth = 0;
  document.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    depth++;
    hint.hidden = !pro.on;
  });
  document.addEventListener('dragleave', (event) => {
    if (!carriesFiles(event)) return;
    depth = Math.max(0, depth - 1);
    if (!depth) hint.hidden = true;
  });
  document.addEventListener('dragover', (event) => {
    if (!ours(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('drop', (event) => {
    depth = 0;
    hint.hidden = true;
    if (!ours(event)) return;
    event.preventDefault();
    const file = event.dataTransfer.files[0];
    if (!file) return;
    if (!/\.zip$/i.test(file.name)) {
      toast('Drop a ZIP file of a world to import it.', true);
      return;
    }
    window.showView('worlds');
    openImport(file);
  });
}

// ---------------------------------------------------------------------
// Profiles

function profileRow(profile) {
  const cfg = profile.config || {};
  const active = !!current.config && text(cfg.serverDir) !== '' && text(cfg.serverDir) === text(current.config.serverDir);
  const name = text(profile.name);
  return el('li', {class: 'row profile-row'},
    el('div', {class: 'row-main'},
      el('div', {class: 'row-title'}, name, active ? el('span', {class: 'tag', text: 'Active folder'}) : null),
      el('div', {class: 'row-meta', text: text(cfg.serverName) + ' · ' + (Number(cfg.maxMemoryMB) || 0) + ' MB RAM'}),
      el('div', {class: 'row-meta mono', text: text(cfg.serverDir)})),
    el('div', {class: 'row-actions'},
      el('button', {type: 'button', class: 'btn small', text: 'Switch',
        onclick: (event) => switchTo(event.currentTarget, profile)}),
      el('button', {type: 'button', class: 'btn small ghost', text: 'Remove',
        onclick: (event) => remove(event.currentTarget, profile)})));
}

function renderProfiles(profiles) {
  const all = list(profiles);
  const rows = all.map(profileRow);
  $('#profileList').replaceChildren(...(rows.length ? rows : [el('li', {class: 'empty', text: 'No saved server profiles.'})]));
  setText('#profileCount', all.length + ' of ' + MAX_PROFILES + ' saved');
  const full = all.length >= MAX_PROFILES;
  $('#profileFull').hidden = !full;
  $('#profileSaveBtn').disabled = full;
}

function saveProfile(event) {
  event.preventDefault();
  return withButton($('#profileSaveBtn'), async () => {
    const name = $('#profileName').value.trim();
    await api('/api/pro/profiles', {method: 'POST', body: {action: 'save', name}});
    $('#profileName').value = '';
    toast('Profile saved: ' + name);
    await reloadProfiles();
  });
}

function remove(button, profile) {
  return withButton(button, async () => {
    const name = text(profile.name);
    if (!(await confirmAsk('Remove the profile ' + name + '?',
      'The saved configuration is forgotten. The server folder and its worlds are not touched.', 'Remove', true))) return;
    await api('/api/pro/profiles', {method: 'POST', body: {action: 'delete', id: text(profile.id)}});
    toast('Profile removed: ' + name);
    await reloadProfiles();
  });
}

function switchTo(button, profile) {
  return withButton(button, async () => {
    if (unsavedIn('settings')) {
      toast('Save or discard your unsaved server settings before switching profiles.', true);
      return;
    }
    const body = [];
    if (unsavedIn('files')) body.push('Your unsaved changes in the open file are discarded.');
    if (serverRunning()) body.push('Minecraft is running now: stop it first, or the panel refuses the switch.');
    if (!(await confirmAsk('Switch the active server configuration? The current server must be stopped.', body, 'Switch'))) return;
    try {
      await api('/api/pro/profiles', {method: 'POST', body: {action: 'switch', id: text(profile.id)}});
    } catch (err) {
      if (err.status === 409) {
        toast(err.message + ' — Stop Minecraft on the dashboard and wait for OFFLINE, then switch again.', true);
        return;
      }
      throw err;
    }
    // Everything shown so far belongs to the previous server folder.
    forgetStudio();
    forgetFiles();
    measured.clear();
    toast('Switched to the profile ' + text(profile.name));
    await refreshStatus();
    loadProperties();
    loadBackups();
    loadServerIcon();
    await window.loadPro();
    await reloadProfiles();
    if (pro.on && current.view === 'automation') window.showView('worlds');
  });
}

// ---------------------------------------------------------------------
// Drawing, and the profiles outside the operations mode

let drawn = null;

function render() {
  const ws = pro.workspace;
  if (!pro.on || !ws || ws === drawn) return;
  drawn = ws;
  renderWorlds(ws.worlds);
  renderProfiles(ws.profiles);
}

let listing = null;
let refused = false;

// With the mode off the workspace is closed, but the profile list answers
// while any saved profile's folder has the companion. Only the Automation
// view shows the card then, so the list is asked for when that view is on
// screen, once the companion check has answered; after a refusal it is not
// asked again until a profile action or a mode change.
function listProfilesOutside() {
  if (listing) return listing;
  if (pro.on || refused || !pro.bridge || current.view !== 'automation') return Promise.resolve();
  listing = (async () => {
    let profiles = [];
    try {
      profiles = list((await api('/api/pro/profiles')).profiles);
    } catch (err) {
      refused = err.status === 403;
      profiles = [];
    }
    if (pro.on) return;
    renderProfiles(profiles);
    $('#profilesCard').hidden = profiles.length === 0;
  })().finally(() => { listing = null; });
  return listing;
}

async function reloadProfiles() {
  if (pro.on) {
    drawn = null;
    await window.loadPro();
  } else {
    await listing;
    refused = false;
    await listProfilesOutside();
  }
}

function placeProfiles(on) {
  const card = $('#profilesCard');
  if (on) {
    refused = false;
    if (card.parentElement !== $('.worlds-columns')) $('.worlds-columns').append(card);
    card.hidden = false;
    drawn = null;
    render();
  } else {
    if (card.parentElement !== $('#view-automation')) {
      card.hidden = true;
      $('#view-automation').append(card);
    }
    listProfilesOutside();
  }
}

export function wire() {
  $('#worldImportBtn').addEventListener('click', () => openImport(null));
  $('#worldImportForm').addEventListener('submit', runImport);
  $('#profileForm').addEventListener('submit', saveProfile);
  wireDrop();
  const coreRender = window.renderPro;
  window.renderPro = (...args) => {
    coreRender(...args);
    render();
  };
  const coreShow = window.showView;
  window.showView = (name) => {
    coreShow(name);
    if (!pro.on && current.view === 'automation') listProfilesOutside();
  };
  const coreSync = window.syncProMode;
  window.syncProMode = (ready) => {
    coreSync(ready);
    placeProfiles(!!ready);
  };
}
