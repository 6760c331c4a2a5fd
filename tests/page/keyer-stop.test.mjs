// Esc stops sending first, whatever else it does and whoever else wants it: with the suggestion
// box open, with the help open, in the CW text window; through Web Serial (a fake port) and
// through the host (its keying requests recorded and answered as a busy run).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { performance } from 'node:perf_hooks';
import { ORIGIN, browser, openPage, stateText, useHostAndBrowser } from '../support/harness.mjs';
import { fakeSerialScript } from '../support/keyer.mjs';

const LOCATORS = ['OZ1A JO65AA 20240101', 'OZ1B JO65AB 20240101', 'SM7A JO60AA 20240101'].join('\r\n');

useHostAndBrowser();

// 20 WPM: a dot lasts 60 ms, a dash 180 ms.
const K = { wpm: 20, cgap: 3, wgap: 7, lead: 30, tail: 40, line: 'DTR', ptt: 'RTS', com: 'COM1' };
const ELEMENT = 180;
const macros = (t) => Array.from({ length: 9 }, () => ({ n: 'M', t }));

// The page on the host. native: keying through the host, whose keying requests are recorded
// and answered here as a run that is busy until a stop; else through the fake Web Serial port.
async function open(native) {
  const ctx = await browser.newContext({ viewport: { width: 1180, height: 820 } });
  await ctx.addInitScript(...fakeSerialScript({ granted: !native }));
  const log = [];
  let busy = false;
  await ctx.route(/\/api\/cw-/, (route) => {
    const url = new URL(route.request().url());
    const path = url.pathname.slice(5) + url.search;
    log.push({ path, at: performance.now() });
    if (path.startsWith('cw-play')) busy = true;
    if (path.startsWith('cw-stop') || path === 'cw-close') busy = false;
    if (path === 'cw-status') return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ busy, own: busy, mine: true, stops: 0, late: 0, err: '', open: true }) });
    return route.fulfill({ status: 204 });
  });
  const page = await openPage(browser, { url: ORIGIN + '/', context: ctx, storage: stateText({ mode: 'CW', keyer: { ...K, native, macros: macros('TTTTTTTTTTTTTTTT') } }) });
  page.log = log;
  await page.waitForFunction(() => kordel.ckPort !== null);
  await page.setInputFiles('#cwfile', { name: 'CW.txt', mimeType: 'text/plain', buffer: Buffer.from(LOCATORS) });
  await page.waitForFunction(() => kordel.cw.lines.length > 0);
  await page.focus('#call');
  return page;
}

const serialDown = (page) => page.waitForFunction(() => fakeSerial.rec.at(-1)?.d === 1);

describe('Esc stops sending before anything else', () => {
  test('with the suggestion box open: one Esc closes the box and rests the key within one element, on both transports', async () => {
    for (const native of [false, true]) {
      const page = await open(native);
      await page.keyboard.press('F4');
      if (native) await page.waitForFunction(() => kordel.ckRunning);
      else await serialDown(page);
      await page.focus('#loc');
      await page.keyboard.type('JO');
      await page.waitForFunction(() => !document.getElementById('sugg').hidden);
      const pressed = performance.now();
      const since = await page.evaluate(() => performance.now());
      await page.keyboard.press('Escape');
      assert.equal(await page.evaluate(() => document.getElementById('sugg').hidden), true, 'the box closed');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'loc', 'the box took the key: the focus stays');
      if (native) {
        const stop = page.log.find((e) => e.at > pressed && e.path.startsWith('cw-stop'));
        assert.ok(stop, 'the host was told to stop');
        assert.equal(stop.path, 'cw-stop?d=0&r=0&all=1', 'both lines at rest, whichever window plays');
        assert.ok(stop.at - pressed < ELEMENT, `the stop left ${stop.at - pressed} ms after Esc`);
      } else {
        await page.waitForFunction(() => !kordel.ckRunning);
        const after = await page.evaluate((t) => fakeSerial.rec.filter((x) => x.t >= t), since);
        assert.ok(after.length > 0 && after[0].t - since < ELEMENT, `rested ${after[0]?.t - since} ms after Esc`);
        assert.deepEqual(after.map((x) => [x.d, x.r]).filter(([d, r]) => d || r), [], 'nothing keyed after Esc, PTT off at once');
      }
      assert.equal(await page.evaluate(() => document.getElementById('ck_stat').textContent), 'Stoppet.');
      assert.deepEqual(page.pageErrors, []);
      await page.context().close();
    }
  });

  test('with the help open, Esc stops and closes the help; in the CW text window it stops and the window stays', async () => {
    const page = await open(false);
    await page.keyboard.press('F4');
    await serialDown(page);
    await page.keyboard.press('F1');
    await page.waitForFunction(() => !document.getElementById('help').hidden);
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('help').hidden, kordel.ckBusy() && kordel.ckQueue.length > 0, document.getElementById('ck_stat').textContent]), [true, false, 'Stoppet.']);
    await page.waitForFunction(() => !kordel.ckRunning);

    await page.keyboard.press('Control+K');
    await page.waitForFunction(() => document.activeElement.id === 'cwp_txt');
    await page.keyboard.press('F4');
    await serialDown(page);
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('cwpop').hidden, kordel.ckQueue.length, fakeSerial.rec.at(-1).d]), [false, 0, 0]);
    await page.waitForFunction(() => !kordel.ckRunning);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('cwpop').hidden), true, 'a second Esc closes the window');
    await page.context().close();
  });
});

describe('"Forbind port" never strands a port', () => {
  test('the host chosen and present: a granted Web Serial port stays shut at start', async () => {
    const ctx = await browser.newContext();
    await ctx.addInitScript(...fakeSerialScript({ granted: true }));
    await ctx.route(/\/api\/cw-/, (route) => route.fulfill({ status: 204 }));
    const page = await openPage(browser, { url: ORIGIN + '/', context: ctx, storage: stateText({ mode: 'CW', keyer: { ...K, native: true } }) });
    await page.waitForFunction(() => kordel.ckPort !== null);
    assert.deepEqual(await page.evaluate(() => [kordel.ckIsNative(), fakeSerial.port.opened, fakeSerial.rec.length]), [true, false, 0]);
    await ctx.close();
  });

  test('switching from Web Serial to the host rests and closes the Web Serial port first', async () => {
    const page = await open(false);
    await page.keyboard.press('F4');
    await serialDown(page);
    await page.evaluate(() => { kordel.state.keyer.native = true; });
    await page.click('#tab7');
    await page.click('#ck_conn');
    await page.waitForFunction(() => kordel.ckIsNative());
    const { rec, opened, closedAt } = await page.evaluate(() => ({ rec: fakeSerial.rec, opened: fakeSerial.port.opened, closedAt: fakeSerial.port.closedAt }));
    assert.equal(opened, false, 'the Web Serial port is closed');
    assert.deepEqual([rec.at(-1).d, rec.at(-1).r], [0, 0], 'with both lines at rest');
    assert.ok(rec.at(-1).t <= closedAt);
    assert.ok(page.log.some((e) => e.path.startsWith('cw-open?port=COM1')));
    await page.context().close();
  });
});
