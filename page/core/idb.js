// IndexedDB, the page's storage beside local storage: opening a database and running one
// transaction in it. Each unit that keeps data there owns a database of its own and its shape.
// Opens the database `name`; upgrade(db) creates its stores the first time. Callers open the
// database anew for every operation, so a closed or deleted database never sticks.
export function idbOpenDb(name, version, upgrade) {
  return new Promise((resolve, reject) => {
    if (typeof indexedDB === 'undefined') {
      reject(new Error('no IndexedDB'));
      return;
    }
    const req = indexedDB.open(name, version);
    req.onupgradeneeded = () => upgrade(req.result);
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
    req.onblocked = () => reject(new Error('IndexedDB blocked'));
  });
}

// Runs act(store, ...) over the named stores in one transaction, all or nothing. Resolves once the
// transaction has completed, with the result of the request act returned (if it returned one).
// A strict write is on disk when it resolves.
export function idbRun(open, names, mode, act, strict = false) {
  return open().then((db) => new Promise((resolve, reject) => {
    let result;
    try {
      const tx = db.transaction(names, mode, { durability: strict ? 'strict' : 'default' });
      const req = act(...names.map((n) => tx.objectStore(n)));
      if (req) req.onsuccess = () => { result = req.result; };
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
