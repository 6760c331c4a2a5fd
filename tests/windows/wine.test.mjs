// The Windows build under wine, from a folder whose path holds æøå: it serves the page, answers
// unknown paths with the error reply, a second instance ends at once, EDI files and the log's backup
// copy land next to the executable, and opening a missing COM port reports the system's message.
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

const MARK = { 'X-Kordel': 'K' };

test('the guard refuses a request without the marker', async () => {
  const r = await fetch(ORIGIN + '/api/save-edi?name=x.edi', { method: 'POST', body: 'x' });
  assert.equal(r.status, 403);
  assert.equal(await r.text(), 'forbidden\n');
  assert.equal(fs.existsSync(path.join(exeDir, 'EDI files')), false);
});

test('save-edi writes into EDI files next to kordel.exe', async () => {
  const bytes = Buffer.from('REG1TEST;1\r\nPCall=OZ1ABC\r\nTName=NAC \xe6\xf8\xe5\r\n', 'latin1');
  const r = await fetch(ORIGIN + '/api/save-edi?name=oz1abc-144.edi', { method: 'POST', headers: MARK, body: bytes });
  assert.equal(r.status, 200);
  const text = await r.text();
  assert.ok(text.endsWith('}\n'));
  assert.match(text, /\\\\Kontest æøå\\\\EDI files\\\\oz1abc-144\.edi"/, 'backslashes doubled in the JSON');
  const saved = JSON.parse(text).path;
  assert.match(saved, /^[A-Z]:\\.*\\Kontest æøå\\EDI files\\oz1abc-144\.edi$/);
  assert.deepEqual(fs.readFileSync(path.join(exeDir, 'EDI files', 'oz1abc-144.edi')), bytes);
  const bad = await fetch(ORIGIN + '/api/save-edi?name=..%5Cx.edi', { method: 'POST', headers: MARK, body: 'x' });
  assert.equal(bad.status, 400);
  assert.equal(await bad.text(), 'bad name\n');
});

test('the backup lands in Backup next to kordel.exe, replacing the old copy whole', async () => {
  const adif = 'Kordel Contester ADIF export\n<EOH>\n\n<CALL:6>OZ1ABC <QTH:5>Køge <EOR>\n';
  for (const body of ['an older, longer copy of the log\n', adif]) {
    const r = await fetch(ORIGIN + '/api/backup?name=kordel-20261201.adi', { method: 'POST', headers: MARK, body });
    assert.equal(r.status, 200);
    const saved = (await r.json()).path;
    assert.match(saved, /^[A-Z]:\\.*\\Kontest æøå\\Backup\\kordel-20261201\.adi$/);
  }
  const dir = path.join(exeDir, 'Backup');
  assert.equal(fs.readFileSync(path.join(dir, 'kordel-20261201.adi'), 'utf8'), adif);
  assert.deepEqual(fs.readdirSync(dir), ['kordel-20261201.adi'], 'no temporary file left');
  const bad = await fetch(ORIGIN + '/api/backup?name=kordel.edi', { method: 'POST', headers: MARK, body: 'x' });
  assert.equal(bad.status, 400);
  assert.equal(await bad.text(), 'bad name\n');
});

test('cw-open of a missing COM port gives the system message', async () => {
  const r = await fetch(ORIGIN + '/api/cw-open?port=COM255&d=0&r=0', { method: 'POST', headers: MARK });
  assert.equal(r.status, 500);
  const message = await r.text();
  assert.ok(message.length > 1 && message.endsWith('\n'), message);
  assert.notEqual(message, 'kun tilgængelig i Windows-versionen\n');
  const status = await (await fetch(ORIGIN + '/api/cw-status', { method: 'POST', headers: MARK })).json();
  assert.deepEqual(status, { busy: false, err: '', late: 0, mine: false, open: false, own: false, stops: 0 });
});
