// ADIF and CSV texts without a browser: CSV quoting, UTF-8 byte lengths, and the ADIF reader's
// tags, lengths, headers and record ends. (Decoding windows-1252 takes the
// browser's own decoder, so that stays with the browser tests.)
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { adifParse, blen, csvCell } from '../../page/exchange/adif.js';

describe('export', () => {
  test('CSV cells are quoted for a quote, comma, semicolon or line feed, not for a carriage return alone', () => {
    const cells = ['a"b', 'a,b', 'a;b', 'a\nb', 'a\rb', 'plain', '', undefined].map(csvCell);
    assert.deepEqual(cells, ['"a""b"', '"a,b"', '"a;b"', '"a\nb"', 'a\rb', 'plain', '', '']);
  });

  test('blen counts UTF-8 bytes', () => {
    const n = ['', 'OZ1ABC', 'Køge', 'Ørum', '€', '😀', '\ud800x'].map(blen);
    assert.deepEqual(n, [0, 6, 5, 5, 3, 4, 4]);
  });

});

describe('reading ADIF', () => {
  test('tags, lengths, headers and the ends of records', () => {
    const cases = [
      ['lower-case tags and a typed length', '<call:6:S>oz1abc<qso_date:8:D>20261201<eor>', [{ CALL: 'oz1abc', QSO_DATE: '20261201' }]],
      ['no header: the first fields are the first record', '<CALL:4>OZ1A<EOR><CALL:4>OZ2B<EOR>', [{ CALL: 'OZ1A' }, { CALL: 'OZ2B' }]],
      ['the header and its fields are dropped', 'free text <ADIF_VER:5>3.1.4 <EOH>\n<CALL:4>OZ1A <EOR>', [{ CALL: 'OZ1A' }]],
      ['a header without records', 'x <ADIF_VER:5>3.1.4 <PROGRAMID:3>abc <EOH>\n', []],
      ['a record cut off at the end is dropped', '<CALL:4>OZ1A<EOR><CALL:4>OZ2B<QSO_DATE:8>2026', [{ CALL: 'OZ1A' }]],
      ['a "<" inside a value is no tag', '<COMMENT:9>a<EOR>b>c<CALL:4>OZ1A<EOR>', [{ COMMENT: 'a<EOR>b>c', CALL: 'OZ1A' }]],
      ['text between fields and malformed tags are skipped', '<CALL:4>OZ1A junk <no tag> <:3>x <A:B>y <NAME:2>Bo <EOR>', [{ CALL: 'OZ1A', NAME: 'Bo' }]],
      ['a repeated tag: the later value wins', '<CALL:4>OZ1A<CALL:4>OZ2B<EOR>', [{ CALL: 'OZ2B' }]],
      ['no length is an empty value; a length past the end takes what is there', '<NAME>x<CALL:4>OZ1A<EOR><CALL:99>OZ', [{ NAME: '', CALL: 'OZ1A' }]],
      ['an empty record is no record', '<EOR><EOR><CALL:4>OZ1A<EOR>', [{ CALL: 'OZ1A' }]],
      ['a tag named like an object member is a field', '<__proto__:1>x<CONSTRUCTOR:1>y<EOR>', [{ __PROTO__: 'x', CONSTRUCTOR: 'y' }]],
    ];
    for (const [what, text, want] of cases) {
      const got = adifParse(text).map((r) => ({ ...r }));
      assert.deepEqual(got, want, what);
    }
  });
});
