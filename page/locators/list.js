// The locator list in memory (`cw`): loading a text, looking calls up, learning a new locator
// from a saved QSO, and the card's status line that tells what is in it and what waits.
import { $ } from '../core/screen.js';
import { CW_LOC, cwFind, cwFmt, cwJoin, cwParseText, localDate } from './file.js';
import { cwPersist } from './store.js';
import { cwWrite } from './write.js';
import { cwSuggest } from './suggest.js';
import { sgPrepare } from './rank.js';

export const cw = {
  map: new Map(), // upper-case call -> its entries in line order
  lines: [], // entries and unreadable lines, in file order; additions only ever append
  n: 0, // distinct calls
  ignored: 0, // unreadable lines
  dirty: 0, // lines added since the list was last written
  name: 'CW.txt',
  handle: null, // the opened file's handle, when the browser gave one
  denied: false, // writing through the handle was refused or failed
  enc: 'utf-8', // the file's encoding, 'latin1' for an older file that is not UTF-8
  gen: 0, // counts the texts parsed: caches built for another list are stale
  // What the file behind the handle held when the page last read or wrote it: its first `synced`
  // lines are the file's, the rest were added here since; `disk` is the file's size and time of
  // change then, or null when unknown (the file is then read again before it is written).
  synced: 0,
  disk: null,
};

export function cwParse(text) {
  const p = cwParseText(text);
  cw.map = p.map;
  cw.lines = p.lines;
  cw.n = p.n;
  cw.ignored = p.ignored;
  cw.gen++;
}

export function cwText() {
  return cwJoin(cw.lines);
}

export function cwEntries(call) {
  return cwFind(cw.map, call);
}

// A locator the list does not hold as precisely for the call becomes a new line with today's date.
export function cwUpdate(call, locTyped) {
  call = String(call || '').trim().toUpperCase();
  const loc = String(locTyped || '').trim().toUpperCase();
  // A call with white space in it would make a line that no reader can read back.
  if (!/^\S+$/.test(call) || !CW_LOC.test(loc)) return;
  const known = cwEntries(call);
  if (known && known.some((e) => e.loc.startsWith(loc))) return;
  const e = { raw: null, call, loc, date: localDate(), flags: '' };
  cw.lines.push(e);
  const list = cw.map.get(call);
  if (list) list.push(e);
  else {
    cw.map.set(call, [e]);
    cw.n++;
  }
  cw.dirty++;
  cwPersist(false);
  cwStatus();
  if (cw.handle && !cw.denied) cwWrite(true);
}

// Makes a text the list: a file just opened (disk: its size and time of change), or one chosen by hand.
export function cwLoadText(text, name, enc, disk = null) {
  cwParse(text);
  cw.name = name || 'CW.txt';
  cw.enc = enc === 'latin1' ? 'latin1' : 'utf-8';
  cw.dirty = 0;
  cw.denied = false;
  cw.synced = cw.lines.length;
  cw.disk = disk;
  sgPrepare();
  cwPersist(true);
  cwStatus();
  cwSuggest();
}

// The file changed on disk since the page last read or wrote it (another logger, an edit by
// hand, a copy from elsewhere): the list becomes the file's lines as they now are, then the lines
// added here since that the file does not hold yet. So no line another writer put there is lost,
// a line it changed stays as it left it, and the suggestions learn its new lines. Gives whether
// the file held anything else than the lines the page last read or wrote.
export function cwTakeIn(text, enc) {
  const file = cwParseText(text).lines;
  const ours = cw.lines.slice(0, cw.synced);
  if (file.length === ours.length && file.every((l, i) => l.raw === cwFmt(ours[i]))) return false;
  const held = new Set(file.map(cwFmt));
  const own = cw.lines.slice(cw.synced).filter((l) => !held.has(cwFmt(l)));
  cwParse(cwJoin(file.concat(own)));
  cw.enc = enc === 'latin1' ? 'latin1' : 'utf-8';
  cw.synced = file.length;
  cw.dirty = Math.min(cw.dirty, own.length);
  sgPrepare();
  cwSuggest();
  return true;
}

export function cwStatus(extra) {
  const el = $('cwstat');
  if (!el) return;
  let t = cw.n ? cw.n + ' kaldesignaler i listen (' + cw.name + ')' + (cw.handle ? ', skriver direkte i filen' : '') + '.'
    : 'Ingen CW-fil indlæst.';
  if (cw.ignored) t += ' ' + cw.ignored + ' linjer kunne ikke læses og gemmes uændret.';
  const more = cw.dirty > 1;
  if (cw.dirty) t += ' ' + cw.dirty + ' ny' + (more ? 'e' : '') + ' linje' + (more ? 'r' : '') + ' ikke gemt i filen.';
  if (extra) t += ' ' + extra;
  el.textContent = t;
  el.className = 'status ' + (cw.dirty ? 'warn' : 'ok');
  $('cwSave').classList.toggle('primary', cw.dirty > 0);
  $('tab3').classList.toggle('warn', cw.dirty > 0);
}
