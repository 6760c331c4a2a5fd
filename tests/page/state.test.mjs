// The page state: defaults, migration of stored states, storage failures, the time and band
// helpers, and two windows of the same page.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ORIGIN, browser, fileUrl, host, openPage, useHostAndBrowser } from '../support/harness.mjs';

useHostAndBrowser();

const stored = (page) => page.evaluate(() => localStorage.getItem('kordel-light-v1'));

describe('loading', () => {
  test('a fresh page has the defaults', async () => {
    const page = await openPage(browser);
    const s = await page.evaluate(() => state);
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
      const s = await page.evaluate(() => state);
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
      check(await page.evaluate(() => state));
      await page.context().close();
    }
  });

  test('nine stored macros whose first is the old CQ text get the %G', async () => {
    const macros = Array.from({ length: 9 }, (_, i) => ({ n: 'm' + i, t: i ? 't' + i : 'CQ NAC %m %m K' }));
    const page = await openPage(browser, { storage: JSON.stringify({ qsos: [], keyer: { macros } }) });
    assert.equal(await page.evaluate(() => state.keyer.macros[0].t), 'CQ NAC %m %m K %G');
    await page.context().close();
  });
});

describe('saving', () => {
  test('save writes the whole state and survives a reload', async () => {
    const page = await openPage(browser);
    await page.evaluate(() => {
      state.qsos.unshift({ id: newId(), call: 'OZ1ABC', date: '20261201', time: '190500' });
      state.layout = 'wintest';
      save();
    });
    await page.reload();
    await page.waitForFunction(() => typeof state === 'object');
    const s = await page.evaluate(() => state);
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
    assert.equal(await page.evaluate(() => storageOk), false);
    assert.equal(await page.evaluate(() => document.getElementById('timenote').textContent),
      'Loggen kan ikke gemmes i denne visning. Eksportér ADIF, før du lukker siden.');
    await page.evaluate(() => { state.qsos.push({ call: 'X' }); save(); });
    assert.equal(await page.evaluate(() => state.qsos.length), 1);
    assert.match(await page.evaluate(() => document.getElementById('utc').textContent), /^\d\d:\d\d:\d\d$/);
    assert.deepEqual(page.pageErrors, []);
    await ctx.close();
  });

  test('a full storage is ignored and the next save tries again', async () => {
    const page = await openPage(browser);
    await page.evaluate(() => {
      const real = Storage.prototype.setItem;
      Storage.prototype.setItem = function () { throw new DOMException('full', 'QuotaExceededError'); };
      state.layout = 'tac';
      save();
      Storage.prototype.setItem = real;
    });
    assert.equal(await stored(page), null);
    await page.evaluate(() => save());
    assert.equal(JSON.parse(await stored(page)).layout, 'tac');
    await page.context().close();
  });
});

describe('two windows', () => {
  test('a QSO saved in one window is not lost when the other saves next', async () => {
    const ctx = await browser.newContext();
    const a = await openPage(browser, { context: ctx });
    const b = await openPage(browser, { context: ctx });
    await a.evaluate(() => { state.qsos.unshift({ id: newId(), call: 'OZ1AAA' }); save(); });
    await b.waitForFunction(() => state.qsos.length === 1);
    await b.evaluate(() => { state.qsos.unshift({ id: newId(), call: 'OZ2BBB' }); save(); });
    await a.waitForFunction(() => state.qsos.length === 2);
    const calls = JSON.parse(await stored(a)).qsos.map((q) => q.call);
    assert.deepEqual(calls, ['OZ2BBB', 'OZ1AAA']);
    assert.deepEqual(await a.evaluate(() => state.qsos.map((q) => q.call)), calls);
    await ctx.close();
  });
});

describe('helpers', () => {
  let page;
  before(async () => { page = await openPage(browser); });
  after(async () => { await page.context().close(); });

  test('time formats', async () => {
    const r = await page.evaluate(() => {
      const out = [fmtTime('1234'), fmtTime('123456'), tstr('123456'), fmtDate('20261201'), pad(7), pad(12)];
      state.layout = 'tac';
      out.push(tstr('123456'));
      state.layout = 'tucnak';
      const p = utcParts(new Date(Date.UTC(2026, 0, 2, 3, 4, 5)));
      out.push(p.date, p.time);
      return out;
    });
    assert.deepEqual(r, ['12:34', '12:34:56', '12:34', '2026-12-01', '07', '12', '12.34', '20260102', '030405']);
  });

  test('bandFromFreq', async () => {
    const cases = [[14, '20m'], [146, '2m'], [146.5, ''], [0, ''], ['', ''], ['144,3', '2m'], ['144.300 MHz', '2m'],
      [-3, ''], ['abc', ''], [1.8, '160m'], [24250, '1.2cm'], ['432', '70cm'], [null, ''], [undefined, '']];
    for (const [f, band] of cases) assert.equal(await page.evaluate((f) => bandFromFreq(f), f), band, String(f));
  });

  test('ids differ in the same millisecond', async () => {
    const ids = await page.evaluate(() => {
      const real = Date.now;
      Date.now = () => 1765000000000;
      const a = newId(), b = newId();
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
    await page.waitForFunction(() => hasApi === true);
    assert.equal(await page.evaluate(() => document.getElementById('openEdiDir').hidden), false);
    await page.context().close();
  });

  test('opened from file://: the probe fails quietly', async () => {
    const page = await openPage(browser, { url: fileUrl() });
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => hasApi), false);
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
