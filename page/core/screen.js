// The screen: element helpers, views and tabs, the message line and card status lines, the help
// overlay, the four layouts and the clock.
import { fmtDate, fmtTime, pad, utcParts } from './tables.js';
import { APP_DATE, APP_VER, onStorage, save, saveFailing, state, tellWatchers } from './state.js';

export function $(id) {
  return document.getElementById(id);
}

export function setText(id, text) {
  const el = $(id);
  if (el) el.textContent = text;
}

// ---- screen: views, message line, help, layouts, version texts ----

const TAB_COUNT = 7;
const MSG_LINES = 4;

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

export function newEl(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

export function logMsg(text, cls) {
  const box = $('msgs');
  const d = new Date();
  box.appendChild(newEl('div', cls || '', pad(d.getHours()) + ':' + pad(d.getMinutes()) + ' ' + text));
  while (box.children.length > MSG_LINES) box.firstElementChild.remove();
}

// A card's status line shows a text and empties itself after ms, unless a newer text replaced it
// in the meantime: the newer text's timer takes over.
const statusTimers = {};
export function showStatus(id, text, ms) {
  setText(id, text);
  clearTimeout(statusTimers[id]);
  statusTimers[id] = setTimeout(() => {
    if ($(id) && $(id).textContent === text) setText(id, '');
  }, ms);
}

export function say(text) {
  logMsg(text);
  showStatus('msg', text, 5000);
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

export const LAYOUT_CLASS = { tac: 'lay-tac', wintest: 'lay-wt', win: 'lay-win' };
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

// ---- a failing save ----

const SAVE_WARNING = 'Loggen kunne ikke gemmes i browseren. Tag en ADIF-eksport nu under 4:Eksport.';
const SAVE_WARN_AGAIN_MS = 60000;
let saveWarnedAt = -Infinity;

// Called on every save while saving fails, and once when it works again. The marker in the top
// line stays all the while; the warning in the message line comes at once and then at most once a
// minute, so the messages of the QSOs being logged still show.
export function showSaveState() {
  const mark = $('savewarn');
  if (mark) mark.hidden = !saveFailing;
  if (!saveFailing) {
    if (saveWarnedAt > -Infinity) logMsg('Loggen er gemt i browseren igen.');
    saveWarnedAt = -Infinity;
    return;
  }
  if (performance.now() - saveWarnedAt < SAVE_WARN_AGAIN_MS) return;
  saveWarnedAt = performance.now();
  logMsg(SAVE_WARNING, 'warn');
}

// The tabs and the running clock.
export function screenInit() {
  for (let i = 1; i <= TAB_COUNT; i++) $('tab' + i).addEventListener('click', guarded(() => showTab(i)));
  tick();
  setInterval(tick, 1000);
  addEventListener('storage', guarded(onStorage));
}
