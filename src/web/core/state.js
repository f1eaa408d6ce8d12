// The page's client state, kept for the life of the page, and the status
// refresh that keeps it. The same record is shared with the later scripts as
// `current`.

import {answer, api} from '../api.js';
import {asSentence, dismissToast, toast} from './toast.js';
import {text} from './format.js';

const STATUS_FAILED = 'status-failed';

export const current = {
  status: null,
  config: null,
  properties: null,
  filePath: '',
  editorPath: '',
  consoleStarted: false,
  pendingAction: '',
  lastStartAttempt: 0,
  startupFailureShown: false,
  pendingEmblemDataUrl: undefined,
  setupInitialized: false,
  // Not part of the server's data: the page's own bookkeeping.
  actionAnswered: true,
  backups: null,
  view: 'dashboard',
};

export const setupDone = () => !!(current.config && current.config.firstRunDone);
export const serverRunning = () => !!(current.status && current.status.running);

// The host's total memory in megabytes from the status's system figures, or
// the assumed figure when the host did not report one.
export function hostMemoryMB(sys, assumedMB) {
  const total = Number(sys && sys.memoryTotal) || 0;
  return total > 0 ? total / 1048576 : assumedMB;
}

// ---------------------------------------------------------------------
// The status refresh: one request at a time; a refresh asked for while one
// runs is done once more right after it. Each answer is drawn through the
// page-wide `renderStatus` (which later scripts may wrap), then handed to
// the listeners added with `afterStatus`.

const listeners = [];
export const afterStatus = (listener) => { listeners.push(listener); };

let statusBusy = false;
let statusAgain = false;
export async function refreshStatus() {
  if (statusBusy) { statusAgain = true; return; }
  statusBusy = true;
  try {
    do {
      statusAgain = false;
      let status;
      try {
        status = await (takeFirstStatus() || api('/api/status'));
      } catch (err) {
        // One toast for a panel that does not answer, gone once it does.
        toast(asSentence(err && err.message ? err.message : text(err)), true, {key: STATUS_FAILED});
        continue;
      }
      dismissToast(STATUS_FAILED);
      current.status = status;
      current.config = status.config || {};
      window.renderStatus(status);
      for (const listener of listeners) listener(status);
    } while (statusAgain);
  } finally {
    statusBusy = false;
  }
}

// The page's head asks for the first status answer while the page still
// loads (window.firstStatus, a fetch under way); the first refresh takes
// it, once.
function takeFirstStatus() {
  const request = window.firstStatus;
  if (!request) return null;
  window.firstStatus = null;
  return answer(request);
}
