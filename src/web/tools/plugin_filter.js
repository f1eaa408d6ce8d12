// Plugin filter (plugins view, above the list, operations mode): text and
// state narrow the installed plugin rows; re-applied whenever the list is
// redrawn or the mode changes.

import {$, $$, el, setText} from '../core/dom.js';
import {plural} from '../core/format.js';
import {onSync, proOn, useToolStyles, wireSync} from './page.js';

export function applyPluginFilter() {
  const rows = $$('#pluginList > li.row');
  const on = proOn();
  const wanted = $('#pluginFilterText').value.trim().toLowerCase();
  const state = $('#pluginFilterState').value;
  let visible = 0;
  for (const row of rows) {
    const meta = $('.row-meta', row);
    const disabled = !!meta && meta.textContent.includes('DISABLED');
    const hide = on && ((wanted && !row.textContent.toLowerCase().includes(wanted)) ||
      (state === 'enabled' && disabled) || (state === 'disabled' && !disabled));
    row.hidden = !!hide;
    if (!hide) visible++;
  }
  setText('#pluginFilterCount', visible + ' / ' + plural(rows.length, 'plugin'));
}

function build() {
  useToolStyles();
  const bar = el('div', {class: 'filter-row plugin-filter pro-only', id: 'pluginFilter'},
    el('input', {type: 'search', id: 'pluginFilterText', placeholder: 'Filter plugins', 'aria-label': 'Filter plugins'}),
    el('select', {id: 'pluginFilterState', 'aria-label': 'Plugin state'},
      el('option', {value: '', text: 'All states'}),
      el('option', {value: 'enabled', text: 'Enabled'}),
      el('option', {value: 'disabled', text: 'Disabled'})),
    el('span', {class: 'muted small', id: 'pluginFilterCount', role: 'status'}));
  const list = $('#pluginList');
  const card = list.closest('.card') || list;
  card.before(bar);
  $('#pluginFilterText').addEventListener('input', applyPluginFilter);
  $('#pluginFilterState').addEventListener('change', applyPluginFilter);
  new MutationObserver(applyPluginFilter).observe(list, {childList: true});
}

wireSync();
build();
onSync(applyPluginFilter);
