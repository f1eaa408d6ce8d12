// The current server's operations policy as the page changes it: every
// change sends the whole policy back with the changed fields, then reloads
// the workspace. Shared by the recovery and automation views.

import {api} from '../api.js';
import {pro} from '../core/mode.js';
import {toast, withButton} from '../core/toast.js';

// The policy of a server folder without a stored one.
const DEFAULT_POLICY = {backupMinutes: 0, keepBackups: 7, backupDestination: '', maintenance: false, jobs: []};

export const listOf = (value) => (Array.isArray(value) ? value : []);

// The last loaded policy, with the defaults for what it leaves out.
export function currentPolicy() {
  const policy = Object.assign({}, DEFAULT_POLICY, (pro.workspace && pro.workspace.policy) || {});
  policy.jobs = listOf(policy.jobs).map((job) => Object.assign({}, job));
  return policy;
}

// "pause-saving" or "stop" (also for a policy that never chose).
export const backupModeOf = (policy) => (policy && policy.backupMode === 'pause-saving' ? 'pause-saving' : 'stop');

// PUTs the whole policy with `changes` applied, reloads the workspace and
// confirms. Failures are thrown to the caller.
export async function saveProPolicy(changes, doneText) {
  if (!pro.workspace) throw new Error('The workspace has not loaded yet. Refresh the dashboard and try again.');
  const body = Object.assign(currentPolicy(), changes || {});
  await api('/api/pro/workspace', {method: 'PUT', body});
  await window.loadPro();
  toast(doneText || 'Policy saved');
}

// A long action: the button is disabled and reads "Working…" while it runs,
// the workspace is reloaded after it, and a failure becomes an error toast.
export function proBusy(button, action) {
  return withButton(button, async () => {
    try {
      await action();
    } finally {
      window.loadPro();
    }
  }, 'Working…');
}

// A random job ID (a UUID).
export function newJobId() {
  if (window.crypto && typeof window.crypto.randomUUID === 'function') return window.crypto.randomUUID();
  const bytes = window.crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
