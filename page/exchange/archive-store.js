// The contest archive's own storage: an IndexedDB database apart from the live log, so that
// archived contests never take the room the log's save needs. Each entry's title and count are
// kept apart from its QSOs, so that drawing the list reads no QSO. Archives of earlier versions,
// kept in local storage beside the log, move here once.
import { isObject } from '../core/tables.js';
import { logMsg } from '../core/messages.js';
import { storageOk } from '../core/state.js';
import { idbOpenDb, idbRun } from '../core/idb.js';

export const AR_DB = 'kordel-archive';
const AR_HEADS = 'heads'; // id -> { id, title, count, at }; the larger `at`, the newer the entry
const AR_LOGS = 'logs'; // id -> the entry's QSO list, newest first
const AR_OLD_KEY = 'kordel-light-archive-v1'; // where earlier versions kept the whole archive
export const AR_ASIDE = 'aside'; // name -> an old archive's text that could not be moved, kept as it was

export function arDb() {
  return idbOpenDb(AR_DB, 2, (db) => {
    for (const [name, options] of [[AR_HEADS, { keyPath: 'id' }], [AR_LOGS, undefined], [AR_ASIDE, undefined]]) {
      if (!db.objectStoreNames.contains(name)) db.createObjectStore(name, options);
    }
  });
}

function arRun(mode, act) {
  return idbRun(arDb, [AR_HEADS, AR_LOGS], mode, act, mode === 'readwrite');
}

// The entries, newest first, without their QSOs.
export async function arHeads() {
  const heads = await arRun('readonly', (h) => h.getAll());
  return heads.sort((a, b) => b.at - a.at);
}

// An entry's QSO list; undefined when the entry is gone.
export function arQsos(id) {
  return arRun('readonly', (h, l) => l.get(id));
}

// Stores entries { id, title, count, at, qsos } in one transaction: all of them or none.
export function arPut(entries) {
  return arRun('readwrite', (h, l) => {
    for (const e of entries) {
      h.put({ id: e.id, title: e.title, count: e.count, at: e.at });
      l.put(e.qsos, e.id);
    }
  });
}

export function arRemove(id) {
  return arRun('readwrite', (h, l) => {
    h.delete(id);
    l.delete(id);
  });
}

// ---- the archive of earlier versions ----

function arParse(text) {
  try {
    const list = JSON.parse(text);
    return Array.isArray(list) ? list : null;
  } catch (e) {
    return null;
  }
}

function arShown(entry) {
  return isObject(entry) && Array.isArray(entry.qsos);
}

// The old archive's text is set aside once when it cannot be moved whole (it does not read, or
// holds something that is no entry), so that it is neither moved again at every start nor lost:
// under a key of its own in local storage, or, where that has no room for a second copy of it,
// in the archive's own database. Only then does the old key go, and the operator is told where
// the text is. Gives whether it was set aside.
async function arSetAside(text, why) {
  const name = AR_OLD_KEY + '-unreadable-' + new Date().toISOString();
  const still = () => localStorage.getItem(AR_OLD_KEY) === text; // not set aside by another window meanwhile
  if (!still()) return true;
  let where = '';
  try {
    localStorage.setItem(name, text);
    where = 'under nøglen ' + name;
  } catch (e) {
    try {
      await idbRun(arDb, [AR_ASIDE], 'readwrite', (a) => { a.put(text, name); }, true);
      where = 'i arkivets database (' + AR_DB + ') under navnet ' + name;
    } catch (e2) {
      console.error(e2);
    }
  }
  if (!where) {
    logMsg(why + ' Det kunne ikke lægges til side, fordi browserens lager er fuldt, og ligger uændret under nøglen ' + AR_OLD_KEY + '.', 'warn');
    return false;
  }
  if (still()) localStorage.removeItem(AR_OLD_KEY);
  logMsg(why + ' Det er gemt uændret ' + where + '.', 'warn');
  return true;
}

// The old list as entries of this storage, in its order, newest first. Ids are kept; a missing or
// repeated one is made from the entry's place, so that moving again after a break writes the
// same entries over themselves instead of doubling them.
function arOldEntries(list) {
  const seen = new Set();
  return list.filter(arShown).map((e, i) => {
    let id = e.id === undefined || e.id === null ? '' : String(e.id);
    if (!id || seen.has(id)) id = 'v1-' + i;
    seen.add(id);
    const count = Number(e.count);
    return { id, title: String(e.title ?? ''), count: Number.isFinite(count) ? count : e.qsos.length, at: list.length - i, qsos: e.qsos };
  });
}

// Moves the archive of an earlier version out of local storage. The old key is removed only once
// every entry has been written and read back; until then it stays, and the move is tried again at
// the next start. Gives false when the move failed (the operator has been told).
export async function arMigrate() {
  if (!storageOk) return true;
  const text = localStorage.getItem(AR_OLD_KEY);
  if (text === null) return true;
  const list = arParse(text);
  if (!list) {
    await arSetAside(text, 'Arkivet kunne ikke læses, og et nyt arkiv er startet.');
    return true;
  }
  const entries = arOldEntries(list);
  try {
    await arPut(entries);
    const heads = new Map((await arHeads()).map((h) => [h.id, h]));
    const logs = new Set(await arRun('readonly', (h, l) => l.getAllKeys()));
    if (!entries.every((e) => heads.get(e.id)?.count === e.count && logs.has(e.id))) throw new Error('the archive did not read back');
  } catch (e) {
    console.error(e);
    logMsg('Arkivet kunne ikke flyttes til sit eget lager. De arkiverede logs ligger uændret i browseren, og flytningen prøves igen ved næste start.', 'warn');
    return false;
  }
  if (entries.length < list.length) await arSetAside(text, 'Arkivet rummede noget, der ikke er en log; de arkiverede logs er flyttet.');
  else localStorage.removeItem(AR_OLD_KEY);
  return true;
}
