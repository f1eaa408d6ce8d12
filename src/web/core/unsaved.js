// Unsaved edits of a view: once the owner changed something, the view keeps
// the edits until they are saved or discarded (status refreshes leave them
// alone), its navigation button carries a mark, a sticky bar keeps Save and
// Discard in reach, and leaving the page asks first.

import {$, setText} from './dom.js';

// The view names of the trackers that hold unsaved edits, one entry per
// tracker (a view may have more than one editor).
const dirtyTrackers = new Map();

window.addEventListener('beforeunload', (event) => {
  if (!dirtyTrackers.size) return;
  event.preventDefault();
  event.returnValue = '';
});

// Whether any editor of the view holds unsaved edits.
export const unsavedIn = (view) => Array.from(dirtyTrackers.values()).includes(view);

// `view` is the view name; `bar` the sticky bar's id, holding a
// `.unsaved-text` line. Returns the view's tracker.
export function unsavedTracker(view, bar, message) {
  let dirty = false;
  const key = {};
  const draw = (text) => {
    $('#' + bar).hidden = !dirty;
    if (dirty) setText($('.unsaved-text', $('#' + bar)), text || message);
    if (dirty) dirtyTrackers.set(key, view); else dirtyTrackers.delete(key);
    const nav = document.querySelector('.nav-btn[data-view="' + view + '"]');
    if (nav) nav.classList.toggle('unsaved', unsavedIn(view));
  };
  return {
    get dirty() { return dirty; },
    mark(text) { dirty = true; draw(text); },
    clear() { dirty = false; draw(); },
  };
}
