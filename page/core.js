// The page's core: the page state and its storage, the band and mode tables, time helpers and
// the running clock, host presence, and the start-up. Every other unit reads `state` at the
// moment of use and calls save() after every change.
'use strict';

const APP_VER = '1.0 rev. 28';
const APP_DATE = '2026-12-01';

const STORE_KEY = 'kordel-light-v1';

const BANDS = [
  ['160m', 1.8, 2.0], ['80m', 3.5, 4.0], ['60m', 5.25, 5.45], ['40m', 7.0, 7.3],
  ['30m', 10.1, 10.15], ['20m', 14.0, 14.35], ['17m', 18.068, 18.168], ['15m', 21.0, 21.45],
  ['12m', 24.89, 24.99], ['10m', 28.0, 29.7], ['6m', 50.0, 54.0], ['4m', 70.0, 70.5],
  ['2m', 144.0, 146.0], ['70cm', 430.0, 440.0], ['23cm', 1240.0, 1300.0], ['13cm', 2300.0, 2450.0],
  ['9cm', 3300.0, 3500.0], ['6cm', 5650.0, 5850.0], ['3cm', 10000.0, 10500.0], ['1.2cm', 24000.0, 24250.0],
].map(([name, lo, hi]) => ({ name, lo, hi }));

const MODES = ['SSB', 'CW', 'DIGI'];
const DIGITAL = ['DIGI', 'FT8', 'FT4', 'RTTY', 'PSK31', 'JT65'];

function defaultState() {
  return {
    qsos: [],
    my: { call: '', loc: '' },
    edi: {},
    map: { extra: [] },
    freqs: {},
    layout: 'tucnak',
    // keyer, rotor and udp are put in by load()
  };
}

let state = defaultState();

// ---- storage ----

// Probed once when the script starts: a page whose storage fails keeps its log in memory only.
const storageOk = (() => {
  try {
    localStorage.setItem('t', '1');
    localStorage.removeItem('t');
    return true;
  } catch (e) {
    return false;
  }
})();

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// A stored text replaces the state only when it parses to an object holding a list of QSOs.
function adoptStored(text) {
  if (typeof text !== 'string') return false;
  let o;
  try {
    o = JSON.parse(text);
  } catch (e) {
    return false;
  }
  if (!isObject(o) || !Array.isArray(o.qsos)) return false;
  state = o;
  return true;
}

// Brings a stored state of any earlier version up to the current shape.
function repairState() {
  if (!isObject(state.edi)) state.edi = {};
  if (!isObject(state.map)) state.map = { extra: [] };
  if (!isObject(state.freqs)) state.freqs = {};
  if (!isObject(state.my)) state.my = { call: '', loc: '' };
  ckDefaults();
  if (!isObject(state.rotor)) state.rotor = { host: '127.0.0.1', port: 12000 };
  if (!['tac', 'wintest', 'win'].includes(state.layout)) state.layout = 'tucnak';
  const offered = modesFor(state.band);
  if (!offered.includes(state.mode)) {
    const m = state.mode;
    state.mode = (!m || m === 'FM' || m === 'AM') ? 'SSB' : 'DIGI';
  }
  if (!isObject(state.udp)) state.udp = { on: true, port: 2237 };
  if (state.udp.dupe === undefined) state.udp.dupe = true;
}

function load() {
  if (storageOk) {
    try {
      adoptStored(localStorage.getItem(STORE_KEY));
    } catch (e) { /* unreadable storage: the defaults stay */ }
  }
  repairState();
}

function save() {
  if (!storageOk) return;
  try {
    localStorage.setItem(STORE_KEY, JSON.stringify(state));
  } catch (e) { /* storage full: the state in the page is intact, the next save tries again */ }
}

// Another window of this page saved: its copy is the newest (it saves every change at once),
// so this window takes it over instead of overwriting it with its own older copy.
function onStorage(ev) {
  if (ev.key !== STORE_KEY || ev.storageArea !== localStorage) return;
  if (!adoptStored(ev.newValue)) return;
  repairState();
  refreshFromStorage();
}

// What a window shows again after taking over another window's state. The screen adds to it.
const storageRefreshers = [];
function refreshFromStorage() {
  for (const fn of storageRefreshers) {
    try {
      fn();
    } catch (e) {
      console.error(e);
    }
  }
}

// ---- QSO ids ----

// Milliseconds in base 36 and four base-36 digits of a random fraction: two QSOs logged in the
// same millisecond still differ.
function newId() {
  return Date.now().toString(36) + Math.random().toString(36).slice(2, 6);
}

// ---- bands ----

function bandFromFreq(f) {
  let v = f;
  if (typeof f === 'string') {
    const m = /^[+-]?(\d+\.?\d*|\.\d+)/.exec(f.trim().replace(',', '.'));
    v = m ? parseFloat(m[0]) : NaN;
  } else if (typeof f !== 'number') {
    v = NaN;
  }
  if (!(v > 0)) return '';
  const row = BANDS.find((b) => v >= b.lo && v <= b.hi);
  return row ? row.name : '';
}

// ---- time ----

function pad(n) {
  return n < 10 ? '0' + n : String(n);
}

function utcParts(d) {
  return {
    date: d.getUTCFullYear() + pad(d.getUTCMonth() + 1) + pad(d.getUTCDate()),
    time: pad(d.getUTCHours()) + pad(d.getUTCMinutes()) + pad(d.getUTCSeconds()),
  };
}

function fmtDate(s) {
  s = String(s);
  return s.slice(0, 4) + '-' + s.slice(4, 6) + '-' + s.slice(6, 8);
}

function fmtTime(s) {
  s = String(s);
  const hm = s.slice(0, 2) + ':' + s.slice(2, 4);
  return s.length > 4 ? hm + ':' + s.slice(4, 6) : hm;
}

function isTac() {
  return state.layout === 'tac';
}

function tstr(t) {
  const hm = fmtTime(t).slice(0, 5);
  return isTac() ? hm.replace(':', '.') : hm;
}

function stamp() {
  return utcParts(new Date()).date;
}

function tick() {
  const { date, time } = utcParts(new Date());
  setText('utc', fmtTime(time));
  setText('utcdate', fmtDate(date));
  setText('in_qtr', tstr(time));
}

// ---- host presence ----

let hasApi = false;
const API_MARK = 'K';

// Once at start-up: the host answers /api/ping; a page opened any other way gets no answer.
async function probeHost() {
  try {
    const r = await fetch('/api/ping');
    if (!r.ok) return;
  } catch (e) {
    return;
  }
  hasApi = true;
  const btn = document.getElementById('openEdiDir');
  if (btn) btn.hidden = false;
  if (typeof ckAutoConnect === 'function') setTimeout(ckAutoConnect, 300);
}

// ---- DOM helpers ----

function $(id) {
  return document.getElementById(id);
}

function setText(id, text) {
  const el = $(id);
  if (el) el.textContent = text;
}

// ---- start-up ----

function init() {
  load();
  if (!storageOk) setText('timenote', 'Loggen kan ikke gemmes i denne visning. Eksportér ADIF, før du lukker siden.');
  probeHost();
  tick();
  setInterval(tick, 1000);
  addEventListener('storage', onStorage);
  storageRefreshers.push(tick);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
else init();
