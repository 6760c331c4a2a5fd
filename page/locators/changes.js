// The changes to the locator list that carry on to everything following it: a text made the list
// (a file opened, one chosen by hand) and a locator learnt from a saved QSO. Each is kept across
// restarts, shown in the status line, written to the opened file, and the suggestions follow.
import { CW_LOC, localDate } from './file.js';
import { cw, cwEntries, cwParse, cwStatus } from './list.js';
import { cwPersist } from './store.js';
import { sgPrepare } from './rank.js';
import { cwSuggest } from './suggest.js';
import { cwWrite } from './write.js';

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
