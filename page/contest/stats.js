// What the screen shows of the score: the log's figures for the list, the score boxes and the band
// the map follows. Each reads the one scoring pass with the screen's values.
import { BANDS } from '../core/tables.js';
import { $, setText } from '../core/elements.js';
import { state, tellWatchers } from '../core/state.js';
import { EDIBAND, baseCall, loc2ll } from './rules.js';
import { classChoice } from './classes.js';
import { emptyTotals, extendPass, scoreLog } from './scoring.js';

// The setup field wins over the stored locator even when it holds only blanks.
export function myLoc() {
  const field = $('myloc');
  const text = field && field.value !== '' ? field.value : (state.my && state.my.loc) || '';
  return String(text).trim().toUpperCase();
}

export function selectedBand() {
  const sel = $('band');
  return sel ? sel.value : '';
}

// The figures of every QSO of the whole log, each band on its own.
export function qsoCalc() {
  return scoreLog(state.qsos, myLoc(), classChoice()).figs;
}

// A band's score as the contest counts it.
export function scoreBand(band) {
  return bandPass(band).tot;
}

// Values derived from the log, each kept under its name until the log or its `stamp` (the
// settings it was derived with) changes. Records are replaced, never changed in place, so the log
// is unchanged when it holds the same records in the same order, and it has only grown by newer
// QSOs (as logging one does) when its tail holds the records the value was derived from: then
// `carry` derives the new value from the kept one and the new QSOs alone; otherwise `make` starts
// afresh from the whole log.
export function logKept(cache, name, stamp, make, carry) {
  const log = state.qsos;
  const kept = cache.get(name);
  const same = kept !== undefined && kept.stamp === stamp;
  if (same && sameRecords(kept.qsos, log)) return kept.value;
  const grown = same ? log.length - kept.qsos.length : 0;
  const value = grown > 0 && sameRecords(kept.qsos, log, grown) ? carry(kept.value, log.slice(0, grown)) : make(log);
  cache.set(name, { stamp, qsos: log.slice(), value });
  return value;
}

function sameRecords(a, b, from = 0) {
  if (a.length !== b.length - from) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i + from]) return false;
  return true;
}

// The passes of the bands shown (the active band, the map's): a search or a cursor move in the
// list needs no new one, and a new QSO is scored onto the kept pass.
const bandPasses = new Map();

function bandPass(band) {
  const own = myLoc();
  const sects = classChoice();
  return logKept(bandPasses, band, own + '|' + JSON.stringify(sects),
    (log) => scoreLog(log, own, sects, band), extendPass);
}

// The QSOs of each station (by its base call), newest first as the log holds them: what the entry
// line says of a call while it is typed.
const stationsKept = new Map();

function indexStations(qsos, index, atHead) {
  for (let i = atHead ? qsos.length - 1 : 0; atHead ? i >= 0 : i < qsos.length; atHead ? i-- : i++) {
    const base = baseCall(qsos[i].call);
    const list = index.get(base);
    if (!list) index.set(base, [qsos[i]]);
    else if (atHead) list.unshift(qsos[i]);
    else list.push(qsos[i]);
  }
  return index;
}

export function stationQsos(call) {
  const index = logKept(stationsKept, 'all', '', (log) => indexStations(log, new Map(), false),
    (kept, newer) => indexStations(newer, kept, true));
  return index.get(baseCall(call)) || [];
}

// The active band's pass.
export function activeScore() {
  return bandPass(selectedBand());
}

// Made on first use; a browser without Danish number data still shows the digits.
let numFormat = null;
export function num(n) {
  try {
    if (!numFormat) numFormat = new Intl.NumberFormat('da-DK', { maximumFractionDigits: 0 });
    return numFormat.format(n);
  } catch (e) {
    return String(n);
  }
}

// The score boxes follow the active band.
export function renderScore() {
  const band = selectedBand();
  const r = band ? activeScore().tot : emptyTotals(!!loc2ll(myLoc()));
  let sub = (band ? band + ': ' : '') + num(r.pts) + ' km-point + ' + num(r.bonus) + ' bonus';
  if (r.dupes) sub += ' · ' + r.dupes + ' dupe';
  if (r.bad && r.hasMy) sub += ' · ' + r.bad + ' uden gyldig locator';
  if (!r.hasMy) sub += ' · udfyld dit locator for at få point';
  const counted = r.valid - r.bad;
  setText('sc_total', num(r.total));
  setText('sc_sub', sub);
  setText('sc_qso', String(r.valid));
  setText('sc_wwl', String(r.wwlN));
  setText('sc_avg', counted > 0 ? num(Math.round(r.km / counted)) : '0');
  setText('sc_band', band ? band + ' ' + (EDIBAND[band] || '') : '-');
  setText('sc_class', state.edi.PSect || '-');
  const callField = $('mycall');
  const call = (state.my && state.my.call) || (callField && callField.value) || '-';
  setText('st_call', String(call).toUpperCase() + '  ' + (myLoc() || '-'));
  setText('tu_big', String(r.qsos + 1));
}

// ---- the map's band ----

// The band chosen in the map's selector; null lets the map follow the active band.
export let mapBand = null;
export function setMapBand(v) { mapBand = v; }

// How many QSOs the log holds on each band (by the band's text, as the records have it).
const bandCountsKept = new Map();

function countBands(qsos, counts = new Map()) {
  for (const q of qsos) counts.set(q.band, (counts.get(q.band) || 0) + 1);
  return counts;
}

export function bandCounts() {
  return logKept(bandCountsKept, 'all', '', (log) => countBands(log), (counts, newer) => countBands(newer, new Map(counts)));
}

export function bandsInLog() {
  const counts = bandCounts();
  const active = selectedBand();
  return BANDS.map((b) => b.name).filter((name) => counts.has(name) || name === active);
}

export function curBand() {
  const list = bandsInLog();
  if (mapBand && list.includes(mapBand)) return mapBand;
  return selectedBand() || list[0] || '';
}

// Told () after the score boxes were drawn again: the map follows them.
export const scoreWatchers = [];

// The score boxes and the map; the list's render calls this when the log, the band, the own
// locator or a class has changed.
export function refreshStats() {
  renderScore();
  tellWatchers(scoreWatchers);
}

