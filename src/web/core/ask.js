// Confirmation and text prompt: one native modal dialog; Escape cancels.

import {$, el, setText} from './dom.js';

let askResolve = null;
let askReturnFocus = null;

// Resolves to true or false, or, with `input` (the field's label), to the
// typed text or null when cancelled. `body` is text or nodes, or a list of
// them; text parts become paragraphs.
export function ask(options) {
  const dialog = $('#askDialog');
  wire(dialog);
  if (dialog.open) dialog.close('cancel');
  askReturnFocus = document.activeElement;
  setText('#askTitle', options.title || 'Please confirm');
  const body = $('#askBody');
  body.replaceChildren(...[].concat(options.body || []).map((part) =>
    part instanceof Node ? part : el('p', {text: part})));
  const field = $('#askInputField');
  const input = $('#askInput');
  field.hidden = !options.input;
  setText('#askInputLabel', options.input || '');
  input.value = '';
  const ok = $('#askOk');
  ok.textContent = options.okLabel || 'OK';
  ok.className = 'btn ' + (options.danger ? 'danger' : 'primary');
  dialog.classList.toggle('danger', !!options.danger);
  dialog.returnValue = '';
  dialog.showModal();
  (options.input ? input : (options.danger ? $('#askCancel') : ok)).focus();
  return new Promise((resolve) => { askResolve = resolve; });
}

export const confirmAsk = (title, body, okLabel, danger) => ask({title, body, okLabel, danger});

// The dialog's close handler, added on first use.
let wired = false;
function wire(dialog) {
  if (wired) return;
  wired = true;
  dialog.addEventListener('close', () => {
    const accepted = dialog.returnValue === 'ok';
    const withInput = !$('#askInputField').hidden;
    const resolve = askResolve;
    askResolve = null;
    if (askReturnFocus && askReturnFocus.focus) askReturnFocus.focus();
    if (resolve) resolve(withInput ? (accepted ? $('#askInput').value : null) : accepted);
  });
}
