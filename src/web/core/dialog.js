// Native modal dialogs that give the focus back to where it was when they
// close, however they close.

const returnFocus = new WeakMap();

export function openDialog(dialog, focusTarget) {
  if (!dialog.open) {
    returnFocus.set(dialog, document.activeElement);
    dialog.showModal();
  }
  if (focusTarget) focusTarget.focus();
}

// Wires the focus return and every [data-close-dialog] button inside.
export function wireDialog(dialog) {
  dialog.addEventListener('close', () => {
    const back = returnFocus.get(dialog);
    returnFocus.delete(dialog);
    if (back && back.isConnected && back.focus) back.focus();
  });
  for (const button of dialog.querySelectorAll('[data-close-dialog]')) {
    button.addEventListener('click', () => dialog.close());
  }
}
