// Internet & Port Forwarding view: the network scan, the optional provider
// lookup and the router guide.

import {api, apiPath} from '../api.js';
import {confirmAsk} from '../core/ask.js';
import {$, el, setText} from '../core/dom.js';
import {blank, nonblank, text} from '../core/format.js';
import {current} from '../core/state.js';
import {toastError} from '../core/toast.js';

let networkBusy = false;
async function scanNetwork(external) {
  if (networkBusy) return;
  networkBusy = true;
  $('#scanNetBtn').disabled = true;
  $('#ispBtn').disabled = true;
  setText('#netState', external ? 'Checking provider…' : 'Scanning…');
  try {
    const info = await api(apiPath('/api/network', external ? {external: 1} : null));
    renderNetwork(info);
    setText('#netState', 'Scan complete');
  } catch (err) {
    setText('#netState', 'Scan failed');
    toastError(err);
  } finally {
    networkBusy = false;
    $('#scanNetBtn').disabled = false;
    $('#ispBtn').disabled = false;
  }
}

function renderNetwork(n) {
  const port = n.minecraftPort || (current.config && current.config.serverPort) || 25565;
  setText('#netLocalIp', nonblank(n.primaryLocalIp, 'Not detected'));
  setText('#netPort', port);
  setText('#parentPort', port);
  setText('#netGateway', nonblank(n.gateway, 'Not detected'));
  const router = [n.routerManufacturer, n.routerModel, n.routerName].filter((part) => !blank(part)).join(' · ');
  setText('#netRouterModel', router || 'Router model was not advertised. Generic instructions will still work.');
  const link = $('#routerLink');
  if (/^https?:\/\//i.test(text(n.routerUrl))) {
    link.href = n.routerUrl;
    link.removeAttribute('aria-disabled');
    link.removeAttribute('tabindex');
  } else {
    link.removeAttribute('href');
    link.setAttribute('aria-disabled', 'true');
    link.tabIndex = -1;
  }
  if (n.ispChecked) {
    if (n.externalLookupOk) {
      setText('#netIsp', nonblank(n.isp, 'Provider name unavailable'));
      const place = [n.region, n.country].filter((part) => !blank(part)).join(', ');
      setText('#netPublic', nonblank(n.publicIp, 'Public IP unavailable') + (place ? ' · ' + place : ''));
    } else {
      setText('#netIsp', 'Lookup unavailable');
      setText('#netPublic', nonblank(n.externalLookupError, 'The optional Internet lookup failed.'));
    }
  }
  renderAddressCheck(n);
  const guide = n.guide || {};
  setText('#guideName', nonblank(guide.name, 'Port forwarding on your router'));
  setText('#guideMenu', nonblank(guide.menuHint, 'Look for Port Forwarding / NAT / Virtual Server'));
  setText('#guideSummary', nonblank(guide.summary, 'Use the steps below.'));
  $('#guideSteps').replaceChildren(...(guide.steps || []).map((step) => el('li', {text: step})));
  $('#guideNotes').replaceChildren(...(guide.notes || []).map((note) => el('div', {class: 'notice', text: note})));
}

// Whether the router's own Internet address shows the provider shares one
// public address among many homes, in which case forwarding cannot work.
function renderAddressCheck(n) {
  const check = n.addressCheck || {};
  const box = $('#netAddressCheck');
  const shared = check.verdict === 'shared';
  box.hidden = !check.verdict;
  if (!check.verdict) return;
  box.classList.toggle('warn', shared);
  box.classList.toggle('good', !shared);
  box.setAttribute('role', shared ? 'alert' : 'status');
  setText('#netAddressTitle', shared ? 'Port forwarding cannot work on this connection'
    : 'Your router has a public Internet address');
  setText('#netAddressText', check.text);
  setText('#netAddressAsk', check.ask);
  $('#netAddressAsk').hidden = blank(check.ask);
}

async function identifyProvider() {
  const ok = await confirmAsk('Identify your Internet provider', [
    'This optional lookup contacts a public IP-information service. That service sees your public IP address, as every website you visit does.',
    'No router password and no Minecraft files are sent.',
  ], 'Look Up Provider');
  if (ok) scanNetwork(true);
}

export function onShow() {
  scanNetwork(false);
}

export function wire() {
  $('#scanNetBtn').addEventListener('click', () => scanNetwork(false));
  $('#ispBtn').addEventListener('click', identifyProvider);
}
