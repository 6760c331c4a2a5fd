// Writing the locator list back: into the opened file through its handle, after asking for
// permission, or handed over as a download; a file changed on disk meanwhile is taken in first.
// Writes run one at a time, so the file ends as the newest list.
import { deliver } from '../core/deliver.js';
import { cwDecode, cwEncode, cwFmt, cwJoin, cwParseText } from './file.js';
import { cw, cwParse, cwStatus, cwText } from './list.js';
import { cwPersist } from './store.js';
import { sgPrepare } from './rank.js';
import { cwSuggest } from './suggest.js';

export const CW_RW = { mode: 'readwrite' };

// Writes run in order, each building its text when it starts. A silent write asked for while one
// is already waiting is that waiting write: when it starts it takes in every line added so far.
export let cwWriting = Promise.resolve();
let cwSilentWaiting = null;

export function cwWrite(silent) {
  if (silent && cwSilentWaiting) return cwSilentWaiting;
  const run = cwWriting.then(() => {
    if (silent) cwSilentWaiting = null;
    return cwWriteNow(silent);
  }).catch((e) => console.error(e));
  if (silent) cwSilentWaiting = run;
  cwWriting = run;
  return run;
}

// The file changed on disk since the page last read or wrote it (another logger, an edit by
// hand, a copy from elsewhere): the list becomes the file's lines as they now are, then the lines
// added here since that the file does not hold yet. So no line another writer put there is lost,
// a line it changed stays as it left it, and the suggestions learn its new lines. Gives whether
// the file held anything else than the lines the page last read or wrote.
function cwTakeIn(text, enc) {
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

export function cwStamp(file) {
  return { size: file.size, modified: file.lastModified };
}

function cwSameDisk(a, b) {
  return !!a && !!b && a.size === b.size && a.modified === b.modified;
}

// Writes the list into the file through its handle, having first taken in what another writer
// put there since the page last read or wrote it. The browser writes into a copy and puts it in
// place on close, so a write that fails half-way leaves the file as it was. Gives what was
// written ({ lines, added, disk }), null when it failed, or false when another list was loaded
// meanwhile (that list is not this write's).
async function cwToHandle(handle, gen) {
  let w = null;
  try {
    let p = await handle.queryPermission(CW_RW);
    if (p !== 'granted') p = await handle.requestPermission(CW_RW);
    if (p !== 'granted') return null;
    const file = await handle.getFile();
    let changed = false;
    if (!cwSameDisk(cw.disk, cwStamp(file))) {
      const read = cwDecode(new Uint8Array(await file.arrayBuffer()));
      if (gen !== cw.gen) return false;
      changed = cwTakeIn(read.text, read.enc);
    } else if (gen !== cw.gen) {
      return false;
    }
    const lines = cw.lines.length;
    const added = cw.dirty;
    w = await handle.createWritable();
    await w.write(cwEncode(cwText(), cw.enc));
    await w.close();
    w = null;
    let disk = null; // unknown: the next write reads the file again
    try {
      disk = cwStamp(await handle.getFile());
    } catch (e) { /* written all the same */ }
    return { lines, added, disk, changed };
  } catch (e) {
    if (w) w.abort().catch(() => {});
    return null;
  }
}

async function cwWriteNow(silent) {
  const gen = cw.gen;
  const handle = cw.handle;
  const written = !!handle && !(silent && cw.denied) ? await cwToHandle(handle, gen) : null;
  if (written === false) return;
  if (written) {
    cw.synced = written.lines;
    cw.disk = written.disk;
    cw.dirty = Math.max(0, cw.dirty - written.added);
    cw.denied = false;
    cwPersist(true);
    cwStatus((written.changed ? 'Filen var ændret på disken; dens linjer er taget med. ' : '') + 'Gemt i filen.');
    return;
  }
  // Another list was loaded while the file was tried: its counts are not this write's.
  if (gen !== cw.gen) return;
  if (handle) cw.denied = true;
  if (silent) {
    cwStatus();
    return;
  }
  const added = cw.dirty; // lines this delivery takes in; later additions stay counted
  const text = cwText();
  deliver(cw.enc === 'latin1' ? cwEncode(text, cw.enc) : text, cw.name, (msg) => {
    if (gen !== cw.gen) return;
    cw.dirty = Math.max(0, cw.dirty - added);
    cwPersist(true);
    cwStatus(msg);
  }, 'cwout');
}

// The button "Gem CW-fil": tries the handle again first, then hands the file over as a download.
export function cwSave() {
  cw.denied = false;
  return cwWrite(false);
}
