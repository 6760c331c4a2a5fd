// Keeping the log safe, in headless Chromium against the real host: the copy on disk of a
// 5,000-QSO log (the page builds the ADIF text; the host takes the request and writes the file
// whole: temporary file, flush, rename), and a save of one new QSO.
// Each figure is the median of several runs.
import { ORIGIN, launchBrowser, openPage, startHost } from '../tests/support/harness.mjs';
import { median, report } from './report.mjs';

const host = await startHost();
const browser = await launchBrowser();
try {
  const page = await openPage(browser);
  const figures = await page.evaluate(async () => {
    const locs = ['JO65MM', 'JO55WM', 'JO77GA', 'JO44VQ', 'KO06AA', 'JO59JJ', 'JN49CC', 'JO32PA', 'JP40XX', ''];
    const call = (i) => 'OZ' + (i % 10) + String.fromCharCode(65 + (i % 26), 65 + ((i >> 3) % 26), 65 + ((i >> 5) % 26));
    const log = Array.from({ length: 5000 }, (_, i) => ({
      id: 'b' + i, call: call(i), date: '202612' + String(1 + (i % 28)).padStart(2, '0'), time: String(100000 + i * 7).slice(0, 6),
      freq: '144.300', band: '2m', mode: i % 3 ? 'SSB' : 'DIGI', rsts: '59', rstr: '57', loc: locs[i % locs.length],
      name: i % 4 ? 'Jens' : '', qth: i % 5 ? 'Køge' : '', comment: i % 7 ? '' : 'tropo', sn: String(i).padStart(3, '0'), rn: '001',
    })).sort((a, b) => (b.date + b.time).localeCompare(a.date + a.time));
    kordel.state.my = { call: 'OZ1XYZ', loc: 'JO65AA' };
    kordel.state.qsos = log;
    const now = () => performance.now();

    const builds = [];
    const requests = [];
    const totals = [];
    let bytes = 0;
    for (let r = 0; r < 15; r++) {
      const t0 = now();
      const name = kordel.bkName(kordel.state.qsos).name;
      const text = kordel.adif();
      const t1 = now();
      const reply = await fetch('/api/backup?name=' + encodeURIComponent(name), { method: 'POST', headers: { 'X-Kordel': kordel.API_MARK }, body: text });
      await reply.text();
      const t2 = now();
      if (!reply.ok) throw new Error('backup failed: ' + reply.status);
      builds.push(t1 - t0);
      requests.push(t2 - t1);
      totals.push(t2 - t0);
      bytes = text.length;
    }
    const backup = { name: kordel.bkName(kordel.state.qsos).name, text: kordel.adif() };

    // A save of one new QSO (a save after another window's write is measured in shape.bench.mjs,
    // with a real second window).
    const plain = [];
    kordel.state.qsos = log.slice();
    kordel.save();
    for (let r = 0; r < 12; r++) {
      kordel.state.qsos = [{ ...log[0], id: 'next' + r, call: 'OZ8AB' }, ...kordel.state.qsos];
      const t0 = now();
      kordel.save();
      plain.push(now() - t0);
    }
    localStorage.clear();
    return { builds, requests, totals, bytes, plain, backup };
  });
  console.log(`backup of 5000 QSOs: ${(figures.bytes / 1e6).toFixed(2)} MB of ADIF`);
  report('backup, page: ADIF text built', median(figures.builds), 'ms');
  report('backup, request from the page and atomic write (temporary file, fsync, rename)', median(figures.requests), 'ms');
  report('backup, total', median(figures.totals), 'ms', 50);
  // The same request from outside the browser: the host's own share, without the browser's upload.
  const direct = [];
  for (let r = 0; r < 15; r++) {
    const t0 = performance.now();
    const reply = await fetch(ORIGIN + '/api/backup?name=' + encodeURIComponent(figures.backup.name), {
      method: 'POST', headers: { 'X-Kordel': 'K' }, body: figures.backup.text,
    });
    await reply.text();
    if (!reply.ok) throw new Error('backup failed: ' + reply.status);
    direct.push(performance.now() - t0);
  }
  report('backup, host alone (the request sent from outside the browser)', median(direct), 'ms');
  report('save of 5000 QSOs, nothing to take in', median(figures.plain), 'ms');
} finally {
  await browser.close();
  await host.stop();
}
