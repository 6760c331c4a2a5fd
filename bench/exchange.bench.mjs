// Log exchange in headless Chromium: an ADIF import of 10,000 records into a log of 5,000 (parse,
// merge, sort), the ADIF export of 10,000 QSOs, and one reception poll's work when it brings 50
// QSOs into a log of 5,000 (merge, save, redraw). Each figure is the median of several runs.
import { launchBrowser, openPage, startHost } from '../tests/support/harness.mjs';
import { median, report } from './report.mjs';

const host = await startHost();
const browser = await launchBrowser();
try {
  const page = await openPage(browser);
  const figures = await page.evaluate(() => {
    const locs = ['JO65MM', 'JO55WM', 'JO77GA', 'JO44VQ', 'KO06AA', 'JO59JJ', 'JN49CC', 'JO32PA', 'JP40XX', ''];
    const call = (i) => 'OZ' + (i % 10) + String.fromCharCode(65 + (i % 26), 65 + ((i >> 3) % 26), 65 + ((i >> 5) % 26)) + (i >> 12 || '');
    const log = (n, from) => Array.from({ length: n }, (_, k) => {
      const i = from + k;
      const t = n - k;
      return {
        id: 'b' + i, call: call(i), date: '202612' + String(1 + (t % 28)).padStart(2, '0'), time: String(100000 + t * 7).slice(0, 6),
        freq: '144.300', band: '2m', mode: i % 3 ? 'SSB' : 'DIGI', rsts: '59', rstr: '57', loc: locs[i % locs.length],
        name: i % 4 ? 'Jens' : '', qth: i % 5 ? 'Køge' : '', comment: i % 7 ? '' : 'tropo', sn: String(t).padStart(3, '0'), rn: String(i % 900).padStart(3, '0'),
      };
    }).sort((a, b) => (b.date + b.time).localeCompare(a.date + a.time));
    const base = log(5000, 0);
    state.my = { call: 'OZ1XYZ', loc: 'JO65AA' };

    // A file as another logger writes it, its bytes one per character as the importer reads them.
    state.qsos = log(10000, 5000);
    const fileText = unescape(encodeURIComponent(adif()));
    const time = (fn) => { const t0 = performance.now(); fn(); return performance.now() - t0; };

    const imports = [];
    for (let r = 0; r < 8; r++) {
      state.qsos = base.slice();
      imports.push(time(() => adifImport(fileText, true)));
    }
    const added = state.qsos.length - base.length;

    state.qsos = log(10000, 0);
    const exports = [];
    for (let r = 0; r < 10; r++) exports.push(time(() => adif()));

    // What WSJT-X sends: one Logged ADIF text per QSO.
    const items = log(50, 20000).map((q) => {
      state.qsos = [q];
      return adif().split('<EOH>')[1];
    });
    showTab(1);
    const polls = [];
    const merges = [];
    for (let r = 0; r < 12; r++) {
      state.qsos = base.slice();
      render();
      polls.push(time(() => udpMerge(items)));
      state.qsos = base.slice();
      merges.push(time(() => adifMergeAll(items.map((t) => adifParse(t)))));
    }
    localStorage.clear();
    return { imports, added, exports, polls, merges, bytes: fileText.length };
  });
  console.log(`import file of ${(figures.bytes / 1e6).toFixed(1)} MB, ${figures.added} QSOs added to 5000`);
  report('ADIF import of 10,000 records into 5,000 QSOs (parse, merge, sort), median', median(figures.imports), 'ms', 250);
  report('ADIF export of 10,000 QSOs, median', median(figures.exports), 'ms');
  report('reception poll of 50 QSOs into 5,000 (merge, save, redraw), median', median(figures.polls), 'ms', 16);
  report('reception merge of 50 QSOs into 5,000 alone, median', median(figures.merges), 'ms');
} finally {
  await browser.close();
  await host.stop();
}
