// The Windows build under wine, from a folder whose path holds æøå: it serves the page, answers
// unknown paths with the error reply, and a second instance ends at once.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ORIGIN, assertPortFree, tempDir, waitForPage } from '../support/harness.mjs';

const EXE = process.env.KORDEL_EXE;
const root = tempDir('kordel-wine-');
const exeDir = path.join(root, 'Kontest æøå');
const env = {
  ...process.env,
  WINEPREFIX: path.join(root, 'prefix'),
  WINEDEBUG: '-all',
  WINEDLLOVERRIDES: 'mscoree,mshtml=',  // no installer dialogs for .NET or Gecko in a new prefix
  DISPLAY: '',
};
let first;

function runExe() {
  const child = spawn('wine', ['kordel.exe'], { cwd: exeDir, env, stdio: 'ignore' });
  child.exited = new Promise((r) => child.once('exit', (code) => r(code)));
  return child;
}

before(async () => {
  await assertPortFree();
  fs.mkdirSync(exeDir, { recursive: true });
  fs.copyFileSync(EXE, path.join(exeDir, 'kordel.exe'));
  first = runExe();
  await waitForPage(null, 120000);  // a new prefix takes 5 to 20 s on its first start
});

after(() => {
  spawnSync('wineserver', ['-k'], { env });
  fs.rmSync(root, { recursive: true, force: true });
});

test('serves the page and the error reply', async () => {
  const page = await fetch(ORIGIN + '/', { method: 'POST' });
  assert.equal(page.status, 200);
  assert.equal(page.headers.get('content-type'), 'text/html; charset=utf-8');
  assert.equal(page.headers.get('cache-control'), 'no-store');
  const html = await page.text();
  assert.equal(html.split('sendBeacon').length, 2);
  assert.match(html, /<html lang="da">/);
  const missing = await fetch(ORIGIN + '/favicon.ico');
  assert.equal(missing.status, 404);
  assert.equal(await missing.text(), '404 page not found\n');
  assert.equal(missing.headers.get('x-content-type-options'), 'nosniff');
  assert.equal((await fetch(ORIGIN + '/api/ping')).status, 204);
});

test('a second instance ends at once', async () => {
  const second = runExe();
  const code = await Promise.race([second.exited, new Promise((r) => setTimeout(() => r('timeout'), 15000))]);
  assert.equal(code, 0);
  assert.equal(first.exitCode, null, 'the first instance still runs');
  assert.equal((await fetch(ORIGIN + '/api/ping')).status, 204);
});
