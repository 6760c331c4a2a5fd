// The scoring pass carried on: a log that grew by newer QSOs, scored on from its last pass, gets the
// figures and totals of one pass over the whole log; and when a value kept for the log is carried on
// rather than made afresh.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { state } from '../../page/core/state.js';
import { bandHasField, extendPass, judgeNewest, scoreLog } from '../../page/contest/scoring.js';
import { logKept, stationQsos } from '../../page/contest/stats.js';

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
