// The REG1TEST file of one band: header, QSO lines, points, warnings, the cleaning and number
// rules and the Latin-1 encoding. The whole file is compared with a fixture written by hand.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { browser, openPage, qso, stateText, useHostAndBrowser } from '../support/harness.mjs';

const FIXTURES = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures');

let page;
useHostAndBrowser({ ready: async () => { page = await openPage(browser, { storage: stateText() }); } });

// A log and its settings as the operator leaves them: own station in the setup fields, the
// active band chosen (the EDI band follows it), the date range in the card.
async function useLog(log) {
  const o = { call: 'OZ7EDI', loc: 'JO65AA', band: '2m', sects: {}, edi: {}, from: '', to: '', ...log };
  await page.evaluate((o) => {
    kordel.state.qsos = o.qsos;
    kordel.state.edi = { ...o.edi, sects: o.sects };
    document.getElementById('mycall').value = o.call;
    document.getElementById('myloc').value = o.loc;
    document.getElementById('e_from').value = o.from;
    document.getElementById('e_to').value = o.to;
    document.getElementById('band').value = o.band;
    kordel.bandChanged();
  }, o);
}

// buildEdi's result: the error text, or the figures with the text split into its lines.
async function build(log) {
  await useLog(log);
  const r = await page.evaluate(() => kordel.buildEdi());
  if (typeof r === 'string') return r;
  assert.ok(r.text.endsWith('\r\n'), 'the last line ends with CR LF');
  const lines = r.text.split('\r\n').slice(0, -1);
  assert.ok(lines.every((l) => !/[\r\n]/.test(l)), 'no bare CR or LF');
  const header = Object.fromEntries(lines.slice(1, lines.indexOf('[Remarks]')).map((l) => [l.slice(0, 5), l.slice(6)]));
  const start = lines.findIndex((l) => l.startsWith('[QSORecords;'));
  return { ...r, lines, header, qsoLines: lines.slice(start + 1, -1) };
}

const fields = (line) => line.split(';');

describe('the whole file', () => {
  test('a small 2m log gives the hand-written file byte for byte', async () => {
    // Stored newest first, as the log keeps them.
    const qsos = [
      qso('LA9ZZ', { date: '20261202', time: '000500', sn: '006' }),
      qso('G4XYZ', { time: '220000', loc: 'IO91WM', sn: '5' }),
      qso('DL1AAA', { time: '200000', mode: 'DIGI', rsts: '-09', rstr: '-12', loc: 'JO54', sn: '1234' }),
      qso('OZ1ABC/P', { time: '193000', loc: 'JO65MM', sn: '003' }),
      qso('SM7XYZ', { time: '191200', mode: 'CW', rsts: '559', rstr: '559', loc: 'jo65', sn: '2', rn: '7' }),
      qso('OZ1ABC', { time: '190533', loc: 'JO65MM', sn: '001', rn: '012' }),
    ];
    const edi = {
      PClub: 'EDR;Nord', RName: 'Søren Ærø €uro', RCall: ' oz2rsp ', RAdr1: 'Vej 1;\r\nst.', RPoCo: '4700',
      RCity: 'Næstved', RCoun: 'Denmark', RHBBS: 'oz2rsp@example.dk', SAnte: '17 el Yagi',
      bands: { '2m': { STXEq: 'IC-9700', SPowe: '100', SAntH: '10;50' }, '70cm': { SAnte: 'not this one' } },
    };
    await useLog({ qsos, edi, sects: { '2m': '3H' } });
    const r = await page.evaluate(() => {
      const r = kordel.buildEdi();
      return { ...r, bytes: [...kordel.toLatin1(r.text)] };
    });
    const want = fs.readFileSync(path.join(FIXTURES, 'nac-2m-3h.edi'));
    assert.equal(Buffer.from(r.bytes).toString('latin1'), want.toString('latin1'));
    assert.deepEqual(Buffer.from(r.bytes), want);
    assert.deepEqual({ count: r.count, pts: r.pts, bonus: r.bonus, wwl: r.wwl, bad: r.bad, late: r.late, badMode: r.badMode, band: r.band, mgm: r.mgm, ten: r.ten },
      { count: 6, pts: 1152, bonus: 1500, wwl: 3, bad: 1, late: 2, badMode: 1, band: '2m', mgm: false, ten: false });
    assert.deepEqual(await page.evaluate(() => kordel.state.my), { call: 'OZ7EDI', loc: 'JO65AA' });
  });

  test('the example line', async () => {
    const r = await build({ call: 'OZ9ZZZ', qsos: [qso('OZ1ABC', { time: '190533', loc: 'JO65MM', sn: '001', rn: '012' })] });
    assert.deepEqual(r.qsoLines, ['261201;1905;OZ1ABC;1;59;001;59;012;;JO65MM;85;;N;;']);
  });
});

describe('rules of the file', () => {
  test('settings lose separators and line breaks; the antenna height keeps its ";"', async () => {
    const r = await build({
      qsos: [qso('OZ1ABC', { loc: 'JO65MM' })],
      edi: { TName: ' Test;\nOne ', STXEq: 'old', bands: { '2m': { STXEq: 'FT-991;\r\nPA', SAntH: ' 10;50\r\n' } } },
    });
    assert.equal(r.header.TName, 'Test  One');
    assert.equal(r.header.STXEq, 'FT-991   PA', 'the band record wins over the old common value');
    assert.equal(r.header.SAntH, '10;50');
    assert.equal(r.header.RCall, 'OZ7EDI', 'the own call stands in for the responsible one');
    assert.equal(r.header.MOpe1, 'OZ7EDI');
    const sect = await page.evaluate(() => {
      document.getElementById('e_PSect').replaceChildren();
      return /^PSect=(.*)$/m.exec(kordel.buildEdi().text)[1];
    });
    assert.equal(sect, '3L', 'an empty class selector: the first class of the band');
  });

  test('a logged call with a separator or line break cannot shift or add fields', async () => {
    const r = await build({ qsos: [qso('OZ1;ABC\r\nX', { loc: 'JO65MM' })] });
    assert.equal(r.qsoLines.length, 1);
    assert.equal(fields(r.qsoLines[0]).length, 15);
    assert.equal(r.header.CODXC, 'OZ1 ABC  X;JO65MM;85');
  });

  test('dupes, QSOs without locator, ODX ties', async () => {
    const r = await build({
      qsos: [
        qso('OZ2B', { time: '200000', loc: 'JO65MM' }),
        qso('OZ1A/P', { time: '195000', loc: 'JO75MM' }),
        qso('SM7X', { time: '194000', loc: 'XX99' }),
        qso('OZ3C', { time: '193000', loc: '' }),
        qso('OZ1A', { time: '192000', loc: 'JO75MM' }),
      ],
    });
    assert.deepEqual(r.qsoLines.map((l) => { const f = fields(l); return [f[2], f[9], f[10], f[12], f[14]]; }), [
      ['OZ1A', 'JO75MM', '198', 'N', ''],
      ['OZ3C', '', '0', '', ''],
      ['SM7X', 'XX99', '0', '', ''],
      ['OZ1A/P', 'JO75MM', '0', '', 'D'],
      ['OZ2B', 'JO65MM', '85', 'N', ''],
    ]);
    assert.equal(r.bad, 2);
    assert.equal(r.header.CQSOs, '5;1', 'dupes included');
    assert.equal(r.header.CODXC, 'OZ1A;JO75MM;198');

    const tie = await build({ qsos: [qso('OZ2B', { time: '200000', loc: 'JO65MM' }), qso('OZ1A', { time: '193000', loc: 'JO65MM' })] });
    assert.equal(tie.header.CODXC, 'OZ1A;JO65MM;85', 'the older of two equal distances');
  });

  test('without a scoring QSO', async () => {
    const r = await build({ qsos: [qso('OZ1A', { loc: '' })] });
    assert.deepEqual([r.header.CODXC, r.header.CToSc, r.header.CQSOP, r.header.CWWLs, r.header.CWWLB], [';;0', '0', '0', '0;500;1', '0']);
  });

  test('late QSOs and modes the contest does not allow', async () => {
    const cases = [
      // band, class, time, mode, late, bad mode
      ['2m', '3H', '220000', 'SSB', 1, 0],
      ['2m', '3H', '175900', 'CW', 1, 0],
      ['2m', '3H', '180000', 'SSB', 0, 0],
      ['2m', '3H', '215959', 'SSB', 0, 0],
      ['2m', '3H', '190000', 'DIGI', 0, 1],
      ['6m', '1L', '190000', 'DIGI', 0, 0],
      ['4m', '70', '190000', 'DIGI', 0, 0],
      ['2m', 'MGML', '170000', 'DIGI', 0, 0],
      ['2m', 'MGML', '205900', 'DIGI', 0, 0],
      ['2m', 'MGML', '210000', 'DIGI', 1, 0],
      ['2m', 'MGML', '165900', 'DIGI', 1, 0],
      ['70cm', 'MGMH', '180000', 'SSB', 0, 1],
    ];
    for (const [band, cls, time, mode, late, badMode] of cases) {
      const r = await build({ band, sects: { [band]: cls }, qsos: [qso('OZ1A', { band, time, mode, loc: 'JO65MM' })] });
      assert.deepEqual([r.late, r.badMode], [late, badMode], `${band} ${cls} ${time} ${mode}`);
      assert.equal(fields(r.qsoLines[0])[10], '85', 'warned QSOs keep their points');
      if (mode === 'DIGI') assert.equal(fields(r.qsoLines[0])[3], '0');
    }
  });

  test('mode codes', async () => {
    const modes = ['SSB', 'CW', 'AM', 'FM', 'RTTY', 'DIGI', 'FT8', '', 'constructor'];
    const r = await build({ band: '6m', qsos: modes.map((mode, i) => qso('OZ' + i + 'A', { band: '6m', mode, time: '19' + (10 + i) + '00' })).reverse() });
    assert.deepEqual(r.qsoLines.map((l) => fields(l)[3]), ['1', '2', '5', '6', '7', '0', '0', '0', '0']);
  });

  test('MGMH on 23cm', async () => {
    const r = await build({ band: '23cm', sects: { '23cm': 'MGMH' }, qsos: [qso('OZ1A', { band: '23cm', mode: 'DIGI', time: '180000', rsts: '-09', rstr: '-15', loc: 'JO65AB', sn: '12', rn: '7' })] });
    assert.equal(r.header.PBand, '1,3 GHz');
    assert.equal(r.header.TName, 'NAC MGM OZ 1296 MHz');
    assert.equal(r.header.PSect, 'MGMH');
    assert.deepEqual(r.qsoLines, ['261201;1800;OZ1A;0;-09;000;-15;000;;JO65AB;85;;N;;'], 'scored to JO65MM, written as logged');
    assert.equal(r.header.CODXC, 'OZ1A;JO65AB;85');
    assert.equal(r.mgm, true);
  });

  test('default contest names and band texts', async () => {
    const cases = [
      ['2m', '3H', 'NAC OZ 144 MHz', '144 MHz'],
      ['2m', 'MGML', 'NAC MGM OZ 144 MHz', '144 MHz'],
      ['23cm', '7S', 'NAC OZ 1296 MHz', '1296 MHz'],
      ['13cm', '72', 'NAC OZ 2320 MHz', '2320 MHz'],
      ['10m', 'E', 'NAC 10m OZ', '28 MHz'],
      ['20m', '', 'NAC OZ 20m', '20m'],
    ];
    for (const [band, cls, name, pband] of cases) {
      const r = await build({ band, sects: cls ? { [band]: cls } : {}, qsos: [qso('OZ1A', { band, loc: 'JO65MM' })] });
      assert.deepEqual([r.header.TName, r.header.PBand, r.header.PSect], [name, pband, cls], band + ' ' + cls);
    }
  });

  test('the microwave factor', async () => {
    const r = await build({ band: '3cm', qsos: [qso('OZ1A', { band: '3cm', loc: 'JO65MM' })] });
    assert.equal(fields(r.qsoLines[0])[10], '425');
    assert.equal(r.header.CQSOP, '425');
    assert.equal(r.header.CODXC, 'OZ1A;JO65MM;85', 'the ODX without the factor');
  });
});

describe('10 m', () => {
  // The same station in CW and SSB, a third QSO in FM; times in Danish winter time (UTC+1).
  const log = [
    qso('OZ1A', { band: '10m', mode: 'FM', time: '200500', loc: 'JO65MM' }),
    qso('OZ1A/P', { band: '10m', mode: 'SSB', time: '191000', loc: 'JO65MM' }),
    qso('OZ1A', { band: '10m', mode: 'CW', time: '181000', loc: 'JO65MM', sn: '1', rn: '5' }),
    qso('OZ1A', { band: '10m', mode: 'SSB', time: '180500', loc: 'JO65MM', date: '20261130' }),
  ];

  test('class E exports every 10m QSO; the same station in two modes scores twice', async () => {
    const r = await build({ band: '10m', sects: { '10m': 'E' }, qsos: log.slice(0, 3) });
    assert.deepEqual(r.qsoLines, [
      '261201;1810;OZ1A;2;59;000;59;000;;JO65MM;85;;N;;',
      '261201;1910;OZ1A/P;1;59;000;59;000;;JO65MM;85;;;;',
      '261201;2005;OZ1A;6;59;000;59;000;;JO65MM;85;;;;',
    ]);
    assert.deepEqual([r.late, r.badMode, r.ten], [0, 0, true]);
  });

  test('class A takes the CW QSOs only, and an SSB QSO in the CW hour is late', async () => {
    const a = await build({ band: '10m', sects: { '10m': 'A' }, qsos: log.slice(0, 3) });
    assert.equal(a.count, 1);
    assert.equal(a.header.PSect, 'A');
    const b = await build({ band: '10m', sects: { '10m': 'B' }, qsos: log });
    assert.deepEqual([b.count, b.late], [2, 1]);
  });

  test('without a QSO in the range the message names the band, and on 10m the class', async () => {
    assert.equal(await build({ band: '10m', sects: { '10m': 'A' }, qsos: log.slice(1, 2) }),
      'Ingen QSO på 10m i CW (klasse A) i det valgte datointerval.');
    assert.equal(await build({ band: '2m', qsos: [qso('OZ1A', { date: '20261130' }), qso('OZ2A', { date: '20261202' })], from: '2026-12-01', to: '2026-12-01' }),
      'Ingen QSO på 2m i det valgte datointerval.');
    const inRange = await build({ band: '2m', qsos: [qso('OZ3A', { date: '20261202' }), qso('OZ1A', { date: '20261130' }), qso('OZ2A', { date: '20261201' })], from: '2026-12-01', to: '2026-12-02' });
    assert.deepEqual(inRange.qsoLines.map((l) => fields(l)[2]), ['OZ2A', 'OZ3A'], 'both bounds inclusive');
    assert.equal(inRange.header.TDate, '20261201;20261202');
  });
});

describe('refusals', () => {
  test('the own station must be complete', async () => {
    const need = 'Udfyld din egen kaldesignal og dit locator med 6 tegn (fx JO65AA) øverst på siden.';
    const qsos = [qso('OZ1A', { loc: 'JO65MM' })];
    for (const [call, loc] of [['', 'JO65AA'], ['OZ7EDI', 'JO65'], ['OZ7EDI', 'JO65AA1'], ['OZ7EDI', 'ZZ65AA'], ['  ', 'JO65AA']]) {
      assert.equal(await build({ call, loc, qsos }), need, `${call}|${loc}`);
    }
    const r = await build({ call: ' oz7edi ', loc: ' jo65aa ', qsos });
    assert.deepEqual([r.header.PCall, r.header.PWWLo], ['OZ7EDI', 'JO65AA']);
  });

  test('no EDI band', async () => {
    await useLog({ qsos: [] });
    const r = await page.evaluate(() => {
      document.getElementById('e_band').replaceChildren();
      return kordel.buildEdi();
    });
    assert.equal(r, 'Der er ingen QSO med bånd i loggen.');
    assert.deepEqual(page.pageErrors, []);
  });
});
