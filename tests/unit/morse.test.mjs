// The Morse timeline without a browser: segments, durations, line levels and repeat directives,
// against timings computed by hand.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ckDur, ckLevels, ckRepeatDirectives, ckSegments, ckTimeline } from '../../page/keyer/morse.js';
import { plainEvents } from '../support/keyer.mjs';

const K = { wpm: 25, snwpm: 15, cgap: 4, wgap: 9, weight: 50, lead: 50, tail: 50, line: 'DTR', ptt: 'RTS', inv: false, pinv: false };

function timeline(text, k = {}) {
  const all = { ...K, ...k };
  return ckTimeline(ckSegments(text, all), all);
}

function close(actual, expected, what) {
  assert.equal(actual.length, expected.length, what + ': length');
  actual.forEach((e, i) => {
    assert.ok(Math.abs(e.t - expected[i].t) < 1e-9, `${what}: event ${i} at ${e.t}, expected ${expected[i].t}`);
    assert.deepEqual([e.d, e.r], [expected[i].d, expected[i].r], `${what}: levels of event ${i}`);
  });
}

describe('Morse timeline', () => {
  test('"E" at 25 WPM: PTT lead, one dot, PTT tail', () => {
    close(timeline('E'), [{ t: 0, d: 0, r: 1 }, { t: 50, d: 1, r: 1 }, { t: 98, d: 0, r: 1 }, { t: 148, d: 0, r: 0 }], 'E');
  });

  test('"PARIS " is 50 dot lengths with standard gaps; 60 ms a dot at 20 WPM', () => {
    const k = { ...K, wpm: 20, cgap: 3, wgap: 7 };
    const segs = ckSegments('PARIS ', k);
    const [units, ms] = [segs.reduce((a, s) => a + s.u, 0), segs.reduce((a, s) => a + ckDur(s, k), 0)];
    assert.equal(units, 50);
    assert.ok(Math.abs(ms - 3000) < 1e-9, String(ms));
  });

  test('a short macro by hand: "T E" at 20 WPM with lead 30 and tail 40', () => {
    // T: dash 180, gap 60, rest of the character gap 120; word space 240; E: dot 60; key up, PTT off 40 later.
    const expected = [{ t: 0, d: 0, r: 1 }, { t: 30, d: 1, r: 1 }, { t: 210, d: 0, r: 1 }, { t: 270, d: 0, r: 1 }, { t: 390, d: 0, r: 1 },
      { t: 630, d: 1, r: 1 }, { t: 690, d: 0, r: 1 }, { t: 730, d: 0, r: 0 }];
    const k = { wpm: 20, cgap: 3, wgap: 7, lead: 30, tail: 40 };
    close(timeline('T E', k), expected, 'T E');
    close(timeline('PARIS QRZ 73', k), plainEvents('PARIS QRZ 73', { ...K, ...k }), 'PARIS QRZ 73');
  });

  test('weight 70 and 30 at 25 WPM move time from the gap to the element and back', () => {
    const ms = (weight) => {
      const k = { ...K, weight };
      return ckSegments('E', k).slice(0, 2).map((s) => ckDur(s, k));
    };
    const [on70, off70] = ms(70);
    const [on30, off30] = ms(30);
    for (const [a, b] of [[on70, 67.2], [off70, 28.8], [on30, 28.8], [off30, 67.2]]) assert.ok(Math.abs(a - b) < 1e-9, `${a} vs ${b}`);
  });

  test('texts that key nothing give no list', () => {
    for (const text of ['', '   ', 'ÄÖÜ', '<>', '<', '%%']) assert.equal(timeline(text), null, JSON.stringify(text));
  });

  test('prosigns, blanks, letters without code and a lone "<"', () => {
    const segs = (text) => ckSegments(text, K);
    const ar = segs('<AR>');
    assert.deepEqual(ar.filter((s) => s.on).map((s) => s.u), [1, 3, 1, 3, 1], '<AR> is .-.-.');
    assert.deepEqual(ar.filter((s) => !s.on).map((s) => s.u), [1, 1, 1, 1, 1, 3], 'element gaps only, then the character gap');
    assert.deepEqual(segs('<A R>'), ar, 'a blank inside the brackets has no code');
    assert.deepEqual(segs('A<'), segs('A'), 'a lone "<" is skipped');
    assert.deepEqual(segs('AÄB'), segs('AB'), 'Ä is dropped without a gap');
    assert.deepEqual(segs('  A'), segs('A'), 'leading blanks add nothing');
    const one = segs('A B');
    const two = segs('A  B');
    assert.equal(two.length, one.length + 1, 'two blanks give two word spaces');
    assert.deepEqual([two[5], two[6]], [{ on: false, u: 5, w: 0 }, { on: false, u: 5, w: 0 }]);
    assert.deepEqual(segs('æøå'), segs('ÆØÅ'));
    assert.equal(segs('Æ').filter((s) => s.on).length, 4);
  });

  test('the serial number is sent at its own speed, its gaps too; the word spaces around it are not', () => {
    const segs = ckSegments('E \u00019\u0002 E', K);
    const speeds = segs.map((s) => s.w);
    // E (3 segments), word space, 9 (11 segments), word space, E
    assert.deepEqual(speeds, [0, 0, 0, 0, ...Array(11).fill(15), 0, 0, 0, 0]);
    const k = { ...K, snwpm: 0 };
    assert.equal(ckSegments('\u0001E\u0002', k)[0].w, 15, 'unset: 15 WPM');
  });

  test('line mapping: inversion, BEGGE, PTT on the key line, no PTT', () => {
    const cases = [
      // [settings, levels of the first event (key up, PTT on), of a key-down event]
      [{ line: 'DTR', ptt: 'RTS' }, [0, 1], [1, 1]],
      [{ line: 'RTS', ptt: 'DTR' }, [1, 0], [1, 1]],
      [{ line: 'DTR', ptt: 'NONE', inv: true }, [1, 0], [0, 0]],
      [{ line: 'DTR', ptt: 'RTS', pinv: true }, [0, 0], [1, 0]],
      [{ line: 'BEGGE', ptt: 'RTS' }, [0, 0], [1, 1]],
      [{ line: 'BEGGE', ptt: 'RTS', inv: true }, [1, 1], [0, 0]],
      [{ line: 'DTR', ptt: 'DTR' }, [0, 0], [1, 0]],
      [{ line: 'RTS', ptt: 'NONE' }, [0, 0], [0, 1]],
    ];
    for (const [k, rest, down] of cases) {
      const ev = timeline('E', k);
      assert.deepEqual([ev[0].d, ev[0].r], rest, JSON.stringify(k));
      assert.deepEqual([ev[1].d, ev[1].r], down, JSON.stringify(k));
      const end = ev[ev.length - 1];
      const atRest = ckLevels(false, false, { ...K, ...k });
      assert.deepEqual([end.d, end.r], [atRest.d, atRest.r]);
    }
  });

  test('repeat directives', () => {
    const cases = [
      ['CQ %T8 %G', [true, 8, 'CQ']],
      ['CQ %t2,5%g', [true, 2.5, 'CQ']],
      ['CQ %T %G', [true, 4, 'CQ']],
      ['%m K %G', [true, 4, '%m K']],
      ['%T3 CQ %T9 %g', [true, 3, ' CQ']],
      ['CQ %T2.5', [false, 2.5, 'CQ']],
      ['RR 73 ', [false, 4, 'RR 73']],
      ['%G', [true, 4, '']],
    ];
    for (const [text, want] of cases) {
      const r = ckRepeatDirectives(text, 4);
      assert.deepEqual([r.repeat, r.pause, r.clean], want, text);
    }
  });

});
