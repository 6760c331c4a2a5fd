// The scoring pass carried on: a log that grew by newer QSOs, scored on from its last pass, gets the
// figures and totals of one pass over the whole log.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from '../support/pure.mjs';

const page = loadPage(['core/', 'contest/']);

describe('a pass carried on', () => {
  test('equals one pass over the grown log, wherever the log was cut', async () => {
    const mismatches = await page.evaluate(() => {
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
      return bad;
    });
    assert.deepEqual(mismatches, []);
  });

  test('a field counts as worked for any QSO of the band: dupes and unusable locators too, no other band', async () => {
    const r = await page.evaluate(() => {
      const log = [
        { id: '1', call: 'SM7XYZ', band: '2m', mode: 'SSB', loc: 'JO77GA' },
        { id: '2', call: 'SM7XYZ', band: '2m', mode: 'SSB', loc: 'JO45UN' },  // a dupe in JO45
        { id: '3', call: 'OZ2B', band: '2m', mode: 'SSB', loc: 'JO55A' },  // unusable, JO55 by its text
        { id: '4', call: 'OZ3C', band: '70cm', mode: 'SSB', loc: 'JO44VQ' },
      ].reverse();
      const pass = scoreLog(log, 'JO65AA', {}, '2m');
      return ['JO77AA', 'JO45AA', 'jo55mm', 'JO44VQ', 'JO65AA'].map((loc) => bandHasField(pass, '2m', loc));
    });
    assert.deepEqual(r, [true, true, true, false, false]);
  });

  test('judging the next QSO changes nothing in the pass', async () => {
    const r = await page.evaluate(() => {
      const log = [{ id: 'x', call: 'SM7XYZ', band: '2m', mode: 'SSB', loc: 'JO65AB' }];
      const pass = scoreLog(log, 'JO65AA', {}, '2m');
      const before = JSON.stringify(pass.tot);
      const next = { call: 'OZ1ABC', band: '2m', mode: 'SSB', loc: 'JO65AB' };
      const judged = [judgeNewest(pass, next).figs.flg, judgeNewest(pass, next).figs.flg];
      const dupe = judgeNewest(pass, { call: 'SM7XYZ/P', band: '2m', mode: 'CW', loc: 'JO45UN' }).figs;
      return { judged, dupe: [dupe.flg, dupe.pts, dupe.km > 0], same: JSON.stringify(pass.tot) === before, figs: Object.keys(pass.figs) };
    });
    // JO65AB's square is worked already: no new field, twice in a row.
    assert.deepEqual(r, { judged: ['', ''], dupe: ['D', 0, true], same: true, figs: ['x'] });
  });
});
