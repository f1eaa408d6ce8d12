// The broadcast manager: chat announcements prepared as buttons, per server
// folder. Opened from the dashboard's "Broadcasts" button and from the
// players view's "Broadcast buttons" button, in the operations mode only.
// A button is previewed by the panel first (the exact text players will
// see), then sent after a confirmation.
//
// A plain deferred script: it runs after the modules and uses the page-wide
// names they publish (api, toast, current, panelDialog, loadPro). Server text
// always goes in as text, never as markup.
(() => {
  const $ = (selector) => document.querySelector(selector);

  const COLORS = {
    white: '#f2f4ff', yellow: '#ffff55', gold: '#ffaa00', green: '#55ff55',
    aqua: '#55ffff', red: '#ff5555', light_purple: '#ff55ff', gray: '#aaaaaa',
  };
  const SERVER_CHANGED = 'The active server changed. Reopen Broadcast buttons.';
  const STARTERS = [
    {label: 'Welcome', color: 'green', message: 'Welcome to {server}! Enjoy your time here.'},
    {label: 'Rules reminder', color: 'aqua', message: 'Please review our server rules and be kind to other players.'},
    {label: 'Maintenance notice', color: 'gold', message: 'Maintenance will begin soon. Please find a safe place to log out.'},
  ];

  // What the manager remembers between openings.
  const state = {
    templates: [],
    serverDir: null,   // the folder the list was loaded for
    editing: '',       // the ID in the editor ('' for a new button)
    previewing: '',    // the ID in the confirmation dialog
  };

  const currentDir = () => {
    const cfg = (window.current && (window.current.config || (window.current.status || {}).config)) || {};
    return cfg.serverDir || '';
  };
  const serverName = () => {
    const cfg = (window.current && (window.current.config || (window.current.status || {}).config)) || {};
    return String(cfg.serverName || '').trim() || 'Minecraft';
  };
  const newId = () => (window.crypto && crypto.randomUUID ? crypto.randomUUID()
    : 'b' + Date.now().toString(36) + Math.random().toString(36).slice(2, 10));
  const twoDigits = (n) => String(n).padStart(2, '0');

  function node(tag, props, ...children) {
    const n = document.createElement(tag);
    for (const [key, value] of Object.entries(props || {})) {
      if (key === 'class') n.className = value;
      else if (key === 'text') n.textContent = String(value);
      else if (key.startsWith('on')) n.addEventListener(key.slice(2), value);
      else n.setAttribute(key, String(value));
    }
    for (const child of children) n.append(child instanceof Node ? child : String(child));
    return n;
  }

  // The page's own confirmation dialog (published by enhancements.js).
  const confirmed = (title, text, okLabel, danger) => (window.confirmAsk
    ? window.confirmAsk(title, text, okLabel, danger) : Promise.resolve(window.confirm(text)));

  function result(text, isError) {
    const line = $('#broadcastResult');
    line.textContent = text || '';
    line.classList.toggle('error-text', !!isError);
  }

  function styleSample(box, text, color, bold) {
    box.textContent = text;
    box.style.color = COLORS[color] || COLORS.white;
    box.style.fontWeight = bold ? '800' : '400';
  }

  // ---------------------------------------------------------------
  // The list

  function render() {
    const list = $('#broadcastList');
    const n = state.templates.length;
    $('#broadcastSummary').textContent = n + ' saved buttons';
    if (!n) {
      list.replaceChildren(node('p', {class: 'empty muted', text: 'No broadcast buttons yet. Add your welcome, event, rules, or maintenance messages.'}));
      return;
    }
    list.replaceChildren(...state.templates.map((t) => {
      const send = node('button', {type: 'button', class: 'btn broadcast-send', text: t.label, onclick: () => startSend(t.id)});
      send.style.borderColor = COLORS[t.color] || COLORS.white;
      return node('div', {class: 'broadcast-card', 'data-id': t.id},
        send,
        node('p', {class: 'broadcast-message', text: t.message}),
        node('p', {class: 'muted small', text: Number(t.minutes) ? 'Every ' + window.plural(t.minutes, 'minute') : 'Manual button'}),
        node('div', {class: 'btn-row'},
          node('button', {type: 'button', class: 'btn small', text: 'Edit', onclick: () => edit(t.id)}),
          node('button', {type: 'button', class: 'btn small danger', text: 'Delete', onclick: () => remove(t.id)})));
    }));
  }

  async function open() {
    if (!window.panelDialog) return;
    window.panelDialog('#broadcastDialog');
    if (!$('#broadcastDialog').open) return;
    const dir = currentDir();
    if (state.serverDir !== null && state.serverDir !== dir) {
      state.templates = [];
      state.serverDir = null;
      closeEditor();
    }
    result('');
    try {
      const answer = await window.api('/api/pro/broadcasts');
      if (currentDir() !== dir || answer.serverDir !== dir) {
        state.templates = [];
        state.serverDir = null;
        render();
        result(SERVER_CHANGED, true);
        return;
      }
      state.templates = Array.isArray(answer.templates) ? answer.templates : [];
      state.serverDir = answer.serverDir;
      render();
    } catch (err) {
      result(err.message, true);
    }
  }

  async function saveList(templates) {
    if (state.serverDir === null || currentDir() !== state.serverDir) {
      result(SERVER_CHANGED, true);
      return false;
    }
    try {
      const answer = await window.api('/api/pro/broadcasts', {method: 'PUT', body: {templates, serverDir: state.serverDir}});
      state.templates = Array.isArray(answer.templates) ? answer.templates : [];
      render();
      result('Broadcast buttons saved.');
      return true;
    } catch (err) {
      result(err.message, true);
      return false;
    }
  }

  // ---------------------------------------------------------------
  // The editor

  function fillEditor(t) {
    $('#bcLabel').value = t.label;
    $('#bcColor').value = t.color;
    $('#bcMessage').value = t.message;
    $('#bcBold').checked = !!t.bold;
    $('#bcMinutes').value = String(Number(t.minutes) || 0);
    livePreview();
    $('#broadcastEditor').open = true;
    $('#bcLabel').focus();
  }

  function closeEditor() {
    state.editing = '';
    $('#broadcastEditor').open = false;
  }

  function edit(id) {
    const t = state.templates.find((x) => x.id === id);
    if (!t) return;
    state.editing = id;
    fillEditor(t);
  }

  function livePreview() {
    const now = new Date();
    const time = twoDigits(now.getHours()) + ':' + twoDigits(now.getMinutes());
    const text = $('#bcMessage').value.replace(/\{server\}|\{time\}/g, (m) => (m === '{server}' ? serverName() : time));
    styleSample($('#bcPreview'), text, $('#bcColor').value, $('#bcBold').checked);
  }

  async function saveButton() {
    const button = {
      id: state.editing || newId(),
      label: $('#bcLabel').value.trim(),
      message: $('#bcMessage').value,
      color: $('#bcColor').value,
      bold: $('#bcBold').checked,
      minutes: Number($('#bcMinutes').value) || 0,
    };
    const list = state.templates.slice();
    const at = list.findIndex((t) => t.id === button.id);
    if (at >= 0) list[at] = button; else list.push(button);
    if (await saveList(list)) closeEditor();
  }

  async function remove(id) {
    if (!await confirmed('Delete broadcast button', 'Delete this broadcast button and its recurring announcement?', 'Delete', true)) return;
    await saveList(state.templates.filter((t) => t.id !== id));
  }

  async function addStarters() {
    const missing = STARTERS.filter((s) => !state.templates.some((t) => t.label === s.label));
    if (!missing.length) { result('Starter buttons are already present.'); return; }
    await saveList(state.templates.concat(missing.map((s) => ({id: newId(), label: s.label, message: s.message, color: s.color, bold: false, minutes: 0}))));
  }

  // ---------------------------------------------------------------
  // Export and import

  function exportButtons() {
    const text = JSON.stringify({version: 1, templates: state.templates}, null, 2);
    const link = node('a', {href: URL.createObjectURL(new Blob([text], {type: 'application/json'})), download: 'broadcast-buttons.json'});
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  async function importButtons(file) {
    if (!file) return;
    if (file.size > 100000) { result('Import must be smaller than 100 KB.', true); return; }
    let data = null;
    try { data = JSON.parse(await file.text()); } catch (_) { data = null; }
    if (!data || data.version !== 1 || !Array.isArray(data.templates)) {
      result('Choose an exported broadcast button file.', true);
      return;
    }
    if (!await confirmed('Import broadcast buttons', 'Replace broadcast buttons for this server with the imported set? This also replaces recurring announcements.', 'Replace')) return;
    await saveList(data.templates);
  }

  // ---------------------------------------------------------------
  // Sending: the panel's own preview first, then the send

  async function startSend(id) {
    result('');
    if (state.serverDir === null || currentDir() !== state.serverDir) { result(SERVER_CHANGED, true); return; }
    try {
      const answer = await window.api('/api/pro/broadcasts/send', {method: 'POST', body: {id, preview: true, serverDir: state.serverDir}});
      const component = JSON.parse(String(answer.command || '').slice(11));
      styleSample($('#broadcastConfirmText'), component.text, component.color, component.bold);
      state.previewing = id;
      $('#broadcastConfirmResult').textContent = '';
      window.panelDialog('#broadcastConfirmDialog');
      $('#broadcastSendBtn').focus();
    } catch (err) {
      result(err.message, true);
    }
  }

  async function send() {
    const line = $('#broadcastConfirmResult');
    if (state.serverDir === null || currentDir() !== state.serverDir) {
      line.textContent = 'The active server changed. Cancel and reopen Broadcast buttons.';
      return;
    }
    const button = $('#broadcastSendBtn');
    button.disabled = true;
    try {
      await window.api('/api/pro/broadcasts/send', {method: 'POST', body: {id: state.previewing, serverDir: state.serverDir}});
      $('#broadcastConfirmDialog').close();
      result('Broadcast sent to Minecraft.');
      window.toast('Broadcast sent to Minecraft.');
      if (window.loadPro) window.loadPro();
    } catch (err) {
      line.textContent = err.message;
    } finally {
      button.disabled = false;
    }
  }

  // ---------------------------------------------------------------
  // Access follows the mode

  function syncBroadcastAccess(ready) {
    $('#proBroadcastsBtn').hidden = !ready;
    if (!ready) {
      for (const id of ['#broadcastConfirmDialog', '#broadcastDialog']) {
        const dialog = $(id);
        if (dialog.open) dialog.close();
      }
    }
  }

  const innerSync = window.syncProMode;
  window.syncProMode = (ready) => {
    if (innerSync) innerSync(ready);
    syncBroadcastAccess(ready);
  };

  $('#proBroadcastsBtn').addEventListener('click', open);
  $('#playersBroadcastsBtn').addEventListener('click', open);
  $('#broadcastNewBtn').addEventListener('click', () => {
    state.editing = '';
    fillEditor({label: '', message: '', color: 'white', bold: false, minutes: 0});
  });
  $('#broadcastStartersBtn').addEventListener('click', addStarters);
  $('#broadcastExportBtn').addEventListener('click', exportButtons);
  $('#broadcastImportBtn').addEventListener('click', () => $('#broadcastImportFile').click());
  $('#broadcastImportFile').addEventListener('change', (event) => {
    importButtons(event.target.files[0]);
    event.target.value = '';
  });
  for (const id of ['#bcMessage', '#bcColor', '#bcBold']) {
    $(id).addEventListener('input', livePreview);
    $(id).addEventListener('change', livePreview);
  }
  $('#bcSaveBtn').addEventListener('click', saveButton);
  $('#broadcastSendBtn').addEventListener('click', send);

  Object.assign(window, {syncBroadcastAccess});
  syncBroadcastAccess(document.body.classList.contains('pro-mode'));
})();
