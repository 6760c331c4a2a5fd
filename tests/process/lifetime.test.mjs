// The host as a process: single instance, the goodbye and idle rules, finishing and pruning.
// The exact moment the watchdog decides is covered in process by the host tests (shouldStop); here
// only the bounds that a busy machine cannot break are held: never sooner than the rules allow,
// and ended within a generous deadline that only a host which never ends runs out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { HOST_ENV, ORIGIN, sleep, startHost } from '../support/harness.mjs';

const alive = (host) => host.child.exitCode === null && host.child.signalCode === null;

// Resolves with the exit code, or with 'running' when the process has not ended within ms.
function exitWithin(exited, ms) {
  let timer;
  const deadline = new Promise((resolve) => { timer = setTimeout(() => resolve('running'), ms); });
  return Promise.race([exited, deadline]).finally(() => clearTimeout(timer));
}

test('a second start while one instance runs ends at once and prunes nothing', async () => {
  const host = await startHost();
  try {
    assert.equal(host.stderr.split(ORIGIN).length, 2, 'the address is printed once');
    const junk = path.join(host.dir, 'Kordel-Data', 'GPUCache');
    fs.mkdirSync(junk, { recursive: true });
    const second = spawn(host.bin, [], { cwd: host.dir, env: HOST_ENV, stdio: 'ignore' });
    const code = await exitWithin(new Promise((r) => second.once('exit', r)), 10000);
    if (code === 'running') second.kill('SIGKILL');
    // A second instance that served would wait out the 150 s idle limit; one that finished would prune.
    assert.equal(code, 0, 'the second instance ended at once');
    assert.ok(fs.existsSync(junk), 'the second instance did not prune');
    assert.ok(alive(host));
  } finally {
    await host.stop();
  }
});

test('a reload within 8 s keeps the host; a goodbye alone ends it after 8 s and 4 s of finishing', async () => {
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
    // Had the reload not cancelled the first goodbye, the host would have ended long before now.
    assert.ok(alive(host), 'finishing');
    assert.equal((await fetch(ORIGIN + '/api/ping')).status, 204, 'the server answers while finishing');
    assert.notEqual(await exitWithin(host.exited, 30000), 'running', 'the host ended after the goodbye');
    const took = (Date.now() - bye) / 1000;
    assert.ok(took > 12, `ended ${took} s after the goodbye, not after the 8 s grace and 4 s of finishing`);
    assert.deepEqual(fs.readdirSync(path.join(host.dir, 'Kordel-Data', 'Default')), ['IndexedDB'], 'pruned once more');
  } finally {
    await host.stop();
  }
});

test('KORDEL_IDLE_SECONDS sets how long the host waits for a heartbeat', async () => {
  const host = await startHost({ env: { KORDEL_IDLE_SECONDS: '2' } });
  const started = Date.now();
  try {
    // The default limit of 150 s would run far past this deadline.
    assert.notEqual(await exitWithin(host.exited, 30000), 'running', 'the host ended without heartbeats');
    const took = (Date.now() - started) / 1000;
    assert.ok(took > 5.5, `ended after ${took} s, not after 2 s without a heartbeat and 4 s of finishing`);
  } finally {
    await host.stop();
  }
});

// A clock-sync tool sets the wall clock while the host runs. libfaketime moves the host's wall
// clock (and only that: its monotonic clock runs on) through a file it reads on every call.
const FAKETIME_LIB = '/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1';

test('the wall clock set an hour forward and an hour back neither ends the host nor keeps it', { skip: !fs.existsSync(FAKETIME_LIB) && 'libfaketime is not installed' }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kordel-clock-'));
  const clock = path.join(dir, 'faketime');
  fs.writeFileSync(clock, '+0\n');
  const host = await startHost({
    env: {
      KORDEL_IDLE_SECONDS: '6', LD_PRELOAD: FAKETIME_LIB, FAKETIME_TIMESTAMP_FILE: clock,
      FAKETIME_NO_CACHE: '1', FAKETIME_DONT_FAKE_MONOTONIC: '1',
    },
  });
  let beating = true;
  const beats = (async () => {
    while (alive(host)) {
      if (beating) await fetch(ORIGIN + '/hb').catch(() => {});
      await sleep(1000);
    }
  })();
  try {
    await sleep(2000);
    // Forward, with no heartbeat for a moment: an hour more than the 6 s idle limit by the wall clock.
    beating = false;
    fs.writeFileSync(clock, '+1h\n');
    await sleep(2500);
    beating = true;
    await sleep(6000);  // a host that took the jump for idle time would have ended and finished by now
    assert.ok(alive(host), 'the host survived the wall clock set an hour forward');
    // Back: the heartbeats now seem to come from the future. Then the page goes for real.
    fs.writeFileSync(clock, '-1h\n');
    await sleep(2000);
    assert.ok(alive(host), 'the host survived the wall clock set an hour back');
    beating = false;
    const gone = Date.now();
    assert.notEqual(await exitWithin(host.exited, 30000), 'running', 'the host ended once the heartbeats stopped');
    const took = (Date.now() - gone) / 1000;
    assert.ok(took > 6, `ended ${took} s after the last heartbeat, before the 6 s idle limit and 4 s of finishing`);
  } finally {
    beating = false;
    await host.stop();
    await beats;
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
