// The host: time from start to the first byte of the page, idle resident memory, exe size.
import fs from 'node:fs';
import net from 'node:net';
import { performance } from 'node:perf_hooks';
import { ORIGIN, PORT, startHost, sleep } from '../tests/support/harness.mjs';
import { median, report } from './report.mjs';

// Connects as soon as the port accepts and measures until the first byte of the reply.
function firstByte(t0) {
  return new Promise((resolve) => {
    const attempt = () => {
      const s = net.connect({ host: '127.0.0.1', port: PORT });
      s.once('connect', () => s.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${PORT}\r\nConnection: close\r\n\r\n`));
      s.once('data', () => { resolve(performance.now() - t0); s.destroy(); });
      s.once('error', () => setImmediate(attempt));
    };
    attempt();
  });
}

const times = [];
for (let i = 0; i < 15; i++) {
  const host = await startHost({ wait: false });
  times.push(await firstByte(host.spawnedAt));
  await host.stop();
}
report('start to first byte of the page (median of 15)', median(times), 'ms', 50);
report('start to first byte of the page (worst)', Math.max(...times), 'ms');

const host = await startHost();
await fetch(ORIGIN + '/');
await sleep(3000);
const rss = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${host.child.pid}/status`, 'utf8'))[1] / 1024;
report('idle resident memory of the Linux host', rss, 'MB', 10);
await host.stop();

if (process.env.KORDEL_EXE && fs.existsSync(process.env.KORDEL_EXE))
  report('size of kordel.exe', fs.statSync(process.env.KORDEL_EXE).size / 1024, 'KiB');
