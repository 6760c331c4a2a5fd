// The contest archive and a new contest: the two-press buttons and their windows, titles, opening
// and deleting archived logs, clearing the log, the archive's own storage beside a full local
// storage, and archives of the earlier version (in local storage) moved over at start.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, fillStorage, messages, openPage, qso, stateText, textOf, useHostAndBrowser } from '../support/harness.mjs';

useHostAndBrowser();

const AR_KEY = 'kordel-light-archive-v1';
const LOG = [
  qso('OZ1ABC', { date: '20261129', time: '200000' }),
  qso('OZ2DEF', { date: '20261129', time: '190500', band: '70cm' }),
  qso('OZ3GHI', { date: '20261130', time: '080000' }),
].sort((a, b) => (b.date + b.time).localeCompare(a.date + a.time));
const STATION = { my: { call: 'OZ1XYZ', loc: 'JO65AA' }, edi: { TName: 'NAC 144', RCall: 'OZ1XYZ' }, band: '70cm', mode: 'CW' };

// A page whose clock the test runs, with the page state stored before it starts and, in the
// earlier version's place in local storage, an archive.
async function openWith({ s = {}, archive, init } = {}) {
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
  if (init) await context.addInitScript(init);
  const page = await openPage(browser, { context, storage: stateText({ ...STATION, ...s }) });
  await listed(page);
  return page;
}

// Until the archive list is drawn (it waits for the database).
const listed = (page) => page.waitForFunction(() => document.getElementById('arlist').children.length > 0);
const stored = (page) => page.evaluate(() => kordel.storedState());
const oldKey = (page) => page.evaluate((k) => localStorage.getItem(k), AR_KEY);
// The archive as stored, newest first, each entry with its QSOs.
const archived = (page) => page.evaluate(async () => Promise.all((await kordel.arHeads()).map(async (h) => ({ ...h, qsos: await kordel.arQsos(h.id) }))));
const arRows = (page) => page.evaluate(() => [...document.querySelectorAll('#arlist > *')].map((r) => [...r.children].map((c) => c.textContent).join(' | ') || r.textContent));
const label = (page, id) => page.evaluate((id) => document.getElementById(id).textContent, id);
const ids = (qsos) => qsos.map((q) => q.id);
const armsg = (page, text) => page.waitForFunction((t) => document.getElementById('armsg').textContent === t, text);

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
    assert.equal(await page.evaluate(() => kordel.state.qsos.length), 3, 'the first press changes nothing but the label');
    await page.clock.runFor(4000);
    assert.equal(await label(page, 'newContest'), 'Start ny contest (blank log)');
    await page.click('#newContest');
    assert.equal(await page.evaluate(() => kordel.state.qsos.length), 3, 'a press after the window only arms again');
    // The page's clock also runs on by itself between the test's steps: a margin for a slow machine.
    await page.clock.runFor(3000);
    const settings = () => page.evaluate(() => ({ my: kordel.state.my, edi: kordel.state.edi, band: document.getElementById('band').value, mode: document.getElementById('mode').value }));
    const kept = await settings();
    await page.click('#newContest');
    assert.equal(await label(page, 'newContest'), 'Start ny contest (blank log)');

    const msg = 'Ny blank log er klar. Den forrige log ligger i arkivet.';
    await armsg(page, msg);
    assert.equal((await messages(page)).at(-1), msg);
    const [entry, ...rest] = await archived(page);
    assert.deepEqual(rest, []);
    assert.equal(entry.title, 'NAC 144 2026-11-29');
    assert.equal(entry.count, 3);
    assert.deepEqual(entry.qsos, LOG);
    assert.match(entry.id, /^[0-9a-z]+$/);
    assert.ok(Math.abs(parseInt(entry.id, 36) - (await page.evaluate(() => Date.now()))) < 60000, 'the time in base 36');
    assert.deepEqual(await arRows(page), ['NAC 144 2026-11-29 | 3 QSO | Åbn | Slet']);
    assert.equal(await oldKey(page), null, 'nothing in local storage');

    assert.deepEqual(await settings(), kept);
    assert.deepEqual([kept.my, kept.edi.TName, kept.band, kept.mode], [STATION.my, 'NAC 144', '70cm', 'CW']);
    const after = await page.evaluate(() => ({
      qsos: kordel.state.qsos.length, from: document.getElementById('e_from').value, to: document.getElementById('e_to').value, sn: document.getElementById('sn').value, rows: document.getElementById('list').querySelectorAll('.qrow').length,
    }));
    assert.deepEqual(after, { qsos: 0, from: '', to: '', sn: '001', rows: 0 });
    assert.deepEqual((await stored(page)).qsos, []);
    await page.clock.runFor(8000);
    assert.equal(await textOf(page, 'armsg'), '', 'the message clears after 8 s');

    await page.reload();
    await listed(page);
    assert.deepEqual(await arRows(page), ['NAC 144 2026-11-29 | 3 QSO | Åbn | Slet']);
    assert.equal(await page.evaluate(() => kordel.state.qsos.length), 0);
    await page.context().close();
  });

  test('an empty log is not archived; a log without a contest name is titled Log', async () => {
    const page = await openWith({ s: { edi: {} } });
    await page.click('#tab5');
    await page.click('#newContest');
    await page.click('#newContest');
    assert.equal(await textOf(page, 'armsg'), 'Loggen er allerede blank.');
    assert.deepEqual(await archived(page), []);
    await page.evaluate((log) => { kordel.state.qsos = log; }, LOG);
    assert.equal(await page.evaluate(() => kordel.arTitle()), 'Log 2026-11-29');
    await page.context().close();
  });

  test('a full local storage does not stop archiving: the archive has its own', async () => {
    const page = await openWith({ s: { qsos: LOG } });
    await fillStorage(page);
    await page.click('#tab5');
    await page.click('#newContest');
    await page.click('#newContest');
    await armsg(page, 'Ny blank log er klar. Den forrige log ligger i arkivet.');
    assert.deepEqual(ids((await archived(page))[0].qsos), ids(LOG));
    await page.context().close();
  });

  test('when the archive\'s storage fails, the log stays and the operator is told', async () => {
    const page = await openWith({ s: { qsos: LOG } });
    await page.evaluate(() => { IDBObjectStore.prototype.put = () => { throw new DOMException('no room', 'QuotaExceededError'); }; });
    await page.click('#tab5');
    await page.click('#newContest');
    await page.click('#newContest');
    await armsg(page, 'Kunne ikke arkivere loggen. Eksportér ADIF først, så den ikke går tabt.');
    assert.deepEqual(await page.evaluate(() => kordel.state.qsos), LOG);
    assert.deepEqual((await stored(page)).qsos, LOG);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#msgs .warn')].map((d) => d.textContent.slice(6))).then((m) => m.at(-1)),
      'Kunne ikke arkivere loggen. Eksportér ADIF først, så den ikke går tabt.');
    assert.equal(await page.evaluate(() => document.getElementById('list').querySelectorAll('.qrow').length), 1, 'the 70cm QSO is listed');
    await page.context().close();
  });

  test('thirty archived contests of 2,000 QSOs each leave room for the live log', async () => {
    const page = await openWith();
    await page.evaluate(async () => {
      const base = { date: '20261101', time: '190000', freq: '144.300', band: '2m', mode: 'SSB', rsts: '59', rstr: '59', loc: 'JO65AA', name: 'Navn', qth: 'Et sted', comment: 'en bemærkning', sn: '001', rn: '001' };
      for (let e = 0; e < 30; e++) {
        const qsos = Array.from({ length: 2000 }, (_, i) => ({ id: 'a' + e + '-' + i, call: 'OZ' + i + 'ABC', ...base }));
        await kordel.arPut([{ id: 'c' + e, title: 'NAC ' + e, count: qsos.length, at: e + 1, qsos }]);
      }
    });
    await page.click('#tab1');
    await page.focus('#call');
    await page.keyboard.type('OZ9NEW');
    await page.keyboard.press('Enter');
    assert.deepEqual(ids((await stored(page)).qsos), await page.evaluate(() => kordel.state.qsos.map((q) => q.id)));
    assert.equal((await stored(page)).qsos[0].call, 'OZ9NEW');
    assert.equal(await page.evaluate(() => kordel.saveFailing), false);
    assert.deepEqual((await messages(page)).filter((m) => /gemt|lager/i.test(m) && !m.startsWith('Gemt OZ9NEW')), []);

    await page.reload();
    await page.waitForFunction(() => document.getElementById('arlist').children.length === 30);
    const rows = await arRows(page);
    assert.deepEqual(rows, Array.from({ length: 30 }, (_, i) => 'NAC ' + (29 - i) + ' | 2000 QSO | Åbn | Slet'));
    await page.context().close();
  });
});

describe('the archive list', () => {
  const OLD = [qso('DL1OLD', { date: '20261020', time: '190000' })];
  const archive = [
    { id: 'aaa', title: 'NAC 432 2026-11-10', count: 1, qsos: [qso('SM1XYZ', { date: '20261110', band: '70cm' })] },
    { id: 'bbb', title: 'Log 2026-10-20', count: 1, qsos: OLD },
  ];
  const open = (page, n) => page.click(`#arlist .arrow:nth-child(${n}) button[data-act="open"]`);

  test('opening an entry swaps it with the current log, ends an edit and empties the entry line', async () => {
    const page = await openWith({ s: { qsos: LOG }, archive });
    await page.dblclick('#list .qrow');
    assert.notEqual(await page.evaluate(() => kordel.editId), null);
    await page.fill('#comment', 'half-typed');
    await page.click('#tab5');
    assert.deepEqual(await arRows(page), ['NAC 432 2026-11-10 | 1 QSO | Åbn | Slet', 'Log 2026-10-20 | 1 QSO | Åbn | Slet']);
    await open(page, 2);
    await armsg(page, 'Arkiveret log er åbnet.');
    assert.deepEqual(await page.evaluate(() => kordel.state.qsos), OLD);
    assert.equal(await page.evaluate(() => kordel.editId), null);
    const list = await archived(page);
    assert.deepEqual(list.map((e) => e.title), ['NAC 144 2026-11-29', 'NAC 432 2026-11-10']);
    assert.deepEqual(ids(list[0].qsos), ids(LOG));
    assert.deepEqual(ids((await stored(page)).qsos), ids(OLD));
    assert.deepEqual(await page.evaluate(() => ['call', 'loc', 'comment', 'rn'].map((id) => document.getElementById(id).value)), ['', '', '', '']);
    assert.equal(await page.evaluate(() => document.getElementById('sn').value), '001', 'the next number on 70cm');

    // Enter on the emptied entry line logs nothing into the opened log.
    await page.click('#tab1');
    await page.waitForFunction(() => document.activeElement.id === 'call');
    await page.keyboard.press('Enter');
    assert.deepEqual(ids(await page.evaluate(() => kordel.state.qsos)), ids(OLD));
    await page.context().close();
  });

  test('with an empty current log, opening only takes the entry out', async () => {
    const page = await openWith({ archive });
    await page.click('#tab5');
    await open(page, 1);
    await armsg(page, 'Arkiveret log er åbnet.');
    assert.deepEqual(ids(await page.evaluate(() => kordel.state.qsos)), ids(archive[0].qsos));
    assert.deepEqual((await archived(page)).map((e) => e.id), ['bbb']);
    await page.context().close();
  });

  // [what refuses, how]
  for (const [what, refuse] of [
    ['local storage refuses the live log', (page) => fillStorage(page)],
    ['the archive refuses the current log', (page) => page.evaluate(() => { IDBObjectStore.prototype.put = () => { throw new DOMException('no room', 'QuotaExceededError'); }; })],
  ]) {
    test(`opening when ${what}: nothing is removed, the live log is unchanged, and a warning is shown`, async () => {
      const page = await openWith({ s: { qsos: LOG }, archive });
      const before = await stored(page);
      await refuse(page);
      await page.click('#tab5');
      await open(page, 1);
      await page.waitForFunction(() => document.getElementById('armsg').textContent !== '');
      assert.equal(await page.evaluate(() => document.getElementById('msgs').lastElementChild.className), 'warn');
      assert.deepEqual(ids(await page.evaluate(() => kordel.state.qsos)), ids(LOG));
      assert.deepEqual(await stored(page), before);
      const list = await archived(page);
      assert.deepEqual(list.map((e) => e.id), ['aaa', 'bbb'], 'the entry stays, and no copy of the current log is left behind');
      assert.deepEqual(list.map((e) => e.qsos), archive.map((e) => e.qsos));
      assert.equal(await page.evaluate(() => document.getElementById('list').querySelectorAll('.qrow').length), 1, 'the 70cm QSO is still listed');

      // A later save still holds the whole current log: no QSO of it counts as deleted.
      await page.evaluate(() => localStorage.removeItem('filler'));
      await page.evaluate(() => kordel.save());
      assert.deepEqual(ids((await stored(page)).qsos), ids(LOG));
      await page.context().close();
    });
  }

  test('Slet asks for Bekræft within 3.5 s; Bekræft deletes', async () => {
    const page = await openWith({ archive });
    await page.click('#tab5');
    const dels = () => page.evaluate(() => [...document.querySelectorAll('#arlist button[data-act="del"]')].map((b) => b.textContent + (b.classList.contains('danger') ? '!' : '')));
    const del = async (n, want) => {
      await page.click(`#arlist .arrow:nth-child(${n}) button[data-act="del"]`);
      await page.waitForFunction((w) => [...document.querySelectorAll('#arlist button[data-act="del"]')].map((b) => b.textContent).join() === w, want);
    };
    await del(1, 'Bekræft,Slet');
    assert.deepEqual(await dels(), ['Bekræft!', 'Slet']);
    await del(2, 'Slet,Bekræft');
    assert.deepEqual(await dels(), ['Slet', 'Bekræft!'], 'one entry waits at a time');
    await page.clock.runFor(3500);
    await page.waitForFunction(() => !document.getElementById('arlist').querySelector('.danger'));
    assert.deepEqual(await dels(), ['Slet', 'Slet']);
    await del(2, 'Slet,Bekræft');
    await page.clock.runFor(3000);
    await page.click('#arlist .arrow:nth-child(2) button[data-act="del"]');
    await page.waitForFunction(() => document.getElementById('arlist').children.length === 1);
    assert.deepEqual(await arRows(page), ['NAC 432 2026-11-10 | 1 QSO | Åbn | Slet']);
    assert.deepEqual((await archived(page)).map((e) => e.id), ['aaa']);
    await page.reload();
    await listed(page);
    assert.deepEqual(await arRows(page), ['NAC 432 2026-11-10 | 1 QSO | Åbn | Slet']);
    await page.context().close();
  });

  test('titles are shown as text', async () => {
    const page = await openWith({ archive: [{ id: 'x', title: '<img src=x onerror="window.hit=1">', count: 0, qsos: [] }] });
    await page.click('#tab5');
    assert.deepEqual(await arRows(page), ['<img src=x onerror="window.hit=1"> | 0 QSO | Åbn | Slet']);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#arlist img').length), 0);
    await page.context().close();
  });

  test('another window sees an entry archived here', async () => {
    const page = await openWith({ s: { qsos: LOG } });
    const other = await page.context().newPage();
    await other.goto(page.url());
    await listed(other);
    await page.click('#tab5');
    await page.click('#newContest');
    await page.click('#newContest');
    await other.waitForFunction(() => document.getElementById('arlist').textContent.includes('3 QSO'));
    await page.context().close();
  });
});

describe('the archive of the earlier version', () => {
  const entries = [
    { id: 'lq2x1', title: 'NAC 144 2026-11-03', count: 3, qsos: LOG },
    { id: 'lq1a0', title: 'NAC 432 2026-10-13', count: 1, qsos: [qso('SM1XYZ', { date: '20261013', band: '70cm', name: 'Åse', comment: 'ø <b>' })] },
    { title: 'Log 2026-09-01', count: 2, qsos: [qso('OZ5A', { date: '20260901' }), qso('OZ6B', { date: '20260901' })] }, // no id
  ];

  test('moves over at start with every QSO of every entry; the old key goes only after the move', async () => {
    // The first start cannot write the new storage: the old key stays, and the operator is told.
    const page = await openWith({
      archive: entries,
      init: () => {
        if (sessionStorage.getItem('kordel-refuse-once')) return;
        sessionStorage.setItem('kordel-refuse-once', '1');
        IDBObjectStore.prototype.put = () => { throw new DOMException('no room', 'QuotaExceededError'); };
      },
    });
    assert.equal(await oldKey(page), JSON.stringify(entries));
    assert.ok((await messages(page)).includes('Arkivet kunne ikke flyttes til sit eget lager. De arkiverede logs ligger uændret i browseren, og flytningen prøves igen ved næste start.'));

    await page.reload();
    await listed(page);
    assert.equal(await oldKey(page), null);
    const list = await archived(page);
    assert.deepEqual(list.map((e) => [e.title, e.count, e.qsos]), entries.map((e) => [e.title, e.count, e.qsos]));
    assert.deepEqual(list.map((e) => e.id).slice(0, 2), ['lq2x1', 'lq1a0']);
    assert.deepEqual(await arRows(page), entries.map((e) => e.title + ' | ' + e.count + ' QSO | Åbn | Slet'));

    // A move broken off after the write but before the old key went does not double the entries.
    await page.evaluate(([k, v]) => localStorage.setItem(k, v), [AR_KEY, JSON.stringify(entries)]);
    await page.reload();
    await listed(page);
    assert.equal(await oldKey(page), null);
    assert.equal((await archived(page)).length, 3);
    await page.context().close();
  });

  test('a text that does not read is kept under a key of its own, the operator is told once, and archiving goes on', async () => {
    const broken = '[{"id":"abc","title":"NAC 144 2026-11-29","count":412,"qsos":[{"call":"OZ1AB';
    const page = await openWith({ s: { qsos: LOG }, archive: broken });
    const aside = await page.evaluate((k) => Object.keys(localStorage).filter((x) => x.startsWith(k + '-unreadable-')), AR_KEY);
    assert.equal(aside.length, 1);
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), aside[0]), broken);
    assert.equal(await oldKey(page), null);
    const told = (await messages(page)).filter((m) => m.startsWith('Arkivet kunne ikke læses'));
    assert.deepEqual(told, ['Arkivet kunne ikke læses, og et nyt arkiv er startet. Det er gemt uændret under nøglen ' + aside[0] + '.']);

    await page.click('#tab5');
    assert.deepEqual(await arRows(page), ['Ingen arkiverede logs endnu.']);
    await page.click('#newContest');
    await page.click('#newContest');
    await armsg(page, 'Ny blank log er klar. Den forrige log ligger i arkivet.');
    assert.deepEqual((await archived(page)).map((e) => e.count), [3]);
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), aside[0]), broken, 'the kept text is untouched');

    await page.reload();
    await listed(page);
    assert.deepEqual((await messages(page)).filter((m) => m.startsWith('Arkivet kunne ikke læses')), [], 'told once');
    await page.context().close();
  });
});

describe('an old archive that cannot be moved, beside a full local storage', () => {
  // The old key and a copy of it do not both fit: the text goes to the archive's database instead.
  const broken = '[{"id":"abc","title":"NAC 144 2026-11-29","count":412,"qsos":[{"call":"OZ1AB' + 'x'.repeat(200000);
  const fill = () => {
    if (sessionStorage.getItem('kordel-filled')) return;
    sessionStorage.setItem('kordel-filled', '1');
    let filler = '';
    for (let size = 1 << 22; size >= 1; size >>= 1) {
      try {
        localStorage.setItem('filler', filler + 'x'.repeat(size));
        filler += 'x'.repeat(size);
      } catch (e) { /* too much: try half */ }
    }
  };
  const asideInDb = (page) => page.evaluate(() => kordel.idbRun(kordel.arDb, [kordel.AR_ASIDE], 'readwrite', (a) => a.getAllKeys())
    .then((keys) => Promise.all(keys.map((k) => kordel.idbRun(kordel.arDb, [kordel.AR_ASIDE], 'readonly', (a) => a.get(k)).then((t) => [k, t])))));

  for (const [what, archive] of [['does not read', broken], ['holds something that is no log', JSON.stringify([{ id: 'ok', title: 'NAC 432', count: 1, qsos: [qso('SM1XYZ')] }, 'junk', broken])]]) {
    test(`one that ${what} is set aside once, its text whole, and not moved again`, async () => {
      const page = await openWith({ s: { qsos: LOG }, archive, init: fill });
      const aside = await asideInDb(page);
      assert.equal(aside.length, 1);
      assert.match(aside[0][0], /^kordel-light-archive-v1-unreadable-/);
      assert.equal(aside[0][1], archive, 'kept as it was');
      assert.equal(await oldKey(page), null);
      const told = (await messages(page)).filter((m) => m.includes('Det er gemt uændret i arkivets database (kordel-archive) under navnet ' + aside[0][0] + '.'));
      assert.equal(told.length, 1);
      await page.reload();
      await listed(page);
      assert.deepEqual((await messages(page)).filter((m) => m.startsWith('Arkivet')), [], 'told once, moved once');
      assert.deepEqual(await asideInDb(page), aside);
      assert.deepEqual((await archived(page)).map((e) => e.title), archive === broken ? [] : ['NAC 432']);
      await page.context().close();
    });
  }
});

describe('clearing the log', () => {
  test('Slet hele loggen empties the log on the second press within 4 s, without archiving', async () => {
    const page = await openWith({ s: { qsos: LOG } });
    await page.click('#tab4');
    await page.click('#clear');
    assert.equal(await label(page, 'clear'), 'Tryk igen for at slette alt');
    await page.clock.runFor(4000);
    assert.equal(await label(page, 'clear'), 'Slet hele loggen');
    assert.equal(await page.evaluate(() => kordel.state.qsos.length), 3);
    await page.click('#clear');
    await page.click('#clear');
    assert.equal(await label(page, 'clear'), 'Slet hele loggen');
    assert.equal(await textOf(page, 'msg'), 'Loggen er slettet.');
    assert.equal((await messages(page)).at(-1), 'Loggen er slettet.');
    assert.equal(await page.evaluate(() => kordel.state.qsos.length + document.getElementById('list').querySelectorAll('.qrow').length), 0);
    assert.deepEqual((await stored(page)).qsos, []);
    assert.deepEqual(await archived(page), []);
    assert.equal(await page.evaluate(() => document.getElementById('sn').value), '001');
    await page.context().close();
  });
});
