// The locator list file without a browser: reading and writing the fixed-column format, the
// byte order mark, and the lookup by call with the entry proposed.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { cwBest, cwDecode, cwEncode, cwFind, cwJoin, cwParseText, cwReadLine } from '../../page/locators/file.js';
import { FIXTURE, KEPT } from '../support/locator-file.mjs';

describe('the file format', () => {
  test('readable and unreadable lines', () => {
    // [line, call, locator, date, flags] or [line] for a line that cannot be read
    const cases = [
      ['OZ1ABC JO65AA 20240101', 'OZ1ABC', 'JO65AA', '20240101', ''],
      ['OZ1ABC JO65 20240101 ', 'OZ1ABC', 'JO65', '20240101', ''],
      ['\t oz1abc/p  jo65aa\t20240101  a b  ', 'OZ1ABC/P', 'JO65AA', '20240101', 'a b'],
      ['SM7X RQ99XX 19991231 *', 'SM7X', 'RQ99XX', '19991231', '*'],
      ['OZ1ABC JO65AA 2024010'],
      ['OZ1ABC JO65AA 202401011'],
      ['OZ1ABC JO65A 20240101'],
      ['OZ1ABC JZ65 20240101'],
      ['OZ1ABC JO65AY 20240101'],
      ['OZ1ABC JO65AA20240101'],
      ['OZ1ABC 20240101'],
      ['JO65AA 20240101'],
    ];
    for (const c of cases) {
      const want = c.length === 1 ? null : { raw: c[0], call: c[1], loc: c[2], date: c[3], flags: c[4] };
      assert.deepEqual(cwReadLine(c[0]), want, JSON.stringify(c[0]));
    }
  });

  test('written text: lines read kept as read, blank lines gone, CR LF after every line, added lines in fixed columns', () => {
    const p = cwParseText(FIXTURE);
    const added = [
      { raw: null, call: 'OZ1ABC', loc: 'JO65', date: '20261216', flags: '' },
      { raw: null, call: 'OZ1ABC/P', loc: 'JO65AB', date: '20261216', flags: '' },
      { raw: null, call: 'SM7ABCDEFGHIJKL', loc: 'JO65', date: '20261216', flags: '' },
      { raw: null, call: 'DL/SM7ABCDEFGHIJKL', loc: 'JO65AA', date: '20261216', flags: '' },
    ];
    assert.deepEqual([p.n, p.ignored, p.lines.length], [3, 3, 6]);
    assert.equal(cwJoin(p.lines.concat(added)), KEPT +
      'OZ1ABC         JO65   20261216 \r\n' +
      'OZ1ABC/P       JO65AB 20261216 \r\n' +
      'SM7ABCDEFGHIJKL JO65   20261216 \r\n' +
      'DL/SM7ABCDEFGHIJKL JO65AA 20261216 \r\n');
  });

  test('a byte order mark stays before the first line, which still reads', () => {
    const read = cwDecode(new Uint8Array([0xef, 0xbb, 0xbf, ...Buffer.from('OZ1ABC JO65AA 20240101\n')]));
    const p = cwParseText(read.text);
    assert.deepEqual([...cwEncode(cwJoin(p.lines), read.enc)].concat(p.lines[0].call), [0xef, 0xbb, 0xbf, ...Buffer.from('OZ1ABC JO65AA 20240101\r\n'), 'OZ1ABC']);
  });

  test('lookup by call and the entry proposed', () => {
    const list = [
      'OZ1ABC JO65 20240101', 'OZ1ABC JO65AA 20240101', 'OZ1ABC JO55 20230101',
      'SM7X JO65AA 20240101', 'SM7X JO66AA 20240101', 'AB JO44 20240101', 'OZ9NEW JO54 20220101', 'OZ9NEW JO57 20250101',
    ].join('\n');
    // [call typed, call whose entries are found, locator proposed]
    const cases = [
      ['OZ1ABC', 'OZ1ABC', 'JO65AA'], // same date: the longer locator
      ['OZ1ABC/P', 'OZ1ABC', 'JO65AA'],
      ['DL/OZ1ABC', 'OZ1ABC', 'JO65AA'],
      ['DL/OZ1ABC/P', 'OZ1ABC', 'JO65AA'],
      ['SM7X', 'SM7X', 'JO65AA'], // full tie: the earlier line
      ['OZ9NEW', 'OZ9NEW', 'JO57'], // the newest date
      ['AB', 'AB', 'JO44'],
      ['AB/P', null, null], // a part shorter than three characters is never looked up
      ['OZ1AB', null, null],
      ['', null, null],
    ];
    const p = cwParseText(list);
    for (const [call, found, proposed] of cases) {
      const es = cwFind(p.map, call);
      assert.deepEqual(es ? [es[0].call, cwBest(es).loc] : [null, null], [found, proposed], call);
    }
  });
});
