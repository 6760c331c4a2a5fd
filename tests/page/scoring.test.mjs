// Scoring on the screen: the score boxes, the entry preview and the band the map shows, each read
// with the screen's own locator, class and band. (The figures and totals themselves are tested
// without a browser.)
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPage, useHostAndBrowser } from '../support/harness.mjs';
import { LOG } from '../support/scoring-log.mjs';

let page;
useHostAndBrowser({ ready: async () => { page = await openPage(browser); } });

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
