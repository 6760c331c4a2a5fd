// The EDI card as the operator uses it: settings remembered per band, the band list, the file
// name, copying the equipment to all bands, and saving the file through the host, as a
// download, or as text to copy.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { browser, downloadBytes, fileUrl, host, messages, openAt, openPage, qso, stateText, textOf, useHostAndBrowser, valueOf } from '../support/harness.mjs';

useHostAndBrowser();

const NOW = new Date('2026-12-16T23:30:00Z');

async function openCard(s = {}, options = {}) {
  const page = await openAt(browser, NOW, { storage: stateText(s), ...options });
  await page.click('#tab4');
  return page;
}

const stored = (page) => page.evaluate(() => kordel.storedState());
const options = (page) => page.$$eval('#e_band option', (os) => os.map((o) => o.textContent));

async function chooseActiveBand(page, band) {
  await page.selectOption('#band', band);
}

describe('file names', () => {
  test('callsign, class and the first date of the band in the range', async () => {
    const qsos = [qso('OZ1A', { date: '20261201' }), qso('OZ2A', { date: '20261129' }), qso('OZ3A', { date: '20261120', band: '70cm' })];
    const page = await openCard({ qsos, edi: { sects: { '2m': '3H' } } });
    assert.equal(await textOf(page, 'e_fname'), 'OZ1XYZ-3H-29.11.2026.edi', 'the own call without a responsible one');

    await page.fill('#e_RCall', 'oz1abc / p');
    assert.equal(await textOf(page, 'e_fname'), 'OZ1ABC-P-3H-29.11.2026.edi');
    assert.equal((await stored(page)).edi.RCall, 'oz1abc / p');

    await page.fill('#e_from', '2026-11-30');
    assert.equal(await textOf(page, 'e_fname'), 'OZ1ABC-P-3H-01.12.2026.edi');
    await page.fill('#e_to', '2026-11-30');
    assert.equal(await textOf(page, 'e_fname'), 'OZ1ABC-P-3H-16.12.2026.edi', 'no QSO in the range: today in UTC');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('the callsign: responsible field, then the own call, then the setup field; runs of odd characters become "-"', async () => {
    const page = await openCard({ qsos: [qso('OZ1A', { date: '20261129' })], edi: { sects: { '2m': '3H' } } });
    const cases = [
      // responsible field, stored own call, own-call field, file name
      ['', '', '', '3H-29.11.2026.edi'],
      ['', '', ' oz9set ', 'OZ9SET-3H-29.11.2026.edi'],
      ['', 'OZ8MY', 'OZ9SET', 'OZ8MY-3H-29.11.2026.edi'],
      ['sm7 x', 'OZ8MY', '', 'SM7-X-3H-29.11.2026.edi'],
      ['a\\b/c:d*e?f"g<h>i|j\tk', '', '', 'A-B-C-D-E-F-G-H-I-J-K-3H-29.11.2026.edi'],
      ['/oz1abc/', '', '', '-OZ1ABC--3H-29.11.2026.edi'],
      ['   ', 'OZ8MY', '', '3H-29.11.2026.edi'],
    ];
    for (const [rcall, my, field, want] of cases) {
      const got = await page.evaluate(([rcall, my, field]) => {
        document.getElementById('e_RCall').value = rcall;
        document.getElementById('mycall').value = field;
        kordel.state.my.call = my;
        return kordel.ediFileName('2m');
      }, [rcall, my, field]);
      assert.equal(got, want, JSON.stringify([rcall, my, field]));
    }
    await page.context().close();
  });

  test('on 10m the date comes from every 10m QSO, whatever the class mode', async () => {
    const qsos = [qso('OZ1A', { band: '10m', mode: 'CW', date: '20261203' }), qso('OZ2A', { band: '10m', mode: 'SSB', date: '20261202' })];
    const page = await openCard({ qsos, band: '10m', edi: { sects: { '10m': 'A' } } });
    assert.equal(await textOf(page, 'e_fname'), 'OZ1XYZ-A-02.12.2026.edi');
    await page.context().close();
  });

  test('a band without classes leaves the class out', async () => {
    const page = await openCard({ qsos: [qso('OZ1A', { band: '20m', date: '20261129' })], band: '20m' });
    assert.equal(await textOf(page, 'e_fname'), 'OZ1XYZ-29.11.2026.edi');
    await page.context().close();
  });
});

describe('the band list', () => {
  test('bands with QSOs, the VHF bands, 10m and the active band; the EDI band follows the active band', async () => {
    const qsos = [...Array.from({ length: 12 }, (_, i) => qso('OZ' + i + 'A')), qso('G4A', { band: '20m' })];
    const page = await openCard({ qsos });
    assert.deepEqual(await options(page), ['20m (1 QSO)', '10m', '6m', '4m', '2m (12 QSO)', '70cm', '23cm', '13cm', '9cm', '6cm', '3cm', '1.2cm']);
    assert.equal(await valueOf(page, 'e_band'), '2m');

    await chooseActiveBand(page, '40m');
    assert.equal((await options(page))[0], '40m');
    assert.equal(await valueOf(page, 'e_band'), '40m');

    await page.selectOption('#e_band', '70cm');
    assert.equal(await page.evaluate(() => kordel.state.edi.band), '70cm');
    assert.equal((await stored(page)).edi.band, '70cm');
    await page.evaluate(() => kordel.render());
    assert.equal(await valueOf(page, 'e_band'), '70cm', 'the choice holds over a render');
    assert.deepEqual(await page.$$eval('#e_PSect option', (os) => os.map((o) => o.value)), ['5L', '5H', '6L', '6H', 'MGML', 'MGMH']);

    await chooseActiveBand(page, '6m');
    assert.equal(await valueOf(page, 'e_band'), '6m');
    assert.ok(!(await options(page)).includes('40m'), 'a band neither active nor logged drops out');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });
});

describe('settings', () => {
  test('common fields are stored at once and shown again after a restart', async () => {
    const page = await openCard({ edi: { RCity: 'Næstved' } });
    assert.equal(await valueOf(page, 'e_RCity'), 'Næstved');
    await page.fill('#e_RName', 'Søren');
    await page.fill('#e_TName', 'NAC OZ test');
    const edi = (await stored(page)).edi;
    assert.deepEqual([edi.RName, edi.TName, edi.RCity], ['Søren', 'NAC OZ test', 'Næstved']);
    await page.reload();
    assert.equal(await valueOf(page, 'e_RName'), 'Søren');
    assert.equal(await valueOf(page, 'e_from'), '', 'the date range is not kept');
    await page.context().close();
  });

  test('equipment is kept per band; an old common value shows where a band has none', async () => {
    const page = await openCard({ edi: { SAnte: 'old yagi', bands: { '70cm': { SAnte: '', STXEq: 'IC-910' } } } });
    assert.equal(await valueOf(page, 'e_SAnte'), 'old yagi');
    await page.fill('#e_STXEq', 'IC-9700');
    await page.fill('#e_SAntH', '10;50');
    assert.deepEqual((await stored(page)).edi.bands['2m'], { STXEq: 'IC-9700', SAntH: '10;50' });

    await page.selectOption('#e_band', '70cm');
    assert.deepEqual(await Promise.all(['e_STXEq', 'e_SAnte', 'e_SAntH'].map((id) => valueOf(page, id))), ['IC-910', '', '']);
    await page.selectOption('#e_band', '2m');
    assert.deepEqual(await Promise.all(['e_STXEq', 'e_SAnte', 'e_SAntH'].map((id) => valueOf(page, id))), ['IC-9700', 'old yagi', '10;50']);
    await page.context().close();
  });

  test('copy to all bands: every band gets the EDI band\'s five stored values, "_" is left alone', async () => {
    const page = await openCard({
      edi: {
        SAnte: 'old yagi',
        bands: { '2m': { STXEq: 'IC-9700', SPowe: '100', SAntH: '10;50' }, '70cm': { SAnte: 'x', note: 'kept' }, _: { STXEq: 'spare' } },
      },
    });
    await page.click('#e_copyAll');
    const bands = (await stored(page)).edi.bands;
    const five = { STXEq: 'IC-9700', SPowe: '100', SRXEq: '', SAnte: '', SAntH: '10;50' };
    for (const name of await page.evaluate(() => kordel.BANDS.map((b) => b.name))) {
      assert.deepEqual(bands[name], name === '70cm' ? { ...five, note: 'kept' } : five, name);
    }
    assert.deepEqual(bands._, { STXEq: 'spare' });
    assert.equal(await valueOf(page, 'e_SAnte'), '', 'the copied empty value, not the old common one');
    assert.equal(await textOf(page, 'edimsg'), 'Sender, effekt og antenne er kopieret til alle bånd.');
    assert.equal((await messages(page)).at(-1), 'Sender, effekt og antenne er kopieret til alle bånd.');
    await page.context().close();
  });
});

describe('two windows', () => {
  // Both windows on one storage, the first seeded with the stored state.
  async function twoWindows(s = {}) {
    const context = await browser.newContext({ viewport: { width: 1180, height: 820 } });
    const a = await openPage(browser, { context, storage: stateText(s) });
    const b = await openPage(browser, { context });
    for (const p of [a, b]) await p.click('#tab4');
    return { context, a, b };
  }
  const fields = (page) => page.evaluate(() => ['e_TName', 'e_RName', 'e_SAnte', 'e_band', 'e_PSect'].map((id) => document.getElementById(id).value));
  const stateEdi = (page) => page.evaluate(() => [kordel.state.edi.TName, kordel.state.edi.RName, kordel.state.edi.bands?.['2m']?.SAnte]);

  test('a setting changed in one window keeps its new value when the other writes afterwards, and both cards show it', async () => {
    const { context, a, b } = await twoWindows({ edi: { TName: 'old name', sects: { '2m': '3H', '70cm': '5H' } } });
    // The second window's active band changed: the EDI band and the class it shows follow it.
    await chooseActiveBand(b, '70cm');
    await chooseActiveBand(b, '2m');
    await a.waitForFunction(() => kordel.state.band === '2m');

    await a.fill('#e_TName', 'NAC 144 december');
    await a.fill('#e_SAnte', '2x9 el');
    await b.waitForFunction(() => kordel.state.edi.TName === 'NAC 144 december' && document.getElementById('e_TName').value === 'NAC 144 december');
    // The second window writes afterwards: a setting of its own, and a QSO.
    await b.fill('#e_RName', 'Søren');
    await b.click('#tab1');
    await b.fill('#call', 'OZ7XX');
    await b.press('#call', 'Enter');
    await b.click('#tab4');
    await a.waitForFunction(() => kordel.state.qsos.length === 1 && kordel.state.edi.RName === 'Søren');

    const want = ['NAC 144 december', 'Søren', '2x9 el'];
    for (const page of [a, b]) {
      assert.deepEqual(await stateEdi(page), want);
      assert.deepEqual(await fields(page), [...want, '2m', '3H']);
    }
    assert.deepEqual([(await stored(a)).edi.TName, (await stored(a)).edi.RName, (await stored(a)).edi.bands['2m'].SAnte], want);
    await a.reload();
    assert.deepEqual(await fields(a), [...want, '2m', '3H']);
    assert.deepEqual([...a.pageErrors, ...b.pageErrors], []);
    await context.close();
  });
});

describe('saving the file', () => {
  // Two QSOs on 2m: one scoring, one late, digital and without a locator.
  const log = { qsos: [qso('DL1AAA', { time: '220000', mode: 'DIGI', rsts: '-09', rstr: '-12' }), qso('OZ1ABC', { time: '190533', loc: 'JO65MM', sn: '001', rn: '012' })], edi: { sects: { '2m': '3H' } } };
  const SCORE = '2 QSO, 85 QSO-point + 500 i bonus (1 WWL) = 585 point. Advarsel: 1 QSO mangler gyldigt locator og får 0 point.' +
    ' Advarsel: 1 QSO ligger uden for 18:00 til 22:00 UTC. Advarsel: 1 QSO bruger anden mode end SSB eller CW.';

  const builtBytes = (page) => page.evaluate(() => [...kordel.toLatin1(kordel.buildEdi().text)]);

  test('with the host the file lands in "EDI files" next to the program', async () => {
    const page = await openCard({ ...log, edi: { ...log.edi, RName: 'Jørgen €' } });
    await page.waitForFunction(() => kordel.hasApi === true);
    await page.click('#exEdi');
    await page.waitForFunction(() => document.getElementById('edimsg').textContent !== '');
    const file = path.join(host.dir, 'EDI files', 'OZ1XYZ-3H-01.12.2026.edi');
    assert.equal(await textOf(page, 'edimsg'), 'Gemt: ' + file + '. ' + SCORE);
    const bytes = fs.readFileSync(file);
    assert.deepEqual(bytes, Buffer.from(await builtBytes(page)));
    assert.ok(bytes.includes(Buffer.from('RName=J\xf8rgen ?', 'latin1')));
    assert.equal((await messages(page)).at(-1), 'Gemt: ' + file + '. ' + SCORE);
    assert.deepEqual((await stored(page)).my, { call: 'OZ1XYZ', loc: 'JO65AA' });
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('a name the host refuses is downloaded instead', async () => {
    const page = await openCard({ ...log, edi: { ...log.edi, RCall: 'OZ1ÆØ' } });
    await page.waitForFunction(() => kordel.hasApi === true);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exEdi')]);
    const name = 'OZ1ÆØ-3H-01.12.2026.edi';
    assert.equal(download.suggestedFilename(), name);
    assert.deepEqual(await downloadBytes(download), Buffer.from(await builtBytes(page)));
    await page.waitForFunction(() => document.getElementById('edimsg').textContent !== '');
    assert.equal(await textOf(page, 'edimsg'), 'Filen ' + name + ' er hentet til din Overførsler-mappe. ' + SCORE);
    assert.ok(!fs.existsSync(path.join(host.dir, 'EDI files', name)));
    await page.context().close();
  });

  test('without the host the file is downloaded with the same bytes', async () => {
    const page = await openCard(log, { url: fileUrl() });
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exEdi')]);
    assert.equal(download.suggestedFilename(), 'OZ1XYZ-3H-01.12.2026.edi');
    assert.deepEqual(await downloadBytes(download), Buffer.from(await builtBytes(page)));
    await page.waitForFunction(() => document.getElementById('edimsg').textContent !== '');
    assert.equal(await textOf(page, 'edimsg'), 'Filen OZ1XYZ-3H-01.12.2026.edi er hentet til din Overførsler-mappe. ' + SCORE);
    assert.equal(await page.evaluate(() => document.querySelectorAll('a[download]').length), 1);
    await page.waitForFunction(() => document.querySelectorAll('a[download]').length === 0, null, { timeout: 3000 });
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('when no download can start, the text is shown selected for copying', async () => {
    const page = await openCard(log, { url: fileUrl() });
    await page.evaluate(() => { URL.createObjectURL = () => { throw new Error('no downloads here'); }; });
    await page.click('#exEdi');
    await page.waitForFunction(() => document.getElementById('edimsg').textContent !== '');
    assert.equal(await textOf(page, 'edimsg'), 'Download mislykkedes. Teksten er markeret i feltet på fanen 4:Eksport, kopiér den og gem som OZ1XYZ-3H-01.12.2026.edi. ' + SCORE);
    const out = await page.evaluate(() => {
      const out = document.getElementById('out');
      return { hidden: out.hidden, value: out.value, focused: document.activeElement === out, selected: out.selectionEnd - out.selectionStart };
    });
    assert.equal(out.hidden, false);
    // A text box gives its lines back with LF alone.
    assert.equal(out.value, (await page.evaluate(() => kordel.buildEdi().text)).replace(/\r\n/g, '\n'));
    assert.ok(out.focused);
    assert.equal(out.selected, out.value.length);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('a file that cannot be made says why, and nothing is saved', async () => {
    const page = await openCard({ ...log, my: { call: 'OZ1XYZ', loc: 'JO65' } });
    let downloads = 0;
    page.on('download', () => { downloads++; });
    await page.click('#exEdi');
    const need = 'Udfyld din egen kaldesignal og dit locator med 6 tegn (fx JO65AA) øverst på siden.';
    assert.equal(await textOf(page, 'edimsg'), need);
    assert.equal((await messages(page)).at(-1), need);
    await page.waitForTimeout(300);
    assert.equal(downloads, 0);
    await page.context().close();
  });

  test('the warnings of MGM classes and of the 10 m test', async () => {
    const page = await openCard();
    const lines = await page.evaluate(() => [
      kordel.ediScoreLine({ count: 3, pts: 0, bonus: 0, wwl: 0, bad: 0, late: 2, badMode: 1, mgm: true, ten: false }),
      kordel.ediScoreLine({ count: 3, pts: 10, bonus: 500, wwl: 1, bad: 0, late: 1, badMode: 0, mgm: false, ten: true }),
    ]);
    assert.deepEqual(lines, [
      '3 QSO, 0 QSO-point + 0 i bonus (0 WWL) = 0 point. Advarsel: 2 QSO ligger uden for 17:00 til 21:00 UTC.' +
        ' Advarsel: 1 QSO er ikke DIGI. MGM-testen tillader kun maskingenererede modes.',
      '3 QSO, 10 QSO-point + 500 i bonus (1 WWL) = 510 point. Advarsel: 1 QSO ligger uden for modens time (CW 19, SSB 20, FM 21, digital 22, dansk tid).',
    ]);
    await page.context().close();
  });
});

describe('export messages', () => {
  test('stay 30 seconds unless a newer one replaces them', async () => {
    const context = await browser.newContext();
    await context.clock.install({ time: NOW });
    const page = await openPage(browser, { context, storage: stateText() });
    await page.evaluate(() => kordel.ediSay('first'));
    await page.clock.runFor(20000);
    await page.evaluate(() => kordel.ediSay('second'));
    await page.clock.runFor(15000);
    assert.equal(await textOf(page, 'edimsg'), 'second', 'the first text\'s timer leaves the newer one');
    await page.clock.runFor(16000);
    assert.equal(await textOf(page, 'edimsg'), '');
    await context.close();
  });
});

describe('the EDI folder button', () => {
  test('shown with the host; a click has the host create and open the folder', async () => {
    const page = await openCard();
    await page.waitForFunction(() => kordel.hasApi === true);
    const folder = path.join(host.dir, 'EDI files');
    fs.rmSync(folder, { recursive: true, force: true });
    await page.click('#openEdiDir');
    const end = Date.now() + 3000;
    while (!fs.existsSync(folder) && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
    assert.ok(fs.existsSync(folder));
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('the upload links carry the organiser\'s address', async () => {
    const page = await openCard();
    const links = await page.$$eval('a.ediup', (as) => as.map((a) => [a.closest('section, .card').id, a.href]));
    assert.deepEqual(links.map((l) => l[0]), ['edicard', 'h_edi']);
    assert.ok(links.every((l) => /^https:\/\//.test(l[1]) && l[1] === links[0][1]));
    await page.context().close();
  });
});
