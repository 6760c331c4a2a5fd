// A search for lost QSOs: random stories of two windows of the page sharing one storage (logging,
// editing, deleting, importing, a new contest), with storage events between them (a write refused
// for room, a piece damaged or removed, storage cleared, an earlier version's key appearing),
// reloads and clocks set off. After each story every window is reloaded and the stored log must
// hold every QSO a window showed as saved (or its loss was told), none twice, and no deleted one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { browser, openPage, qso, sleep, stateText, useHostAndBrowser } from '../support/harness.mjs';

useHostAndBrowser();

// Random stories per run, beside the fixed ones; each opens two windows and reloads them (about 4 s).
const RUNS = Number(process.env.KORDEL_MODEL_RUNS || 6);
const settle = () => sleep(60);

async function reload(page) {
  await page.reload();
  await page.waitForFunction(() => typeof kordel.state === 'object' && document.readyState === 'complete');
}

// A window's skew of its clock is kept in its session, so a reload keeps it.
const SKEW = () => {
  const real = Date.now;
  Date.now = () => real() + Number(sessionStorage.getItem('skew') || 0);
};

// The model: ids shown as saved, ids deleted once saved, ids whose loss the page told.
const fresh = () => ({ saved: new Set(), deleted: new Set(), told: new Set(), serial: 0 });

// Runs a change in window w; when the page shows it saved, gives the ids it logged and deleted.
async function change(w, src, arg) {
  return w.evaluate(([src, arg]) => {
    const before = new Set(kordel.state.qsos.map((q) => q.id));
    (0, eval)(src)(arg);
    const after = new Set(kordel.state.qsos.map((q) => q.id));
    return {
      ok: !kordel.saveFailing,
      added: [...after].filter((id) => !before.has(id)),
      removed: [...before].filter((id) => !after.has(id)),
    };
  }, [src.toString(), arg]);
}

function took(m, r) {
  if (!r.ok) return;
  for (const id of r.added) m.saved.add(id);
  for (const id of r.removed) m.deleted.add(id);
}

const cmd = (name, run) => ({ name, run, toString: () => name });

const logIn = (w, n) => cmd('log in ' + w, async (m, ws) => {
  const id = 'm' + (++m.serial) + 'w' + w;
  took(m, await change(ws[w], ([id, n]) => {
    kordel.state.qsos.unshift({ id, call: 'OZ' + n + 'M', date: '20261201', time: '1' + String(n).padStart(5, '0'), band: '2m', mode: 'SSB', loc: 'JO65MM' });
    kordel.save();
  }, [id, n]));
});
const del = (w, k) => cmd('delete in ' + w, async (m, ws) => {
  took(m, await change(ws[w], (k) => {
    if (!kordel.state.qsos.length) return;
    const id = kordel.state.qsos[k % kordel.state.qsos.length].id;
    kordel.state.qsos = kordel.state.qsos.filter((q) => q.id !== id);
    kordel.save();
  }, k));
});
const edit = (w, k) => cmd('edit in ' + w, async (m, ws) => {
  took(m, await change(ws[w], (k) => {
    if (!kordel.state.qsos.length) return;
    const i = k % kordel.state.qsos.length;
    kordel.state.qsos[i] = { ...kordel.state.qsos[i], loc: 'JO55WM' };
    kordel.save();
  }, k));
});
const imp = (w) => cmd('import in ' + w, async (m, ws) => {
  const r = await ws[w].evaluate((n) => {
    const before = new Set(kordel.state.qsos.map((q) => q.id));
    kordel.imDone(kordel.adifImport('<EOH>' + [1, 2].map((k) => '<CALL:6>SM' + n + 'IM' + k + '<QSO_DATE:8>20261201<TIME_ON:4>08' + n % 6 + k + '<BAND:2>2m<MODE:3>SSB<EOR>').join('')));
    return { ok: !kordel.saveFailing, added: kordel.state.qsos.map((q) => q.id).filter((id) => !before.has(id)), removed: [] };
  }, m.serial++);
  took(m, r);
});
const nc = (w) => cmd('new contest in ' + w, async (m, ws) => {
  await ws[w].evaluate(async () => {
    kordel.showTab(5);
    document.getElementById('newContest').click();
    await kordel.newContest();
  });
});
const rel = (w) => cmd('reload ' + w, async (m, ws) => {
  await reload(ws[w]);
});
const clock = (w, skew) => cmd('clock of ' + w + ' ' + skew / 60000 + ' min', async (m, ws) => {
  await ws[w].evaluate((s) => sessionStorage.setItem('skew', String(s)), skew);
});
// A full storage: every write of one save refused for quota, as the browser refuses it.
const full = () => cmd('storage full, one save refused, then room again', async (m, ws) => {
  await ws[0].evaluate(() => {
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
    try {
      kordel.state.layout = kordel.state.layout === 'tac' ? 'win' : 'tac';
      kordel.save();
    } finally {
      Storage.prototype.setItem = set;
    }
  });
});
const damage = (k) => cmd('a piece damaged', async (m, ws) => {
  const ids = await ws[0].evaluate((k) => {
    const head = JSON.parse(localStorage.getItem('kordel-light-v2') || 'null');
    if (!head || !head.chunks.length) return [];
    const name = head.chunks[k % head.chunks.length];
    const text = localStorage.getItem(name);
    const recs = text && kordel.unpackPiece(text);
    if (!recs) return [];
    localStorage.setItem(name, text.slice(0, text.length >> 1));
    return recs.map((q) => q.id);
  }, k);
  for (const id of ids) m.told.add(id);
});
const remove = (k) => cmd('a piece removed', async (m, ws) => {
  const ids = await ws[0].evaluate((k) => {
    const head = JSON.parse(localStorage.getItem('kordel-light-v2') || 'null');
    if (!head || !head.chunks.length) return [];
    const name = head.chunks[k % head.chunks.length];
    const recs = kordel.unpackPiece(localStorage.getItem(name) || 'null') || [];
    localStorage.removeItem(name);
    return recs.map((q) => q.id);
  }, k);
  for (const id of ids) m.told.add(id);
});
const clear = () => cmd('storage cleared', async (m, ws) => {
  await ws[0].evaluate(() => localStorage.clear());
});
const legacy = () => cmd('an earlier version\'s key appears', async (m, ws) => {
  await ws[0].evaluate((id) => {
    const s = kordel.storedState() || { qsos: [] };
    const old = { ...s, qsos: [{ id, call: 'LA1OLD', date: '20261130', time: '120000', band: '2m', mode: 'SSB' }, ...s.qsos.slice(0, 3)] };
    delete old.sync;
    localStorage.setItem('kordel-light-v1', JSON.stringify(old));
  }, 'old' + m.serial++);
});

const W = fc.nat(1);
const commands = [
  fc.tuple(W, fc.nat(99)).map(([w, n]) => logIn(w, n)), fc.tuple(W, fc.nat(999)).map(([w, k]) => del(w, k)),
  fc.tuple(W, fc.nat(999)).map(([w, k]) => edit(w, k)), W.map(imp), W.map(nc), W.map(rel),
  fc.tuple(W, fc.constantFrom(-1800000, 1800000, 0)).map(([w, s]) => clock(w, s)), fc.constant(full()),
  fc.nat(999).map(damage), fc.nat(999).map(remove), fc.constant(clear()), fc.constant(legacy()),
];

// The faults found by hand, each a story of its own, run before the random ones.
const FIXED = [
  [damage(1), logIn(0, 1), rel(0), rel(1)],
  [clear(), logIn(0, 2), rel(0), rel(1)],
  [remove(0), logIn(1, 3), rel(0)],
  [legacy(), rel(0), logIn(1, 4)],
  [logIn(0, 5), edit(0, 0), clock(1, -1800000), rel(1), del(1, 0), edit(1, 1), rel(0)],
  [logIn(1, 6), nc(0), logIn(1, 7), rel(1)],
  [full(), logIn(0, 8), logIn(1, 9)],
  [imp(0), del(1, 3), imp(1)],
].map((story) => [story]);

// Every window reloaded; then the stored log and the archive against the model.
async function verdict(m, ws) {
  await settle();
  for (const w of ws) await reload(w);
  await ws[0].evaluate(() => kordel.save()); // a save after the start: what it took in is stored
  await settle();
  const seen = await ws[0].evaluate(async () => {
    const live = kordel.storedState()?.qsos.map((q) => q.id) ?? [];
    const shown = kordel.state.qsos.map((q) => q.id);
    let archived = [];
    try {
      archived = (await Promise.all((await kordel.arHeads()).map((h) => kordel.arQsos(h.id)))).flat().map((q) => q.id);
    } catch (e) { /* no archive */ }
    return { live, shown, archived };
  });
  assert.equal(new Set(seen.live).size, seen.live.length, 'a QSO stored twice');
  assert.deepEqual(seen.shown.slice().sort(), seen.live.slice().sort(), 'the window shows the stored log');
  const live = new Set(seen.live);
  const kept = new Set([...seen.live, ...seen.archived]);
  for (const id of seen.live) assert.ok(!seen.archived.includes(id), 'QSO ' + id + ' both in the archive and the log');
  for (const id of m.deleted) assert.ok(!live.has(id), 'deleted ' + id + ' came back');
  for (const id of m.saved) {
    if (m.deleted.has(id) || m.told.has(id)) continue;
    assert.ok(kept.has(id), 'QSO ' + id + ' shown as saved is lost without a word');
  }
}

test('no QSO is lost, doubled or brought back, whatever two windows and the storage do', { timeout: 170000 }, async () => {
  let runs = 0;
  await fc.assert(fc.asyncProperty(fc.array(fc.oneof(...commands), { minLength: 3, maxLength: 8 }), async (story) => {
    runs++;
    const ctx = await browser.newContext();
    try {
      await ctx.addInitScript(SKEW);
      const seed = [qso('OZ1SEED', { id: 'seed1' }), qso('OZ2SEED', { id: 'seed2', time: '180000' })];
      const a = await openPage(browser, { context: ctx, storage: stateText({ qsos: seed }) });
      const b = await openPage(browser, { context: ctx });
      const m = fresh();
      for (const q of seed) m.saved.add(q.id);
      for (const c of story) {
        const t0 = Date.now();
        await c.run(m, [a, b]);
        if (process.env.KORDEL_MODEL_TRACE) console.error(runs + ' ' + c.name + ' ' + (Date.now() - t0) + ' ms');
        await settle();
      }
      await verdict(m, [a, b]);
    } finally {
      await ctx.close();
    }
  }), { numRuns: RUNS + FIXED.length, endOnFailure: true, examples: FIXED });
  console.log('stories run: ' + runs);
});
