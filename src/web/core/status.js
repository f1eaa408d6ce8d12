// The status refresh: one request at a time; a refresh asked for while one
// runs is done once more right after it. Each answer is drawn through the
// page-wide `renderStatus` (which later scripts may wrap), then handed to
// the listeners added with `afterStatus`.

import {api} from '../api.js';
import {takeFirstStatus} from './first_status.js';
import {current} from './state.js';
import {toastError} from './toast.js';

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
        toastError(err);
        continue;
      }
      current.status = status;
      current.config = status.config || {};
      window.renderStatus(status);
      for (const listener of listeners) listener(status);
    } while (statusAgain);
  } finally {
    statusBusy = false;
  }
}
