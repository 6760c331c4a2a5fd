// The log's file formats: ADIF and CSV written from the log, ADIF read into QSO records and merged
// into the log by its import key. Pure: nothing here touches the document.
import { BANDS, MODES, bandFromFreq, fmtDate, fmtTime, newId } from '../core/tables.js';
import { state } from '../core/state.js';
import { fullLoc, is10 } from '../contest/rules.js';
import { modesFor, sectFor } from '../contest/classes.js';
import { sortLog } from '../log/entry.js';

export const DIGIMODES = ['MFSK', 'JT9', 'JT65', 'Q65', 'MSK144', 'FST4', 'FST4W', 'WSPR', 'JT4', 'ISCAT', 'JTMS', 'FSK441',
  'OLIVIA', 'CONTESTIA', 'PKT', 'HELL', 'THOR', 'DOMINO', 'PSK', 'PSK31', 'PSK63', 'RTTY', 'SSTV', 'FT8', 'FT4'];
const PHONE_MODES = ['USB', 'LSB', 'SSB', 'PHONE', 'PH', 'FM', 'AM', 'NFM', 'WFM'];
const FM_NAMES = ['FM', 'NFM', 'WFM'];

// ADIF leaves the mode of a DIGI QSO out, and an empty mode reads as SSB everywhere: this field,
// which other programs ignore, carries it so that a backup reads back as it was written.
const ADIF_APP_MODE = 'APP_KORDEL_MODE';

const ADIF_HEAD = 'Kordel Contester ADIF export\n<ADIF_VER:5>3.1.4 <PROGRAMID:16>Kordel Contester <EOH>\n\n';
const CSV_HEAD = ['Dato', 'Tid UTC', 'Kaldesignal', 'Frekvens MHz', 'Bånd', 'Mode', 'RST sendt', 'RST modtaget',
  'Navn', 'QTH', 'Locator', 'Kommentar'];

// ---- writing ----

// UTF-8 length of a text; a lone surrogate counts as the three bytes of the U+FFFD it is written as.
export function blen(text) {
  const s = String(text);
  let n = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length && (s.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      n += 4;
      i++;
    } else n += 3;
  }
  return n;
}

function adifField(tag, value) {
  const v = value === undefined || value === null ? '' : String(value);
  return v === '' ? '' : '<' + tag + ':' + blen(v) + '>' + v + ' ';
}

function adifRecord(q, myCall, myLoc) {
  const digi = q.mode === 'DIGI';
  return adifField('CALL', q.call) + adifField('QSO_DATE', q.date) + adifField('TIME_ON', q.time) +
    adifField('BAND', q.band) + adifField('FREQ', q.freq) + adifField('MODE', digi ? '' : q.mode) +
    adifField('RST_SENT', q.rsts) + adifField('RST_RCVD', q.rstr) + adifField('NAME', q.name) +
    adifField('QTH', q.qth) + adifField('GRIDSQUARE', fullLoc(q.loc)) + adifField('COMMENT', q.comment) +
    adifField('STX', q.sn) + adifField('SRX', q.rn) + adifField('STATION_CALLSIGN', myCall) +
    adifField('MY_GRIDSQUARE', myLoc) + (digi ? adifField(ADIF_APP_MODE, 'DIGI') : '') + '<EOR>\n';
}

// Each record's text, kept with the record object and the own station it was made for. A QSO
// record is replaced on every change, never edited in place, so a kept text is never stale; the
// copy on disk after each change then costs little more than joining the texts.
const adifRecordTexts = new WeakMap();

export function adifRecordText(q, myCall, myLoc) {
  const kept = adifRecordTexts.get(q);
  if (kept && kept.call === myCall && kept.loc === myLoc) return kept.text;
  const text = adifRecord(q, myCall, myLoc);
  adifRecordTexts.set(q, { call: myCall, loc: myLoc, text });
  return text;
}

// The whole log, oldest first.
export function adif() {
  const qsos = state.qsos;
  const parts = [ADIF_HEAD];
  for (let i = qsos.length - 1; i >= 0; i--) parts.push(adifRecordText(qsos[i], state.my.call, state.my.loc));
  return parts.join('');
}

export function csvCell(value) {
  const v = value === undefined || value === null ? '' : String(value);
  return /[",;\n]/.test(v) ? '"' + v.replace(/"/g, '""') + '"' : v;
}

function csvRow(q) {
  const date = q.date ? fmtDate(q.date) : '';
  const time = q.time ? fmtTime(q.time) : '';
  return [date, time, q.call, q.freq, q.band, q.mode, q.rsts, q.rstr, q.name, q.qth, fullLoc(q.loc), q.comment]
    .map(csvCell).join(';');
}

// The whole log, oldest first, behind a byte-order mark so that spreadsheets read it as UTF-8.
export function csv() {
  const lines = [CSV_HEAD.join(';')];
  for (let i = state.qsos.length - 1; i >= 0; i--) lines.push(csvRow(state.qsos[i]));
  return '\ufeff' + lines.join('\n');
}

// ---- reading ----

const ADIF_TAG = /<([A-Za-z0-9_]+)(?::(\d+)(?::[A-Za-z]+)?)?>/y;
const NOT_ASCII = /[\x80-\xff]/;

// The bytes of a value as UTF-8 text, or null when they are not valid UTF-8 (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF). Values are short and many: a decoder
// object per value would cost more than the whole scan.
function utf8Value(raw) {
  let out = '';
  for (let i = 0; i < raw.length;) {
    const c = raw.charCodeAt(i);
    if (c < 0x80) {
      out += raw[i++];
      continue;
    }
    let need = 3;
    let cp = c & 0x07;
    if (c >= 0xc2 && c <= 0xdf) {
      need = 1;
      cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      need = 2;
      cp = c & 0x0f;
    } else if (c < 0xf0 || c > 0xf4) {
      return null;
    }
    if (i + need >= raw.length) return null;
    for (let k = 1; k <= need; k++) {
      const d = raw.charCodeAt(i + k);
      if ((d & 0xc0) !== 0x80) return null;
      cp = (cp << 6) | (d & 0x3f);
    }
    if (need === 2 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) return null;
    if (need === 3 && (cp < 0x10000 || cp > 0x10ffff)) return null;
    out += String.fromCodePoint(cp);
    i += need + 1;
  }
  return out;
}

// windows-1252 differs from the byte values only in 0x80 to 0x9F; the browser's own decoder
// gives those characters once.
let cp1252High = null;
function cp1252Value(raw) {
  if (!cp1252High) {
    const bytes = new Uint8Array(32).map((_, i) => 0x80 + i);
    cp1252High = new TextDecoder('windows-1252').decode(bytes);
  }
  return raw.replace(/[\x80-\x9f]/g, (ch) => cp1252High[ch.charCodeAt(0) - 0x80]);
}

// A value read from a file holds one character per byte: UTF-8 when its bytes are UTF-8,
// else windows-1252, as older Windows loggers write.
function adifDecode(raw) {
  if (!NOT_ASCII.test(raw)) return raw;
  const text = utf8Value(raw);
  return text === null ? cp1252Value(raw) : text;
}

// The records of an ADIF text, each a table from upper-case tag name to value. `bytes`: the text
// holds a file's bytes one per character (lengths count bytes, values are decoded); otherwise it
// is decoded text and lengths count its characters. Tag names are upper case, so no name meets a
// member of a plain object (those are in lower or camel case).
export function adifParse(text, bytes) {
  const s = String(text ?? '');
  const decode = !!bytes && NOT_ASCII.test(s);
  const out = [];
  let rec = {};
  let fields = 0;
  let at = 0;
  while (at < s.length) {
    const lt = s.indexOf('<', at);
    if (lt < 0) break;
    ADIF_TAG.lastIndex = lt;
    const m = ADIF_TAG.exec(s);
    if (!m) {
      at = lt + 1;
      continue;
    }
    at = ADIF_TAG.lastIndex;
    const tag = m[1].toUpperCase();
    if (tag === 'EOH') {
      rec = {};
      fields = 0;
    } else if (tag === 'EOR') {
      if (fields) out.push(rec);
      rec = {};
      fields = 0;
    } else {
      const len = m[2] === undefined ? 0 : Number(m[2]);
      const raw = s.slice(at, at + len);
      at += raw.length;
      if (rec[tag] === undefined) fields++;
      rec[tag] = decode ? adifDecode(raw) : raw;
    }
  }
  return out;
}

function adifText(rec, tag) {
  const v = rec[tag];
  return v === undefined ? '' : v;
}

function adifMode(rec, band) {
  let mode = adifText(rec, 'MODE').trim().toUpperCase();
  const sub = adifText(rec, 'SUBMODE').trim().toUpperCase();
  if (MODES.includes(sub)) mode = sub;
  if (!mode && adifText(rec, ADIF_APP_MODE).trim().toUpperCase() === 'DIGI') return 'DIGI';
  if (is10(band) && sectFor(band) === 'C' && FM_NAMES.includes(mode)) mode = 'FM';
  if (modesFor(band).includes(mode)) return mode;
  if (!mode || PHONE_MODES.includes(mode)) return 'SSB';
  return 'DIGI';
}

function adifBand(rec, freq) {
  const band = adifText(rec, 'BAND').trim().toLowerCase();
  if (BANDS.some((b) => b.name === band)) return band;
  return bandFromFreq(freq);
}

// A QSO record made from one ADIF record, or null without a call or a date of eight digits.
export function adifQso(rec) {
  const call = adifText(rec, 'CALL').trim().toUpperCase();
  const date = adifText(rec, 'QSO_DATE').replace(/\D/g, '');
  if (!call || date.length !== 8) return null;
  const time = ((adifText(rec, 'TIME_ON') || '0000').replace(/\D/g, '') + '000000').slice(0, 6);
  const freq = adifText(rec, 'FREQ').replace(',', '.');
  const band = adifBand(rec, freq);
  const grid = adifText(rec, 'GRIDSQUARE') || adifText(rec, 'VUCC_GRIDS').split(',')[0];
  const trimmed = (tag) => adifText(rec, tag).trim();
  return {
    id: newId(), call, date, time, freq, band, mode: adifMode(rec, band),
    rsts: trimmed('RST_SENT'), rstr: trimmed('RST_RCVD'), loc: grid.trim().toUpperCase().slice(0, 6),
    name: trimmed('NAME'), qth: trimmed('QTH'), comment: trimmed('COMMENT') || trimmed('NOTES'),
    sn: trimmed('STX'), rn: trimmed('SRX'),
  };
}

// Call, date, the time's hours and minutes and band, as stored: a QSO already in the log by this key is skipped.
export function importKey(q) {
  return q.call + '|' + q.date + '|' + String(q.time ?? '').slice(0, 4) + '|' + (q.band ?? '');
}

// Merges several lists of ADIF records into the log in one pass and sorts it once; gives the
// counts of each list. New QSO records are added; no record in the log is changed. idFor(list,
// record), when given, names the id a new QSO takes; without it, or when it gives null, a new one.
export function adifMergeAll(lists, idFor) {
  const seen = new Set();
  const ids = new Set();
  for (const q of state.qsos) {
    seen.add(importKey(q));
    ids.add(q.id);
  }
  const added = [];
  const counts = lists.map((recs, list) => {
    const c = { n: recs.length, add: 0, dup: 0, bad: 0 };
    for (const [k, rec] of recs.entries()) {
      const q = adifQso(rec);
      if (!q) {
        c.bad++;
        continue;
      }
      const key = importKey(q);
      if (seen.has(key)) {
        c.dup++;
        continue;
      }
      seen.add(key);
      const id = idFor ? idFor(list, k) : null;
      if (id !== null) q.id = id;
      // Thousands of records made within one millisecond can draw the same id; the list and
      // deleting find a QSO by its id, so each must be unique.
      while (ids.has(q.id)) q.id = newId();
      ids.add(q.id);
      added.push(q);
      c.add++;
    }
    return c;
  });
  if (added.length) state.qsos = state.qsos.concat(added);
  sortLog();
  return counts;
}

// Merges the QSOs of an ADIF text into the log; gives the counts n (records), add, dup and bad.
// Saving and redrawing are the caller's.
export function adifImport(text, bytes) {
  return adifMergeAll([adifParse(text, bytes)])[0];
}
