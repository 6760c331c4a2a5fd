// The log list: what is listed and counted, the cells of a row, deleting with confirmation, the
// list cursor mode, and outside text shown as text.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, host, openPage, qso, rows, stateText, textOf, useHostAndBrowser, valueOf } from '../support/harness.mjs';

useHostAndBrowser();

const open = (s) => openPage(browser, { storage: stateText(s) });
const listed = (page) => page.evaluate(() => [...document.querySelectorAll('#list .qrow')].map((r) => r.dataset.id));
const closing = (page) => page.evaluate(() => [...document.querySelectorAll('#list .empty')].map((e) => e.textContent));
const cursorId = (page) => page.evaluate(() => document.querySelector('#list .qrow.cursor')?.dataset.id ?? null);

// What #tscroll shows below its header, top to bottom: each row as its place among the listed
// rows, 'end' for a closing line, -1 for anything else (a blank). Given a term, what it shows at
// once when the term is typed into the search field, before the page has had an idle moment.
const inSight = (page, term) => page.evaluate(async (term) => {
  if (term === undefined) {
    await new Promise((r) => requestAnimationFrame(r));
  } else {
    document.getElementById('search').value = term;
    document.getElementById('search').dispatchEvent(new Event('input', { bubbles: true }));
  }
  const box = document.getElementById('tscroll').getBoundingClientRect();
  const seen = [];
  for (let y = document.getElementById('qhead').getBoundingClientRect().bottom + 1; y < box.bottom - 1; y += 3) {
    const el = document.elementFromPoint(box.left + 20, y);
    const row = el && el.closest('#list .qrow');
    const at = row ? kordel.shownIds.indexOf(row.dataset.id) : el && el.closest('#list .empty') ? 'end' : -1;
    if (seen[seen.length - 1] !== at) seen.push(at);
  }
  return seen;
}, term);

// Rows one after another in list order, without a blank or a row out of place.
function assertRun(seen, what = '') {
  const rowsSeen = seen.filter((at) => at !== 'end');
  assert.ok(rowsSeen.length > 5, what + ': ' + seen);
  rowsSeen.forEach((at, k) => assert.equal(at, rowsSeen[0] + k, what + ': ' + seen));
}

// Scrolls the list to a fraction of the way down (1: the bottom), as the scrollbar does.
const scrollTo = (page, at) => page.evaluate((at) => {
  const box = document.getElementById('tscroll');
  box.scrollTop = (box.scrollHeight - box.clientHeight) * at;
}, at);

// Newest first, as the log is kept: time counts down from 23:59.
function band2m(n, fields = (i) => ({})) {
  return Array.from({ length: n }, (_, i) => qso('OZ' + i + 'X', { time: String(235900 - i * 100).padStart(6, '0'), ...fields(i) }));
}

// The initial great-circle course from a to b ([lat, lon] in degrees), whole degrees.
function courseDeg([lat1, lon1], [lat2, lon2]) {
  const r = Math.PI / 180;
  const y = Math.sin((lon2 - lon1) * r) * Math.cos(lat2 * r);
  const x = Math.cos(lat1 * r) * Math.sin(lat2 * r) - Math.sin(lat1 * r) * Math.cos(lat2 * r) * Math.cos((lon2 - lon1) * r);
  return Math.round((Math.atan2(y, x) / r + 360) % 360) % 360;
}

describe('what is listed', () => {
  test('a growing term lists what the whole log holds for it, also after the log or the band changed', async () => {
    const page = await open({ qsos: [...band2m(6), qso('OZ7XY', { band: '70cm' })] });
    const typed = async (term) => {
      await page.fill('#search', term);
      return listed(page);
    };
    assert.equal((await typed('oz')).length, 6);
    assert.equal((await typed('oz1')).length, 1);
    await page.evaluate(() => { kordel.state.qsos = [{ ...kordel.state.qsos[0], id: 'new1', call: 'OZ12NEW' }, ...kordel.state.qsos]; kordel.save(); kordel.render(); });
    assert.deepEqual(await typed('oz12'), ['new1'], 'the QSO logged between two keystrokes');
    await page.evaluate(() => { kordel.state.qsos = kordel.state.qsos.map((q) => (q.id === 'new1' ? { ...q, call: 'OZ9NEW' } : q)); kordel.save(); });
    assert.deepEqual(await typed('oz12n'), [], 'the record replaced between two keystrokes');
    await typed('oz');
    await page.selectOption('#band', '70cm');
    assert.equal((await typed('oz7')).length, 1, 'the other band\'s QSO');
    await page.context().close();
  });

  test('of 1200 QSOs the 1000 newest are listed: the scrolling list shows them in order, the closing line last', async () => {
    const page = await open({ qsos: band2m(1200) });
    assert.equal(await textOf(page, 'count'), '1200 QSO på 2m');
    assert.deepEqual(await closing(page), ['Viser de seneste 1000. Brug søgning eller eksport for resten.']);
    const top = await inSight(page);
    assert.equal(top[0], 0, 'the newest at the top');
    assertRun(top);
    // In the middle, at a scroll position between two rows, and at the bottom, in two layouts
    // whose rows differ in height.
    for (const layout of ['tucnak', 'win']) {
      await page.evaluate((l) => { kordel.state.layout = l; kordel.applyLayout(); }, layout);
      for (const at of [0.37, 0.5003]) {
        await scrollTo(page, at);
        assertRun(await inSight(page), layout + ' at ' + at);
      }
      await scrollTo(page, 1);
      const bottom = await inSight(page);
      assertRun(bottom, layout);
      assert.deepEqual(bottom.slice(-2), [999, 'end'], layout + ': the oldest listed row, then the closing line');
    }
    await page.context().close();
  });

  test('at 5,000 QSOs only the rows about the visible part are laid out, and the list keeps its place', async () => {
    const page = await open({ qsos: band2m(5000) });
    assert.equal(await textOf(page, 'count'), '5000 QSO på 2m');
    assert.ok(await page.evaluate(() => document.querySelectorAll('#list .qrow').length) < 100);
    await scrollTo(page, 0.5);
    const place = await page.evaluate(() => document.getElementById('tscroll').scrollTop);
    const before = await inSight(page);
    assertRun(before);

    // A QSO logged above the rows in sight: the scroll position holds, so the same places in the
    // log are in sight (each now showing the QSO one older).
    await page.evaluate(() => { kordel.state.qsos = [{ ...kordel.state.qsos[0], id: 'new1', call: 'OZ9NEW' }, ...kordel.state.qsos]; kordel.save(); kordel.render(); });
    assert.equal(await page.evaluate(() => document.getElementById('tscroll').scrollTop), place);
    assert.deepEqual(await inSight(page), before);

    // Logged while another view is shown (the reception does so): shown again, the list is where it was.
    await page.click('#tab3');
    await page.evaluate(() => { kordel.state.qsos = [{ ...kordel.state.qsos[0], id: 'new2', call: 'OZ9NEW' }, ...kordel.state.qsos]; kordel.save(); kordel.render(); });
    await page.click('#tab1');
    assert.equal(await page.evaluate(() => document.getElementById('tscroll').scrollTop), place);
    assert.deepEqual(await inSight(page), before);

    // A keystroke in the search field that lists other QSOs at every place in sight.
    assertRun(await inSight(page, 'oz1'), 'searched');
    assert.equal(await textOf(page, 'count'), '1111 af 5002 QSO på 2m');
    assert.ok(await page.evaluate(() => document.querySelectorAll('#list .qrow').length) < 100);
    await page.context().close();
  });

  test('the search counts what it lists, in any case and across neighbouring fields', async () => {
    const log = band2m(12, (i) => [
      { loc: 'JO65MM' }, { comment: 'fra jo65' }, { name: 'Jo', qth: '65 Køge' }, { loc: 'JO66AA' }, { band: '70cm', loc: 'JO65' },
    ][i] || {});
    log.push(qso('OZ1NOB', { band: '', loc: 'JO65BB' }));
    const page = await open({ qsos: log });
    assert.equal(await textOf(page, 'count'), '12 QSO på 2m', 'QSOs without band are listed on every band');
    await page.fill('#search', ' JO65 ');
    assert.equal(await textOf(page, 'count'), '3 af 12 QSO på 2m');
    await page.fill('#search', 'jo 65');
    assert.equal(await textOf(page, 'count'), '1 af 12 QSO på 2m', 'name and QTH joined by a space');
    await page.fill('#search', '2026-12-01 23:58:00');
    assert.equal(await textOf(page, 'count'), '1 af 12 QSO på 2m', 'date and time as written');
    await page.fill('#search', 'nothing like it');
    assert.deepEqual(await closing(page), ['Ingen QSO matcher søgningen.']);
    assert.equal(await textOf(page, 'count'), '0 af 12 QSO på 2m');
    await page.selectOption('#band', '23cm');
    await page.fill('#search', '');
    assert.equal(await textOf(page, 'count'), '1 QSO på 23cm');
    await page.evaluate(() => { kordel.state.qsos = kordel.state.qsos.filter((q) => q.band); kordel.render(); });
    assert.deepEqual(await closing(page), ['Ingen QSO endnu. Skriv et kaldesignal i linjen nederst og tryk Enter.']);
    await page.context().close();
  });
});

describe('rows', () => {
  test('cells show time, reports with numbers, points and km, QTF and flag', async () => {
    const log = [
      qso('OZ1ABC', { time: '2000', loc: 'JO55WM', sn: '003', rn: '', mode: 'CW', rsts: '599', rstr: '579' }),
      qso('OZ1ABC/P', { time: '195000', loc: 'JO55WM', rsts: '', rstr: '', sn: '002', rn: '011', name: 'Jens', comment: 'portabel' }),
      qso('OZ2BBB', { time: '194000', loc: '', qth: 'Køge' }),
    ];
    const page = await open({ qsos: log });
    const [dupe, first, noLoc] = await page.evaluate(() => [...document.querySelectorAll('#list .qrow')].map((r) => [...r.children].map((c) => c.textContent)));
    const km = first[6].split('/')[1];
    assert.ok(Number(km) > 10, first[6]);
    // JO65AA to JO55WM: the centre of JO55WM lies half a degree north and a sixth of a degree west.
    const qtf = String(courseDeg([55 + 1 / 48, 12 + 1 / 24], [55.5 + 1 / 48, 10 + 22 / 12 + 1 / 24]));
    assert.deepEqual(dupe.slice(0, 9), ['20:00', 'OZ1ABC', 'CW', '599 003', '579 ', 'JO55WM', '0/' + km, qtf, 'D']);
    assert.deepEqual(first.slice(0, 9), ['19:50', 'OZ1ABC/P', 'SSB', '- 002', '- 011', 'JO55WM', km + '/' + km, qtf, 'N']);
    assert.deepEqual(noLoc.slice(0, 9), ['19:40', 'OZ2BBB', 'SSB', '59 ', '59 ', '', '-', '', '!']);
    assert.equal(first[9], 'Jens · portabelRetSlet');
    assert.equal(noLoc[9], 'KøgeRetSlet');
    assert.equal(await page.evaluate(() => document.querySelector('#list .qrow').title), '2026-12-01 20:00 UTC');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#list .c-flg')].map((c) => c.className)),
      ['c-flg f-D', 'c-flg f-N', 'c-flg f-!']);

    await page.click('#tab6');
    await page.selectOption('#layout', 'tac');
    await page.click('#tab1');
    const tac = await rows(page);
    assert.deepEqual(tac.map((r) => [r[0], r[6]]), [['20.00', '0'], ['19.50', km], ['19.40', '-']]);
    await page.context().close();
  });

  test('a call, name or comment holding markup is shown as text', async () => {
    const evil = '<img src=x onerror="window.hit=1">';
    const page = await open({ qsos: [qso(evil, { name: '<b>Jens</b>', comment: evil, loc: '<i>JO65</i>' })] });
    await page.fill('#call', '<IMG SRC=X>');
    await page.dispatchEvent('#call', 'input');
    await page.waitForTimeout(100);
    const [r] = await rows(page);
    assert.equal(r[1], evil);
    assert.equal(r[9], '<b>Jens</b> · ' + evil + 'RetSlet');
    assert.equal(await page.evaluate(() => document.querySelectorAll('#list img, #list b:not(.c-call), #list i').length), 0);
    assert.equal(await page.evaluate(() => window.hit), undefined);
    await page.click('#list .qrow button[data-act="edit"]');
    assert.equal(await valueOf(page, 'call'), evil);
    assert.equal(await page.evaluate(() => document.querySelectorAll('img').length), 0);
    await page.context().close();
  });
});

describe('deleting', () => {
  test('Slet arms one row at a time, Bekræft deletes it, and the arming times out', async () => {
    const context = await browser.newContext();
    await context.clock.install({ time: new Date('2026-12-16T19:00:00Z') });
    const page = await openPage(browser, { context, storage: stateText({ qsos: band2m(3) }) });
    const del = (n) => page.click(`#list .qrow:nth-child(${n}) button[data-act="del"]`);
    const labels = () => page.evaluate(() => [...document.querySelectorAll('#list button[data-act="del"]')].map((b) => b.textContent + (b.classList.contains('warn') ? '!' : '')));
    const ids = await listed(page);
    const sn = await valueOf(page, 'sn');

    await del(1);
    assert.deepEqual(await labels(), ['Bekræft!', 'Slet', 'Slet']);
    await page.clock.runFor(2000);
    await del(2);
    assert.deepEqual(await labels(), ['Slet', 'Bekræft!', 'Slet'], 'only the second waits');
    await page.clock.runFor(2000);
    assert.deepEqual(await labels(), ['Slet', 'Bekræft!', 'Slet'], 'the first timer does not disarm the second');
    await page.clock.runFor(1600);
    assert.deepEqual(await labels(), ['Slet', 'Slet', 'Slet']);

    await del(2);
    await del(2);
    assert.deepEqual(await listed(page), [ids[0], ids[2]]);
    assert.deepEqual((await page.evaluate(() => kordel.storedState())).qsos.map((q) => q.id), [ids[0], ids[2]]);
    assert.equal(await valueOf(page, 'sn'), sn, 'the proposed number stays until the next clearing');
    assert.equal(await page.evaluate(() => document.querySelectorAll('#msgs > div').length), 1, 'no message');
    await context.close();
  });
});

describe('list cursor mode', () => {
  test('a click puts the cursor on a row; Page Down, Home, End and arrows move it; Enter edits', async () => {
    const page = await open({ qsos: band2m(8) });
    const ids = await listed(page);
    await page.click('#list .qrow:nth-child(3) .c-mode');
    assert.equal(await cursorId(page), ids[2]);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tscroll');
    const moves = [['PageDown', 7], ['ArrowUp', 6], ['PageUp', 0], ['ArrowUp', 0], ['End', 7], ['ArrowDown', 7], ['Home', 0], ['ArrowDown', 1]];
    for (const [key, at] of moves) {
      await page.keyboard.press(key);
      assert.equal(await cursorId(page), ids[at], key);
    }
    await page.keyboard.press('Enter');
    assert.deepEqual(await page.evaluate(() => [kordel.editId, kordel.listMode, document.activeElement.id]), [ids[1], false, 'call']);
    assert.equal(await cursorId(page), null);
    assert.equal(await page.evaluate(() => document.querySelector('#list .qrow.sel').dataset.id), ids[1]);
    await page.context().close();
  });

  test('Enter or Arrow Down in the search field starts on the newest row, or on the row being edited', async () => {
    const page = await open({ qsos: band2m(8) });
    const ids = await listed(page);
    await page.click('#search');
    await page.keyboard.press('Enter');
    assert.equal(await cursorId(page), ids[0]);
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [kordel.listMode, document.activeElement.id]), [false, 'call']);
    await page.click('#list .qrow:nth-child(5) button[data-act="edit"]');
    await page.click('#search');
    await page.keyboard.press('ArrowDown');
    assert.equal(await cursorId(page), ids[4]);
    await page.context().close();
  });

  test('the cursor walks to the last listed row of 1200 and back, each shown where it is', async () => {
    const page = await open({ qsos: band2m(1200) });
    const cursorSeen = () => page.evaluate(() => {
      const box = document.getElementById('tscroll').getBoundingClientRect();
      const row = document.querySelector('#list .qrow.cursor').getBoundingClientRect();
      return [kordel.state.qsos.findIndex((q) => q.id === kordel.listCur), row.top >= document.getElementById('qhead').getBoundingClientRect().bottom - 1 && row.bottom <= box.bottom + 1];
    });
    await page.click('#list .qrow:nth-child(2) .c-mode');
    const walk = [['End', 999], ['ArrowUp', 998], ['PageUp', 988], ['Home', 0], ['PageDown', 10], ['End', 999], ['ArrowDown', 999]];
    for (const [key, at] of walk) {
      await page.keyboard.press(key);
      assert.deepEqual(await cursorSeen(), [at, true], key);
    }
    assertRun(await inSight(page), 'after End');
    await page.dblclick('#list .qrow.cursor .c-call');
    assert.equal(await page.evaluate(() => kordel.editId), await page.evaluate(() => kordel.state.qsos[999].id));
    assert.equal(await page.evaluate(() => document.querySelector('#list .qrow.sel').dataset.id), await page.evaluate(() => kordel.editId));
    await page.context().close();
  });

  test('list mode ends when the cursor row is no longer listed', async () => {
    const page = await open({ qsos: band2m(8) });
    await page.click('#list .qrow:nth-child(2) .c-qtr');
    await page.fill('#search', 'OZ0X');
    assert.deepEqual(await page.evaluate(() => [kordel.listMode, kordel.listCur]), [false, null]);
    await page.fill('#search', '');
    await page.click('#search');
    await page.keyboard.press('Enter');
    await page.fill('#search', 'no such call');
    assert.equal(await page.evaluate(() => kordel.listMode), false);
    assert.equal(await page.evaluate(() => kordel.enterList()), false, 'nothing listed: no list mode');
    await page.context().close();
  });
});
