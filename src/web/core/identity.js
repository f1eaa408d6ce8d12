// The panel's identity on the page: accent colour, emblem, panel name in the
// brand, server name in the top bar and the dashboard's hero card; and the
// browser tab's title and icon, which show the server's state.

import {$, afterNextFrame, setText} from './dom.js';
import {blank, text} from './format.js';
import {current} from './state.js';

// styles.css's own accent, shown until the owner picks another.
export const DEFAULT_ACCENT = '#55c98b';

// The accent the page shows. It is set only when it changes, since a new
// value on the root restyles every element drawn.
let shownAccent = DEFAULT_ACCENT;

// The owner's accent as "#rrggbb" in lower case, or '' when `value` is not
// one.
export function accentOf(value) {
  const accent = text(value).toLowerCase();
  return /^#[0-9a-f]{6}$/.test(accent) ? accent : '';
}

export function renderIdentity(cfg) {
  const accent = accentOf(cfg.accent);
  if (accent && accent !== shownAccent) {
    document.documentElement.style.setProperty('--accent', accent);
    document.documentElement.style.setProperty('--on-accent', inkOn(accent));
    shownAccent = accent;
  }
  showEmblem(current.pendingEmblemDataUrl !== undefined ? current.pendingEmblemDataUrl : cfg.emblemDataUrl);
  setText('#brandName', cfg.panelName || 'Cobbleden');
  setText('#topServerName', cfg.serverName || 'My Minecraft Server');
  setText('#heroName', cfg.serverName || 'My Minecraft Server');
  setText('#heroSubtitle', blank(cfg.serverSubtitle)
    ? 'Everything important, without the hosting-panel headache.' : cfg.serverSubtitle);
}

// Only images given as data URLs are shown; anything else keeps the sign.
export function showEmblem(dataUrl) {
  const img = $('#brandEmblem img');
  const usable = /^data:image\//i.test(text(dataUrl));
  if (usable) { if (img.getAttribute('src') !== dataUrl) img.src = dataUrl; }
  else img.removeAttribute('src');
  img.hidden = !usable;
  $('#brandEmblem .emblem-sign').hidden = usable;
}

// The text colour for a fill of the given colour: the page's near-black
// ink when it stands out enough (WCAG 4.5 : 1), else pure black or white,
// whichever stands out more (one of them always reaches 4.5 : 1), so button
// labels stay readable on any accent the owner picks.
const DARK_INK = '#06100b';
export function inkOn(hex) {
  const lum = (h) => {
    const channel = (i) => {
      const c = parseInt(h.slice(1 + 2 * i, 3 + 2 * i), 16) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
  };
  const fill = lum(hex) + 0.05;
  if (fill / (lum(DARK_INK) + 0.05) >= 4.5) return DARK_INK;
  return fill / 0.05 >= 1.05 / fill ? '#000000' : '#ffffff';
}

// ---------------------------------------------------------------------
// The browser tab shows the server's state: the title leads with it and the
// favicon is a dot in the state's colour, so a glance at the tab bar tells
// whether Minecraft is up. The page as served keeps the plain title.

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
