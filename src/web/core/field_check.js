// Checks of number fields before anything is sent, and the refusal shown
// beside the field. The panel refuses the same values; checking here first
// keeps one save from writing half of a form.

import {el} from './dom.js';
import {text} from './format.js';

// The whole number a field holds when it lies in [min, max], else null.
export function wholeNumberIn(value, min, max) {
  const t = text(value).trim();
  if (!/^[+-]?\d+$/.test(t)) return null;
  const n = Number(t);
  return n >= min && n <= max ? n : null;
}

// "Server port must be a whole number from 1 to 65535."
export const rangeRefusal = (label, min, max) =>
  label + ' must be a whole number from ' + min + ' to ' + max + '.';

export function clearFieldError(input) {
  input.removeAttribute('aria-invalid');
  input.removeAttribute('aria-describedby');
  const shown = input.parentElement && input.parentElement.querySelector('.field-error');
  if (shown) shown.remove();
}

// Shows the refusal under the field and moves the focus there.
export function showFieldError(input, message) {
  clearFieldError(input);
  input.setAttribute('aria-invalid', 'true');
  const note = el('small', {class: 'field-error', role: 'alert', text: message});
  note.id = input.id + 'Error';
  input.setAttribute('aria-describedby', note.id);
  input.after(note);
  input.addEventListener('input', () => clearFieldError(input), {once: true});
  input.focus();
}
