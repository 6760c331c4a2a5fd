// The locator list with a generated file of 60,000 lines, in headless Chromium: loading it (parse,
// index, store), one keystroke in the call field with the suggestion box shown, one in the locator
// field for a field prefix, and a saved QSO whose new line is written back through the file handle.
import { launchBrowser, openPage, startHost } from '../tests/support/harness.mjs';
import { median, percentile, report } from './report.mjs';

const LINES = 60000;

// A fixed pseudo-random sequence, so every run measures the same file.
let seed = 12345;
const rnd = (n) => {
  // mulberry32
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return (((t ^ (t >>> 14)) >>> 0) / 4294967296 * n) | 0;
};
const pick = (xs) => xs[rnd(xs.length)];
const letters = (n, from = 26) => Array.from({ length: n }, () => String.fromCharCode(65 + rnd(from))).join('');

// Prefixes of the stations a Nordic VHF operator works, with the fields around them.
const AREAS = [
  [['OZ', 'OU', '5P', '5Q'], ['JO44', 'JO45', 'JO46', 'JO54', 'JO55', 'JO56', 'JO57', 'JO64', 'JO65', 'JO75']],
  [['SM', 'SA', 'SK', '7S', '8S'], ['JO57', 'JO58', 'JO59', 'JO65', 'JO66', 'JO67', 'JO68', 'JO77', 'JO89', 'JP70', 'KP03']],
  [['LA', 'LB', 'LC'], ['JO28', 'JO38', 'JO48', 'JO49', 'JO59', 'JP20', 'JP40', 'JP50']],
  [['OH', 'OG', 'OF'], ['KP10', 'KP11', 'KP20', 'KP21', 'KP30', 'KP40', 'KP32']],
  [['DL', 'DK', 'DF', 'DJ', 'DO', 'DG', 'DH', 'DB'], ['JO30', 'JO31', 'JO40', 'JO42', 'JO43', 'JO44', 'JO50', 'JO52', 'JO53', 'JO54', 'JO60', 'JO62', 'JN48', 'JN58', 'JN59']],
  [['PA', 'PD', 'PE', 'PI'], ['JO21', 'JO22', 'JO32', 'JO33', 'JO11']],
  [['G', 'M', 'GW', 'GM', '2E'], ['IO70', 'IO81', 'IO82', 'IO83', 'IO91', 'IO92', 'IO93', 'JO01', 'JO02']],
  [['SP', 'SQ', 'SO', '3Z'], ['JO71', 'JO72', 'JO73', 'JO82', 'JO83', 'JO90', 'JO91', 'KO00', 'KO02']],
  [['OK', 'OL'], ['JO60', 'JO70', 'JO80', 'JN69', 'JN79', 'JN89']],
  [['ES', 'YL', 'LY'], ['KO29', 'KO37', 'KO46', 'KO47', 'KO59', 'KO24', 'KO15']],
];

function callAndLoc() {
  const [prefixes, fields] = pick(AREAS);
  let call = pick(prefixes) + rnd(10) + letters(1 + rnd(3));
  if (rnd(12) === 0) call += pick(['/P', '/M', '/A']);
  const loc = pick(fields) + (rnd(5) ? letters(2, 24) : '');
  return [call, loc];
}

function date() {
  return String(2000 + rnd(27)) + String(1 + rnd(12)).padStart(2, '0') + String(1 + rnd(28)).padStart(2, '0');
}

function generate() {
  const out = [];
  const known = [];
  while (out.length < LINES) {
    let call;
    let loc;
    if (known.length && rnd(4) === 0) {
      // a station heard again, now and then from another square
      [call, loc] = pick(known);
      if (rnd(2)) loc = loc.slice(0, 4) + letters(2, 24);
    } else {
      [call, loc] = callAndLoc();
      known.push([call, loc]);
    }
    const flags = rnd(10) === 0 ? ' ' + pick(['QRV 23cm', 'MS', 'EME', '*']) : '';
    out.push(call.padEnd(15) + loc.padEnd(6) + ' ' + date() + flags);
  }
  return out.join('\r\n') + '\r\n';
}

const text = generate();
const host = await startHost();
const browser = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1180, height: 820 } });
  await context.addInitScript(() => {
    window.showOpenFilePicker = async () => [await (await navigator.storage.getDirectory()).getFileHandle('CW.txt')];
  });
  const page = await openPage(browser, { context });
  await page.evaluate(() => {
    kordel.state.my = { call: 'OZ1XYZ', loc: 'JO65AA' };
    document.getElementById('mycall').value = 'OZ1XYZ';
    document.getElementById('myloc').value = 'JO65AA';
    kordel.showTab(1);
  });
  await page.evaluate(async (t) => {
    const w = await (await (await navigator.storage.getDirectory()).getFileHandle('CW.txt', { create: true })).createWritable();
    await w.write(t);
    await w.close();
  }, text);

  // Loading: the bytes decoded and parsed, the suggestion indexes built, the record stored.
  const load = await page.evaluate(async () => {
    const file = await (await (await navigator.storage.getDirectory()).getFileHandle('CW.txt')).getFile();
    const bytes = new Uint8Array(await file.arrayBuffer());
    const times = [];
    const sync = [];
    for (let i = 0; i < 7; i++) {
      const t0 = performance.now();
      const read = kordel.cwDecode(bytes);
      kordel.cwLoadText(read.text, 'CW.txt', read.enc);
      sync.push(performance.now() - t0);
      await kordel.cwStoring;
      times.push(performance.now() - t0);
    }
    return { times, sync, calls: kordel.cw.n, lines: kordel.cw.lines.length, bytes: bytes.length };
  });
  console.log(`locator list of ${load.lines} lines, ${load.calls} calls, ${load.bytes} bytes`);

  // The file opened as an operator does, so that saved QSOs write through its handle.
  await page.click('#tab3');
  await page.click('#cwOpen');
  await page.waitForFunction(() => kordel.cw.handle !== null);
  await page.click('#tab1');

  const keys = await page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    // One keystroke: the field's value changes and its input handlers run, then style and layout.
    const stroke = async (el, value) => {
      el.value = value;
      const t0 = performance.now();
      el.dispatchEvent(new Event('input', { bubbles: true }));
      void document.body.offsetHeight;
      const ms = performance.now() - t0;
      await frame();
      return ms;
    };
    const calls = [...kordel.cw.map.keys()];
    const call = document.getElementById('call');
    const loc = document.getElementById('loc');
    call.focus();
    const callTimes = [];
    const callTexts = [];
    let shown = 0;
    for (let i = 0; i < 40; i++) {
      const target = calls[(i * 7919) % calls.length];
      for (let n = 1; n <= target.length; n++) {
        callTimes.push(await stroke(call, target.slice(0, n)));
        callTexts.push(target.slice(0, n));
        if (!document.getElementById('sugg').hidden) shown++;
      }
      // a typing error taken back: the shorter text searches the whole list again
      callTimes.push(await stroke(call, target.slice(0, 2)));
      callTimes.push(await stroke(call, ''));
      callTexts.push(target.slice(0, 2), '');
    }
    call.value = '';
    loc.focus();
    const locTimes = [];
    for (const f of ['JO', 'JO6', 'JO65', 'JO65A', 'KP', 'KP2', 'KP20', 'IO', 'IO9', 'IO93', 'JO5', 'JO55', 'JO55W']) {
      for (let i = 0; i < 4; i++) locTimes.push(await stroke(loc, f));
    }
    loc.value = '';
    kordel.sgHide();
    return { callTimes, callTexts, shown, locTimes };
  });

  // A saved QSO with a locator new to its call: Enter until the file holds the new line.
  const saves = await page.evaluate(async () => {
    const times = [];
    const handler = [];
    const call = document.getElementById('call');
    const loc = document.getElementById('loc');
    for (let i = 0; i < 12; i++) {
      call.focus();
      call.value = 'OZ9B' + String.fromCharCode(65 + i);
      call.dispatchEvent(new Event('input', { bubbles: true }));
      loc.value = 'JO65' + String.fromCharCode(65 + i, 66 + i);
      loc.dispatchEvent(new Event('input', { bubbles: true }));
      const t0 = performance.now();
      document.getElementById('entry').requestSubmit();
      handler.push(performance.now() - t0);
      await kordel.cwWriting;
      times.push(performance.now() - t0);
      if (kordel.cw.dirty !== 0) throw new Error('the line was not written: ' + document.getElementById('cwstat').textContent);
    }
    const file = await kordel.cw.handle.getFile();
    return { times, handler, size: file.size, written: (await file.text()).endsWith('OZ9BL          JO65LM ' + kordel.localDate() + ' \r\n') };
  });
  if (!saves.written) throw new Error('the file does not end with the last added line');

  report('loading 60,000 lines (parse, index, store), median of 7', median(load.times), 'ms', 500);
  report('loading 60,000 lines, worst of 7', Math.max(...load.times), 'ms', 500);
  report('of which decoding, parsing and indexing (before the store), median', median(load.sync), 'ms');
  console.log(`call field: ${keys.callTimes.length} keystrokes, the box shown after ${keys.shown} of them`);
  const slow = keys.callTimes.map((ms, i) => [ms, i]).sort((a, b) => b[0] - a[0]).slice(0, 3);
  console.log('slowest call keystrokes: ' + slow.map(([ms, i]) => `#${i} "${keys.callTexts[i]}" ${ms.toFixed(1)} ms`).join(', '));
  report('keystroke in the call field, median', median(keys.callTimes), 'ms', 2);
  report('keystroke in the call field, 99th percentile', percentile(keys.callTimes, 99), 'ms', 16);
  report('keystroke in the call field, worst', Math.max(...keys.callTimes), 'ms', 16);
  report('keystroke in the locator field (field prefix), median', median(keys.locTimes), 'ms', 2);
  report('keystroke in the locator field (field prefix), worst', Math.max(...keys.locTimes), 'ms', 16);
  report('saved QSO adding a line: Enter until its handler returns, median of 12', median(saves.handler), 'ms', 16);
  report('saved QSO adding a line: Enter until the file is written through the handle, median of 12', median(saves.times), 'ms');
  report('saved QSO adding a line: Enter until the file is written, worst of 12', Math.max(...saves.times), 'ms');
} finally {
  await browser.close();
  await host.stop();
}
