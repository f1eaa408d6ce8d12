// The browser tab shows the server's state: the title leads with it and the
// favicon is a dot in the state's colour, so a glance at the tab bar tells
// whether Minecraft is up. The page as served keeps the plain title.

import {afterNextFrame} from './dom.js';

const COLOURS = {online: '#68d49a', offline: '#ef6a6a', failed: '#ef6a6a', busy: '#e5b85c'};

let shown = '';   // the state the favicon shows
let wanted = '';  // the state it is to show

// `phase` is the dashboard's phase ("online", "offline", "starting", …);
// `failed` marks a start that just failed.
export function showTabState(phase, serverName, failed) {
  const kind = failed ? 'failed' : phase === 'online' || phase === 'offline' ? phase : 'busy';
  const label = failed ? 'STARTUP FAILED' : String(phase || '').toUpperCase();
  const name = String(serverName || '').trim();
  const title = (label ? label + ' · ' : '') + (name ? name + ' · ' : '') + 'Cobbleden';
  if (title !== document.title) document.title = title;
  if (kind === wanted) return;
  wanted = kind;
  // The icon changes after the next frame: the browser builds a whole SVG
  // document for it, which need not hold up the drawing of the page.
  afterNextFrame(showIcon);
}

function showIcon() {
  if (wanted === shown) return;
  const kind = wanted;
  shown = kind;
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">' +
    '<circle cx="8" cy="8" r="6.5" fill="' + COLOURS[kind] + '"/>' +
    (kind === 'failed' ? '<path d="M5.5 5.5l5 5m0-5l-5 5" stroke="#0f1418" stroke-width="2"/>' : '') + '</svg>';
  let link = document.querySelector('link[rel="icon"]');
  if (!link) {
    link = document.createElement('link');
    link.rel = 'icon';
    document.head.append(link);
  }
  link.href = 'data:image/svg+xml,' + encodeURIComponent(svg);
  link.dataset.state = kind;
}
