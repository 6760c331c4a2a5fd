// The page state and its storage: defaults, loading with repairs, saving what changed, and taking
// over what another window of the page saved. Every unit reads `state` at the moment of use and
// saves after each change.
import { BANDS, LAYOUT_CLASS, isObject, qsoKey } from './tables.js';
import { logMsg, showSaveState } from './messages.js';
import { HEAD_KEY, changedStretch, dropRetired, hasPiece, piecesGathered, planChunks, readHead, sweepPieces, writePieces } from './logstore.js';

// isObject sits with the tables, below the log's storage that uses it too; the units take it from here.

export const APP_VER = '1.0 rev. 28';
export const APP_DATE = '2026-12-01';

// The whole state as one text, as earlier versions stored it: read once, stored anew in pieces
// (logstore.js), and removed when the pieces read back as the same state.
const LEGACY_KEY = 'kordel-light-v1';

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

export let state = defaultState();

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
      localStorage.getItem(HEAD_KEY);
      return { ok: true, full: true };
    } catch (e2) {
      return { ok: false, full: false };
    }
  }
})();
export const storageOk = storageProbe.ok;
export let saveFailing = storageProbe.full; // the last write of the state failed; the screen says so until one succeeds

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

export function portOk(v) {
  return wholeIn(v, 1, 65535);
}

export function isBool(v) {
  return typeof v === 'boolean';
}

function shownSetting(v) {
  if (v === undefined) return 'ingen';
  const text = JSON.stringify(v) ?? String(v);
  return text.length > 24 ? text.slice(0, 24) + '…' : text;
}

// Puts def in place of obj[key] unless ok(obj[key]); a value that was there is noted under `what`.
export function repairSetting(obj, key, ok, def, what) {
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
export const stateRepairers = [];
export const bandRepairers = [];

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
// The marks come from a clock of the page's own (a hybrid logical clock): this computer's time in
// ms, but never less than the greatest mark seen plus one, whether made here or read from another
// window's or an earlier start's store. A clock set back thus never makes a new change older than
// one it has seen. Marks stored before are the same numbers and read as they are.

const GONE_KEEP_MS = 7 * 24 * 3600 * 1000; // a deleted QSO's mark outlives every window's older copy

// What this window last wrote, or read from storage (the ground its changes are changes
// against): the head's text, each member's JSON text (the settings are small and edited in place),
// the log's records in order, its chunks, the marks' key and text and the retired pieces. A record
// object is replaced on every change, never edited in place, so a record that is no longer the
// one stored tells that the QSO changed here.
let ground = { head: null, members: {}, list: [], chunks: [], marks: null, marksText: null, retired: {}, aside: {} };
let marksChanged = false; // an edit, deletion or return was marked since the marks were stored
let legacyLeft = false; // the state came from the earlier single key, which is still there
let syncLast = 0;

// Units that follow the log (the copy on disk) are told after each save that changed it.
export const logWatchers = [];

function repairSync(s) {
  if (!isObject(s.sync)) s.sync = {};
  for (const k of ['t', 'v', 'gone']) if (!isObject(s.sync[k])) s.sync[k] = {};
}

// Unique and rising, so two changes in one millisecond are still ordered.
function syncStamp() {
  syncLast = Math.max(Date.now(), syncLast + 1);
  return syncLast;
}

// Every mark of a state read or heard raises the clock above it.
function seeMarks(sync) {
  let top = syncLast;
  for (const k of ['t', 'v', 'gone']) {
    for (const x of Object.values(sync[k])) if (typeof x === 'number' && x > top && x < 8.64e15) top = x;
  }
  syncLast = top;
}

function memberNames(o) {
  return Object.keys(o).filter((k) => k !== 'qsos' && k !== 'sync');
}

function memberTexts(s) {
  const texts = {};
  for (const k of memberNames(s)) texts[k] = JSON.stringify(s[k]);
  return texts;
}

// A stored head as a page state.
function headState(h) {
  return { ...h.members, qsos: h.qsos, sync: { t: h.t, v: h.v, gone: h.gone } };
}

function groundFrom(head, h) {
  ground = {
    head, members: memberTexts(h.members), list: h.qsos.slice(), chunks: h.chunks,
    marks: h.marks, marksText: h.marksText, retired: h.retired, aside: { ...ground.aside, ...h.aside },
  };
}

// Stamps what changed here since the last write or read. True when the log or the own station
// (which the log's files carry) changed.
function noteChanges() {
  repairSync(state);
  const now = syncStamp();
  let logChanged = noteLogChanges(ground.list, state.qsos, now);
  const t = state.sync.t;
  for (const k of new Set([...memberNames(state), ...Object.keys(ground.members)])) {
    if (JSON.stringify(state[k]) === ground.members[k]) continue;
    t[k] = now;
    if (isObject(state[k])) noteFieldChanges(k, now);
    if (k === 'my') logChanged = true;
  }
  return logChanged;
}

// A member that is an object (the EDI settings, the keyer's, the own station) is merged field by
// field: each changed field gets a mark of its own, `member.field`, so that two windows changing
// two settings of one card both keep theirs.
function noteFieldChanges(k, now) {
  let old = {};
  try {
    old = JSON.parse(ground.members[k] ?? '{}');
  } catch (e) { /* every field counts as changed */ }
  if (!isObject(old)) old = {};
  const cur = state[k];
  for (const f of new Set([...Object.keys(cur), ...Object.keys(old)])) {
    if (JSON.stringify(cur[f]) !== JSON.stringify(old[f])) state.sync.t[k + '.' + f] = now;
  }
}

// Of a member both windows hold as objects: each field by its own mark; a field neither marked
// goes with the member's mark. Fields in the other's order, so equal members stay equal texts.
function mergeFields(k, mine, theirs, ms, ts, useMine) {
  const out = {};
  for (const f of new Set([...Object.keys(theirs), ...Object.keys(mine)])) {
    const mf = ms.t[k + '.' + f];
    const tf = ts.t[k + '.' + f];
    const pickMine = mf !== undefined || tf !== undefined ? (mf || 0) > (tf || 0) : useMine;
    const value = pickMine ? mine[f] : theirs[f];
    if (value !== undefined) out[f] = value;
  }
  return out;
}

// Marks the QSOs edited, brought back or deleted between the log as stored and the log now. Only
// the stretch between their common beginning and end is looked at, so the work follows the change.
function noteLogChanges(old, now, stamp) {
  const { p, s } = changedStretch(old, now);
  if (p === old.length && p === now.length) return false;
  const { v, gone } = state.sync;
  const was = new Map();
  for (let i = p; i < old.length - s; i++) was.set(old[i].id, old[i]);
  for (let i = p; i < now.length - s; i++) {
    const q = now[i];
    const before = was.get(q.id);
    was.delete(q.id);
    if (before === q) continue;
    // Edited, or back after a deletion (an archived log opened again): newer than any older copy.
    if (before || gone[q.id] !== undefined) {
      v[q.id] = stamp;
      delete gone[q.id];
      marksChanged = true;
    }
  }
  for (const id of was.keys()) {
    gone[id] = stamp;
    delete v[id];
    marksChanged = true;
  }
  return true;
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
export function mergeStates(mine, theirs) {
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
    if (isObject(mine[k]) && isObject(theirs[k])) {
      merged[k] = mergeFields(k, mine[k], theirs[k], ms, ts, useMine);
      if (JSON.stringify(merged[k]) !== JSON.stringify(theirs[k])) fromMine = true;
      continue;
    }
    const value = useMine ? mine[k] : theirs[k];
    if (value !== undefined) merged[k] = value;
    if (useMine && JSON.stringify(mine[k]) !== JSON.stringify(theirs[k])) fromMine = true;
  }
  merged.sync = { t: newerMarks(ms.t, ts.t), v, gone };
  if (!sameMarks(merged.sync.t, ts.t)) fromMine = true;
  return { state: merged, fromMine };
}

// The QSO change marks as they are to be stored; deletion marks older than any window's copy go.
function marksText() {
  const { v, gone } = state.sync;
  const now = Date.now();
  for (const id of Object.keys(gone)) if (now - gone[id] > GONE_KEEP_MS) delete gone[id];
  return JSON.stringify({ v, gone });
}

// Writes what changed against the ground: the chunks of the log that hold a change, the marks
// when they changed, and the head. False when storage refused a write; nothing stored changed then.
// A head names only pieces known to be there: when one of the ground's is gone (storage cleared,
// a piece removed), the whole log is written anew.
function writeState() {
  if (!groundThere()) {
    ground = { ...ground, list: [], chunks: [], marks: null, marksText: null, retired: {} };
    marksChanged = true;
    rewroteWhole = true;
  }
  const chunks = planChunks(ground.chunks, ground.list, state.qsos);
  let marks = marksChanged || ground.marks === null ? marksText() : null;
  if (marks === ground.marksText) marks = null;
  const now = Date.now();
  const members = {};
  for (const k of memberNames(state)) members[k] = state[k];
  let stored = null;
  const aside = ground.aside;
  const headOf = (named, marksKey) => {
    const retired = dropRetired(ground.retired, now, aside);
    const names = named.map((c) => c.name);
    const kept = new Set(names);
    for (const c of ground.chunks) if (!kept.has(c.name)) retired[c.name] = now;
    if (marksKey && ground.marks) retired[ground.marks] = now;
    stored = { marks: marksKey || ground.marks, retired };
    return JSON.stringify({
      members, t: state.sync.t, chunks: names, sizes: named.map((c) => c.recs.length), marks: stored.marks, retired, aside,
    });
  };
  const done = writePieces(chunks, marks, headOf);
  if (!done) return false;
  ground = {
    head: done.head, members: memberTexts(state), list: state.qsos.slice(), chunks: done.chunks,
    marks: stored.marks, marksText: marks === null ? ground.marksText : marks, retired: stored.retired, aside,
  };
  marksChanged = false;
  return true;
}

// Whether every piece the ground names is still in storage.
function groundThere() {
  if (ground.marks !== null && !hasPiece(ground.marks)) return false;
  return ground.chunks.every((c) => hasPiece(c.name));
}

let rewroteWhole = false; // the last write found pieces gone and wrote the whole log anew

// Storage full: the retired pieces go at once and cached data gives way; if that is not enough,
// the state in the page stays intact and the next save tries again.
function storeState() {
  if (writeState()) return true;
  freeRoom();
  return writeState() || writeStepwise();
}

// Room short for the old pieces and their new ones side by side (a change spread through the
// whole log, as an import): the new pieces are written a few at a time. Each step's head names the
// new pieces so far and the old ones after them, a whole log with the change made up to there,
// and the old pieces it no longer names are removed at once. A step that fails leaves the steps
// before it stored, and the ground says so; the next save goes on from there.
const STEP_CHUNKS = 8;
function writeStepwise() {
  if (!groundThere() || !ground.chunks.length) return false;
  const plan = planChunks(ground.chunks, ground.list, state.qsos);
  const old = ground.chunks;
  const oldAt = new Map();
  old.forEach((c, j) => { for (const q of c.recs) oldAt.set(q.id, j); });
  const live = new Set(state.qsos.map((q) => q.id));
  // Per old chunk: its live records not yet in the new pieces, and its records that are.
  const need = old.map((c) => c.recs.reduce((n, q) => n + (live.has(q.id) ? 1 : 0), 0));
  const inNew = old.map(() => 0);
  const members = {};
  for (const k of memberNames(state)) members[k] = state[k];
  const marks = marksText();
  let done = [];
  let j = 0; // old chunks before j are wholly in the new pieces written
  let ahead = 0; // records of the new pieces still in an old chunk from j on: no cut there
  let from = 0;
  let marksKey = ground.marks;
  for (let i = 0; i < plan.length; i++) {
    for (const q of plan[i].recs) {
      const at = oldAt.get(q.id);
      if (at === undefined) continue;
      inNew[at]++;
      need[at]--;
      if (at >= j) ahead++;
    }
    while (j < old.length && need[j] <= 0) {
      ahead -= inNew[j];
      j++;
    }
    const last = i === plan.length - 1;
    if (!last && (ahead !== 0 || i + 1 - from < STEP_CHUNKS)) continue;
    const rest = last ? [] : old.slice(j);
    const step = writePieces(plan.slice(from, i + 1), last ? marks : null, (named, newMarks) => {
      const names = done.concat(named, rest).map((c) => c.name);
      const sizes = done.concat(named, rest).map((c) => c.recs.length);
      return JSON.stringify({ members, t: state.sync.t, chunks: names, sizes, marks: newMarks || marksKey, retired: {}, aside: ground.aside });
    });
    if (!step) return false; // the ground is the last step stored
    done = done.concat(step.chunks);
    const kept = new Set(done.concat(rest).map((c) => c.name));
    for (const c of old) if (!kept.has(c.name)) removePiece(c.name);
    if (step.marks && marksKey) removePiece(marksKey);
    if (step.marks) marksKey = step.marks;
    ground = { ...ground, head: step.head, chunks: done.concat(rest), list: done.concat(rest).flatMap((c) => c.recs), retired: {} };
    from = i + 1;
  }
  ground = { ...ground, members: memberTexts(state), list: state.qsos.slice(), marks: marksKey, marksText: marks };
  marksChanged = false;
  return true;
}

function removePiece(name) {
  try {
    localStorage.removeItem(name);
  } catch (e) { /* swept later */ }
}

function freeRoom() {
  const retired = Object.keys(ground.retired).length > 0;
  ground.retired = dropRetired(ground.retired, Infinity, ground.aside);
  return dropCaches() || retired;
}

// Takes in what another window stored since this one last wrote or read, and a state an earlier
// version wrote under its single key meanwhile, then writes what changed when asked to, or when
// this window holds something the stored state lacks. Gives whether the state took anything in
// (the screen then shows it again).
function syncStored(write) {
  let head;
  try {
    head = localStorage.getItem(HEAD_KEY);
  } catch (e) {
    head = ground.head;
  }
  let tookIn = false;
  let fromMine = true;
  if (head !== ground.head) {
    const theirs = head === null ? null : readHead(head, new Map(ground.chunks.map((c) => [c.name, c])));
    if (theirs) {
      const m = mergeStates(state, headState(theirs));
      state = m.state;
      repairState();
      seeMarks(state.sync);
      fromMine = m.fromMine || theirs.missing;
      tookIn = true;
      const fresh = Object.keys(theirs.aside).filter((k) => !Object.hasOwn(ground.aside, k));
      // What was read is the new ground: changes made here stay changes against it.
      groundFrom(head, theirs);
      marksChanged = true;
      sweepPieces(theirs);
      if (fresh.length) sayUnread(fresh.reduce((n, k) => n + theirs.aside[k], 0));
    }
  }
  if (takeLegacy()) {
    tookIn = true;
    fromMine = true;
  }
  if (!write && !fromMine) return tookIn;
  rewroteWhole = false;
  const ok = storeState();
  if (write || ok) saveResult(ok);
  if (ok && rewroteWhole && ground.list.length) logMsg('Loggen manglede i browserens lager; hele loggen er gemt igen fra dette vindue.', 'warn');
  if (ok && legacyLeft) finishMigration();
  return tookIn;
}

// The state as stored now, read afresh: from the pieces, else from the earlier single key; null
// when neither holds one.
export function storedState() {
  const head = localStorage.getItem(HEAD_KEY);
  const h = head === null ? null : readHead(head, null);
  return h ? headState(h) : parseState(localStorage.getItem(LEGACY_KEY));
}

function sameState(a, b) {
  if (!a || JSON.stringify(a.qsos) !== JSON.stringify(b.qsos)) return false;
  const names = new Set([...memberNames(a), ...memberNames(b)]);
  return [...names].every((k) => JSON.stringify(a[k]) === JSON.stringify(b[k]));
}

// The earlier single key goes only once the pieces read back as the state it held (and since took in).
function finishMigration() {
  if (!sameState(storedState(), state)) return;
  localStorage.removeItem(LEGACY_KEY);
  legacyLeft = false;
  legacyText = null;
}

// The screen shows a failing save (a warning and the marker in the top line) and its end.
function saveResult(ok) {
  if (ok && !saveFailing) return;
  saveFailing = !ok;
  showSaveState(saveFailing);
}

// ---- an earlier version's state ----
//
// A state under the earlier single key beside the pieces was written by an earlier version run
// again, or its move was not finished. It is merged in by id with the change marks like another
// window's, but it never removes anything: its deletion marks are not taken, so a QSO stored here
// stays whatever it lacks. Its key goes once the pieces hold the merged state.

let legacyText = null; // the earlier key's text last taken in

// Takes in the earlier key's state when it is there and not yet taken in; true when it was.
function takeLegacy() {
  let text;
  try {
    text = localStorage.getItem(LEGACY_KEY);
  } catch (e) {
    return false;
  }
  if (text === null || text === legacyText) return false;
  const old = parseState(text);
  legacyText = text;
  if (!old) return false;
  legacyLeft = true;
  repairSync(old);
  old.sync.gone = {};
  const had = new Set(state.qsos.map((q) => q.id));
  const m = mergeStates(old, state);
  state = m.state;
  repairState();
  seeMarks(state.sync);
  const added = state.qsos.reduce((n, q) => n + (had.has(q.id) ? 0 : 1), 0);
  if (added) logMsg(added + (added === 1 ? ' QSO' : " QSO'er") + ' fra en ældre version af programmet er taget ind i loggen.', 'warn');
  return true;
}

// ---- what could not be read ----
//
// Pieces that cannot be read are kept aside under their keys, named by the head, and never
// removed by this window; the rest of the log is saved as before. The operator is told at start,
// in one line, how many QSOs they held, and the units that can bring them back are told too.

// Told once at start, after every unit's start-up has run, with n: the QSOs that could not be read
// (0 when all could).
export const unreadWatchers = [];

// n: the QSOs of pieces kept aside; lost: those of pieces the head named that are gone (storage
// cleared or a piece removed), of which there is nothing left to keep.
function sayUnread(n, lost = 0) {
  if (n > 0) logMsg(n + (n === 1 ? ' QSO' : " QSO'er") + ' i browserens lager kunne ikke læses. De er lagt uændret til side; resten af loggen gemmes som før.', 'warn');
  if (lost > 0) logMsg(lost + (lost === 1 ? ' QSO' : " QSO'er") + ' manglede i browserens lager, fordi en del af den gemte log er fjernet; resten af loggen gemmes som før.', 'warn');
}

// Whether any piece is kept aside unread.
export function unreadKept() {
  return Object.keys(ground.aside).some(hasPiece);
}

// The pieces kept aside, once their QSOs are back: removed, and no head names them any more.
export function forgetUnread() {
  for (const name of Object.keys(ground.aside)) {
    try {
      localStorage.removeItem(name);
    } catch (e) { /* dropped from the head below; a leftover is swept later */ }
  }
  ground.aside = {};
  save(); // writes the head, which no longer names them
}

// A head that cannot be read: its text is kept aside under a key of its own, and the log is
// gathered again from the pieces. False when storage has no room to keep the text.
const UNREAD_HEAD_PREFIX = 'kordel-light-v2-unread-head-';
function asideHead(text) {
  const key = UNREAD_HEAD_PREFIX + new Date().toISOString();
  for (let attempt = 0; attempt < 2; attempt++) {
    try {
      localStorage.setItem(key, text);
      return key;
    } catch (e) {
      if (attempt > 0 || !dropCaches()) return null;
    }
  }
  return null;
}

// Reads the stored state before the first paint: local storage answers at once. A state stored by
// an earlier version under the single key is stored anew in pieces now, and merged when pieces
// are there too. Nothing unread is written over: see above.
export function load() {
  let stored = null;
  let headLost = false;
  let unread = 0;
  let lost = 0;
  if (storageOk) {
    try {
      const head = localStorage.getItem(HEAD_KEY);
      stored = head === null ? null : readHead(head, null);
      if (head !== null && !stored) {
        const key = asideHead(head);
        stored = piecesGathered();
        headLost = true;
        if (key === null) saveFailing = true; // writing would lose the damaged head's text
        else logMsg('Loggens indholdsfortegnelse i browseren kunne ikke læses; loggen er samlet igen af de gemte stykker (' + stored.qsos.length + " QSO'er), og indstillingerne er sat til standard. Den beskadigede tekst er gemt under nøglen " + key + '.', 'warn');
      }
      if (stored) {
        state = headState(stored);
        if (!headLost) groundFrom(head, stored);
        else ground.aside = stored.aside;
        unread = stored.unread;
        lost = stored.lost;
      }
      if (!stored) legacyText = null;
      if (stored) takeLegacy();
      else {
        const text = localStorage.getItem(LEGACY_KEY);
        const old = parseState(text);
        if (old) {
          state = old;
          legacyLeft = true;
          legacyText = text;
        }
      }
    } catch (e) {
      console.error(e);
    }
  }
  repairState();
  seeMarks(state.sync);
  tellRepairedSettings();
  if ((legacyLeft || headLost || unread || lost) && !saveFailing) {
    if (storeState() || migrateTight()) {
      if (legacyLeft) finishMigration();
    } else {
      saveFailing = true;
    }
  }
  // Gathered from the pieces for want of a head: they hold the only stored copy of the log until
  // a new head is written, so they stay while the save fails.
  try {
    if (!(headLost && saveFailing)) sweepPieces(stored);
  } catch (e) { /* tried again when another window's state is taken in */ }
  if (saveFailing) showSaveState(saveFailing);
  setTimeout(() => {
    sayUnread(unread, lost);
    tellWatchers(unreadWatchers, unread + lost);
  }, 0);
}

// The earlier single key and the pieces need not fit side by side: when the pieces do not fit
// beside it, the key's text is held in the page while the key is removed and the pieces are
// written, and put back as it was when they still do not fit.
function migrateTight() {
  if (!legacyLeft || legacyText === null) return false;
  try {
    localStorage.removeItem(LEGACY_KEY);
  } catch (e) {
    return false;
  }
  if (storeState()) {
    legacyLeft = false;
    legacyText = null;
    return true;
  }
  try {
    localStorage.setItem(LEGACY_KEY, legacyText);
  } catch (e) {
    console.error(e);
  }
  return false;
}

// Cached data that can be fetched again (the map's coastlines) gives way to the log when storage
// is full: each dropper removes its own and says whether it freed anything.
export const cacheDroppers = [];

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

export function save() {
  const logChanged = noteChanges();
  if (storageOk) {
    if (syncStored(true)) setTimeout(refreshFromStorage, 0);
  } else {
    // Nothing to write to: the log lives in this page only.
    ground = { ...ground, members: memberTexts(state), list: state.qsos.slice() };
  }
  if (logChanged) tellWatchers(logWatchers);
}

// Another window of this page saved. What it stored is read now, not taken from the event: a
// later write may already have replaced it.
export function onStorage(ev) {
  if (ev.storageArea !== localStorage || (ev.key !== HEAD_KEY && ev.key !== null)) return;
  noteChanges();
  if (syncStored(false)) refreshFromStorage();
}

// Tells each listener of a hook; one that fails leaves the others told (the console has it).
export function tellWatchers(list, ...args) {
  for (const fn of list) {
    try {
      fn(...args);
    } catch (e) {
      console.error(e);
    }
  }
}

// What a window shows again after taking in another window's state. The screen adds to it.
export const storageRefreshers = [];
function refreshFromStorage() {
  tellWatchers(storageRefreshers);
}
