// The shape of the page's costs, in one run in headless Chromium against the real host: Enter on
// a filled entry line at 50, 5,000 and 20,000 QSOs and their ratios, a key in the call field at both, a
// keystroke in the search field at 5,000, the reception merge of 50 QSOs into 5,000 (the function
// the poll calls), a save right after another window wrote, and the page's start with 5,000 QSOs.
// Each line gives the median and the worst; a keystroke's and an Enter's figures include the style
// and layout pass.
import { launchBrowser, openPage, startHost, typicalQsos } from '../tests/support/harness.mjs';
import { benchLog } from './log.mjs';
import { median, report } from './report.mjs';

const shown = (name, xs, budget) => {
  report(name + ', median', median(xs), 'ms', budget);
  report(name + ', worst of ' + xs.length, Math.max(...xs), 'ms');
};

const host = await startHost();
const browser = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1180, height: 820 } });
  const page = await openPage(browser, { context });
  await page.evaluate(`globalThis.makeLog = ${benchLog.toString()}`);

  // Enter on a filled entry line, as the operator presses it, at 50 and at 5,000 QSOs.
  const enter = await page.evaluate(async () => {
    const settle = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 20)));
    document.getElementById('mycall').value = 'OZ1XYZ';
    document.getElementById('myloc').value = 'JO65AA';
    kordel.state.my = { call: 'OZ1XYZ', loc: 'JO65AA' };
    kordel.showTab(1);
    const presses = async (size, n) => {
      kordel.state.qsos = makeLog(size, 0, 'OZ');
      kordel.save();
      kordel.render();
      await settle();
      const times = [];
      const keys = [];
      for (let i = 0; i < n; i++) {
        document.getElementById('call').value = 'SM' + (i % 10) + 'E' + String.fromCharCode(65 + (i % 26), 65 + ((i >> 2) % 26));
        const k0 = performance.now();
        document.getElementById('call').dispatchEvent(new Event('input', { bubbles: true }));
        void document.body.offsetHeight;
        keys.push(performance.now() - k0);
        document.getElementById('loc').value = 'JO57TQ';
        document.getElementById('loc').dispatchEvent(new Event('input', { bubbles: true }));
        await settle();
        const t0 = performance.now();
        document.getElementById('entry').requestSubmit();
        void document.body.offsetHeight;
        times.push(performance.now() - t0);
        await settle();
      }
      return { times: times.slice(5), keys: keys.slice(5) };
    };
    const small = await presses(50, 35);
    const large = await presses(5000, 35);
    const huge = await presses(20000, 25);
    const small2 = await presses(50, 20);
    return {
      small: small.times.concat(small2.times), large: large.times, huge: huge.times,
      smallKeys: small.keys.concat(small2.keys), largeKeys: large.keys, hugeKeys: huge.keys,
    };
  });
  shown('Enter on the entry line at 50 QSOs', enter.small);
  shown('Enter on the entry line at 5,000 QSOs', enter.large);
  shown('Enter on the entry line at 20,000 QSOs', enter.huge);
  report('Enter at 5,000 QSOs against 50, ratio of the medians', median(enter.large) / median(enter.small), '×', 2);
  report('Enter at 20,000 QSOs against 50, ratio of the medians', median(enter.huge) / median(enter.small), '×', 2);
  shown('a key in the call field at 20,000 QSOs', enter.hugeKeys);
  // The last key of the call before Enter: the dupe line and the figures of the QSO being typed.
  shown('a key in the call field at 50 QSOs', enter.smallKeys);
  shown('a key in the call field at 5,000 QSOs', enter.largeKeys);

  // Keystrokes in the search field at 5,000 QSOs, typed and taken back.
  const keys = await page.evaluate(async () => {
    const settle = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    kordel.state.qsos = makeLog(5000, 0, 'OZ');
    kordel.save();
    kordel.render();
    // The operator types once the page has been idle after the log came in, as after a start.
    await new Promise((r) => setTimeout(r, 300));
    await settle();
    const search = document.getElementById('search');
    const terms = ['o', 'oz', 'oz1', 'oz1a', 'oz1', 'oz', 'o', '', 'j', 'je', 'jen', 'jens', 'jen', 'je', 'j', '', 'k', 'kø', 'køg', ''];
    const times = [];
    for (let i = 0; i < 120; i++) {
      search.value = terms[i % terms.length];
      const t0 = performance.now();
      search.dispatchEvent(new Event('input', { bubbles: true }));
      void document.body.offsetHeight;
      times.push(performance.now() - t0);
      await settle();
    }
    search.value = '';
    kordel.render();
    return times;
  });
  shown('keystroke in the search field at 5,000 QSOs', keys, 16);
  report('worst search keystroke against the median Enter at 50 QSOs, ratio', Math.max(...keys) / median(enter.small), '×', 3);

  // One poll's texts, 50 QSOs as WSJT-X logs them, merged into 5,000 by the function the poll calls.
  const merges = await page.evaluate(async () => {
    const settle = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 20)));
    const base = makeLog(5000, 0, 'OZ');
    const times = [];
    let seq = 1000;
    for (let r = 0; r < 15; r++) {
      kordel.state.qsos = makeLog(50, 20000 + r * 50, 'SM').map((q) => ({ ...q, date: '20261229', time: String(120000 + r * 100).slice(0, 6) }));
      const items = kordel.state.qsos.map(() => '');
      for (const [k, q] of kordel.state.qsos.entries()) {
        kordel.state.qsos = [q];
        items[k] = kordel.adif().split('<EOH>')[1];
      }
      kordel.state.qsos = base.slice();
      kordel.save();
      kordel.render();
      await settle();
      seq += 50;
      const t0 = performance.now();
      kordel.udpMerge(items, seq);
      void document.body.offsetHeight;
      times.push(performance.now() - t0);
      if (kordel.state.qsos.length !== 5050) throw new Error('the merge kept ' + kordel.state.qsos.length + ' QSOs');
      await settle();
    }
    return times.slice(3);
  });
  shown('reception merge of 50 QSOs into 5,000 (merge, save, redraw)', merges, 16);

  // A save right after another window of the page saved a QSO: the other window is a frame of the
  // same page, so its write is in storage before this window can have heard of it.
  const saves = await page.evaluate(async () => {
    const settle = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
    kordel.state.qsos = makeLog(5000, 0, 'OZ');
    kordel.save();
    kordel.render();
    const frame = document.createElement('iframe');
    frame.style.cssText = 'position:fixed;width:400px;height:300px;left:0;top:0;opacity:0';
    frame.src = '/';
    await new Promise((r) => { frame.onload = r; document.body.append(frame); });
    const other = frame.contentWindow;
    await new Promise((r) => setTimeout(r, 300));
    if (other.eval('state.qsos.length') !== 5000) throw new Error('the other window loaded ' + other.eval('state.qsos.length') + ' QSOs');
    const times = [];
    for (let r = 0; r < 25; r++) {
      other.eval(`state.qsos.unshift({ ...state.qsos[0], id: newId(), call: 'SM${r % 10}OTH' }); save();`);
      kordel.state.qsos.unshift({ ...kordel.state.qsos[0], id: kordel.newId(), call: 'OZ' + (r % 10) + 'MINE' });
      const t0 = performance.now();
      kordel.save();
      times.push(performance.now() - t0);
      if (!kordel.state.qsos.some((q) => q.call === 'SM' + (r % 10) + 'OTH')) throw new Error('the other window\'s QSO was not taken in');
      await settle();
    }
    frame.remove();
    return times.slice(3);
  });
  shown('save taking in another window\'s write at 5,000 QSOs', saves);

  // 20,000 typical QSOs (name, QTH and comment on each) in the earlier single key of a fresh
  // origin: the room they take, the move into pieces at start, a reload, and an import of 500
  // QSOs spread through the whole log, against the quota measured by filling what is left.
  {
    const ctx = await browser.newContext();
    const big = await openPage(browser, { context: ctx });
    const legacy = await big.evaluate((qsos) => {
      localStorage.clear();
      const text = JSON.stringify({ qsos, my: { call: 'OZ1XYZ', loc: 'JO65AA' }, band: '2m', mode: 'SSB' });
      localStorage.setItem('kordel-light-v1', text);
      return text.length;
    }, typicalQsos(20000));
    const used = () => big.evaluate(() => Object.keys(localStorage).reduce((n, k) => n + k.length + localStorage.getItem(k).length, 0));
    const startMs = async () => {
      await big.reload();
      await big.waitForFunction(() => typeof kordel.state === 'object' && document.readyState === 'complete');
      return big.evaluate(() => [kordel.state.qsos.length, performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd, localStorage.getItem('kordel-light-v1') === null]);
    };
    const moved = await startMs();
    if (moved[0] !== 20000 || !moved[2]) throw new Error('the move kept ' + moved[0] + ' QSOs');
    const stored = await used();
    const reloads = [];
    for (let r = 0; r < 3; r++) reloads.push((await startMs())[1]);
    const imported = await big.evaluate(() => {
      const recs = [];
      for (let k = 0; k < 500; k++) {
        const q = kordel.state.qsos[k * 40];
        recs.push(kordel.adifRecordText({ ...q, call: 'SM' + (k % 10) + 'IMP' + k.toString(36).toUpperCase(), time: q.time.slice(0, 4) + '59' }, 'OZ1XYZ', 'JO65AA'));
      }
      const t0 = performance.now();
      kordel.imDone(kordel.adifImport('import\n<EOH>\n' + recs.join('\n')));
      return [performance.now() - t0, kordel.saveFailing, kordel.storedState().qsos.length];
    });
    if (imported[1] || imported[2] !== 20500) throw new Error('the import was not saved: ' + imported);
    const after = await used();
    const room = await big.evaluate(() => {
      let filler = 0;
      for (let size = 1 << 22; size >= 1; size >>= 1) {
        try {
          localStorage.setItem('filler', 'x'.repeat(filler + size));
          filler += size;
        } catch (e) { /* too much: try half */ }
      }
      localStorage.removeItem('filler');
      return filler + 'filler'.length;
    });
    report('20,000 QSOs: the earlier single key, characters', legacy, 'chars');
    report('20,000 QSOs: stored in pieces, characters (keys and values)', stored, 'chars');
    report('20,500 QSOs after the spread import, characters', after, 'chars');
    report('the origin\'s local storage quota, measured, characters', after + room, 'chars');
    report('20,000 QSOs: start that moves the earlier key into pieces', moved[1], 'ms');
    shown('20,000 QSOs: page start', reloads);
    report('20,000 QSOs: import of 500 spread through the log (merge, save, redraw)', imported[0], 'ms');
    await ctx.close();
  }

  // The page's start with 5,000 QSOs stored: from the navigation to the end of the start-up.
  const starts = [];
  for (let r = 0; r < 9; r++) {
    await page.reload();
    await page.waitForFunction(() => typeof kordel.state === 'object' && document.readyState === 'complete');
    const t = await page.evaluate(() => [kordel.state.qsos.length, performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd]);
    if (t[0] < 5000) throw new Error('the page started with ' + t[0] + ' QSOs');
    starts.push(t[1]);
  }
  shown('page start with 5,000 QSOs stored (to the end of the start-up)', starts.slice(2));
  await context.close();
} finally {
  await browser.close();
  await host.stop();
}
