// The page loads in two steps. The first screen comes first: the shell, the
// dashboard and the console, which app.js imports. Everything else follows
// once the first status is drawn and the page is idle, or at once when the
// owner opens another view first: the markup of the other views and the
// dialogs (later.html), the other views' modules, then the scripts of the
// operations mode and the helpers that later scripts reach through window,
// in the order they were written to run in.

// The markup beyond the first screen: each of its templates holds pieces
// that belong just before the element its data-before names, so once placed
// the page is the one the markup was written as.
const LATER_MARKUP = '/later.html';

// The operations mode's stylesheet: nothing on the first screen uses it.
const LATER_STYLES = '/pro.css';

// The views whose sections come with that markup, in page order.
const LATER_VIEWS = ['settings', 'network', 'plugins', 'files', 'backups', 'tools', 'automation'];

// The views whose modules load later, in the order they are wired.
const VIEW_MODULES = {
  wizard: () => import('./views/wizard.js'),
  settings: () => import('./views/settings.js'),
  network: () => import('./views/network.js'),
  plugins: () => import('./views/plugins.js'),
  files: () => import('./views/files.js'),
  backups: () => import('./views/backups.js'),
};

// The rest of the page, run one after the other once the views are wired:
// modules by import, plain scripts by a script element.
const SCRIPTS = [
  () => import('./enhancements.js'),
  () => import('./pro.js'),
  '/experience.js',
  '/compact.js',
  '/broadcasts.js',
];

const modules = new Map();   // view name -> its wired module
const failures = new Map();  // view name -> why its module did not load
const listeners = [];
const markupListeners = [];
let markup = null;
let styles = null;
let views = null;
let rest = null;
let restDone = false;

// The wired module of a view loaded later (null until it is loaded).
export const viewModule = (name) => modules.get(name) || null;

// Why a view's module could not be loaded ('' when it did or has not tried).
export const viewFailure = (name) => failures.get(name) || '';

// True while the rest of the page is still to load.
export const restPending = () => !restDone;

// `listener(name, module)` runs after a later view's module is wired.
export const onViewLoaded = (listener) => { listeners.push(listener); };

// `listener(fragment)` runs on each piece of the later markup just before it
// is placed, for handlers the first screen's code gives every such element.
export const onMarkupLoaded = (listener) => { markupListeners.push(listener); };

function runScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.async = false;
    script.onload = () => resolve();
    script.onerror = () => reject(new Error(src + ' did not load'));
    document.head.append(script);
  });
}

// Fetches the later markup and places it; resolves with '' once placed, or
// with why it could not be.
function loadMarkup() {
  if (!markup) {
    markup = fetch(LATER_MARKUP).then((answer) => {
      if (!answer.ok) throw new Error(LATER_MARKUP + ' answered ' + answer.status);
      return answer.text();
    }, () => {
      throw new Error(LATER_MARKUP + ' did not load');
    }).then((text) => {
      const page = document.createElement('template');
      page.innerHTML = text;
      const pieces = Array.from(page.content.children).filter((piece) => piece.matches('template[data-before]')).map((piece) => {
        const anchor = document.querySelector(piece.dataset.before);
        if (!anchor) throw new Error(LATER_MARKUP + ' has no place ' + piece.dataset.before);
        return [anchor, piece.content];
      });
      for (const [anchor, content] of pieces) {
        for (const listener of markupListeners) listener(content);
        anchor.before(content);
      }
      return '';
    }).catch((err) => {
      console.error('later markup', err);
      return err.message || String(err);
    });
  }
  return markup;
}

// Without the markup, every later view still gets an (empty) section, so
// that opening it shows why it is not there.
function markupFailed(why) {
  const learn = document.querySelector('#view-learn');
  for (const name of LATER_VIEWS) {
    failures.set(name, why);
    if (document.getElementById('view-' + name)) continue;
    const section = document.createElement('section');
    section.className = 'view';
    section.id = 'view-' + name;
    section.dataset.view = name;
    section.hidden = true;
    learn.before(section);
  }
  return [why];
}

// Puts the later stylesheet right after the page's own, where its rules
// were written to fall in the cascade; resolves with '' once it applies, or
// with why it could not be loaded.
function loadStyles() {
  if (!styles) {
    styles = new Promise((resolve) => {
      const link = document.createElement('link');
      link.rel = 'stylesheet';
      link.href = LATER_STYLES;
      link.onload = () => resolve('');
      link.onerror = () => {
        console.error('later styles', LATER_STYLES + ' did not load');
        resolve(LATER_STYLES + ' did not load');
      };
      document.querySelector('link[rel="stylesheet"][href="/styles.css"]').after(link);
    });
  }
  return styles;
}

// Loads every later view's module at once, beside the later markup and
// stylesheet, and wires them in order once the markup is placed. A module
// that fails leaves its view with a clear error, not the others.
function loadViews() {
  if (!views) {
    const names = Object.keys(VIEW_MODULES);
    const imports = Promise.allSettled(names.map((name) => VIEW_MODULES[name]()));
    views = Promise.all([loadMarkup(), imports, loadStyles()]).then(([markupFailure, results, stylesFailure]) => {
      const unstyled = stylesFailure ? [stylesFailure] : [];
      if (markupFailure) return markupFailed(markupFailure).concat(unstyled);
      results.forEach((result, i) => {
        const name = names[i];
        if (result.status === 'rejected') {
          failures.set(name, (result.reason && result.reason.message) || String(result.reason));
          console.error('view ' + name, result.reason);
          return;
        }
        try {
          result.value.wire();
          modules.set(name, result.value);
          for (const listener of listeners) listener(name, result.value);
        } catch (err) {
          failures.set(name, err.message || String(err));
          console.error('view ' + name, err);
        }
      });
      return Array.from(failures, ([name, why]) => name + ': ' + why).concat(unstyled);
    });
  }
  return views;
}

// Loads the rest of the page once; resolves with the list of what failed
// ([] when everything loaded). `window.pageComplete` turns true at the end.
export function loadRest() {
  if (!rest) {
    rest = (async () => {
      const failed = await loadViews();
      // The later scripts work on the later markup: without it they stay out.
      const scripts = (await loadMarkup()) ? [] : SCRIPTS;
      for (const script of scripts) {
        try {
          await (typeof script === 'string' ? runScript(script) : script());
        } catch (err) {
          console.error('page script', err);
          failed.push((err && err.message) || String(err));
        }
      }
      restDone = true;
      window.pageComplete = true;
      return failed;
    })();
  }
  return rest;
}

// Runs `work` when the page is next idle (at the latest after `wait` ms).
export function whenIdle(work, wait = 500) {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(() => work(), {timeout: wait});
  else setTimeout(work, 0);
}
