// A locator list file shared by the tests of reading it and of writing it back.
// Lines as other loggers write them, with what a hand-edited file holds besides: mixed line ends,
// blank lines, flags, unreadable lines, markup, and no line end after the last line.
const FIXTURE_LINES = [
  'OZ1ABC         JO65AA 20240101 ',
  '  oz2bbb\tjo55wm  20230512   QRV 23cm  ',
  '',
  'OZ3CCC JO65A 20240101',
  '   ',
  'SM7DDD JZ65 20240101',
  'OZ4EEE JO65AA 2024011',
  '<img/src=x/onerror=window.hit=1> JO44VQ 20220101 <b>flag</b>',
];
export const FIXTURE = FIXTURE_LINES.map((l, i) => l + (i === FIXTURE_LINES.length - 1 ? '' : i % 2 ? '\n' : '\r\n')).join('');
export const KEPT = FIXTURE_LINES.filter((l) => l.trim()).map((l) => l + '\r\n').join('');
