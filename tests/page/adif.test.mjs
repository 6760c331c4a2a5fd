// ADIF and CSV files: the exports byte for byte, the clipboard, the ADIF reader and the mapping of
// records to QSOs, and the import of chosen files, checked with an independent ADIF parser too.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { AdifParser } from 'adif-parser-ts';
import { browser, downloadBytes, messages, openAt, openPage, qso, stateText, textOf, useHostAndBrowser } from '../support/harness.mjs';

useHostAndBrowser();

const FIXTURES = path.join(import.meta.dirname, 'fixtures');
const open = (s) => openPage(browser, { storage: stateText(s) });

// The fixed log of the export files, newest first as the log keeps it.
const FIXED_LOG = [
  qso('DL1AAA', { time: '193000', band: '70cm', freq: '432.200', mode: 'CW', rsts: '599', rstr: '579', loc: 'JO44', name: 'Åse', comment: 'a,b', sn: '003', rn: '001' }),
  qso('SM7XYZ/P', { time: '1912', freq: '144.174', mode: 'DIGI', rsts: '-09', rstr: '-12', loc: 'JO65AB', qth: 'Ørum', sn: '002' }),
  qso('OZ1ABC', { time: '190500', rstr: '57', loc: 'JO55', name: 'Søren', qth: 'Køge', comment: 'tropo; "god"', sn: '001', rn: '012' }),
];

// A log as the entry line stores it (six-digit times, six-character locators), on several bands
// and modes, with every field in use somewhere.
const ROUND_LOG = [
  qso('OZ7ZZZ', { date: '20261203', time: '220500', band: '10m', freq: '28.074', mode: 'DIGI', rsts: '-05', rstr: '+02', loc: 'JO45XX', comment: 'ft8 <b>' }),
  qso('OZ7ZZZ', { date: '20261203', time: '200500', band: '10m', freq: '28.450', mode: 'SSB', loc: 'JO45XX', name: 'Bo' }),
  qso('SM7XYZ/P', { date: '20261202', time: '191200', freq: '144.174', mode: 'DIGI', rsts: '-09', rstr: '-12', loc: 'JO65AB', qth: 'Ørum', sn: '002' }),
  qso('OZ1ABC', { date: '20261201', time: '190500', rstr: '57', loc: 'JO55MM', name: 'Søren', qth: 'Køge', comment: 'tropo; "god"', sn: '001', rn: '012' }),
  qso('G4ABC', { date: '20261201', time: '080000', band: '1.2cm', freq: '24048.1', mode: 'CW', rsts: '599', rstr: '559', loc: 'IO91AA', sn: '001', rn: '004' }),
];
const FIELDS = ['call', 'date', 'time', 'freq', 'band', 'mode', 'rsts', 'rstr', 'loc', 'name', 'qth', 'comment', 'sn', 'rn'];
const fieldsOf = (q) => Object.fromEntries(FIELDS.map((k) => [k, q[k]]));

async function download(page, button) {
  await page.click('#tab4');
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return { name: dl.suggestedFilename(), bytes: await downloadBytes(dl) };
}

// Chooses files in the import button's file chooser, as the operator does, and waits for the message.
async function importFiles(page, files) {
  await page.click('#tab4');
  await page.evaluate(() => kordel.setText('msg', ''));
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#imAdif')]);
  assert.ok(chooser.isMultiple());
  await chooser.setFiles(files.map(([name, body]) => ({ name, mimeType: 'text/plain', buffer: Buffer.from(body) })));
  await page.waitForFunction(() => document.getElementById('msg').textContent !== '');
  return textOf(page, 'msg');
}

// One file's bytes from a text whose every character is one byte (for windows-1252 files).
const latin1 = (text) => Buffer.from(text, 'latin1');

describe('export', () => {
  test('ADIF and CSV files match the files written by hand, byte for byte', async () => {
    const page = await openAt(browser, new Date('2026-12-02T10:00:00Z'), { storage: stateText({ qsos: FIXED_LOG }) });
    const a = await download(page, '#exAdif');
    assert.equal(a.name, 'log-20261202.adi');
    assert.deepEqual(a.bytes, fs.readFileSync(path.join(FIXTURES, 'export.adi')));
    assert.equal(await textOf(page, 'msg'), 'Filen log-20261202.adi er hentet til din Overførsler-mappe.');
    const c = await download(page, '#exCsv');
    assert.equal(c.name, 'log-20261202.csv');
    assert.deepEqual(c.bytes, fs.readFileSync(path.join(FIXTURES, 'export.csv')));
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('an empty log exports nothing', async () => {
    const page = await open();
    await page.click('#tab4');
    for (const id of ['#exAdif', '#exCsv', '#cpAdif']) {
      await page.evaluate(() => kordel.setText('msg', ''));
      await page.click(id);
      assert.equal(await textOf(page, 'msg'), 'Loggen er tom.', id);
    }
    await page.context().close();
  });

  test('the clipboard gets the ADIF text; a refused clipboard shows it selected', async () => {
    const page = await open({ qsos: FIXED_LOG });
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.click('#tab4');
    await page.click('#cpAdif');
    await page.waitForFunction(() => document.getElementById('msg').textContent !== '');
    assert.equal(await textOf(page, 'msg'), 'ADIF kopieret til udklipsholderen.');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(copied, fs.readFileSync(path.join(FIXTURES, 'export.adi'), 'utf8'));

    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new Error('refused'));
      kordel.setText('msg', '');
    });
    await page.click('#cpAdif');
    await page.waitForFunction(() => document.getElementById('msg').textContent !== '');
    assert.equal(await textOf(page, 'msg'), 'Teksten er markeret. Tryk Kopiér i din browser.');
    const out = await page.evaluate(() => {
      const o = document.getElementById('out');
      return { hidden: o.hidden, focused: document.activeElement === o, all: o.selectionStart === 0 && o.selectionEnd === o.value.length, value: o.value };
    });
    assert.deepEqual(out, { hidden: false, focused: true, all: true, value: copied });
    await page.context().close();
  });
});

describe('round trip', () => {
  test('an exported log imported into an empty log gives the same QSOs, and an independent parser reads the same values', async () => {
    const page = await open({ qsos: ROUND_LOG, edi: { sects: { '10m': 'D' } } });
    const { bytes } = await download(page, '#exAdif');
    await page.context().close();

    // The independent reader counts characters; ADIF lengths count bytes, so it is given the
    // bytes one per character and each value is decoded as UTF-8 afterwards.
    const parsed = AdifParser.parseAdi(bytes.toString('latin1'));
    const utf8 = (v) => (v === undefined ? undefined : Buffer.from(v, 'latin1').toString('utf8'));
    assert.equal(parsed.records.length, ROUND_LOG.length);
    const byThem = parsed.records.map((r) => Object.fromEntries(Object.entries(r).map(([k, v]) => [k, utf8(v)])));
    const expected = [...ROUND_LOG].reverse().map((q) => {
      const rec = {
        call: q.call, qso_date: q.date, time_on: q.time, band: q.band, freq: q.freq, mode: q.mode === 'DIGI' ? undefined : q.mode,
        rst_sent: q.rsts, rst_rcvd: q.rstr, name: q.name, qth: q.qth, gridsquare: q.loc, comment: q.comment, stx: q.sn, srx: q.rn,
        station_callsign: 'OZ1XYZ', my_gridsquare: 'JO65AA', app_kordel_mode: q.mode === 'DIGI' ? 'DIGI' : undefined,
      };
      return Object.fromEntries(Object.entries(rec).filter(([, v]) => v !== undefined && v !== ''));
    });
    assert.deepEqual(byThem, expected);

    const fresh = await open({ edi: { sects: { '10m': 'D' } } });
    const msg = await importFiles(fresh, [['backup.adi', bytes]]);
    assert.equal(msg, 'Importerede 5 QSO af 5. 0 fandtes allerede.');
    const back = await fresh.evaluate(() => kordel.state.qsos);
    assert.deepEqual(back.map(fieldsOf), ROUND_LOG.map(fieldsOf));
    assert.equal(await fresh.evaluate(() => kordel.storedState().qsos.length), 5, 'saved');
    assert.equal(await importFiles(fresh, [['backup.adi', bytes]]), 'Importerede 0 QSO af 5. 5 fandtes allerede.');
    assert.equal(await fresh.evaluate(() => kordel.state.qsos.length), 5);
    await fresh.context().close();
  });
});

describe('reading ADIF', () => {
  test('values of a file are UTF-8 when their bytes are, else windows-1252; lengths count bytes', async () => {
    const page = await open();
    const utf8 = Buffer.from('<QTH:5>Køge<NAME:5>Ørum<COMMENT:3>abc<EOR>').toString('latin1');
    const cp1252 = '<QTH:4>K\xf8ge<NAME:4>\xd8rum<COMMENT:2>\x80x<EOR>';
    const got = await page.evaluate(([a, b]) => [kordel.adifParse(a, true), kordel.adifParse(b, true)].map((l) => ({ ...l[0] })), [utf8, cp1252]);
    assert.deepEqual(got, [{ QTH: 'Køge', NAME: 'Ørum', COMMENT: 'abc' }, { QTH: 'Køge', NAME: 'Ørum', COMMENT: '€x' }]);
    // Anything that is not valid UTF-8 is windows-1252: a lone lead byte, an overlong form, a surrogate.
    const values = ['\xc3\xa6', '\xf0\x9f\x98\x80', '\xc3', '\xc0\xaf', '\xed\xa0\x80', '\xe2\x82', '\xf4\x90\x80\x80', '\x8a\x9f\xa0\xff'];
    const decoded = await page.evaluate((vs) => vs.map((v) => kordel.adifParse('<N:' + v.length + '>' + v + '<EOR>', true)[0].N), values);
    assert.deepEqual(decoded, ['æ', '😀', 'Ã', 'À¯', 'í\xa0€', 'â‚', 'ô\x90€€', 'ŠŸ\xa0ÿ']);
    // Received texts are decoded already: their lengths count characters.
    assert.deepEqual(await page.evaluate(() => ({ ...kordel.adifParse('<QTH:4>Køge<EOR>')[0] })), { QTH: 'Køge' });
    await page.context().close();
  });

  test('records become QSOs: call, date, time, band, frequency, mode and locator', async () => {
    const page = await open({ edi: { sects: { '10m': 'C' } } });
    const base = '<CALL:6>oz1abc <QSO_DATE:8>20261201 ';
    const cases = [
      ['', { call: 'OZ1ABC', date: '20261201', time: '000000', band: '', freq: '', mode: 'SSB', loc: '' }],
      ['<TIME_ON:4>1234 <BAND:2>2M ', { time: '123400', band: '2m' }],
      ['<TIME_ON:8>12:34:56 <FREQ:7>144,174 ', { time: '123456', freq: '144.174', band: '2m' }],
      ['<BAND:6>1.25cm <FREQ:7>24048.1 ', { band: '1.2cm', freq: '24048.1' }],
      ['<BAND:3>xyz ', { band: '' }],
      ['<MODE:3>USB ', { mode: 'SSB' }],
      ['<MODE:3>FT8 ', { mode: 'DIGI' }],
      ['<MODE:4>MFSK <SUBMODE:3>FT4 ', { mode: 'DIGI' }],
      ['<MODE:4>MFSK <SUBMODE:2>CW ', { mode: 'CW' }],
      ['<MODE:2>FM <BAND:2>2m ', { mode: 'SSB', band: '2m' }],
      ['<MODE:3>NFM <BAND:3>10m ', { mode: 'FM', band: '10m' }],
      ['<MODE:6>OLIVIA ', { mode: 'DIGI' }],
      ['<MODE:2>cw ', { mode: 'CW' }],
      ['<APP_KORDEL_MODE:4>DIGI ', { mode: 'DIGI' }],
      ['<MODE:3>SSB <APP_KORDEL_MODE:4>DIGI ', { mode: 'SSB' }],
      ['<VUCC_GRIDS:9>JO65,JO66 ', { loc: 'JO65' }],
      ['<GRIDSQUARE:10> jo65aa12  <VUCC_GRIDS:4>JO11 ', { loc: 'JO65AA' }],
      ['<RST_SENT:4> 59  <NOTES:4>note <NAME:3>Bo  ', { rsts: '59', comment: 'note', name: 'Bo' }],
      ['<COMMENT:3>cmt <NOTES:4>note ', { comment: 'cmt' }],
    ];
    for (const [more, want] of cases) {
      const q = await page.evaluate((t) => kordel.adifQso(kordel.adifParse(t)[0]), base + more + '<EOR>');
      for (const [k, v] of Object.entries(want)) assert.equal(q[k], v, more + ' ' + k);
    }
    const unusable = await page.evaluate(() => ['<QSO_DATE:8>20261201<EOR>', '<CALL:3>   <QSO_DATE:8>20261201<EOR>', '<CALL:4>OZ1A<QSO_DATE:6>261201<EOR>', '<CALL:4>OZ1A<EOR>']
      .map((t) => kordel.adifQso(kordel.adifParse(t)[0])));
    assert.deepEqual(unusable, [null, null, null, null]);
    await page.context().close();
  });
});

describe('import', () => {
  test('UTF-8 and windows-1252 files with Køge and Ørum, two at once with one summed message', async () => {
    const page = await open({ qsos: [qso('OZ9OLD', { time: '123459' })] });
    const utf8 = '<ADIF_VER:5>3.1.4 <EOH>\n<call:6>oz1abc <qso_date:8>20261201 <time_on:4>1900 <band:2>2m <qth:5>Køge <EOR>\n' +
      '<CALL:6>OZ9OLD <QSO_DATE:8>20261201 <TIME_ON:4>1234 <BAND:2>2m <EOR>\n';
    const cp1252 = latin1('<CALL:6>OZ2DEF <QSO_DATE:8>20261201 <TIME_ON:4>1910 <FREQ:7>432.200 <NAME:4>\xd8rum <EOR>\n' +
      '<CALL:6>OZ3GHI <TIME_ON:4>1920 <EOR>\n<QSO_DATE:8>20261201 <EOR>\n');
    const msg = await importFiles(page, [['a.adi', utf8], ['b.adif', cp1252]]);
    assert.equal(msg, 'Importerede 2 QSO af 5. 1 fandtes allerede, 2 sprunget over (mangler kaldesignal eller dato).');
    const imports = (await messages(page)).filter((m) => m.startsWith('Importerede') || m.startsWith('Ingen QSO'));
    assert.deepEqual(imports, [msg], 'one message for both files');
    const log = await page.evaluate(() => kordel.state.qsos.map((q) => [q.call, q.time, q.band, q.qth, q.name]));
    assert.deepEqual(log, [['OZ2DEF', '191000', '70cm', '', 'Ørum'], ['OZ1ABC', '190000', '2m', 'Køge', ''], ['OZ9OLD', '123459', '2m', '', '']]);
    assert.equal(await page.evaluate(() => document.getElementById('list').querySelectorAll('.qrow').length), 2, 'the list shows the 2m QSOs');
    assert.equal(await page.evaluate(() => document.getElementById('sn').value), '003');
    await page.context().close();
  });

  test('files without records, and the same file twice', async () => {
    const page = await open();
    assert.equal(await importFiles(page, [['h.adi', 'header <ADIF_VER:5>3.1.4 <EOH>\n']]), 'Ingen QSO fundet i filen. Er det en ADIF-fil (.adi)?');
    assert.equal(await importFiles(page, [['x.txt', 'just text'], ['y.txt', '']]), 'Ingen QSO fundet i filen. Er det en ADIF-fil (.adi)?');
    const one = '<CALL:4>OZ1A<QSO_DATE:8>20261201<EOR>';
    assert.equal(await importFiles(page, [['one.adi', one]]), 'Importerede 1 QSO af 1. 0 fandtes allerede.');
    assert.equal(await importFiles(page, [['one.adi', one]]), 'Importerede 0 QSO af 1. 1 fandtes allerede.');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('10,000 records arrive whole, each with its own id, newest first', async () => {
    const page = await open({ qsos: [qso('OZ1OLD', { date: '20261115' })] });
    let text = 'big file <EOH>\n';
    for (let i = 0; i < 10000; i++) {
      const t = String(i % 1440 / 60 | 0).padStart(2, '0') + String(i % 60).padStart(2, '0');
      text += `<CALL:8>OZ${String(i).padStart(5, '0')}X <QSO_DATE:8>202612${String(1 + (i % 28)).padStart(2, '0')} <TIME_ON:4>${t} <FREQ:7>144.300 <MODE:3>FT8 <EOR>\n`;
    }
    assert.equal(await importFiles(page, [['big.adi', text]]), 'Importerede 10000 QSO af 10000. 0 fandtes allerede.');
    const check = await page.evaluate(() => {
      const keys = kordel.state.qsos.map((q) => q.date + q.time);
      return {
        n: kordel.state.qsos.length,
        ids: new Set(kordel.state.qsos.map((q) => q.id)).size,
        sorted: keys.every((k, i) => i === 0 || keys[i - 1] >= k),
        digi: kordel.state.qsos.filter((q) => q.mode === 'DIGI').length,
        last: kordel.state.qsos[kordel.state.qsos.length - 1].call,
      };
    });
    assert.deepEqual(check, { n: 10001, ids: 10001, sorted: true, digi: 10000, last: 'OZ1OLD' });
    await page.context().close();
  });

  test('an import replaces no record and leaves the entry line as the operator has it', async () => {
    const old = qso('OZ1OLD', { time: '180000', sn: '001' });
    const page = await open({ qsos: [old] });
    await page.evaluate(() => { window.before = kordel.state.qsos[0]; });
    await page.dblclick('#list .qrow');
    await page.fill('#call', 'OZ1OLDX');
    const text = '<CALL:4>OZ2B<QSO_DATE:8>20261201<TIME_ON:4>1900<BAND:2>2m<EOR>';
    await importFiles(page, [['a.adi', text]]);
    const after = await page.evaluate(() => ({
      same: kordel.state.qsos.includes(window.before), editing: kordel.editId, call: document.getElementById('call').value, sn: document.getElementById('sn').value,
    }));
    assert.deepEqual(after, { same: true, editing: old.id, call: 'OZ1OLDX', sn: '001' });
    await page.context().close();
  });
});
