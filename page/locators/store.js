// Keeping the locator list and its file handle across restarts: the IndexedDB database
// "kordel-light" with one key-value store, and the list's record in it.
import { idbOpenDb, idbRun } from '../core/idb.js';
import { cw, cwText } from './list.js';

const IDB_NAME = 'kordel-light';
const IDB_STORE = 'kv';
const CW_PERSIST_MS = 400;

export function idbOpen() {
  return idbOpenDb(IDB_NAME, 1, (db) => db.createObjectStore(IDB_STORE));
}

export function idbGet(key) {
  return idbRun(idbOpen, [IDB_STORE], 'readonly', (s) => s.get(key));
}

export function idbSet(key, value) {
  return idbRun(idbOpen, [IDB_STORE], 'readwrite', (s) => s.put(value, key));
}

// Stores run one after the other, each with the list as it was when it was asked for, so an
// older record never lands after a newer one.
let cwPersistTimer = null;
export let cwStoring = Promise.resolve();

function cwRecord() {
  return { text: cwText(), name: cw.name, dirty: cw.dirty, ignored: cw.ignored, enc: cw.enc, synced: cw.synced, disk: cw.disk };
}

function cwStore() {
  clearTimeout(cwPersistTimer);
  cwPersistTimer = null;
  const rec = cwRecord();
  cwStoring = cwStoring.then(() => idbSet('cw', rec)).catch(() => { /* the list lives on in the page */ });
  return cwStoring;
}

// At once, or 400 ms after the last call, so that a burst of additions is stored once.
export function cwPersist(now) {
  clearTimeout(cwPersistTimer);
  cwPersistTimer = null;
  if (now) return cwStore();
  cwPersistTimer = setTimeout(cwStore, CW_PERSIST_MS);
  return cwStoring;
}
