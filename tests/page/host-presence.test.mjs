// The host gone under a running page and back again: the operator is told once, the reception
// poll and the keyer stop asking the host, and a restarted host is taken up again (the keyer
// reconnects, the poll resumes). The page's requests are watched on their way out.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { performance } from 'node:perf_hooks';
import { launchBrowser, messages, openPage, sleep, startHost, stateText, tempDir } from '../support/harness.mjs';
import { lockTty, ttyUsable } from '../support/keyer.mjs';

const LOST = 'Forbindelsen til programmet er afbrudt. Modtagelse, tastning og antennestyring holder pause, til programmet svarer igen.';
const BACK = 'Forbindelsen til programmet er genoprettet.';
const TTY = ttyUsable();
const K = { wpm: 20, line: 'DTR', ptt: 'RTS', native: true, com: 'COM1', macros: Array.from({ length: 9 }, (_, i) => ({ n: 'M' + i, t: 'TEST TEST TEST TEST' })) };

let browser;
let unlock = null;
before(async () => {
  browser = await launchBrowser();
  if (TTY) unlock = await lockTty();
});
after(async () => {
  await browser?.close();
  unlock?.();
});

const until = (page, fn, arg, timeout = 20000) => page.waitForFunction(fn, arg, { timeout });

test('the host stopped under a running page: said once, the services stop asking, a restarted host is taken up', async () => {
  const dir = tempDir();
  let host = await startHost({ dir });
  const ctx = await browser.newContext({ viewport: { width: 1180, height: 820 } });
  // Without a usable port the engine refuses to open one; the page is then told it opened.
  if (!TTY) await ctx.route(/\/api\/cw-open\?port=COM1&/, (route) => route.fulfill({ status: 204 }));
  const asked = [];
  ctx.on('request', (r) => asked.push({ path: new URL(r.url()).pathname, at: performance.now() }));
  try {
    const page = await openPage(browser, { context: ctx, storage: stateText({ mode: 'CW', keyer: K }) });
    await until(page, () => kordel.ckIsNative());
    await until(page, () => document.getElementById('udp_msg').textContent.startsWith('Lytter på'));
    await page.focus('#call');
    await page.keyboard.press('F5'); // a macro of several seconds: the player polls the engine meanwhile
    await until(page, () => kordel.ckRunning);

    await host.stop();
    await until(page, (text) => [...document.querySelectorAll('#msgs > div')].some((d) => d.textContent.endsWith(text)), LOST);
    await until(page, () => !kordel.ckRunning && !kordel.ckIsNative());
    const quiet = performance.now();
    await sleep(6000); // more than a heartbeat's interval and several poll ticks
    const services = asked.filter((r) => r.at > quiet && r.path.startsWith('/api/') && r.path !== '/api/ping');
    assert.deepEqual(services.map((r) => r.path), [], 'nothing but the probe asks the host while it is gone');
    assert.ok(asked.some((r) => r.at > quiet && r.path === '/api/ping'), 'the probe looks for the host');
    assert.equal((await messages(page)).filter((m) => m === LOST).length, 1, 'the operator is told once');
    assert.equal(await page.evaluate(() => kordel.hasApi), false);

    host = await startHost({ dir });
    await until(page, (text) => [...document.querySelectorAll('#msgs > div')].some((d) => d.textContent.endsWith(text)), BACK);
    await until(page, () => kordel.ckIsNative());
    const back = performance.now();
    await sleep(2000);
    assert.ok(asked.some((r) => r.at > back && r.path === '/api/udp'), 'the reception poll asks again');
    assert.equal(await page.evaluate(() => document.getElementById('ck_stat').textContent), 'Forbundet til COM1 via programmet (præcis timing). Tastelinje: DTR.');
    assert.equal((await messages(page)).filter((m) => m === LOST).length, 1);
    assert.deepEqual(page.pageErrors, []);
  } finally {
    await ctx.close();
    await host.stop();
  }
});
