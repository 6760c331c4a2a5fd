// Scoring: points, distance, bearing and flag of every QSO and the totals of a band, in one pass
// over the log. Pure: it takes the log and the settings as values.
'use strict';

// ---- scoring ----

const MULT = ruleTable({ '13cm': 2, '9cm': 3, '6cm': 4, '3cm': 5, '1.2cm': 6 });
const WWL_BONUS = 500;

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

// Points, distance, bearing and flag of every QSO, oldest first; QSOs without a band form a
// band of their own. Each band's class, seen dupe keys and worked fields are kept per pass.
function qsoCalc() {
  const ownPos = loc2ll(myLoc());
  const my = ownPos && fromPos(ownPos);
  const out = Object.create(null);
  const bands = new Map();
  const qsos = state.qsos;
  for (let i = qsos.length - 1; i >= 0; i--) {
    const q = qsos[i];
    const band = q.band || '';
    let b = bands.get(band);
    if (!b) {
      b = { mgm: isMgm(band), factor: factorOf(band), seen: new Set(), worked: new Set() };
      bands.set(band, b);
    }
    const ll = loc2ll(slCut(b.mgm, q.loc));
    const near = ll !== null && !!my;
    // A dupe still shows how far and where the station is.
    const km = near ? kmFrom(my, ll) : 0;
    const qtf = near ? qtfFrom(my, ll) : null;
    const key = dupKey(band, q.mode, q.call);
    let pts = 0;
    let flg = '';
    if (b.seen.has(key)) {
      flg = 'D';
    } else {
      b.seen.add(key);
      if (!near) {
        flg = '!';
      } else {
        pts = km * b.factor;
        const square = squareNo(ll);
        if (!b.worked.has(square)) {
          b.worked.add(square);
          flg = 'N';
        }
      }
    }
    out[q.id] = { pts, km, qtf, flg };
  }
  return out;
}

// The score of one band as the contest counts it: on 10m only the QSOs of the class's mode.
function scoreBand(band) {
  const ownPos = loc2ll(myLoc());
  const my = ownPos && fromPos(ownPos);
  const mode = is10(band) ? tenCls(band) : '';
  const mgm = isMgm(band);
  const factor = factorOf(band);
  const r = { qsos: 0, valid: 0, dupes: 0, bad: 0, pts: 0, km: 0, wwl: {}, wwlN: 0, hasMy: !!my, bonus: 0, total: 0 };
  const seen = new Set();
  const qsos = state.qsos;
  for (let i = qsos.length - 1; i >= 0; i--) {
    const q = qsos[i];
    if (q.band !== band || (mode && q.mode !== mode)) continue;
    r.qsos++;
    const key = dupKey(band, q.mode, q.call);
    if (seen.has(key)) {
      r.dupes++;
      continue;
    }
    seen.add(key);
    r.valid++;
    const ll = loc2ll(slCut(mgm, q.loc));
    if (!ll || !my) {
      r.bad++;
      continue;
    }
    const km = kmFrom(my, ll);
    r.km += km;
    r.pts += km * factor;
    const wwl = wwlOf(q.loc);
    if (!r.wwl[wwl]) {
      r.wwl[wwl] = 0;
      r.wwlN++;
    }
    r.wwl[wwl]++;
  }
  r.bonus = r.wwlN * WWL_BONUS;
  r.total = r.pts + r.bonus;
  return r;
}

// Made on first use; a browser without Danish number data still shows the digits.
