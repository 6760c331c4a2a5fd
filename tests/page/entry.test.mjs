// The entry line: typing and saving a contact, reports and their splitting, serial numbers,
// band and mode selection, the duplicate line, and editing a logged QSO.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, host, messages, openAt, openPage, qso, rows, stateText, textOf, useHostAndBrowser, valueOf } from '../support/harness.mjs';

useHostAndBrowser();

const NOW = new Date('2026-12-16T19:05:30Z');

async function open(s = {}) {
  const page = await openAt(browser, NOW, { storage: stateText(s) });
  await page.focus('#call');
  return page;
}

const logged = (page) => page.evaluate(() => kordel.state.qsos);

describe('saving a contact', () => {
  test('a QSO typed as one line heads the list and the message gives its points', async () => {
    // JO43MW to JO65MM is 311.x km: 312 points in a field not worked before.
    const page = await open({ my: { call: 'OZ1XYZ', loc: 'JO43MW' }, qsos: [qso('SM7AAA', { loc: 'JO77GA', time: '180000' })] });
    await page.keyboard.type('oz1abc 59 ');
    await page.keyboard.press('Space'); // keeps the proposed 002
    await page.keyboard.type('57023 '); // splits and moves to the received number, 023 selected
    await page.keyboard.press('Space');
    await page.keyboard.type('jo65 Jens');
    await page.keyboard.press('Enter');

    const [first] = await rows(page);
    assert.deepEqual(first.slice(0, 9), ['19:05', 'OZ1ABC', 'SSB', '59 002', '57 023', 'JO65MM', '312/312', first[7], 'N']);
    assert.match(first[7], /^\d{1,3}$/);
    assert.equal(first[9], 'JensRetSlet');
    assert.equal((await messages(page)).at(-1), 'Gemt OZ1ABC JO65MM 312 point · nyt felt');

    const [q] = await logged(page);
    assert.deepEqual({ ...q, id: undefined }, {
      id: undefined, call: 'OZ1ABC', date: '20261216', time: '190530', freq: '144', band: '2m', mode: 'SSB', rsts: '59', rstr: '57',
      loc: 'JO65MM', name: 'Jens', qth: '', comment: '', sn: '002', rn: '023',
    });
    assert.equal((await page.evaluate(() => kordel.storedState())).qsos[0].call, 'OZ1ABC');

    // The line is cleared for the next contact, with the next number and the cleared placeholders.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'call');
    for (const id of ['call', 'rn', 'loc', 'name', 'qth', 'comment']) assert.equal(await valueOf(page, id), '', id);
    assert.equal(await valueOf(page, 'sn'), '003');
    assert.equal(await valueOf(page, 'rstr'), '59');
    assert.deepEqual(await page.evaluate(() => ['loc', 'name', 'qth'].map((id) => document.getElementById(id).placeholder)), ['JO65', '', '']);
    assert.equal(await textOf(page, 'dupe'), '');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('the message for a dupe and for a QSO without usable locator is a warning', async () => {
    const page = await open({ qsos: [qso('OZ1ABC', { loc: 'JO55WM' })] });
    await page.keyboard.type('OZ1ABC');
    await page.keyboard.press('Enter');
    await page.keyboard.type('OZ2BBB');
    await page.keyboard.press('Enter');
    const lines = await page.evaluate(() => [...document.querySelectorAll('#msgs > div')].slice(-2).map((d) => [d.textContent.slice(6), d.className]));
    assert.deepEqual(lines, [['Gemt OZ1ABC DUPE, 0 point', 'warn'], ['Gemt OZ2BBB mangler gyldig locator', 'warn']]);
    await page.context().close();
  });

  test('Enter with an empty call does nothing', async () => {
    const page = await open();
    const before = await messages(page);
    await page.keyboard.press('Space');
    await page.keyboard.press('Enter');
    assert.deepEqual(await logged(page), []);
    assert.deepEqual(await messages(page), before);
    await page.context().close();
  });
});

describe('reports', () => {
  // [mode, typed into rstr, how the field is left, rstr after, rn after]
  const cases = [
    ['SSB', '56001', 'leave', '56', '001'],
    ['SSB', '56001', 'space', '56', '001'],
    ['SSB', '56001', 'enter', '56', '001'],
    ['SSB', '59 001', 'leave', '59', '001'],
    ['SSB', '5', 'leave', '5', ''],
    ['SSB', '56a01', 'leave', '56a01', ''],
    ['CW', '579012', 'space', '579', '012'],
    ['CW', '579', 'leave', '579', ''],
    ['DIGI', '56001', 'space', '56001', ''],
    ['DIGI', '56001', 'enter', '56001', ''],
  ];
  test('a combined report splits into report and number by the mode', async () => {
    const page = await open();
    for (const [mode, typed, how, rstr, rn] of cases) {
      const label = `${mode} ${typed} ${how}`;
      await page.selectOption('#mode', mode);
      await page.fill('#call', 'OZ1ABC');
      await page.fill('#rn', '');
      await page.fill('#rstr', typed);
      if (how === 'leave') await page.click('#comment');
      if (how === 'space') await page.keyboard.press('Space');
      if (how === 'enter') {
        await page.keyboard.press('Enter');
        const [q] = await logged(page);
        assert.deepEqual([q.rstr, q.rn], [rstr, rn], label);
        continue;
      }
      assert.deepEqual([await valueOf(page, 'rstr'), await valueOf(page, 'rn')], [rstr, rn], label);
    }
    await page.context().close();
  });

  test('the sent report splits into the sent number', async () => {
    const page = await open();
    await page.selectOption('#mode', 'CW');
    await page.fill('#rsts', '599123');
    await page.click('#loc');
    assert.deepEqual([await valueOf(page, 'rsts'), await valueOf(page, 'sn')], ['599', '123']);
    await page.context().close();
  });

  test('a mode change overwrites the reports, a band change only when the mode list changes', async () => {
    const page = await open({ edi: { sects: { '10m': 'C' } } });
    assert.deepEqual([await valueOf(page, 'rsts'), await valueOf(page, 'rstr')], ['59', '59']);
    await page.fill('#rstr', '57');
    await page.selectOption('#mode', 'CW');
    assert.deepEqual([await valueOf(page, 'rsts'), await valueOf(page, 'rstr')], ['559', '559']);
    await page.selectOption('#mode', 'DIGI');
    assert.deepEqual([await valueOf(page, 'rsts'), await valueOf(page, 'rstr')], ['', '']);
    await page.selectOption('#mode', 'SSB');
    await page.fill('#rstr', '57');
    await page.selectOption('#band', '70cm');
    assert.equal(await valueOf(page, 'rstr'), '57', 'same mode list: reports kept');
    await page.selectOption('#band', '10m');
    assert.equal(await valueOf(page, 'rstr'), '59', 'class C on 10m offers FM: list rebuilt, reports reset');
    assert.deepEqual(await page.evaluate(() => [...document.getElementById('mode').options].map((o) => o.value)), ['SSB', 'CW', 'FM', 'DIGI']);
    assert.deepEqual(await messages(page).then((m) => m.slice(-3)), ['Mode: SSB', 'Aktivt bånd: 70cm (432 MHz)', 'Aktivt bånd: 10m (28 MHz)']);
    await page.context().close();
  });
});

describe('serial numbers', () => {
  test('the first QSO on a band gets 001, the thousandth 1000; duplicates and all modes count', async () => {
    const many = Array.from({ length: 999 }, (_, i) => qso('OZ' + i + 'AA', { mode: i % 2 ? 'CW' : 'SSB' }));
    many.push(qso('OZ1NOB', { band: '' }));
    const page = await open({ qsos: many });
    assert.equal(await valueOf(page, 'sn'), '1000');
    assert.equal(await textOf(page, 'tu_big'), '1000');
    await page.selectOption('#band', '70cm');
    assert.equal(await valueOf(page, 'sn'), '001');
    await page.keyboard.press('Escape');
    await page.keyboard.type('OZ1ABC');
    await page.keyboard.press('Enter');
    assert.equal(await valueOf(page, 'sn'), '002');
    await page.context().close();
  });
});

describe('band and frequency', () => {
  test('typing 144 in the frequency field passes 20m on the way to 2m', async () => {
    const page = await open();
    await page.fill('#freq', '');
    await page.click('#freq');
    await page.keyboard.type('144');
    assert.equal(await valueOf(page, 'band'), '2m');
    assert.equal(await valueOf(page, 'freq'), '144');
    assert.deepEqual((await messages(page)).slice(-2), ['Aktivt bånd: 20m', 'Aktivt bånd: 2m (144 MHz)']);
    await page.keyboard.type(',3');
    await page.fill('#freq', 'abc');
    await page.dispatchEvent('#freq', 'input');
    assert.equal(await valueOf(page, 'band'), '2m', 'text without a number changes no band');
    await page.fill('#freq', '144,300');
    await page.click('#call');
    assert.equal(await page.evaluate(() => kordel.state.freqs['2m']), '144,300');
    await page.selectOption('#band', '70cm');
    assert.equal(await valueOf(page, 'freq'), '432', 'the band default');
    await page.selectOption('#band', '2m');
    assert.equal(await valueOf(page, 'freq'), '144,300', 'the remembered frequency');
    await page.context().close();
  });
});

// Records what the units following the entry line are told: [hook, ...arguments].
const listen = (page) => page.evaluate(() => {
  window.told = [];
  for (const [name, hook] of [['band', kordel.bandWatchers], ['mode', kordel.modeWatchers], ['freq', kordel.freqWatchers]]) hook.push((...a) => told.push([name, ...a]));
});
const told = (page) => page.evaluate(() => told);

async function typeFreq(page, text, key) {
  await page.click('#freq');
  await page.evaluate(() => document.getElementById('freq').select());
  await page.keyboard.type(text);
  await page.keyboard.press(key);
}

describe('committing the frequency', () => {
  test('Enter or leaving the field commits it only when its text changed, and once', async () => {
    const page = await open({ freqs: { '2m': '144.300' } });
    await listen(page);
    for (const key of ['Enter', 'Tab']) {
      await page.click('#freq');
      await page.keyboard.press(key);
    }
    await typeFreq(page, '144.300', 'Enter'); // typed over with the same text, passing 20m on the way
    const commits = async () => (await told(page)).filter(([hook]) => hook === 'freq');
    assert.deepEqual(await commits(), []);
    await typeFreq(page, '144.310', 'Enter');
    await page.keyboard.press('Tab');
    await typeFreq(page, '144,320', 'Tab');
    assert.deepEqual(await commits(), [['freq', '144.310'], ['freq', '144,320']]);
    assert.equal(await page.evaluate(() => kordel.state.freqs['2m']), '144,320');
    await page.context().close();
  });
});

describe('the duplicate line', () => {
  const earlier = [
    qso('OZ1ABC', { band: '70cm', date: '20261103', time: '190102', name: 'Jens', qth: 'Køge' }),
    qso('OZ7T', { band: '70cm', date: '20261103' }),
    qso('OZ7T', { band: '23cm', mode: 'CW', date: '20261104', name: 'Tom' }),
    qso('OZ9DUP', { time: '190102' }),
    qso('OZ1TEN', { band: '10m', mode: 'CW', time: '1915' }),
  ];
  // [band, mode, typed call, text, class, name placeholder, qth placeholder]
  const cases = [
    ['2m', 'SSB', 'oz1abc', 'Kørt 1 gang før. Sidst 2026-11-03 på 70cm SSB (Jens)', 'dupe ok', 'Jens', 'Køge'],
    ['2m', 'SSB', 'OZ7T', 'Kørt 2 gange før. Sidst 2026-11-03 på 70cm SSB', 'dupe ok', 'navn', 'QTH'],
    ['2m', 'SSB', 'OZ9DUP/P', 'Dupe: OZ9DUP er allerede logget på 2m kl. 19:01:02 UTC. Tæller 0 point.', 'dupe bad', 'navn', 'QTH'],
    ['2m', 'SSB', 'OZ5NEW', 'Ny station i loggen', 'dupe ok', 'navn', 'QTH'],
    ['10m', 'SSB', 'OZ1TEN', 'Kørt 1 gang før. Sidst 2026-12-01 på 10m CW', 'dupe ok', 'navn', 'QTH'],
    ['10m', 'CW', 'OZ1TEN', 'Dupe: OZ1TEN er allerede logget på 10m i CW kl. 19:15 UTC. Tæller 0 point.', 'dupe bad', 'navn', 'QTH'],
  ];
  test('says dupe, worked before or new, with name and QTH hints', async () => {
    for (const [band, mode, call, text, cls, name, qth] of cases) {
      const page = await open({ qsos: earlier, band, mode });
      await page.keyboard.type(call);
      assert.equal(await valueOf(page, 'call'), call.toUpperCase());
      const line = await page.evaluate(() => [document.getElementById('dupe').textContent, document.getElementById('dupe').className, document.getElementById('name').placeholder, document.getElementById('qth').placeholder]);
      assert.deepEqual(line, [text, cls, name, qth], call);
      await page.context().close();
    }
  });

  test('the line follows band and mode changes, and the placeholders go at the next clearing', async () => {
    const page = await open({ qsos: earlier });
    await page.keyboard.type('OZ1ABC');
    await page.selectOption('#band', '70cm');
    assert.match(await textOf(page, 'dupe'), /^Dupe: OZ1ABC er allerede logget på 70cm/);
    await page.keyboard.press('F3');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('dupe').textContent, document.getElementById('name').placeholder, document.getElementById('qth').placeholder, document.getElementById('call').value]), ['', '', '', '']);
    await page.context().close();
  });
});

describe('editing', () => {
  const log = [
    qso('OZ3CCC', { time: '200000', loc: 'JO55WM' }),
    qso('OZ2BBB', { time: '193000', rsts: '57', sn: '002', rn: '017' }),
    qso('OZ1AAA', { time: '1800', name: 'Jens' }),
  ];

  test('an edit with 19:05 in the time field stores 190500 and the row moves to its place', async () => {
    const page = await open({ qsos: log });
    await page.click('#list .qrow:nth-child(3) button[data-act="edit"]');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('ed_date').value, document.getElementById('ed_time').value, document.getElementById('editrow').hidden, document.getElementById('editbanner').hidden, document.getElementById('cancelEdit').hidden, document.getElementById('saveBtn').textContent]),
      ['2026-12-01', '18:00:00', false, false, false, 'Gem ændringer']);
    assert.equal(await page.evaluate(() => document.querySelector('#list .qrow.sel').dataset.id), log[2].id);
    assert.equal(await valueOf(page, 'call'), 'OZ1AAA');
    await page.fill('#ed_time', '19:05');
    await page.fill('#comment', 'rettet');
    await page.press('#comment', 'Enter');
    const qs = await logged(page);
    assert.deepEqual(qs.map((q) => [q.call, q.time]), [['OZ3CCC', '200000'], ['OZ2BBB', '193000'], ['OZ1AAA', '190500']]);
    assert.equal(qs[2].id, log[2].id);
    assert.equal(qs[2].comment, 'rettet');
    assert.equal(qs.length, 3);
    assert.equal((await messages(page)).at(-1), 'Rettet OZ1AAA mangler gyldig locator');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('editrow').hidden, document.getElementById('editbanner').hidden, document.getElementById('cancelEdit').hidden, document.getElementById('saveBtn').textContent, document.getElementById('call').value]),
      [true, true, true, 'Gem QSO', '']);
    await page.context().close();
  });

  test('an edit keeps reports and number through band and mode changes and can move the QSO', async () => {
    const page = await open({ qsos: log });
    await page.dblclick('#list .qrow:nth-child(2) .c-call');
    assert.deepEqual([await valueOf(page, 'rsts'), await valueOf(page, 'sn'), await valueOf(page, 'rn')], ['57', '002', '017']);
    await page.selectOption('#mode', 'CW');
    await page.selectOption('#band', '70cm');
    assert.deepEqual([await valueOf(page, 'rsts'), await valueOf(page, 'sn')], ['57', '002']);
    await page.press('#call', 'Enter');
    const moved = (await logged(page)).find((q) => q.call === 'OZ2BBB');
    assert.deepEqual([moved.band, moved.mode, moved.time, moved.sn], ['70cm', 'CW', '193000', '002']);
    await page.context().close();
  });

  test('band, mode and frequency changed in an edit are the QSO\'s only: the entry line is back after it', async () => {
    for (const how of ['Escape', 'Enter']) {
      const page = await open({ qsos: log, band: '2m', mode: 'SSB', freqs: { '2m': '144.300' } });
      await listen(page);
      await page.click('#list .qrow:nth-child(2) button[data-act="edit"]');
      await typeFreq(page, '1296.200', 'Enter');
      await page.selectOption('#mode', 'CW');
      await page.click('#call');
      await page.keyboard.press('Alt+B');
      assert.deepEqual([await valueOf(page, 'band'), await valueOf(page, 'freq')], ['13cm', '2320'], how);
      assert.deepEqual(await page.evaluate(() => [kordel.state.band, kordel.state.mode, kordel.state.freqs, kordel.state.edi.band]), ['2m', 'SSB', { '2m': '144.300' }, '2m'], how);
      await page.keyboard.press(how);
      assert.deepEqual(await page.evaluate(() => [kordel.editId, document.getElementById('band').value, document.getElementById('mode').value, document.getElementById('freq').value]), [null, '2m', 'SSB', '144.300'], how);
      assert.deepEqual(await told(page), [], how);
      assert.ok(!(await messages(page)).some((m) => /^(Aktivt bånd|Mode):/.test(m)), how);
      const edited = (await logged(page)).find((q) => q.call === 'OZ2BBB');
      assert.deepEqual([edited.band, edited.mode, edited.freq], how === 'Enter' ? ['13cm', 'CW', '2320'] : ['2m', 'SSB', '144.300'], how);
      await page.context().close();
    }
  });

  test('Annuller and Esc end the edit and empty the line without saving', async () => {
    for (const how of ['button', 'esc']) {
      const page = await open({ qsos: log });
      await page.click('#list .qrow:nth-child(1) button[data-act="edit"]');
      await page.fill('#call', 'CHANGED');
      if (how === 'button') await page.click('#cancelEdit');
      else await page.keyboard.press('Escape');
      assert.deepEqual(await page.evaluate(() => [kordel.editId, document.getElementById('call').value, document.getElementById('editrow').hidden]), [null, '', true], how);
      assert.equal((await logged(page))[0].call, 'OZ3CCC', how);
      await page.context().close();
    }
  });

  test('an FT8 QSO adds FT8 to the mode list until the list is rebuilt', async () => {
    const page = await open({ qsos: [qso('OZ8FT', { mode: 'FT8', rsts: '-10', rstr: '-12' })] });
    const modes = () => page.evaluate(() => [...document.getElementById('mode').options].map((o) => o.value));
    await page.click('#list .qrow button[data-act="edit"]');
    assert.deepEqual(await modes(), ['SSB', 'CW', 'DIGI', 'FT8']);
    assert.equal(await valueOf(page, 'mode'), 'FT8');
    assert.deepEqual([await valueOf(page, 'rsts'), await valueOf(page, 'rstr')], ['-10', '-12']);
    await page.press('#call', 'Enter');
    assert.equal((await logged(page))[0].mode, 'FT8');
    assert.equal(await valueOf(page, 'mode'), 'SSB', 'the stored mode again');
    assert.deepEqual(await modes(), ['SSB', 'CW', 'DIGI', 'FT8'], 'still offered after the edit');
    await page.selectOption('#band', '10m');
    assert.deepEqual(await modes(), ['SSB', 'CW', 'DIGI']);
    await page.context().close();
  });

  test('a QSO deleted while it is being edited comes back as a new QSO', async () => {
    const page = await open({ qsos: log });
    await page.click('#list .qrow:nth-child(1) button[data-act="edit"]');
    await page.click('#list .qrow:nth-child(1) button[data-act="del"]');
    await page.click('#list .qrow:nth-child(1) button[data-act="del"]');
    assert.equal((await logged(page)).length, 2);
    await page.press('#call', 'Enter');
    const qs = await logged(page);
    assert.equal(qs.length, 3);
    assert.equal(qs[0].call, 'OZ3CCC');
    assert.notEqual(qs[0].id, log[0].id);
    assert.deepEqual([qs[0].date, qs[0].time], ['20261216', '190530']);
    await page.context().close();
  });
});

describe('own station', () => {
  test('call and locator are stored in upper case when changed, and read again on every save', async () => {
    const page = await openPage(browser, { storage: stateText({ my: { call: '', loc: '' } }) });
    await page.fill('#mycall', ' oz1xyz ');
    await page.fill('#myloc', 'jo65aa');
    await page.click('#tab1');
    assert.deepEqual(await page.evaluate(() => kordel.state.my), { call: 'OZ1XYZ', loc: 'JO65AA' });
    assert.match(await textOf(page, 'st_call'), /^OZ1XYZ\s+JO65AA$/);
    assert.equal((await page.evaluate(() => kordel.storedState())).my.loc, 'JO65AA');
    await page.context().close();
  });
});
