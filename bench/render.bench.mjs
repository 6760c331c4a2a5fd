// The log list: render() with 5,000 QSOs in the log (the newest 1000 listed, the rows in and near
// sight laid out), one keystroke in the search field, and a render after the log changed, in
// headless Chromium. Each figure is the median of many runs, with and without the browser's style
// and layout pass that follows.
import { launchBrowser, openPage, startHost } from '../tests/support/harness.mjs';
import { median, report } from './report.mjs';

const host = await startHost();
const browser = await launchBrowser();
try {
  const page = await openPage(browser);
  await page.evaluate(() => {
    const locs = ['JO65MM', 'JO55WM', 'JO77GA', 'JO44VQ', 'KO06AA', 'JO59JJ', 'JN49CC', 'JO32PA', 'JP40XX', ''];
    const qsos = [];
    for (let i = 0; i < 5000; i++) {
      const t = 5000 - i;
      qsos.push({
        id: 'b' + i, call: 'OZ' + (i % 10) + String.fromCharCode(65 + (i % 26), 65 + ((i >> 3) % 26), 65 + ((i >> 5) % 26)),
        date: '202612' + String(1 + (t % 28)).padStart(2, '0'), time: String(100000 + t * 7).slice(0, 6), freq: '144.300', band: '2m',
        mode: i % 3 ? 'SSB' : 'CW', rsts: '59', rstr: '57', loc: locs[i % locs.length], name: i % 4 ? 'Jens' : '', qth: i % 5 ? 'Køge' : '',
        comment: i % 7 ? '' : 'tropo', sn: String(t).padStart(3, '0'), rn: String(i % 900).padStart(3, '0'),
      });
    }
    kordel.state.my = { call: 'OZ1XYZ', loc: 'JO65AA' };
    kordel.state.qsos = qsos;
    document.getElementById('mycall').value = 'OZ1XYZ';
    document.getElementById('myloc').value = 'JO65AA';
    kordel.showTab(1);
    kordel.render();
  });
  const figures = await page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const runs = (n, fn) => { const out = []; for (let i = 0; i < n; i++) out.push(fn(i)); return out; };
    const timed = (fn, layout) => {
      const t0 = performance.now();
      fn();
      if (layout) void document.body.offsetHeight;
      return performance.now() - t0;
    };
    const rowsShown = document.querySelectorAll('#list .qrow').length;
    for (let i = 0; i < 5; i++) kordel.render();
    const plain = runs(40, () => timed(kordel.render, false));
    const withLayout = [];
    for (let i = 0; i < 30; i++) {
      withLayout.push(timed(kordel.render, true));
      await frame();
    }
    // Keystrokes as typed: each adds a character and the field's input handler runs.
    const search = document.getElementById('search');
    const terms = ['o', 'oz', 'oz1', 'oz', 'o', ''];
    const keys = [];
    for (let i = 0; i < 100; i++) {
      search.value = terms[i % terms.length];
      keys.push(timed(() => search.dispatchEvent(new Event('input', { bubbles: true })), true));
      await frame();
    }
    search.value = '';
    search.dispatchEvent(new Event('input', { bubbles: true }));
    // A changed log: one record replaced, so the scoring pass, the score boxes and the EDI card's
    // band list are made anew besides the list.
    const changed = [];
    for (let i = 0; i < 30; i++) {
      kordel.state.qsos[i] = { ...kordel.state.qsos[i] };
      changed.push(timed(kordel.render, true));
      await frame();
    }
    // Every row new: at start-up, on a layout change, after taking over another window's log.
    const cold = [];
    for (let i = 0; i < 9; i++) {
      cold.push(timed(() => { kordel.rowCache = new WeakMap(); kordel.render(); }, true));
      await frame();
    }
    return { rowsShown, plain, withLayout, keys, changed, cold, log: kordel.state.qsos.length };
  });
  console.log(`log of ${figures.log} QSOs, ${figures.rowsShown} rows shown`);
  report('render() median', median(figures.plain), 'ms', 16);
  report('render() with style and layout, median', median(figures.withLayout), 'ms', 16);
  report('keystroke in the search field with style and layout, median', median(figures.keys), 'ms', 16);
  report('keystroke in the search field, worst of 100', Math.max(...figures.keys), 'ms');
  report('render() after a changed record, with style and layout, median', median(figures.changed), 'ms', 16);
  report('render() with every row built anew, with style and layout, median', median(figures.cold), 'ms');
} finally {
  await browser.close();
  await host.stop();
}
