// A log shared by the scoring tests with and without a browser. Own locator JO65AA. Listed oldest
// first; the log keeps the newest first.
export const LOG = [
  { id: 'a', call: 'OZ1ABC', band: '13cm', mode: 'SSB', loc: 'JO65MM' },
  { id: 'b', call: 'OZ2AAA', band: '2m', mode: 'SSB', loc: 'JO65AA' },
  { id: 'c', call: 'OZ3BBB', band: '2m', mode: 'CW', loc: 'JO65MM' },
  { id: 'd', call: 'oz2aaa/p', band: '2m', mode: 'SSB', loc: 'JO45UN' },
  { id: 'e', call: 'OZ2AAA/P', band: '70cm', mode: 'SSB', loc: 'JO45UN' },
  { id: 'f', call: 'OZ4CCC', band: '2m', mode: 'SSB', loc: '' },
  { id: 'g', call: 'OZ5DDD', band: '2m', mode: 'SSB', loc: 'JO65A' },
  { id: 'h', call: 'OZ6EEE', mode: 'SSB', loc: 'IO91WM' },
  { id: 'i', call: 'OZ7FFF', band: '9cm', mode: 'CW', loc: 'jo45un' },
  { id: 'j', call: 'OZ8GGG', band: '2m', mode: 'SSB', loc: 'JP50XA' },
  { id: 'k', call: 'OZ4CCC', band: '2m', mode: 'CW', loc: 'JO65MM' },
  { id: 'l', call: 'OZ6EEE', band: '', mode: 'CW', loc: 'JO65MM' },
];
