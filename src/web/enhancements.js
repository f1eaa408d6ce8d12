// Helpers of both modes that other scripts reach through window: the
// start-up failure guidance, the console filter, the support tools of the
// players view (support summary and setting presets), the page's
// confirmation dialog, the automation settings load (`loadEnhancements`)
// and the player tool.

import {confirmAsk} from './core/ask.js';
import {$} from './core/dom.js';
import {guidance} from './core/guidance.js';
import {filterConsole} from './views/console.js';
import * as automation from './views/automation.js';
import * as updates from './views/updates.js';
import './tools/support.js';

automation.wire();
updates.wire();

window.guidance = guidance;
window.filterConsole = filterConsole;
window.confirmAsk = confirmAsk;
window.loadEnhancements = () => {
  automation.loadAutomationSettings();
  if ($('#pluginUpdater').open) updates.loadUpdates();
};
