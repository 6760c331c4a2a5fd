// Keeping the locator list and its file handle across restarts: the IndexedDB database
// "kordel-light" with one key-value store, and the list's record in it.
'use strict';

const IDB_NAME = 'kordel-light';
const IDB_STORE = 'kv';
const CW_PERSIST_MS = 400;

// Every operation opens the database anew, so a closed or deleted database never sticks.
function idbOpen() {
  return new Promise((resolve, reject) => {
    if (typeof indexedDB === 'undefined') {
      reject(new Error('no IndexedDB'));
      return;
    }
    const req = indexedDB.open(IDB_NAME, 1);
    req.onupgradeneeded = () => req.result.createObjectStore(IDB_STORE);
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
    req.onblocked = () => reject(new Error('IndexedDB blocked'));
  });
}

function idbDo(mode, act) {
  return idbOpen().then((db) => new Promise((resolve, reject) => {
    let result;
    try {
      const tx = db.transaction(IDB_STORE, mode);
      const req = act(tx.objectStore(IDB_STORE));
      req.onsuccess = () => { result = req.result; };
      tx.oncomplete = () => {
        db.close();
        resolve(result);
      };
      tx.onerror = tx.onabort = () => {
        db.close();
        reject(tx.error || new Error('IndexedDB transaction failed'));
      };
    } catch (e) {
      db.close();
      reject(e);
    }
  }));
}

function idbGet(key) {
  return idbDo('readonly', (s) => s.get(key));
}

function idbSet(key, value) {
  return idbDo('readwrite', (s) => s.put(value, key));
}

// Stores run one after the other, each with the list as it was when it was asked for, so an
// older record never lands after a newer one.
let cwPersistTimer = null;
let cwStoring = Promise.resolve();

function cwRecord() {
  return { text: cwText(), name: cw.name, dirty: cw.dirty, ignored: cw.ignored, enc: cw.enc };
}

function cwStore() {
  clearTimeout(cwPersistTimer);
  cwPersistTimer = null;
  const rec = cwRecord();
  cwStoring = cwStoring.then(() => idbSet('cw', rec)).catch(() => { /* the list lives on in the page */ });
  return cwStoring;
}

// At once, or 400 ms after the last call, so that a burst of additions is stored once.
function cwPersist(now) {
  clearTimeout(cwPersistTimer);
  cwPersistTimer = null;
  if (now) return cwStore();
  cwPersistTimer = setTimeout(cwStore, CW_PERSIST_MS);
  return cwStoring;
}
