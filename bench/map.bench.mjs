// The worked-fields map in headless Chromium: reading and projecting the 1:50m coastlines, one
// full draw at the start view and zoomed in on Denmark with 300 worked squares, a drag of 60
// frames, and the idle work that makes a drag cheap (the bitmaps the drag copies). Draw figures
// are the median of many runs, with and without the canvas being rasterised (a one-pixel read
// forces it).
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, openPage, startHost } from '../tests/support/harness.mjs';
import { median, report } from './report.mjs';

const atlas50 = fs.readFileSync(path.resolve(import.meta.dirname, '../node_modules/world-atlas/countries-50m.json'), 'utf8');

const host = await startHost();
const browser = await launchBrowser();
try {
  for (const viewport of [{ width: 1180, height: 820 }, { width: 1920, height: 1080 }]) {
    const context = await browser.newContext({ viewport });
    const page = await openPage(browser, { context });
    const load = await page.evaluate((text) => {
      const times = [];
      for (let i = 0; i < 7; i++) {
        const t0 = performance.now();
        kordel.mapParse(text);
        times.push(performance.now() - t0);
      }
      kordel.mapUseText(text, false);
      return { times, rings: kordel.mp.rings.length, points: kordel.mp.rings.reduce((n, r) => n + r.pts.length / 2, 0) };
    }, atlas50);
    // 300 worked squares over Europe, 10 QSOs in each of the first 30.
    await page.evaluate(() => {
      const qsos = [];
      let n = 0;
      for (let lon = -10; lon < 40 && n < 300; lon += 2) {
        for (let lat = 42; lat < 70 && n < 300; lat += 2, n++) {
          const loc = kordel.mapSquareAt(lat + 0.5, lon + 1) + 'MM';
          for (let k = 0; k < (n < 30 ? 10 : 1); k++) {
            qsos.push({ id: 'm' + n + '_' + k, call: 'OZ' + n + 'K' + k, date: '20261201', time: '190000', freq: '144.300', band: '2m',
              mode: 'SSB', rsts: '59', rstr: '59', loc, name: '', qth: '', comment: '', sn: '', rn: '' });
          }
        }
      }
      kordel.state.my = { call: 'OZ1XYZ', loc: 'JO65AA' };
      kordel.state.qsos = qsos;
      document.getElementById('myloc').value = 'JO65AA';
      kordel.showTab(2);
      kordel.render();
    });
    const figures = await page.evaluate(async () => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const flush = () => kordel.mp.cv.getContext('2d').getImageData(0, 0, 1, 1);
      const timed = (fn) => { const t0 = performance.now(); fn(); return performance.now() - t0; };
      const draws = async (n) => {
        const plain = [], raster = [];
        for (let i = 0; i < n; i++) {
          plain.push(timed(kordel.mapDraw));
          raster.push(timed(() => { kordel.mapDraw(); flush(); }));
          await frame();
        }
        return { plain, raster };
      };
      kordel.mapHome();
      const start = { view: { ...kordel.mp.view }, ...(await draws(25)) };
      const [x, y] = kordel.lcProj(55.7, 11);
      kordel.mp.view = { cx: x, cy: y, s: 8000 };
      const denmark = { view: { ...kordel.mp.view }, ...(await draws(25)) };
      // A drag across the start view: one pointer move per frame, each frame timed from the
      // move to the end of its draw, rasterised.
      kordel.mapHome();
      const r = kordel.mp.cv.getBoundingClientRect();
      const ev = (type, i) => new PointerEvent(type, { clientX: r.left + 300 + i * 6, clientY: r.top + 200 + i * 2, pointerId: 1, button: 0, buttons: 1, bubbles: true });
      kordel.mp.cv.dispatchEvent(ev('pointerdown', 0));
      const drag = [];
      for (let i = 1; i <= 60; i++) {
        drag.push(timed(() => { kordel.mp.cv.dispatchEvent(ev('pointermove', i)); kordel.mapDraw(); flush(); }));
        await frame();
      }
      kordel.mp.cv.dispatchEvent(ev('pointerup', 60));
      // The work a drag no longer does, done once while the page is idle: both bitmaps drawn anew
      // for the start view, and the whole-map bitmap brought up to date after the hover highlight
      // moved between two squares.
      kordel.mapHome();
      const dpr = window.devicePixelRatio || 1;
      const flushLayer = () => [kordel.mp.layer.coast, kordel.mp.layer.whole].forEach((cv) => cv.getContext('2d').getImageData(0, 0, 1, 1));
      const build = [], hover = [];
      for (let i = 0; i < 7; i++) build.push(timed(() => { kordel.mapLayerBuild(kordel.mp.view, r.width, r.height, dpr, kordel.mapColours()); flushLayer(); }));
      const two = Object.keys(kordel.mp.wwl).slice(40, 42);
      for (let i = 0; i < 16; i++) {
        kordel.mp.hover = two[i % 2];
        hover.push(timed(() => { kordel.mapLayerUpdate(); flushLayer(); }));
      }
      kordel.mp.hover = '';
      return { start, denmark, drag, build, hover, squares: Object.keys(kordel.mp.wwl).length, W: r.width, H: r.height };
    });
    console.log(`canvas ${figures.W} x ${Math.round(figures.H)} CSS px, ${figures.squares} worked squares, 1:50m: ${load.rings} rings, ${load.points} points`);
    report('reading and projecting the 1:50m file, median', median(load.times), 'ms');
    for (const [name, f] of [['start view', figures.start], ['zoomed in on Denmark', figures.denmark]]) {
      report(`draw, ${name} (scale ${f.view.s.toFixed(0)}), median`, median(f.plain), 'ms', 16);
      report(`draw, ${name}, rasterised, median`, median(f.raster), 'ms', 16);
      report(`draw, ${name}, rasterised, worst of 25`, Math.max(...f.raster), 'ms');
    }
    report('drag of 60 frames, frame median', median(figures.drag), 'ms', 16);
    report('drag of 60 frames, frames over 16 ms', figures.drag.filter((t) => t > 16).length, 'frames');
    report('drag of 60 frames, frames over 25 ms', figures.drag.filter((t) => t > 25).length, 'frames', 6);
    report('drag of 60 frames, worst frame', Math.max(...figures.drag), 'ms');
    report('bitmaps of the map drawn anew (idle work after a full drawing), median', median(figures.build), 'ms');
    report('whole-map bitmap after a hover change (idle work), median', median(figures.hover), 'ms');
    await context.close();
  }
} finally {
  await browser.close();
  await host.stop();
}
