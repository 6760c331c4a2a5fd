// Contest rules: callsigns and locators, the classes of each band, the 10 m test and the NAC
// calendar, and the scoring of the log (QSO figures, the entry preview, the score boxes).
// The arithmetic is pure; only the functions that fill markup look elements up.
'use strict';

// Rule tables are looked up with band and class texts from stored logs and imported files;
// without a prototype, a text such as "constructor" finds nothing instead of a function.
function ruleTable(entries) {
  return Object.freeze(Object.assign(Object.create(null), entries));
}

// ---- callsigns and locators ----

const EARTH_KM = 6371;
const RAD = Math.PI / 180;
const LOC4_RE = /^[A-R]{2}[0-9]{2}$/;

// Whether s[start..end) can name a station: at least 3 characters with a digit and a letter.
function stationPart(s, start, end) {
  if (end - start < 3) return false;
  let digit = false;
  let letter = false;
  for (let i = start; i < end; i++) {
    const c = s.charCodeAt(i);
    if (c >= 48 && c <= 57) digit = true;
    else if (c >= 65 && c <= 90) letter = true;
  }
  return digit && letter;
}

// The part of a call that names the station: prefixes and suffixes such as SM/ and /P drop out
// because they are short or lack a digit or a letter. Equal lengths: the leftmost part wins.
// The parts are scanned in place: this runs for every QSO on every refresh.
function baseCall(call) {
  const up = String(call ?? '').toUpperCase();
  // Without a slash the one part is the answer whether it qualifies or not.
  if (!up.includes('/')) return up;
  let best = '';
  for (let start = 0; start <= up.length;) {
    let end = up.indexOf('/', start);
    if (end < 0) end = up.length;
    if (end - start > best.length && stationPart(up, start, end)) best = up.slice(start, end);
    start = end + 1;
  }
  return best || up;
}

// A 4-character locator stands for its middle subsquare MM.
function fullLoc(loc) {
  const s = String(loc ?? '').trim().toUpperCase();
  return LOC4_RE.test(s) ? s + 'MM' : s;
}

// The position of one locator character counted from `first` (A = 0, or a digit's value);
// -1 when it lies outside first..last. A character counts as its upper-case form; one whose
// upper-case form is several letters (such as ß) is never a locator character.
function locIndex(s, i, first, last) {
  let c = s.charCodeAt(i);
  if (c >= 97 && c <= 122) {
    c -= 32;
  } else if (c > 127) {
    const up = String.fromCharCode(c).toUpperCase();
    c = up.length === 1 ? up.charCodeAt(0) : -1;
  }
  return c >= first && c <= last ? c - first : -1;
}

const CODE_A = 65, CODE_R = 82, CODE_X = 88, CODE_0 = 48, CODE_9 = 57;

// The centre of the locator's subsquare as [latitude, longitude], or null for an invalid text.
// Read character by character: it runs for every QSO on every refresh.
function loc2ll(loc) {
  const s = String(loc ?? '');
  if (s.length !== 4 && s.length !== 6) return null;
  const c1 = locIndex(s, 0, CODE_A, CODE_R), c2 = locIndex(s, 1, CODE_A, CODE_R);
  const c3 = locIndex(s, 2, CODE_0, CODE_9), c4 = locIndex(s, 3, CODE_0, CODE_9);
  // A square alone stands for its middle subsquare MM.
  const c5 = s.length === 6 ? locIndex(s, 4, CODE_A, CODE_X) : 12;
  const c6 = s.length === 6 ? locIndex(s, 5, CODE_A, CODE_X) : 12;
  if (c1 < 0 || c2 < 0 || c3 < 0 || c4 < 0 || c5 < 0 || c6 < 0) return null;
  const lon = c1 * 20 - 180 + c3 * 2 + c5 * (2 / 24) + 1 / 24;
  const lat = c2 * 10 - 90 + c4 + c6 * (1 / 24) + 1 / 48;
  return [lat, lon];
}

// What every distance and bearing from a position needs of it. Scoring measures the whole log
// from the own position, so it takes these once per pass.
function fromPos(a) {
  const lat = a[0] * RAD;
  return { lat: a[0], lon: a[1], cos: Math.cos(lat), sin: Math.sin(lat) };
}

// Haversine on a sphere of 6371 km; the clamp keeps rounding error out of asin's domain.
function distFrom(o, b) {
  const dLat = (b[0] - o.lat) * RAD;
  const dLon = (b[1] - o.lon) * RAD;
  const h = Math.sin(dLat / 2) ** 2 + o.cos * Math.cos(b[0] * RAD) * Math.sin(dLon / 2) ** 2;
  return 2 * EARTH_KM * Math.asin(Math.min(1, Math.sqrt(h)));
}

// Initial great-circle course towards b, 0 up to but excluding 360; unrounded.
function bearingFrom(o, b) {
  const dLon = (b[1] - o.lon) * RAD;
  const y = Math.sin(dLon) * Math.cos(b[0] * RAD);
  const x = o.cos * Math.sin(b[0] * RAD) - o.sin * Math.cos(b[0] * RAD) * Math.cos(dLon);
  return (Math.atan2(y, x) / RAD + 360) % 360;
}

function distKm(a, b) {
  return distFrom(fromPos(a), b);
}

function bearing(a, b) {
  return bearingFrom(fromPos(a), b);
}

// The setup field wins over the stored locator even when it holds only blanks.
function myLoc() {
  const field = $('myloc');
  const text = field && field.value !== '' ? field.value : (state.my && state.my.loc) || '';
  return String(text).trim().toUpperCase();
}

// ---- bands, classes and the 10 m test ----

const EDIBAND = ruleTable({
  '10m': '28 MHz', '6m': '50 MHz', '4m': '70 MHz', '2m': '144 MHz', '70cm': '432 MHz', '23cm': '1296 MHz',
  '13cm': '2320 MHz', '9cm': '3400 MHz', '6cm': '5760 MHz', '3cm': '10368 MHz', '1.2cm': '24048 MHz',
});

// Classes per band in selector order; the first is the default.
const SECT = ruleTable({
  '6m': ['1L', '1H', '2L', '2H'],
  '4m': ['70'],
  '2m': ['3L', '3H', '4L', '4H', 'MGML', 'MGMH'],
  '70cm': ['5L', '5H', '6L', '6H', 'MGML', 'MGMH'],
  '23cm': ['7S', '7M', 'MGML', 'MGMH'],
  '10m': ['A', 'B', 'C', 'D', 'E'],
  '13cm': ['72'], '9cm': ['73'], '6cm': ['74'], '3cm': ['75'], '1.2cm': ['76'],
});

const SECT_TEXT = ruleTable({
  MGML: 'MGML (NAC MGM, lav effekt: 2 m 100 W, 70 cm 50 W, 23 cm 10 W)',
  MGMH: 'MGMH (NAC MGM, høj effekt: over grænserne for MGML)',
  A: 'A (10 m-testen: CW, 19:00 til 20:00 lokal tid)',
  B: 'B (10 m-testen: SSB, 20:00 til 21:00 lokal tid)',
  C: 'C (10 m-testen: FM, 21:00 til 22:00 lokal tid)',
  D: 'D (10 m-testen: MGM/digital, 22:00 til 23:00 lokal tid)',
  E: 'E (10 m-testen: sum af A, B, C og D)',
  70: '70 (standard)',
  '7S': '7S (enkelt, under 250 W)',
  '7M': '7M (flere operatører, under 250 W)',
});

// The numbered classes read by rule: 72 and up are the microwave classes; below, an odd number
// is a single operator, and L is the low power class.
function sectLabel(cls) {
  const s = String(cls ?? '');
  if (SECT_TEXT[s]) return SECT_TEXT[s];
  const n = parseInt(s, 10);
  if (!(n >= 0)) return s;
  if (n >= 72) return s + ' (mikrobølge)';
  return s + ' (' + (n % 2 ? 'enkelt' : 'flere operatører') + ', ' +
    (s.endsWith('L') ? 'under 100 W' : '100 til 1000 W') + ')';
}

// The 10 m test: class to mode ('' = all modes) and each mode's hour in Danish civil time.
const TEN_CLS = ruleTable({ A: 'CW', B: 'SSB', C: 'FM', D: 'DIGI', E: '' });
const TEN_HOUR = ruleTable({ CW: 19, SSB: 20, FM: 21, DIGI: 22 });

const MICRO = ['13cm', '9cm', '6cm', '3cm', '1.2cm'];

function is10(band) {
  return band === '10m';
}

function storedSect(band) {
  const sects = state.edi && state.edi.sects;
  const cls = isObject(sects) && Object.prototype.hasOwnProperty.call(sects, band) ? sects[band] : '';
  return typeof cls === 'string' ? cls : '';
}

// The class in force for a band: the stored one, else what the EDI card's class selector shows
// while its band selector shows this very band, else none.
function sectFor(band) {
  const stored = storedSect(band);
  if (stored) return stored;
  const bandSel = $('e_band');
  const sectSel = $('e_PSect');
  if (bandSel && sectSel && bandSel.value === band) return sectSel.value || '';
  return '';
}

// FM is offered only in the 10 m test's class C.
function modesFor(band) {
  return is10(band) && sectFor(band) === 'C' ? ['SSB', 'CW', 'FM', 'DIGI'] : MODES;
}

// On 10m the same station may be worked once in each mode.
function dupKey(band, mode, call) {
  return is10(band) ? baseCall(call) + '|' + (mode ?? '') : baseCall(call);
}

function tenCls(band) {
  return TEN_CLS[sectFor(band)] || '';
}

function isMgm(band) {
  return sectFor(band).startsWith('MGM');
}

// The MGM classes measure to the other station's square only.
function slCut(mgm, loc) {
  const s = String(loc ?? '');
  return mgm ? s.slice(0, 4) : s;
}

function sl(band, loc) {
  return slCut(isMgm(band), loc);
}

// Made on first use: building a time-zone formatter is costly, and a browser without time-zone
// data makes every hour unknown instead of stopping the page.
let tenHourFormat = null;
function copenhagenHour(ms) {
  if (!tenHourFormat) {
    tenHourFormat = new Intl.DateTimeFormat('en-GB', { timeZone: 'Europe/Copenhagen', hour: 'numeric', hourCycle: 'h23' });
  }
  const part = tenHourFormat.formatToParts(ms).find((p) => p.type === 'hour');
  return part ? Number(part.value) % 24 : -1;
}

// The hour in Copenhagen (summer time included) of a QSO's UTC date and time; -1 when unknown.
function tenLocalHour(date, time) {
  const d = /^(\d{4})(\d{2})(\d{2})$/.exec(String(date ?? ''));
  const t = /^(\d{2})(\d{2})(\d{2})?$/.exec(String(time ?? ''));
  if (!d || !t) return -1;
  const [y, mo, day, h, mi, s] = [d[1], d[2], d[3], t[1], t[2], t[3] || '0'].map(Number);
  const ms = Date.UTC(y, mo - 1, day, h, mi, s);
  const back = new Date(ms);
  if (back.getUTCMonth() !== mo - 1 || back.getUTCDate() !== day || back.getUTCHours() !== h || mi > 59 || s > 59) return -1;
  try {
    const hour = copenhagenHour(ms);
    return hour >= 0 && hour < 24 ? hour : -1;
  } catch (e) {
    return -1;
  }
}

function tenLate(q) {
  const hour = tenLocalHour(q.date, q.time);
  const want = TEN_HOUR[q.mode];
  return hour >= 0 && want !== undefined && hour !== want;
}

// Refills the class selector for the EDI band. A class held on several bands (MGML, MGMH)
// carries over to a band that has no stored class yet.
function refreshSect() {
  const sel = $('e_PSect');
  if (!sel) return;
  const bandSel = $('e_band');
  const band = bandSel ? bandSel.value : '';
  const list = SECT[band] || [];
  const wanted = storedSect(band) || state.edi.PSect || sel.value;
  sel.replaceChildren(...list.map((cls) => new Option(sectLabel(cls), cls)));
  if (list.includes(wanted)) sel.value = wanted;
  state.edi.PSect = sel.value;
  const note = $('e_note10');
  if (note) note.hidden = !is10(band);
}

// The operator picked a class in the EDI card: it is remembered for that band.
function chooseSect() {
  const bandSel = $('e_band');
  const sel = $('e_PSect');
  if (!bandSel || !sel || !bandSel.value) return;
  if (!isObject(state.edi.sects)) state.edi.sects = {};
  state.edi.sects[bandSel.value] = sel.value;
  state.edi.PSect = sel.value;
  if (typeof refreshModes === 'function') refreshModes();
  save();
  if (typeof updateEdiName === 'function') updateEdiName();
  refreshStats();
}

// ---- the test calendar ----

const WDN = ['søndag', 'mandag', 'tirsdag', 'onsdag', 'torsdag', 'fredag', 'lørdag'];

const NAC_TIME = '19:00 til 23:00 DNT';
const MGM_TIME = '17:00 til 21:00 UTC';
const TESTS = [
  { n: 'NAC 144 MHz', wd: 2, nth: 1, band: '2m', micro: false, t: NAC_TIME, cls: '3L, 3H, 4L eller 4H' },
  { n: 'NAC 432 MHz', wd: 2, nth: 2, band: '70cm', micro: false, t: NAC_TIME, cls: '5L, 5H, 6L eller 6H' },
  { n: 'NAC 1,3 GHz', wd: 2, nth: 3, band: '23cm', micro: false, t: NAC_TIME, cls: '7S eller 7M' },
  { n: 'NAC mikrobølge', wd: 2, nth: 4, band: '13cm', micro: true, t: '19:00 til 23:00 DNT (ikke 24/12)', cls: '72 til 76 efter bånd' },
  { n: 'NAC 50 MHz', wd: 4, nth: 2, band: '6m', micro: false, t: NAC_TIME, cls: '1L, 1H, 2L eller 2H' },
  { n: 'NAC 70 MHz', wd: 4, nth: 3, band: '4m', micro: false, t: NAC_TIME, cls: '70' },
  { n: 'NAC 10 m (28 MHz)', wd: 4, nth: 1, band: '10m', micro: false,
    t: 'dansk tid: CW 19, SSB 20, FM 21, digital 22 (en time hver)', cls: 'A (CW), B (SSB), C (FM), D (digital) eller E (sum)' },
  { n: 'NAC MGM 144 MHz', wd: 3, nth: 1, band: '2m', micro: false, t: MGM_TIME, cls: 'MGML eller MGMH' },
  { n: 'NAC MGM 432 MHz', wd: 3, nth: 2, band: '70cm', micro: false, t: MGM_TIME, cls: 'MGML eller MGMH' },
  { n: 'NAC MGM 1,3 GHz', wd: 3, nth: 3, band: '23cm', micro: false, t: MGM_TIME, cls: 'MGML eller MGMH' },
].map(Object.freeze);

// The weekday of a calendar date, free of any time zone.
function weekdayOf(y, m, d) {
  return new Date(Date.UTC(y, m, d)).getUTCDay();
}

// The tests on a date (m counts from 0). The fifth weekday of a month has none, and the
// microwave test gives way to Christmas Eve.
function testsOn(y, m, d) {
  const wd = weekdayOf(y, m, d);
  const nth = Math.ceil(d / 7);
  return TESTS.filter((t) => t.wd === wd && t.nth === nth && !(t.micro && m === 11 && d === 24));
}

function testOnBand(t, band) {
  return t.micro ? MICRO.includes(band) : t.band === band;
}

// The tests run on Danish standard time all year: read the UTC fields of this instant.
function dntNow() {
  return new Date(Date.now() + 3600000);
}

function boldNode(text) {
  const b = document.createElement('b');
  b.textContent = text;
  return b;
}

function dayOf(date) {
  return { y: date.getUTCFullYear(), m: date.getUTCMonth(), d: date.getUTCDate() };
}

function isoDay(y, m, d) {
  return y + '-' + pad(m + 1) + '-' + pad(d);
}

// The today line in the entry form: today's tests, and whether the active band fits one.
function updateTestHint() {
  const el = $('testhint');
  if (!el) return;
  const { y, m, d } = dayOf(dntNow());
  const tests = testsOn(y, m, d);
  if (!tests.length) {
    el.hidden = true;
    el.replaceChildren();
    return;
  }
  const band = $('band') ? $('band').value : '';
  const parts = ['I dag (' + WDN[weekdayOf(y, m, d)] + ') er der: '];
  tests.forEach((t, i) => parts.push(i ? ' og ' : '', boldNode(t.n), ' (' + t.t + ')'));
  parts.push('. ');
  const fits = tests.some((t) => testOnBand(t, band));
  if (fits) {
    parts.push('Aktivt bånd ' + band + ' passer.');
  } else {
    parts.push('Du logger på ' + band + '. ');
    for (const t of tests) {
      const btn = document.createElement('button');
      btn.type = 'button';
      btn.className = 'lnk';
      btn.dataset.band = t.band;
      btn.textContent = 'Skift til ' + t.band;
      parts.push(btn, ' ');
    }
  }
  el.replaceChildren(...parts);
  el.className = fits ? 'dupe ok' : 'dupe bad';
  el.hidden = false;
}

const CAL_DAYS = 75;
const CAL_ROWS = 14;

// The calendar card: the next test days, today included.
function renderCal() {
  const list = $('callist');
  if (!list) return;
  const today = dayOf(dntNow());
  const rows = [];
  for (let i = 0; i < CAL_DAYS && rows.length < CAL_ROWS; i++) {
    const { y, m, d } = dayOf(new Date(Date.UTC(today.y, today.m, today.d + i)));
    for (const t of testsOn(y, m, d)) {
      const row = document.createElement('div');
      row.className = 'item';
      const day = document.createElement('span');
      day.textContent = WDN[weekdayOf(y, m, d)].slice(0, 3) + '. ' + isoDay(y, m, d);
      row.append(day, ' · ', boldNode(t.n), ' · ' + t.t);
      rows.push(row);
    }
  }
  if (!rows.length) {
    const note = document.createElement('div');
    note.className = 'note';
    note.textContent = 'Ingen tests de næste 75 dage.';
    rows.push(note);
  }
  list.replaceChildren(...rows);
}

// A date field's YYYY-MM-DD as the log's YYYYMMDD; empty stays empty (an open bound).
function rangeBound(id) {
  const el = $(id);
  return el ? el.value.replace(/-/g, '') : '';
}

// The earliest date of the band's QSOs (all modes) within the card's date range; empty when none.
function firstQsoDate(band) {
  const from = rangeBound('e_from');
  const to = rangeBound('e_to');
  let first = '';
  for (const q of state.qsos) {
    const date = String(q.date ?? '');
    if (q.band !== band || !/^\d{8}$/.test(date)) continue;
    if ((from && date < from) || (to && date > to)) continue;
    if (!first || date < first) first = date;
  }
  return first;
}

// The export hint: which test the first QSO of the EDI band belongs to.
function updateEdiHint() {
  const hint = $('e_hint');
  if (!hint) return;
  const band = $('e_band') ? $('e_band').value : '';
  const first = firstQsoDate(band);
  if (!first) {
    hint.hidden = true;
    return;
  }
  const y = Number(first.slice(0, 4)), m = Number(first.slice(4, 6)) - 1, d = Number(first.slice(6, 8));
  const tests = testsOn(y, m, d).filter((t) => testOnBand(t, band));
  const parts = ['Første QSO på ' + band + ' er fra ' + WDN[weekdayOf(y, m, d)] + ' ' + isoDay(y, m, d) + '. '];
  if (tests.length) {
    parts.push('Det passer til ');
    tests.forEach((t, i) => parts.push(i ? ' eller ' : '', boldNode(t.n)));
    parts.push('. Vælg klasse ' + tests.map((t) => t.cls).join(', eller ') + '.');
  } else {
    parts.push('Datoen passer ikke til nogen kendt test på dette bånd. Tjek, at du har valgt det rigtige bånd, og at datointervallet er rigtigt.');
  }
  hint.replaceChildren(...parts);
  hint.hidden = false;
}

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
let numFormat = null;
function num(n) {
  try {
    if (!numFormat) numFormat = new Intl.NumberFormat('da-DK', { maximumFractionDigits: 0 });
    return numFormat.format(n);
  } catch (e) {
    return String(n);
  }
}

function selectedBand() {
  const sel = $('band');
  return sel ? sel.value : '';
}

// The score boxes follow the active band.
function renderScore() {
  const band = selectedBand();
  const r = band ? scoreBand(band) :
    { qsos: 0, valid: 0, dupes: 0, bad: 0, pts: 0, km: 0, wwlN: 0, hasMy: !!loc2ll(myLoc()), bonus: 0, total: 0 };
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

// The figures of the QSO being typed, in the entry line. Unlike the list, the new-field test
// looks at every other QSO of the band, dupes and unusable locators included.
function previewQso() {
  const modeSel = $('mode');
  const mode = modeSel ? modeSel.value : '';
  if (modeSel) setText('in_mode', mode);
  const field = (id) => ($(id) ? $(id).value.trim().toUpperCase() : '');
  const call = field('call');
  const loc = field('loc');
  const band = selectedBand();
  let pts = '', qtf = '', flg = '';
  if (call) {
    const others = state.qsos.filter((q) => q.band === band && (editId === null || q.id !== editId));
    const base = baseCall(call);
    const ten = is10(band);
    const dupe = others.some((q) => baseCall(q.call) === base && (!ten || q.mode === mode));
    const ownPos = loc2ll(myLoc());
    const my = ownPos && fromPos(ownPos);
    const ll = loc2ll(sl(band, loc));
    let km = 0;
    if (ll && my) {
      km = kmFrom(my, ll);
      qtf = String(qtfFrom(my, ll));
    }
    if (dupe) {
      flg = 'D';
      pts = km ? '0/' + km : '0';
    } else if (ll && my) {
      pts = km * factorOf(band) + '/' + km;
      const wwl = wwlOf(loc);
      if (!others.some((q) => wwlOf(q.loc) === wwl)) flg = 'N';
    } else if (loc) {
      flg = '!';
    }
  }
  setText('pv_pts', pts);
  setText('pv_qtf', qtf);
  const cell = $('pv_flg');
  if (cell) {
    cell.textContent = flg;
    cell.classList.remove('f-N', 'f-D', 'f-!', 'f-x');
    cell.classList.add('f-' + (flg || 'x'));
  }
}

// ---- the map's band ----

// The band chosen in the map's selector; null lets the map follow the active band.
let mapBand = null;

function bandsInLog() {
  const have = new Set(state.qsos.map((q) => q.band));
  const active = selectedBand();
  if (active) have.add(active);
  return BANDS.map((b) => b.name).filter((name) => have.has(name));
}

function curBand() {
  const list = bandsInLog();
  if (mapBand && list.includes(mapBand)) return mapBand;
  return selectedBand() || list[0] || '';
}

function refreshStats() {
  renderScore();
  if (typeof renderMap === 'function') renderMap();
}

// ---- the EDI settings card and the REG1TEST export ----
// The card keeps the settings the file needs beyond the log (common ones once, equipment per
// band); the export writes one band's log as a REG1TEST file, encoded as Latin-1, and saves it
// through the host, else as a download, else as text to copy.

const EDIMODE = ruleTable({ SSB: 1, CW: 2, AM: 5, FM: 6, RTTY: 7 });
const EDI_COMMON = ['TName', 'PClub', 'RName', 'RCall', 'RAdr1', 'RAdr2', 'RPoCo', 'RCity', 'RCoun', 'RPhon', 'RHBBS'];
const EDI_BAND = ['STXEq', 'SPowe', 'SRXEq', 'SAnte', 'SAntH'];
// The contest organiser's page where the finished file is uploaded.
const EDI_UPLOAD_URL = 'https://www.edr.dk/';
const EDI_MSG_MS = 30000;
const EDI_LINK_MS = 1000;
const EDI_EOL = '\r\n';

function ediHas(obj, key) {
  return isObject(obj) && Object.prototype.hasOwnProperty.call(obj, key);
}

function ediBand() {
  const sel = $('e_band');
  return sel ? sel.value : '';
}

// An equipment value of a band: the band's own record first, then the same key directly in
// the settings (where older versions kept it), else empty.
function ediBandValue(band, key) {
  const bands = state.edi.bands;
  if (ediHas(bands, band) && ediHas(bands[band], key)) return bands[band][key];
  return ediHas(state.edi, key) ? state.edi[key] : '';
}

function bandStore() {
  if (!isObject(state.edi.bands)) state.edi.bands = {};
  const key = ediBand() || '_';
  if (!ediHas(state.edi.bands, key)) state.edi.bands[key] = {};
  return state.edi.bands[key];
}

function loadBandFields() {
  const band = ediBand() || '_';
  for (const key of EDI_BAND) {
    const field = $('e_' + key);
    if (field) field.value = String(ediBandValue(band, key) ?? '');
  }
}

// Every band with QSOs, the VHF bands, 10m and the active band, each with its QSO count.
function refreshEdiBands() {
  const sel = $('e_band');
  if (!sel) return;
  const wanted = state.edi.band || sel.value || '';
  const counts = Object.create(null);
  for (const q of state.qsos) counts[q.band] = (counts[q.band] || 0) + 1;
  const active = selectedBand();
  const options = [];
  for (const { name } of BANDS) {
    const n = counts[name] || 0;
    if (!n && !VHF.includes(name) && !is10(name) && name !== active) continue;
    options.push(new Option(n ? name + ' (' + n + ' QSO)' : name, name));
  }
  sel.replaceChildren(...options);
  if (options.some((o) => o.value === wanted)) sel.value = wanted;
  refreshSect();
  loadBandFields();
  updateEdiName();
}

const EDI_NAME_RUN_RE = /[\\/:*?"<>|\s]+/g;

// callsign-class-dd.mm.yyyy.edi: the date of the band's first QSO in the range, else today (UTC).
function ediFileName(band) {
  const rcall = $('e_RCall');
  const mycall = $('mycall');
  const raw = (rcall && rcall.value) || (state.my && state.my.call) || (mycall && mycall.value) || '';
  const call = String(raw).trim().toUpperCase().replace(EDI_NAME_RUN_RE, '-');
  const sect = $('e_PSect') ? $('e_PSect').value : '';
  const first = firstQsoDate(band);
  const day = first || utcParts(new Date()).date;
  const date = day.slice(6, 8) + '.' + day.slice(4, 6) + '.' + day.slice(0, 4);
  return [call, sect, date].filter((s) => s).join('-') + '.edi';
}

function updateEdiName() {
  setText('e_fname', ediFileName(ediBand()));
  updateEdiHint();
}

// The record of each band gets the five values stored for the EDI band; the spare record "_"
// belongs to no band and stays as it is.
function ediCopyAll() {
  const src = bandStore();
  const values = Object.fromEntries(EDI_BAND.map((key) => [key, ediHas(src, key) ? src[key] : '']));
  for (const { name } of BANDS) {
    if (!ediHas(state.edi.bands, name)) state.edi.bands[name] = {};
    Object.assign(state.edi.bands[name], values);
  }
  save();
  loadBandFields();
  ediSay('Sender, effekt og antenne er kopieret til alle bånd.');
}

function ediOpenFolder() {
  fetch('/api/open-edi-folder', { method: 'POST', headers: { 'X-Kordel': API_MARK } }).catch(() => {});
}

// A handler that fails leaves the page running; the console keeps the trace.
function ediHandler(fn) {
  return () => {
    try {
      fn();
    } catch (e) {
      console.error(e);
    }
  };
}

function initEdi() {
  refreshEdiBands();
  for (const key of EDI_COMMON) {
    const field = $('e_' + key);
    if (!field) continue;
    if (ediHas(state.edi, key) && state.edi[key] !== undefined && state.edi[key] !== null) field.value = String(state.edi[key]);
    const store = ediHandler(() => {
      state.edi[key] = field.value;
      save();
      updateEdiName();
    });
    field.addEventListener('input', store);
    field.addEventListener('change', store);
  }
  for (const key of EDI_BAND) {
    const field = $('e_' + key);
    if (!field) continue;
    const store = ediHandler(() => {
      bandStore()[key] = field.value;
      save();
    });
    field.addEventListener('input', store);
    field.addEventListener('change', store);
  }
  $('e_PSect').addEventListener('change', ediHandler(chooseSect));
  $('e_band').addEventListener('change', ediHandler(() => {
    state.edi.band = ediBand();
    refreshSect();
    loadBandFields();
    updateEdiName();
    save();
  }));
  for (const id of ['e_from', 'e_to']) $(id).addEventListener('change', ediHandler(updateEdiName));
  $('e_copyAll').addEventListener('click', ediHandler(ediCopyAll));
  $('exEdi').addEventListener('click', ediHandler(exportEdi));
  $('openEdiDir').addEventListener('click', ediHandler(ediOpenFolder));
  for (const a of document.querySelectorAll('a.ediup')) a.href = EDI_UPLOAD_URL;
}

// ---- building the file ----

// A setting as a header value or a field: no line break or separator survives.
function clean(value) {
  return String(value ?? '').replace(/[\r\n;]/g, ' ').trim();
}

// Logged callsigns are written as logged, but a separator or line break in one (an imported
// record, say) would shift the fields of the line or start a new one.
function ediKeepLine(value) {
  return String(value ?? '').replace(/[\r\n;]/g, ' ');
}

// Serial numbers: the digits only, at least three of them.
function p3(value) {
  const digits = String(value ?? '').replace(/\D/g, '');
  return digits ? digits.padStart(3, '0') : '000';
}

function toLatin1(text) {
  const s = String(text);
  const bytes = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    bytes[i] = c < 256 ? c : 63;
  }
  return bytes;
}

const EDI_MGM_WINDOW = ['1700', '2100'];
const EDI_NAC_WINDOW = ['1800', '2200'];
const EDI_FREE_BANDS = ['6m', '4m'];

function ediBandText(band, mgm) {
  if (band === '23cm' && mgm) return '1,3 GHz';
  return EDIBAND[band] || band;
}

function ediContestName(band, mgm) {
  if (is10(band)) return 'NAC 10m OZ';
  return (mgm ? 'NAC MGM OZ ' : 'NAC OZ ') + (EDIBAND[band] || band);
}

// The QSOs of the export, oldest first: the band, the date range and, on 10m, the class's mode.
function ediQsos(band, from, to, mode) {
  const out = [];
  for (let i = state.qsos.length - 1; i >= 0; i--) {
    const q = state.qsos[i];
    const date = String(q.date ?? '');
    if (q.band !== band || (from && date < from) || (to && date > to)) continue;
    if (mode && q.mode !== mode) continue;
    out.push(q);
  }
  return out;
}

// Points, warnings and the QSO lines of one band's QSOs (oldest first).
function ediScore(band, qsos, my) {
  const mgm = isMgm(band);
  const ten = is10(band);
  const restricted = !EDI_FREE_BANDS.includes(band);
  const factor = MULT[band] || 1;
  const [start, end] = mgm ? EDI_MGM_WINDOW : EDI_NAC_WINDOW;
  const r = { lines: [], pts: 0, wwl: 0, bad: 0, late: 0, badMode: 0, odx: null, mgm, ten };
  const seen = new Set();
  const worked = new Set();
  for (const q of qsos) {
    const key = dupKey(band, q.mode, q.call);
    const dupe = seen.has(key);
    seen.add(key);
    const ll = loc2ll(sl(band, q.loc));
    const hhmm = String(q.time ?? '').slice(0, 4);
    if (ten ? tenLate(q) : hhmm < start || hhmm >= end) r.late++;
    if (mgm ? q.mode !== 'DIGI' : !ten && restricted && q.mode !== 'SSB' && q.mode !== 'CW') r.badMode++;
    let pts = 0;
    let fresh = '';
    if (!dupe && !ll) r.bad++;
    if (!dupe && ll) {
      const d = kmValue(my, ll);
      pts = d * factor;
      r.pts += pts;
      if (!r.odx || d > r.odx.d) r.odx = { call: q.call, loc: q.loc, d };
      const wwl = wwlOf(q.loc);
      if (!worked.has(wwl)) {
        worked.add(wwl);
        r.wwl++;
        fresh = 'N';
      }
    }
    const blind = mgm || ten;
    r.lines.push([
      String(q.date ?? '').slice(2), hhmm, ediKeepLine(q.call), EDIMODE[q.mode] || 0,
      clean(q.rsts), blind ? '000' : p3(q.sn), clean(q.rstr), blind ? '000' : p3(q.rn),
      '', clean(fullLoc(q.loc)), pts, '', fresh, '', dupe ? 'D' : '',
    ].join(';'));
  }
  return r;
}

function ediEmptyText(band, mode) {
  const cls = mode ? ' i ' + mode + ' (klasse ' + sectFor(band) + ')' : '';
  return 'Ingen QSO på ' + band + cls + ' i det valgte datointerval.';
}

// The REG1TEST file of the EDI band, with its figures; an error text when none can be made.
function buildEdi() {
  state.my.call = $('mycall').value.trim().toUpperCase();
  state.my.loc = $('myloc').value.trim().toUpperCase();
  const band = ediBand();
  const call = state.my.call;
  const loc = state.my.loc;
  const my = loc2ll(loc);
  if (!call || !my || loc.length !== 6) {
    return 'Udfyld din egen kaldesignal og dit locator med 6 tegn (fx JO65AA) øverst på siden.';
  }
  if (!band) return 'Der er ingen QSO med bånd i loggen.';
  const mode = is10(band) ? tenCls(band) : '';
  const qsos = ediQsos(band, rangeBound('e_from'), rangeBound('e_to'), mode);
  if (!qsos.length) return ediEmptyText(band, mode);

  const s = ediScore(band, qsos, my);
  const dates = qsos.map((q) => String(q.date ?? '')).sort();
  const sectSel = $('e_PSect');
  const sect = (sectSel && sectSel.value) || (SECT[band] || [])[0] || '';
  const rcall = clean(state.edi.RCall || call).toUpperCase();
  const bonus = s.wwl * WWL_BONUS;
  const setting = (key) => clean(state.edi[key]);
  const equipment = (key) => clean(ediBandValue(band, key));
  const odx = s.odx ? ediKeepLine(s.odx.call) + ';' + ediKeepLine(fullLoc(s.odx.loc)) + ';' + s.odx.d : ';;0';
  const header = [
    ['TName', setting('TName') || ediContestName(band, s.mgm)],
    ['TDate', dates[0] + ';' + dates[dates.length - 1]],
    ['PCall', call],
    ['PWWLo', loc],
    ['PExch', ''],
    ['PAdr1', ''],
    ['PAdr2', ''],
    ['PSect', sect],
    ['PBand', ediBandText(band, s.mgm)],
    ['PClub', setting('PClub')],
    ['RName', setting('RName')],
    ['RCall', rcall],
    ['RAdr1', setting('RAdr1')],
    ['RAdr2', setting('RAdr2')],
    ['RPoCo', setting('RPoCo')],
    ['RCity', setting('RCity')],
    ['RCoun', setting('RCoun')],
    ['RPhon', setting('RPhon')],
    ['RHBBS', setting('RHBBS')],
    ['MOpe1', rcall],
    ['MOpe2', ''],
    ['STXEq', equipment('STXEq')],
    ['SPowe', equipment('SPowe')],
    ['SRXEq', equipment('SRXEq')],
    ['SAnte', equipment('SAnte')],
    // The two heights are separated by ";", so only line breaks go.
    ['SAntH', String(ediBandValue(band, 'SAntH') ?? '').replace(/[\r\n]/g, ' ').trim()],
    ['CQSOs', s.lines.length + ';1'],
    ['CQSOP', s.pts],
    ['CWWLs', s.wwl + ';500;1'],
    ['CWWLB', bonus],
    ['CExcs', '0;0;1'],
    ['CExcB', 0],
    ['CDXCs', '0;0;1'],
    ['CDXCB', 0],
    ['CToSc', s.pts + bonus],
    ['CODXC', odx],
  ].map(([key, value]) => key + '=' + value);
  const lines = ['[REG1TEST;1]', ...header, '[Remarks]', '', '[QSORecords;' + s.lines.length + ']', ...s.lines,
    '[END;Kordel Contester ' + APP_VER + ']'];
  return {
    text: lines.join(EDI_EOL) + EDI_EOL, count: s.lines.length, pts: s.pts, bonus, wwl: s.wwl, bad: s.bad,
    late: s.late, badMode: s.badMode, band, mgm: s.mgm, ten: s.ten,
  };
}

// ---- saving ----

// The host's answer to a save: the written file's path, or null for anything else.
async function ediHostSave(name, bytes) {
  try {
    const r = await fetch('/api/save-edi?name=' + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'X-Kordel': API_MARK, 'Content-Type': 'application/octet-stream' },
      body: bytes,
    });
    if (!r.ok) return null;
    const body = await r.json();
    return isObject(body) && typeof body.path === 'string' ? body.path : null;
  } catch (e) {
    return null;
  }
}

function ediDownload(name, bytes) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  setTimeout(() => {
    URL.revokeObjectURL(url);
    a.remove();
  }, EDI_LINK_MS);
}

// Into the EDI folder through the host, else a download, else the text to copy by hand.
async function saveEdi(name, text, report) {
  const bytes = toLatin1(text);
  if (hasApi) {
    const path = await ediHostSave(name, bytes);
    if (path !== null) {
      report('Gemt: ' + path + '.');
      return;
    }
  }
  try {
    ediDownload(name, bytes);
  } catch (e) {
    showText(text);
    report('Download mislykkedes. Teksten er markeret, kopiér den og gem som ' + name + '.');
    return;
  }
  report('Filen ' + name + ' er hentet til din Overførsler-mappe.');
}

function ediScoreLine(r) {
  let text = r.count + ' QSO, ' + r.pts + ' QSO-point + ' + r.bonus + ' i bonus (' + r.wwl + ' WWL) = ' + (r.pts + r.bonus) + ' point.';
  if (r.bad > 0) text += ' Advarsel: ' + r.bad + ' QSO mangler gyldigt locator og får 0 point.';
  if (r.late > 0) {
    text += r.ten ? ' Advarsel: ' + r.late + ' QSO ligger uden for modens time (CW 19, SSB 20, FM 21, digital 22, dansk tid).'
      : ' Advarsel: ' + r.late + ' QSO ligger uden for ' + (r.mgm ? '17:00 til 21:00' : '18:00 til 22:00') + ' UTC.';
  }
  if (r.badMode > 0) {
    text += r.mgm ? ' Advarsel: ' + r.badMode + ' QSO er ikke DIGI. MGM-testen tillader kun maskingenererede modes.'
      : ' Advarsel: ' + r.badMode + ' QSO bruger anden mode end SSB eller CW.';
  }
  return text;
}

function exportEdi() {
  const r = buildEdi();
  if (typeof r === 'string') {
    ediSay(r);
    return;
  }
  const name = ediFileName(r.band);
  saveEdi(name, r.text, (outcome) => ediSay(outcome + ' ' + ediScoreLine(r))).catch((e) => console.error(e));
  save();
}

function ediSay(text) {
  logMsg(text);
  showStatus('edimsg', text, EDI_MSG_MS);
}
