// The page state and its storage: defaults, loading with repairs, saving, and taking over what
// another window of the page saved. Every unit reads `state` at the moment of use and saves after each change.
'use strict';

const APP_VER = '1.0 rev. 28';
const APP_DATE = '2026-12-01';

const STORE_KEY = 'kordel-light-v1';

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

// Cached data that can be fetched again (the map's coastlines) gives way to the log when storage
// is full: each dropper removes its own and says whether it freed anything.
const cacheDroppers = [];

function dropCaches() {
  let freed = false;
  for (const drop of cacheDroppers) {
    try {
      if (drop()) freed = true;
    } catch (e) {
      console.error(e);
    }
  }
  return freed;
}

function save() {
  if (!storageOk) return;
  const text = JSON.stringify(state);
  try {
    localStorage.setItem(STORE_KEY, text);
  } catch (e) {
    if (!dropCaches()) return; // storage full: the state in the page is intact, the next save tries again
    try {
      localStorage.setItem(STORE_KEY, text);
    } catch (e2) { /* still full: as above */ }
  }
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
