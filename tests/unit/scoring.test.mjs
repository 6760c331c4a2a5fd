// Scoring without a browser: the figures of every QSO and a band's totals; the pass carried on (a log
// that grew by newer QSOs, scored on from its last pass, gets the figures and totals of one pass over
// the whole log); when a value kept for the log is carried on rather than made afresh; the number format.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { state } from '../../page/core/state.js';
import { bandHasField, extendPass, judgeNewest, scoreLog } from '../../page/contest/scoring.js';
import { logKept, num, stationQsos } from '../../page/contest/stats.js';
import { BANDS } from '../../page/core/tables.js';
import { LOG } from '../support/scoring-log.mjs';

// The figures of every QSO and a band's totals of a log listed oldest first, as the page scores
// its log (newest first) with its own locator and the classes in force.
const calc = ({ qsos = LOG, loc = 'JO65AA', sects = {} } = {}) => scoreLog([...qsos].reverse(), loc, sects).figs;
const score = (band, { qsos = LOG, loc = 'JO65AA', sects = {} } = {}) => scoreLog([...qsos].reverse(), loc, sects, band).tot;

describe('QSO figures', () => {
  test('points, km value, QTF and flag of every QSO', () => {
    const f = calc();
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

  test('the earlier QSO keeps its points, whatever order the log was typed in', () => {
    const f = calc({ qsos: [LOG[3], LOG[1]] });
    assert.deepEqual([f.d.flg, f.d.pts, f.b.flg, f.b.pts], ['N', 160, 'D', 0]);
  });

  test('without an own locator every QSO that is not a dupe has no distance', () => {
    for (const loc of ['', 'JO65A', 'XX00']) {
      for (const [id, r] of Object.entries(calc({ loc }))) {
        assert.deepEqual([r.pts, r.km, r.qtf], [0, 0, null], `${loc} ${id}`);
        assert.equal(r.flg, ['d', 'k', 'l'].includes(id) ? 'D' : '!', `${loc} ${id}`);
      }
    }
  });

  test('MGM classes score a 6-character locator as its square', () => {
    const qsos = [{ id: 'm', call: 'OZ1ABC', band: '2m', mode: 'DIGI', loc: 'JO65AB' }];
    assert.equal(calc({ qsos }).m.km, 5);
    const sects = { '2m': 'MGML' };
    assert.deepEqual(calc({ qsos, sects }).m, { pts: 85, km: 85, qtf: 48, flg: 'N' }, 'to the centre of JO65MM');
    const s = score('2m', { qsos, sects });
    assert.deepEqual([s.km, s.wwl], [85, { JO65: 1 }]);
  });
});

describe('band score', () => {
  test('counts, points and the bonus once per field and band', () => {
    assert.deepEqual(score('2m'), {
      qsos: 7, valid: 5, dupes: 2, bad: 2, pts: 642, km: 642, wwl: { JO65: 2, JP50: 1 }, wwlN: 2,
      hasMy: true, bonus: 1000, total: 1642,
    });
    const s13 = score('13cm');
    assert.deepEqual([s13.pts, s13.km, s13.bonus, s13.total], [170, 85, 500, 670], 'km without the factor');
    const s70 = score('70cm');
    assert.deepEqual([s70.qsos, s70.wwl, s70.total], [1, { JO45: 1 }, 660]);
  });

  test('the 10 m class counts only its mode; the QSO figures do not filter', () => {
    const qsos = [
      { id: 't1', call: 'OZ1ABC', band: '10m', mode: 'CW', loc: 'JO65MM' },
      { id: 't2', call: 'OZ1ABC/P', band: '10m', mode: 'SSB', loc: 'JO45UN' },
      { id: 't3', call: 'OZ1ABC', band: '10m', mode: 'CW', loc: 'JO65MM' },
    ];
    const f = calc({ qsos });
    assert.deepEqual([f.t1.flg, f.t1.pts, f.t2.flg, f.t2.pts, f.t3.flg], ['N', 85, 'N', 160, 'D'], 'one station, once in each mode');
    const all = score('10m', { qsos });
    assert.deepEqual([all.qsos, all.valid, all.dupes, all.pts, all.wwlN], [3, 2, 1, 245, 2], 'no class: every mode');
    for (const [cls, want] of [['A', [2, 1, 1, 85]], ['B', [1, 1, 0, 160]], ['C', [0, 0, 0, 0]], ['E', [3, 2, 1, 245]]]) {
      const sects = { '10m': cls };
      const s = score('10m', { qsos, sects });
      assert.deepEqual([s.qsos, s.valid, s.dupes, s.pts], want, cls);
      assert.equal(Object.values(calc({ qsos, sects })).reduce((n, r) => n + r.pts, 0), 245, `${cls}: the list keeps every mode`);
    }
  });

  test('QSOs without a band score in the list but on no band', () => {
    const f = calc();
    let counted = 0;
    for (const b of BANDS) counted += score(b.name).qsos;
    assert.equal(counted, LOG.length - 2);
    assert.equal(f.h.pts, 897);
    assert.equal(score('').qsos, 1, 'only the QSO stored with an empty band text');
  });
});

describe('a pass carried on', () => {
  test('equals one pass over the grown log, wherever the log was cut', () => {
    // Newest first. Dupes across the cut, a repeated field, an MGM square, no band, 10m modes, no locator.
    const log = [
      { id: 'a', call: 'OZ1ABC/P', band: '10m', mode: 'CW', loc: 'JO65MM' },
      { id: 'b', call: 'SM7XYZ', band: '2m', mode: 'SSB', loc: 'JO65AB' },
      { id: 'c', call: 'OZ9Z', band: '', mode: 'SSB', loc: 'JO57TQ' },
      { id: 'd', call: 'OZ1ABC', band: '10m', mode: 'SSB', loc: 'JO65MM' },
      { id: 'e', call: 'OZ1ABC', band: '2m', mode: 'CW', loc: 'JO45UN' },
      { id: 'f', call: 'DL1AA', band: '70cm', mode: 'DIGI', loc: 'JO54' },
      { id: 'g', call: 'SM7XYZ', band: '2m', mode: 'SSB', loc: '' },
      { id: 'h', call: 'OZ1ABC', band: '10m', mode: 'CW', loc: 'JO65MM' },
      { id: 'i', call: 'LA2B', band: '2m', mode: 'SSB', loc: 'JO59JJ' },
    ];
    const bad = [];
    for (const sects of [{}, { '10m': 'A', '70cm': 'MGM' }]) {
      for (const band of [undefined, '2m', '10m', '70cm']) {
        const whole = scoreLog(log, 'JO65AA', sects, band);
        for (let cut = 0; cut <= log.length; cut++) {
          const first = scoreLog(log.slice(cut), 'JO65AA', sects, band);
          const carried = extendPass(first, log.slice(0, cut));
          const same = JSON.stringify([carried.figs, carried.tot]) === JSON.stringify([whole.figs, whole.tot]);
          if (!same || (cut > 0 && carried === first)) bad.push([band, JSON.stringify(sects), cut]);
        }
      }
    }
    assert.deepEqual(bad, []);
  });

  test('a field counts as worked for any QSO of the band: dupes and unusable locators too, no other band', () => {
    const log = [
      { id: '1', call: 'SM7XYZ', band: '2m', mode: 'SSB', loc: 'JO77GA' },
      { id: '2', call: 'SM7XYZ', band: '2m', mode: 'SSB', loc: 'JO45UN' },  // a dupe in JO45
      { id: '3', call: 'OZ2B', band: '2m', mode: 'SSB', loc: 'JO55A' },  // unusable, JO55 by its text
      { id: '4', call: 'OZ3C', band: '70cm', mode: 'SSB', loc: 'JO44VQ' },
    ].reverse();
    const pass = scoreLog(log, 'JO65AA', {}, '2m');
    const r = ['JO77AA', 'JO45AA', 'jo55mm', 'JO44VQ', 'JO65AA'].map((loc) => bandHasField(pass, '2m', loc));
    assert.deepEqual(r, [true, true, true, false, false]);
  });

  test('judging the next QSO changes nothing in the pass', () => {
    const log = [{ id: 'x', call: 'SM7XYZ', band: '2m', mode: 'SSB', loc: 'JO65AB' }];
    const pass = scoreLog(log, 'JO65AA', {}, '2m');
    const before = JSON.stringify(pass.tot);
    const next = { call: 'OZ1ABC', band: '2m', mode: 'SSB', loc: 'JO65AB' };
    const judged = [judgeNewest(pass, next).figs.flg, judgeNewest(pass, next).figs.flg];
    const dupe = judgeNewest(pass, { call: 'SM7XYZ/P', band: '2m', mode: 'CW', loc: 'JO45UN' }).figs;
    const r = { judged, dupe: [dupe.flg, dupe.pts, dupe.km > 0], same: JSON.stringify(pass.tot) === before, figs: Object.keys(pass.figs) };
    // JO65AB's square is worked already: no new field, twice in a row.
    assert.deepEqual(r, { judged: ['', ''], dupe: ['D', 0, true], same: true, figs: ['x'] });
  });
});

describe('values kept for the log', () => {
  test('carried on only when the log grew by newer QSOs at its head, made afresh after any other change', () => {
    const cache = new Map();
    const seen = [];
    const get = (stamp = 's') => logKept(cache, 'n', stamp,
      (log) => { seen.push('make ' + log.length); return log.length; },
      (kept, newer) => { seen.push('carry ' + newer.map((q) => q.id).join('')); return kept + newer.length; });
    const r = (id) => ({ id });
    const got = [];
    const steps = [
      ['first', () => { state.qsos = [r('a'), r('b')]; }],
      ['unchanged, a new array of the same records', () => { state.qsos = state.qsos.slice(); }],
      ['two logged', () => { state.qsos.unshift(r('d'), r('c')); }],
      ['a record replaced', () => { state.qsos[2] = { ...state.qsos[2] }; }],
      ['one deleted', () => { state.qsos = state.qsos.slice(1); }],
      ['one put in below the head', () => { state.qsos.splice(1, 0, r('e')); }],
      ['one logged', () => { state.qsos.unshift(r('f')); }],
      ['another stamp', () => {}, 't'],
    ];
    for (const [what, change, stamp] of steps) {
      seen.length = 0;
      change();
      const value = get(stamp);
      got.push([what, seen.join(), value]);
    }
    assert.deepEqual(got, [
      ['first', 'make 2', 2],
      ['unchanged, a new array of the same records', '', 2],
      ['two logged', 'carry dc', 4],
      ['a record replaced', 'make 4', 4],
      ['one deleted', 'make 3', 3],
      ['one put in below the head', 'make 4', 4],
      ['one logged', 'carry f', 5],
      ['another stamp', 'make 5', 5],
    ]);
  });
});

describe('a station\'s QSOs', () => {
  test('every QSO with the station, newest first, also after QSOs are logged and after other changes', () => {
    const q = (id, call) => ({ id, call });
    state.qsos = [q('3', 'OZ1ABC/P'), q('2', 'SM7XYZ'), q('1', 'SM/OZ1ABC')];
    const got = () => stationQsos('oz1abc').map((x) => x.id).join('');
    const r = [got()];
    state.qsos.unshift(q('5', 'OZ1ABC'), q('4', 'OZ1ABC/M'));
    r.push(got(), stationQsos('SM7XYZ/P').map((x) => x.id).join(''));
    state.qsos = state.qsos.filter((x) => x.id !== '3');
    r.push(got(), stationQsos('OZ9NONE').length);
    assert.deepEqual(r, ['31', '5431', '2', '541', 0]);
  });
});

describe('numbers on the screen', () => {
  test('Danish number format', () => {
    const cases = [[12345, '12.345'], [999, '999'], [1000, '1.000'], [1234567, '1.234.567'], [0, '0']];
    assert.deepEqual(cases.map((c) => num(c[0])), cases.map((c) => c[1]));
  });
});
