// The page's readers of outside files under damaged input from a seeded generator: the ADIF
// importer and the locator list. No exception escapes; no QSO already in the log and no line of
// the list is lost or changed; every record is taken or counted as skipped (held against a plain
// reading of the format written here); and the time grows in proportion to the input.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileUrl, launchBrowser, openPage, qso, stateText } from '../support/harness.mjs';
import { adifText, damaged, locatorText, random } from '../support/damage.mjs';

let browser;
let page;
const LOG = [qso('OZ1AAA', { qth: 'Køge', loc: 'JO65AA' }), qso('SM5ZZZ', { time: '1830', band: '70cm' }), qso('LA1ZZ', { comment: '<b>x</b>' })];

before(async () => {
  browser = await launchBrowser();
  // The readers are the page's own; the host plays no part, so the page is opened from its file.
  page = await openPage(browser, { url: fileUrl(), storage: stateText({ qsos: LOG }) });
});
after(() => browser?.close());

// The records of an ADIF text as its format says, read plainly: a tag is "<", a name of letters,
// digits and "_", optionally ":" and a length and optionally ":" and a type of letters, then ">".
function readAdif(s) {
  const records = [];
  let rec = new Map();
  let i = 0;
  const isName = (c) => /[A-Za-z0-9_]/.test(c);
  for (;;) {
    const lt = s.indexOf('<', i);
    if (lt < 0) break;
    let j = lt + 1;
    while (j < s.length && isName(s[j])) j++;
    const name = s.slice(lt + 1, j).toUpperCase();
    let length = 0;
    let ok = name.length > 0;
    if (ok && s[j] === ':') {
      const d0 = ++j;
      while (j < s.length && s[j] >= '0' && s[j] <= '9') j++;
      ok = j > d0;
      length = Number(s.slice(d0, j));
      if (ok && s[j] === ':') {
        const t0 = ++j;
        while (j < s.length && /[A-Za-z]/.test(s[j])) j++;
        ok = j > t0;
      }
    }
    if (!ok || s[j] !== '>') {
      i = lt + 1;
      continue;
    }
    i = j + 1;
    if (name === 'EOH') rec = new Map();
    else if (name === 'EOR') {
      if (rec.size) records.push(rec);
      rec = new Map();
    } else {
      const value = s.slice(i, i + length);
      i += value.length;
      rec.set(name, value);
    }
  }
  return records;
}

// windows-1252's characters for the bytes 0x80 to 0x9F (the five it leaves open stand for themselves).
// Node's own decoder of that name reads them as Latin-1, so the table is written out.
const CP1252 = [0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160, 0x2039, 0x152, 0x8d, 0x17d, 0x8f,
  0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x2dc, 0x2122, 0x161, 0x203a, 0x153, 0x9d, 0x17e, 0x178];

function decodeValue(raw) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(Buffer.from(raw, 'latin1'));
  } catch (e) {
    return raw.replace(/[\x80-\x9f]/g, (c) => String.fromCharCode(CP1252[c.charCodeAt(0) - 0x80]));
  }
}

// Usable records by call and date, as the format's rules for a QSO say.
function expectedQsos(text) {
  const records = readAdif(text);
  const usable = [];
  for (const r of records) {
    const call = decodeValue(r.get('CALL') ?? '').trim().toUpperCase();
    const date = decodeValue(r.get('QSO_DATE') ?? '').replace(/\D/g, '');
    if (call && date.length === 8) {
      const time = (decodeValue(r.get('TIME_ON') || '') || '0000').replace(/\D/g, '');
      usable.push(call + '|' + date + '|' + (time + '000000').slice(0, 6));
    }
  }
  return { n: records.length, usable };
}

// One import into the log as it stands, timed; the log is put back afterwards.
function importInPage(text) {
  return page.evaluate((text) => {
    const before = kordel.state.qsos;
    const kept = before.map((q) => JSON.stringify(q));
    let counts = null;
    let error = null;
    const t0 = performance.now();
    try {
      counts = kordel.adifImport(text, true);
    } catch (e) {
      error = String(e && e.stack);
    }
    const ms = performance.now() - t0;
    const now = new Map(kordel.state.qsos.map((q) => [q.id, JSON.stringify(q)]));
    const changed = kept.filter((s) => now.get(JSON.parse(s).id) !== s).length;
    const ids = new Set(before.map((q) => q.id));
    const added = kordel.state.qsos.filter((q) => !ids.has(q.id));
    const shapes = added.every((q) => Object.values(q).every((v) => typeof v === 'string') && /^\d{8}$/.test(q.date) && /^\d{6}$/.test(q.time));
    kordel.state.qsos = before;
    return { counts, error, ms, changed, size: now.size - kept.length, added: added.map((q) => q.call + '|' + q.date + '|' + q.time), shapes };
  }, text);
}

function checkImport(text, r, what) {
  assert.equal(r.error, null, what + ': ' + r.error);
  assert.equal(r.changed, 0, what + ': a QSO already in the log was lost or changed');
  const { n, usable } = expectedQsos(text);
  const c = r.counts;
  assert.equal(c.n, n, what + ': records found');
  assert.equal(c.add + c.dup + c.bad, c.n, what + ': every record taken or counted as skipped');
  assert.equal(c.bad, n - usable.length, what + ': skipped for want of a call or a date');
  assert.equal(r.size, c.add, what + ': the log grew by the QSOs added');
  assert.ok(r.shapes, what + ': an added QSO is whole');
  const left = [...usable];
  for (const key of r.added) {
    const k = left.indexOf(key);
    assert.ok(k >= 0, what + ': ' + JSON.stringify(key) + ' added, but no record of the text holds it');
    left.splice(k, 1);
  }
  assert.ok(c.add >= new Set(usable.map((k) => k.slice(0, -2))).size, what + ': a usable record of its own was not added');
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

describe('ADIF import', () => {
  test('two hundred damaged files: nothing thrown, nothing lost, every record accounted for', async () => {
    const rnd = random(15);
    for (let i = 0; i < 200; i++) {
      const text = damaged(rnd, adifText(rnd, 1 + rnd.int(40)));
      checkImport(text, await importInPage(text), 'file ' + i);
    }
  });

  test('10 MB values of letters, blanks, broken UTF-8 and "<"', async () => {
    const rnd = random(1015);
    for (let i = 0; i < 8; i++) {
      const text = damaged(rnd, adifText(rnd, 30), { times: 2, big: true });
      checkImport(text, await importInPage(text), 'big file ' + i);
    }
  });

  test('time grows in proportion to the input (four times the text, not sixteen times the time)', async () => {
    const block = damaged(random(7), adifText(random(7), 500), { times: 6 });
    const time = async (k) => median([await importInPage(block.repeat(k)), await importInPage(block.repeat(k)), await importInPage(block.repeat(k))].map((r) => r.ms));
    await time(1); // warm-up
    const one = await time(2);
    const four = await time(8);
    assert.ok(four / one < 12, `4x the input took ${(four / one).toFixed(1)}x the time (${one.toFixed(1)} ms, ${four.toFixed(1)} ms)`);
  });

  test('a damaged file chosen as the operator does: the summed message, the log intact', async () => {
    const rnd = random(99);
    const text = damaged(rnd, adifText(rnd, 20), { times: 4 }) + '\0\xff<CALL:9>OZ';
    const before = await page.evaluate(() => JSON.stringify(kordel.state.qsos));
    await page.click('#tab4');
    await page.evaluate(() => kordel.setText('msg', ''));
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#imAdif')]);
    await chooser.setFiles({ name: 'broken.adi', mimeType: 'text/plain', buffer: Buffer.from(text, 'latin1') });
    await page.waitForFunction(() => document.getElementById('msg').textContent !== '');
    const { n, usable } = expectedQsos(text);
    const message = await page.evaluate(() => document.getElementById('msg').textContent);
    assert.match(message, new RegExp('^Importerede \\d+ QSO af ' + n + '\\. \\d+ fandtes allerede' + (n > usable.length ? ', ' + (n - usable.length) + ' sprunget over \\(mangler kaldesignal eller dato\\)' : '') + '\\.$'));
    const log = await page.evaluate(() => kordel.state.qsos.map((q) => JSON.stringify(q)));
    for (const q of JSON.parse(before)) assert.ok(log.includes(JSON.stringify(q)), 'kept: ' + q.call);
    assert.deepEqual(page.pageErrors, []);
  });
});

// ---- the locator list ----

// The list made from a text, timed: what it holds and what it would write back.
function loadInPage(text) {
  return page.evaluate((text) => {
    let error = null;
    const t0 = performance.now();
    try {
      kordel.cwParse(text);
    } catch (e) {
      error = String(e && e.stack);
    }
    const ms = performance.now() - t0;
    const entries = kordel.cw.lines.filter((l) => l.call !== undefined);
    const whole = entries.every((e) => typeof e.raw === 'string' && e.raw.toUpperCase().includes(e.call) && e.raw.toUpperCase().includes(e.loc) && e.raw.includes(e.date));
    return { error, ms, written: error ? '' : kordel.cwText(), entries: entries.length, ignored: kordel.cw.ignored, lines: kordel.cw.lines.length, whole };
  }, text);
}

function checkList(text, r, what) {
  assert.equal(r.error, null, what + ': ' + r.error);
  const lines = text.split('\n').map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l)).filter((l) => l.trim());
  assert.equal(r.lines, lines.length, what + ': lines kept');
  assert.equal(r.entries + r.ignored, lines.length, what + ': every line read or counted as unreadable');
  assert.ok(r.whole, what + ': an entry taken from a line holds what the line says');
  assert.ok(r.written === lines.map((l) => l + '\r\n').join(''), what + ': a line was lost or changed in what is written back');
}

describe('locator list', () => {
  test('two hundred damaged files: every line read or kept as it was', async () => {
    const rnd = random(51);
    for (let i = 0; i < 200; i++) {
      const text = damaged(rnd, locatorText(rnd, 1 + rnd.int(60)));
      checkList(text, await loadInPage(text), 'file ' + i);
    }
  });

  test('10 MB lines of letters, blanks, broken UTF-8 and "<"', async () => {
    const rnd = random(1051);
    for (let i = 0; i < 8; i++) {
      const text = damaged(rnd, locatorText(rnd, 40), { times: 2, big: true });
      checkList(text, await loadInPage(text), 'big file ' + i);
    }
  });

  test('a line with a long run of blanks before its last word is read in time in proportion to its length', async () => {
    const line = (n) => 'OZ1ABC JO65AA 20240101 ' + ' '.repeat(n) + 'x\n';
    const time = async (n) => median([await loadInPage(line(n)), await loadInPage(line(n)), await loadInPage(line(n))].map((r) => r.ms));
    await time(20000);
    const one = await time(50000);
    const four = await time(200000);
    assert.ok(four / Math.max(one, 0.5) < 12, `4x the line took ${(four / one).toFixed(1)}x the time (${one.toFixed(1)} ms, ${four.toFixed(1)} ms)`);
  });

  test('time grows in proportion to the file', async () => {
    const block = damaged(random(8), locatorText(random(8), 2000), { times: 6 });
    const time = async (k) => median([await loadInPage(block.repeat(k)), await loadInPage(block.repeat(k)), await loadInPage(block.repeat(k))].map((r) => r.ms));
    await time(1);
    const one = await time(2);
    const four = await time(8);
    assert.ok(four / one < 12, `4x the file took ${(four / one).toFixed(1)}x the time (${one.toFixed(1)} ms, ${four.toFixed(1)} ms)`);
  });
});
