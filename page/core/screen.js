// The screen: element helpers, views and tabs, the message line and card status lines, the help
// overlay, the four layouts and the clock.
import { LAYOUT_CLASS, fmtDate, fmtTime, utcParts } from './tables.js';
import { $, newEl, setText } from './elements.js';
import { logMsg, say, showStatus } from './messages.js';
import { APP_DATE, APP_VER, onStorage, save, state, tellWatchers } from './state.js';

// The element helpers and the message line sit below the state, which speaks through them; the
// units take them from here with the rest of the screen.


// ---- screen: views, message line, help, layouts, version texts ----

const TAB_COUNT = 7;

// Told (n) after view n was shown.
export const viewWatchers = [];
// Told () when the floating boxes must go: the help opens, the entry line is cleared.
export const boxClosers = [];
// Told () after a layout was put on the screen, which changes the list's and the map's shape.
export const layoutWatchers = [];

export function viewShown(n) {
  const v = $('v' + n);
  return !!v && !v.hidden;
}

export function showTab(n) {
  for (let i = 1; i <= TAB_COUNT; i++) {
    $('v' + i).hidden = i !== n;
    $('tab' + i).classList.toggle('on', i === n);
  }
  // After the current event, so that the key or click that switched does not land in the field.
  if (n === 1) setTimeout(() => $('call').focus(), 0);
  tellWatchers(viewWatchers, n);
}

// A handler that fails, at once or later in its promise, leaves the page running; the console
// keeps the trace.
export function guarded(fn) {
  return (...args) => {
    try {
      const result = fn(...args);
      if (result && typeof result.catch === 'function') result.catch((e) => console.error(e));
    } catch (e) {
      console.error(e);
    }
  };
}

// Work that waits for a moment when the page is idle, run guarded; gives a handle for cancelIdle.
// Chromium and Firefox call back when the page is idle; elsewhere a short timer stands in.
export function whenIdle(fn, opts) {
  const run = guarded(fn);
  if (window.requestIdleCallback) return requestIdleCallback(run, opts);
  return setTimeout(() => run({ timeRemaining: () => 10 }), 50);
}

export function cancelIdle(handle) {
  if (window.cancelIdleCallback) cancelIdleCallback(handle);
  else clearTimeout(handle);
}


// For copying by hand when a download or the clipboard fails: in the copy box on the tab that asked.
export function showText(text, box = 'out') {
  const out = $(box);
  out.hidden = false;
  out.value = text;
  out.focus();
  out.select();
}

export function helpOpen() {
  return !$('help').hidden;
}

function helpToggle(open) {
  const show = open === undefined ? !helpOpen() : !!open;
  if (show === helpOpen()) return;
  if (show) {
    tellWatchers(boxClosers);
    $('hfind').value = '';
    helpFilter();
    $('help').hidden = false;
    setTimeout(() => {
      $('hbox').scrollTop = 0;
      $('hbox').focus();
    }, 0);
    return;
  }
  $('help').hidden = true;
  if (viewShown(1)) $('call').focus();
  else if (document.activeElement) document.activeElement.blur();
}

function helpFilter() {
  const term = $('hfind').value.trim().toLowerCase();
  for (const s of document.querySelectorAll('#hbox .hs')) {
    s.hidden = term !== '' && !s.textContent.toLowerCase().includes(term);
  }
}

// Stage one of every key press: while the help is open no page command may run, and typing
// goes into the help's filter.
function helpKey(e) {
  if (e.key === 'F1' && !e.ctrlKey && !e.altKey && !e.metaKey) {
    e.preventDefault();
    e.stopImmediatePropagation();
    helpToggle();
    return;
  }
  if (!helpOpen()) return;
  const find = $('hfind');
  if (e.key === 'Escape') {
    e.preventDefault();
    e.stopImmediatePropagation();
    helpToggle(false);
    return;
  }
  if (e.key === 'Tab' && e.target !== find) return;
  e.stopImmediatePropagation();
  if (e.target !== find && e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey) find.focus();
}

export function helpInit() {
  const box = $('hbox');
  const nav = $('hnav');
  for (const s of box.querySelectorAll('.hs')) {
    const a = newEl('button', 'hlink', s.querySelector('h3').textContent);
    a.type = 'button';
    a.addEventListener('click', guarded(() => {
      $('hfind').value = '';
      helpFilter();
      // 90 px short, so the heading comes to rest just below the box's fixed head.
      box.scrollTop = s.offsetTop - 90;
    }));
    nav.appendChild(a);
  }
  $('helpBtn').addEventListener('click', guarded(() => helpToggle(true)));
  $('hclose').addEventListener('click', guarded(() => helpToggle(false)));
  $('hfind').addEventListener('input', guarded(helpFilter));
  $('help').addEventListener('mousedown', guarded((e) => {
    if (e.target === $('help')) helpToggle(false);
  }));
  // At the document, so that the stop of sending, at the window, sees every Esc before it.
  document.addEventListener('keydown', guarded(helpKey), true);
}

const COLUMNS = ['QTR', 'CALL', 'MODE', 'RST-S-NR', 'RST-R-NR', 'LOC', 'PTS/QRB', 'QTF', 'FLG', 'REMARK'];

function fillLabels(id, texts) {
  $(id).replaceChildren(...texts.map((t) => newEl('span', '', t)));
}

export function applyLayout() {
  for (const node of [document.documentElement, document.body]) {
    for (const [key, cls] of Object.entries(LAYOUT_CLASS)) node.classList.toggle(cls, state.layout === key);
  }
  fillLabels('qhead', COLUMNS);
  fillLabels('qlab', [...COLUMNS.slice(0, 9), 'NAVN / QTH / KOMMENTAR']);
  tick();
  tellWatchers(layoutWatchers);
}

export function layoutInit() {
  verInit();
  const sel = $('layout');
  sel.value = state.layout;
  sel.addEventListener('change', guarded(() => {
    state.layout = LAYOUT_CLASS[sel.value] ? sel.value : 'tucnak';
    save();
    applyLayout();
  }));
  applyLayout();
}

function verInit() {
  document.title = 'Kordel Contester ' + APP_VER;
  for (const lbl of document.querySelectorAll('.verlbl')) lbl.textContent = 'ver. ' + APP_VER;
  setText('verline', 'Denne udgave: version ' + APP_VER + ' (' + APP_DATE + '). Revisionsnummeret stiger for hver ny udgave.');
}

export function isTac() {
  return state.layout === 'tac';
}

export function tstr(t) {
  const hm = fmtTime(t).slice(0, 5);
  return isTac() ? hm.replace(':', '.') : hm;
}

export function tick() {
  const { date, time } = utcParts(new Date());
  setText('utc', fmtTime(time));
  setText('utcdate', fmtDate(date));
  setText('in_qtr', tstr(time));
}

// The tabs and the running clock.
export function screenInit() {
  for (let i = 1; i <= TAB_COUNT; i++) $('tab' + i).addEventListener('click', guarded(() => showTab(i)));
  tick();
  setInterval(tick, 1000);
  addEventListener('storage', guarded(onStorage));
}
