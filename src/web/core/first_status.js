// The first status request, made as soon as this module runs: the page runs
// it on its own (async) while it is still parsing and drawing, so that the
// answer is read by the time the first screen's modules draw it, instead of
// waiting behind their start-up. status.js takes it once.

import {api} from '../api.js';

let first = api('/api/status');
// Keep an early failure from being reported as unhandled; the taker sees it.
first.catch(() => {});

// The first status answer's promise, once; null after that.
export function takeFirstStatus() {
  const taken = first;
  first = null;
  return taken;
}
