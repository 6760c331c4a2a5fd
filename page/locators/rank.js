// What the suggestion box offers, drawn from the locator list: matching calls, the call's known
// locators with the fields and squares of a typed prefix, and the calls of one prefix. No document here.
import { fmtDate } from '../core/tables.js';
import { cwBest } from './file.js';
import { cw, cwEntries } from './list.js';

const SG_ROWS = 60;
const SG_DRILL = 500;
const SG_SCROLL_HINT = 8;

// The suggestion state; the box (box.js) shows `items`. The caches are built once per list and
// grow with the lines added to it (`keysN`/`locN`: the list they were built for, `keysAt`/`locAt`:
// how many of its lines they hold).
export const sg = {
  items: [], cur: -1, input: null, kind: null, view: 'list', key: null, head: '', keep: false,
  keys: [], grams: new Map(), keysN: -1, keysAt: 0,
  locs: new Map(), fields: new Map(), locN: -1, locAt: 0,
};

function sgCodeOrder(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// Shorter calls first, then in character-code order: the order of the call list within a rank.
function sgCallOrder(a, b) {
  return a.length - b.length || sgCodeOrder(a, b);
}

// Puts call into a list kept in call-list order, unless it is there already.
function sgInsert(list, call) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sgCallOrder(list[mid], call) < 0) lo = mid + 1;
    else hi = mid;
  }
  if (list[lo] !== call) list.splice(lo, 0, call);
}

// Every pair of neighbouring characters of a call, each once.
function sgGramsOf(call) {
  const out = new Set();
  for (let i = 0; i + 2 <= call.length; i++) out.add(call.slice(i, i + 2));
  return out;
}

// The list's calls in call-list order, and for each pair of characters the calls holding it, in
// the same order: a typed text is looked for only among the calls holding its rarest pair.
function sgCallIndex() {
  if (sg.keysN !== cw.gen) {
    sg.keys = [...cw.map.keys()].sort(sgCallOrder);
    sg.grams = new Map();
    for (const call of sg.keys) {
      for (const g of sgGramsOf(call)) {
        const list = sg.grams.get(g);
        if (list) list.push(call);
        else sg.grams.set(g, [call]);
      }
    }
    sg.keysN = cw.gen;
    sg.keysAt = cw.lines.length;
    return;
  }
  for (let i = sg.keysAt; i < cw.lines.length; i++) {
    const call = cw.lines[i].call;
    if (!call) continue;
    sgInsert(sg.keys, call);
    for (const g of sgGramsOf(call)) {
      const list = sg.grams.get(g);
      if (list) sgInsert(list, call);
      else sg.grams.set(g, [call]);
    }
  }
  sg.keysAt = cw.lines.length;
}

// Lines per locator; and per field prefix (two characters) its fields (four), each with its line
// count and its distinct locators.
function sgLocIndex() {
  if (sg.locN !== cw.gen) {
    sg.locs = new Map();
    sg.fields = new Map();
    sg.locN = cw.gen;
    sg.locAt = 0;
  }
  for (let i = sg.locAt; i < cw.lines.length; i++) {
    const loc = cw.lines[i].loc;
    if (!loc) continue;
    const n = sg.locs.get(loc) || 0;
    sg.locs.set(loc, n + 1);
    let fields = sg.fields.get(loc.slice(0, 2));
    if (!fields) sg.fields.set(loc.slice(0, 2), (fields = new Map()));
    let field = fields.get(loc.slice(0, 4));
    if (!field) fields.set(loc.slice(0, 4), (field = { n: 0, locs: [] }));
    field.n++;
    if (!n) field.locs.push(loc);
  }
  sg.locAt = cw.lines.length;
}

// Builds the indexes for a list just loaded, so that the first keystroke does not wait for them.
export function sgPrepare() {
  sgCallIndex();
  sgLocIndex();
}

// The calls containing text (two characters or more), in call-list order.
function sgMatches(text) {
  sgCallIndex();
  let from = null;
  for (const g of sgGramsOf(text)) {
    const list = sg.grams.get(g);
    if (!list) return [];
    if (!from || list.length < from.length) from = list;
  }
  const out = [];
  for (const k of from) if (k.includes(text)) out.push(k);
  return out;
}

function sgScrollHint(n) {
  return n > SG_SCROLL_HINT ? ' (rul med musen)' : '';
}

// The call list for a typed text: exact call, then calls beginning with it, then the rest.
// Null when there is nothing to offer.
export function sgCallRows(text) {
  if (text.length < 2) return null;
  const all = sgMatches(text);
  const exact = [];
  const begins = [];
  const inside = [];
  for (const k of all) {
    if (k === text) exact.push(k);
    else if (k.startsWith(text)) {
      if (begins.length < SG_ROWS) begins.push(k);
    } else if (inside.length < SG_ROWS) inside.push(k);
  }
  if (!all.length || (all.length === 1 && exact.length)) return null;
  const items = exact.concat(begins, inside).slice(0, SG_ROWS).map((call) => {
    const best = cwBest(cw.map.get(call));
    return { t: call, s: best ? best.loc : '', call, loc: best ? best.loc : '' };
  });
  const head = all.length > SG_ROWS ? all.length + ' kald i listen, viser de ' + SG_ROWS + ' første (rul med musen)'
    : all.length + ' i listen' + sgScrollHint(all.length);
  return { items, head };
}

// The call's known locators, newest first (the later line first on the same date).
function sgKnownRows(text, call) {
  const entries = call ? cwEntries(call) : null;
  if (!entries) return [];
  const order = entries.map((e, i) => [e, i]);
  order.sort((a, b) => (a[0].date < b[0].date ? 1 : a[0].date > b[0].date ? -1 : b[1] - a[1]));
  const rows = [];
  const seen = new Set();
  for (const [e] of order) {
    if (seen.has(e.loc) || (text && !e.loc.startsWith(text)) || e.loc === text) continue;
    seen.add(e.loc);
    rows.push({ t: e.loc, s: 'til ' + e.call + ' ' + fmtDate(e.date), act: 'use', loc: e.loc });
  }
  return rows;
}

// The fields (for a text shorter than four) or the locators beginning with text, by line count.
function sgGroupRows(text, known) {
  sgLocIndex();
  const listed = new Set(known.map((r) => r.loc));
  const groups = [];
  let total = 0;
  const fields = sg.fields.get(text.slice(0, 2));
  if (fields && text.length < 4) {
    for (const [f, field] of fields) {
      if (!f.startsWith(text)) continue;
      total += field.n;
      if (!listed.has(f)) groups.push([f, field.n]);
    }
  } else if (fields) {
    const field = fields.get(text.slice(0, 4));
    for (const loc of field ? field.locs : []) {
      if (!loc.startsWith(text)) continue;
      const n = sg.locs.get(loc);
      total += n;
      if (loc === text && text.length < 6) continue; // the whole field has its own row
      if (listed.has(loc) && loc !== text) continue;
      groups.push([loc, n]);
    }
  }
  const rows = [];
  if (text.length === 4 && total) rows.push({ t: text + ' (hele feltet)', s: total + ' kald ›', act: 'drill', key: text });
  groups.sort((a, b) => b[1] - a[1] || sgCodeOrder(a[0], b[0]));
  for (const [g, n] of groups) {
    if (known.length + rows.length >= SG_ROWS) break;
    rows.push({ t: g, s: n + ' kald ›', act: 'drill', key: g });
  }
  return rows;
}

// The locator list for the locator field's text and the call field's call (both upper case).
export function sgLocRows(text, call) {
  const known = sgKnownRows(text, call);
  const groups = text.length >= 2 && text.length <= 6 ? sgGroupRows(text, known) : [];
  const items = known.concat(groups).slice(0, SG_ROWS);
  if (!items.length) return null;
  const head = (known.length ? 'locatorer for ' + call + ' og i listen' : 'locatorer i listen') +
    ' · klik for at se kaldene' + sgScrollHint(items.length);
  return { items, head };
}

// The calls with a locator beginning with key, each with its newest such line (the first on a tie).
export function sgDrillRows(key) {
  const newest = new Map();
  for (const l of cw.lines) {
    if (!l.loc || !l.loc.startsWith(key)) continue;
    const had = newest.get(l.call);
    if (!had || l.date > had.date) newest.set(l.call, l);
  }
  const calls = [...newest.keys()].sort(sgCodeOrder);
  const items = [
    { t: '‹ Tilbage til locatorer', s: '', act: 'back' },
    { t: 'Brug ' + key + ' som locator', s: '', act: 'use', loc: key },
  ];
  for (const call of calls.slice(0, SG_DRILL)) {
    const e = newest.get(call);
    items.push({ t: call, s: e.loc + ' ' + fmtDate(e.date), act: 'pick', call, loc: e.loc });
  }
  const head = calls.length + ' kald i ' + key + (calls.length > SG_DRILL ? ' (viser ' + SG_DRILL + ')' : '') +
    ' · klik for at vælge kald og locator · Esc går tilbage';
  return { items, head };
}
