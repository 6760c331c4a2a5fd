// The tables every unit shares (bands, modes, default frequencies) and the small helpers for
// QSO ids, band lookup and UTC dates and times. Pure: nothing here touches the document or the state.
export const BANDS = [
  ['160m', 1.8, 2.0], ['80m', 3.5, 4.0], ['60m', 5.25, 5.45], ['40m', 7.0, 7.3],
  ['30m', 10.1, 10.15], ['20m', 14.0, 14.35], ['17m', 18.068, 18.168], ['15m', 21.0, 21.45],
  ['12m', 24.89, 24.99], ['10m', 28.0, 29.7], ['6m', 50.0, 54.0], ['4m', 70.0, 70.5],
  ['2m', 144.0, 146.0], ['70cm', 430.0, 440.0], ['23cm', 1240.0, 1300.0], ['13cm', 2300.0, 2450.0],
  ['9cm', 3300.0, 3500.0], ['6cm', 5650.0, 5850.0], ['3cm', 10000.0, 10500.0], ['1.2cm', 24000.0, 24250.0],
].map(([name, lo, hi]) => ({ name, lo, hi }));

export const MODES = ['SSB', 'CW', 'DIGI'];
export const DIGITAL = ['DIGI', 'FT8', 'FT4', 'RTTY', 'PSK31', 'JT65'];

export const VHF = ['6m', '4m', '2m', '70cm', '23cm', '13cm', '9cm', '6cm', '3cm', '1.2cm'];
export const DEFFREQ = {
  '160m': '1.8', '80m': '3.5', '60m': '5.3', '40m': '7.0', '30m': '10.1', '20m': '14.0', '17m': '18.1',
  '15m': '21.0', '12m': '24.9', '10m': '28.0', '6m': '50', '4m': '70', '2m': '144', '70cm': '432',
  '23cm': '1296', '13cm': '2320', '9cm': '3400', '6cm': '5760', '3cm': '10368', '1.2cm': '24048',
};

// ---- QSO ids ----

// Milliseconds in base 36 and four base-36 digits of a random fraction: two QSOs logged in the
// same millisecond still differ.
export function newId() {
  return Date.now().toString(36) + Math.random().toString(36).slice(2, 6);
}

// ---- bands ----

// A frequency in MHz, a number or a text as typed (a comma for the point, anything after the
// number ignored); NaN when it holds none.
export function freqMHz(f) {
  if (typeof f === 'number') return f;
  if (typeof f !== 'string') return NaN;
  const m = /^[+-]?(\d+\.?\d*|\.\d+)/.exec(f.trim().replace(',', '.'));
  return m ? parseFloat(m[0]) : NaN;
}

export function bandFromFreq(f) {
  const v = freqMHz(f);
  if (!(v > 0)) return '';
  const row = BANDS.find((b) => v >= b.lo && v <= b.hi);
  return row ? row.name : '';
}

// ---- time ----

export function pad(n) {
  return n < 10 ? '0' + n : String(n);
}

export function utcParts(d) {
  return {
    date: d.getUTCFullYear() + pad(d.getUTCMonth() + 1) + pad(d.getUTCDate()),
    time: pad(d.getUTCHours()) + pad(d.getUTCMinutes()) + pad(d.getUTCSeconds()),
  };
}

export function fmtDate(s) {
  s = String(s);
  return s.slice(0, 4) + '-' + s.slice(4, 6) + '-' + s.slice(6, 8);
}

export function fmtTime(s) {
  s = String(s);
  const hm = s.slice(0, 2) + ':' + s.slice(2, 4);
  return s.length > 4 ? hm + ':' + s.slice(4, 6) : hm;
}

export function stamp() {
  return utcParts(new Date()).date;
}

// A QSO's place in time as one text that compares as text: date and time, seconds filled in.
export function qsoKey(q) {
  return (q.date || '') + (q.time || '').padEnd(6, '0');
}

export function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// The layouts other than the default one, each with the class it puts on the document.
export const LAYOUT_CLASS = { tac: 'lay-tac', wintest: 'lay-wt', win: 'lay-win' };
