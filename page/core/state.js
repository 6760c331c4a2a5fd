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

// Probed once when the script starts. A storage that cannot be written but can be read is full:
// the stored log is still loaded and shown, with the warning that saving fails, and nothing is
// written over it until a write succeeds. A storage that cannot be read at all is not used.
const storageProbe = (() => {
  try {
    localStorage.setItem('t', '1');
    localStorage.removeItem('t');
    return { ok: true, full: false };
  } catch (e) {
    try {
      localStorage.getItem(STORE_KEY);
      return { ok: true, full: true };
    } catch (e2) {
      return { ok: false, full: false };
    }
  }
})();
const storageOk = storageProbe.ok;
let saveFailing = storageProbe.full; // the last write of the state failed; the screen says so until one succeeds

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// A stored text is a page state when it parses to an object holding a list of QSOs.
function parseState(text) {
  if (typeof text !== 'string') return null;
  try {
    const o = JSON.parse(text);
    return isObject(o) && Array.isArray(o.qsos) ? o : null;
  } catch (e) {
    return null;
  }
}

// ---- settings read back ----
//
// A stored setting outside its allowed values would fail on every use without a word (a port
// the host refuses, a band no list shows). It goes back to its default when the state is read,
// and the operator is told once what was put back. A setting that is missing is only filled in:
// states of earlier versions lack members that later ones added.

let settingsRepaired = []; // what the last repair put back, as told to the operator

function wholeIn(v, lo, hi) {
  return Number.isInteger(v) && v >= lo && v <= hi;
}

function portOk(v) {
  return wholeIn(v, 1, 65535);
}

function isBool(v) {
  return typeof v === 'boolean';
}

function shownSetting(v) {
  if (v === undefined) return 'ingen';
  const text = JSON.stringify(v) ?? String(v);
  return text.length > 24 ? text.slice(0, 24) + '…' : text;
}

// Puts def in place of obj[key] unless ok(obj[key]); a value that was there is noted under `what`.
function repairSetting(obj, key, ok, def, what) {
  if (ok(obj[key])) return;
  if (obj[key] !== undefined) settingsRepaired.push(what + ' ' + shownSetting(obj[key]) + ' → ' + shownSetting(def));
  if (def === undefined) delete obj[key];
  else obj[key] = def;
}

function tellRepairedSettings() {
  if (!settingsRepaired.length) return;
  logMsg('Gemte indstillinger uden for det tilladte er sat til standard: ' + settingsRepaired.join(', ') + '.', 'warn');
}

// The units repair the members they own through these, added as their files load (the state is
// loaded before any start-up runs), in two places of the pass so that the operator is told the
// settings in screen order: after the own station (the keyer's, the rotor's), and after the band
// (the mode its class offers, the reception's settings).
const stateRepairers = [];
const bandRepairers = [];

// Brings a stored state of any earlier version up to the current shape, and its settings within
// their allowed values. Each unit's own settings loader repairs what the unit owns.
function repairState() {
  settingsRepaired = [];
  if (!isObject(state.edi)) state.edi = {};
  if (!isObject(state.map)) state.map = { extra: [] };
  if (!isObject(state.freqs)) state.freqs = {};
  if (!isObject(state.my)) state.my = { call: '', loc: '' };
  for (const k of ['call', 'loc']) repairSetting(state.my, k, (v) => typeof v === 'string', '', k === 'call' ? 'eget kaldesignal' : 'egen locator');
  tellWatchers(stateRepairers);
  repairSetting(state, 'layout', (v) => v === 'tucnak' || Object.hasOwn(LAYOUT_CLASS, v), 'tucnak', 'skærmlayout');
  // No band stored: start-up shows 2m.
  repairSetting(state, 'band', (v) => v === undefined || BANDS.some((b) => b.name === v), undefined, 'bånd');
  tellWatchers(bandRepairers);
  repairSync(state);
}

// ---- two windows ----
//
// Two windows of the page share one stored state, and each may save at any moment, also before
// it has seen what the other saved (the browser tells a window of another's write only later). So
// a save never just replaces the stored state: it first takes in what is stored, QSO by QSO and
// member by member, and the newer change wins. `state.sync` records the changes:
//   t    member name → when this member was last changed,
//   v    QSO id → when that QSO was last edited or brought back (a QSO never edited has none),
//   gone QSO id → when that QSO was deleted, so that no window's older copy brings it back.
// The times are this computer's clock in ms, which all windows share.

const GONE_KEEP_MS = 7 * 24 * 3600 * 1000; // a deleted QSO's mark outlives every window's older copy

// What this window last wrote, or read from storage: the text, each member's JSON text, and
// each QSO record object by id. A record object is replaced on every change, never edited in
// place, so an object that is no longer the one read tells that the QSO changed here.
let syncText = null;
let syncMembers = {};
let syncQsos = new Map();
let syncLast = 0;

// Units that follow the log (the copy on disk) are told after each save that changed it.
const logWatchers = [];

function repairSync(s) {
  if (!isObject(s.sync)) s.sync = {};
  for (const k of ['t', 'v', 'gone']) if (!isObject(s.sync[k])) s.sync[k] = {};
}

// Unique and rising within this window, so two changes in one millisecond are still ordered.
function syncStamp() {
  syncLast = Math.max(Date.now(), syncLast + 1);
  return syncLast;
}

function memberNames(o) {
  return Object.keys(o).filter((k) => k !== 'qsos' && k !== 'sync');
}

function rememberSynced(text, s) {
  syncText = text;
  syncMembers = {};
  for (const k of memberNames(s)) syncMembers[k] = JSON.stringify(s[k]);
  syncQsos = new Map();
  for (const q of s.qsos) syncQsos.set(q.id, q);
}

// Stamps what changed here since the last write or read. True when the log or the own station
// (which the log's files carry) changed.
function noteChanges() {
  repairSync(state);
  const { t, v, gone } = state.sync;
  const now = syncStamp();
  let logChanged = false;
  const here = new Set();
  for (const q of state.qsos) {
    here.add(q.id);
    const was = syncQsos.get(q.id);
    if (was === q) continue;
    logChanged = true;
    // Edited, or back after a deletion (an archived log opened again): newer than any older copy.
    if (was || gone[q.id] !== undefined) {
      v[q.id] = now;
      delete gone[q.id];
    }
  }
  for (const id of syncQsos.keys()) {
    if (here.has(id)) continue;
    gone[id] = now;
    delete v[id];
    logChanged = true;
  }
  for (const id of Object.keys(gone)) if (now - gone[id] > GONE_KEEP_MS) delete gone[id];
  for (const id of Object.keys(v)) if (!here.has(id)) delete v[id];
  for (const k of new Set([...memberNames(state), ...Object.keys(syncMembers)])) {
    if (JSON.stringify(state[k]) === syncMembers[k]) continue;
    t[k] = now;
    if (k === 'my') logChanged = true;
  }
  return logChanged;
}

function newerMarks(a, b) {
  const out = { ...a };
  for (const [k, x] of Object.entries(b)) if (!(out[k] >= x)) out[k] = x;
  return out;
}

function sameMarks(a, b) {
  const ka = Object.keys(a);
  return ka.length === Object.keys(b).length && ka.every((k) => a[k] === b[k]);
}

// This window's state and another's, merged: every QSO either holds, less the deleted ones; of a
// QSO or a member both hold, the later change. Gives the state and whether it holds anything the
// other's lacks (then it is to be written back, so that the other takes it in too). On equal
// times the other's copy is taken, so two windows agree at once and never write back and forth.
function mergeStates(mine, theirs) {
  repairSync(theirs);
  const ms = mine.sync;
  const ts = theirs.sync;
  const gone = newerMarks(ms.gone, ts.gone);
  const v = newerMarks(ms.v, ts.v);
  for (const id of Object.keys(gone)) {
    if (v[id] > gone[id]) delete gone[id];
    else delete v[id];
  }
  let fromMine = !sameMarks(gone, ts.gone) || !sameMarks(v, ts.v);
  const theirsById = new Map();
  for (const q of theirs.qsos) theirsById.set(q.id, q);
  const mineById = new Map();
  for (const q of mine.qsos) mineById.set(q.id, q);
  // QSOs only this window holds come first (the newest usually are), then the other's in its order.
  const qsos = [];
  for (const q of mine.qsos) {
    if (theirsById.has(q.id) || gone[q.id] !== undefined) continue;
    qsos.push(q);
    fromMine = true;
  }
  for (const q of theirs.qsos) {
    if (gone[q.id] !== undefined) {
      fromMine = true;
      continue;
    }
    const own = mineById.get(q.id);
    if (own && own !== q && (ms.v[q.id] || 0) > (ts.v[q.id] || 0)) {
      qsos.push(own);
      fromMine = true;
    } else {
      qsos.push(q);
    }
  }
  qsos.sort((a, b) => {
    const ka = qsoKey(a);
    const kb = qsoKey(b);
    return ka < kb ? 1 : ka > kb ? -1 : 0;
  });
  const merged = { qsos };
  for (const k of new Set([...memberNames(theirs), ...memberNames(mine)])) {
    const useMine = (ms.t[k] || 0) > (ts.t[k] || 0);
    const value = useMine ? mine[k] : theirs[k];
    if (value !== undefined) merged[k] = value;
    if (useMine && JSON.stringify(mine[k]) !== JSON.stringify(theirs[k])) fromMine = true;
  }
  merged.sync = { t: newerMarks(ms.t, ts.t), v, gone };
  if (!sameMarks(merged.sync.t, ts.t)) fromMine = true;
  return { state: merged, fromMine };
}

// Storage full: cached data gives way first; if that is not enough, the state in the page stays
// intact and the next save tries again.
function writeStored(text) {
  for (let attempt = 0; attempt < 2; attempt++) {
    try {
      localStorage.setItem(STORE_KEY, text);
      return true;
    } catch (e) {
      if (attempt > 0 || !dropCaches()) return false;
    }
  }
  return false;
}

// Takes in what another window stored since this one last wrote or read, then writes the whole
// state when asked to, or when it holds something the stored one lacks. Gives whether the state
// took anything in (the screen then shows it again).
function syncStored(write) {
  let stored;
  try {
    stored = localStorage.getItem(STORE_KEY);
  } catch (e) {
    stored = syncText;
  }
  let tookIn = false;
  let fromMine = true;
  if (stored !== syncText) {
    const theirs = parseState(stored);
    if (theirs) {
      const m = mergeStates(state, theirs);
      state = m.state;
      repairState();
      fromMine = m.fromMine;
      tookIn = true;
      // What was read is the new ground: changes made here stay changes against it.
      rememberSynced(stored, theirs);
    }
  }
  if (!write && !fromMine) return tookIn;
  const text = JSON.stringify(state);
  const ok = writeStored(text);
  if (ok) rememberSynced(text, state);
  if (write || ok) saveResult(ok);
  return tookIn;
}

// The screen shows a failing save (a warning and the marker in the top line) and its end.
function saveResult(ok) {
  if (ok && !saveFailing) return;
  saveFailing = !ok;
  showSaveState();
}

function load() {
  if (storageOk) {
    try {
      const text = localStorage.getItem(STORE_KEY);
      const stored = parseState(text);
      if (stored) {
        state = stored;
        rememberSynced(text, stored);
      }
    } catch (e) { /* unreadable storage: the defaults stay */ }
  }
  repairState();
  tellRepairedSettings();
  if (saveFailing) showSaveState();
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
  const logChanged = noteChanges();
  if (storageOk) {
    if (syncStored(true)) setTimeout(refreshFromStorage, 0);
  } else {
    rememberSynced(null, state); // nothing to write to: the log lives in this page only
  }
  if (logChanged) tellWatchers(logWatchers);
}

// Another window of this page saved. What it stored is read now, not taken from the event: a
// later write may already have replaced it.
function onStorage(ev) {
  if (ev.storageArea !== localStorage || (ev.key !== STORE_KEY && ev.key !== null)) return;
  noteChanges();
  if (syncStored(false)) refreshFromStorage();
}

// Tells each listener of a hook; one that fails leaves the others told (the console has it).
function tellWatchers(list, ...args) {
  for (const fn of list) {
    try {
      fn(...args);
    } catch (e) {
      console.error(e);
    }
  }
}

// What a window shows again after taking in another window's state. The screen adds to it.
const storageRefreshers = [];
function refreshFromStorage() {
  tellWatchers(storageRefreshers);
}
