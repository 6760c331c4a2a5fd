// The contest archive and a new contest: the two-press buttons and their windows, titles, opening
// and deleting archived logs, clearing the log, a full storage and an archive that does not read.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, messages, openPage, qso, stateText, textOf, useHostAndBrowser } from '../support/harness.mjs';

useHostAndBrowser();

const AR_KEY = 'kordel-light-archive-v1';
const LOG = [
  qso('OZ1ABC', { date: '20261129', time: '200000' }),
  qso('OZ2DEF', { date: '20261129', time: '190500', band: '70cm' }),
  qso('OZ3GHI', { date: '20261130', time: '080000' }),
].sort((a, b) => (b.date + b.time).localeCompare(a.date + a.time));
const STATION = { my: { call: 'OZ1XYZ', loc: 'JO65AA' }, edi: { TName: 'NAC 144', RCall: 'OZ1XYZ' }, band: '70cm', mode: 'CW' };

// A page whose clock the test runs, with the page state and the archive stored before it starts.
async function openWith({ s = {}, archive } = {}) {
  const context = await browser.newContext({ viewport: { width: 1180, height: 820 } });
  await context.clock.install({ time: new Date('2026-12-01T19:00:00Z') });
  if (archive !== undefined) {
    await context.addInitScript(([k, v]) => {
      if (!sessionStorage.getItem('kordel-archive-seeded')) {
        sessionStorage.setItem('kordel-archive-seeded', '1');
        localStorage.setItem(k, v);
      }
    }, [AR_KEY, typeof archive === 'string' ? archive : JSON.stringify(archive)]);
  }
  return openPage(browser, { context, storage: stateText({ ...STATION, ...s }) });
}

const stored = (page) => page.evaluate((k) => ({ state: storedState(), archive: localStorage.getItem(k) }), AR_KEY);
const archived = async (page) => JSON.parse((await stored(page)).archive);
const arRows = (page) => page.evaluate(() => [...document.querySelectorAll('#arlist > *')].map((r) => [...r.children].map((c) => c.textContent).join(' | ') || r.textContent));
const label = (page, id) => page.evaluate((id) => $(id).textContent, id);
const ids = (qsos) => qsos.map((q) => q.id);

// Fills local storage until the next write fails.
function fillStorage(page) {
  return page.evaluate(() => {
    let n = 0;
    for (const size of [1 << 20, 1 << 16, 1 << 12, 256, 16, 1]) {
      const chunk = 'x'.repeat(size);
      try {
        for (;;) localStorage.setItem('fill' + n++, chunk);
      } catch (e) { /* full at this size: go smaller */ }
    }
  });
}

describe('new contest', () => {
  test('two presses within 4 s archive the log and start a blank one; settings stay; all survives a reload', async () => {
    const page = await openWith({ s: { qsos: LOG } });
    await page.click('#tab4');
    await page.fill('#e_from', '2026-11-29');
    await page.fill('#e_to', '2026-11-30');
    await page.click('#tab5');
    assert.deepEqual(await arRows(page), ['Ingen arkiverede logs endnu.']);

    await page.click('#newContest');
    assert.equal(await label(page, 'newContest'), 'Tryk igen: arkivér og start blank log');
    assert.equal(await page.evaluate(() => state.qsos.length), 3, 'the first press changes nothing but the label');
    await page.clock.runFor(4000);
    assert.equal(await label(page, 'newContest'), 'Start ny contest (blank log)');
    await page.click('#newContest');
    assert.equal(await page.evaluate(() => state.qsos.length), 3, 'a press after the window only arms again');
    // The page's clock also runs on by itself between the test's steps: a margin for a slow machine.
    await page.clock.runFor(3000);
    const settings = () => page.evaluate(() => ({ my: state.my, edi: state.edi, band: $('band').value, mode: $('mode').value }));
    const kept = await settings();
    await page.click('#newContest');
    assert.equal(await label(page, 'newContest'), 'Start ny contest (blank log)');

    const msg = 'Ny blank log er klar. Den forrige log ligger i arkivet.';
    assert.equal(await textOf(page, 'armsg'), msg);
    assert.equal((await messages(page)).at(-1), msg);
    const [entry, ...rest] = await archived(page);
    assert.deepEqual(rest, []);
    assert.equal(entry.title, 'NAC 144 2026-11-29');
    assert.equal(entry.count, 3);
    assert.deepEqual(entry.qsos, LOG);
    assert.match(entry.id, /^[0-9a-z]+$/);
    assert.ok(Math.abs(parseInt(entry.id, 36) - (await page.evaluate(() => Date.now()))) < 60000, 'the time in base 36');
    assert.deepEqual(await arRows(page), ['NAC 144 2026-11-29 | 3 QSO | Åbn | Slet']);

    assert.deepEqual(await settings(), kept);
    assert.deepEqual([kept.my, kept.edi.TName, kept.band, kept.mode], [STATION.my, 'NAC 144', '70cm', 'CW']);
    const after = await page.evaluate(() => ({
      qsos: state.qsos.length, from: $('e_from').value, to: $('e_to').value, sn: $('sn').value, rows: $('list').querySelectorAll('.qrow').length,
    }));
    assert.deepEqual(after, { qsos: 0, from: '', to: '', sn: '001', rows: 0 });
    await page.clock.runFor(8000);
    assert.equal(await textOf(page, 'armsg'), '', 'the message clears after 8 s');

    await page.reload();
    await page.waitForFunction(() => typeof state === 'object');
    await page.click('#tab5');
    assert.deepEqual(await arRows(page), ['NAC 144 2026-11-29 | 3 QSO | Åbn | Slet']);
    assert.equal(await page.evaluate(() => state.qsos.length), 0);
    await page.context().close();
  });

  test('an empty log is not archived; a log without a contest name is titled Log', async () => {
    const page = await openWith({ s: { edi: {} } });
    await page.click('#tab5');
    await page.click('#newContest');
    await page.click('#newContest');
    assert.equal(await textOf(page, 'armsg'), 'Loggen er allerede blank.');
    assert.equal((await stored(page)).archive, null);
    await page.evaluate((log) => { state.qsos = log; }, LOG);
    assert.equal(await page.evaluate(() => arTitle()), 'Log 2026-11-29');
    await page.context().close();
  });

  test('a full storage refuses with the advice and leaves the log untouched', async () => {
    const page = await openWith({ s: { qsos: LOG } });
    const before = await stored(page);
    await fillStorage(page);
    await page.click('#tab5');
    await page.click('#newContest');
    await page.click('#newContest');
    assert.equal(await textOf(page, 'armsg'), 'Kunne ikke arkivere loggen. Eksportér ADIF først, så den ikke går tabt.');
    assert.deepEqual(await page.evaluate(() => state.qsos), LOG);
    assert.deepEqual(await stored(page), before);
    assert.equal(await page.evaluate(() => $('list').querySelectorAll('.qrow').length), 1, 'the 70cm QSO is listed');
    await page.context().close();
  });
});

describe('the archive list', () => {
  const OLD = [qso('DL1OLD', { date: '20261020', time: '190000' })];
  const archive = [
    { id: 'aaa', title: 'NAC 432 2026-11-10', count: 1, qsos: [qso('SM1XYZ', { date: '20261110', band: '70cm' })] },
    { id: 'bbb', title: 'Log 2026-10-20', count: 1, qsos: OLD },
  ];

  test('opening an entry swaps it with the current log and ends an edit', async () => {
    const page = await openWith({ s: { qsos: LOG }, archive });
    await page.dblclick('#list .qrow');
    assert.notEqual(await page.evaluate(() => editId), null);
    await page.click('#tab5');
    assert.deepEqual(await arRows(page), ['NAC 432 2026-11-10 | 1 QSO | Åbn | Slet', 'Log 2026-10-20 | 1 QSO | Åbn | Slet']);
    await page.click('#arlist .arrow:nth-child(2) button[data-act="open"]');
    assert.equal(await textOf(page, 'armsg'), 'Arkiveret log er åbnet.');
    assert.deepEqual(await page.evaluate(() => state.qsos), OLD);
    assert.equal(await page.evaluate(() => editId), null);
    const list = await archived(page);
    assert.deepEqual(list.map((e) => e.title), ['NAC 144 2026-11-29', 'NAC 432 2026-11-10']);
    assert.deepEqual(ids(list[0].qsos), ids(LOG));
    assert.deepEqual(ids((await stored(page)).state.qsos), ids(OLD));
    assert.equal(await page.evaluate(() => $('sn').value), '001', 'the next number on 70cm');
    await page.context().close();
  });

  test('with an empty current log, opening only takes the entry out', async () => {
    const page = await openWith({ archive });
    await page.click('#tab5');
    await page.click('#arlist .arrow:nth-child(1) button[data-act="open"]');
    assert.deepEqual(ids(await page.evaluate(() => state.qsos)), ids(archive[0].qsos));
    assert.deepEqual((await archived(page)).map((e) => e.id), ['bbb']);
    await page.context().close();
  });

  test('Slet asks for Bekræft within 3.5 s; Bekræft deletes', async () => {
    const page = await openWith({ archive });
    await page.click('#tab5');
    const dels = () => page.evaluate(() => [...document.querySelectorAll('#arlist button[data-act="del"]')].map((b) => b.textContent + (b.classList.contains('danger') ? '!' : '')));
    const del = (n) => page.click(`#arlist .arrow:nth-child(${n}) button[data-act="del"]`);
    await del(1);
    assert.deepEqual(await dels(), ['Bekræft!', 'Slet']);
    await del(2);
    assert.deepEqual(await dels(), ['Slet', 'Bekræft!'], 'one entry waits at a time');
    await page.clock.runFor(3500);
    assert.deepEqual(await dels(), ['Slet', 'Slet']);
    await del(2);
    assert.deepEqual(await dels(), ['Slet', 'Bekræft!'], 'a press after the window marks anew');
    await page.clock.runFor(3000);
    await del(2);
    assert.deepEqual(await arRows(page), ['NAC 432 2026-11-10 | 1 QSO | Åbn | Slet']);
    assert.deepEqual((await archived(page)).map((e) => e.id), ['aaa']);
    await page.reload();
    await page.waitForFunction(() => typeof state === 'object');
    assert.deepEqual(await arRows(page), ['NAC 432 2026-11-10 | 1 QSO | Åbn | Slet']);
    await page.context().close();
  });

  test('a full storage refuses to open and changes nothing', async () => {
    const page = await openWith({ s: { qsos: LOG }, archive });
    await fillStorage(page);
    await page.click('#tab5');
    await page.click('#arlist .arrow:nth-child(1) button[data-act="open"]');
    assert.equal(await textOf(page, 'armsg'), 'Kunne ikke arkivere den nuværende log. Eksportér ADIF først.');
    assert.deepEqual(ids(await page.evaluate(() => state.qsos)), ids(LOG));
    assert.deepEqual(await archived(page), archive);
    await page.context().close();
  });

  test('titles are shown as text', async () => {
    const page = await openWith({ archive: [{ id: 'x', title: '<img src=x onerror="window.hit=1">', count: 0, qsos: [] }] });
    await page.click('#tab5');
    assert.deepEqual(await arRows(page), ['<img src=x onerror="window.hit=1"> | 0 QSO | Åbn | Slet']);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#arlist img').length), 0);
    await page.context().close();
  });
});

describe('an archive that does not read', () => {
  test('is kept under a key of its own, the operator is told once, and archiving goes on', async () => {
    const broken = '[{"id":"abc","title":"NAC 144 2026-11-29","count":412,"qsos":[{"call":"OZ1AB';
    const page = await openWith({ s: { qsos: LOG }, archive: broken });
    const aside = await page.evaluate((k) => Object.keys(localStorage).filter((x) => x.startsWith(k + '-unreadable-')), AR_KEY);
    assert.equal(aside.length, 1);
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), aside[0]), broken);
    const told = (await messages(page)).filter((m) => m.startsWith('Arkivet kunne ikke læses'));
    assert.deepEqual(told, ['Arkivet kunne ikke læses. Det er gemt uændret under nøglen ' + aside[0] + ', og et nyt arkiv er startet.']);

    await page.click('#tab5');
    assert.deepEqual(await arRows(page), ['Ingen arkiverede logs endnu.']);
    await page.click('#newContest');
    await page.click('#newContest');
    assert.deepEqual((await archived(page)).map((e) => e.count), [3]);
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), aside[0]), broken, 'the kept text is untouched');

    await page.reload();
    await page.waitForFunction(() => typeof state === 'object');
    assert.deepEqual((await messages(page)).filter((m) => m.startsWith('Arkivet kunne ikke læses')), [], 'told once');
    await page.context().close();
  });

  test('when it cannot be set aside, archiving refuses and the text stays', async () => {
    const broken = '{broken';
    const page = await openWith({ s: { qsos: LOG }, archive: broken });
    // Set aside at start: put it back and fill the storage, so that no copy fits.
    await page.evaluate((k) => {
      for (const key of Object.keys(localStorage)) if (key.startsWith(k + '-unreadable-')) localStorage.removeItem(key);
      localStorage.setItem(k, '{broken');
    }, AR_KEY);
    await fillStorage(page);
    await page.click('#tab5');
    await page.click('#newContest');
    await page.click('#newContest');
    assert.equal(await textOf(page, 'armsg'), 'Kunne ikke arkivere loggen. Eksportér ADIF først, så den ikke går tabt.');
    assert.equal((await stored(page)).archive, broken);
    assert.equal(await page.evaluate(() => state.qsos.length), 3);
    await page.context().close();
  });
});

describe('clearing the log', () => {
  test('Slet hele loggen empties the log on the second press within 4 s, without archiving', async () => {
    const page = await openWith({ s: { qsos: LOG } });
    await page.click('#tab4');
    await page.click('#clear');
    assert.equal(await label(page, 'clear'), 'Tryk igen for at slette alt');
    await page.clock.runFor(4000);
    assert.equal(await label(page, 'clear'), 'Slet hele loggen');
    assert.equal(await page.evaluate(() => state.qsos.length), 3);
    await page.click('#clear');
    await page.click('#clear');
    assert.equal(await label(page, 'clear'), 'Slet hele loggen');
    assert.equal(await textOf(page, 'msg'), 'Loggen er slettet.');
    assert.equal((await messages(page)).at(-1), 'Loggen er slettet.');
    assert.equal(await page.evaluate(() => state.qsos.length + $('list').querySelectorAll('.qrow').length), 0);
    const s = await stored(page);
    assert.deepEqual([s.state.qsos, s.archive], [[], null]);
    assert.equal(await page.evaluate(() => $('sn').value), '001');
    await page.context().close();
  });
});
