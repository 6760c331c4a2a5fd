// The locator list in memory (`cw`): parsing a text into it, looking calls up, and the card's
// status line that tells what is in it and what waits. What changes it and carries the change on
// (keeping, writing, suggesting) lies above it, in changes.js and write.js.

import { $ } from '../core/elements.js';
import { cwFind, cwJoin, cwParseText } from './file.js';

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
