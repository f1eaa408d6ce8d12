// The toast: one message box, shown for 3.2 seconds; a new toast replaces
// the previous one.

import {$} from './dom.js';
import {text} from './format.js';

let toastTimer = 0;
export function toast(message, isError) {
  const box = $('#toast');
  box.textContent = text(message);
  box.classList.toggle('error', !!isError);
  box.hidden = false;
  box.classList.remove('show');
  void box.offsetWidth; // restart the entry animation
  box.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { box.classList.remove('show'); box.hidden = true; }, 3200);
}

export const toastError = (err) => toast(err && err.message ? err.message : text(err), true);

// Runs `work` with the button disabled (and relabelled while it runs, when
// a label is given); a failure becomes an error toast.
export async function withButton(button, work, busyLabel) {
  if (button.disabled) return;
  const label = button.textContent;
  button.disabled = true;
  if (busyLabel) button.textContent = busyLabel;
  try {
    await work();
  } catch (err) {
    toastError(err);
  } finally {
    button.disabled = false;
    if (busyLabel) button.textContent = label;
  }
}
