// Shared test support: the real host started from a copy in a temp folder, headless Chromium
// through playwright-core, and small HTTP helpers. Each test file's host listens on a port of its
// own (the host's test-only KORDEL_TEST_PORT), so that files run side by side.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { BROWSER_ENV, CHROMIUM_OPTIONS } from './browser.mjs';

// Below the system's range of ephemeral ports, so that no outgoing connection takes it between the
// pick and the host's bind. KORDEL_TEST_PORT given to the run is kept: the Windows build's tests
// set the shipped 47831.
const PORT_BASE = 20000;
const PORT_SPAN = 12000;

function portFree(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

async function pickPort() {
  const start = (process.pid * 7919 + Date.now()) % PORT_SPAN;
  for (let i = 0; i < PORT_SPAN; i++) {
    const port = PORT_BASE + ((start + i * 97) % PORT_SPAN);
    if (await portFree(port)) return port;
  }
  throw new Error('no free loopback port for the host');
}

export const PORT = Number(process.env.KORDEL_TEST_PORT) || (await pickPort());
export const ORIGIN = `http://127.0.0.1:${PORT}`;
// What a started host sees of the environment: no PATH (it launches no browser) and its port.
export const HOST_ENV = { PATH: '', KORDEL_TEST_PORT: String(PORT) };
export const HTML = process.env.KORDEL_HTML || path.resolve('build/kordel.html');
const BIN = process.env.KORDEL_BIN || path.resolve('build/kordel');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function portOpen(port = PORT) {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port });
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

export async function assertPortFree() {
  if (await portOpen()) throw new Error(`port ${PORT} is taken: another host is running on it`);
}

export function tempDir(name = 'kordel-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), name));
}

// Starts a copy of the host in its own folder (so Kordel-Data and EDI files are its own), on this
// file's port, with PATH emptied so that it launches no browser. Resolves once the page answers.
export async function startHost({ env = {}, dir = tempDir(), wait = true } = {}) {
  await assertPortFree();
  const bin = path.join(dir, 'kordel');
  fs.copyFileSync(BIN, bin);
  fs.chmodSync(bin, 0o755);
  const spawnedAt = performance.now();
  const child = spawn(bin, [], { cwd: dir, env: { ...HOST_ENV, ...env }, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  const host = {
    dir, bin, child, exited, spawnedAt,
    get stderr() { return stderr; },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      await exited;
    },
  };
  if (wait) await waitForPage(exited);
  return host;
}

export async function waitForPage(exited, timeoutMs = 10000) {
  let gone = false;
  exited?.then(() => { gone = true; });
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (gone) throw new Error('the host ended before it served the page');
    try {
      const r = await fetch(ORIGIN + '/api/ping');
      if (r.status === 204) return;
    } catch (e) { /* not yet */ }
    await sleep(50);
  }
  throw new Error('the host did not answer within ' + timeoutMs + ' ms');
}

// One host and one browser for a whole test file: started before its first test, ended after its
// last. Test files import `host` and `browser` as live bindings. Set-up that needs them goes in
// `ready`: node:test does not order a file's own root hooks after these.
export let host = null;
export let browser = null;
// Between two tests no page is open, and the last one closed said goodbye: on a busy machine the
// next page can come later than the host's 8 s of grace. A heartbeat of the file's own keeps the
// host for the whole file, as an open page would.
const KEEP_ALIVE_MS = 2000;

export function useHostAndBrowser({ ready } = {}) {
  let keepAlive = null;
  before(async () => {
    // Both at once; whichever started is ended by the after hook, also when the other failed.
    const started = await Promise.allSettled([startHost(), launchBrowser()]);
    [host, browser] = started.map((s) => s.value ?? null);
    const failed = started.find((s) => s.status === 'rejected');
    if (failed) throw failed.reason;
    keepAlive = setInterval(() => fetch(ORIGIN + '/hb').catch(() => {}), KEEP_ALIVE_MS);
    if (ready) await ready();
  });
  after(async () => {
    clearInterval(keepAlive);
    await browser?.close();
    await host?.stop();
  });
}

export { CHROMIUM_ARGS } from './browser.mjs';

// The Chromium of the runner's worker when the page suite's runner started this file (closing it
// then only disconnects, and the contexts this file made go with it), else one of the file's own.
export function launchBrowser() {
  const server = process.env[BROWSER_ENV];
  return server ? chromium.connect(server) : chromium.launch(CHROMIUM_OPTIONS);
}

// A fresh context with its own storage; pageErrors collects uncaught exceptions of the page.
export async function openPage(browser, { url = ORIGIN + '/', storage, viewport = { width: 1180, height: 820 }, context } = {}) {
  const ctx = context || (await browser.newContext({ viewport }));
  const page = await ctx.newPage();
  page.pageErrors = [];
  page.on('pageerror', (e) => page.pageErrors.push(e));
  if (storage !== undefined) {
    await page.addInitScript(([k, v]) => {
      if (!sessionStorage.getItem('kordel-test-seeded')) {
        sessionStorage.setItem('kordel-test-seeded', '1');
        if (v === null) localStorage.removeItem(k); else localStorage.setItem(k, v);
      }
    }, ['kordel-light-v1', storage]);
  }
  await page.goto(url);
  await page.waitForFunction(() => typeof kordel.state === 'object' && document.readyState !== 'loading');
  return page;
}

// Fills the page's local storage up to the last character under the key "filler", so that every
// further write fails until that key is removed.
export async function fillStorage(page) {
  await page.evaluate(() => {
    let filler = '';
    for (let size = 1 << 22; size >= 1; size >>= 1) {
      const more = 'x'.repeat(size);
      try {
        localStorage.setItem('filler', filler + more);
        filler += more;
      } catch (e) { /* too much: try half */ }
    }
  });
}

export function fileUrl(p = HTML) {
  return 'file://' + p;
}

// ---- the logging screen ----

let qsoSerial = 0;

// A QSO record as the log holds it; fields given override the defaults.
export function qso(call, fields = {}) {
  qsoSerial += 1;
  return {
    id: 't' + qsoSerial.toString(36), call, date: '20261201', time: '190000', freq: '144.300', band: '2m', mode: 'SSB',
    rsts: '59', rstr: '59', loc: '', name: '', qth: '', comment: '', sn: '', rn: '', ...fields,
  };
}

// n typical QSOs, newest first: a name, a QTH and a comment on each, ids as the page makes them.
export function typicalQsos(n) {
  return Array.from({ length: n }, (_, i) => {
    const t = n - i;
    return {
      id: (1765000000000 + t * 997).toString(36) + (i % 1296).toString(36).padStart(2, '0') + 'x' + (i % 36).toString(36),
      call: ['OZ', 'SM', 'LA', 'DL'][i % 4] + (i % 10) + String.fromCharCode(65 + (i % 26), 65 + ((i >> 3) % 26), 65 + ((i >> 5) % 26)),
      date: '202612' + String(1 + Math.floor(t / 800)).padStart(2, '0'), time: String(100000 + (t % 800) * 17).slice(0, 6),
      freq: '144.300', band: '2m', mode: i % 3 ? 'SSB' : 'CW', rsts: '59', rstr: '57', loc: ['JO65MM', 'JO55WM', 'JO77GA', 'KO06AA'][i % 4],
      name: ['Jens', 'Anna-Lise', 'Per', 'Bjørn'][i % 4], qth: ['Køge', 'Ørum Djurs', 'Malmö', 'Tromsø'][i % 4],
      comment: ['tropo', 'QSB', 'rain scatter', 'weak, 2 el.'][i % 4], sn: String(t).padStart(3, '0'), rn: String(i % 900).padStart(3, '0'),
    };
  });
}

// A stored page state with the own station filled in (so start-up shows the log view).
export function stateText(s = {}) {
  return JSON.stringify({ qsos: [], my: { call: 'OZ1XYZ', loc: 'JO65AA' }, band: '2m', mode: 'SSB', ...s });
}

// A page on a context whose clock stands still at `time` (timers still run).
export async function openAt(browser, time, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1180, height: 820 } });
  await context.clock.setFixedTime(time);
  return openPage(browser, { ...options, context });
}

export function textOf(page, id) {
  return page.evaluate((id) => document.getElementById(id).textContent, id);
}

export function valueOf(page, id) {
  return page.evaluate((id) => document.getElementById(id).value, id);
}

// The message line's texts without their local times.
export function messages(page) {
  return page.evaluate(() => [...document.querySelectorAll('#msgs > div')].map((d) => d.textContent.slice(6)));
}

// The cells of the listed rows, one array of texts per row.
export function rows(page) {
  return page.evaluate(() => [...document.querySelectorAll('#list .qrow')].map((r) => [...r.children].map((c) => c.textContent)));
}

// A download's bytes. The browser may run in another process (one per worker), where the file
// has no local path, so they are read through the download's stream.
export async function downloadBytes(download) {
  const chunks = [];
  for await (const chunk of await download.createReadStream()) chunks.push(chunk);
  return Buffer.concat(chunks);
}
