// Helpers of both modes that other scripts reach through window: the
// start-up failure guidance, the console filter, and the support tools of
// the players view (support summary and setting presets).

import {guidance} from './core/guidance.js';
import {filterConsole} from './views/console.js';
import './tools/support.js';

window.guidance = guidance;
window.filterConsole = filterConsole;
