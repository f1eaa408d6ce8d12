// Plugins view: the installed plugin JARs, and the plugin browser dialog
// that searches the catalog for plugins compatible with this server.

import {api, apiPath} from '../api.js';
import {confirmAsk} from '../core/ask.js';
import {$, el, setText} from '../core/dom.js';
import {blank, fmtBytes, fmtCompact, fmtTime, nonblank, text} from '../core/format.js';
import {serverRunning, setupDone} from '../core/state.js';
import {toast, toastError} from '../core/toast.js';

async function loadPlugins() {
  if (!setupDone()) return;
  let answer;
  try { answer = await api('/api/plugins'); } catch (err) { toastError(err); return; }
  const locked = !!answer.locked;
  $('#pluginsLocked').hidden = !locked;
  const plugins = Array.isArray(answer.plugins) ? answer.plugins : [];
  installed = installedByProject(plugins);
  const list = $('#pluginList');
  if (!plugins.length) {
    // The card itself opens the plugin browser.
    list.replaceChildren(el('li', {class: 'empty empty-state'},
      el('p', {}, 'No plugin JARs found yet. Click ', el('b', {text: 'Add Plugins'}),
        ' to browse compatible Paper plugins.'),
      el('button', {type: 'button', class: 'btn primary', id: 'browsePluginsBtn',
        text: 'Browse compatible plugins', onclick: openPluginBrowser})));
    return;
  }
  list.replaceChildren(...plugins.map((plugin) => pluginRow(plugin, locked)));
}

function pluginRow(plugin, locked) {
  let meta = fmtBytes(plugin.size) + ' · ' + fmtTime(plugin.modified);
  if (plugin.disabled) meta += ' · DISABLED';
  if (plugin.managed) {
    meta += ' · ' + nonblank(plugin.projectTitle, 'Catalog plugin') + ' ' + text(plugin.versionNumber) +
      ' · ' + text(plugin.provider).toUpperCase();
  }
  return el('li', {class: 'row' + (plugin.disabled ? ' is-disabled' : '')},
    el('div', {class: 'row-main'}, el('div', {class: 'row-title'}, el('span', {text: plugin.name}),
      plugin.disabled ? el('span', {class: 'state-badge', text: 'Disabled'}) : ''),
      el('div', {class: 'row-meta', text: meta})),
    el('div', {class: 'row-actions'},
      el('button', {type: 'button', class: 'btn small', disabled: locked,
        text: plugin.disabled ? 'Enable' : 'Disable', onclick: () => togglePlugin(plugin)}),
      el('button', {type: 'button', class: 'btn small danger-text', disabled: locked,
        text: 'Delete', onclick: () => deletePlugin(plugin)})));
}

async function togglePlugin(plugin) {
  const disable = !plugin.disabled;
  try {
    await api('/api/plugins/toggle', {method: 'POST', body: {name: plugin.name, disable}});
    toast(disable ? 'Plugin disabled.' : 'Plugin enabled.');
  } catch (err) { toastError(err); }
  loadPlugins();
}

async function deletePlugin(plugin) {
  const ok = await confirmAsk('Delete plugin',
    'Delete ' + text(plugin.name) + '? This removes the JAR from the plugins folder.', 'Delete', true);
  if (!ok) return;
  try {
    await api('/api/plugins/delete', {method: 'POST', body: {name: plugin.name}});
    toast('Plugin deleted.');
  } catch (err) { toastError(err); }
  loadPlugins();
}

// Plugin browser

// Catalog plugins in the plugins folder, by project id, so that the
// browser's cards can say which are already there.
let installed = new Map();
function installedByProject(plugins) {
  return new Map(plugins.filter((plugin) => plugin.managed && !blank(plugin.projectId))
    .map((plugin) => [text(plugin.projectId), plugin]));
}

function installedBadge(plugin) {
  const version = text(plugin.versionNumber);
  return el('span', {class: 'tag installed-tag', text: 'Installed' + (version ? ' · ' + version : '') +
    (plugin.disabled ? ' · disabled' : '')});
}

const browser = {query: '', offset: 0, limit: 24, total: 0, loading: false, locked: false};
const HIDDEN_CATEGORIES = new Set(['paper', 'bukkit', 'spigot', 'purpur', 'folia']);

function openPluginBrowser() {
  Object.assign(browser, {query: '', offset: 0, limit: 24, total: 0, loading: false, locked: false});
  $('#pbQuery').value = '';
  $('#pbMore').hidden = true;
  $('#pbResults').replaceChildren(el('p', {class: 'muted', text: 'Finding plugins compatible with this Paper server…'}));
  const dialog = $('#pluginBrowser');
  if (!dialog.open) dialog.showModal();
  $('#pbQuery').focus();
  loadCatalogPage(false);
}

// The latest catalog request: a new search replaces one under way (the
// owner may search before the first page has come), and the answers of
// requests replaced are dropped. Load More waits for the page under way.
let catalogRequest = 0;

async function loadCatalogPage(append) {
  if (append && browser.loading) return;
  const request = ++catalogRequest;
  browser.loading = true;
  const more = $('#pbMore');
  more.disabled = true;
  const results = $('#pbResults');
  try {
    const answer = await api(apiPath('/api/plugins/catalog',
      {q: browser.query, offset: append ? browser.offset : 0, limit: browser.limit}));
    if (request !== catalogRequest) return;
    const items = Array.isArray(answer.plugins) ? answer.plugins : [];
    const version = text(answer.minecraftVersion);
    browser.locked = !!answer.locked;
    browser.total = Number(answer.totalHits) || 0;
    browser.offset = (Number(answer.offset) || 0) + items.length;
    setText('#pbFilterNote', 'Only plugins declaring support for Paper ' + version + ' are shown.');
    setText('#pbVersionTag', 'Paper · Minecraft ' + version);
    $('#pbLocked').hidden = !browser.locked;
    if (!append) results.replaceChildren();
    if (!append && !items.length) {
      results.append(el('p', {class: 'muted', text: 'No matching compatible plugins were found. Try a broader search.'}));
    }
    for (const item of items) results.append(catalogCard(item, version));
    more.hidden = browser.offset >= browser.total || items.length === 0;
  } catch (err) {
    if (request !== catalogRequest) return;
    if (append) toastError(err);
    else {
      results.replaceChildren(el('p', {class: 'error-text', text: err.message}));
      more.hidden = true;
    }
  } finally {
    if (request === catalogRequest) {
      browser.loading = false;
      more.disabled = false;
    }
  }
}

function catalogCard(item, version) {
  const title = nonblank(item.title, nonblank(item.slug, text(item.projectId)));
  const categories = (Array.isArray(item.categories) ? item.categories : [])
    .filter((category) => !HIDDEN_CATEGORIES.has(text(category).toLowerCase())).slice(0, 4);
  const page = 'https://modrinth.com/plugin/' + encodeURIComponent(nonblank(item.slug, text(item.projectId)));
  const have = installed.get(text(item.projectId));
  const idle = browser.locked ? 'Stop server to install' : (have ? 'Reinstall' : 'Install');
  const install = el('button', {type: 'button', class: 'btn small' + (have ? '' : ' primary'),
    disabled: browser.locked, onclick: () => installCatalogPlugin(item, title, install, idle),
    'aria-label': have && !browser.locked ? 'Reinstall ' + title + ' (already installed)' : null});
  install.append(el('span', {class: 'spinner', hidden: true}),
    el('span', {class: 'btn-label', text: idle}));
  return el('article', {class: 'pb-card' + (have ? ' is-installed' : ''), 'data-project': text(item.projectId)},
    el('div', {class: 'pb-card-head'},
      el('div', {class: 'pb-avatar', 'aria-hidden': 'true', text: title.charAt(0).toUpperCase()}),
      el('div', {},
        el('h3', {text: title}),
        have ? installedBadge(have) : '',
        el('div', {class: 'muted small',
          text: 'by ' + nonblank(item.author, 'unknown') + ' · ' + fmtCompact(item.downloads) + ' downloads'}))),
    el('p', {class: 'pb-desc', text: nonblank(item.description, 'No description provided.')}),
    el('div', {class: 'tag-line'},
      el('span', {class: 'tag', text: 'Paper'}), el('span', {class: 'tag', text: version}),
      categories.map((category) => el('span', {class: 'tag soft', text: category}))),
    el('div', {class: 'pb-card-actions'},
      el('a', {class: 'btn small', href: page, target: '_blank', rel: 'noopener noreferrer', text: 'Details'}),
      install));
}

async function installCatalogPlugin(item, title, button, idle) {
  if (serverRunning()) { toast('Stop Minecraft before installing plugins.', true); return; }
  const again = idle === 'Reinstall';
  const ok = again
    ? await confirmAsk('Reinstall ' + title, title + ' is already installed. Reinstall it? The panel puts the newest stable release that explicitly supports Paper for this server\'s Minecraft version into the plugins folder and keeps the current JAR in .panel-history.', 'Reinstall')
    : await confirmAsk('Install ' + title, 'Install ' + title + '? The panel puts the newest stable release that explicitly supports Paper for this server\'s Minecraft version into the plugins folder.', 'Install');
  if (!ok) return;
  button.disabled = true;
  $('.spinner', button).hidden = false;
  setText($('.btn-label', button), 'Installing…');
  try {
    const answer = await api('/api/plugins/catalog/install',
      {method: 'POST', body: {projectId: item.projectId, title: item.title}});
    let message = nonblank(answer.message, title + ' installed.');
    const deps = Number(answer.requiredDependencies) || 0;
    if (deps > 0) {
      message += ' This release declares ' + deps + ' required ' + (deps === 1 ? 'dependency' : 'dependencies') +
        '. Check Details before starting the server.';
    }
    toast(message, deps > 0);
    loadPlugins();
    $('.spinner', button).hidden = true;
    setText($('.btn-label', button), '✓ Installed');
  } catch (err) {
    toastError(err);
    button.disabled = false;
    $('.spinner', button).hidden = true;
    setText($('.btn-label', button), idle);
  }
}

async function uploadPlugin(event) {
  const input = event.target;
  const file = input.files && input.files[0];
  if (!file) return;
  try {
    const form = new FormData();
    form.append('plugin', file, file.name);
    await api('/api/plugins/upload', {method: 'POST', body: form});
    toast(file.name + ' added manually.');
    loadPlugins();
    $('#pluginBrowser').close();
  } catch (err) {
    toastError(err);
  } finally {
    input.value = '';
  }
}

export function onShow() {
  loadPlugins();
}

export function wire() {
  $('#addPluginsBtn').addEventListener('click', openPluginBrowser);
  $('#refreshPluginsBtn').addEventListener('click', loadPlugins);
  $('#pbClose').addEventListener('click', () => $('#pluginBrowser').close());
  $('#pluginBrowser').addEventListener('click', (event) => {
    if (event.target === event.currentTarget) event.currentTarget.close();
  });
  $('#pbSearchForm').addEventListener('submit', (event) => {
    event.preventDefault();
    browser.query = $('#pbQuery').value.trim();
    browser.offset = 0;
    loadCatalogPage(false);
  });
  $('#pbMore').addEventListener('click', () => loadCatalogPage(true));
  $('#pbUpload').addEventListener('change', uploadPlugin);
}
