// Toasts: short messages stacked in one corner, newest on top. Each has a
// close button. Information goes away after a few seconds; an error is
// announced as an alert and stays three times as long (or until closed).
// A toast given a `key` replaces the one with the same key, and
// `dismissToast(key)` removes it once it is stale; the same text shown
// again replaces its earlier copy.

import {$, el} from './dom.js';
import {text} from './format.js';

const INFO_MS = 5000;
const ERROR_MS = 15000;
const MAX_SHOWN = 4;

function drop(item) {
  clearTimeout(item.timer);
  item.remove();
}

// A modal dialog makes the rest of the page inert and covers it, so while
// one is open the stack lives inside it; it returns to the page when the
// dialog closes.
function placeStack(stack) {
  const host = document.querySelector('dialog[open]:modal') || document.body;
  if (stack.parentElement !== host) host.append(stack);
}
document.addEventListener('close', (event) => {
  const stack = $('#toast');
  if (stack && event.target.contains(stack)) placeStack(stack);
}, true);

// A toast never hides the field the owner is typing in: while the focused
// field lies under the stack, the stack moves to the bottom of the screen.
function keepFieldClear(event) {
  const stack = $('#toast');
  if (!stack) return;
  stack.classList.remove('clear-of-field');
  const field = event.type === 'focusin' ? event.target : null;
  if (!field || !stack.childElementCount || !field.matches || !field.matches('input, textarea, select')) return;
  const a = field.getBoundingClientRect();
  const b = stack.getBoundingClientRect();
  if (a.top < b.bottom && b.top < a.bottom && a.left < b.right && b.left < a.right) stack.classList.add('clear-of-field');
}
document.addEventListener('focusin', keepFieldClear);
document.addEventListener('focusout', (event) => { if (!event.relatedTarget) keepFieldClear(event); });

export function toast(message, isError, options) {
  const stack = $('#toast');
  placeStack(stack);
  const words = text(message);
  const key = (options && options.key) || '';
  for (const old of Array.from(stack.children)) {
    if ((key && old.dataset.key === key) || old.dataset.text === words) drop(old);
  }
  const close = el('button', {type: 'button', class: 'toast-close', 'aria-label': 'Dismiss', text: '×'});
  const item = el('div', {class: 'toast show' + (isError ? ' error' : ''), role: isError ? 'alert' : 'status'},
    el('span', {class: 'toast-text', text: words}), close);
  item.dataset.text = words;
  if (key) item.dataset.key = key;
  close.addEventListener('click', () => drop(item));
  stack.prepend(item);
  while (stack.childElementCount > MAX_SHOWN) drop(stack.lastElementChild);
  // The time runs only while the pointer and the focus are elsewhere, so a
  // toast being read or reached by keyboard does not vanish.
  const wait = isError ? ERROR_MS : INFO_MS;
  const run = () => { clearTimeout(item.timer); item.timer = setTimeout(() => drop(item), wait); };
  const hold = () => clearTimeout(item.timer);
  item.addEventListener('mouseenter', hold);
  item.addEventListener('focusin', hold);
  item.addEventListener('mouseleave', () => { if (!item.contains(document.activeElement)) run(); });
  item.addEventListener('focusout', (event) => { if (!item.contains(event.relatedTarget) && !item.matches(':hover')) run(); });
  run();
}

// Removes the toast with this key, if one is shown.
export function dismissToast(key) {
  for (const item of Array.from($('#toast').children)) if (item.dataset.key === key) drop(item);
}

// API errors are lower-case phrases ("server is not running"); shown alone
// they read as a sentence. A first word that is a name (eula.txt,
// plugins/x.jar, "quoted") is left as it is.
export function asSentence(message) {
  const words = text(message);
  return /^[a-z]+(\s|$|[,:;])/.test(words) ? words[0].toUpperCase() + words.slice(1) : words;
}

export const toastError = (err) => toast(asSentence(err && err.message ? err.message : text(err)), true);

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
