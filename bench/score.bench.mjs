// Scoring in headless Chromium: the QSO figures of a 20,000-QSO log (the whole log in one pass)
// and the band score of a 5,000-QSO band (the pass the list and the score boxes share), scored
// anew and carried on by a new QSO.
import { launchBrowser, openPage, startHost } from '../tests/support/harness.mjs';
import { median, report } from './report.mjs';

const host = await startHost();
const browser = await launchBrowser();
const page = await openPage(browser);

// A log of n QSOs on the given bands, as loaded from storage: calls repeat now and then (dupes), locators spread over
// the fields around Scandinavia, some missing. With `stations`, every QSO is with one of that many stations, each with
// its own call and locator, as in the logs of a few seasons where the same stations come back.
async function fillLog(n, bands, stations = 0) {
  await page.evaluate(([n, bands, stations]) => {
    const L = 'ABCDEFGHIJKLMNOPQRSTUVWX';
    let seed = 7;
    const rnd = (k) => { seed = (Math.imul(seed, 1103515245) + 12345) >>> 0; return (seed >>> 16) % k; };
    kordel.state.my = { call: 'OZ1ABC', loc: 'JO65AA' };
    document.getElementById('myloc').value = 'JO65AA';
    const station = () => ({
      call: 'OZ' + rnd(10) + L[rnd(26)] + L[rnd(26)] + L[rnd(26)] + (rnd(10) === 0 ? '/P' : ''),
      loc: rnd(50) === 0 ? '' : 'IJK'[rnd(3)] + 'NOP'[rnd(3)] + rnd(10) + rnd(10) + L[rnd(24)] + L[rnd(24)],
    });
    const pool = Array.from({ length: stations }, station);
    const qsos = Array.from({ length: n }, (_, i) => ({
      id: 'q' + i,
      ...(stations ? pool[rnd(stations)] : station()),
      band: bands[rnd(bands.length)],
      mode: ['SSB', 'CW', 'DIGI'][rnd(3)],
      date: '20261201', time: '190000',
    }));
    // The page reads its log from stored JSON: flat strings, as load() gives them.
    kordel.state.qsos = JSON.parse(JSON.stringify(qsos));
  }, [n, bands, stations]);
}

// Median of runs after a few warm-up calls, timed inside the page.
function timeIt(expr, runs) {
  return page.evaluate(([expr, runs]) => {
    const fn = new Function(expr);
    for (let i = 0; i < 5; i++) fn();
    const t = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      fn();
      t.push(performance.now() - t0);
    }
    return t;
  }, [expr, runs]);
}

await fillLog(20000, ['2m', '70cm', '23cm', '6m', '13cm', '10m']);
const calc = await timeIt('qsoCalc()', 41);
report('qsoCalc() over 20,000 QSOs (median of 41)', median(calc), 'ms', 10);
// The fastest run shows the cost without other processes competing for the two cores.
report('qsoCalc() over 20,000 QSOs (fastest of 41)', Math.min(...calc), 'ms');
await fillLog(20000, ['2m', '70cm', '23cm', '6m', '13cm', '10m'], 3000);
report('qsoCalc() over 20,000 QSOs with 3,000 stations (median of 41)', median(await timeIt('qsoCalc()', 41)), 'ms', 10);

await fillLog(5000, ['2m']);
report('a band\'s whole pass over 5,000 QSOs of one band (median of 41)',
  median(await timeIt("scoreLog(state.qsos, myLoc(), classChoice(), '2m')", 41)), 'ms');
// A record replaced each time, as saving or editing a QSO does, so the boxes are scored anew.
report('renderScore() after a changed record, 5,000 QSOs of one band (median of 41)',
  median(await timeIt("document.getElementById('band').value = '2m'; state.qsos[0] = { ...state.qsos[0] }; renderScore()", 41)), 'ms');
// A new QSO at the head of the log, as logging one does: the kept pass is carried on.
report('renderScore() after a new QSO, 5,000 QSOs of one band (median of 41)',
  median(await timeIt("state.qsos.unshift({ ...state.qsos[0], id: newId() }); renderScore()", 41)), 'ms');

await browser.close();
await host.stop();
