// The page's client state, kept for the life of the page. The same record is
// shared with the later scripts as `current`.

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
