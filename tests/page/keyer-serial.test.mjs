// Keying through Web Serial: the page from file:// with a fake port that records every signal
// change and its time. The levels follow the timeline, on time; connecting by hand and
// automatically; an unplugged adapter; the diagnostics line.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileUrl, launchBrowser, openPage, sleep, stateText, textOf } from '../support/harness.mjs';
import { changes, fakeSerialScript, plainEvents } from '../support/keyer.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const K = { wpm: 20, cgap: 3, wgap: 7, lead: 50, tail: 50, line: 'DTR', ptt: 'RTS', native: false };

async function open({ keyer = {}, granted = true, url = fileUrl() } = {}) {
  const ctx = await browser.newContext({ viewport: { width: 1180, height: 820 } });
  await ctx.addInitScript(...fakeSerialScript({ granted }));
  const page = await openPage(browser, { url, context: ctx, storage: stateText({ mode: 'CW', keyer: { ...K, ...keyer } }) });
  if (granted) await page.waitForFunction(() => kordel.ckPort !== null);
  await page.focus('#call');
  return page;
}

const runEnded = (page) => page.waitForFunction(() => !kordel.ckRunning, null, { timeout: 20000 });
const record = (page) => page.evaluate(() => fakeSerial.rec.map(({ t, d, r }) => ({ t, d, r })));

function macros(texts) {
  return Array.from({ length: 9 }, (_, i) => ({ n: 'M' + (i + 1), t: texts[i] ?? 'E' }));
}

describe('playing', () => {
  test('PARIS: the levels follow the timeline and each change lands within a few ms of its time', async () => {
    const page = await open({ keyer: { macros: macros({ 0: 'PARIS' }) } });
    await page.evaluate(() => { fakeSerial.rec.length = 0; });
    await page.keyboard.press('F4');
    await runEnded(page);
    const got = changes(await record(page));
    const want = changes(plainEvents('PARIS', K));
    assert.deepEqual(got.map((e) => [e.d, e.r]), want.map((e) => [e.d, e.r]), 'the sequence of levels');
    // Each stretch of key down or up against its planned length. This machine is shared, so a
    // stall may delay a single change now and then; the figures themselves are the benchmark's.
    const err = got.slice(1).map((e, i) => (e.t - got[i].t) - (want[i + 1].t - want[i].t));
    const sorted = err.map(Math.abs).sort((a, b) => a - b);
    const shown = err.map((x) => x.toFixed(1)).join(' ');
    assert.ok(sorted[Math.floor(sorted.length / 2)] <= 1.5, `median error too large: ${shown}`);
    assert.ok(sorted.filter((x) => x <= 4).length >= 0.8 * sorted.length, `too many stretches off by more than 4 ms: ${shown}`);
    await page.waitForFunction(() => document.getElementById('ck_diag').textContent !== '');
    assert.match(await textOf(page, 'ck_diag'),
      /^Timing sidste afsendelse: største forsinkelse i programmet \d+ ms, porten svarede maks\. på \d+ ms, ventetid i kø maks\. \d+ ms\. (Det er fint\.|Høje tal)/);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('text queued in the PTT tail follows after the tail and the owed character gap, a dot as long as a dot', async () => {
    const k = { tail: 300, macros: macros({ 0: 'E' }) };
    const page = await open({ keyer: k });
    await page.keyboard.press('Control+K');
    await page.waitForFunction(() => document.activeElement.id === 'cwp_txt');
    await page.keyboard.type('E');
    await page.evaluate(() => { fakeSerial.rec.length = 0; });
    await page.keyboard.press('F4');
    await page.waitForFunction(() => fakeSerial.rec.some((x) => x.d === 1) && fakeSerial.rec[fakeSerial.rec.length - 1].d === 0);
    await page.keyboard.press('Enter');
    await runEnded(page);
    const got = changes(await record(page));
    assert.deepEqual(got.map((e) => [e.d, e.r]), [[0, 1], [1, 1], [0, 1], [1, 1], [0, 1], [0, 0]], 'PTT held throughout');
    const [, down1, up1, down2, up2, pttOff] = got.map((e) => e.t);
    // Wide bounds for a shared machine; keying at once after the tail would give a gap of 300 ms
    // and a dot of 240 ms (the owed gap held key down).
    assert.ok(up1 - down1 > 55 && up1 - down1 < 100, `first dot ${up1 - down1} ms`);
    // the tail (300 ms), then the gap owed after the first E: one element gap and two more dots
    assert.ok(down2 - up1 > 470 && down2 - up1 < 560, `gap ${down2 - up1} ms, expected 480`);
    assert.ok(up2 - down2 > 55 && up2 - down2 < 100, `second dot ${up2 - down2} ms, expected 60`);
    assert.ok(pttOff - up2 > 290 && pttOff - up2 < 380, `PTT off ${pttOff - up2} ms after the last element`);
    await page.context().close();
  });

  test('an unplugged adapter is forgotten at once; the run ends normally', async () => {
    const page = await open({ keyer: { macros: macros({ 0: 'TEST TEST' }) } });
    await page.keyboard.press('F4');
    await page.waitForFunction(() => fakeSerial.rec.filter((x) => x.d === 1).length >= 3);
    // another device going away leaves the port alone
    await page.evaluate(() => {
      const e = new Event('disconnect');
      Object.defineProperty(e, 'target', { value: new EventTarget() });
      fakeSerial.serial.dispatchEvent(e);
    });
    assert.equal(await page.evaluate(() => kordel.ckPort === fakeSerial.port), true);
    const gone = await page.evaluate(() => { fakeSerial.unplug(); return performance.now(); });
    assert.deepEqual(await page.evaluate(() => [kordel.ckPort, document.getElementById('fstat').textContent, document.getElementById('ck_stat').textContent]), [null, 'ingen port', 'Porten blev afbrudt.']);
    await runEnded(page);
    const rec = await record(page);
    assert.equal(rec.filter((x) => x.t > gone).length, 0, 'nothing reaches the lost port');
    await page.keyboard.press('F4');
    assert.equal(await textOf(page, 'ck_stat'), 'Ingen port forbundet. Tryk Forbind port under 7:CW-keyer.');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('a slow port shows in the diagnostics line in the warning colour', async () => {
    const page = await open({ keyer: { macros: macros({ 0: 'EE' }) } });
    await page.evaluate(() => { fakeSerial.port.delay = 12; });
    await page.keyboard.press('F4');
    await runEnded(page);
    await page.waitForFunction(() => document.getElementById('ck_diag').textContent !== '');
    const [text, warn] = await page.evaluate(() => [document.getElementById('ck_diag').textContent, document.getElementById('ck_diag').classList.contains('warn')]);
    assert.match(text, /porten svarede maks\. på [1-9]\d+ ms.*Høje tal \(over ca\. 8 ms\) giver ujævn CW, ofte pga\. travl pc eller langsom USB-adapter\.$/);
    assert.equal(warn, true);
    await page.context().close();
  });
});

describe('connecting', () => {
  test('a port opens with both lines at rest in one change, the unused line too', async () => {
    // [settings, DTR, RTS]: the usual interface keys on DTR and has PTT on RTS, so with PTT
    // "none" an RTS left asserted by the driver would hold the transmitter on.
    const cases = [
      [{ inv: true }, true, false],
      [{ ptt: 'NONE' }, false, false],
      [{ ptt: 'NONE', line: 'RTS', inv: true }, false, true],
      [{ ptt: 'DTR', line: 'RTS', pinv: true }, true, false],
      [{ line: 'BEGGE', inv: true }, true, true],
    ];
    for (const [keyer, dtr, rts] of cases) {
      const page = await open({ keyer });
      assert.equal(await textOf(page, 'ck_stat'), 'Port forbundet automatisk.');
      assert.equal(await textOf(page, 'fstat'), 'port OK');
      const want = [{ dataTerminalReady: dtr, requestToSend: rts }];
      assert.deepEqual(await page.evaluate(() => [fakeSerial.port.baudRate, fakeSerial.rec.map((x) => x.sig)]), [9600, want], JSON.stringify(keyer));
      // by hand as well, after the port was closed
      await page.click('#tab7');
      await page.click('#ck_disc');
      await page.waitForFunction(() => document.getElementById('ck_stat').textContent === 'Port afbrudt.');
      await page.evaluate(() => { fakeSerial.rec.length = 0; });
      await page.click('#ck_conn');
      await page.waitForFunction(() => document.getElementById('ck_stat').textContent.startsWith('Port forbundet.'));
      assert.deepEqual(await page.evaluate(() => fakeSerial.rec.map((x) => x.sig)), want, 'by hand: ' + JSON.stringify(keyer));
      await page.context().close();
    }
  });

  test('"Forbind port" by hand: chosen, cancelled, refused; "Afbryd"', async () => {
    const page = await open({ granted: false });
    await page.click('#tab7');
    await page.click('#ck_conn');
    await page.waitForFunction(() => document.getElementById('ck_stat').textContent !== '');
    assert.equal(await textOf(page, 'ck_stat'), 'Port forbundet. Tastelinje: DTR.');
    assert.equal(await textOf(page, 'fstat'), 'port OK');

    await page.click('#ck_disc');
    await page.waitForFunction(() => document.getElementById('ck_stat').textContent === 'Port afbrudt.');
    assert.deepEqual(await page.evaluate(() => [kordel.ckPort, fakeSerial.port.opened, document.getElementById('fstat').textContent]), [null, false, 'ingen port']);

    await page.evaluate(() => { fakeSerial.serial.cancel = true; });
    await page.click('#ck_conn');
    await page.waitForFunction(() => document.getElementById('ck_stat').textContent === 'Ingen port valgt.');
    await page.evaluate(() => { fakeSerial.serial.cancel = false; fakeSerial.port.gone = true; });
    await page.click('#ck_conn');
    await page.waitForFunction(() => document.getElementById('ck_stat').textContent === 'Kunne ikke åbne porten (er den i brug i et andet program?).');
    assert.equal(await page.evaluate(() => kordel.ckPort), null);
    await page.context().close();
  });
});

describe('safety of the lines', () => {
  test('"Afbryd" during a run: the run ends and both lines are at rest before the port closes', async () => {
    const page = await open({ keyer: { inv: true, macros: macros({ 0: 'TEST TEST TEST' }) } });
    await page.keyboard.press('F4');
    await page.waitForFunction(() => fakeSerial.rec.filter((x) => x.d === 0).length >= 3);
    await page.click('#tab7');
    await page.click('#ck_disc');
    await page.waitForFunction(() => document.getElementById('ck_stat').textContent === 'Port afbrudt.', null, { timeout: 5000 });
    const { rec, closedAt, running } = await page.evaluate(() => ({ rec: fakeSerial.rec, closedAt: fakeSerial.port.closedAt, running: kordel.ckRunning }));
    assert.equal(running, false);
    assert.ok(closedAt >= rec.at(-1).t, `no change after the close: ${closedAt} ${JSON.stringify(rec.slice(-4))}`);
    assert.deepEqual([rec.at(-1).d, rec.at(-1).r], [1, 0], 'inverted key up, PTT off');
    await page.context().close();
  });

  test('leaving CW stops the message, not only a repeat, whatever moved the mode; nothing is keyed after', async () => {
    // Alt+M, the mode list, and the radio's own mode, which rig control sets through the entry
    // line's mode function
    const cases = [
      ['Alt+M', async (page) => page.keyboard.press('Alt+M')],
      // the list's change event itself: choosing with the mouse takes longer than an element
      ['the list', async (page) => page.evaluate(() => { document.getElementById('mode').value = 'SSB'; document.getElementById('mode').dispatchEvent(new Event('change', { bubbles: true })); })],
      ['the radio', async (page) => page.evaluate(() => { document.getElementById('mode').value = 'SSB'; kordel.modeChanged('rig'); })],
    ];
    for (const [how, act] of cases) {
      const page = await open({ band: '2m', keyer: { macros: macros({ 0: 'TTTTTTTTTT %G' }) } });
      await page.keyboard.press('F4');
      await page.waitForFunction(() => fakeSerial.rec.at(-1)?.d === 1);
      const since = await page.evaluate(() => performance.now());
      await act(page);
      const mode = await page.evaluate(() => kordel.state.mode);
      assert.notEqual(mode, 'CW', how);
      assert.equal(await textOf(page, 'ck_stat'), 'Stoppet: mode er ' + mode + '. Gentagelse stoppet.', how);
      await runEnded(page);
      await sleep(400);
      const after = (await record(page)).filter((x) => x.t >= since);
      assert.ok(after.length && after[0].t - since < 180, `${how}: the key went up ${after[0]?.t - since} ms later`);
      assert.deepEqual(after.filter((x) => x.d || x.r), [], `${how}: nothing keyed, PTT off at once`);
      assert.equal(await page.evaluate(() => kordel.ckBusy()), false, `${how}: no repeat left`);
      await page.context().close();
    }
  });

  test('a changed PTT line during a run drops the old line at once', async () => {
    const page = await open({ keyer: { macros: macros({ 0: 'TEST TEST TEST' }) } });
    await page.keyboard.press('F4');
    await page.waitForFunction(() => fakeSerial.rec.filter((x) => x.d === 1).length >= 2);
    await page.click('#tab7');
    const asked = await page.evaluate(() => performance.now());
    await page.selectOption('#ck_ptt', 'NONE');
    await page.waitForFunction((t) => fakeSerial.rec.some((x) => x.t > t && x.r === 0), asked, { timeout: 200 });
    await runEnded(page);
    const rec = (await record(page)).filter((x) => x.t > asked);
    const dropped = rec.findIndex((x) => x.r === 0);
    assert.ok(dropped >= 0 && rec[dropped].t - asked < 200, 'RTS dropped at once');
    assert.ok(rec.slice(dropped).every((x) => x.r === 0), `RTS stays down: ${JSON.stringify(rec)}`);
    assert.deepEqual([rec.at(-1).d, rec.at(-1).r], [0, 0]);
    await page.context().close();
  });

  test('a repeat ends when the port is unplugged and does not come back with a new connection', async () => {
    const page = await open({ keyer: { rep: 0.3, macros: macros({ 0: 'E %G' }) } });
    await page.keyboard.press('F4');
    await runEnded(page);
    await page.evaluate(() => fakeSerial.unplug());
    assert.equal(await textOf(page, 'ck_stat'), 'Porten blev afbrudt. Gentagelse stoppet.');
    await page.evaluate(() => { fakeSerial.port.gone = false; });
    await page.click('#tab7');
    await page.click('#ck_conn');
    await page.waitForFunction(() => kordel.ckPort !== null);
    const since = await page.evaluate(() => performance.now());
    await sleep(900);
    const rec = await record(page);
    assert.deepEqual(rec.filter((x) => x.t > since), [], 'no keying after the reconnect');
    await page.context().close();
  });
});
