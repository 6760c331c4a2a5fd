// The screen: start-up, views and tabs, the message line, the help overlay, the layouts, the
// version texts, the today line's band buttons, and two windows on one log.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, host, messages, openAt, openPage, qso, rows, stateText, textOf, useHostAndBrowser, valueOf } from '../support/harness.mjs';

useHostAndBrowser();

const shownView = (page) => page.evaluate(() => [...document.querySelectorAll('.view')].filter((v) => !v.hidden).map((v) => v.id).join());
const WELCOME = 'Kordel Contester er klar. Alt+B skifter bånd, Alt+M skifter mode, Alt+1 til Alt+7 skifter fane. F1 viser hjælp, F4 til F12 sender CW, F3 rydder indtastningen, Ctrl+K åbner CW-tekstvinduet.';

describe('start-up', () => {
  test('a first start shows the setup view and asks for call and locator', async () => {
    const page = await openPage(browser);
    assert.equal(await shownView(page), 'v6');
    assert.equal(await page.evaluate(() => document.querySelector('#tabs .on').id), 'tab6');
    const lines = await page.evaluate(() => [...document.querySelectorAll('#msgs > div')].map((d) => [d.textContent.slice(6), d.className]));
    assert.deepEqual(lines, [[WELCOME, ''], ['Udfyld dit kaldesignal og locator under 6:Opsætning.', 'warn']]);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('band').value, document.getElementById('mode').value, document.getElementById('freq').value, document.getElementById('sn').value, document.getElementById('rsts').value]), ['2m', 'SSB', '144', '001', '59']);
    assert.equal(await page.evaluate(() => kordel.storedState()), null, 'start-up writes nothing');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('with call and locator the log view opens with the focus in the call field', async () => {
    const page = await openPage(browser, { storage: stateText({ band: '70cm', mode: 'CW', freqs: { '70cm': '432.2' } }) });
    await page.waitForFunction(() => document.activeElement.id === 'call');
    assert.equal(await shownView(page), 'v1');
    assert.deepEqual(await messages(page), [WELCOME]);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('band').value, document.getElementById('mode').value, document.getElementById('freq').value, document.getElementById('rsts').value, document.getElementById('mycall').value, document.getElementById('myloc').value]),
      ['70cm', 'CW', '432.2', '559', 'OZ1XYZ', 'JO65AA']);
    await page.context().close();
  });

  test('10m in class C starts with FM selected', async () => {
    const page = await openPage(browser, { storage: stateText({ band: '10m', mode: 'FM', edi: { sects: { '10m': 'C' } } }) });
    assert.deepEqual(await page.evaluate(() => [document.getElementById('mode').value, [...document.getElementById('mode').options].map((o) => o.value), document.getElementById('in_mode').textContent]),
      ['FM', ['SSB', 'CW', 'FM', 'DIGI'], 'FM']);
    await page.context().close();
  });

  test('the version texts all carry the one version and its date', async () => {
    const page = await openPage(browser);
    const [ver, date] = await page.evaluate(() => [kordel.APP_VER, kordel.APP_DATE]);
    assert.match(ver, /^\d+\.\d+ rev\. \d+$/);
    assert.match(date, /^\d{4}-\d{2}-\d{2}$/);
    assert.equal(await page.title(), 'Kordel Contester ' + ver);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.verlbl')].map((v) => v.textContent)), ['ver. ' + ver, 'ver. ' + ver]);
    assert.equal(await textOf(page, 'verline'), 'Denne udgave: version ' + ver + ' (' + date + '). Revisionsnummeret stiger for hver ny udgave.');
    await page.context().close();
  });

  test('a unit whose start-up fails is reported, and the rest of the page still logs', async () => {
    const context = await browser.newContext({ viewport: { width: 1180, height: 820 } });
    // The EDI card's class selector is taken out as the document is parsed: that card cannot start.
    await context.addInitScript(() => {
      new MutationObserver(() => document.getElementById('e_PSect')?.remove())
        .observe(document, { childList: true, subtree: true });
    });
    const page = await openPage(browser, { context, storage: stateText() });
    const lines = await messages(page);
    assert.match(lines[0], /^Fejl ved start af EDI-kortet: .+\. Resten af siden virker\.$/);
    assert.equal(lines.at(-1), WELCOME);
    await page.waitForFunction(() => document.activeElement.id === 'call');
    await page.keyboard.type('oz1abc');
    await page.keyboard.press('Space');
    await page.keyboard.press('Space');
    await page.keyboard.press('Space');
    await page.keyboard.press('Space');
    await page.keyboard.press('Space');
    await page.keyboard.type('jo65mm');
    await page.keyboard.press('Enter');
    assert.deepEqual((await rows(page)).map((r) => [r[1], r[5]]), [['OZ1ABC', 'JO65MM']]);
    await page.keyboard.press('F1');
    assert.equal(await page.evaluate(() => document.getElementById('help').hidden), false, 'the help, started after the card, works');
    assert.deepEqual(page.pageErrors, []);
    await context.close();
  });
});

describe('message line', () => {
  test('five messages leave the last four, each with the local time', async () => {
    const page = await openPage(browser, { storage: stateText() });
    await page.evaluate(() => { for (let i = 1; i <= 5; i++) kordel.logMsg('besked ' + i, i === 5 ? 'warn' : undefined); });
    const lines = await page.evaluate(() => [...document.querySelectorAll('#msgs > div')].map((d) => [d.textContent, d.className]));
    const hm = await page.evaluate(() => { const d = new Date(); return kordel.pad(d.getHours()) + ':' + kordel.pad(d.getMinutes()); });
    assert.deepEqual(lines.map(([t]) => t.slice(6)), ['besked 2', 'besked 3', 'besked 4', 'besked 5']);
    for (const [t] of lines) assert.match(t, /^\d\d:\d\d besked/);
    assert.equal(lines[3][0].slice(0, 5), hm);
    assert.equal(lines[3][1], 'warn');
    await page.context().close();
  });

  test('say shows its text in the export card for 5 seconds unless a newer one replaced it', async () => {
    const context = await browser.newContext();
    await context.clock.install({ time: new Date('2026-12-16T10:00:00Z') });
    const page = await openPage(browser, { context, storage: stateText() });
    await page.evaluate(() => kordel.say('første'));
    await page.clock.runFor(3000);
    await page.evaluate(() => kordel.say('anden'));
    await page.clock.runFor(2500);
    assert.equal(await textOf(page, 'msg'), 'anden');
    await page.clock.runFor(2600);
    assert.equal(await textOf(page, 'msg'), '');
    assert.deepEqual((await messages(page)).slice(-2), ['første', 'anden']);
    await page.click('#tab4');
    await page.evaluate(() => kordel.showText('ADIF <eoh>'));
    assert.deepEqual(await page.evaluate(() => [document.getElementById('out').hidden, document.getElementById('out').value, document.activeElement.id]), [false, 'ADIF <eoh>', 'out']);
    await context.close();
  });
});

describe('help', () => {
  test('the filter hides sections without the term and clearing shows all fourteen', async () => {
    const page = await openPage(browser, { storage: stateText() });
    await page.keyboard.press('F1');
    const visible = () => page.evaluate(() => [...document.querySelectorAll('#hbox .hs')].filter((s) => !s.hidden).map((s) => s.id));
    assert.equal((await visible()).length, 14);
    await page.keyboard.type('EdI');
    const hits = await visible();
    const expected = await page.evaluate(() => [...document.querySelectorAll('#hbox .hs')].filter((s) => s.textContent.toLowerCase().includes('edi')).map((s) => s.id));
    assert.deepEqual(hits, expected);
    assert.ok(hits.length >= 3 && hits.length < 14, hits.join());
    for (const id of ['h_start', 'h_new', 'h_files']) assert.ok(hits.includes(id), id);
    await page.fill('#hfind', '');
    await page.dispatchEvent('#hfind', 'input');
    assert.equal((await visible()).length, 14);

    // The navigation: one link per section; a click empties the filter and brings the heading just below the head.
    await page.fill('#hfind', 'zzz');
    await page.dispatchEvent('#hfind', 'input');
    const links = await page.evaluate(() => [...document.querySelectorAll('#hnav button')].map((b) => b.textContent));
    assert.equal(links.length, 14);
    assert.equal(links[13], 'Versionshistorik');
    await page.click('#hnav button:nth-child(12)');
    assert.equal((await visible()).length, 14);
    const gap = await page.evaluate(() => document.getElementById('h_files').getBoundingClientRect().top - document.querySelector('.hhead').getBoundingClientRect().bottom);
    assert.ok(gap > -10 && gap < 60, String(gap));
    await page.context().close();
  });

  test('every section of the screen has content, and the history runs from Rev. 28 to Rev. 1', async () => {
    const page = await openPage(browser);
    const sections = ['h_start', 'h_keys', 'h_qso', 'h_edit', 'h_sugg', 'h_cw', 'h_rotor', 'h_new', 'h_files', 'h_phone', 'h_hist'];
    const empty = await page.evaluate((ids) => ids.filter((id) => document.getElementById(id).textContent.trim() === document.getElementById(id).querySelector('h3').textContent), sections);
    assert.deepEqual(empty, []);
    const revs = await page.evaluate(() => [...document.querySelectorAll('#h_hist li b')].map((b) => b.textContent));
    assert.deepEqual(revs, Array.from({ length: 28 }, (_, i) => 'Rev. ' + (28 - i)));
    await page.context().close();
  });
});

describe('layouts', () => {
  const classes = (page) => page.evaluate(() => [document.documentElement.className, document.body.className]);

  test('"tac" writes times as HH.MM and PTS/QRB as points, and switching back restores them', async () => {
    const page = await openAt(browser, new Date('2026-12-16T08:07:30Z'),
      { storage: stateText({ qsos: [qso('OZ1ABC', { time: '193000', loc: 'JO55WM' })] }) });
    const view = async () => [await textOf(page, 'in_qtr'), (await rows(page))[0][0], (await rows(page))[0][6]];
    const [, , pts] = await view();
    const km = pts.split('/')[1];
    assert.deepEqual(await view(), ['08:07', '19:30', km + '/' + km]);
    await page.click('#tab6');
    await page.selectOption('#layout', 'tac');
    assert.deepEqual(await view(), ['08.07', '19.30', km]);
    assert.deepEqual(await classes(page), ['lay-tac', 'lay-tac']);
    assert.equal((await page.evaluate(() => kordel.storedState())).layout, 'tac');
    await page.selectOption('#layout', 'wintest');
    assert.deepEqual(await classes(page), ['lay-wt', 'lay-wt']);
    await page.selectOption('#layout', 'tucnak');
    assert.deepEqual(await view(), ['08:07', '19:30', km + '/' + km]);
    assert.deepEqual(await classes(page), ['', '']);
    assert.deepEqual(await page.evaluate(() => [[...document.getElementById('qhead').children].map((c) => c.textContent), document.getElementById('qlab').lastChild.textContent]),
      [['QTR', 'CALL', 'MODE', 'RST-S-NR', 'RST-R-NR', 'LOC', 'PTS/QRB', 'QTF', 'FLG', 'REMARK'], 'NAVN / QTH / KOMMENTAR']);
    await page.context().close();
  });

  test('each layout has a palette of its own, its accent standing out from its background', async () => {
    const luminance = (c) => {
      const [r, g, b] = c.match(/[\d.]+/g).map(Number);
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const seen = {};
    for (const layout of ['tucnak', 'tac', 'wintest']) {
      const page = await openPage(browser, { storage: stateText({ layout }) });
      const [bg, accent] = await page.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.getElementById('tu_big')).color]);
      assert.ok(Math.abs(luminance(bg) - luminance(accent)) > 60, layout + ': ' + bg + ' against ' + accent);
      seen[layout] = bg + ' ' + accent;
      await page.context().close();
    }
    assert.equal(new Set(Object.values(seen)).size, 3, JSON.stringify(seen));
  });

  test('"win" follows the light or dark preference of the machine', async () => {
    // Computed colours come as rgb(0-255) or, from color-mix, as color(srgb 0-1).
    const luminance = (c) => {
      const [r, g, b] = c.match(/[\d.]+/g).map(Number);
      return (0.2126 * r + 0.7152 * g + 0.0722 * b) * (c.startsWith('color(') ? 255 : 1);
    };
    const seen = {};
    for (const scheme of ['light', 'dark']) {
      const context = await browser.newContext({ colorScheme: scheme });
      const page = await openPage(browser, { context, storage: stateText({ layout: 'win' }) });
      const [bg, ink, view] = await page.evaluate(() => [document.body, document.body, document.getElementById('views')].map((e, i) => getComputedStyle(e)[i === 1 ? 'color' : 'backgroundColor']));
      seen[scheme] = [luminance(bg), luminance(ink), luminance(view)];
      await context.close();
    }
    assert.ok(seen.light[0] > seen.light[1] + 100, 'light: dark text on light surfaces ' + seen.light);
    assert.ok(seen.dark[1] > seen.dark[0] + 100, 'dark: light text on dark surfaces ' + seen.dark);
    assert.ok(seen.light[2] > seen.dark[2] + 100);
  });
});

describe('today line', () => {
  test('a band button of the today line selects that band and puts the focus in the call field', async () => {
    const page = await openAt(browser, new Date('2026-12-16T12:00:00Z'), { storage: stateText({ band: '6m' }) });
    const button = page.locator('#testhint button[data-band]').first();
    const band = await button.getAttribute('data-band');
    assert.ok(band && band !== '6m', 'the calendar has a test on this day on another band');
    await button.click();
    assert.deepEqual(await page.evaluate(() => [document.getElementById('band').value, kordel.state.band, document.activeElement.id]), [band, band, 'call']);
    assert.match((await messages(page)).at(-1), new RegExp('^Aktivt bånd: ' + band.replace('.', '\\.')));
    await page.context().close();
  });
});

describe('two windows', () => {
  test('a QSO saved in one window appears in the other without disturbing what is typed there', async () => {
    const context = await browser.newContext({ viewport: { width: 1180, height: 820 } });
    const a = await openPage(browser, { context, storage: stateText({ qsos: [qso('OZ1AAA', { loc: 'JO55WM' })] }) });
    const b = await openPage(browser, { context });
    await a.focus('#call');
    await a.keyboard.type('SM7');
    await a.fill('#rstr', '55');
    await a.focus('#call');

    await b.focus('#call');
    await b.keyboard.type('OZ2BBB');
    await b.press('#call', 'Enter');
    await a.waitForFunction(() => kordel.state.qsos.length === 2);

    assert.deepEqual((await rows(a)).map((r) => r[1]), ['OZ2BBB', 'OZ1AAA']);
    assert.equal(await textOf(a, 'count'), '2 QSO på 2m');
    assert.equal(await textOf(a, 'sc_qso'), '2');
    assert.equal(await textOf(a, 'tu_big'), '3');
    assert.equal(await valueOf(a, 'sn'), '003', 'the proposed number follows');
    assert.deepEqual(await a.evaluate(() => [document.getElementById('call').value, document.getElementById('rstr').value, document.activeElement.id]), ['SM7', '55', 'call']);

    // Settings follow too: the other window's band, mode and layout.
    await b.selectOption('#band', '70cm');
    await b.selectOption('#mode', 'CW');
    await a.waitForFunction(() => document.getElementById('band').value === '70cm');
    assert.deepEqual(await a.evaluate(() => [document.getElementById('mode').value, document.getElementById('freq').value, document.getElementById('sn').value, document.getElementById('count').textContent]), ['CW', '432', '001', '0 QSO på 70cm']);
    await b.click('#tab6');
    await b.selectOption('#layout', 'tac');
    await a.waitForFunction(() => document.body.classList.contains('lay-tac'));
    assert.match(await textOf(a, 'in_qtr'), /^\d\d\.\d\d$/);
    assert.deepEqual([a.pageErrors, b.pageErrors], [[], []]);
    await context.close();
  });

  test('an edit open in one window stays open when the other window saves', async () => {
    const context = await browser.newContext({ viewport: { width: 1180, height: 820 } });
    const a = await openPage(browser, { context, storage: stateText({ qsos: [qso('OZ1AAA'), qso('OZ2BBB', { band: '70cm' })] }) });
    const b = await openPage(browser, { context });
    await a.click('#list .qrow button[data-act="edit"]');
    // Opening the edit puts the focus in the call field after the click's own event; filling the
    // comment before that would have the text land in the call field.
    await a.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    await a.fill('#comment', 'ny kommentar');
    await b.fill('#call', 'OZ3CCC');
    await b.press('#call', 'Enter');
    await a.waitForFunction(() => kordel.state.qsos.length === 3);
    assert.deepEqual(await a.evaluate(() => [kordel.editId !== null, document.getElementById('comment').value, document.getElementById('call').value]), [true, 'ny kommentar', 'OZ1AAA']);
    await a.press('#comment', 'Enter');
    await b.waitForFunction(() => kordel.state.qsos.some((q) => q.comment === 'ny kommentar'));
    const calls = await b.evaluate(() => kordel.state.qsos.map((q) => q.call + ':' + q.comment));
    assert.deepEqual(calls.sort(), ['OZ1AAA:ny kommentar', 'OZ2BBB:', 'OZ3CCC:']);
    await context.close();
  });
});
