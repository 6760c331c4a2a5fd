// Contest rules: callsigns and locators, the classes of each band and the 10 m test. Pure: rules
// take values and return values; they read no form field and change no state.
import { isObject, MODES } from '../core/tables.js';

// Rule tables are looked up with band and class texts from stored logs and imported files;
// without a prototype, a text such as "constructor" finds nothing instead of a function.
export function ruleTable(entries) {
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
export function baseCall(call) {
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
export function fullLoc(loc) {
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

const CODE_A = 65;
const CODE_R = 82;
const CODE_X = 88;
const CODE_0 = 48;
const CODE_9 = 57;

// The centre of the locator's subsquare as [latitude, longitude], or null for an invalid text.
// Read character by character: it runs for every QSO on every refresh.
export function loc2ll(loc) {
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
export function fromPos(a) {
  const lat = a[0] * RAD;
  return { lat: a[0], lon: a[1], cos: Math.cos(lat), sin: Math.sin(lat) };
}

// Haversine on a sphere of 6371 km; the clamp keeps rounding error out of asin's domain.
export function distFrom(o, b) {
  const dLat = (b[0] - o.lat) * RAD;
  const dLon = (b[1] - o.lon) * RAD;
  const h = Math.sin(dLat / 2) ** 2 + o.cos * Math.cos(b[0] * RAD) * Math.sin(dLon / 2) ** 2;
  return 2 * EARTH_KM * Math.asin(Math.min(1, Math.sqrt(h)));
}

// Initial great-circle course towards b, 0 up to but excluding 360; unrounded.
export function bearingFrom(o, b) {
  const dLon = (b[1] - o.lon) * RAD;
  const y = Math.sin(dLon) * Math.cos(b[0] * RAD);
  const x = o.cos * Math.sin(b[0] * RAD) - o.sin * Math.cos(b[0] * RAD) * Math.cos(dLon);
  return (Math.atan2(y, x) / RAD + 360) % 360;
}

export function distKm(a, b) {
  return distFrom(fromPos(a), b);
}

export function bearing(a, b) {
  return bearingFrom(fromPos(a), b);
}

// The setup field wins over the stored locator even when it holds only blanks.

// ---- bands, classes and the 10 m test ----

export const EDIBAND = ruleTable({
  '10m': '28 MHz', '6m': '50 MHz', '4m': '70 MHz', '2m': '144 MHz', '70cm': '432 MHz', '23cm': '1296 MHz',
  '13cm': '2320 MHz', '9cm': '3400 MHz', '6cm': '5760 MHz', '3cm': '10368 MHz', '1.2cm': '24048 MHz',
});

// Classes per band in selector order; the first is the default.
export const SECT = ruleTable({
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
export function sectLabel(cls) {
  const s = String(cls ?? '');
  if (SECT_TEXT[s]) return SECT_TEXT[s];
  const n = parseInt(s, 10);
  if (!(n >= 0)) return s;
  if (n >= 72) return s + ' (mikrobølge)';
  return s + ' (' + (n % 2 ? 'enkelt' : 'flere operatører') + ', ' +
    (s.endsWith('L') ? 'under 100 W' : '100 til 1000 W') + ')';
}

// The 10 m test: class to mode ('' = all modes) and each mode's hour in Danish civil time.
export const TEN_CLS = ruleTable({ A: 'CW', B: 'SSB', C: 'FM', D: 'DIGI', E: '' });
export const TEN_HOUR = ruleTable({ CW: 19, SSB: 20, FM: 21, DIGI: 22 });

export const MICRO = ['13cm', '9cm', '6cm', '3cm', '1.2cm'];

export function is10(band) {
  return band === '10m';
}

// The class stored for a band in a table of classes by band; a non-text or inherited entry is none.
export function classIn(sects, band) {
  const cls = isObject(sects) && Object.prototype.hasOwnProperty.call(sects, band) ? sects[band] : '';
  return typeof cls === 'string' ? cls : '';
}

// FM is offered only in the 10 m test's class C.
export function classModes(band, cls) {
  return is10(band) && cls === 'C' ? ['SSB', 'CW', 'FM', 'DIGI'] : MODES;
}

// On 10m the same station may be worked once in each mode.
export function dupKey(band, mode, call) {
  return is10(band) ? baseCall(call) + '|' + (mode ?? '') : baseCall(call);
}

// The mode a 10 m class counts; '' for all modes.
export function classMode(cls) {
  return TEN_CLS[cls] || '';
}

export function mgmClass(cls) {
  return String(cls ?? '').startsWith('MGM');
}

// The MGM classes measure to the other station's square only.
export function slCut(mgm, loc) {
  const s = String(loc ?? '');
  return mgm ? s.slice(0, 4) : s;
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
export function tenLocalHour(date, time) {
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

export function tenLate(q) {
  const hour = tenLocalHour(q.date, q.time);
  const want = TEN_HOUR[q.mode];
  return hour >= 0 && want !== undefined && hour !== want;
}
