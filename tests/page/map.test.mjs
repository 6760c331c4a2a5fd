// The worked-fields map: projection, reading map files, getting the coastlines (built in, kept,
// downloaded, opened), drawing checked by canvas pixels, and the operator's mouse.
// Requests to the public CDN addresses are answered from node_modules/world-atlas, never the net.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ORIGIN, browser, openPage, qso, rows, sleep, stateText, textOf, useHostAndBrowser } from '../support/harness.mjs';
import { near, project } from '../support/projection.mjs';

useHostAndBrowser();

const ATLAS = path.resolve(import.meta.dirname, '../../node_modules/world-atlas');
const atlas = (name) => fs.readFileSync(path.join(ATLAS, name), 'utf8');
const FAILED_HEAD = 'Kortdata kunne ikke hentes (ingen internet?). ';
const FAILED_TAIL = ' Brug "Åbn kortfil" med en TopoJSON- eller GeoJSON-fil, eller åbn fanen igen, når du er på nettet.';
const FETCHING = 'Henter kortdata første gang (gemmes bagefter)...';
const NO_RINGS = 'Kunne ikke læse kortfilen: ingen kystlinjer i filen';

// ---- pages ----

// Answers outside requests: 'atlas' serves the world-atlas files, 'offline' aborts them all, or
// a function (url) → 'serve' | 'abort' | a promise to wait for before serving. Every URL asked
// for is pushed to requests.
function netRoute(net, requests) {
  return async (route) => {
    const url = route.request().url();
    requests.push(url);
    let how = net === 'offline' ? 'abort' : net === 'atlas' ? 'serve' : net(url);
    if (how && typeof how.then === 'function') how = await how;
    if (how === 'abort') return route.abort('internetdisconnected').catch(() => {});
    const file = path.join(ATLAS, path.basename(new URL(url).pathname));
    if (!fs.existsSync(file)) return route.fulfill({ status: 404, body: 'not found' });
    return route.fulfill({ status: 200, contentType: 'application/json', headers: { 'access-control-allow-origin': '*' }, body: fs.readFileSync(file) })
      .catch(() => {});
  };
}

// A page on its own context whose outside requests go through netRoute; `bare` serves the page
// without its built-in map.
async function mapPage({ net = 'atlas', requests = [], storage, colorScheme, clock, bare = false, map, viewport = { width: 1180, height: 820 } } = {}) {
  const context = await browser.newContext({ viewport, colorScheme });
  if (clock) {
    await context.clock.install({ time: new Date('2026-12-16T19:00:00Z') });
    await context.clock.pauseAt(new Date('2026-12-16T19:00:01Z'));
  }
  await context.route((u) => !u.href.startsWith(ORIGIN), netRoute(net, requests));
  if (bare) {
    await context.route(ORIGIN + '/', async (route) => {
      const res = await route.fetch();
      // The bundle carries the built-in map as one template literal holding a topology.
      const body = (await res.text()).replace(/`\{"type":"Topology"[^`]*`/, '``');
      await route.fulfill({ response: res, body });
    });
  }
  if (map !== undefined) await context.addInitScript((t) => { if (!sessionStorage.getItem('map-seeded')) { sessionStorage.setItem('map-seeded', '1'); localStorage.setItem('kordel-map-v1', t); } }, map);
  const page = await openPage(browser, { context, storage: storage ?? stateText() });
  page.requests = requests;
  return page;
}

async function until(fn, what, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(25);
  }
}

const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// Shows the map as the operator does and waits until the download settled and a frame was drawn.
async function showMap(page) {
  await page.click('#tab2');
  await until(() => page.evaluate(() => !kordel.mp.loading && kordel.mp.view !== null), 'the map to settle');
  await frames(page);
}

// Sets the view and draws at once.
function setView(page, view) {
  return page.evaluate((v) => { kordel.mp.view = v; kordel.mapDraw(); }, view);
}

// Screen position of (lat, lon) in the current view, from the screen mapping.
function screenOf(page, lat, lon) {
  return page.evaluate(([lat, lon]) => {
    const r = kordel.mp.cv.getBoundingClientRect();
    const [x, y] = kordel.lcProj(lat, lon);
    return [r.width / 2 + (x - kordel.mp.view.cx) * kordel.mp.view.s, r.height / 2 - (y - kordel.mp.view.cy) * kordel.mp.view.s];
  }, [lat, lon]);
}

function pixel(page, x, y) {
  return page.evaluate(([x, y]) => [...kordel.mp.cv.getContext('2d').getImageData(Math.floor(x), Math.floor(y), 1, 1).data].slice(0, 3), [x, y]);
}

// The canvas's most frequent colours as "r,g,b" with their share of the pixels.
function palette(page) {
  return page.evaluate(() => {
    const d = kordel.mp.cv.getContext('2d').getImageData(0, 0, kordel.mp.cv.width, kordel.mp.cv.height).data;
    const n = new Map();
    for (let i = 0; i < d.length; i += 4) {
      const k = d[i] + ',' + d[i + 1] + ',' + d[i + 2];
      n.set(k, (n.get(k) || 0) + 1);
    }
    return [...n].sort((a, b) => b[1] - a[1]).slice(0, 6).map(([k, c]) => [k, c / (d.length / 4)]);
  });
}

const isRed = ([r, g, b]) => r > 120 && r - g > 60 && r - b > 60;
const reddish = ([r, g, b]) => r - g > 40 && r - b > 40;
const isYellow = ([r, g, b]) => r > 200 && g > 200 && b < 140;
const SEA = [0, 38, 43];
// Near the coastline colour #37e3e3 of the dark layouts.
const coastShare = (page) => page.evaluate(() => {
  const d = kordel.mp.cv.getContext('2d').getImageData(0, 0, kordel.mp.cv.width, kordel.mp.cv.height).data;
  let n = 0;
  for (let i = 0; i < d.length; i += 4) if (d[i] < 120 && d[i + 1] > 150 && d[i + 2] > 150) n++;
  return n / (d.length / 4);
});

// The texts drawn with fillText during one draw, with their fonts.
function textsDrawn(page) {
  return page.evaluate(() => {
    const out = [];
    const proto = CanvasRenderingContext2D.prototype;
    const orig = proto.fillText;
    proto.fillText = function (t, x, y) { out.push([t, this.font]); return orig.call(this, t, x, y); };
    try { kordel.mapDraw(); } finally { proto.fillText = orig; }
    return out;
  });
}

const own = (loc, qsos = []) => stateText({ my: { call: 'OZ1XYZ', loc }, qsos });

describe('getting the coastlines', () => {
  test('the first source that answers is used and kept; after a reload nothing is fetched again', async () => {
    const requests = [];
    const page = await mapPage({ net: (u) => (u.includes('jsdelivr') && u.includes('50m') ? 'abort' : 'serve'), requests });
    await showMap(page);
    assert.deepEqual(requests, ['https://cdn.jsdelivr.net/npm/world-atlas@2/countries-50m.json', 'https://unpkg.com/world-atlas@2/countries-50m.json']);
    assert.equal(await page.evaluate(() => localStorage.getItem('kordel-map-v1')), atlas('countries-50m.json'));
    assert.deepEqual(await page.evaluate(() => [kordel.mp.builtin, kordel.mp.failed, document.getElementById('m_stat').textContent]), [false, false, '']);
    await page.reload();
    await showMap(page);
    assert.equal(requests.length, 2, 'the kept copy is used');
    assert.deepEqual(await page.evaluate(() => [kordel.mp.builtin, kordel.mp.rings.length > 300]), [false, true]);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('without any source: the three-piece message, coastlines from the built-in map, and another try on the next refresh', async () => {
    const requests = [];
    const page = await mapPage({ net: 'offline', requests });
    await showMap(page);
    assert.equal(requests.length, 3);
    assert.ok(requests[2].endsWith('world-atlas@2/countries-110m.json'));
    assert.equal(await textOf(page, 'm_stat'), FAILED_HEAD + 'Kortet viser de indbyggede kystlinjer i grov opløsning.' + FAILED_TAIL);
    assert.equal(await page.evaluate(() => document.getElementById('m_stat').querySelector('b').textContent), '"Åbn kortfil"');
    assert.deepEqual(await page.evaluate(() => [kordel.mp.failed, kordel.mp.builtin, localStorage.getItem('kordel-map-v1')]), [true, true, null]);
    assert.ok(await coastShare(page) > 0.01, 'coastlines are drawn at once');
    await page.click('#tab1');
    await page.click('#tab2');
    await until(() => page.evaluate(() => !kordel.mp.loading), 'the second try');
    assert.equal(requests.length, 6);
    await page.context().close();
  });

  test('a page without the built-in map shows the grid and squares alone, with the message of no coastlines', async () => {
    const page = await mapPage({ net: 'offline', bare: true, storage: own('JO65AA', [qso('OZ1A', { loc: 'JO55WM' })]) });
    await showMap(page);
    assert.equal(await textOf(page, 'm_stat'), FAILED_HEAD + 'Felterne vises uden kystlinjer.' + FAILED_TAIL);
    assert.deepEqual(await page.evaluate(() => [kordel.mp.rings, kordel.mp.failed]), [null, true]);
    assert.equal(await coastShare(page), 0);
    assert.ok(isRed(await pixel(page, ...(await screenOf(page, 55.1, 10.6)))), 'the worked square is drawn');
    await page.context().close();
  });

  test('while the download runs the built-in map is shown; a source that does not answer is given up after 20 s', async () => {
    const requests = [];
    let release;
    const held = new Promise((r) => { release = r; });
    const page = await mapPage({ clock: true, requests, net: (u) => (u.includes('jsdelivr') && u.includes('50m') ? held.then(() => 'abort') : 'serve') });
    await page.click('#tab2');
    await until(() => requests.length === 1, 'the first request');
    assert.equal(await textOf(page, 'm_stat'), FETCHING);
    assert.deepEqual(await page.evaluate(() => [kordel.mp.loading, kordel.mp.builtin]), [true, true]);
    await page.clock.runFor(19900);
    await sleep(100);
    assert.equal(requests.length, 1);
    await page.clock.runFor(200);
    await until(() => requests.length === 2, 'the second source');
    assert.equal(requests[1], 'https://unpkg.com/world-atlas@2/countries-50m.json');
    await until(() => page.evaluate(() => !kordel.mp.loading), 'the download');
    assert.deepEqual(await page.evaluate(() => [kordel.mp.builtin, document.getElementById('m_stat').textContent]), [false, '']);
    release();
    await page.context().close();
  });

  test('kept data that no longer parses is removed without a word and fetched anew', async () => {
    const requests = [];
    const page = await mapPage({ requests, map: '{"type":"Topology", broken' });
    await showMap(page);
    assert.equal(requests.length, 1);
    assert.equal(await page.evaluate(() => localStorage.getItem('kordel-map-v1')), atlas('countries-50m.json'));
    await page.context().close();
  });

  test('"Åbn kortfil": a good file is used and kept, even over a download under way; a bad one leaves the map as it was', async () => {
    let release;
    const held = new Promise((r) => { release = r; });
    const page = await mapPage({ net: () => held.then(() => 'serve') });
    await page.click('#tab2');
    const open = async (name, text, done) => {
      await page.evaluate(() => kordel.mapStatus(''));
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#m_load')]);
      await chooser.setFiles({ name, mimeType: 'application/json', buffer: Buffer.from(text) });
      await until(() => page.evaluate(done), 'the file read');
      assert.equal(await page.evaluate(() => document.getElementById('m_file').value), '', 'the chooser is emptied');
    };
    const geo = JSON.stringify({ type: 'Feature', properties: { name: 'Kyst' }, geometry: { type: 'Polygon', coordinates: [[[8, 54], [13, 54], [13, 58], [8, 58], [8, 54]]] } });
    await open('kyst.geojson', geo, () => kordel.mp.rings && kordel.mp.rings.length === 1);
    assert.deepEqual(await page.evaluate(() => [kordel.mp.rings.length, kordel.mp.builtin, kordel.mp.loading, document.getElementById('m_stat').textContent, localStorage.getItem('kordel-map-v1')]),
      [1, false, false, '', geo]);
    release();
    await sleep(300);
    assert.equal(await page.evaluate(() => kordel.mp.rings.length), 1, 'the late download does not replace the opened file');
    assert.equal(await page.evaluate(() => localStorage.getItem('kordel-map-v1')), geo);

    const bad = [
      ['noter.txt', 'ikke json', /^Kunne ikke læse kortfilen: .*JSON/],
      ['amerika.json', JSON.stringify({ type: 'Polygon', coordinates: [[[-100, 40], [-60, 40], [-60, 50], [-100, 40]]] }), new RegExp('^' + NO_RINGS + '$')],
      ['punkter.json', JSON.stringify({ type: 'Point', coordinates: [10, 55] }), new RegExp('^' + NO_RINGS + '$')],
    ];
    for (const [name, text, msg] of bad) {
      await open(name, text, () => document.getElementById('m_stat').textContent !== '');
      assert.match(await textOf(page, 'm_stat'), msg, name);
      assert.deepEqual(await page.evaluate(() => [kordel.mp.rings.length, localStorage.getItem('kordel-map-v1')]), [1, geo], name);
    }
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('when the log no longer fits in storage, the kept map data gives way and the log is saved', async () => {
    const page = await mapPage({ storage: own('JO65AA') });
    await showMap(page);
    assert.equal(await page.evaluate(() => localStorage.getItem('kordel-map-v1')?.length), atlas('countries-50m.json').length);
    const filled = await page.evaluate(() => {
      let i = 0;
      for (let size = 1 << 20; size >= 1;) {
        try {
          localStorage.setItem('fill' + i, 'x'.repeat(size));
          i++;
        } catch (e) {
          size >>= 1;
        }
      }
      return i;
    });
    assert.ok(filled > 0);
    await page.click('#tab1');
    await page.fill('#call', 'OZ7ROOM');
    await page.fill('#loc', 'JO55WM');
    await page.press('#loc', 'Enter');
    const after = await page.evaluate(() => ({
      saved: kordel.storedState().qsos.map((q) => q.call),
      map: localStorage.getItem('kordel-map-v1'),
      fill: localStorage.getItem('fill0') !== null,
      rings: kordel.mp.rings.length > 300,
    }));
    assert.deepEqual(after, { saved: ['OZ7ROOM'], map: null, fill: true, rings: true });
    await page.context().close();
  });
});

describe('the view', () => {
  test('with no own locator and no squares it is centred on 52° N 10° E at the smaller fitting scale', async () => {
    const page = await mapPage({ storage: own('') });
    await showMap(page);
    const [view, W, H] = await page.evaluate(() => [kordel.mp.view, kordel.mp.cv.getBoundingClientRect().width, kordel.mp.cv.getBoundingClientRect().height]);
    const [x, y] = project(52, 10);
    const s = Math.max(300, Math.min(W / (1.25 * 3200 / 6371), H / (1.25 * 2200 / 6371)));
    assert.ok(Math.abs(view.cx - x) < 1e-12 && Math.abs(view.cy - y) < 1e-12 && Math.abs(view.s - s) < 1e-9, JSON.stringify(view));
    await page.context().close();
  });

  test('squares spread wider than 3200 km set the width: their extent times 1.25; the house button fits again', async () => {
    // From Ireland to the Urals on a tall map: the width, not the height, sets the scale.
    const qsos = [qso('EI1A', { loc: 'IO51' }), qso('UA9A', { loc: 'LO95' }), qso('OZ1A', { loc: 'JO55' })];
    const page = await mapPage({ storage: own('JO65AA', qsos), viewport: { width: 760, height: 1000 } });
    await showMap(page);
    const [view, W, H] = await page.evaluate(() => [kordel.mp.view, kordel.mp.cv.getBoundingClientRect().width, kordel.mp.cv.getBoundingClientRect().height]);
    const pts = [[55 + 1 / 48, 12 + 1 / 24], [51.5 + 1 / 48, -9 + 1 / 24], [55.5 + 1 / 48, 59 + 1 / 24], [55.5 + 1 / 48, 11 + 1 / 24]].map(([la, lo]) => project(la, lo));
    const xs = pts.map((p) => p[0]), ys = pts.map((p) => p[1]);
    const w = (Math.max(...xs) - Math.min(...xs)) * 1.25, h = Math.max(Math.max(...ys) - Math.min(...ys), 2200 / 6371) * 1.25;
    assert.ok(w > 1.25 * 3200 / 6371);
    assert.ok(W / w < H / h && Math.abs(view.s - W / w) < 1e-6, `${view.s} vs ${W / w}, ${H / h}`);
    assert.ok(Math.abs(view.cx - (Math.max(...xs) + Math.min(...xs)) / 2) < 1e-6);
    await page.click('#mp_in');
    await page.mouse.move(600, 500);
    await page.click('#mp_home');
    await frames(page);
    assert.deepEqual(await page.evaluate(() => kordel.mp.view), view);
    await page.context().close();
  });
});

describe('drawing', () => {
  // JO26 (4° to 6° E, 56° to 57° N) lies in the North Sea: its neighbourhood is sea and grid only.
  const sea = [qso('G4SEA', { loc: 'JO26MM' })];

  test('a worked square is filled red inside its grid lines at three zoom levels, and the edge lies on the grid line', async () => {
    const page = await mapPage({ storage: own('JO65AA', sea) });
    await showMap(page);
    for (const s of [await page.evaluate(() => kordel.mp.view.s), 8000, 80000]) {
      const [cx, cy] = project(s === 80000 ? 56 : 56.5, 5);
      await setView(page, { cx, cy, s });
      // Away from the square's name, which is written in its middle from 22 px per degree on.
      const inside = s === 80000 ? [[56.01, 5], [56.02, 4.7]] : [[56.25, 5], [56.1, 4.2], [56.9, 5.8], [56.1, 5.8], [56.9, 4.2]];
      for (const [la, lo] of inside) assert.ok(isRed(await pixel(page, ...(await screenOf(page, la, lo)))), `inside at ${la},${lo}, s ${s}`);
      if (s !== 80000) {
        for (const [la, lo, dx, dy] of [[56.5, 4, -4, 0], [56.5, 6, 4, 0], [56, 5, 0, 4], [57, 5, 0, -4]]) {
          const [x, y] = await screenOf(page, la, lo);
          assert.ok(near(await pixel(page, x + dx, y + dy), SEA, 2), `outside at ${la},${lo}, s ${s}`);
        }
      }
      // Across the southern edge between two grid points: the outline covers the grid line,
      // so beside it there is only red, then sea.
      const [x, y] = await screenOf(page, 56, 5.5);
      for (let d = -6; d <= 6; d++) {
        const p = await pixel(page, x, y + d);
        assert.ok(d < 0 ? isRed(p) : reddish(p) || near(p, SEA, 12), `s ${s}, ${d} px from the edge: ${p}`);
      }
    }
    await page.context().close();
  });

  test('the own square is outlined and the own position dotted; the hovered square lights up', async () => {
    const page = await mapPage({ storage: own('JO26MM', [qso('G4SEA', { loc: 'JO36MM' })]) });
    await showMap(page);
    await setView(page, { cx: project(56.5, 6)[0], cy: project(56.5, 6)[1], s: 6000 });
    assert.ok(isYellow(await pixel(page, ...(await screenOf(page, 56.5, 4)))), 'west edge');
    assert.ok(isYellow(await pixel(page, ...(await screenOf(page, 56 + 12 / 24 + 1 / 48, 4 + 12 * 2 / 24 + 1 / 24)))), 'own position');
    assert.deepEqual(await pixel(page, ...(await screenOf(page, 56.25, 4.5))), SEA, 'not filled');
    const [x, y] = await screenOf(page, 56.2, 7);
    const before = await pixel(page, x, y);
    const r = await page.evaluate(() => kordel.mp.cv.getBoundingClientRect());
    await page.mouse.move(r.x + x, r.y + y);
    await frames(page);
    const lit = await pixel(page, x, y);
    assert.ok(isRed(before) && lit[1] > before[1] + 30, `${before} → ${lit}`);
    await page.context().close();
  });

  test('labels appear at their scales: field letters, then the square grid, worked square names, all square names', async () => {
    const page = await mapPage({ storage: own('JO65AA', [qso('OZ1A', { loc: 'JO65MM' })]) });
    await showMap(page);
    const [cx, cy] = project(55.5, 13);
    const K = 180 / Math.PI;
    const atScale = async (s) => {
      await page.evaluate((v) => { kordel.mp.view = v; }, { cx, cy, s });
      const t = await textsDrawn(page);
      return {
        letters: t.some(([x, f]) => x === 'JO' && f.startsWith('bold 14px')),
        worked: t.some(([x, f]) => x === 'JO65' && f.startsWith('bold 12px')),
        names: t.some(([x, f]) => x === 'JO64' && f.startsWith('11px')),
      };
    };
    const table = [
      [9 * K - 0.5, { letters: true, worked: false, names: false }],
      [9 * K + 0.5, { letters: false, worked: false, names: false }],
      [22 * K - 0.5, { letters: false, worked: false, names: false }],
      [22 * K + 0.5, { letters: false, worked: true, names: false }],
      [34 * K - 0.5, { letters: false, worked: true, names: false }],
      [34 * K + 0.5, { letters: false, worked: true, names: true }],
    ];
    for (const [s, want] of table) assert.deepEqual(await atScale(s), want, `scale ${s}`);
    // The square grid from 9·180/π on: a meridian at 4° E crosses open sea.
    const gridAt = async (s) => {
      await setView(page, { cx: project(56.5, 4)[0], cy: project(56.5, 4)[1], s });
      const [x, y] = await screenOf(page, 56.5, 4);
      const ps = [await pixel(page, x - 1, y), await pixel(page, x, y), await pixel(page, x + 1, y)];
      return ps.some((p) => !near(p, SEA, 12));
    };
    assert.equal(await gridAt(9 * K - 1), false);
    assert.equal(await gridAt(9 * K + 1), true);
    await page.context().close();
  });

  test('culling: squares and rings off the canvas are not drawn', async () => {
    const page = await mapPage({ storage: own('JO65AA', [qso('OZ1A', { loc: 'JO65MM' }), qso('EA8A', { loc: 'IL18' })]) });
    await showMap(page);
    // Subpaths filled in the worked colour and stroked in the coast colour during one draw.
    const count = (view) => page.evaluate((v) => {
      kordel.mp.view = v;
      const proto = CanvasRenderingContext2D.prototype;
      const orig = { beginPath: proto.beginPath, moveTo: proto.moveTo, fill: proto.fill, stroke: proto.stroke };
      const n = { red: 0, coast: 0 };
      let sub = 0;
      proto.beginPath = function () { sub = 0; return orig.beginPath.call(this); };
      proto.moveTo = function (...a) { sub++; return orig.moveTo.apply(this, a); };
      proto.fill = function (...a) { if (String(this.fillStyle).startsWith('rgba(255, 30, 30')) n.red += sub; return orig.fill.apply(this, a); };
      proto.stroke = function (...a) { if (this.strokeStyle === '#37e3e3') n.coast += sub; return orig.stroke.apply(this, a); };
      try { kordel.mapDraw(); } finally { Object.assign(proto, orig); }
      return { ...n, rings: kordel.mp.rings.length };
    }, view);
    const [cx, cy] = project(55.5, 11);
    const wide = await count({ cx, cy, s: 400 });
    const close = await count({ cx, cy, s: 20000 });
    assert.equal(wide.red, 2);
    assert.equal(close.red, 1, 'only the square in view');
    assert.ok(close.coast > 0 && close.coast < close.rings / 5 && wide.coast > 2 * close.coast, JSON.stringify([wide, close]));
    await page.context().close();
  });

  test('redraw requests are merged into one draw per frame', async () => {
    const page = await mapPage();
    await showMap(page);
    const n = await page.evaluate(async () => {
      // Each draw of the map canvas sets its transform once at the top; a full drawing sets it
      // again for the sea, inside a save and restore, which is not counted.
      let draws = 0;
      let saved = 0;
      const proto = CanvasRenderingContext2D.prototype;
      const { setTransform, save, restore } = proto;
      proto.setTransform = function (...a) {
        if (this.canvas === kordel.mp.cv && saved === 0) draws++;
        return setTransform.apply(this, a);
      };
      proto.save = function () {
        if (this.canvas === kordel.mp.cv) saved++;
        return save.call(this);
      };
      proto.restore = function () {
        if (this.canvas === kordel.mp.cv) saved--;
        return restore.call(this);
      };
      for (let i = 0; i < 10; i++) kordel.mapRedraw();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      Object.assign(proto, { setTransform, save, restore });
      return draws;
    });
    assert.equal(n, 1);
    await page.context().close();
  });

  test('the colours follow the layout, and "win" the light or dark preference', async () => {
    const table = [['tucnak', 'light', '0,38,43', null], ['tac', 'light', '0,38,43', null], ['wintest', 'light', '153,217,249', '255,255,200'],
      ['win', 'light', '214,234,248', '246,243,228'], ['win', 'dark', '23,35,47', '43,58,46']];
    for (const [layout, colorScheme, sea, land] of table) {
      const page = await mapPage({ colorScheme, storage: stateText({ layout }) });
      await showMap(page);
      const top = await palette(page);
      for (const c of land ? [sea, land] : [sea]) assert.ok(top.some(([k, share]) => k === c && share > 0.1), `${layout} ${colorScheme} ${c}: ${JSON.stringify(top)}`);
      await page.context().close();
    }
  });
});

describe('moving the map', () => {
  // The 'wintest' layout fills the land, so a misplaced or stretched coastline shows in many pixels.
  const storage = stateText({ layout: 'wintest', qsos: [qso('SM7A', { loc: 'JO65MM' }), qso('G4SEA', { loc: 'JO26MM' })] });

  // Keeps the pixels of the canvas, or of the whole-map bitmap, under a name.
  const snap = (page, name, bitmap = false) => page.evaluate(([n, bitmap]) => {
    const cv = bitmap ? kordel.mp.layer.whole : kordel.mp.cv;
    (window.snaps ||= {})[n] = { w: cv.width, data: cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data };
  }, [name, bitmap]);
  // The share of pixels of two snapshots that differ by more than tol in a channel, leaving out a
  // border of inset pixels.
  const differ = (page, a, b, tol = 0, inset = 0) => page.evaluate(([a, b, tol, inset]) => {
    const [p, q, w] = [snaps[a].data, snaps[b].data, snaps[a].w];
    const h = p.length / 4 / w;
    let n = 0, all = 0;
    for (let y = inset; y < h - inset; y++) {
      for (let x = inset, i = (y * w + inset) * 4; x < w - inset; x++, i += 4) {
        all++;
        if (Math.abs(p[i] - q[i]) > tol || Math.abs(p[i + 1] - q[i + 1]) > tol || Math.abs(p[i + 2] - q[i + 2]) > tol) n++;
      }
    }
    return n / all;
  }, [a, b, tol, inset]);
  // Counts the strokes of the coastline path ('wintest' draws it in #202020, nothing else) and the
  // fills of worked squares, on the canvas or on the bitmaps.
  const countCoast = (page) => page.evaluate(() => {
    window.coastStrokes = 0;
    window.squareFills = 0;
    const proto = CanvasRenderingContext2D.prototype;
    const [stroke, fill] = [proto.stroke, proto.fill];
    proto.stroke = function (...a) {
      if (this.strokeStyle === '#202020') window.coastStrokes++;
      return stroke.apply(this, a);
    };
    proto.fill = function (...a) {
      if (String(this.fillStyle).startsWith('rgba(255, 30, 30')) window.squareFills++;
      return fill.apply(this, a);
    };
  });
  const coastStrokes = (page) => page.evaluate(() => window.coastStrokes);
  // The bitmap for the view's scale, drawn while the page is idle after a full drawing.
  const layerReady = (page) => until(() => page.evaluate(() => !!kordel.mp.layer && kordel.mp.layer.s === kordel.mp.view.s), 'the coastline bitmap');

  async function drag(page, steps) {
    const r = await page.evaluate(() => { const b = kordel.mp.cv.getBoundingClientRect(); return { x: b.x + b.width / 2, y: b.y + b.height / 2 }; });
    await page.mouse.move(r.x, r.y);
    await page.mouse.down();
    await frames(page); // hovering before the press may redraw, in full
    await page.evaluate(() => { window.coastStrokes = 0; window.squareFills = 0; });
    for (let i = 1; i <= steps; i++) {
      await page.mouse.move(r.x - 17 * i, r.y + 7 * i);
      await frames(page);
    }
  }

  test('a drag moves the coastline bitmap without drawing the coastlines, and ends on the full drawing', async () => {
    // No worked square the pointer could hover on its way, which would redraw by itself.
    const page = await mapPage({ storage: stateText({ layout: 'wintest' }) });
    await showMap(page);
    await layerReady(page);
    await snap(page, 'before');
    await countCoast(page);
    await drag(page, 10);
    await snap(page, 'moving');
    assert.equal(await coastStrokes(page), 0, 'every frame of the drag took the bitmap');
    await page.mouse.up();
    await frames(page);
    assert.ok((await coastStrokes(page)) > 0, 'the full drawing followed the release');
    await snap(page, 'ended');
    await page.evaluate(() => kordel.mapDraw());
    await snap(page, 'full');
    assert.equal(await differ(page, 'ended', 'full'), 0, 'after the drag: the full drawing of its view');
    // The bitmap sat where the coastlines are: all but a few pixels at the edges (strokes of rings
    // just outside the canvas) match, while the map itself moved a long way.
    const moving = await differ(page, 'moving', 'full', 8), moved = await differ(page, 'before', 'full', 8);
    assert.ok(moving < 0.002 && moved > 0.1, JSON.stringify({ moving, moved }));
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('a drag copies the whole map: squares, names, the hover highlight and a square worked since sit where the full drawing puts them', async () => {
    // Worked squares around the canvas's centre, where the drag starts, at a scale that names every square.
    const worked = ['JO54', 'JO55', 'JO64', 'JO65', 'JO66', 'JO75'].map((sq, i) => qso('OZ' + i + 'W', { loc: sq + 'MM' }));
    const page = await mapPage({ storage: stateText({ layout: 'wintest', qsos: worked }) });
    await showMap(page);
    const [cx, cy] = project(55.5, 13);
    await setView(page, { cx, cy, s: 2200 });
    await layerReady(page);
    // A square worked after the bitmaps were drawn, taken in while the page is idle; then the
    // pointer lights up JO65 before the press, so only the highlight is behind.
    await page.evaluate((q) => { kordel.state.qsos = [q, ...kordel.state.qsos]; kordel.render(); }, qso('SM7NEW', { loc: 'JO76MM' }));
    await until(() => page.evaluate(() => kordel.mp.layer.squares === kordel.mapSquaresKey() && kordel.mp.layer.squares.includes('JO76')), 'the new square in the bitmap');
    await countCoast(page);
    await drag(page, 6);
    await snap(page, 'moving');
    assert.deepEqual(await page.evaluate(() => [window.coastStrokes, window.squareFills, kordel.mp.hover]), [0, 0, 'JO65'], 'every frame copied the bitmap');
    // Where the highlight moved, the bitmap holds what composing it in full gives, but for the
    // anti-aliasing of a few edge pixels, which a clip changes by a few levels.
    await snap(page, 'patched', true);
    await page.evaluate(() => kordel.mapLayerCompose(null));
    await snap(page, 'composed', true);
    const patched = await differ(page, 'patched', 'composed', 8);
    assert.ok(patched < 0.00002, `${patched}`);
    await page.mouse.up();
    await frames(page);
    await snap(page, 'full');
    // Away from the edges, where the full drawing leaves out square names that do not fit, the
    // moving map was the full drawing of its view.
    const moving = await differ(page, 'moving', 'full', 8, 30);
    assert.ok(moving < 0.0002, `${moving}`);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('a zoom step scales the bitmap; once settled the map is the full drawing, and the bitmap is drawn anew for the new scale', async () => {
    const page = await mapPage({ storage });
    await showMap(page);
    await layerReady(page);
    await countCoast(page);
    const s0 = await page.evaluate(() => kordel.mp.view.s);
    await snap(page, 'before');
    // One step drawn at once, before it can settle, and its pixels kept in the same task: a later
    // look could come after the settling time (150 ms) on a busy machine and see the full drawing.
    const step = await page.evaluate(() => {
      kordel.mapZoom(1.25, 400, 150);
      kordel.mapDraw();
      const cv = kordel.mp.cv;
      snaps.step = { w: cv.width, data: cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data };
      return { strokes: window.coastStrokes, settling: !!kordel.mp.settle, layer: kordel.mp.layer.s };
    });
    assert.deepEqual(step, { strokes: 0, settling: true, layer: s0 });
    await until(() => page.evaluate(() => !kordel.mp.settle), 'the zoom to settle');
    await frames(page);
    await snap(page, 'settled');
    await page.evaluate(() => kordel.mapDraw());
    await snap(page, 'full');
    assert.equal(await differ(page, 'settled', 'full'), 0, 'settled: the full drawing at the new scale');
    // The step showed the bitmap stretched: blurred coastlines, but in their places.
    const stretched = await differ(page, 'step', 'full', 8), zoomed = await differ(page, 'before', 'full', 8);
    assert.ok(stretched > 0 && stretched < zoomed / 4, JSON.stringify({ stretched, zoomed }));
    await layerReady(page);
    assert.equal(await page.evaluate(() => kordel.mp.layer.s), s0 * 1.25);
    // A drag at the new scale moves the new bitmap as it is.
    await drag(page, 6);
    await snap(page, 'moving');
    assert.equal(await coastStrokes(page), 0);
    await page.mouse.up();
    await frames(page);
    await snap(page, 'full');
    const moving = await differ(page, 'moving', 'full', 8);
    assert.ok(moving < 0.002, `${moving}`);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });
});

describe('the operator', () => {
  const calls = Array.from({ length: 12 }, (_, i) => 'OZ' + (i + 1) + 'AB');
  const log = [
    ...calls.map((c, i) => qso(c, { loc: 'JO57' + String.fromCharCode(65 + i) + 'A', time: String(235900 - i * 100) })),
    qso('SM7SEA', { loc: 'JO65MM', time: '120000' }),
    qso('DL9UHF', { loc: 'JO57MM', band: '70cm', time: '110000' }),
  ];
  const canvasBox = (page) => page.evaluate(() => { const r = kordel.mp.cv.getBoundingClientRect(); return { x: r.x, y: r.y }; });
  const at = async (page, lat, lon) => {
    const b = await canvasBox(page);
    const [x, y] = await screenOf(page, lat, lon);
    return [b.x + x, b.y + y];
  };

  test('hovering names the square with up to eight calls, and leaving empties the line', async () => {
    const page = await mapPage({ storage: own('JO65AA', log) });
    await showMap(page);
    await page.mouse.move(...(await at(page, 57.5, 11)));
    assert.equal(await textOf(page, 'm_hover'), 'JO57  12 QSO: ' + calls.slice(0, 8).join(', ') + ' ...');
    await page.mouse.move(...(await at(page, 55.5, 13)));
    assert.equal(await textOf(page, 'm_hover'), 'JO65  1 QSO: SM7SEA');
    await page.mouse.move(...(await at(page, 56.5, 13)));
    assert.equal(await textOf(page, 'm_hover'), 'JO66  ikke kørt');
    await page.mouse.move(5, 5);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('m_hover').textContent, kordel.mp.hover]), ['', '']);
    await page.selectOption('#m_band', '70cm');
    assert.equal(await textOf(page, 'm_sum'), 'Kørt 1 felter på 70cm');
    await page.mouse.move(...(await at(page, 57.5, 11)));
    assert.equal(await textOf(page, 'm_hover'), 'JO57  1 QSO: DL9UHF');
    assert.deepEqual(await page.evaluate(() => [kordel.mapBand, [...document.getElementById('m_band').options].map((o) => o.value)]), ['70cm', ['2m', '70cm']]);
    await page.context().close();
  });

  test('a click with a 3 px wobble on a worked square lists its QSOs; a 5 px drag pans instead', async () => {
    const page = await mapPage({ storage: own('JO65AA', log) });
    await showMap(page);
    const start = await page.evaluate(() => kordel.mp.view);
    let [x, y] = await at(page, 57.5, 11);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 5, y);
    await page.mouse.up();
    const moved = await page.evaluate(() => kordel.mp.view);
    assert.ok(Math.abs(moved.cx - (start.cx - 5 / start.s)) < 1e-9 && moved.cy === start.cy, 'panned with the pointer');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('search').value, kordel.viewShown(2)]), ['', true]);

    await page.mouse.down();
    await page.mouse.move(x + 5 + 30, y - 20, { steps: 5 });
    await page.mouse.up();
    const dragged = await page.evaluate(() => kordel.mp.view);
    assert.ok(Math.abs(dragged.cx - (moved.cx - 30 / start.s)) < 1e-6 && Math.abs(dragged.cy - (moved.cy - 20 / start.s)) < 1e-6, 'the drag follows the pointer once past 4 px');

    [x, y] = await at(page, 57.5, 11);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 2, y + 1);
    await page.mouse.move(x - 1, y);
    await page.mouse.up();
    assert.deepEqual(await page.evaluate(() => [document.getElementById('search').value, kordel.viewShown(1), kordel.mp.view]), ['JO57', true, dragged]);
    assert.deepEqual((await rows(page)).map((r) => r[1]), calls);

    await page.click('#tab2');
    await frames(page);
    [x, y] = await at(page, 56.5, 13);
    await page.mouse.click(x, y);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('search').value, kordel.viewShown(2)]), ['JO57', true], 'a square not worked opens nothing');
    await page.context().close();
  });

  test('the wheel zooms about the pointer without scrolling the page, the buttons about the centre, within 300 and 80000', async () => {
    const page = await mapPage({ storage: own('JO65AA', log) });
    await showMap(page);
    await page.evaluate(() => addEventListener('wheel', (e) => { window.wheelKept = e.defaultPrevented; }));
    const s0 = await page.evaluate(() => kordel.mp.view.s);
    const [x, y] = (await at(page, 57.5, 11)).map(Math.round); // wheel events carry whole pixels
    const b = await canvasBox(page);
    const under = () => page.evaluate(([x, y]) => kordel.lcInv(kordel.mp.view.cx + (x - kordel.mp.cv.getBoundingClientRect().width / 2) / kordel.mp.view.s, kordel.mp.view.cy - (y - kordel.mp.cv.getBoundingClientRect().height / 2) / kordel.mp.view.s), [x - b.x, y - b.y]);
    const before = await under();
    await page.mouse.move(x, y);
    await page.mouse.wheel(0, -100);
    await until(() => page.evaluate((s0) => kordel.mp.view.s !== s0, s0), 'the zoom');
    const after = await under();
    assert.ok(Math.abs((await page.evaluate(() => kordel.mp.view.s)) - s0 * 1.25) < 1e-9);
    assert.ok(Math.abs(after[0] - before[0]) < 1e-9 && Math.abs(after[1] - before[1]) < 1e-9, 'the point under the pointer stays');
    await page.mouse.wheel(0, 100);
    await until(() => page.evaluate((s0) => Math.abs(kordel.mp.view.s - s0) < 1e-9, s0), 'the zoom out');
    assert.equal(await page.evaluate(() => window.wheelKept), true, 'the page does not scroll');
    const centre = await page.evaluate(() => [kordel.mp.view.cx, kordel.mp.view.cy]);
    await page.click('#mp_in');
    assert.ok(Math.abs((await page.evaluate(() => kordel.mp.view.s)) - s0 * 1.5) < 1e-9);
    assert.deepEqual(await page.evaluate(() => [kordel.mp.view.cx, kordel.mp.view.cy]), centre);
    for (let i = 0; i < 20; i++) await page.click('#mp_in');
    assert.equal(await page.evaluate(() => kordel.mp.view.s), 80000);
    for (let i = 0; i < 30; i++) await page.click('#mp_out');
    assert.equal(await page.evaluate(() => kordel.mp.view.s), 300);
    await page.mouse.move(x, y);
    await page.mouse.wheel(0, 100);
    await frames(page);
    assert.equal(await page.evaluate(() => kordel.mp.view.s), 300);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('the summary and the band choice follow the log; the view stays when the band changes', async () => {
    const page = await mapPage({ storage: own('JO65AA', log) });
    await showMap(page);
    assert.equal(await textOf(page, 'm_sum'), 'Kørt 2 felter på 2m');
    const view = await page.evaluate(() => kordel.mp.view);
    await page.selectOption('#band', '23cm');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('m_sum').textContent, [...document.getElementById('m_band').options].map((o) => o.value), document.getElementById('m_band').value, kordel.mp.view]),
      ['Kørt 0 felter på 23cm', ['2m', '70cm', '23cm'], '23cm', view]);
    await page.context().close();
  });
});
