// Support tools of both modes, in the players and support view: the support
// summary to attach to a request for help, and setting presets (a few
// configuration values saved in this browser under a name).

import {api} from '../api.js';
import {$, el, setText} from '../core/dom.js';
import {guidance} from '../core/guidance.js';
import {current, refreshStatus, serverRunning} from '../core/state.js';
import {toast, toastError, withButton} from '../core/toast.js';
import {downloadText} from './download.js';
import {useToolStyles} from './page.js';
import {STORAGE_UNAVAILABLE, readJSON, writeJSON} from './storage.js';

// ---------------------------------------------------------------------
// Support summary

export function supportSummary(status) {
  const s = status || {};
  const sys = s.system || {};
  return {
    panelRelease: 'alpha21',
    platform: sys.os || '',
    architecture: sys.arch || '',
    memoryTotal: Number(sys.memoryTotal) || 0,
    memoryUsed: Number(sys.memoryUsed) || 0,
    diskFree: Number(sys.diskFree) || 0,
    javaMajor: Number(sys.javaMajor) || 0,
    running: !!s.running,
    guidance: guidance(s),
  };
}

function exportSummary() {
  downloadText('panel-support-summary.json', JSON.stringify(supportSummary(current.status), null, 2) + '\n',
    'application/json');
}

// ---------------------------------------------------------------------
// Setting presets

const PRESETS_KEY = 'panel-setting-presets';
const PRESET_FIELDS = ['minMemoryMB', 'maxMemoryMB', 'serverName', 'serverSubtitle', 'accent'];
// Name → preset. A map, so that any name (even "__proto__") is just a
// name; presets saved while storage failed live on for this page.
let presets = new Map();

// Only the preset fields, with the types the configuration has.
function pick(source) {
  const out = {};
  for (const key of PRESET_FIELDS) {
    const value = source && source[key];
    if (key.endsWith('MB') ? Number.isFinite(value) : typeof value === 'string') out[key] = value;
  }
  return out;
}

// Takes the stored presets (another tab may have saved some); whether
// storage answered.
function readPresets() {
  const {ok, value} = readJSON(PRESETS_KEY, {});
  if (ok && value && typeof value === 'object' && !Array.isArray(value)) {
    presets = new Map(Object.entries(value).map(([name, preset]) => [name, pick(preset)]));
  }
  $('#presetStorage').hidden = ok;
  return ok;
}

function drawPresets() {
  const select = $('#presetList');
  const chosen = select.value;
  const names = Array.from(presets.keys()).sort((a, b) => a.localeCompare(b));
  select.replaceChildren(...names.map((name) => el('option', {value: name, text: name})));
  if (names.includes(chosen)) select.value = chosen;
  select.disabled = !names.length;
  $('#presetApplyBtn').disabled = !names.length;
  setText('#presetEmpty', names.length ? '' : 'No saved presets yet.');
}

function savePreset(event) {
  event.preventDefault();
  const name = $('#presetName').value.trim();
  if (!name) { toast('Enter a preset name.', true); return; }
  readPresets();
  presets.set(name, pick(current.config || {}));
  drawPresets();
  $('#presetList').value = name;
  $('#presetName').value = '';
  const stored = writeJSON(PRESETS_KEY, Object.fromEntries(presets));
  $('#presetStorage').hidden = stored;
  if (stored) toast('Preset saved'); else toast(STORAGE_UNAVAILABLE, true);
}

function applyPreset() {
  const preset = presets.get($('#presetList').value);
  if (!preset) return;
  if (serverRunning()) { toast('Stop the server before applying a preset', true); return; }
  return withButton($('#presetApplyBtn'), async () => {
    const cfg = Object.assign({}, current.config || {}, preset);
    await api('/api/config', {method: 'POST', body: cfg});
    await refreshStatus();
    toast('Preset applied');
  });
}

// ---------------------------------------------------------------------

function build() {
  useToolStyles();
  const card = el('div', {class: 'card support-card', id: 'supportCard'},
    el('h3', {text: 'Support & presets'}),
    el('div', {class: 'support-part'},
      el('div', {class: 'field-title', text: 'Support summary'}),
      el('p', {class: 'muted small', text: 'Platform, memory, drive, Java and start-up figures as a small JSON file to attach when you ask for help. No file contents, names or addresses are included.'}),
      el('button', {type: 'button', class: 'btn', id: 'supportExportBtn', text: 'Export support summary', onclick: exportSummary})),
    el('div', {class: 'support-part'},
      el('div', {class: 'field-title', text: 'Setting presets'}),
      el('p', {class: 'muted small', text: 'Memory, server name, subtitle and accent colour, saved in this browser under a name.'}),
      el('p', {class: 'notice warn small', id: 'presetStorage', role: 'status', hidden: true, text: STORAGE_UNAVAILABLE}),
      el('form', {class: 'inline-form', onsubmit: savePreset},
        el('label', {class: 'field'}, el('span', {text: 'Preset name'}),
          el('input', {type: 'text', id: 'presetName', maxlength: '60', autocomplete: 'off'})),
        el('button', {type: 'submit', class: 'btn', text: 'Save current settings'})),
      el('div', {class: 'inline-form'},
        el('label', {class: 'field'}, el('span', {text: 'Saved presets'}), el('select', {id: 'presetList'})),
        el('button', {type: 'button', class: 'btn', id: 'presetApplyBtn', text: 'Apply preset', onclick: applyPreset})),
      el('p', {class: 'muted small', id: 'presetEmpty'})));
  const body = $('#toolsBody');
  for (const placeholder of body.querySelectorAll(':scope > .placeholder')) placeholder.hidden = true;
  body.append(card);
  readPresets();
  drawPresets();
}

build();
