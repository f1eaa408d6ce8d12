// Places the page heads of the operations mode (title, description, tool
// row, quick navigation) and wires the quick-navigation shortcut.
import('./tools/page.js').then((page) => page.placePageHeads())
  .catch((err) => console.error('page heads', err));
