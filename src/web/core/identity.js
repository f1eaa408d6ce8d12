// The panel's identity on the page: accent colour, emblem, panel name in the
// brand, server name in the top bar and the dashboard's hero card.

import {$, setText} from './dom.js';
import {blank, text} from './format.js';
import {current} from './state.js';

export function renderIdentity(cfg) {
  if (/^#[0-9a-fA-F]{6}$/.test(text(cfg.accent))) {
    document.documentElement.style.setProperty('--accent', cfg.accent);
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
