// The operations mode's shared record, kept for the life of the page. The
// mode is on exactly while the last companion status reported "installed".

export const pro = {
  on: false,
  bridge: null,        // last answer of the companion status
  workspace: null,     // last workspace answer, with nextRestart and restartEnabled added
  deferred: false,     // the owner chose to set the companion up later
  prompting: false,    // a companion check is deciding whether to show the setup dialog
};

// An instant from the panel as local date and time; empty or the zero
// instant ("0001-…") means none.
export function fmtInstant(value) {
  const text = value === undefined || value === null ? '' : String(value);
  if (!text || text.startsWith('0001')) return 'Not scheduled';
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleString();
}

export const LOW_DISK = 5 * 1024 * 1024 * 1024;
