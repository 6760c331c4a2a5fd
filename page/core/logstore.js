// The page state in local storage, in pieces, so that a save writes what changed: a head with
// the settings, the member change marks and the names of the log's chunks; the log in chunks of
// at most CHUNK_MAX records, in log order; the QSO change marks in a key of their own. A piece
// that cannot be read is kept aside under its own key, named by the head, and never removed.
import { isObject, qsoKey } from './tables.js';

export const HEAD_KEY = 'kordel-light-v2';
const PIECE_PREFIX = 'kordel-light-v2.';
const CHUNK_MAX = 100;
const CHUNK_MIN = 25;
// A piece no head names any more is removed this long after, not at once: another window may be
// writing a head that still names it, from before it heard of the newer one.
const RETIRE_MS = 60 * 1000;

// A piece's key is written once and never again: a head always finds its pieces as it wrote them,
// whichever window wrote last. Keys carry their time, so a leftover can be told from a new one.
const pieceTag = Math.random().toString(36).slice(2, 6);
let pieceCount = 0;

function pieceName(now) {
  pieceCount += 1;
  return PIECE_PREFIX + now.toString(36) + '.' + pieceTag + pieceCount.toString(36);
}

function pieceTime(name) {
  return parseInt(name.slice(PIECE_PREFIX.length).split('.')[0], 36) || 0;
}

// The chunk a record was last stored in. Records are replaced, never edited in place, so a record
// object still in its chunk is stored as it stands.
let chunkOf = new WeakMap();

function newChunk(name, recs) {
  const chunk = { name, recs };
  for (const q of recs) chunkOf.set(q, chunk);
  return chunk;
}

// A chunk is stored packed: each record as a row of its values after the index of its list of
// field names ({ s: [names...], r: [[shape, values...]...] }), which holds a log of 20,000 QSOs in
// about half the room of the records as objects. Chunks written by the earlier version are plain
// lists of records and read as they are.
export function packPiece(recs) {
  const shapes = [];
  const index = new Map();
  const rows = recs.map((q) => {
    const keys = Object.keys(q);
    const sig = keys.join('\u0000');
    let i = index.get(sig);
    if (i === undefined) {
      i = shapes.length;
      shapes.push(keys);
      index.set(sig, i);
    }
    const row = [i];
    for (const k of keys) row.push(q[k]);
    return row;
  });
  return JSON.stringify({ s: shapes, r: rows });
}

// A chunk's records, or null when the text is no chunk.
export function unpackPiece(text) {
  let o;
  try {
    o = JSON.parse(text);
  } catch (e) {
    return null;
  }
  if (Array.isArray(o)) return o.every(isObject) ? o : null;
  if (!isObject(o) || !Array.isArray(o.s) || !Array.isArray(o.r)) return null;
  const recs = [];
  for (const row of o.r) {
    const keys = Array.isArray(row) ? o.s[row[0]] : null;
    if (!Array.isArray(keys) || row.length !== keys.length + 1) return null;
    const q = {};
    for (let k = 0; k < keys.length; k++) q[keys[k]] = row[k + 1];
    recs.push(q);
  }
  return recs;
}

// Asks storage whether the key is there without reading its text: a save asks it of every piece.
export function hasPiece(name) {
  return name in localStorage;
}

// How many QSOs an unreadable text held, as near as can be told: the records that still show
// in it (a row of a packed chunk begins `[n,"`, a record of a plain one holds `"id":`), or, when
// none shows, its length over `perRecord`, the characters a stored record takes.
export function unreadCount(text, perRecord) {
  const rows = (text.match(/\[\d+,"/g) || []).length;
  const ids = (text.match(/"id":/g) || []).length;
  const seen = Math.max(rows, ids);
  if (seen) return seen;
  return text.length ? Math.max(1, Math.round(text.length / perRecord)) : 0;
}

const RECORD_CHARS = 110; // a packed record of a typical QSO, when no readable chunk tells better

// What a head text stores, or null when it is not a head: `members` (the settings), `t`, `v`,
// `gone` (the change marks), `chunks` in log order, `marks` and `marksText` (the marks' key and
// text), `retired` (key → since when), `qsos`, `aside` (key → QSOs it held, for each piece kept
// aside unread), `unread` (the QSOs in the pieces kept aside), `lost` (the QSOs of pieces the head
// names that are gone). Chunks in `known` (name → chunk) are taken as they are, the others read.
export function readHead(text, known) {
  let h;
  try {
    h = JSON.parse(text);
  } catch (e) {
    return null;
  }
  if (!isObject(h) || !isObject(h.members) || !Array.isArray(h.chunks)) return null;
  const aside = {};
  if (isObject(h.aside)) {
    for (const [name, n] of Object.entries(h.aside)) if (hasPiece(name)) aside[name] = Number(n) || 0;
  }
  const chunks = [];
  const damaged = [];
  let lost = 0;
  h.chunks.forEach((name, i) => {
    let chunk = known && known.get(name);
    if (!chunk) {
      const piece = localStorage.getItem(name);
      const recs = piece === null ? null : unpackPiece(piece);
      if (!recs) {
        if (piece === null) lost += Array.isArray(h.sizes) ? Number(h.sizes[i]) || 0 : 0;
        else damaged.push([name, piece, Array.isArray(h.sizes) ? Number(h.sizes[i]) : NaN]);
        return;
      }
      chunk = newChunk(name, recs);
    }
    chunks.push(chunk);
  });
  const qsos = chunks.flatMap((c) => c.recs);
  if (damaged.length) {
    const stored = chunks.filter((c) => !known || !known.has(c.name));
    const perRecord = qsos.length && stored.length
      ? stored.reduce((n, c) => n + localStorage.getItem(c.name).length, 0) / stored.reduce((n, c) => n + c.recs.length, 0)
      : RECORD_CHARS;
    for (const [name, piece, size] of damaged) aside[name] = size > 0 ? size : unreadCount(piece, perRecord);
  }
  let marks = typeof h.marks === 'string' ? h.marks : null;
  let marksText = marks === null ? null : localStorage.getItem(marks);
  let parsed = null;
  try {
    parsed = JSON.parse(marksText);
  } catch (e) { /* kept aside below */ }
  if (marksText !== null && !isObject(parsed)) {
    // Damaged marks: kept aside; every QSO counts as never edited until new marks are stored.
    aside[marks] = 0;
    marks = null;
    marksText = null;
  } else if (marksText === null) {
    marks = null;
  }
  return {
    members: h.members,
    t: isObject(h.t) ? h.t : {},
    v: isObject(parsed) && isObject(parsed.v) ? parsed.v : {},
    gone: isObject(parsed) && isObject(parsed.gone) ? parsed.gone : {},
    chunks,
    marks,
    marksText,
    retired: isObject(h.retired) ? h.retired : {},
    qsos,
    aside,
    unread: Object.values(aside).reduce((a, b) => a + b, 0),
    lost,
    missing: chunks.length + damaged.length < h.chunks.length,
  };
}

// The log gathered again from the pieces in storage, when the head that names them cannot be
// read: each QSO as the newest piece holding it has it, less those the newest marks call deleted.
// Unreadable pieces are kept aside as in readHead. The settings were in the head and are lost.
export function piecesGathered() {
  const pieces = [];
  for (let i = 0; i < localStorage.length; i++) {
    const key = localStorage.key(i);
    if (key && key.startsWith(PIECE_PREFIX)) pieces.push(key);
  }
  pieces.sort((a, b) => pieceTime(a) - pieceTime(b));
  const byId = new Map();
  const aside = {};
  let marks = null;
  for (const name of pieces) {
    const text = localStorage.getItem(name);
    const recs = unpackPiece(text);
    if (recs) {
      for (const q of recs) byId.set(q.id, q);
      continue;
    }
    let o = null;
    try {
      o = JSON.parse(text);
    } catch (e) { /* kept aside */ }
    if (isObject(o) && (isObject(o.v) || isObject(o.gone))) marks = { name, text, o };
    else aside[name] = unreadCount(text, RECORD_CHARS);
  }
  const v = isObject(marks?.o.v) ? marks.o.v : {};
  const gone = isObject(marks?.o.gone) ? marks.o.gone : {};
  const qsos = [...byId.values()].filter((q) => gone[q.id] === undefined);
  qsos.sort((a, b) => {
    const ka = qsoKey(a);
    const kb = qsoKey(b);
    return ka < kb ? 1 : ka > kb ? -1 : 0;
  });
  return {
    members: {}, t: {}, v, gone, chunks: [], marks: null, marksText: null, retired: {}, qsos, aside,
    unread: Object.values(aside).reduce((a, b) => a + b, 0), lost: 0, missing: false,
  };
}

// Where two lists of records differ, by identity: the lengths of their longest common beginning
// `p` and of their longest common end `s` after it. Both lists are the same when p covers both.
export function changedStretch(old, now) {
  const n = Math.min(old.length, now.length);
  let p = 0;
  while (p < n && old[p] === now[p]) p++;
  let s = 0;
  while (s < n - p && old[old.length - 1 - s] === now[now.length - 1 - s]) s++;
  return { p, s };
}

// The chunks of the log `now`, given the chunks `before` of the log `old`: only the chunks that
// hold a change are cut anew; every other chunk stays as it is, under its key.
export function planChunks(before, old, now) {
  const { p, s } = changedStretch(old, now);
  if (p === old.length && p === now.length) return before;
  // The chunks holding the old log's changed stretch [p, old.length - s); an insertion alone goes
  // into the chunk at its place (at the end: the last).
  let c0 = -1;
  let c1 = -1;
  let at = 0;
  const last = Math.max(p, old.length - s - 1);
  for (let i = 0; i < before.length; i++) {
    const end = at + before[i].recs.length;
    if (c0 < 0 && end > p) c0 = i;
    if (end > last || i === before.length - 1) {
      c1 = i;
      if (c0 < 0) c0 = i;
      break;
    }
    at = end;
  }
  // A stretch left short joins the chunk before it, so deletions leave no trail of small chunks.
  let from = 0;
  for (let i = 0; i < c0; i++) from += before[i].recs.length;
  let to = from;
  for (let i = Math.max(c0, 0); i <= c1; i++) to += before[i].recs.length;
  if (c0 > 0 && to - from + now.length - old.length < CHUNK_MIN) {
    c0 -= 1;
    from -= before[c0].recs.length;
  }
  const touched = new Set(c0 < 0 ? [] : before.slice(c0, c1 + 1));
  const pieces = cutChunks(now.slice(from, to + now.length - old.length), touched);
  const chunks = pieces.map((recs) => {
    const was = chunkOf.get(recs[0]);
    if (touched.has(was) && was.recs.length === recs.length && recs.every((q, i) => q === was.recs[i])) return was;
    return { name: null, recs };
  });
  return before.slice(0, Math.max(c0, 0)).concat(chunks, before.slice(c1 + 1));
}

// Records in log order cut into chunks: each run of records from one old chunk stays together,
// with the new records beside it; a run longer than CHUNK_MAX is cut from its oldest end, so a
// chunk that only grew at its newest end is kept whole; a short run joins the one before it.
function cutChunks(recs, touched) {
  const runs = [];
  let run = null;
  for (const q of recs) {
    const home = chunkOf.get(q);
    const from = touched.has(home) ? home : null;
    if (!run || (from && run.home && from !== run.home)) {
      run = { home: from, recs: [] };
      runs.push(run);
    } else if (from && !run.home) {
      run.home = from;
    }
    run.recs.push(q);
  }
  const pieces = [];
  for (const r of runs) {
    const cut = [];
    let end = r.recs.length;
    while (end > CHUNK_MAX) {
      cut.unshift(r.recs.slice(end - CHUNK_MAX, end));
      end -= CHUNK_MAX;
    }
    cut.unshift(r.recs.slice(0, end));
    for (const piece of cut) {
      const prev = pieces[pieces.length - 1];
      if (prev && (piece.length < CHUNK_MIN || prev.length < CHUNK_MIN) && prev.length + piece.length <= CHUNK_MAX) {
        pieces[pieces.length - 1] = prev.concat(piece);
      } else {
        pieces.push(piece);
      }
    }
  }
  return pieces;
}

// Writes the new pieces, then the head that names them: one write that either stands whole or
// leaves the stored state as it was. marksText: the QSO change marks, null when unchanged.
// Gives the chunks now stored, the marks' new key (or null) and the head's text, or null when a
// write failed (what was written of the new pieces is removed again).
export function writePieces(chunks, marksText, headOf) {
  const now = Date.now();
  const written = [];
  try {
    const named = chunks.map((c) => {
      if (c.name) return c;
      const chunk = newChunk(pieceName(now), c.recs);
      localStorage.setItem(chunk.name, packPiece(chunk.recs));
      written.push(chunk.name);
      return chunk;
    });
    let marks = null;
    if (marksText !== null) {
      marks = pieceName(now);
      localStorage.setItem(marks, marksText);
      written.push(marks);
    }
    const head = headOf(named, marks);
    localStorage.setItem(HEAD_KEY, head);
    return { chunks: named, marks, head };
  } catch (e) {
    for (const name of written) {
      try {
        localStorage.removeItem(name);
      } catch (e2) { /* nothing more to do */ }
    }
    return null;
  }
}

// Removes the pieces retired long enough ago, and gives the retired ones still kept.
export function dropRetired(retired, now, aside = {}) {
  const kept = {};
  for (const [name, since] of Object.entries(retired)) {
    if (Object.hasOwn(aside, name)) continue; // found unreadable since: kept aside, never removed
    // Retired while the clock stood ahead: counted from now, or it would outlive the newer pieces
    // by as long as the clock was ahead.
    const at = Math.min(since, now);
    if (now - at < RETIRE_MS) {
      kept[name] = at;
      continue;
    }
    try {
      localStorage.removeItem(name);
    } catch (e) { /* tried again with the next leftover sweep */ }
  }
  return kept;
}

// Pieces no head names and none retired: written by a window whose head another's replaced in
// the same moment, or left by a failed save. Removed once they are old enough to be no one's news.
export function sweepPieces(head) {
  if (!head) return;
  const named = new Set([...head.chunks.map((c) => c.name), head.marks, ...Object.keys(head.retired), ...Object.keys(head.aside || {})]);
  const now = Date.now();
  for (let i = localStorage.length - 1; i >= 0; i--) {
    const key = localStorage.key(i);
    if (key && key.startsWith(PIECE_PREFIX) && !named.has(key) && now - pieceTime(key) > RETIRE_MS) localStorage.removeItem(key);
  }
}
