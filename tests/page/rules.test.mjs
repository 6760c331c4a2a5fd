// Contest rules: callsign and locator arithmetic, the classes of each band, the 10 m test,
// the NAC calendar with the today line, and the export hint.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, host, openPage, useHostAndBrowser } from '../support/harness.mjs';

useHostAndBrowser();

// The EDI card's band selector as its owner leaves it: the band among its options and chosen,
// then the class selector refilled.
async function showEdiBand(page, band) {
  await page.evaluate((band) => {
    const sel = document.getElementById('e_band');
    if (![...sel.options].some((o) => o.value === band)) sel.add(new Option(band, band));
    sel.value = band;
    kordel.refreshSect();
  }, band);
}

// The active band as the band selector shows it; the band change's own steps are not needed here.
async function chooseBand(page, band) {
  await page.evaluate((band) => {
    const sel = document.getElementById('band');
    if (![...sel.options].some((o) => o.value === band)) sel.add(new Option(band, band));
    sel.value = band;
  }, band);
}

describe('callsigns and locators', () => {
  let page;
  before(async () => { page = await openPage(browser); });
  after(async () => { await page.context().close(); });

  test('myLoc: the setup field first, blanks there do not fall back', async () => {
    const cases = [[' jo65aa ', 'JO45UN', 'JO65AA'], ['', 'jo45un', 'JO45UN'], ['   ', 'JO45UN', ''], ['', '', '']];
    for (const [field, stored, want] of cases) {
      const got = await page.evaluate(([field, stored]) => {
        document.getElementById('myloc').value = field;
        kordel.state.my.loc = stored;
        return kordel.myLoc();
      }, [field, stored]);
      assert.equal(got, want, JSON.stringify([field, stored]));
    }
  });
});

describe('classes', () => {
  test('the class selector follows the EDI band and carries MGM classes over', async () => {
    const page = await openPage(browser, { storage: JSON.stringify({ qsos: [], edi: { sects: { '2m': 'MGMH' } } }) });
    await showEdiBand(page, '2m');
    const options = await page.$$eval('#e_PSect option', (os) => os.map((o) => [o.value, o.textContent]));
    assert.deepEqual(options.map((o) => o[0]), ['3L', '3H', '4L', '4H', 'MGML', 'MGMH']);
    assert.equal(options[0][1], '3L (enkelt, under 100 W)');
    assert.equal(await page.inputValue('#e_PSect'), 'MGMH');

    await showEdiBand(page, '70cm');
    assert.equal(await page.inputValue('#e_PSect'), 'MGMH');
    assert.equal(await page.evaluate(() => kordel.state.edi.PSect), 'MGMH');
    assert.equal(await page.evaluate(() => kordel.sectFor('70cm')), 'MGMH');
    assert.equal(await page.evaluate(() => kordel.state.edi.sects['70cm']), undefined, 'only shown, not stored');

    await page.evaluate(() => { kordel.state.edi.sects['2m'] = '3H'; });
    await showEdiBand(page, '2m');
    await showEdiBand(page, '70cm');
    assert.equal(await page.inputValue('#e_PSect'), '5L');

    await showEdiBand(page, '20m');
    assert.equal(await page.$$eval('#e_PSect option', (os) => os.length), 0);
    assert.equal(await page.evaluate(() => [kordel.state.edi.PSect, kordel.sectFor('20m')].join('|')), '|');
    assert.equal(await page.evaluate(() => kordel.sectFor('70cm')), '', 'neither stored nor shown');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('the stored class wins, and a stored value that is not a class text is ignored', async () => {
    const page = await openPage(browser, { storage: JSON.stringify({ qsos: [], edi: { sects: { '2m': '4L', '6m': 7 } } }) });
    await showEdiBand(page, '2m');
    await page.evaluate(() => { document.getElementById('e_PSect').value = '3L'; });
    assert.equal(await page.evaluate(() => kordel.sectFor('2m')), '4L');
    await showEdiBand(page, '6m');
    assert.equal(await page.evaluate(() => kordel.sectFor('6m')), '1L');
    assert.equal(await page.evaluate(() => kordel.sectFor('constructor')), '');
    await page.context().close();
  });
});

describe('the 10 m test', () => {
  test('no stored class on 10m is class A without FM; choosing C offers FM and is remembered', async () => {
    const page = await openPage(browser);
    await chooseBand(page, '10m');
    await showEdiBand(page, '10m');
    assert.equal(await page.evaluate(() => document.getElementById('e_note10').hidden), false);
    assert.deepEqual(await page.evaluate(() => [kordel.sectFor('10m'), kordel.tenCls('10m')]), ['A', 'CW']);
    assert.deepEqual(await page.evaluate(() => kordel.modesFor('10m')), ['SSB', 'CW', 'DIGI']);

    await page.click('#tab4');
    await page.selectOption('#e_PSect', 'C');
    assert.deepEqual(await page.evaluate(() => kordel.modesFor('10m')), ['SSB', 'CW', 'FM', 'DIGI']);
    assert.deepEqual(await page.$$eval('#mode option', (os) => os.map((o) => o.value)), ['SSB', 'CW', 'FM', 'DIGI']);
    assert.equal(await page.textContent('#sc_class'), 'C');
    const stored = await page.evaluate(() => kordel.storedState());
    assert.deepEqual([stored.edi.sects['10m'], stored.edi.PSect], ['C', 'C']);

    await showEdiBand(page, '2m');
    assert.equal(await page.evaluate(() => document.getElementById('e_note10').hidden), true);
    assert.equal(await page.evaluate(() => kordel.sectFor('10m')), 'C', 'stored, so independent of the EDI band');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('class to mode, and the dupe key with the mode on 10m only', async () => {
    const page = await openPage(browser);
    const got = await page.evaluate(() => {
      const out = {};
      for (const cls of ['A', 'B', 'C', 'D', 'E', '']) {
        kordel.state.edi.sects = { '10m': cls, '2m': '3L' };
        out[cls || 'none'] = kordel.tenCls('10m');
      }
      out.other = kordel.tenCls('2m');
      out.keys = [kordel.dupKey('10m', 'CW', 'oz1abc/p'), kordel.dupKey('2m', 'CW', 'OZ1ABC/P'), kordel.dupKey('10m', undefined, 'OZ1ABC')];
      return out;
    });
    assert.deepEqual(got, { A: 'CW', B: 'SSB', C: 'FM', D: 'DIGI', E: '', none: '', other: '', keys: ['OZ1ABC|CW', 'OZ1ABC', 'OZ1ABC|'] });
    await page.context().close();
  });

  test('MGM classes measure to the square', async () => {
    const page = await openPage(browser, { storage: JSON.stringify({ qsos: [], edi: { sects: { '2m': 'MGML', '70cm': '5L' } } }) });
    const got = await page.evaluate(() => [kordel.isMgm('2m'), kordel.sl('2m', 'JO65AB'), kordel.isMgm('70cm'), kordel.sl('70cm', 'JO65AB'), kordel.sl('2m'), kordel.sl('23cm', 'jo65ab')]);
    assert.deepEqual(got, [true, 'JO65', false, 'JO65AB', '', 'jo65ab']);
    await page.context().close();
  });
});

describe('the calendar', () => {
  let page;
  before(async () => { page = await openPage(browser); });
  after(async () => { await page.context().close(); });

  test('the list on 1 December 2026', async () => {
    await page.clock.setFixedTime(new Date('2026-12-01T12:00:00Z'));
    const rows = await page.evaluate(() => {
      kordel.renderCal();
      return [...document.querySelectorAll('#callist .item')].map((r) => r.innerHTML);
    });
    const nac = '19:00 til 23:00 DNT', mgm = '17:00 til 21:00 UTC', ten = 'dansk tid: CW 19, SSB 20, FM 21, digital 22 (en time hver)';
    const want = [
      ['tir. 2026-12-01', 'NAC 144 MHz', nac], ['ons. 2026-12-02', 'NAC MGM 144 MHz', mgm],
      ['tor. 2026-12-03', 'NAC 10 m (28 MHz)', ten], ['tir. 2026-12-08', 'NAC 432 MHz', nac],
      ['ons. 2026-12-09', 'NAC MGM 432 MHz', mgm], ['tor. 2026-12-10', 'NAC 50 MHz', nac],
      ['tir. 2026-12-15', 'NAC 1,3 GHz', nac], ['ons. 2026-12-16', 'NAC MGM 1,3 GHz', mgm],
      ['tor. 2026-12-17', 'NAC 70 MHz', nac], ['tir. 2026-12-22', 'NAC mikrobølge', '19:00 til 23:00 DNT (ikke 24/12)'],
      ['tir. 2027-01-05', 'NAC 144 MHz', nac], ['ons. 2027-01-06', 'NAC MGM 144 MHz', mgm],
      ['tor. 2027-01-07', 'NAC 10 m (28 MHz)', ten], ['tir. 2027-01-12', 'NAC 432 MHz', nac],
    ].map(([day, n, t]) => `<span>${day}</span> · <b>${n}</b> · ${t}`);
    assert.deepEqual(rows, want);
  });

  test('a DNT evening late in UTC already counts as the next day', async () => {
    await page.clock.setFixedTime(new Date('2026-11-30T23:30:00Z'));
    const first = await page.evaluate(() => { kordel.renderCal(); return document.querySelector('#callist .item span').textContent; });
    assert.equal(first, 'tir. 2026-12-01');
  });
});

describe('the today line', () => {
  let page;
  before(async () => { page = await openPage(browser); });
  after(async () => { await page.context().close(); });

  async function hintAt(iso, band) {
    await page.clock.setFixedTime(new Date(iso));
    await chooseBand(page, band);
    return page.evaluate(() => {
      kordel.updateTestHint();
      const el = document.getElementById('testhint');
      return {
        hidden: el.hidden, cls: el.className, text: el.textContent,
        buttons: [...el.querySelectorAll('button')].map((b) => [b.type, b.className, b.dataset.band, b.textContent]),
        bold: [...el.querySelectorAll('b')].map((b) => b.textContent),
      };
    });
  }

  test('the fourth Tuesday with a microwave band: the band fits', async () => {
    const h = await hintAt('2026-12-22T18:00:00Z', '9cm');
    assert.equal(h.hidden, false);
    assert.equal(h.cls, 'dupe ok');
    assert.equal(h.text, 'I dag (tirsdag) er der: NAC mikrobølge (19:00 til 23:00 DNT (ikke 24/12)). Aktivt bånd 9cm passer.');
    assert.deepEqual(h.bold, ['NAC mikrobølge']);
    assert.deepEqual(h.buttons, []);
  });

  test('the fourth Tuesday with 2m: one button offers 13cm', async () => {
    const h = await hintAt('2026-12-22T18:00:00Z', '2m');
    assert.equal(h.cls, 'dupe bad');
    assert.equal(h.text, 'I dag (tirsdag) er der: NAC mikrobølge (19:00 til 23:00 DNT (ikke 24/12)). Du logger på 2m. Skift til 13cm ');
    assert.deepEqual(h.buttons, [['button', 'lnk', '13cm', 'Skift til 13cm']]);
  });

  test('23:30 UTC on a Monday shows Tuesday\'s test', async () => {
    const h = await hintAt('2026-11-30T23:30:00Z', '2m');
    assert.equal(h.text, 'I dag (tirsdag) er der: NAC 144 MHz (19:00 til 23:00 DNT). Aktivt bånd 2m passer.');
    const before = await hintAt('2026-11-30T22:59:00Z', '2m');
    assert.deepEqual([before.hidden, before.text], [true, ''], 'still Monday in DNT: no test');
  });

  test('Christmas Eve 2024 has no line', async () => {
    const h = await hintAt('2024-12-24T18:00:00Z', '13cm');
    assert.deepEqual([h.hidden, h.text], [true, '']);
  });
});

describe('the export hint', () => {
  const qso = (band, date) => ({ id: band + date, call: 'OZ1ABC', band, mode: 'SSB', date, time: '190000', loc: 'JO65MM' });
  const log = [qso('2m', '20261208'), qso('2m', '20261201'), qso('70cm', '20261124'), qso('9cm', '20261222'), qso('6m', '20261205'), qso('2m', 'bad')];

  test('the first QSO of the EDI band names its test and its classes', async () => {
    const page = await openPage(browser, { storage: JSON.stringify({ qsos: log }) });
    const hint = async (band) => {
      await showEdiBand(page, band);
      return page.evaluate(() => { kordel.updateEdiHint(); const el = document.getElementById('e_hint'); return [el.hidden, el.innerHTML]; });
    };
    assert.deepEqual(await hint('2m'), [false,
      'Første QSO på 2m er fra tirsdag 2026-12-01. Det passer til <b>NAC 144 MHz</b>. Vælg klasse 3L, 3H, 4L eller 4H.']);
    assert.deepEqual(await hint('9cm'), [false,
      'Første QSO på 9cm er fra tirsdag 2026-12-22. Det passer til <b>NAC mikrobølge</b>. Vælg klasse 72 til 76 efter bånd.']);
    assert.deepEqual(await hint('6m'), [false,
      'Første QSO på 6m er fra lørdag 2026-12-05. Datoen passer ikke til nogen kendt test på dette bånd. Tjek, at du har valgt det rigtige bånd, og at datointervallet er rigtigt.']);
    assert.deepEqual(await hint('70cm'), [false,
      'Første QSO på 70cm er fra tirsdag 2026-11-24. Datoen passer ikke til nogen kendt test på dette bånd. Tjek, at du har valgt det rigtige bånd, og at datointervallet er rigtigt.'],
      'the microwave evening is not a 70cm test');
    assert.equal((await hint('23cm'))[0], true, 'no QSO on the band: no hint');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });
});
