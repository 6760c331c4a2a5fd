// The EDI file's text rules without a browser: cleaning field values, three-digit numbers and the
// Latin-1 encoding.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { clean, p3, toLatin1 } from '../../page/contest/edi.js';

describe('rules of the file', () => {
  test('clean, p3 and toLatin1', () => {
    const got = {
      clean: [undefined, null, ' a;b\r\nc ', 7, '\t x \t'].map(clean),
      p3: ['7', '12a', '1234', '', null, 'abc', '0', ' 0 4 2 '].map(p3),
      latin1: [...toLatin1('aæøåÆØÅ€\u0100ÿ;')],
    };
    assert.deepEqual(got.clean, ['', '', 'a b  c', '7', 'x']);
    assert.deepEqual(got.p3, ['007', '012', '1234', '000', '000', '000', '000', '042']);
    assert.deepEqual(got.latin1, [97, 0xe6, 0xf8, 0xe5, 0xc6, 0xd8, 0xc5, 63, 63, 0xff, 59]);
  });
});
