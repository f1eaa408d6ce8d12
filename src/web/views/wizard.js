// First-run setup wizard: an overlay above the whole page, shown while setup
// is not done or the configured server folder is gone. Three steps, the Java
// card and the Paper version list.

import {api} from '../api.js';
import {$, $$, el, setText} from '../core/dom.js';
import {blank, fmtBytes, fmtGB, text} from '../core/format.js';
import {current, hostMemoryMB, refreshStatus} from '../core/state.js';
import {toast, toastError} from '../core/toast.js';
import {rangeRefusal, wholeNumberIn} from '../core/field_check.js';
import {loadBackups} from './backups.js';
import {loadProperties, loadServerIcon} from './settings.js';

let wizardStep = 1;

// Shows or hides the overlay for a status answer.
export function updateSetupOverlay(s) {
  const cfg = s.config || {};
  const needed = !cfg.firstRunDone || !s.serverFolderExists;
  const overlay = $('#setupOverlay');
  if (needed) {
    $('#setupRecovery').hidden = !cfg.firstRunDone;
    if (!current.setupInitialized) fillWizard(s);
    if (overlay.hidden) {
      overlay.hidden = false;
      setPageInert(true);
      drawJavaCard(s);
      const firstChoice = $('input[name="setupMode"]:checked');
      if (firstChoice && !overlay.contains(document.activeElement)) firstChoice.focus();
    }
  } else if (!overlay.hidden) {
    overlay.hidden = true;
    setPageInert(false);
  }
}

function setPageInert(on) {
  for (const node of [$('#sidebar'), $('.main')]) node.inert = on;
}

function fillWizard(s) {
  current.setupInitialized = true;
  const cfg = s.config || {};
  const sys = s.system || {};
  $('#wizDir').value = text(cfg.serverDir);
  $('#wizName').value = 'My Minecraft Server';
  $('#wizPort').value = 25565;
  $('#wizJar').value = '';
  $('#wizEula').checked = false;
  $('input[name="setupMode"][value="new"]').checked = true;
  applySetupMode();
  const parts = [
    text(s.platform || sys.os).toUpperCase(),
    (sys.cpuCores || '?') + ' CPU threads',
    sys.memoryTotal ? fmtBytes(sys.memoryTotal) + ' RAM' : 'RAM unknown',
    sys.javaFound ? '✓ Java detected: ' + text(sys.javaVersion)
      : '⚠ Java is not detected yet. The last step includes a helper.',
  ].filter((part) => !blank(part));
  setText('#machineSummary', parts.join(' · '));
  const slider = $('#wizMem');
  const max = Math.max(2048, Math.floor(hostMemoryMB(sys, 16384) * 0.7));
  slider.max = String(max);
  slider.value = String(Math.min(4096, max));
  setText('#wizMemLabel', fmtGB(slider.value));
  javaCardKey = '';
  drawJavaCard(s);
  showWizardStep(1);
  loadPaperVersions();
}

function applySetupMode() {
  const mode = ($('input[name="setupMode"]:checked') || {}).value || 'new';
  $('#wizPaperField').hidden = mode !== 'new';
  $('#wizJarField').hidden = mode !== 'import';
}

function showWizardStep(step) {
  for (const section of $$('#setupOverlay .step')) section.hidden = Number(section.dataset.step) !== step;
  for (const dot of $$('#setupOverlay .dot-step')) {
    const n = Number(dot.dataset.step);
    dot.classList.toggle('active', n === step);
    dot.classList.toggle('done', n < step);
    if (n === step) dot.setAttribute('aria-current', 'step'); else dot.removeAttribute('aria-current');
  }
  setText('#wizStepCount', 'Step ' + step + ' of ' + $$('#setupOverlay .dot-step').length);
  for (const bar of $$('#setupOverlay .progress .bar')) {
    bar.classList.toggle('done', Number(bar.nextElementSibling.dataset.step) <= step);
  }
  const section = $('#setupOverlay .step[data-step="' + step + '"]');
  const heading = section && $('h3', section);
  if (heading) { heading.tabIndex = -1; heading.focus({preventScroll: true}); }
  wizardStep = step;
}

let javaCardKey = '';
let javaInstalling = false;
function drawJavaCard(s) {
  const sys = (s && s.system) || {};
  const key = JSON.stringify([!!sys.javaFound, text(sys.javaVersion), javaInstalling, text(s && s.platform)]);
  if (key === javaCardKey) return;
  javaCardKey = key;
  const card = $('#javaCard');
  if (sys.javaFound) {
    card.className = 'notice good';
    card.replaceChildren(el('span', {text: '✓ Java detected: ' + text(sys.javaVersion)}));
    return;
  }
  const windows = text(s && s.platform) === 'windows';
  card.className = 'notice warn';
  card.replaceChildren(
    el('p', {}, el('b', {text: 'Java is not detected.'}), ' ',
      windows
        ? 'Minecraft needs Java. The panel can install Amazon Corretto Java 25 with the Windows Package Manager.'
        : 'Minecraft needs Java. Install Java 25 with your system\'s package manager, or let the panel try.'),
    el('button', {type: 'button', class: 'btn small', id: 'javaInstallBtn', disabled: javaInstalling,
      text: javaInstalling ? 'Installing…' : 'Install Java 25', onclick: installJava}));
}

async function installJava() {
  if (javaInstalling) return;
  javaInstalling = true;
  drawJavaCard(current.status);
  try {
    await api('/api/java/install', {method: 'POST', body: {major: 25}});
    toast('Java installer finished. If detection does not update, restart the panel.');
    setTimeout(refreshStatus, 1500);
  } catch (err) {
    toastError(err);
  } finally {
    javaInstalling = false;
    drawJavaCard(current.status);
  }
}

let versionsLoading = false;
async function loadPaperVersions() {
  if (versionsLoading) return;
  versionsLoading = true;
  const select = $('#wizVersion');
  const note = $('#wizVersionNote');
  select.disabled = true;
  select.replaceChildren(el('option', {value: '', text: 'Loading PaperMC versions…'}));
  note.textContent = '';
  try {
    const answer = await api('/api/paper/versions');
    const versions = Array.isArray(answer.versions) ? answer.versions : [];
    select.replaceChildren(el('option', {value: 'latest', text: 'Latest stable'}),
      ...versions.map((version) => el('option', {value: text(version), text: version})));
    select.disabled = false;
    note.textContent = versions.length + ' stable Minecraft versions found. Latest stable lets the panel choose the newest one with a stable Paper build.';
  } catch (err) {
    select.replaceChildren(el('option', {value: '', text: 'PaperMC list unavailable'}));
    note.textContent = 'PaperMC could not be reached. Check this computer\'s Internet connection, then press Refresh Paper List.';
    toastError(err);
  } finally {
    versionsLoading = false;
  }
}

async function finishSetup() {
  const mode = ($('input[name="setupMode"]:checked') || {}).value || 'new';
  const memory = Number($('#wizMem').value) || 4096;
  const request = {
    mode,
    serverDir: $('#wizDir').value.trim(),
    serverName: $('#wizName').value.trim(),
    memoryMB: memory,
    minMemoryMB: Math.min(2048, memory),
    port: wholeNumberIn($('#wizPort').value, 1, 65535),
    paperVersion: mode === 'new' ? $('#wizVersion').value : '',
    acceptEula: $('#wizEula').checked,
    jarFile: $('#wizJar').value.trim(),
  };
  if (!request.serverDir) { toast('Choose a server folder.', true); return; }
  // What the owner typed is used or refused, never swapped for a default.
  if (!request.serverName) { toast('Give the server a name.', true); return; }
  if (request.port === null) { toast(rangeRefusal('Server port', 1, 65535), true); return; }
  if (mode === 'new' && !request.acceptEula) {
    toast('Accept the Minecraft EULA before creating a new server.', true);
    return;
  }
  const button = $('#wizFinish');
  button.disabled = true;
  $('#setupBusy').hidden = false;
  try {
    const answer = await api('/api/setup', {method: 'POST', body: request});
    toast(!blank(answer.paperVersion) ? 'Paper ' + answer.paperVersion + ' is ready.' : 'Existing server imported.');
    $('#setupOverlay').hidden = true;
    setPageInert(false);
    current.setupInitialized = false;
    if (answer.config) current.config = answer.config;
    await refreshStatus();
    loadProperties();
    loadBackups();
    loadServerIcon();
    window.showView('dashboard');
  } catch (err) {
    toastError(err);
  } finally {
    button.disabled = false;
    $('#setupBusy').hidden = true;
  }
}

// Redraws what the wizard shows of a status answer while it is open.
export function renderWizardStatus(s) {
  if (!$('#setupOverlay').hidden) drawJavaCard(s);
}

export function wire() {
  for (const radio of $$('input[name="setupMode"]')) radio.addEventListener('change', applySetupMode);
  for (const button of $$('#setupOverlay [data-next]')) {
    button.addEventListener('click', () => showWizardStep(Math.min(3, wizardStep + 1)));
  }
  for (const button of $$('#setupOverlay [data-back]')) {
    button.addEventListener('click', () => showWizardStep(Math.max(1, wizardStep - 1)));
  }
  $('#wizRefreshVersions').addEventListener('click', loadPaperVersions);
  $('#wizMem').addEventListener('input', () => setText('#wizMemLabel', fmtGB($('#wizMem').value)));
  $('#wizFinish').addEventListener('click', finishSetup);
}
