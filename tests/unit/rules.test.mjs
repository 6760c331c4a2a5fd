// Contest rules without a browser: callsign and locator arithmetic, the class labels, the 10 m
// test's local hours and the NAC calendar.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { MICRO, SECT, baseCall, bearing, distKm, fullLoc, loc2ll, sectLabel, tenLate, tenLocalHour } from '../../page/contest/rules.js';
import { TESTS, testOnBand, testsOn } from '../../page/contest/calendar.js';

describe('callsigns and locators', () => {
  test('locator centres', () => {
    const cases = [
      ['JO65AA', 55.0208333, 12.0416667],
      ['JO65', 55.5208333, 13.0416667],
      ['JO65MM', 55.5208333, 13.0416667],
      ['jo65ab', 55.0625, 12.0416667],
      ['AA00AA', -89.9791667, -179.9583333],
      ['RR99XX', 89.9791667, 179.9583333],
    ];
    for (const [loc, lat, lon] of cases) {
      const ll = loc2ll(loc);
      assert.ok(Math.abs(ll[0] - lat) < 5e-8 && Math.abs(ll[1] - lon) < 5e-8, `${loc}: ${ll}`);
    }
  });

  test('invalid locators have no position', () => {
    const bad = ['JO65A', 'JO65AAB', 'JO65AA12', 'SS00', 'JO65YY', ' JO65', 'JO65 ', 'JO65AA\n', '', 'J065', '6JO5', 'JO65ÅA', 'JO65ßA', 'JO6\u0665', null];
    const got = [...bad.map((l) => loc2ll(l)), loc2ll()];
    assert.deepEqual(got, bad.map(() => null).concat(null));
  });

  test('fullLoc completes a square with its middle subsquare', () => {
    const cases = [[' jo65 ', 'JO65MM'], ['JO65AA12', 'JO65AA12'], ['', ''], [null, ''], ['jo65ab', 'JO65AB'],
      ['JO6', 'JO6'], ['SS00', 'SS00']];
    for (const [input, want] of cases) assert.equal(fullLoc(input), want, String(input));
  });

  test('distances and bearings', () => {
    const cases = [
      ['JO65AA', 'JO65MM', 84.28, 48.32],
      ['JO65AA', 'JO45UN', 159.53, 293.14],
      ['JO65AA', 'IO91WM', 896.19, 249.28],
      ['JO65MM', 'JO66MM', 111.19, 0],
      ['JO65AA', 'jo65aa', 0, 0],
    ];
    for (const [a, b, km, deg] of cases) {
      const [d, brg] = [distKm(loc2ll(a), loc2ll(b)), bearing(loc2ll(a), loc2ll(b))];
      assert.equal(d.toFixed(2), km.toFixed(2), `${a} to ${b}`);
      assert.ok(brg >= 0 && brg < 360, `${a} to ${b}: ${brg}`);
      if (km < 20000) assert.equal(brg.toFixed(2), deg.toFixed(2), `${a} to ${b}`);
    }
  });

  test('baseCall', () => {
    const cases = [
      ['oz1abc/p', 'OZ1ABC'], ['SM/OZ1ABC', 'OZ1ABC'], ['DL/OZ1ABC/P', 'OZ1ABC'], ['OZ9ZZ/SM7', 'OZ9ZZ'],
      ['OZ1AB/SM7XY', 'OZ1AB'], ['OZ1ABC/QRP', 'OZ1ABC'], ['TEST', 'TEST'], ['', ''], [null, ''],
      ['a/b', 'A/B'], [' OZ1ABC', ' OZ1ABC'], ['OZ1ABC/MM', 'OZ1ABC'], ['1234/OZ1A', 'OZ1A'], ['OZ1AB/OZ1ABC', 'OZ1ABC'],
      ['/', '/'], ['//', '//'], ['OZ1/', 'OZ1'], ['/oz1a/', 'OZ1A'], ['OZ/1A', 'OZ/1A'],
    ];
    for (const [call, want] of cases) assert.equal(baseCall(call), want, String(call));
  });

});

describe('classes', () => {
  test('labels', () => {
    const labels = Object.fromEntries(Object.values(SECT).flat().map((c) => [c, sectLabel(c)]));
    const want = {
      '1L': '1L (enkelt, under 100 W)', '1H': '1H (enkelt, 100 til 1000 W)',
      '2L': '2L (flere operatører, under 100 W)', '2H': '2H (flere operatører, 100 til 1000 W)',
      '3L': '3L (enkelt, under 100 W)', '4H': '4H (flere operatører, 100 til 1000 W)',
      '5H': '5H (enkelt, 100 til 1000 W)', '6L': '6L (flere operatører, under 100 W)',
      70: '70 (standard)', '7S': '7S (enkelt, under 250 W)', '7M': '7M (flere operatører, under 250 W)',
      72: '72 (mikrobølge)', 76: '76 (mikrobølge)',
      MGML: 'MGML (NAC MGM, lav effekt: 2 m 100 W, 70 cm 50 W, 23 cm 10 W)',
      MGMH: 'MGMH (NAC MGM, høj effekt: over grænserne for MGML)',
      A: 'A (10 m-testen: CW, 19:00 til 20:00 lokal tid)', C: 'C (10 m-testen: FM, 21:00 til 22:00 lokal tid)',
      E: 'E (10 m-testen: sum af A, B, C og D)',
    };
    for (const [cls, text] of Object.entries(want)) assert.equal(labels[cls], text, cls);
  });

});

describe('the 10 m test', () => {
  test('local hours in Copenhagen and late QSOs', () => {
    const hours = [
      ['20260115', '1830', 19], ['20260715', '183000', 20], ['20261231', '230000', 0],
      ['20260329', '005959', 1], ['20260329', '010000', 3], ['20261025', '005959', 2], ['20261025', '010000', 2],
      ['2026011', '1830', -1], ['20261340', '1830', -1], ['20260115', '2460', -1], ['20260115', '18', -1],
      ['20260115', '18300', -1], ['', '', -1], [undefined, undefined, -1],
    ];
    for (const [date, time, want] of hours) {
      assert.equal(tenLocalHour(date, time), want, `${date} ${time}`);
    }
    const late = [
      [{ date: '20260115', time: '183000', mode: 'CW' }, false],
      [{ date: '20260715', time: '183000', mode: 'CW' }, true],
      [{ date: '20260715', time: '183000', mode: 'SSB' }, false],
      [{ date: '20260115', time: '2130', mode: 'DIGI' }, false],
      [{ date: '20260115', time: '1830', mode: 'FT8' }, false],
      [{ date: 'x', time: '1830', mode: 'CW' }, false],
    ];
    for (const [q, want] of late) assert.equal(tenLate(q), want, JSON.stringify(q));
  });

});

describe('the calendar', () => {
  const names = (y, m, d) => testsOn(y, m, d).map((t) => t.n);

  test('tests on a date', () => {
    assert.deepEqual(names(2024, 11, 24), [], 'the fourth Tuesday is Christmas Eve');
    assert.deepEqual(names(2026, 11, 22), ['NAC mikrobølge']);
    assert.deepEqual(names(2025, 0, 1), ['NAC MGM 144 MHz']);
    assert.deepEqual(names(2026, 11, 3), ['NAC 10 m (28 MHz)']);
    assert.deepEqual(names(2026, 11, 17), ['NAC 70 MHz']);
    assert.deepEqual(names(2026, 11, 24), [], 'a Thursday in the fourth week');
  });

  test('the 29th to the 31st never have a test', () => {
    const found = [];
    for (let y = 2024; y <= 2030; y++) {
      for (let m = 0; m < 12; m++) {
        for (let d = 29; d <= 31; d++) if (testsOn(y, m, d).length) found.push([y, m, d]);
      }
    }
    assert.deepEqual(found, []);
  });

  test('each weekday and week has at most one test', () => {
    const counts = [];
    for (let d = 1; d <= 31; d++) counts.push(testsOn(2027, 2, d).length);
    assert.ok(counts.every((c) => c <= 1));
    assert.equal(counts.reduce((a, b) => a + b), 10, 'March 2027 holds all ten tests');
  });

  test('testOnBand: the microwave test fits every microwave band', () => {
    const micro = TESTS.find((t) => t.micro);
    const nac2 = TESTS[0];
    const got = [MICRO.every((b) => testOnBand(micro, b)), testOnBand(micro, '23cm'), testOnBand(nac2, '2m'), testOnBand(nac2, '70cm')];
    assert.deepEqual(got, [true, false, true, false]);
  });

});
