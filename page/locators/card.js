// The card on tab 3: opening a locator list file (through the browser's file picker with a
// writable handle, else the plain file chooser), and bringing the stored list back at start.

import { isObject } from '../core/tables.js';
import { $ } from '../core/elements.js';
import { guarded } from '../core/screen.js';
import { callWatchers, qsoWatchers } from '../log/entry.js';
import { cwDecode } from './file.js';
import { cw, cwParse, cwStatus } from './list.js';
import { cwLoadText, cwUpdate } from './changes.js';
import { idbGet, idbSet } from './store.js';
import { CW_RW, cwSave, cwStamp } from './write.js';
import { cwLocInput, cwSuggest } from './suggest.js';
import { sgPrepare } from './rank.js';

function cwReadFailed() {
  cwStatus('Filen kunne ikke læses.');
}

async function cwFileText(file) {
  return cwDecode(new Uint8Array(await file.arrayBuffer()));
}

// Picker first: it gives a handle that later additions are written through. Cancelling the
// picker does nothing; a picker that fails otherwise gives way to the file chooser.
export async function cwOpen() {
  if (typeof window.showOpenFilePicker === 'function') {
    let handle = null;
    try {
      [handle] = await window.showOpenFilePicker();
    } catch (e) {
      if (e && e.name === 'AbortError') return;
    }
    if (handle) {
      await cwOpenHandle(handle);
      return;
    }
  }
  $('cwfile').click();
}

async function cwOpenHandle(handle) {
  let file;
  let read;
  try {
    file = await handle.getFile();
    read = await cwFileText(file);
  } catch (e) {
    cwReadFailed();
    return;
  }
  try {
    await handle.requestPermission(CW_RW);
  } catch (e) { /* asked again at the first write */ }
  cw.handle = handle;
  idbSet('cwh', handle).catch(() => {});
  cwLoadText(read.text, file.name, read.enc, cwStamp(file));
}

async function cwChosen() {
  const input = $('cwfile');
  const file = input.files && input.files[0];
  if (!file) return;
  let read;
  try {
    read = await cwFileText(file);
  } catch (e) {
    input.value = '';
    cwReadFailed();
    return;
  }
  cw.handle = null;
  idbSet('cwh', null).catch(() => {});
  cwLoadText(read.text, file.name, read.enc);
  input.value = '';
}

// Brings back the stored list and handle. A file opened meanwhile wins; lines learnt meanwhile
// are learnt again into the stored list.
async function cwRestore() {
  const gen = cw.gen;
  let rec = null;
  let handle = null;
  let recRead = true;
  try {
    rec = await idbGet('cw');
  } catch (e) {
    recRead = false;
  }
  try {
    handle = (await idbGet('cwh')) || null;
  } catch (e) {
    handle = cw.handle;
  }
  if (cw.gen !== gen) return;
  if (recRead && rec && typeof rec.text === 'string' && rec.text) {
    const learnt = cw.lines.filter((l) => l.raw === null);
    cwParse(rec.text);
    if (rec.name) cw.name = String(rec.name);
    cw.dirty = Number.isInteger(rec.dirty) && rec.dirty > 0 ? rec.dirty : 0;
    cw.enc = rec.enc === 'latin1' ? 'latin1' : 'utf-8';
    // A record of an earlier version knows neither: the lines not yet written are the last ones,
    // and the file is read again before the next write.
    cw.synced = Number.isInteger(rec.synced) ? Math.min(Math.max(rec.synced, 0), cw.lines.length) : Math.max(0, cw.lines.length - cw.dirty);
    cw.disk = isObject(rec.disk) && Number.isFinite(rec.disk.size) && Number.isFinite(rec.disk.modified) ? { size: rec.disk.size, modified: rec.disk.modified } : null;
    cw.handle = handle;
    for (const e of learnt) cwUpdate(e.call, e.loc);
    sgPrepare();
  } else {
    cw.handle = handle;
  }
}

export function cwInit() {
  $('cwOpen').addEventListener('click', guarded(() => cwOpen().catch((e) => {
    console.error(e);
    cwReadFailed();
  })));
  $('cwSave').addEventListener('click', guarded(cwSave));
  $('cwfile').addEventListener('change', guarded(() => cwChosen().catch((e) => console.error(e))));
  $('loc').addEventListener('input', guarded(cwLocInput));
  callWatchers.push(() => cwSuggest());
  qsoWatchers.push((call, loc) => cwUpdate(call, loc));
  cwStatus();
  return cwRestore().finally(() => {
    cwStatus();
    cwSuggest();
  });
}
