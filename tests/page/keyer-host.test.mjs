// Keying through the host: what the page posts to the keying engine, captured on its way to the
// real host, against lists computed by hand; interrupting, extending, stopping; the engine keying
// /dev/ttyS0 as COM1. Tests that need a real run are skipped where the machine has no usable ttyS0.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { performance } from 'node:perf_hooks';
import { ORIGIN, browser, openPage, sleep, stateText, textOf, useHostAndBrowser } from '../support/harness.mjs';
import { assertNear, fakeSerialScript, lockTty, plainEvents, ttyLines, ttyUsable } from '../support/keyer.mjs';

useHostAndBrowser();

const TTY = ttyUsable();
const needsTty = TTY ? {} : { skip: 'no usable /dev/ttyS0 on this machine' };
let unlock = null;
before(async () => { if (TTY) unlock = await lockTty(); });
after(() => unlock?.());

const K = { wpm: 20, cgap: 3, wgap: 7, lead: 30, tail: 40, line: 'DTR', ptt: 'RTS', native: true, com: 'COM1' };

function macros(texts) {
  return Array.from({ length: 9 }, (_, i) => ({ n: 'M' + (i + 1), t: texts[i] ?? 'E' }));
}

// The page on the host with every keying request recorded; `answer` may reply to a request in
// place of the host (return true when it did).
async function open({ keyer = {}, answer = () => false, connect = true, serial = false } = {}) {
  const ctx = await browser.newContext({ viewport: { width: 1180, height: 820 } });
  if (serial) await ctx.addInitScript(...fakeSerialScript({ granted: true }));
  const log = [];
  await ctx.route(/\/api\/cw-/, async (route) => {
    const req = route.request();
    const url = new URL(req.url());
    const entry = { path: url.pathname.slice(5) + url.search, body: req.postData(), at: performance.now(), window: req.headers()['x-kordel-window'] };
    log.push(entry);
    // Without a usable port the engine refuses to open one; the page is then told it opened.
    if (!TTY && entry.path.startsWith('cw-open?port=COM1&')) return route.fulfill({ status: 204 });
    if (await answer(route, entry)) return;
    return route.continue();
  });
  const page = await openPage(browser, { url: ORIGIN + '/', context: ctx, storage: stateText({ mode: 'CW', keyer: { ...K, ...keyer } }) });
  page.log = log;
  if (connect) await page.waitForFunction(() => kordel.ckPort !== null);
  await page.focus('#call');
  return page;
}

const posted = (page, prefix) => page.log.filter((e) => e.path.startsWith(prefix));
const keying = (page) => page.log.filter((e) => e.path !== 'cw-status').map((e) => e.path);
const listOf = (entry) => JSON.parse(entry.body);
const runEnded = (page) => page.waitForFunction(() => !kordel.ckRunning, null, { timeout: 20000 });

function assertList(actual, expected, what) {
  assert.equal(actual.length, expected.length, `${what}: ${actual.length} events, expected ${expected.length}`);
  actual.forEach((e, i) => {
    assert.ok(Math.abs(e.t - expected[i].t) < 1e-9, `${what}: event ${i} at ${e.t}, expected ${expected[i].t}`);
    assert.deepEqual([e.d, e.r], [expected[i].d, expected[i].r], `${what}: levels of event ${i}`);
  });
}

// The line states of ttyS0 seen while fn runs, sampled every 2 ms.
async function watchTty(fn) {
  const seen = new Set();
  const timer = setInterval(() => seen.add(ttyLines()), 2);
  try {
    await fn();
  } finally {
    clearInterval(timer);
  }
  return seen;
}

// "T E" at 20 WPM (60 ms a dot), lead 30, tail 40, key on DTR and PTT on RTS, counted by hand.
const T_E = [{ t: 0, d: 0, r: 1 }, { t: 30, d: 1, r: 1 }, { t: 210, d: 0, r: 1 }, { t: 270, d: 0, r: 1 }, { t: 390, d: 0, r: 1 },
  { t: 630, d: 1, r: 1 }, { t: 690, d: 0, r: 1 }, { t: 730, d: 0, r: 0 }];
// "I" likewise.
const I = [{ t: 0, d: 0, r: 1 }, { t: 30, d: 1, r: 1 }, { t: 90, d: 0, r: 1 }, { t: 150, d: 1, r: 1 }, { t: 210, d: 0, r: 1 },
  { t: 250, d: 0, r: 0 }];

describe('the lists the page posts', () => {
  test('an F-key macro and text from the CW text window, as counted by hand; COM1 keys ttyS0', async () => {
    const page = await open({ keyer: { macros: macros({ 0: 't %c', 1: 'E' }) } });
    assert.equal(await textOf(page, 'ck_stat'), 'Forbundet til COM1 via programmet (præcis timing). Tastelinje: DTR.');
    assert.deepEqual(keying(page), ['cw-open?port=COM1&d=0&r=0']);
    if (TTY) assert.equal(ttyLines(), '--', 'the lines at rest');
    await page.keyboard.type('e');
    const seen = await watchTty(async () => {
      await page.keyboard.press('F4');
      await runEnded(page);
    });
    const [play] = posted(page, 'cw-play');
    assert.equal(play.path, 'cw-play');
    assertList(listOf(play), T_E, 'F4 "t %c" with E in the call field');
    if (TTY) {
      assert.ok(seen.has('DTRRTS') && seen.has('-RTS'), `key and PTT seen on ttyS0: ${[...seen]}`);
      assert.equal(ttyLines(), '--', 'at rest after the run');
      await page.waitForFunction(() => document.getElementById('ck_diag').textContent !== '');
      assert.match(await textOf(page, 'ck_diag'), /^Timing sidste afsendelse \(tastning i programmet\): største forsinkelse \d+\.\d ms\. (Det er fint\.|Højere end forventet\.)$/);
    }
    assert.equal(keying(page).at(-1), 'cw-stop?d=0&r=0', 'the player ends with the resting levels');

    page.log.length = 0;
    await page.keyboard.press('Control+K');
    await page.waitForFunction(() => document.activeElement.id === 'cwp_txt');
    await page.keyboard.type('i');
    await page.keyboard.press('Enter');
    await runEnded(page);
    assertList(listOf(posted(page, 'cw-play')[0]), I, 'the window\'s "I"');
    await page.context().close();
  });

  test('a longer text equals the count of an independent model', async () => {
    const page = await open({ keyer: { macros: macros({ 0: 'CQ NAC DE OZ1ABC K' }) } });
    await page.keyboard.press('F4');
    await page.waitForFunction(() => kordel.ckRunning);
    await page.keyboard.press('Escape');
    await runEnded(page);
    assertList(listOf(posted(page, 'cw-play')[0]), plainEvents('CQ NAC DE OZ1ABC K', K), 'CQ NAC DE OZ1ABC K');
    await page.context().close();
  });
});

// F4, then text typed beforehand in the CW text window sent 200 ms into the run; until its end.
async function macroThenWindow(page, text) {
  await page.keyboard.press('Control+K');
  await page.waitForFunction(() => document.activeElement.id === 'cwp_txt');
  await page.keyboard.type(text);
  await page.keyboard.press('F4');
  await sleep(200);
  await page.keyboard.press('Enter');
  await runEnded(page);
}

describe('a run on the port', () => {
  test('F6 during F5: the run is stopped, and F6 starts a new run three dot lengths later', needsTty, async () => {
    const page = await open({ keyer: { macros: macros({ 1: 'TTTTTTTT', 2: 'E' }) } });
    await page.keyboard.press('F5');
    await sleep(300);
    await page.keyboard.press('F6');
    await runEnded(page);
    assert.deepEqual(keying(page).slice(1), ['cw-play', 'cw-stop?d=0&r=0', 'cw-play', 'cw-stop?d=0&r=0']);
    const [first, second] = posted(page, 'cw-play');
    const stop = posted(page, 'cw-stop')[0];
    assertList(listOf(first), plainEvents('TTTTTTTT', K), 'F5');
    assertList(listOf(second), plainEvents('E', K), 'F6 from its start, with a fresh PTT lead');
    assert.ok(second.at - stop.at >= 175, `F6 posted ${second.at - stop.at} ms after the stop (three dots: 180)`);
    await page.context().close();
  });

  test('text queued while a run plays extends it; if the run has just ended (409) or the host refuses the list (400) it starts a run of its own', needsTty, async () => {
    const page = await open({ keyer: { macros: macros({ 0: 'TTTT' }) } });
    await macroThenWindow(page, 'e');
    const plays = posted(page, 'cw-play');
    assert.deepEqual(plays.map((e) => e.path), ['cw-play', 'cw-play?extend=1']);
    const extended = listOf(plays[1]);
    assertList(extended, plainEvents('TTTTE', K), 'TTTT then E after the character gap');
    assert.deepEqual(extended.slice(0, listOf(plays[0]).length - 2), listOf(plays[0]).slice(0, -2), 'what was sent stays at its indices and times');
    await page.context().close();

    // The run ended in the same moment (409), or the host would not take the list (400): the
    // queued text is not lost but starts a run of its own.
    for (const [status, body] of [[409, 'ikke i gang\n'], [400, 'bad body\n']]) {
      const raced = await open({
        keyer: { macros: macros({ 0: 'TTTT' }) },
        answer: (route, e) => e.path.startsWith('cw-play?extend=1') && route.fulfill({ status, body }).then(() => true),
      });
      await macroThenWindow(raced, 'e');
      const racedPlays = posted(raced, 'cw-play');
      assert.deepEqual(racedPlays.map((e) => e.path), ['cw-play', 'cw-play?extend=1', 'cw-play'], String(status));
      assertList(listOf(racedPlays[2]), plainEvents('E', K), `${status}: the queued text alone, with its own PTT lead`);
      if (status === 400) assert.match(await textOf(raced, 'ck_stat'), /^Programmet tog ikke imod den køede tekst/);
      await raced.context().close();
    }
  });

  test('Esc and Stop send cw-stop with the resting levels and leave the lines at rest', needsTty, async () => {
    const page = await open({ keyer: { inv: true, macros: macros({ 0: 'TTTTTTTT' }) } });
    assert.equal(posted(page, 'cw-open')[0].path, 'cw-open?port=COM1&d=1&r=0');
    assert.equal(ttyLines(), 'DTR-', 'an inverted key line rests high');
    for (const how of ['Escape', 'Stop']) {
      page.log.length = 0;
      await page.keyboard.press('F4');
      await page.waitForFunction(() => kordel.ckRunning);
      await sleep(250);
      if (how === 'Escape') await page.keyboard.press('Escape');
      else await page.click('#fbar button[data-act="stop"]');
      const stoppedAt = performance.now();
      await runEnded(page);
      const stop = posted(page, 'cw-stop')[0];
      assert.equal(stop.path, 'cw-stop?d=1&r=0&all=1', how);
      assert.ok(stop.at - stoppedAt < 100, `${how}: cw-stop ${stop.at - stoppedAt} ms later`);
      assert.ok(performance.now() - stoppedAt < 1000, `${how}: the player ended`);
      assert.equal(ttyLines(), 'DTR-', `${how}: at rest`);
      assert.equal(await textOf(page, 'ck_stat'), 'Stoppet.');
    }
    await page.context().close();
  });

  // Esc clears the entry line as well, so Esc then a macro at once is an everyday pair: the
  // window's own Esc, counted by the host, is not taken for another window's stop.
  test('Esc with nothing sending, then a macro at once: the macro is keyed whole', needsTty, async () => {
    const page = await open({ keyer: { macros: macros({ 0: 'TTT' }) } });
    await page.waitForFunction(() => kordel.ckHostStops !== null);
    page.log.length = 0;
    await page.keyboard.press('Escape');
    await page.keyboard.press('F4');
    const sentAt = performance.now();
    await runEnded(page);
    assert.deepEqual(keying(page), ['cw-stop?d=0&r=0&all=1', 'cw-play', 'cw-stop?d=0&r=0']);
    assert.ok(performance.now() - sentAt > 500, 'the run lasted the message (TTT: about 700 ms)');
    assert.match(await textOf(page, 'ck_stat'), /^Sender/);
    await page.context().close();
  });

  test('a failed cw-status ends the player, which sends cw-stop with the resting levels', needsTty, async () => {
    let failing = false;
    const page = await open({
      keyer: { macros: macros({ 0: 'TTTTTTTT' }) },
      answer: (route, e) => failing && e.path === 'cw-status' && route.abort().then(() => true),
    });
    await page.keyboard.press('F4');
    await page.waitForFunction(() => kordel.ckRunning);
    await sleep(200);
    assert.equal(ttyLines().endsWith('RTS'), true, 'PTT on during the run');
    failing = true;
    await runEnded(page);
    assert.equal(keying(page).at(-1), 'cw-stop?d=0&r=0');
    assert.equal(ttyLines(), '--');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });
});

describe('the end of a run and what it reports', () => {
  test('text sent while the player sends its last stop is played in a run of its own', async () => {
    let slow = false;
    const page = await open({
      keyer: { macros: macros({ 0: 'E', 1: 'I' }) },
      answer: async (route, e) => {
        if (!slow || !e.path.startsWith('cw-stop')) return false;
        slow = false;
        await sleep(400);
        await route.continue();
        return true;
      },
    });
    slow = true;
    await page.keyboard.press('F4');
    await page.waitForFunction(() => kordel.ckRunning);
    while (!posted(page, 'cw-stop').length) await sleep(5);
    await page.keyboard.press('F5');
    assert.equal(await page.evaluate(() => kordel.ckRunning), true, 'the first run has not ended yet');
    await page.waitForFunction(() => !kordel.ckRunning && kordel.ckQueue.length === 0, null, { timeout: 10000 });
    const plays = posted(page, 'cw-play');
    assert.equal(plays.length, 2);
    assertList(listOf(plays[1]), I, 'F5 after the first run');
    await page.context().close();
  });

  test('a list the host refuses is shown as an error after the transmission', async () => {
    const page = await open({
      keyer: { macros: macros({ 0: 'E' }) },
      answer: (route, e) => e.path === 'cw-play' && route.fulfill({ status: 409, body: 'port ikke åbnet\n' }).then(() => true),
    });
    await page.keyboard.press('F4');
    await page.waitForFunction(() => document.getElementById('ck_diag').textContent !== '');
    assert.match(await textOf(page, 'ck_diag'), / FEJL på seriel port: port ikke åbnet \(PTT\/tast kan være ikke aktiveret\)\.$/);
    assert.equal(await page.evaluate(() => document.getElementById('ck_diag').classList.contains('warn')), true);
    await page.context().close();
  });
});

describe('connecting through the host', () => {
  test('refused, misnamed and unreachable ports give their texts', async () => {
    const cases = [
      ['COM999', null, 'Kunne ikke åbne COM999 (er den i brug i et andet program, fx TUCNAK?).', 'Programmets svar: /dev/ttyS998: No such file or directory'],
      ['LPT1', null, 'Skriv COM-portens navn (fx COM12) i feltet "COM-port til tastning".'],
      ['', null, 'Skriv COM-portens navn (fx COM12) i feltet "COM-port til tastning".'],
      ['COM7', (route) => route.abort().then(() => true), 'Kunne ikke kontakte programmet.'],
    ];
    for (const [com, answer, text, diag] of cases) {
      const page = await open({ keyer: { com }, connect: false, answer: answer || undefined });
      await page.click('#tab7');
      await sleep(700); // the automatic connection after the presence probe has had its say
      await page.evaluate(() => kordel.setText('ck_stat', ''));
      await page.click('#ck_conn');
      await page.waitForFunction(() => document.getElementById('ck_stat').textContent !== '');
      assert.equal(await textOf(page, 'ck_stat'), text, com);
      if (diag) assert.equal(await textOf(page, 'ck_diag'), diag, com);
      assert.equal(await page.evaluate(() => kordel.ckPort), null, com);
      await page.context().close();
    }
  });

  test('with "native" and the host there, a granted Web Serial port stays shut and the host\'s port is used', async () => {
    const page = await open({ serial: true });
    await sleep(700);
    assert.equal(await page.evaluate(() => kordel.ckIsNative()), true);
    assert.equal(await page.evaluate(() => fakeSerial.port.opened), false);
    assert.equal(posted(page, 'cw-open').length, 1);
    await page.context().close();
  });

  test('with "native" off the host is not used: "Forbind port" opens the browser\'s chooser', async () => {
    const ctx = await browser.newContext();
    await ctx.addInitScript(...fakeSerialScript({ granted: false }));
    const page = await openPage(browser, { context: ctx, storage: stateText({ mode: 'CW', keyer: { ...K, native: false } }) });
    await page.click('#tab7');
    await page.click('#ck_conn');
    await page.waitForFunction(() => kordel.ckPort !== null);
    assert.equal(await textOf(page, 'ck_stat'), 'Port forbundet. Tastelinje: DTR.');
    assert.equal(await page.evaluate(() => kordel.ckPort === fakeSerial.port), true);
    await ctx.close();
  });

  test('switching "native" disconnects the host port (cw-close)', async () => {
    const page = await open();
    await page.click('#tab7');
    await page.uncheck('#ck_native');
    await page.waitForFunction(() => document.getElementById('ck_stat').textContent.startsWith('Tastning via browserens'));
    assert.equal(await page.evaluate(() => kordel.ckPort), null);
    assert.ok(keying(page).includes('cw-close'));
    await page.context().close();
  });
});

describe('safety of the lines', () => {
  test('PgUp during a run: the extension keeps what was sent, times only the new text at the new speed, and not in the past', needsTty, async () => {
    const k = { wpm: 25, macros: macros({ 0: 'CQ CQ TEST DE OZ1ABC OZ1ABC K' }) };
    const page = await open({ keyer: k });
    await page.keyboard.press('Control+K');
    await page.waitForFunction(() => document.activeElement.id === 'cwp_txt');
    await page.keyboard.type('tt');
    await page.focus('#call');
    await page.keyboard.press('F4');
    await sleep(300);
    await page.keyboard.press('PageUp'); // from the call field
    await page.click('#cwp_faster'); // and from the CW text window
    assert.equal(await page.evaluate(() => kordel.state.keyer.wpm), 27);
    await sleep(2000);
    await page.focus('#cwp_txt');
    await page.keyboard.press('Enter');
    await runEnded(page);
    const [first, ext] = posted(page, 'cw-play');
    assert.equal(ext.path, 'cw-play?extend=1');
    const a = listOf(first);
    const b = listOf(ext);
    assert.deepEqual(b.slice(0, a.length - 1), a.slice(0, -1), 'the sent events, index for index, time for time');
    const at27 = plainEvents('TT', { ...K, wpm: 27 }).slice(1, -2); // the keyed part of "TT"
    const added = b.slice(a.length, -2); // after the kept key up and the rest of the character gap, to the last element
    assert.equal(added.length, at27.length);
    added.forEach((e, i) => assertNear(e.t - added[0].t, at27[i].t - at27[0].t, 1e-9, `new element ${i} at 27 WPM`));
    const firstNewOn = added.find((e) => e.d === 1).t;
    assert.ok(firstNewOn >= ext.at - first.at, `the new text is due at ${firstNewOn} ms, sent at ${ext.at - first.at} ms`);
    await page.context().close();
  });

  test('late text (sent in a long PTT tail) starts a character gap after it was sent, not back to back', needsTty, async () => {
    const page = await open({ keyer: { tail: 1000, macros: macros({ 0: 'E' }) } });
    await page.keyboard.press('Control+K');
    await page.waitForFunction(() => document.activeElement.id === 'cwp_txt');
    await page.keyboard.type('i');
    await page.keyboard.press('F4');
    await sleep(600); // E has ended (90 ms); PTT is held for 1000 ms
    await page.keyboard.press('Enter');
    await runEnded(page);
    const [first, ext] = posted(page, 'cw-play');
    const b = listOf(ext);
    const sentAt = ext.at - first.at;
    const keyed = b.slice(listOf(first).length - 1).filter((e) => e.d === 1);
    assert.equal(keyed.length, 2, 'both dots of I');
    assert.ok(keyed[0].t >= sentAt + 3 * 60 - 30, `I starts ${keyed[0].t - sentAt} ms after it was sent (a character gap: 180)`);
    assertNear(keyed[1].t - keyed[0].t, 120, 1e-9, 'a dot and an element gap');
    await page.context().close();
  });

  test('line settings reach the host at once, idle and during a run, with the run\'s end at the new levels', async () => {
    const page = await open({ keyer: { macros: macros({ 0: 'TTTTTTTT' }) } });
    await page.click('#tab7');
    const cases = [['#ck_inv', 'check', 'cw-stop?d=1&r=0&all=1'], ['#ck_ptt', 'DTR', 'cw-stop?d=1&r=0&all=1'],
      ['#ck_ptt', 'NONE', 'cw-stop?d=1&r=0&all=1'], ['#ck_inv', 'uncheck', 'cw-stop?d=0&r=0&all=1'],
      ['#ck_line', 'RTS', 'cw-stop?d=0&r=0&all=1'], ['#ck_pinv', 'check', 'cw-stop?d=0&r=0&all=1']];
    for (const [sel, how, want] of cases) {
      page.log.length = 0;
      const t0 = performance.now();
      if (how === 'check') await page.check(sel);
      else if (how === 'uncheck') await page.uncheck(sel);
      else await page.selectOption(sel, how);
      while (!posted(page, 'cw-stop').length && performance.now() - t0 < 1000) await sleep(5);
      const stop = posted(page, 'cw-stop')[0];
      assert.ok(stop, `${sel} ${how}: a cw-stop`);
      assert.equal(stop.path, want, `${sel} ${how}`);
      assert.ok(stop.at - t0 < 200, `${sel} ${how}: ${stop.at - t0} ms`);
    }
    if (TTY) {
      await page.selectOption('#ck_line', 'DTR');
      await page.selectOption('#ck_ptt', 'RTS');
      await page.uncheck('#ck_pinv');
      await page.focus('#call');
      await page.keyboard.press('F4');
      await page.waitForFunction(() => kordel.ckRunning);
      await sleep(200);
      page.log.length = 0;
      await page.click('#tab7');
      await page.check('#ck_inv');
      await runEnded(page);
      assert.deepEqual([...new Set(keying(page).map((p) => p.replace('&all=1', '')))], ['cw-stop?d=1&r=0'],
        'stopped, and left at the new resting levels');
      assert.equal(ttyLines(), 'DTR-');
    }
    await page.context().close();
  });

  test('disconnecting during a run: the stop is applied, at rest, before the port is closed', needsTty, async () => {
    const page = await open({ keyer: { inv: true, macros: macros({ 0: 'TTTTTTTT' }) } });
    await page.keyboard.press('F4');
    await page.waitForFunction(() => kordel.ckRunning);
    await sleep(200);
    await page.click('#tab7');
    page.log.length = 0;
    await page.click('#ck_disc');
    await page.waitForFunction(() => document.getElementById('ck_stat').textContent === 'Port afbrudt.');
    const seq = keying(page);
    assert.equal(seq.at(-1), 'cw-close');
    assert.ok(seq.slice(0, -1).length && seq.slice(0, -1).every((p) => /^cw-stop\?d=1&r=0(&all=1)?$/.test(p)), seq.join(' '));
    const close = posted(page, 'cw-close')[0];
    assert.ok(posted(page, 'cw-stop').every((s) => s.at < close.at));
    assert.equal(ttyLines(), 'DTR-', 'closed at rest');
    await page.context().close();
  });

  test('a repeat ends when the mode leaves CW, and when the host is gone; no cw-play follows its message', async () => {
    for (const how of ['mode', 'host']) {
      const page = await open({ keyer: { macros: macros({ 0: 'E %T0.3 %G' }) } });
      await page.keyboard.press('F4');
      await page.waitForFunction(() => kordel.ckRunning);
      await runEnded(page);
      if (how === 'mode') {
        await page.keyboard.press('Alt+M');
        assert.notEqual(await page.evaluate(() => kordel.state.mode), 'CW');
      } else {
        await page.evaluate(() => kordel.ckHostGone());
      }
      await page.waitForFunction(() => /Gentagelse stoppet/.test(document.getElementById('ck_stat').textContent), null, { timeout: 5000 });
      const n = posted(page, 'cw-play').length;
      await sleep(800);
      assert.equal(posted(page, 'cw-play').length, n, how);
      assert.equal(await page.evaluate(() => kordel.ckRep), null, how);
      await page.context().close();
    }
  });
});

// ---- windows: the deadman, the shared port, a lost port ----

// The host's keying status as a client that names no window sees it (asking changes nothing).
async function hostStatus() {
  const r = await fetch(ORIGIN + '/api/cw-status', { method: 'POST', headers: { 'X-Kordel': 'K' } });
  return r.json();
}

// A second window on the same log: another page in the same browser context, with its own name.
async function secondWindow(first) {
  const page = await openPage(browser, { context: first.context(), storage: stateText({ mode: 'CW', keyer: K }) });
  page.pageErrors = [];
  await page.waitForFunction(() => kordel.ckPort !== null);
  page.window = await page.evaluate(() => kordel.CK_WINDOW);
  first.window = await first.evaluate(() => kordel.CK_WINDOW);
  return page;
}

const LONG = 'CQ TEST DE OZ1ABC OZ1ABC CQ TEST DE OZ1ABC OZ1ABC K';

describe('windows and the host', () => {
  test('a page that hangs while the host keys its long text: both lines rest within 3 s, and the page learns it on waking', needsTty, async () => {
    const page = await open();
    await page.keyboard.press('Control+K');
    await page.waitForFunction(() => document.activeElement.id === 'cwp_txt');
    await page.keyboard.type(LONG);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => kordel.ckRunning);
    await sleep(300);
    assert.equal(ttyLines().endsWith('RTS'), true, 'PTT on during the run');
    const frozenAt = performance.now();
    const frozen = page.evaluate(() => { const end = performance.now() + 5000; while (performance.now() < end); });
    let restAt = null;
    while (performance.now() - frozenAt < 4500) {
      if (ttyLines() === '--') {
        restAt = performance.now();
        break;
      }
      await sleep(10);
    }
    assert.ok(restAt !== null && restAt - frozenAt <= 3000, `at rest ${restAt && Math.round(restAt - frozenAt)} ms after the page froze`);
    assert.equal((await hostStatus()).busy, false);
    await frozen;
    await page.waitForFunction(() => /^Porten er lukket: programmet har lukket COM1/.test(document.getElementById('ck_stat').textContent), null, { timeout: 3000 });
    assert.equal(await textOf(page, 'fstat'), 'ingen port');
    assert.equal(ttyLines(), '--');
    await page.context().close();
  });

  test('two windows share the port: the second closing leaves it open, and the first\'s next macro is keyed', needsTty, async () => {
    const a = await open({ keyer: { macros: macros({ 0: 'E', 1: 'I' }) } });
    const b = await secondWindow(a);
    const from = (page, path) => a.log.filter((e) => e.window === page.window && e.path.startsWith(path));
    assert.equal(from(a, 'cw-open').length + from(b, 'cw-open').length, 2, 'both windows connected');
    let closedMeanwhile = false;
    const watcher = setInterval(() => hostStatus().then((s) => { if (!s.open) closedMeanwhile = true; }, () => {}), 20);
    try {
      await a.keyboard.press('F4');
      await runEnded(a);
      await b.close({ runBeforeUnload: true });
      // Right after the second window's goodbye, and again past the host's limit for a silent window.
      for (const [key, wait] of [['F5', 0], ['F4', 2600]]) {
        await sleep(wait);
        const seen = await watchTty(async () => {
          await a.keyboard.press(key);
          await runEnded(a);
        });
        assert.ok(seen.has('DTRRTS'), `the first window's ${key} keyed after ${wait} ms: ${[...seen]}`);
      }
    } finally {
      clearInterval(watcher);
    }
    assert.equal(closedMeanwhile, false, 'the port stayed open while the first window used it');
    assert.deepEqual(from(a, 'cw-close'), []);
    assert.equal((await hostStatus()).open, true);
    assert.equal(await textOf(a, 'fstat'), 'port OK');
    await a.context().close();
  });

  test('a message from the other window while one plays is refused, and its Stop ends the first window\'s repeat', needsTty, async () => {
    const a = await open({ keyer: { macros: macros({ 0: 'TTTTTTTT %T0.3 %G', 1: 'E' }) } });
    const b = await secondWindow(a);
    await a.keyboard.press('F4');
    await a.waitForFunction(() => kordel.ckRunning);
    await sleep(200);
    await b.focus('#call');
    await b.keyboard.press('F5');
    await b.waitForFunction(() => document.getElementById('ck_stat').textContent.startsWith('Der sendes fra et andet vindue.'));
    assert.equal(await a.evaluate(() => kordel.ckRunning), true, 'the first window keys on');
    assert.equal((await hostStatus()).busy, true);
    await b.click('#fbar button[data-act="stop"]');
    await a.waitForFunction(() => kordel.ckRep === null && !kordel.ckRunning, null, { timeout: 2000 });
    assert.equal(ttyLines(), '--');
    const n = a.log.filter((e) => e.path === 'cw-play').length;
    await sleep(800);
    assert.equal(a.log.filter((e) => e.path === 'cw-play').length, n, 'no repeat follows');
    await a.context().close();
  });

  test('Esc in the window that is not sending stops the other window\'s message at once', needsTty, async () => {
    const a = await open({ keyer: { macros: macros({ 0: LONG }) } });
    const b = await secondWindow(a);
    await a.keyboard.press('F4');
    await a.waitForFunction(() => kordel.ckRunning);
    await sleep(300);
    await b.focus('#call');
    const t0 = performance.now();
    await b.keyboard.press('Escape');
    while (ttyLines() !== '--' && performance.now() - t0 < 1000) await sleep(5);
    assert.equal(ttyLines(), '--', 'both lines at rest');
    assert.ok(performance.now() - t0 < 300, `at rest ${Math.round(performance.now() - t0)} ms after Esc`);
    await a.waitForFunction(() => !kordel.ckRunning, null, { timeout: 2000 });
    await a.context().close();
  });

  test('a port the host lost is shown within 1 s, in Danish, with the host\'s text in the diagnostics; the repeat ends', async () => {
    let lost = false;
    const page = await open({
      keyer: { macros: macros({ 0: 'E %T0.3 %G' }) },
      answer: (route, e) => lost && e.path === 'cw-status' && route.fulfill({
        status: 200, contentType: 'application/json',
        body: JSON.stringify({ busy: false, err: 'TIOCMGET fejlede: Input/output error', late: 0, mine: true, open: true, own: false, stops: 0 }),
      }).then(() => true),
    });
    await page.keyboard.press('F4');
    await runEnded(page);
    assert.notEqual(await page.evaluate(() => kordel.ckRep), null, 'a repeat is pending');
    lost = true;
    const t0 = performance.now();
    await page.waitForFunction(() => document.getElementById('ck_stat').textContent.startsWith('Porten er lukket'), null, { timeout: 3000, polling: 20 });
    assert.ok(performance.now() - t0 < 1000, `shown after ${Math.round(performance.now() - t0)} ms`);
    assert.equal(await textOf(page, 'ck_stat'),
      'Porten er lukket: COM1 svarer ikke (er adapteren taget ud?). Tryk Forbind port for at forbinde igen. Gentagelse stoppet.');
    assert.match(await textOf(page, 'ck_diag'), /FEJL på seriel port: TIOCMGET fejlede: Input\/output error/);
    assert.equal(await textOf(page, 'fstat'), 'ingen port');
    const n = posted(page, 'cw-play').length;
    await sleep(800);
    assert.equal(posted(page, 'cw-play').length, n, 'the repeat does not come back');
    assert.equal(await page.evaluate(() => kordel.ckPort), null, 'connecting again is the operator\'s choice');
    await page.context().close();
  });

  test('times the host shifted are kept: the next extension repeats them, not the page\'s own', needsTty, async () => {
    let shifted = null;
    const page = await open({
      keyer: { macros: macros({ 0: 'TTTTTT' }) },
      answer: (route, e) => {
        if (shifted || !e.path.startsWith('cw-play?extend=1')) return false;
        shifted = { from: listOf(posted(page, 'cw-play')[0]).length - 1, shift: 250, list: listOf(e) };
        return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ from: shifted.from, shift: 250 }) }).then(() => true);
      },
    });
    await page.keyboard.press('Control+K');
    await page.waitForFunction(() => document.activeElement.id === 'cwp_txt');
    await page.keyboard.press('F4');
    await sleep(200);
    await page.keyboard.type('e');
    await page.keyboard.press('Enter');
    await sleep(200);
    await page.keyboard.type('i');
    await page.keyboard.press('Enter');
    await runEnded(page);
    const exts = posted(page, 'cw-play?extend=1');
    assert.equal(exts.length, 2);
    const next = listOf(exts[1]);
    const want = shifted.list.slice(0, -1).map((e, i) => (i >= shifted.from ? { ...e, t: e.t + 250 } : e));
    assertList(next.slice(0, want.length), want, 'the second extension');
    await page.context().close();
  });
});
