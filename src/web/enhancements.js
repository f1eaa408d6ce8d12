// Helpers of both modes that other scripts reach through window: the
// start-up failure guidance, the page's confirmation dialog, the automation
// settings load (`loadEnhancements`) and the player tool.

import {confirmAsk} from './core/ask.js';
import {guidance} from './core/guidance.js';
import * as automation from './views/automation.js';

automation.wire();

window.guidance = guidance;
window.confirmAsk = confirmAsk;
window.loadEnhancements = () => automation.loadAutomationSettings();
