// A seeded generator of damaged files: ADIF texts and locator lists cut anywhere, doubled, with
// wrong and huge lengths, invalid UTF-8, markup, NUL bytes and 10 MB values. Texts hold one
// character per byte (as a file read by bytes), so any byte sequence can be made. The same seed
// gives the same texts on every run.

// mulberry32: small, fast and good enough to pick damage.
export function random(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.int = (n) => Math.floor(next() * n);
  next.pick = (list) => list[next.int(list.length)];
  return next;
}

const utf8 = (s) => Buffer.from(s, 'utf8').toString('latin1');
const field = (tag, value) => '<' + tag + ':' + value.length + '>' + value + ' ';

const CALLS = ['OZ1ABC', 'SM7XYZ', 'LA9QQ', 'OH2BH', 'DL1ABC/P', 'OZ7T', 'SK3W', 'G4ABC'];
const QTHS = ['Køge', 'Ørum', 'Åbenrå', 'Malmö', 'Tromsø'].map(utf8);

// A good record, its fields in a random order; the QTH in UTF-8 or as windows-1252 bytes.
export function adifRecord(rnd, i) {
  const qth = rnd() < 0.5 ? rnd.pick(QTHS) : Buffer.from(Buffer.from(rnd.pick(QTHS), 'latin1').toString('utf8'), 'latin1').toString('latin1');
  const fields = [
    field('CALL', rnd.pick(CALLS) + (i % 97)), field('QSO_DATE', '202612' + String(1 + (i % 28)).padStart(2, '0')),
    field('TIME_ON', String(i % 24).padStart(2, '0') + String(i % 60).padStart(2, '0') + '00'),
    field('BAND', rnd.pick(['2m', '70cm', '23CM', '6m'])), field('FREQ', rnd.pick(['144.300', '432.2', '1296,1', '50.1'])),
    field('MODE', rnd.pick(['SSB', 'CW', 'FT8', 'USB'])), field('GRIDSQUARE', rnd.pick(['JO65AA', 'JO75', 'KP20'])),
    field('QTH', qth), field('RST_SENT', '59'),
  ];
  for (let k = fields.length - 1; k > 0; k--) {
    const j = rnd.int(k + 1);
    [fields[k], fields[j]] = [fields[j], fields[k]];
  }
  return fields.join('') + '<EOR>\n';
}

export function adifText(rnd, records) {
  let text = 'Kordel test\n<ADIF_VER:5>3.1.4 <EOH>\n';
  for (let i = 0; i < records; i++) text += adifRecord(rnd, i);
  return text;
}

const MARKUP = ['<script>alert(1)</script>', '<EOR>', '<eoh>', '<CALL:6>', '<CALL:6:S>OZ1', '<', '>', '<<>>', '<img src=x onerror=alert(1)>',
  '&lt;b&gt;', '<QSO_DATE:8>2026', '</EOR>', '<:5>', '<CALL:>'];

function randomBytes(rnd, n, from = 0, to = 256) {
  let s = '';
  for (let i = 0; i < n; i++) s += String.fromCharCode(from + rnd.int(to - from));
  return s;
}

// One kind of damage at a random place; `big` allows the 10 MB value.
export function damage(rnd, text, big) {
  const at = rnd.int(text.length + 1);
  const kind = big ? 8 : rnd.int(8);
  switch (kind) {
    case 0: return text.slice(0, at); // cut anywhere
    case 1: { // a stretch doubled
      const end = Math.min(text.length, at + rnd.int(400));
      return text.slice(0, end) + text.slice(at, end) + text.slice(end);
    }
    case 2: // a length made wrong
      return text.replace(/(<[A-Za-z_]+:)(\d+)/g, (m, head, n) => (rnd() < 0.05 ? head + rnd.int(Number(n) * 3 + 3) : m));
    case 3: // a huge length
      return text.slice(0, at) + rnd.pick(['<CALL:999999999>', '<COMMENT:' + '9'.repeat(400) + '>', '<NAME:4294967296:S>']) + text.slice(at);
    case 4: // bytes that are not UTF-8
      return text.slice(0, at) + randomBytes(rnd, 1 + rnd.int(12), 0x80) + text.slice(at);
    case 5: // markup
      return text.slice(0, at) + rnd.pick(MARKUP) + text.slice(at);
    case 6: // NUL bytes
      return text.slice(0, at) + '\0'.repeat(1 + rnd.int(4)) + text.slice(at);
    case 7: // any bytes at all
      return text.slice(0, at) + randomBytes(rnd, 1 + rnd.int(40)) + text.slice(at);
    default: { // a 10 MB value: letters, blanks or bytes
      const fill = rnd.pick(['x', ' ', '\xc3', '<']);
      return text.slice(0, at) + '<COMMENT:10485760>' + fill.repeat(10485760) + text.slice(at);
    }
  }
}

export function damaged(rnd, text, { times = 1 + rnd.int(4), big = false } = {}) {
  for (let i = 0; i < times; i++) text = damage(rnd, text, big && i === 0);
  return text;
}

// ---- locator lists ----

export function locatorLine(rnd, i) {
  const call = rnd.pick(CALLS) + (i % 300);
  const loc = rnd.pick(['JO65AA', 'jo75', 'KP20LE', 'JO65']);
  const gap = () => ' '.repeat(1 + rnd.int(8));
  return call + gap() + loc + gap() + '2024' + String(1 + (i % 12)).padStart(2, '0') + '15' + (rnd() < 0.3 ? gap() + 'F' + i : '');
}

export function locatorText(rnd, lines) {
  const out = [];
  for (let i = 0; i < lines; i++) out.push(locatorLine(rnd, i));
  return out.join(rnd() < 0.5 ? '\n' : '\r\n') + '\n';
}
