// Log exchange in headless Chromium: an ADIF import of 10,000 records into a log of 5,000 (parse,
// merge, sort), the ADIF export of 10,000 QSOs, and one reception poll's work when it brings 50
// QSOs into a log of 5,000 (merge, save, redraw). Each figure is the median of several runs.
import { launchBrowser, openPage, startHost } from '../tests/support/harness.mjs';
import { benchLog } from './log.mjs';
import { median, report } from './report.mjs';

const host = await startHost();
const browser = await launchBrowser();
try {
  const page = await openPage(browser);
  await page.evaluate(`globalThis.makeLog = ${benchLog.toString()}`);
  const figures = await page.evaluate(() => {
    const log = (n, from) => makeLog(n, from);
    const base = log(5000, 0);
    kordel.state.my = { call: 'OZ1XYZ', loc: 'JO65AA' };

    // A file as another logger writes it, its bytes one per character as the importer reads them.
    kordel.state.qsos = log(10000, 5000);
    const fileText = unescape(encodeURIComponent(kordel.adif()));
    const time = (fn) => { const t0 = performance.now(); fn(); return performance.now() - t0; };

    const imports = [];
    for (let r = 0; r < 8; r++) {
      kordel.state.qsos = base.slice();
      imports.push(time(() => kordel.adifImport(fileText, true)));
    }
    const added = kordel.state.qsos.length - base.length;

    kordel.state.qsos = log(10000, 0);
    const exports = [];
    for (let r = 0; r < 10; r++) exports.push(time(() => kordel.adif()));

    // What WSJT-X sends: one Logged ADIF text per QSO.
    const items = log(50, 20000).map((q) => {
      kordel.state.qsos = [q];
      return kordel.adif().split('<EOH>')[1];
    });
    kordel.showTab(1);
    const polls = [];
    const merges = [];
    for (let r = 0; r < 12; r++) {
      kordel.state.qsos = base.slice();
      kordel.render();
      polls.push(time(() => kordel.udpMerge(items)));
      kordel.state.qsos = base.slice();
      merges.push(time(() => kordel.adifMergeAll(items.map((t) => kordel.adifParse(t)))));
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
