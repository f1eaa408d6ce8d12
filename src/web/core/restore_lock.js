// Restore buttons (class "restore-btn"), wherever they are in the page: a
// restore puts back the whole server folder, which the panel refuses while
// Minecraft runs, so the buttons are off then and say why. They follow the
// server's state between loads of their lists. Other things the panel puts
// back only while Minecraft is stopped (a file's earlier version, the last
// plugin update batch) use the same buttons with their own reason in
// data-locked-reason.

import {$$} from './dom.js';
import {afterStatus, serverRunning} from './state.js';

export const RESTORE_LOCKED_REASON = 'Stop Minecraft before restoring: a restore puts back the whole server folder.';

// One button, off (with the reason as its title) or on.
export function lockRestore(button, locked) {
  button.disabled = locked;
  if (locked) button.title = button.dataset.lockedReason || RESTORE_LOCKED_REASON;
  else button.removeAttribute('title');
  return button;
}

// Every restore button of the page.
export function lockRestores(locked) {
  for (const button of $$('.restore-btn')) lockRestore(button, locked);
}

// A new button starts in the state of the last status answer.
export const restoreLockedNow = () => serverRunning();

// Called once at start: every status answer sets the buttons again.
export function followServerState() {
  afterStatus((status) => {
    if (status && typeof status.running === 'boolean') lockRestores(status.running);
  });
}
