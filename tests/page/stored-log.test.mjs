// The stored log against what a browser can do to it: a piece or the head damaged, storage
// cleared under two windows, an earlier version's key beside the pieces, a clock set back, a new
// contest while another window logs, and a log of 20,000 QSOs on the ordinary quota.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, fillStorage, messages, openPage, qso, sleep, stateText, typicalQsos, useHostAndBrowser } from '../support/harness.mjs';

useHostAndBrowser();

const many = (n, from = 0, call = 'OZ') => Array.from({ length: n }, (_, i) => qso(call + (from + i) + 'A', {
  id: 'q' + (from + i), time: String(100000 + (n - i) * 3).slice(0, 6), loc: 'JO65MM', name: 'Jens', qth: 'Køge',
}));
const reload = async (page) => {
  await page.reload();
  await page.waitForFunction(() => typeof kordel.state === 'object' && document.readyState === 'complete');
};
const pieceNames = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('kordel-light-v2')).chunks);
// Every unit's listener of the unread count, as a page would have one, from before start-up.
const watchUnread = (page) => page.addInitScript(() => {
  window.unreadTold = [];
  addEventListener('DOMContentLoaded', () => kordel.unreadWatchers.push((n) => window.unreadTold.push(n)));
});

describe('what cannot be read is kept', () => {
  test('a damaged piece: told at start with its QSOs, kept untouched while the rest saves, and told again after a reload', async () => {
    const page = await openPage(browser, { storage: stateText({ qsos: many(250) }) });
    const names = await pieceNames(page);
    assert.equal(names.length, 3);
    const damaged = await page.evaluate((name) => {
      const text = localStorage.getItem(name).slice(0, 900) + '\u0000garbage';
      localStorage.setItem(name, text);
      return text;
    }, names[1]);
    const held = await page.evaluate((name) => kordel.storedState().qsos.length, names[1]);
    await watchUnread(page);
    await reload(page);
    const lost = 250 - held;
    assert.ok(lost > 0);
    assert.ok((await messages(page)).includes(lost + " QSO'er i browserens lager kunne ikke læses. De er lagt uændret til side; resten af loggen gemmes som før."));
    assert.deepEqual(await page.evaluate(() => window.unreadTold), [lost]);
    assert.equal(await page.evaluate(() => kordel.state.qsos.length), held);
    await page.fill('#call', 'OZ1NEW');
    await page.press('#call', 'Enter');
    // Past the time a retired piece is kept: the damaged one is still not swept.
    await page.evaluate(() => {
      const real = Date.now;
      Date.now = () => real() + 5 * 60000;
      kordel.state.layout = 'tac';
      kordel.save();
    });
    await reload(page);
    assert.equal(await page.evaluate((name) => localStorage.getItem(name), names[1]), damaged);
    assert.equal(await page.evaluate(() => kordel.state.qsos.length), held + 1);
    assert.deepEqual(await page.evaluate(() => window.unreadTold), [lost]);
    // Once its QSOs are back, the piece may go.
    await page.evaluate(() => kordel.forgetUnread());
    assert.equal(await page.evaluate((name) => localStorage.getItem(name), names[1]), null);
    await reload(page);
    assert.deepEqual(await page.evaluate(() => window.unreadTold), [0]);
    await page.context().close();
  });

  test('how many QSOs an unreadable piece held: its size from the head, else what shows in its text, else its length', async () => {
    const page = await openPage(browser);
    const r = await page.evaluate(() => {
      const recs = [{ id: 'a', call: 'OZ1A' }, { id: 'b', call: 'OZ2B', extra: null }, { call: 'OZ3C' }];
      const packed = kordel.packPiece(recs);
      return {
        round: JSON.stringify(kordel.unpackPiece(packed)) === JSON.stringify(recs),
        plain: kordel.unpackPiece(JSON.stringify(recs)).length,
        foreign: [kordel.unpackPiece('{"s":[["id"]],"r":[[3,"x"]]}'), kordel.unpackPiece('[1,2]'), kordel.unpackPiece('{'), kordel.unpackPiece('null')],
        cut: kordel.unreadCount(packed.slice(0, packed.length - 5), 110),
        plainCut: kordel.unreadCount(JSON.stringify(recs).slice(0, 40), 110),
        noise: kordel.unreadCount('x'.repeat(1000), 100),
      };
    });
    assert.deepEqual(r, { round: true, plain: 3, foreign: [null, null, null, null], cut: 3, plainCut: 2, noise: 10 });
    await page.context().close();
  });

  test('a damaged head: the log is gathered from its pieces, the operator told, the head text kept', async () => {
    const page = await openPage(browser, { storage: stateText({ qsos: many(120) }) });
    await page.evaluate(() => {
      kordel.state.qsos = kordel.state.qsos.filter((q) => q.id !== 'q5');
      kordel.state.qsos[0] = { ...kordel.state.qsos[0], name: 'Edited' };
      kordel.save();
      localStorage.setItem('kordel-light-v2', '{"members":{"my"');
    });
    await reload(page);
    const s = await page.evaluate(() => ({
      n: kordel.state.qsos.length, q5: kordel.state.qsos.some((q) => q.id === 'q5'), name: kordel.state.qsos[0].name,
      kept: Object.keys(localStorage).filter((k) => k.startsWith('kordel-light-v2-unread-head-')).map((k) => localStorage.getItem(k)),
    }));
    assert.deepEqual(s, { n: 119, q5: false, name: 'Edited', kept: ['{"members":{"my"'] });
    assert.ok((await messages(page)).some((m) => m.startsWith('Loggens indholdsfortegnelse i browseren kunne ikke læses; loggen er samlet igen af de gemte stykker (119 QSO\'er)')));
    await reload(page);
    assert.equal(await page.evaluate(() => kordel.state.qsos.length), 119);
    await page.context().close();
  });
  test('a damaged head on a full storage: the pieces the log was gathered from stay until a head names the log again', async () => {
    const page = await openPage(browser, { storage: stateText({ qsos: many(120) }) });
    await page.evaluate(() => localStorage.setItem('kordel-light-v2', '{"members":{"my"'));
    await fillStorage(page);
    // The pieces are older than any a window may still be writing a head for.
    await page.addInitScript(() => {
      const real = Date.now;
      Date.now = () => real() + 5 * 60000;
    });
    await reload(page);
    assert.deepEqual(await page.evaluate(() => [kordel.state.qsos.length, kordel.saveFailing]), [120, true]);
    await page.evaluate(() => localStorage.removeItem('filler'));
    await reload(page);
    assert.equal(await page.evaluate(() => kordel.storedState().qsos.length), 120);
    await page.context().close();
  });
});

describe('pieces that vanish', () => {
  test('storage cleared under two windows: the next QSO logged writes the whole log again', async () => {
    const ctx = await browser.newContext();
    const a = await openPage(browser, { context: ctx, storage: stateText({ qsos: many(150) }) });
    const b = await openPage(browser, { context: ctx });
    await b.waitForFunction(() => kordel.state.qsos.length === 150);
    await a.evaluate(() => localStorage.clear());
    await a.fill('#call', 'OZ9AFTER');
    await a.press('#call', 'Enter');
    await sleep(300);
    for (const p of [a, b]) {
      await reload(p);
      assert.equal(await p.evaluate(() => kordel.state.qsos.length), 151);
    }
    assert.equal(await a.evaluate(() => JSON.parse(localStorage.getItem('kordel-light-v2')).chunks.every((k) => localStorage.getItem(k) !== null)), true);
    await ctx.close();
  });

  test('a piece removed under an open window: its save writes the whole log, never a head naming a missing piece', async () => {
    const page = await openPage(browser, { storage: stateText({ qsos: many(250) }) });
    const names = await pieceNames(page);
    await page.evaluate((name) => localStorage.removeItem(name), names[2]);
    await page.evaluate(() => { kordel.state.layout = 'win'; kordel.save(); });
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('kordel-light-v2')).chunks.every((k) => localStorage.getItem(k) !== null)), true);
    await reload(page);
    assert.deepEqual(await page.evaluate(() => [kordel.state.qsos.length, kordel.state.layout]), [250, 'win']);
    await page.context().close();
  });

  test('a piece gone before a reload: the operator hears the QSOs are missing, not that they were kept aside', async () => {
    const page = await openPage(browser, { storage: stateText({ qsos: many(250) }) });
    const names = await pieceNames(page);
    const gone = await page.evaluate(() => JSON.parse(localStorage.getItem('kordel-light-v2')).sizes[1]);
    await page.evaluate((name) => localStorage.removeItem(name), names[1]);
    await watchUnread(page);
    await reload(page);
    const said = await messages(page);
    assert.ok(said.includes(gone + " QSO'er manglede i browserens lager, fordi en del af den gemte log er fjernet; resten af loggen gemmes som før."), said.join('\n'));
    assert.equal(said.some((m) => m.includes('lagt uændret til side')), false);
    assert.deepEqual(await page.evaluate(() => [window.unreadTold, kordel.state.qsos.length, kordel.unreadKept()]), [[gone], 250 - gone, false]);
    await page.context().close();
  });
});

describe('an earlier version beside the pieces', () => {
  test('its QSOs are merged in by id, nothing stored is removed because of it, and the operator is told', async () => {
    const page = await openPage(browser, { storage: stateText({ qsos: many(8) }) });
    await page.evaluate(() => {
      kordel.state.qsos[2] = { ...kordel.state.qsos[2], loc: 'JO55WM' };
      kordel.save();
    });
    // The earlier version's state: one QSO of its own, an older copy of q2, and q3 deleted there.
    const old = many(8).filter((q) => q.id !== 'q3');
    old.unshift(qso('SM1OLD', { id: 'old1', time: '235959' }));
    await page.evaluate((t) => localStorage.setItem('kordel-light-v1', t), stateText({ qsos: old, sync: { t: {}, v: {}, gone: { q3: Date.now() + 1e6 } } }));
    await reload(page);
    const s = await page.evaluate(() => ({
      n: kordel.state.qsos.length, old: kordel.state.qsos.some((q) => q.id === 'old1'), q3: kordel.state.qsos.some((q) => q.id === 'q3'),
      loc: kordel.state.qsos.find((q) => q.id === 'q2').loc, key: localStorage.getItem('kordel-light-v1'), stored: kordel.storedState().qsos.length,
    }));
    assert.deepEqual(s, { n: 9, old: true, q3: true, loc: 'JO55WM', key: null, stored: 9 });
    assert.ok((await messages(page)).includes('1 QSO fra en ældre version af programmet er taget ind i loggen.'));
    await page.context().close();
  });
});

describe('a clock set back', () => {
  test('a deletion and a locator correction made in a window whose clock is 30 minutes behind survive a reload of both', async () => {
    const ctx = await browser.newContext();
    const a = await openPage(browser, { context: ctx, storage: stateText({ qsos: many(10) }) });
    // The first window edits both QSOs now: their marks are of the right time.
    await a.evaluate(() => {
      kordel.state.qsos = kordel.state.qsos.map((q) => (q.id === 'q1' || q.id === 'q2' ? { ...q, name: 'Hans' } : q));
      kordel.save();
    });
    const b = await ctx.newPage();
    await b.addInitScript(() => {
      const real = Date.now;
      Date.now = () => real() - 30 * 60000;
    });
    await b.goto(a.url());
    await b.waitForFunction(() => typeof kordel.state === 'object' && document.readyState === 'complete');
    await b.evaluate(() => {
      kordel.state.qsos = kordel.state.qsos.filter((q) => q.id !== 'q1').map((q) => (q.id === 'q2' ? { ...q, loc: 'JO44VQ' } : q));
      kordel.save();
    });
    await a.waitForFunction(() => kordel.state.qsos.length === 9);
    await a.evaluate(() => { kordel.state.layout = 'tac'; kordel.save(); });
    for (const p of [a, b]) {
      await reload(p);
      const s = await p.evaluate(() => ({ n: kordel.state.qsos.length, q1: kordel.state.qsos.some((q) => q.id === 'q1'), loc: kordel.state.qsos.find((q) => q.id === 'q2').loc }));
      assert.deepEqual(s, { n: 9, q1: false, loc: 'JO44VQ' });
    }
    await ctx.close();
  });
  test('a clock set ahead and back: the pieces retired meanwhile go a minute later, so a log gathered from its pieces is the newest', async () => {
    const page = await openPage(browser, { storage: stateText({ qsos: many(120) }) });
    await page.evaluate(() => {
      const real = Date.now;
      let ahead = 0;
      Date.now = () => real() + ahead;
      const edit = (id, name) => kordel.state.qsos.map((q) => (q.id === id ? { ...q, name } : q));
      ahead = 3600e3;
      kordel.state.qsos = edit('q5', 'Early');
      kordel.save();
      kordel.state.qsos = kordel.state.qsos.filter((q) => q.id !== 'q6');
      kordel.save();
      ahead = 0;
      kordel.state.qsos = edit('q5', 'Later').filter((q) => q.id !== 'q7');
      kordel.save();
      ahead = 120e3;
      kordel.state.layout = 'tac';
      kordel.save();
      localStorage.setItem('kordel-light-v2', '{"members"');
    });
    await reload(page);
    const s = await page.evaluate(() => ({ n: kordel.state.qsos.length, q5: kordel.state.qsos.find((q) => q.id === 'q5').name, q7: kordel.state.qsos.some((q) => q.id === 'q7') }));
    assert.deepEqual(s, { n: 118, q5: 'Later', q7: false });
    await page.context().close();
  });
});

describe('a new contest beside a window that logs', () => {
  test('every QSO ends in exactly one of the archive and the new log', async () => {
    const ctx = await browser.newContext();
    const a = await openPage(browser, { context: ctx, storage: stateText({ qsos: many(40) }) });
    const b = await openPage(browser, { context: ctx });
    await b.waitForFunction(() => kordel.state.qsos.length === 40);
    await a.evaluate(() => kordel.showTab(5));
    // A busy disk: another connection holds the archive's stores for 300 ms, so the archive's
    // write waits, and the other window's QSOs arrive meanwhile.
    await a.evaluate(() => new Promise((held) => {
      const open = indexedDB.open('kordel-archive');
      open.onsuccess = () => {
        const db = open.result;
        const tx = db.transaction([...db.objectStoreNames], 'readwrite');
        const store = tx.objectStore(db.objectStoreNames[0]);
        const until = performance.now() + 300;
        const spin = () => { if (performance.now() < until) store.count().onsuccess = spin; };
        spin();
        tx.oncomplete = () => db.close();
        held();
      };
    }));
    // The first window starts a new contest; the second logs a QSO every few ms meanwhile.
    await a.evaluate(() => {
      document.getElementById('newContest').click();
      document.getElementById('newContest').click();
    });
    await b.evaluate(async () => {
      for (let i = 0; i < 40; i++) {
        kordel.state.qsos.unshift({ ...kordel.state.qsos[0] || {}, id: kordel.newId(), call: 'SM' + i + 'B', date: '20261231', time: '2359' + String(i).padStart(2, '0') });
        kordel.save();
        await new Promise((r) => setTimeout(r, 20));
      }
    });
    await sleep(400);
    for (const p of [a, b]) await reload(p);
    const live = await a.evaluate(() => kordel.state.qsos.map((q) => q.id));
    assert.deepEqual((await b.evaluate(() => kordel.state.qsos.map((q) => q.id))).sort(), live.slice().sort());
    const archived = await a.evaluate(async () => (await Promise.all((await kordel.arHeads()).map((h) => kordel.arQsos(h.id)))).flat().map((q) => q.id));
    const all = live.concat(archived);
    assert.equal(all.length, 80, live.length + ' live, ' + archived.length + ' archived');
    assert.equal(new Set(all).size, 80);
    assert.ok(archived.length >= 40 && live.length > 0, 'QSOs came in while the archive was written: ' + live.length + ' live');
    await ctx.close();
  });
});

describe('a log of 20,000 QSOs', () => {

  test('stored under the earlier single key: moves into the pieces on the ordinary quota, reloads whole, and takes an import spread through the log', async () => {
    const qsos = typicalQsos(20000);
    const legacy = stateText({ qsos });
    const page = await openPage(browser, { storage: legacy });
    assert.deepEqual(await page.evaluate(() => [kordel.state.qsos.length, localStorage.getItem('kordel-light-v1'), kordel.saveFailing]), [20000, null, false]);
    await reload(page);
    assert.deepEqual(await page.evaluate(() => [kordel.state.qsos.length, localStorage.getItem('kordel-light-v1'), kordel.storedState().qsos.length]), [20000, null, 20000]);
    // 500 QSOs spread over the whole period, as an ADIF file brings them.
    const spread = await page.evaluate(() => {
      const recs = [];
      for (let k = 0; k < 500; k++) {
        const q = kordel.state.qsos[k * 40];
        recs.push(kordel.adifRecordText({ ...q, call: 'SM' + (k % 10) + 'IMP' + k.toString(36).toUpperCase(), time: q.time.slice(0, 4) + '59' }, 'OZ1XYZ', 'JO65AA'));
      }
      const text = 'import\n<EOH>\n' + recs.join('\n');
      const sum = kordel.adifImport(text);
      kordel.imDone(sum);
      return { sum, failing: kordel.saveFailing, stored: kordel.storedState().qsos.length };
    });
    assert.deepEqual(spread, { sum: { n: 500, add: 500, dup: 0, bad: 0 }, failing: false, stored: 20500 });
    assert.equal((await messages(page)).some((m) => m.startsWith('Loggen kunne ikke gemmes')), false);
    await reload(page);
    assert.equal(await page.evaluate(() => kordel.state.qsos.length), 20500);
    await page.context().close();
  });
});
