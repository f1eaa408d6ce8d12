// Helpers of both modes that other scripts reach through window. For now:
// the start-up failure guidance.

import {guidance} from './core/guidance.js';

window.guidance = guidance;
