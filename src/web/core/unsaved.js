// Unsaved edits of a view: once the owner changed something, the view keeps
// the edits until they are saved or discarded (status refreshes leave them
// alone), its navigation button carries a mark, a sticky bar keeps Save and
// Discard in reach, and leaving the page asks first.

import {$, setText} from './dom.js';

const dirtyViews = new Set();

window.addEventListener('beforeunload', (event) => {
  if (!dirtyViews.size) return;
  event.preventDefault();
  event.returnValue = '';
});

// `view` is the view name; `bar` the sticky bar's id, holding a
// `.unsaved-text` line. Returns the view's tracker.
export function unsavedTracker(view, bar, message) {
  let dirty = false;
  const draw = (text) => {
    $('#' + bar).hidden = !dirty;
    if (dirty) setText($('.unsaved-text', $('#' + bar)), text || message);
    const nav = document.querySelector('.nav-btn[data-view="' + view + '"]');
    if (nav) nav.classList.toggle('unsaved', dirty);
    if (dirty) dirtyViews.add(view); else dirtyViews.delete(view);
  };
  return {
    get dirty() { return dirty; },
    mark(text) { dirty = true; draw(text); },
    clear() { dirty = false; draw(); },
  };
}
