// The page suite's runner: one worker per core, each keeping one Chromium (a browser server) for
// all the files it runs, each file its own `node --test` process with its own host. Usage:
//   node run-pages.mjs [--workers N] [--times FILE] side files... [--alone files...]
// Side files run from one queue, the longest first (by the durations kept in FILE from the last
// run, else by size); the files after --alone run afterwards, one at a time, with the machine to
// themselves. Each file's report is printed whole when it ends; the exit status fails when any
// file failed.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { chromium } from 'playwright-core';
import { BROWSER_ENV, CHROMIUM_OPTIONS } from './browser.mjs';

function parseArgs(argv) {
  const run = { workers: os.availableParallelism(), times: null, side: [], alone: [] };
  let list = run.side;
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--workers') run.workers = Math.max(1, Number(argv[++i]) || 1);
    else if (argv[i] === '--times') run.times = argv[++i];
    else if (argv[i] === '--alone') list = run.alone;
    else list.push(path.resolve(argv[i]));
  }
  return run;
}

function readTimes(file) {
  try { return JSON.parse(fs.readFileSync(file, 'utf8')); } catch { return {}; }
}

// Longest first, so that no long file starts last while the other workers stand idle.
function longestFirst(files, times) {
  const cost = (f) => times[path.basename(f)] ?? fs.statSync(f).size / 100;
  return [...files].sort((a, b) => cost(b) - cost(a));
}

// One test file in a process of its own, connected to the worker's browser. Resolves with its exit
// code, its output and its wall time.
function runFile(file, server) {
  return new Promise((resolve) => {
    const started = performance.now();
    const child = spawn(process.execPath, ['--test', file], {
      env: { ...process.env, [BROWSER_ENV]: server.wsEndpoint() },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    running.add(child);
    const out = [];
    child.stdout.on('data', (d) => out.push(d));
    child.stderr.on('data', (d) => out.push(d));
    child.once('close', (code, signal) => {
      running.delete(child);
      resolve({ file, code: code ?? signal, output: Buffer.concat(out).toString(), seconds: (performance.now() - started) / 1000 });
    });
  });
}

const running = new Set();
const servers = [];
const results = [];

function report(result) {
  const name = path.basename(result.file);
  const verdict = result.code === 0 ? 'ok' : `FAILED (${result.code})`;
  process.stdout.write(`\n===== ${name}: ${verdict}, ${result.seconds.toFixed(1)} s\n${result.output}`);
  results.push(result);
}

async function worker(queue, server) {
  for (let file = queue.shift(); file; file = queue.shift()) report(await runFile(file, server));
}

async function stopAll() {
  for (const child of running) child.kill('SIGKILL');
  await Promise.all(servers.map((s) => s.close().catch(() => {})));
}

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, async () => {
    await stopAll();
    process.exit(1);
  });
}

const run = parseArgs(process.argv.slice(2));
const times = run.times ? readTimes(run.times) : {};
const started = performance.now();
try {
  const queue = longestFirst(run.side, times);
  const count = Math.max(1, Math.min(run.workers, queue.length));
  for (let i = 0; i < count; i++) servers.push(await chromium.launchServer(CHROMIUM_OPTIONS));
  await Promise.all(servers.map((server) => worker(queue, server)));
  await worker([...run.alone], servers[0]);
} finally {
  await stopAll();
}

const failed = results.filter((r) => r.code !== 0);
process.stdout.write(`\n===== ${results.length} files in ${((performance.now() - started) / 1000).toFixed(1)} s, ${failed.length} failed\n`);
for (const r of [...results].sort((a, b) => b.seconds - a.seconds)) {
  process.stdout.write(`${r.seconds.toFixed(1).padStart(7)} s  ${r.code === 0 ? 'ok    ' : 'FAILED'}  ${path.basename(r.file)}\n`);
}
if (run.times) {
  fs.writeFileSync(run.times, JSON.stringify({ ...times, ...Object.fromEntries(results.map((r) => [path.basename(r.file), Math.round(r.seconds)])) }));
}
process.exit(failed.length || results.length !== run.side.length + run.alone.length ? 1 : 0);
