// The host as a process: single instance, the goodbye and idle rules, finishing and pruning.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ORIGIN, sleep, startHost } from '../support/harness.mjs';

const alive = (host) => host.child.exitCode === null && host.child.signalCode === null;

test('a second start while one instance runs ends at once and prunes nothing', async () => {
  const host = await startHost();
  try {
    assert.equal(host.stderr.split(ORIGIN).length, 2, 'the address is printed once');
    const junk = path.join(host.dir, 'Kordel-Data', 'GPUCache');
    fs.mkdirSync(junk, { recursive: true });
    const started = Date.now();
    const second = spawn(host.bin, [], { cwd: host.dir, env: { PATH: '' }, stdio: 'ignore' });
    const code = await new Promise((r) => second.once('exit', r));
    assert.equal(code, 0);
    assert.ok(Date.now() - started < 2000, 'the second instance ended at once');
    assert.ok(fs.existsSync(junk), 'the second instance did not prune');
    assert.ok(alive(host));
  } finally {
    await host.stop();
  }
});

test('a reload within 8 s keeps the host; a goodbye alone ends it 8 to 9 s later plus 4 s of finishing', async () => {
  const host = await startHost();
  try {
    await fetch(ORIGIN + '/bye', { method: 'POST' });
    await sleep(2000);
    await fetch(ORIGIN + '/');  // the reloaded page
    await sleep(9500);
    assert.ok(alive(host), 'still running 11.5 s after a goodbye that a page load followed');

    fs.mkdirSync(path.join(host.dir, 'Kordel-Data', 'Default', 'Cache'), { recursive: true });
    fs.mkdirSync(path.join(host.dir, 'Kordel-Data', 'Default', 'IndexedDB'), { recursive: true });
    const bye = Date.now();
    await fetch(ORIGIN + '/bye', { method: 'POST' });
    await sleep(10000);
    assert.ok(alive(host), 'finishing');
    assert.equal((await fetch(ORIGIN + '/api/ping')).status, 204, 'the server answers while finishing');
    await host.exited;
    const took = (Date.now() - bye) / 1000;
    assert.ok(took > 12 && took < 13.6, `ended ${took} s after the goodbye`);
    assert.deepEqual(fs.readdirSync(path.join(host.dir, 'Kordel-Data', 'Default')), ['IndexedDB'], 'pruned once more');
  } finally {
    await host.stop();
  }
});

test('KORDEL_IDLE_SECONDS sets how long the host waits for a heartbeat', async () => {
  const host = await startHost({ env: { KORDEL_IDLE_SECONDS: '2' } });
  const started = Date.now();
  try {
    await host.exited;
    const took = (Date.now() - started) / 1000;
    assert.ok(took > 5.5 && took < 7.6, `ended after ${took} s`);
  } finally {
    await host.stop();
  }
});
