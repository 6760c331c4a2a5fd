// The callsign/locator file format: reading lines into entries, writing entries in fixed columns,
// the file's bytes and their encoding, and looking a call up. Pure: no document, no page state.
import { pad } from '../core/tables.js';

// Call, locator (JO65 or JO65AA, any case), date YYYYMMDD, then optional flags; white space between.
const CW_LINE = /^\s*(\S+)\s+([A-Ra-r]{2}\d{2}(?:[A-Xa-x]{2})?)\s+(\d{8})(?:\s+(.*?))?\s*$/;
export const CW_LOC = /^[A-R]{2}\d{2}(?:[A-X]{2})?$/;
const CW_CALL_COLS = 15;
const CW_LOC_COLS = 6;

// One line of the file as an entry, or null when the line cannot be read.
export function cwReadLine(raw) {
  const m = CW_LINE.exec(raw);
  if (!m) return null;
  return { raw, call: m[1].toUpperCase(), loc: m[2].toUpperCase(), date: m[3], flags: m[4] || '' };
}

// The lines of a text, entries and unreadable lines alike, in file order; blank lines are dropped.
// map: call -> its entries in line order; n: distinct calls; ignored: unreadable lines.
export function cwParseText(text) {
  const map = new Map();
  const lines = [];
  let ignored = 0;
  for (let line of text.split('\n')) {
    if (line.endsWith('\r')) line = line.slice(0, -1);
    if (!line.trim()) continue;
    const e = cwReadLine(line);
    if (!e) {
      lines.push({ raw: line });
      ignored++;
      continue;
    }
    lines.push(e);
    const list = map.get(e.call);
    if (list) list.push(e);
    else map.set(e.call, [e]);
  }
  return { map, lines, n: map.size, ignored };
}

// A line as written: the text read from the file unchanged, or the fixed columns of an added line.
export function cwFmt(line) {
  if (line.raw != null) return line.raw;
  const call = line.call.length >= CW_CALL_COLS ? line.call + ' ' : line.call.padEnd(CW_CALL_COLS);
  return call + line.loc.padEnd(CW_LOC_COLS) + ' ' + line.date + ' ' + (line.flags || '');
}

// The whole file: every line followed by CR LF, the last one too.
export function cwJoin(lines) {
  let out = '';
  for (const l of lines) out += cwFmt(l) + '\r\n';
  return out;
}

// A file's bytes as text. UTF-8 is the format's encoding, and a byte order mark stays with the first
// line (as white space before its call). A file that is not valid UTF-8 (an older file saved as
// Latin-1) is read one character per byte, so that writing it back as Latin-1 keeps every byte.
export function cwDecode(bytes) {
  try {
    return { text: new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes), enc: 'utf-8' };
  } catch (e) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return { text, enc: 'latin1' };
  }
}

// The text as the file's bytes in its encoding; in a Latin-1 file a character it cannot hold becomes "?".
export function cwEncode(text, enc) {
  if (enc !== 'latin1') return new TextEncoder().encode(text);
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    out[i] = c < 256 ? c : 63;
  }
  return out;
}

// The entries for a call: the call itself, else the longest part of a portable call (DL/OZ1ABC/P)
// of at least three characters that the list holds.
export function cwFind(map, call) {
  if (!call) return null;
  const own = map.get(call);
  if (own) return own;
  const parts = call.split('/').filter((p) => p.length >= 3);
  parts.sort((a, b) => b.length - a.length); // stable: parts of equal length keep their order
  for (const p of parts) {
    const list = map.get(p);
    if (list) return list;
  }
  return null;
}

// The entry to propose: the newest date; on the same date the longer locator; else the earlier line.
export function cwBest(entries) {
  if (!entries || !entries.length) return null;
  let best = entries[0];
  for (const e of entries) {
    if (e.date > best.date || (e.date === best.date && e.loc.length > best.loc.length)) best = e;
  }
  return best;
}

// Today's date on the computer's own calendar, as YYYYMMDD.
export function localDate(d = new Date()) {
  return d.getFullYear() + pad(d.getMonth() + 1) + pad(d.getDate());
}
