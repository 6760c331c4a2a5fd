// Writing the locator list back: into the opened file through its handle, after asking for
// permission, or handed over as a download. Writes run one at a time, so the file ends as the newest list.
'use strict';

const CW_RW = { mode: 'readwrite' };

// Writes run in order, each building its text when it starts. A silent write asked for while one
// is already waiting is that waiting write: when it starts it takes in every line added so far.
let cwWriting = Promise.resolve();
let cwSilentWaiting = null;

function cwWrite(silent) {
  if (silent && cwSilentWaiting) return cwSilentWaiting;
  const run = cwWriting.then(() => {
    if (silent) cwSilentWaiting = null;
    return cwWriteNow(silent);
  }).catch((e) => console.error(e));
  if (silent) cwSilentWaiting = run;
  cwWriting = run;
  return run;
}

// Whether the whole text went into the file. The browser writes into a copy and puts it in place
// on close, so a write that fails half-way leaves the file as it was.
async function cwToHandle(handle, bytes) {
  let w = null;
  try {
    let p = await handle.queryPermission(CW_RW);
    if (p !== 'granted') p = await handle.requestPermission(CW_RW);
    if (p !== 'granted') return false;
    w = await handle.createWritable();
    await w.write(bytes);
    await w.close();
    return true;
  } catch (e) {
    if (w) w.abort().catch(() => {});
    return false;
  }
}

async function cwWriteNow(silent) {
  const gen = cw.gen;
  const handle = cw.handle;
  const added = cw.dirty; // lines this write takes in; later additions stay counted
  const text = cwText();
  const bytes = cwEncode(text, cw.enc);
  const written = !!handle && !(silent && cw.denied) && (await cwToHandle(handle, bytes));
  // Another list was loaded while the file was written: its counts are not this write's.
  if (gen !== cw.gen) return;
  if (written) {
    cw.dirty = Math.max(0, cw.dirty - added);
    cw.denied = false;
    cwPersist(true);
    cwStatus('Gemt i filen.');
    return;
  }
  if (handle) cw.denied = true;
  if (silent) {
    cwStatus();
    return;
  }
  deliver(cw.enc === 'latin1' ? bytes : text, cw.name, (msg) => {
    if (gen !== cw.gen) return;
    cw.dirty = Math.max(0, cw.dirty - added);
    cwPersist(true);
    cwStatus(msg);
  }, 'cwout');
}

// The button "Gem CW-fil": tries the handle again first, then hands the file over as a download.
function cwSave() {
  cw.denied = false;
  return cwWrite(false);
}
