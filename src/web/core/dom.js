// DOM helpers shared by every view. Strings handed to them always end up as
// text (a text node or textContent), never as markup.

export const $ = (selector, root) => (root || document).querySelector(selector);
export const $$ = (selector, root) => Array.from((root || document).querySelectorAll(selector));

// el('div', {class: 'row', onclick: fn}, 'text', childNode)
// Strings become text nodes; attributes are set as attributes, never parsed.
export function el(tag, props, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = String(value);
    else if (key.startsWith('on') && typeof value === 'function') node.addEventListener(key.slice(2), value);
    else if (typeof value === 'boolean') node[key] = value;
    else node.setAttribute(key, String(value));
  }
  for (const child of children.flat()) {
    if (child === undefined || child === null || child === false) continue;
    node.append(child instanceof Node ? child : String(child));
  }
  return node;
}

// Sets the text of a node (or of the node a selector finds), touching the
// DOM only when the text changes.
export function setText(selector, value) {
  const node = typeof selector === 'string' ? $(selector) : selector;
  const next = value === undefined || value === null ? '' : String(value);
  if (node && node.textContent !== next) node.textContent = next;
}

// Runs `work` once the next frame is drawn, so it does not hold that frame
// up. A hidden page draws no frames: there it runs at the next turn.
export function afterNextFrame(work) {
  if (document.visibilityState === 'hidden') setTimeout(work, 0);
  else requestAnimationFrame(() => setTimeout(work, 0));
}

// Whether the keyboard focus is in a form field (so a redraw must not
// overwrite what the owner is typing).
export function inFormField() {
  const active = document.activeElement;
  return !!active && /^(INPUT|SELECT|TEXTAREA)$/.test(active.tagName);
}
