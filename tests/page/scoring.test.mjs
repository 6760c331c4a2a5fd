// Scoring: the figures of every QSO, the band score behind the score boxes, the entry preview,
// and the band the map shows.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPage, useHostAndBrowser } from '../support/harness.mjs';

let page;
useHostAndBrowser({ ready: async () => { page = await openPage(browser); } });

// Own locator JO65AA. Listed oldest first; the log keeps the newest first.
const LOG = [
  { id: 'a', call: 'OZ1ABC', band: '13cm', mode: 'SSB', loc: 'JO65MM' },
  { id: 'b', call: 'OZ2AAA', band: '2m', mode: 'SSB', loc: 'JO65AA' },
  { id: 'c', call: 'OZ3BBB', band: '2m', mode: 'CW', loc: 'JO65MM' },
  { id: 'd', call: 'oz2aaa/p', band: '2m', mode: 'SSB', loc: 'JO45UN' },
  { id: 'e', call: 'OZ2AAA/P', band: '70cm', mode: 'SSB', loc: 'JO45UN' },
  { id: 'f', call: 'OZ4CCC', band: '2m', mode: 'SSB', loc: '' },
  { id: 'g', call: 'OZ5DDD', band: '2m', mode: 'SSB', loc: 'JO65A' },
  { id: 'h', call: 'OZ6EEE', mode: 'SSB', loc: 'IO91WM' },
  { id: 'i', call: 'OZ7FFF', band: '9cm', mode: 'CW', loc: 'jo45un' },
  { id: 'j', call: 'OZ8GGG', band: '2m', mode: 'SSB', loc: 'JP50XA' },
  { id: 'k', call: 'OZ4CCC', band: '2m', mode: 'CW', loc: 'JO65MM' },
  { id: 'l', call: 'OZ6EEE', band: '', mode: 'CW', loc: 'JO65MM' },
];

// Puts a log and the own station in place, as loading a stored state would.
async function seed({ qsos = LOG, loc = 'JO65AA', call = '', sects = {}, PSect = '' } = {}) {
  await page.evaluate(({ qsos, loc, call, sects, PSect }) => {
    kordel.state.qsos = [...qsos].reverse();
    kordel.state.my = { call, loc };
    kordel.state.edi.sects = sects;
    kordel.state.edi.PSect = PSect;
    document.getElementById('myloc').value = loc;
    document.getElementById('mycall').value = call;
    kordel.editId = null;
  }, { qsos, loc, call, sects, PSect });
}

// A selector showing a value, without the change handlers that the operator's choice would run.
async function show(id, value) {
  await page.evaluate(([id, value]) => {
    const sel = document.getElementById(id);
    if (value && ![...sel.options].some((o) => o.value === value)) sel.add(new Option(value, value));
    sel.value = value;
  }, [id, value]);
}

const calc = () => page.evaluate(() => kordel.qsoCalc());
const score = (band) => page.evaluate((b) => kordel.scoreBand(b), band);

describe('QSO figures', () => {
  test('points, km value, QTF and flag of every QSO', async () => {
    await seed();
    const f = await calc();
    const want = {
      a: [170, 85, 48, 'N'], // 13cm: factor 2
      b: [1, 1, 0, 'N'], // own subsquare: distance 0 is worth 1
      c: [85, 85, 48, ''], // JO65 already worked on 2m
      d: [0, 160, 293, 'D'], // OZ2AAA again, as /P: km and QTF still shown
      e: [160, 160, 293, 'N'], // the same station on another band scores
      f: [0, 0, null, '!'],
      g: [0, 0, null, '!'],
      h: [897, 897, 249, 'N'], // no band: a band of its own, factor 1
      i: [480, 160, 293, 'N'], // 9cm: factor 3, lower-case locator
      j: [556, 556, 0, 'N'], // bearing 359.52 reads 0
      k: [0, 85, 48, 'D'], // OZ4CCC without locator still claimed its key
      l: [0, 85, 48, 'D'], // an empty band is the same band as none
    };
    for (const [id, [pts, km, qtf, flg]] of Object.entries(want)) assert.deepEqual(f[id], { pts, km, qtf, flg }, id);
    assert.equal(Object.keys(f).length, LOG.length);
  });

  test('the earlier QSO keeps its points, whatever order the log was typed in', async () => {
    await seed({ qsos: [LOG[3], LOG[1]] });
    const f = await calc();
    assert.deepEqual([f.d.flg, f.d.pts, f.b.flg, f.b.pts], ['N', 160, 'D', 0]);
  });

  test('without an own locator every QSO that is not a dupe has no distance', async () => {
    for (const loc of ['', 'JO65A', 'XX00']) {
      await seed({ loc });
      const f = await calc();
      for (const [id, r] of Object.entries(f)) {
        assert.deepEqual([r.pts, r.km, r.qtf], [0, 0, null], `${loc} ${id}`);
        assert.equal(r.flg, ['d', 'k', 'l'].includes(id) ? 'D' : '!', `${loc} ${id}`);
      }
    }
  });

  test('MGM classes score a 6-character locator as its square', async () => {
    const qsos = [{ id: 'm', call: 'OZ1ABC', band: '2m', mode: 'DIGI', loc: 'JO65AB' }];
    await seed({ qsos });
    assert.equal((await calc()).m.km, 5);
    await seed({ qsos, sects: { '2m': 'MGML' } });
    assert.deepEqual((await calc()).m, { pts: 85, km: 85, qtf: 48, flg: 'N' }, 'to the centre of JO65MM');
    assert.deepEqual([(await score('2m')).km, (await score('2m')).wwl], [85, { JO65: 1 }]);
  });
});

describe('band score', () => {
  test('counts, points and the bonus once per field and band', async () => {
    await seed();
    assert.deepEqual(await score('2m'), {
      qsos: 7, valid: 5, dupes: 2, bad: 2, pts: 642, km: 642, wwl: { JO65: 2, JP50: 1 }, wwlN: 2,
      hasMy: true, bonus: 1000, total: 1642,
    });
    const s13 = await score('13cm');
    assert.deepEqual([s13.pts, s13.km, s13.bonus, s13.total], [170, 85, 500, 670], 'km without the factor');
    const s70 = await score('70cm');
    assert.deepEqual([s70.qsos, s70.wwl, s70.total], [1, { JO45: 1 }, 660]);
  });

  test('the 10 m class counts only its mode; the QSO figures do not filter', async () => {
    const qsos = [
      { id: 't1', call: 'OZ1ABC', band: '10m', mode: 'CW', loc: 'JO65MM' },
      { id: 't2', call: 'OZ1ABC/P', band: '10m', mode: 'SSB', loc: 'JO45UN' },
      { id: 't3', call: 'OZ1ABC', band: '10m', mode: 'CW', loc: 'JO65MM' },
    ];
    await seed({ qsos });
    const f = await calc();
    assert.deepEqual([f.t1.flg, f.t1.pts, f.t2.flg, f.t2.pts, f.t3.flg], ['N', 85, 'N', 160, 'D'], 'one station, once in each mode');
    const all = await score('10m');
    assert.deepEqual([all.qsos, all.valid, all.dupes, all.pts, all.wwlN], [3, 2, 1, 245, 2], 'no class: every mode');
    for (const [cls, want] of [['A', [2, 1, 1, 85]], ['B', [1, 1, 0, 160]], ['C', [0, 0, 0, 0]], ['E', [3, 2, 1, 245]]]) {
      await seed({ qsos, sects: { '10m': cls } });
      const s = await score('10m');
      assert.deepEqual([s.qsos, s.valid, s.dupes, s.pts], want, cls);
      assert.equal(Object.values(await calc()).reduce((n, r) => n + r.pts, 0), 245, `${cls}: the list keeps every mode`);
    }
  });

  test('QSOs without a band score in the list but on no band', async () => {
    await seed();
    const f = await calc();
    const bands = await page.evaluate(() => kordel.BANDS.map((b) => b.name));
    let counted = 0;
    for (const b of bands) counted += (await score(b)).qsos;
    assert.equal(counted, LOG.length - 2);
    assert.equal(f.h.pts, 897);
    assert.equal((await score('')).qsos, 1, 'only the QSO stored with an empty band text');
  });
});

describe('score boxes', () => {
  const boxes = () => page.evaluate(() => {
    kordel.renderScore();
    return Object.fromEntries(['sc_total', 'sc_sub', 'sc_qso', 'sc_wwl', 'sc_avg', 'sc_band', 'sc_class', 'st_call', 'tu_big']
      .map((id) => [id, document.getElementById(id).textContent]));
  });

  test('the active band\'s figures', async () => {
    await seed({ call: 'oz9xx', PSect: '3H' });
    await show('band', '2m');
    assert.deepEqual(await boxes(), {
      sc_total: '1.642', sc_sub: '2m: 642 km-point + 1.000 bonus · 2 dupe · 2 uden gyldig locator',
      sc_qso: '5', sc_wwl: '2', sc_avg: '214', sc_band: '2m 144 MHz', sc_class: '3H', st_call: 'OZ9XX  JO65AA', tu_big: '8',
    });
  });

  test('without an own locator the sub line asks for it', async () => {
    await seed({ loc: '' });
    await show('band', '2m');
    const b = await boxes();
    assert.equal(b.sc_sub, '2m: 0 km-point + 0 bonus · 2 dupe · udfyld dit locator for at få point');
    assert.deepEqual([b.sc_total, b.sc_avg, b.sc_qso, b.sc_class, b.st_call], ['0', '0', '5', '-', '-  -']);
  });

  test('the average rounds halves upward and leaves out QSOs without distance', async () => {
    const qsos = [
      { id: 'x1', call: 'OZ1AAA', band: '6m', mode: 'SSB', loc: 'JO65AB' },
      { id: 'x2', call: 'OZ1BBB', band: '6m', mode: 'SSB', loc: 'JO65BB' },
      { id: 'x3', call: 'OZ1DDD', band: '6m', mode: 'SSB', loc: '' },
    ];
    await seed({ qsos });
    await show('band', '6m');
    const b = await boxes();
    assert.deepEqual([b.sc_avg, b.sc_sub, b.tu_big], ['7', '6m: 13 km-point + 500 bonus · 1 uden gyldig locator', '4'], 'km 5 + 8 over 2 QSOs');
  });

  test('without an active band: zeros, no band and number 1 next', async () => {
    await seed({ call: '' });
    await show('band', '');
    assert.deepEqual(await boxes(), {
      sc_total: '0', sc_sub: '0 km-point + 0 bonus', sc_qso: '0', sc_wwl: '0', sc_avg: '0',
      sc_band: '-', sc_class: '-', st_call: '-  JO65AA', tu_big: '1',
    });
    await seed({ loc: ' ' });
    assert.equal((await boxes()).sc_sub, '0 km-point + 0 bonus · udfyld dit locator for at få point');
  });

  test('Danish number format', async () => {
    const cases = [[12345, '12.345'], [999, '999'], [1000, '1.000'], [1234567, '1.234.567'], [0, '0']];
    const got = await page.evaluate((ns) => ns.map((n) => kordel.num(n)), cases.map((c) => c[0]));
    assert.deepEqual(got, cases.map((c) => c[1]));
  });
});

describe('entry preview', () => {
  const preview = (fields) => page.evaluate((fields) => {
    for (const [id, v] of Object.entries(fields)) {
      const el = document.getElementById(id);
      if (el.tagName === 'SELECT' && v && ![...el.options].some((o) => o.value === v)) el.add(new Option(v, v));
      el.value = v;
    }
    kordel.previewQso();
    const cell = document.getElementById('pv_flg');
    return [document.getElementById('pv_pts').textContent, document.getElementById('pv_qtf').textContent, cell.textContent,
      [...cell.classList].filter((c) => c.startsWith('f-')).join(' ')];
  }, fields);

  test('the figures of the QSO being typed', async () => {
    await seed();
    await show('band', '13cm');
    const cases = [
      [{ call: '', loc: 'JO45UN' }, ['', '', '', 'f-x']],
      [{ call: 'oz7xyz', loc: 'jo45un' }, ['320/160', '293', 'N', 'f-N']],
      [{ call: 'OZ7XYZ', loc: 'JO65AB' }, ['10/5', '0', '', 'f-x']], // JO65 is worked on 13cm
      [{ call: 'OZ7XYZ', loc: 'JO65A' }, ['', '', '!', 'f-!']],
      [{ call: 'OZ7XYZ', loc: '' }, ['', '', '', 'f-x']],
      [{ call: 'OZ1ABC/P', loc: 'JO45UN' }, ['0/160', '293', 'D', 'f-D']],
      [{ call: 'OZ1ABC', loc: '' }, ['0', '', 'D', 'f-D']],
    ];
    for (const [fields, want] of cases) assert.deepEqual(await preview(fields), want, JSON.stringify(fields));
    await seed({ loc: '' });
    assert.deepEqual(await preview({ call: 'OZ7XYZ', loc: 'JO45UN' }), ['', '', '!', 'f-!'], 'no own locator');
  });

  test('the QSO being edited is not a dupe of itself', async () => {
    await seed();
    await show('band', '13cm');
    assert.deepEqual(await preview({ call: 'OZ1ABC', loc: 'JO65MM' }), ['0/85', '48', 'D', 'f-D']);
    await page.evaluate(() => { kordel.editId = 'a'; });
    assert.deepEqual(await preview({ call: 'OZ1ABC', loc: 'JO65MM' }), ['170/85', '48', 'N', 'f-N']);
    await page.evaluate(() => { kordel.editId = null; });
  });

  test('on 10m the mode shown decides the dupe, and the mode cell follows it', async () => {
    await seed({ qsos: [{ id: 't1', call: 'OZ1ABC', band: '10m', mode: 'CW', loc: 'JO65MM' }] });
    await show('band', '10m');
    assert.deepEqual(await preview({ mode: 'SSB', call: 'OZ1ABC', loc: 'JO65MM' }), ['85/85', '48', '', 'f-x']);
    assert.equal(await page.textContent('#in_mode'), 'SSB');
    assert.deepEqual(await preview({ mode: 'CW', call: 'OZ1ABC', loc: 'JO65MM' }), ['0/85', '48', 'D', 'f-D']);
    assert.equal(await page.textContent('#in_mode'), 'CW');
  });

  test('the preview counts every QSO of the band for a new field; the list only scoring ones', async () => {
    await seed({ qsos: [{ id: 'p1', call: 'OZ1AAA', band: '6m', mode: 'SSB', loc: 'JO55A' }] });
    await show('band', '6m');
    assert.deepEqual(await preview({ call: 'OZ2BBB', loc: 'JO55MM' }), ['85/85', '312', '', 'f-x']);
    await page.evaluate(() => kordel.state.qsos.unshift({ id: 'p2', call: 'OZ2BBB', band: '6m', mode: 'SSB', loc: 'JO55MM' }));
    assert.equal((await calc()).p2.flg, 'N');
  });
});

describe('the map\'s band', () => {
  test('bands in the log and the band the map follows', async () => {
    const qsos = ['2m', '13cm', '70cm', undefined, 'foo', '2m'].map((band, i) => ({ id: 'm' + i, call: 'OZ1A' + i, band, loc: 'JO65MM' }));
    await seed({ qsos });
    await show('band', '6m');
    const got = await page.evaluate(() => {
      const out = [kordel.bandsInLog(), kordel.curBand()];
      for (const b of ['70cm', '23cm']) {
        kordel.mapBand = b;
        out.push(kordel.curBand());
      }
      document.getElementById('band').value = '';
      out.push(kordel.bandsInLog(), kordel.curBand());
      kordel.state.qsos = [];
      out.push(kordel.bandsInLog(), kordel.curBand());
      kordel.mapBand = null;
      return out;
    });
    assert.deepEqual(got, [['6m', '2m', '70cm', '13cm'], '6m', '70cm', '6m', ['2m', '70cm', '13cm'], '2m', [], '']);
  });

  test('refreshStats fills the boxes and then draws the map', async () => {
    await seed();
    await show('band', '2m');
    // The map is one of the score's watchers; a watcher sees the boxes already filled.
    const got = await page.evaluate(() => {
      const seen = [];
      const watcher = () => seen.push(document.getElementById('sc_total').textContent);
      kordel.scoreWatchers.push(watcher);
      document.getElementById('sc_total').textContent = '';
      kordel.refreshStats();
      kordel.scoreWatchers.splice(kordel.scoreWatchers.indexOf(watcher), 1);
      return seen;
    });
    assert.deepEqual(got, ['1.642']);
  });
});
