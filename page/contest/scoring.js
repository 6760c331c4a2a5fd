// Scoring: points, distance, bearing and flag of every QSO and the totals of a band, in one pass
// over the log. Pure: it takes the log and the settings as values.
import { bearingFrom, classIn, classMode, distFrom, dupKey, fromPos, is10, loc2ll, mgmClass, ruleTable, slCut } from './rules.js';

export const MULT = ruleTable({ '13cm': 2, '9cm': 3, '6cm': 4, '3cm': 5, '1.2cm': 6 });
export const WWL_BONUS = 500;

function factorOf(band) {
  return MULT[band] || 1;
}

// Whole kilometres plus one: a QSO within the own subsquare is still worth a point.
function kmFrom(o, b) {
  return Math.floor(distFrom(o, b)) + 1;
}

function kmValue(a, b) {
  return kmFrom(fromPos(a), b);
}

// Whole degrees, halves upward; 359.5 and above read 0.
function qtfFrom(o, b) {
  return Math.round(bearingFrom(o, b)) % 360;
}

function wwlOf(loc) {
  return String(loc ?? '').slice(0, 4).toUpperCase();
}

// The WWL of a locator's position as a number (its square's column and row): the pass over
// the whole log tells new squares apart without building texts.
function squareNo(ll) {
  return Math.floor((ll[1] + 180) / 2) * 180 + Math.floor(ll[0] + 90);
}

// A subsquare's position as one whole number (rows of 1/24 degree of latitude, columns of 1/12
// degree of longitude): a cheap key for the pass's table of measured places.
function subsquareNo(ll) {
  return Math.floor(ll[0] * 24) * 10000 + Math.floor((ll[1] + 180) * 12);
}

// The figures of a QSO that no pass has scored.
export const NO_FIGURES = Object.freeze({ pts: 0, km: 0, qtf: null, flg: '' });

// A band's score before its first QSO.
export function emptyTotals(hasMy) {
  return { qsos: 0, valid: 0, dupes: 0, bad: 0, pts: 0, km: 0, wwl: {}, wwlN: 0, hasMy, bonus: 0, total: 0 };
}

// One pass over the log (newest first, as the log keeps it), scored oldest first: the earlier of
// two QSOs with one dupe key keeps its points. Returns the pass: `figs`, every scored QSO's points,
// km value, QTF and flag by id, and, for a given band, `tot`, that band's score as the contest counts it.
//   own    the own locator text; sects  the class in force by band (a table of texts)
//   band   undefined: every band, each on its own; a band: its QSOs and those without a band
//          (which form one more band), and its totals, on 10m of the class's mode only.
// Distances depend only on the subsquare, and real logs repeat them (MGM logs all the more, where
// a square stands for its middle subsquare), so each subsquare is measured once per pass.
export function scoreLog(qsos, own, sects, band) {
  return scoreOn(startPass(own, sects, band), qsos);
}

// The pass of a log that has grown by newer QSOs at its head (`newer`, newest first, as logging
// one does): a QSO never changes the figures of those before it, so only the new ones are scored.
// The given pass is used up; the returned one is a new object, as a pass of a changed log is.
export function extendPass(pass, newer) {
  return { ...scoreOn(pass, newer) };
}

// The figures a QSO would get as the newest of its band in the pass, and what they rest on: the
// pass itself is left as it was.
export function judgeNewest(pass, q) {
  const b = passBand(pass, q.band || '');
  const ll = pass.my ? loc2ll(slCut(b.mgm, q.loc)) : null;
  const place = ll ? placeAt(pass, ll) : null;
  const key = dupKey(q.band || '', q.mode, q.call);
  const dupe = b.seen.has(key);
  let pts = 0;
  let flg = '';
  if (dupe) flg = 'D';
  else if (!place) flg = '!';
  else {
    pts = place.km * b.factor;
    if (!b.worked.has(place.square)) flg = 'N';
  }
  const figs = { pts, km: place ? place.km : 0, qtf: place ? place.qtf : null, flg };
  return { b, key, place, dupe, figs };
}

// Whether a QSO of the band in the pass has the WWL of this locator, dupes and unusable locators
// included. A usable locator's WWL is its square, so only the unusable ones are kept as texts.
export function bandHasField(pass, band, loc) {
  const b = passBand(pass, band);
  const ll = pass.my ? loc2ll(slCut(b.mgm, loc)) : null;
  return (ll !== null && b.squares.has(squareNo(ll))) || b.oddFields.has(wwlOf(loc));
}

function startPass(own, sects, band) {
  const ownPos = loc2ll(own);
  const whole = band === undefined;
  return {
    figs: Object.create(null),
    tot: whole ? null : emptyTotals(!!ownPos),
    my: ownPos && fromPos(ownPos),
    sects,
    band,
    whole,
    totMode: !whole && is10(band) ? classMode(classIn(sects, band)) : '',
    totFields: new Set(),
    bands: new Map(),  // by band: its class's reading, dupe keys, worked squares and the fields of all its QSOs
    places: new Map(),  // measured places by subsquare number
  };
}

function passBand(pass, name) {
  let b = pass.bands.get(name);
  if (!b) {
    b = { mgm: mgmClass(classIn(pass.sects, name)), factor: factorOf(name), seen: new Set(), worked: new Set(), squares: new Set(), oddFields: new Set() };
    pass.bands.set(name, b);
  }
  return b;
}

// A dupe still shows how far and where the station is.
function placeAt(pass, ll) {
  const sub = subsquareNo(ll);
  let place = pass.places.get(sub);
  if (place === undefined) {
    place = { km: kmFrom(pass.my, ll), qtf: qtfFrom(pass.my, ll), square: squareNo(ll) };
    pass.places.set(sub, place);
  }
  return place;
}

// Scores the QSOs of a log part (newest first) oldest first onto the pass, and its totals.
function scoreOn(pass, qsos) {
  const { band, whole, tot } = pass;
  for (let i = qsos.length - 1; i >= 0; i--) {
    const q = qsos[i];
    if (!whole && q.band !== band && (q.band || '') !== '') continue;
    const { b, key, place, dupe, figs } = judgeNewest(pass, q);
    if (!dupe) b.seen.add(key);
    if (figs.flg === 'N') b.worked.add(place.square);
    if (place) b.squares.add(place.square);
    else b.oddFields.add(wwlOf(q.loc));
    pass.figs[q.id] = figs;
    if (!whole && q.band === band && (!pass.totMode || q.mode === pass.totMode)) {
      countTotals(tot, pass.totFields, q, dupe, place, figs.pts);
    }
  }
  if (tot) {
    tot.bonus = tot.wwlN * WWL_BONUS;
    tot.total = tot.pts + tot.bonus;
  }
  return pass;
}

// A band's totals take each counted QSO; on 10m a class counts only its mode, so its fields are
// told apart from those of the whole band.
function countTotals(tot, fields, q, dupe, place, pts) {
  tot.qsos++;
  if (dupe) {
    tot.dupes++;
    return;
  }
  tot.valid++;
  if (!place) {
    tot.bad++;
    return;
  }
  tot.km += place.km;
  tot.pts += pts;
  const wwl = wwlOf(q.loc);
  if (!fields.has(wwl)) {
    fields.add(wwl);
    tot.wwl[wwl] = 0;
    tot.wwlN++;
  }
  tot.wwl[wwl]++;
}

// The newest QSO on the band that a new QSO with this call and mode would be a dupe of; the QSO
// with the id `except` (one being edited) does not count.
export function findDupe(qsos, band, mode, call, except) {
  const key = dupKey(band, mode, call);
  return qsos.find((q) => q.id !== except && q.band === band && dupKey(band, q.mode, q.call) === key);
}
