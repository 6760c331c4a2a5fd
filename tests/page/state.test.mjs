// The page state: defaults, migration of stored states, storage failures, the time and band
// helpers, and two windows of the same page.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ORIGIN, browser, fileUrl, fillStorage, host, messages, openPage, qso, rows, sleep, stateText, useHostAndBrowser } from '../support/harness.mjs';

useHostAndBrowser();

const stored = (page) => page.evaluate(() => { const s = kordel.storedState(); return s && JSON.stringify(s); });

describe('loading', () => {
  test('a fresh page has the defaults', async () => {
    const page = await openPage(browser);
    const s = await page.evaluate(() => kordel.state);
    assert.deepEqual(s.qsos, []);
    assert.equal(s.band, undefined);
    assert.equal(s.mode, 'SSB');
    assert.equal(s.layout, 'tucnak');
    assert.deepEqual(s.rotor, { host: '127.0.0.1', port: 12000 });
    assert.deepEqual(s.udp, { on: true, port: 2237, dupe: true });
    assert.equal(s.keyer.wpm, 25);
    assert.equal(s.keyer.com, 'COM12');
    assert.equal(s.keyer.macros.length, 9);
    assert.equal(s.keyer.macros[0].t, '%m K %G');
    assert.equal(await stored(page), null, 'load writes nothing');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('damaged or foreign stored texts leave the defaults', async () => {
    for (const text of ['{not json', 'null', '{"my":{"call":"OZ1ABC"}}', '[1,2]', '"x"', '{"qsos":5}']) {
      const page = await openPage(browser, { storage: text });
      const s = await page.evaluate(() => kordel.state);
      assert.deepEqual(s.qsos, [], text);
      assert.equal(s.my.call, '', text);
      assert.equal(s.layout, 'tucnak', text);
      await page.context().close();
    }
  });

  test('stored states migrate', async () => {
    const cases = [
      [{ qsos: [], my: { call: 'OZ1ABC', loc: 'JO65MM' }, layout: 'tac' }, (s) => {
        assert.equal(s.my.call, 'OZ1ABC');
        assert.equal(s.layout, 'tac');
      }],
      [{ qsos: [], layout: 'dos' }, (s) => assert.equal(s.layout, 'tucnak')],
      [{ qsos: [], band: '2m', mode: 'FT8' }, (s) => assert.equal(s.mode, 'DIGI')],
      [{ qsos: [], band: '2m', mode: 'AM' }, (s) => assert.equal(s.mode, 'SSB')],
      [{ qsos: [], band: '2m', mode: 'FM' }, (s) => assert.equal(s.mode, 'SSB')],
      [{ qsos: [], band: '2m', mode: '' }, (s) => assert.equal(s.mode, 'SSB')],
      [{ qsos: [] }, (s) => assert.equal(s.mode, 'SSB')],
      [{ qsos: [], band: '10m', mode: 'FM', edi: { sects: { '10m': 'C' } } }, (s) => assert.equal(s.mode, 'FM')],
      [{ qsos: [], band: '10m', mode: 'FM', edi: { sects: { '10m': 'A' } } }, (s) => assert.equal(s.mode, 'SSB')],
      [{ qsos: [], udp: true }, (s) => assert.deepEqual(s.udp, { on: true, port: 2237, dupe: true })],
      [{ qsos: [], udp: { on: false, port: 2238 } }, (s) => assert.deepEqual(s.udp, { on: false, port: 2238, dupe: true })],
      [{ qsos: [], rotor: { host: '10.0.0.5', port: 12001 } }, (s) => assert.deepEqual(s.rotor, { host: '10.0.0.5', port: 12001 })],
      [{ qsos: [], keyer: { wpm: 3, wmin: 20, wmax: 10, cgap: 2.5, macros: Array(10).fill({ n: 'x', t: 'y' }) } }, (s) => {
        assert.equal(s.keyer.wpm, 25);
        assert.equal(s.keyer.wmin, 20);
        assert.equal(s.keyer.wmax, 60);
        assert.equal(s.keyer.cgap, 4);
        assert.equal(s.keyer.macros.length, 9);
        assert.equal(s.keyer.macros[0].n, 'x');
      }],
      [{ qsos: [], keyer: { macros: [{ n: 'CQ', t: 'CQ NAC %m %m K' }] } }, (s) => assert.equal(s.keyer.macros[0].t, '%m K %G')],
      [{ qsos: [], keyer: 'old' }, (s) => assert.equal(s.keyer.line, 'DTR')],
    ];
    for (const [input, check] of cases) {
      const page = await openPage(browser, { storage: JSON.stringify(input) });
      check(await page.evaluate(() => kordel.state));
      await page.context().close();
    }
  });

  test('stored settings outside their allowed values go back to their defaults, and the operator is told once', async () => {
    const told = async (page) => (await messages(page)).filter((m) => m.startsWith('Gemte indstillinger'));
    const bad = {
      qsos: [], my: { call: 5, loc: 'JO65AA' }, layout: 'dos', band: '5m', mode: 'CW',
      udp: { on: 'ja', port: 22.5, dupe: false }, rotor: { host: ' ', port: 70000 },
    };
    const page = await openPage(browser, { storage: JSON.stringify(bad) });
    const s = await page.evaluate(() => kordel.state);
    assert.deepEqual({ my: s.my, layout: s.layout, band: s.band, mode: s.mode, udp: s.udp, rotor: s.rotor }, {
      my: { call: '', loc: 'JO65AA' }, layout: 'tucnak', band: undefined, mode: 'CW',
      udp: { on: true, port: 2237, dupe: false }, rotor: { host: '127.0.0.1', port: 12000 },
    });
    assert.deepEqual(await told(page), ['Gemte indstillinger uden for det tilladte er sat til standard: eget kaldesignal 5 → "", ' +
      'rotorens adresse " " → "127.0.0.1", rotorens port 70000 → 12000, skærmlayout "dos" → "tucnak", bånd "5m" → ingen, ' +
      'UDP-modtagelse "ja" → true, UDP-port 22.5 → 2237.']);
    assert.ok(await page.evaluate(() => document.getElementById('msgs').querySelector('.warn')?.textContent.includes('Gemte indstillinger')));
    assert.deepEqual(await page.evaluate(() => [document.getElementById('band').value, document.getElementById('layout').value, document.getElementById('rt_port').value, document.getElementById('udp_port').value]), ['2m', 'tucnak', '12000', '2237']);
    await page.evaluate(() => kordel.save());
    await page.reload();
    await page.waitForFunction(() => typeof kordel.state === 'object' && document.readyState !== 'loading');
    assert.deepEqual(await told(page), [], 'once saved, the repaired settings load without a word');
    await page.context().close();

    // Settings within their values, or missing (an earlier version's state), are taken without a word.
    for (const input of [
      { qsos: [], band: '23cm', layout: 'win', udp: { on: false, port: 65535 }, rotor: { host: 'shack.local', port: 1 } },
      { qsos: [] },
    ]) {
      const quiet = await openPage(browser, { storage: JSON.stringify(input) });
      assert.deepEqual(await told(quiet), [], JSON.stringify(input));
      assert.equal(await quiet.evaluate(() => kordel.state.band), input.band);
      await quiet.context().close();
    }
  });

  test('nine stored macros whose first is the old CQ text get the %G', async () => {
    const macros = Array.from({ length: 9 }, (_, i) => ({ n: 'm' + i, t: i ? 't' + i : 'CQ NAC %m %m K' }));
    const page = await openPage(browser, { storage: JSON.stringify({ qsos: [], keyer: { macros } }) });
    assert.equal(await page.evaluate(() => kordel.state.keyer.macros[0].t), 'CQ NAC %m %m K %G');
    await page.context().close();
  });
});

describe('saving', () => {
  test('save writes the whole state and survives a reload', async () => {
    const page = await openPage(browser);
    await page.evaluate(() => {
      kordel.state.qsos.unshift({ id: kordel.newId(), call: 'OZ1ABC', date: '20261201', time: '190500' });
      kordel.state.layout = 'wintest';
      kordel.save();
    });
    await page.reload();
    await page.waitForFunction(() => typeof kordel.state === 'object');
    const s = await page.evaluate(() => kordel.state);
    assert.equal(s.qsos[0].call, 'OZ1ABC');
    assert.equal(s.layout, 'wintest');
    await page.context().close();
  });

  test('without storage the page starts, keeps working and writes nothing', async () => {
    const ctx = await browser.newContext();
    await ctx.addInitScript(() => {
      Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('denied', 'SecurityError'); } });
    });
    const page = await openPage(browser, { context: ctx });
    assert.equal(await page.evaluate(() => kordel.storageOk), false);
    assert.equal(await page.evaluate(() => document.getElementById('timenote').textContent),
      'Loggen kan ikke gemmes i denne visning. Eksportér ADIF, før du lukker siden.');
    await page.evaluate(() => { kordel.state.qsos.push({ call: 'X' }); kordel.save(); });
    assert.equal(await page.evaluate(() => kordel.state.qsos.length), 1);
    assert.match(await page.evaluate(() => document.getElementById('utc').textContent), /^\d\d:\d\d:\d\d$/);
    assert.deepEqual(page.pageErrors, []);
    await ctx.close();
  });

  test('a failing save warns, keeps a marker in the top line until a save succeeds, and loses nothing', async () => {
    const page = await openPage(browser, { storage: stateText() });
    const marker = () => page.evaluate(() => !document.getElementById('savewarn').hidden);
    const warning = 'Loggen kunne ikke gemmes i browseren. Tag en ADIF-eksport nu under 4:Eksport.';
    assert.equal(await marker(), false);
    await fillStorage(page);
    await page.fill('#call', 'OZ1ABC');
    await page.press('#call', 'Enter');
    assert.equal(await marker(), true);
    assert.equal(await page.evaluate(() => document.getElementById('savewarn').textContent), 'IKKE GEMT I BROWSEREN');
    const shown = await messages(page);
    assert.ok(shown.includes(warning), shown.join(' | '));
    assert.deepEqual(JSON.parse(await stored(page)).qsos, [], 'nothing written');
    await page.fill('#call', 'OZ2BBB');
    await page.press('#call', 'Enter');
    assert.equal((await messages(page)).filter((m) => m === warning).length, 1, 'warned once, not at every save');
    assert.deepEqual(await page.evaluate(() => kordel.state.qsos.map((q) => q.call)), ['OZ2BBB', 'OZ1ABC'], 'the log in the page is whole');

    await page.evaluate(() => localStorage.removeItem('filler'));
    await page.fill('#call', 'OZ3CCC');
    await page.press('#call', 'Enter');
    assert.equal(await marker(), false);
    assert.ok((await messages(page)).includes('Loggen er gemt i browseren igen.'));
    assert.deepEqual(JSON.parse(await stored(page)).qsos.map((q) => q.call), ['OZ3CCC', 'OZ2BBB', 'OZ1ABC']);
    await page.context().close();
  });

  test('a page started on a full storage shows the stored log, with the warning', async () => {
    const page = await openPage(browser, { storage: stateText({ qsos: [qso('OZ1ABC'), qso('OZ2BBB')] }) });
    await fillStorage(page);
    const before = await stored(page);
    await page.reload();
    await page.waitForFunction(() => typeof kordel.state === 'object' && document.readyState === 'complete');
    assert.equal(await page.evaluate(() => kordel.storageOk), true);
    assert.deepEqual(await page.evaluate(() => kordel.state.qsos.map((q) => q.call)), ['OZ1ABC', 'OZ2BBB']);
    assert.equal((await rows(page)).length, 2);
    assert.equal(await page.evaluate(() => !document.getElementById('savewarn').hidden), true);
    assert.ok((await messages(page)).includes('Loggen kunne ikke gemmes i browseren. Tag en ADIF-eksport nu under 4:Eksport.'));
    assert.equal(await page.evaluate(() => document.getElementById('timenote').textContent.startsWith('Loggen kan ikke gemmes')), false);
    await page.evaluate(() => { kordel.state.layout = 'tac'; kordel.save(); });
    assert.equal(await stored(page), before, 'nothing written over the stored log');
    await page.context().close();
  });
});

// The QSO calls of a window's log and of the stored state.
const logged = (page) => page.evaluate(() => kordel.state.qsos.map((q) => q.call).sort());
const storedCalls = async (page) => JSON.parse(await stored(page)).qsos.map((q) => q.call).sort();

// Runs fn in every page at the same moment: each acts before it can have seen what another saved.
async function atOnce(pages, fn) {
  const at = Date.now() + 300;
  await Promise.all(pages.map((p, i) => p.evaluate(([at, src, i]) => new Promise((resolve) => {
    setTimeout(() => { (0, eval)(src)(i); resolve(); }, at - Date.now());
  }), [at, fn.toString(), i])));
}

// The log stored in chunks: what a save writes, and the state of the earlier single key.
describe('storing in pieces', () => {
  const many = (n, from = 0) => Array.from({ length: n }, (_, i) => qso('OZ' + (from + i) + 'ABC', {
    id: 'q' + (from + i), time: String(100000 + (n - i) * 3).slice(0, 6), loc: 'JO65MM',
  }));
  // The characters each save writes, and the stored state read afresh equal to the page's.
  const track = (page) => page.evaluate(() => {
    window.written = 0;
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = function (k, v) {
      window.written += String(v).length;
      return set.call(this, k, v);
    };
  });
  const storedIsState = (page) => page.evaluate(() => JSON.stringify(kordel.storedState().qsos) === JSON.stringify(kordel.state.qsos));

  test('a state stored by the earlier version loads whole, is stored in pieces and its key goes', async () => {
    const qsos = many(450);
    const page = await openPage(browser, { storage: stateText({ qsos, layout: 'tac', udp: { on: false, port: 2240 } }) });
    const s = await page.evaluate(() => ({ ids: kordel.state.qsos.map((q) => q.id), layout: kordel.state.layout, port: kordel.state.udp.port, old: localStorage.getItem('kordel-light-v1') }));
    assert.deepEqual(s.ids, qsos.map((q) => q.id));
    assert.deepEqual([s.layout, s.port, s.old], ['tac', 2240, null]);
    assert.equal(await storedIsState(page), true);
    await page.reload();
    await page.waitForFunction(() => typeof kordel.state === 'object');
    assert.deepEqual(await page.evaluate(() => [kordel.state.qsos.length, kordel.state.layout]), [450, 'tac']);
    await page.context().close();
  });

  test('a state written under the earlier key after the pieces (that version run again) is merged in, and its key goes', async () => {
    const page = await openPage(browser, { storage: stateText({ qsos: many(3) }) });
    await page.fill('#call', 'OZ1PIECE');
    await page.press('#call', 'Enter');
    assert.equal(await page.evaluate(() => kordel.storedState().qsos.length), 4);
    await page.evaluate((t) => localStorage.setItem('kordel-light-v1', t), stateText({ qsos: many(40), layout: 'tac' }));
    await page.reload();
    await page.waitForFunction(() => typeof kordel.state === 'object');
    const s = await page.evaluate(() => ({ n: kordel.state.qsos.length, piece: kordel.state.qsos.some((q) => q.call === 'OZ1PIECE'), old: localStorage.getItem('kordel-light-v1') }));
    assert.deepEqual(s, { n: 41, piece: true, old: null });
    assert.ok((await messages(page)).includes("37 QSO'er fra en ældre version af programmet er taget ind i loggen."));
    assert.equal(await storedIsState(page), true);
    await page.context().close();
  });

  test('on a full storage the earlier key stays as it is and its log is shown', async () => {
    const context = await browser.newContext();
    const text = stateText({ qsos: many(30) });
    await context.addInitScript((t) => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('kordel-light-v1', t);
      let filler = '';
      for (let size = 1 << 22; size >= 1; size >>= 1) {
        try {
          localStorage.setItem('filler', filler + 'x'.repeat(size));
          filler += 'x'.repeat(size);
        } catch (e) { /* too much: try half */ }
      }
    }, text);
    const page = await openPage(browser, { context });
    assert.equal(await page.evaluate(() => kordel.state.qsos.length), 30);
    assert.equal(await page.evaluate(() => localStorage.getItem('kordel-light-v1')), text);
    assert.equal(await page.evaluate(() => !document.getElementById('savewarn').hidden), true);
    // Room again: the next save stores the pieces, and only then does the earlier key go.
    await page.evaluate(() => localStorage.removeItem('filler'));
    await page.fill('#call', 'OZ9NEW');
    await page.press('#call', 'Enter');
    assert.equal(await page.evaluate(() => localStorage.getItem('kordel-light-v1')), null);
    assert.equal(await page.evaluate(() => kordel.storedState().qsos.length), 31);
    await context.close();
  });

  test('a save writes the chunks that changed, and the stored log stays the log after every kind of change', async () => {
    const page = await openPage(browser, { storage: stateText({ qsos: many(1200) }) });
    await track(page);
    const whole = await page.evaluate(() => JSON.stringify(kordel.state.qsos).length);
    const changes = [
      ['a new QSO', () => kordel.state.qsos.unshift({ ...kordel.state.qsos[0], id: 'n1', call: 'SM1NEW', time: '235959' }), true],
      ['a deletion in the middle', () => { kordel.state.qsos = kordel.state.qsos.filter((q) => q.id !== 'q600'); }, true],
      ['an edit that moves a QSO', () => {
        const i = kordel.state.qsos.findIndex((q) => q.id === 'q900');
        kordel.state.qsos[i] = { ...kordel.state.qsos[i], time: '235900' };
        kordel.sortLog();
      }, true],
      ['120 QSOs received into the middle', () => {
        kordel.state.qsos.splice(500, 0, ...Array.from({ length: 120 }, (_, k) => ({ ...kordel.state.qsos[500], id: 'r' + k, call: 'DL' + k + 'X' })));
      }, true],
      ['many deletions in a row', () => { kordel.state.qsos = kordel.state.qsos.filter((q, i) => i < 300 || i > 420); }, true],
      ['a settings change only', () => { kordel.state.layout = 'win'; }, true],
      ['a log opened from the archive', () => { kordel.state.qsos = kordel.state.qsos.slice(0, 700).map((q) => ({ ...q })); }, false],
      ['a new contest', () => { kordel.state.qsos = []; }, true],
    ];
    for (const [what, change, small] of changes) {
      const r = await page.evaluate((src) => {
        (0, eval)(src)();
        window.written = 0;
        kordel.save();
        return { written: window.written, same: JSON.stringify(kordel.storedState().qsos) === JSON.stringify(kordel.state.qsos) };
      }, change.toString());
      assert.equal(r.same, true, what);
      if (small) assert.ok(r.written < whole / 4, what + ': ' + r.written + ' of ' + whole + ' written');
    }
    await page.reload();
    await page.waitForFunction(() => typeof kordel.state === 'object');
    assert.deepEqual(await page.evaluate(() => [kordel.state.qsos.length, kordel.state.layout]), [0, 'win']);
    await page.context().close();
  });

  test('chunks no longer named are removed a minute later, and leftovers of a failed or lost write too', async () => {
    const context = await browser.newContext();
    await context.clock.install({ time: new Date('2026-12-16T19:00:00Z') });
    const page = await openPage(browser, { context, storage: stateText({ qsos: many(300) }) });
    const pieces = () => page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('kordel-light-v2.')).length);
    const named = () => page.evaluate(() => {
      const h = JSON.parse(localStorage.getItem('kordel-light-v2'));
      return h.chunks.length + 1;
    });
    // A chunk written two minutes ago that no head names: a window's write that another's replaced.
    const lost = await page.evaluate(() => {
      for (let i = 0; i < 30; i++) {
        kordel.state.qsos = kordel.state.qsos.filter((q, k) => k !== 50);
        kordel.save();
      }
      const key = 'kordel-light-v2.' + (Date.now() - 120000).toString(36) + '.lost1';
      localStorage.setItem(key, '[]');
      return key;
    });
    assert.ok(await pieces() > await named(), 'the replaced chunks are kept a while');
    await page.clock.runFor(61000);
    await page.evaluate(() => { kordel.state.layout = 'tac'; kordel.save(); });
    assert.equal(await pieces(), (await named()) + 1, 'only the chunks retired by the last save stay');
    await page.reload();
    await page.waitForFunction(() => typeof kordel.state === 'object');
    assert.equal(await page.evaluate(() => kordel.state.qsos.length), 270);
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), lost), null);
    assert.equal(await pieces(), await named());
    await context.close();
  });
});

describe('two windows', () => {
  test('two windows that save a QSO in the same moment both keep both, also after a reload', async () => {
    const ctx = await browser.newContext();
    const a = await openPage(browser, { context: ctx, storage: stateText() });
    const b = await openPage(browser, { context: ctx });
    for (let round = 1; round <= 3; round++) {
      await a.fill('#call', 'OZ' + round + 'AAA');
      await b.fill('#call', 'OZ' + round + 'BBB');
      await atOnce([a, b], () => document.getElementById('saveBtn').click());
    }
    const want = ['OZ1AAA', 'OZ1BBB', 'OZ2AAA', 'OZ2BBB', 'OZ3AAA', 'OZ3BBB'];
    for (const p of [a, b]) await p.waitForFunction((n) => kordel.state.qsos.length === n, want.length);
    await sleep(300);
    for (const p of [a, b]) assert.deepEqual(await logged(p), want);
    assert.deepEqual(await storedCalls(a), want);
    await b.reload();
    await b.waitForFunction(() => typeof kordel.state === 'object');
    assert.deepEqual(await logged(b), want);
    assert.equal((await rows(b)).length, want.length);
    await ctx.close();
  });

  test('a deletion in one window is not undone by a save in the other, nor an edit by a stale save', async () => {
    const ctx = await browser.newContext();
    const start = [qso('OZ1DEL', { time: '180000' }), qso('OZ2EDIT', { time: '181000' }), qso('OZ3KEEP', { time: '182000' })];
    const a = await openPage(browser, { context: ctx, storage: stateText({ qsos: start }) });
    const b = await openPage(browser, { context: ctx });
    // A deletes and edits while B logs a QSO, all in the same moment.
    await b.fill('#call', 'OZ9NEW');
    await atOnce([a, b], (i) => {
      if (i === 1) {
        document.getElementById('saveBtn').click();
        return;
      }
      kordel.state.qsos = kordel.state.qsos.filter((q) => q.call !== 'OZ1DEL').map((q) => (q.call === 'OZ2EDIT' ? { ...q, name: 'Jens' } : q));
      kordel.save();
    });
    const want = ['OZ2EDIT', 'OZ3KEEP', 'OZ9NEW'];
    for (const p of [a, b]) await p.waitForFunction((n) => kordel.state.qsos.length === n, want.length);
    await sleep(300);
    // B saves again from what it holds now: the deletion and the edit stand.
    await b.evaluate(() => { kordel.state.layout = 'tac'; kordel.save(); });
    await sleep(300);
    for (const p of [a, b]) {
      assert.deepEqual(await logged(p), want);
      assert.equal(await p.evaluate(() => kordel.state.qsos.find((q) => q.call === 'OZ2EDIT').name), 'Jens');
      assert.equal(await p.evaluate(() => kordel.state.layout), 'tac');
    }
    await a.reload();
    await a.waitForFunction(() => typeof kordel.state === 'object');
    assert.deepEqual(await logged(a), want);
    await ctx.close();
  });

  test('two settings of one card changed in two windows at once: both stay, and a newer one is never overruled', async () => {
    const ctx = await browser.newContext();
    const a = await openPage(browser, { context: ctx, storage: stateText({ edi: { TName: 'NAC 144', PClub: 'OZ1CLUB' } }) });
    const b = await openPage(browser, { context: ctx });
    await atOnce([a, b], (i) => {
      if (i === 0) kordel.state.edi = { ...kordel.state.edi, TName: 'NAC 432' };
      else kordel.state.edi = { ...kordel.state.edi, PClub: 'SK7CLUB', RCall: 'SM7XYZ' };
      kordel.save();
    });
    await sleep(300);
    // A stale save of the card in the first window does not take back the second's newer field.
    await a.evaluate(() => { kordel.state.layout = 'tac'; kordel.save(); });
    await sleep(300);
    const want = { TName: 'NAC 432', PClub: 'SK7CLUB', RCall: 'SM7XYZ' };
    for (const p of [a, b]) assert.deepEqual(await p.evaluate(() => ({ TName: kordel.state.edi.TName, PClub: kordel.state.edi.PClub, RCall: kordel.state.edi.RCall })), want);
    assert.deepEqual(await a.evaluate(() => { const e = kordel.storedState().edi; return { TName: e.TName, PClub: e.PClub, RCall: e.RCall }; }), want);
    await ctx.close();
  });

  test('merging: deleted QSOs stay deleted, the later change wins, an archived log opened again comes back', async () => {
    const page = await openPage(browser);
    const cases = await page.evaluate(() => {
      const q = (id, extra = {}) => ({ id, call: 'C' + id, date: '20261201', time: '19000' + id.length, ...extra });
      const s = (qsos, sync = {}, extra = {}) => ({ qsos, sync: { t: {}, v: {}, gone: {}, ...sync }, ...extra });
      const run = (mine, theirs) => {
        const m = kordel.mergeStates(mine, theirs);
        return { ids: m.state.qsos.map((x) => x.id).sort(), names: m.state.qsos.map((x) => x.name || ''), layout: m.state.layout, back: m.fromMine };
      };
      return {
        // The other window wrote without having seen this one's QSO: both stay; it must be written back.
        stale: run(s([q('a')]), s([q('b')])),
        // Deleted here: the other's copy does not bring it back.
        deletedHere: run(s([], { gone: { a: 5 } }), s([q('a'), q('b')])),
        deletedThere: run(s([q('a'), q('b')]), s([q('b')], { gone: { a: 5 } })),
        // Edited here later than there, and the other way round.
        editHere: run(s([q('a', { name: 'new' })], { v: { a: 9 } }), s([q('a', { name: 'old' })], { v: { a: 4 } })),
        editThere: run(s([q('a', { name: 'old' })]), s([q('a', { name: 'new' })], { v: { a: 4 } })),
        // Opened again from the archive after a new contest deleted it: the later mark wins.
        reopened: run(s([q('a')], { v: { a: 20 } }), s([], { gone: { a: 10 } })),
        deletedAfter: run(s([q('a')], { v: { a: 10 } }), s([], { gone: { a: 20 } })),
        // Members: the later change; equal marks take the other's, and nothing is written back.
        member: run(s([], { t: { layout: 7 } }, { layout: 'tac' }), s([], { t: { layout: 3 } }, { layout: 'win' })),
        same: run(s([q('a')], { t: { layout: 3 } }, { layout: 'win' }), s([q('a')], { t: { layout: 3 } }, { layout: 'win' })),
      };
    });
    assert.deepEqual(cases.stale, { ids: ['a', 'b'], names: ['', ''], layout: undefined, back: true });
    assert.deepEqual(cases.deletedHere.ids, ['b']);
    assert.equal(cases.deletedHere.back, true, 'the deletion is written back');
    assert.deepEqual(cases.deletedThere, { ids: ['b'], names: [''], layout: undefined, back: false });
    assert.deepEqual(cases.editHere.names, ['new']);
    assert.equal(cases.editHere.back, true);
    assert.deepEqual(cases.editThere.names, ['new']);
    assert.equal(cases.editThere.back, false);
    assert.deepEqual(cases.reopened.ids, ['a']);
    assert.deepEqual(cases.deletedAfter.ids, []);
    assert.equal(cases.member.layout, 'tac');
    assert.equal(cases.same.back, false);
    await page.context().close();
  });

  test('a QSO saved in one window is not lost when the other saves next', async () => {
    const ctx = await browser.newContext();
    const a = await openPage(browser, { context: ctx });
    const b = await openPage(browser, { context: ctx });
    await a.evaluate(() => { kordel.state.qsos.unshift({ id: kordel.newId(), call: 'OZ1AAA' }); kordel.save(); });
    await b.waitForFunction(() => kordel.state.qsos.length === 1);
    await b.evaluate(() => { kordel.state.qsos.unshift({ id: kordel.newId(), call: 'OZ2BBB' }); kordel.save(); });
    await a.waitForFunction(() => kordel.state.qsos.length === 2);
    const calls = JSON.parse(await stored(a)).qsos.map((q) => q.call);
    assert.deepEqual(calls, ['OZ2BBB', 'OZ1AAA']);
    assert.deepEqual(await a.evaluate(() => kordel.state.qsos.map((q) => q.call)), calls);
    await ctx.close();
  });
});

describe('helpers', () => {
  let page;
  before(async () => { page = await openPage(browser); });
  after(async () => { await page.context().close(); });

  test('time formats', async () => {
    const r = await page.evaluate(() => {
      const out = [kordel.fmtTime('1234'), kordel.fmtTime('123456'), kordel.tstr('123456'), kordel.fmtDate('20261201'), kordel.pad(7), kordel.pad(12)];
      kordel.state.layout = 'tac';
      out.push(kordel.tstr('123456'));
      kordel.state.layout = 'tucnak';
      const p = kordel.utcParts(new Date(Date.UTC(2026, 0, 2, 3, 4, 5)));
      out.push(p.date, p.time);
      return out;
    });
    assert.deepEqual(r, ['12:34', '12:34:56', '12:34', '2026-12-01', '07', '12', '12.34', '20260102', '030405']);
  });

  test('bandFromFreq', async () => {
    const cases = [[14, '20m'], [146, '2m'], [146.5, ''], [0, ''], ['', ''], ['144,3', '2m'], ['144.300 MHz', '2m'],
      [-3, ''], ['abc', ''], [1.8, '160m'], [24250, '1.2cm'], ['432', '70cm'], [null, ''], [undefined, '']];
    for (const [f, band] of cases) assert.equal(await page.evaluate((f) => kordel.bandFromFreq(f), f), band, String(f));
  });

  test('ids differ in the same millisecond', async () => {
    const ids = await page.evaluate(() => {
      const real = Date.now;
      Date.now = () => 1765000000000;
      const a = kordel.newId(), b = kordel.newId();
      Date.now = real;
      return [a, b];
    });
    assert.notEqual(ids[0], ids[1]);
    assert.equal(ids[0].slice(0, 8), (1765000000000).toString(36));
    assert.match(ids[0], /^[0-9a-z]+$/);
  });

  test('the clock runs', async () => {
    const first = await page.evaluate(() => document.getElementById('utc').textContent);
    await page.waitForFunction((t) => document.getElementById('utc').textContent !== t, first, { timeout: 3000 });
    assert.match(await page.evaluate(() => document.getElementById('utcdate').textContent), /^\d{4}-\d\d-\d\d$/);
  });
});

describe('host presence', () => {
  test('served by the host: the probe succeeds and the EDI folder button shows', async () => {
    const page = await openPage(browser);
    await page.waitForFunction(() => kordel.hasApi === true);
    assert.equal(await page.evaluate(() => document.getElementById('openEdiDir').hidden), false);
    await page.context().close();
  });

  test('opened from file://: the probe fails quietly', async () => {
    const page = await openPage(browser, { url: fileUrl() });
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => kordel.hasApi), false);
    assert.equal(await page.evaluate(() => document.getElementById('openEdiDir').hidden), true);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('the heartbeat script stands once before the first </body>', async () => {
    const html = await (await fetch(ORIGIN + '/')).text();
    assert.equal(html.split('sendBeacon').length, 2);
    assert.ok(html.indexOf('sendBeacon') < html.indexOf('</body>'));
  });
});
