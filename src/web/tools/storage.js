// The browser's local storage, for the few things the page keeps on this
// computer only (saved commands, runbook notes, setting presets). Storage
// may be switched off, full or refused by the browser: every access is
// wrapped, a failure is reported as `ok: false`, and the caller keeps working
// from memory.

import {current} from '../core/state.js';

export const STORAGE_UNAVAILABLE = 'Browser storage is unavailable. Export notes before closing.';

// Reading `window.localStorage` itself throws where storage is refused.
function store() {
  try { return window.localStorage || null; } catch (_) { return null; }
}

// {ok, value}: the stored JSON value, or `fallback` when nothing (or
// nothing readable) is stored; ok is false only when storage failed.
export function readJSON(key, fallback) {
  const s = store();
  if (!s) return {ok: false, value: fallback};
  let raw;
  try { raw = s.getItem(key); } catch (_) { return {ok: false, value: fallback}; }
  if (raw === null) return {ok: true, value: fallback};
  try { return {ok: true, value: JSON.parse(raw)}; } catch (_) { return {ok: true, value: fallback}; }
}

// Whether the value was stored.
export function writeJSON(key, value) {
  const s = store();
  if (!s) return false;
  try { s.setItem(key, JSON.stringify(value)); return true; } catch (_) { return false; }
}

// The current server folder, as the key part of its stored tools.
export function serverFolder() {
  const dir = current.config && current.config.serverDir;
  return typeof dir === 'string' && dir ? dir : 'default';
}

const toolsKey = (folder) => 'panel-pro-tools:' + folder;

// The stored tools of one server folder: {ok, commands, runbook}.
export function readTools(folder) {
  const {ok, value} = readJSON(toolsKey(folder), null);
  const v = value && typeof value === 'object' ? value : {};
  const commands = (Array.isArray(v.commands) ? v.commands : [])
    .filter((c) => c && typeof c.label === 'string' && typeof c.command === 'string')
    .map((c) => ({label: c.label, command: c.command}));
  return {ok, commands, runbook: typeof v.runbook === 'string' ? v.runbook : ''};
}

// Changes one part of a server folder's stored tools; whether it was stored.
export function writeTools(folder, change) {
  const {ok, commands, runbook} = readTools(folder);
  if (!ok) return false;
  return writeJSON(toolsKey(folder), Object.assign({commands, runbook}, change));
}
