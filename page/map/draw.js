// Drawing the map on its canvas: sea, grid, coastlines, field letters, worked squares, square
// names and the own square, in the colours of the screen layout, at most once per animation frame.
// While the map moves, bitmaps drawn once for the scale and wider than the canvas stand in: a drag
// copies one of the whole map, a zoom step scales one of the coastlines. Without a GPU, rasterising
// the coastlines, the grid and the worked squares costs more than a frame.
import { state } from '../core/state.js';
import { viewShown, whenIdle } from '../core/screen.js';
import { loc2ll } from '../contest/rules.js';
import { myLoc } from '../contest/stats.js';
import { MAP_RAD, lcProj, lcProjTo, mapFit, mapRange, mapSquareAt, mapSquareOutline, mapSquareSW } from './projection.js';
import { mp } from './data.js';

const MAP_DARK = {
  sea: '#00262b', land: null, coast: '#37e3e3', major: 'rgba(150,160,255,.75)', minor: 'rgba(190,190,220,.30)',
  field: 'rgba(170,180,255,.9)', name: 'rgba(200,210,230,.55)', own: '#ffff54',
};
const MAP_COLOURS = {
  tucnak: MAP_DARK,
  tac: MAP_DARK,
  wintest: {
    sea: '#99d9f9', land: '#ffffc8', coast: '#202020', major: 'rgba(40,40,40,.8)', minor: 'rgba(60,60,60,.28)',
    field: 'rgba(30,60,90,.75)', name: 'rgba(0,0,0,.5)', own: '#000080',
  },
  winLight: {
    sea: '#d6eaf8', land: '#f6f3e4', coast: '#202020', major: 'rgba(40,40,40,.8)', minor: 'rgba(60,60,60,.28)',
    field: 'rgba(30,60,90,.75)', name: 'rgba(0,0,0,.5)', own: '#0b5fff',
  },
  winDark: {
    sea: '#17232f', land: '#2b3a2e', coast: '#9fb6c8', major: 'rgba(150,160,255,.75)', minor: 'rgba(190,190,220,.30)',
    field: 'rgba(170,180,255,.9)', name: 'rgba(200,210,230,.55)', own: '#ffd54a',
  },
};
const MAP_WORKED = 'rgba(255,30,30,.6)';
const MAP_WORKED_HOVER = 'rgba(255,110,110,.85)';
const MAP_WORKED_LINE = '#ff4a4a';
// Pixels per degree from which more detail is drawn.
const MAP_PPD_FINE = 9;
const MAP_PPD_WORKED_NAMES = 22;
const MAP_PPD_ALL_NAMES = 34;
const MAP_SKIP_PX = 0.4;
const MAP_HALF_DEG_S = 5000;
// The bitmaps reach this share of the canvas's width and height beyond each edge, so a drag goes
// that far before it is drawn anew; a zoom step may scale it up to this factor either way.
const MAP_LAYER_MARGIN = 0.5;
const MAP_LAYER_ZOOM = 2;

function mapDarkScheme() {
  return !!window.matchMedia && matchMedia('(prefers-color-scheme: dark)').matches;
}

export function mapColours() {
  if (state.layout === 'win') return mapDarkScheme() ? MAP_COLOURS.winDark : MAP_COLOURS.winLight;
  return MAP_COLOURS[state.layout] || MAP_DARK;
}

// The canvas's size in CSS pixels; 0 × 0 while it is not laid out (its tab hidden).
export function mapCanvasSize() {
  const r = mp.cv ? mp.cv.getBoundingClientRect() : { width: 0, height: 0 };
  return { W: r.width, H: r.height };
}

// Fits the view to the own position and the centres of the worked squares.
export function mapHome() {
  let { W, H } = mapCanvasSize();
  if (!W || !H) [W, H] = [900, 500];
  const pts = [];
  const own = loc2ll(myLoc());
  if (own) pts.push(lcProj(own[0], own[1]));
  for (const sq of Object.keys(mp.wwl)) {
    const c = loc2ll(sq);
    if (c) pts.push(lcProj(c[0], c[1]));
  }
  mp.view = mapFit(pts, W, H);
}

// Screen mapping of the current view: x' = ox + x·s, y' = oy − y·s.
function mapScreen(view, W, H) {
  return { s: view.s, ox: W / 2 - view.cx * view.s, oy: H / 2 + view.cy * view.s };
}

// A polyline through [latitude, longitude] points, added to the current path.
function mapPolyline(ctx, sc, lls, close) {
  const xy = [0, 0];
  lls.forEach(([lat, lon], i) => {
    lcProjTo(lat, lon, xy, 0);
    const x = sc.ox + xy[0] * sc.s, y = sc.oy - xy[1] * sc.s;
    if (i) ctx.lineTo(x, y);
    else ctx.moveTo(x, y);
  });
  if (close) ctx.closePath();
}

// Meridians are straight in this projection, so each is drawn from end to end. Parallels are
// arcs drawn as polylines; from MAP_HALF_DEG_S on, a degree-long chord would stray a tenth of a
// pixel from the arc, so they take every half degree there, the very points the worked squares'
// outlines use: an outline lies on its grid lines at every zoom.
function mapGrid(ctx, sc, r, fine, col) {
  const mStep = fine ? 2 : 20, pStep = fine ? 1 : 10;
  const lonStep = sc.s >= MAP_HALF_DEG_S ? 0.5 : 1;
  const lon0 = Math.floor(r.lon0), lon1 = Math.ceil(r.lon1);
  const xy = [0, 0];
  const point = (lat, lon, first) => {
    lcProjTo(lat, lon, xy, 0);
    if (first) ctx.moveTo(sc.ox + xy[0] * sc.s, sc.oy - xy[1] * sc.s);
    else ctx.lineTo(sc.ox + xy[0] * sc.s, sc.oy - xy[1] * sc.s);
  };
  for (const major of [false, true]) {
    ctx.beginPath();
    for (let lon = Math.floor(r.lon0 / mStep) * mStep; lon <= r.lon1; lon += mStep) {
      if ((lon % 20 === 0) !== major) continue;
      point(r.lat0, lon, true);
      point(r.lat1, lon, false);
    }
    for (let lat = Math.floor(r.lat0 / pStep) * pStep; lat <= r.lat1; lat += pStep) {
      if ((lat % 10 === 0) !== major) continue;
      for (let lon = lon0; lon <= lon1; lon += lonStep) point(lat, lon, lon === lon0);
    }
    ctx.strokeStyle = major ? col.major : col.minor;
    ctx.lineWidth = major ? 1.3 : 1;
    ctx.stroke();
  }
}

// All rings that meet the view in one path: one fill and one stroke. A point within 0.4 px of the
// last one drawn adds nothing visible and is skipped. A closed ring ends with a line back to its
// first point instead of closePath, which measures the whole path so far on every call; round
// caps make that corner the same round join.
function mapCoast(ctx, sc, W, H, col) {
  const { s, ox, oy } = sc;
  const x0 = -ox / s, x1 = (W - ox) / s, y0 = (oy - H) / s, y1 = oy / s;
  ctx.beginPath();
  for (const r of mp.rings) {
    if (r.x1 < x0 || r.x0 > x1 || r.y1 < y0 || r.y0 > y1) continue;
    const p = r.pts;
    const fx = ox + p[0] * s, fy = oy - p[1] * s;
    let lx = fx, ly = fy;
    ctx.moveTo(fx, fy);
    for (let i = 2; i < p.length; i += 2) {
      const x = ox + p[i] * s, y = oy - p[i + 1] * s;
      if (i > 2 && Math.abs(x - lx) < MAP_SKIP_PX && Math.abs(y - ly) < MAP_SKIP_PX) continue;
      ctx.lineTo(x, y);
      lx = x;
      ly = y;
    }
    if (r.closed) ctx.lineTo(fx, fy);
  }
  if (col.land) {
    ctx.fillStyle = col.land;
    ctx.fill('evenodd');
  }
  ctx.lineWidth = 1;
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  ctx.strokeStyle = col.coast;
  ctx.stroke();
  ctx.lineCap = 'butt';
}

function mapText(ctx, text, x, y, font, colour) {
  ctx.font = font;
  ctx.fillStyle = colour;
  ctx.fillText(text, x, y);
}

function mapAt(sc, lat, lon) {
  const xy = lcProj(lat, lon);
  return [sc.ox + xy[0] * sc.s, sc.oy - xy[1] * sc.s];
}

// The two letters of each 20° × 10° field whose centre lies inside the canvas.
function mapFieldLetters(ctx, sc, r, W, H, col) {
  for (let lon = Math.floor(r.lon0 / 20) * 20 + 10; lon < r.lon1 + 10 && lon < 180; lon += 20) {
    for (let lat = Math.floor(r.lat0 / 10) * 10 + 5; lat < r.lat1 + 5 && lat < 90; lat += 10) {
      const [x, y] = mapAt(sc, lat, lon);
      if (x > 0 && x < W && y > 0 && y < H) mapText(ctx, mapSquareAt(lat, lon).slice(0, 2), x, y, 'bold 14px monospace', col.field);
    }
  }
}

// A square's outline on the screen, from its south-west corner: its 16 points into xs and ys, and
// its screen box.
function mapOutlineAt(sc, sw, xs, ys) {
  const xy = [0, 0];
  let x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
  mapSquareOutline(sw).forEach(([lat, lon], i) => {
    lcProjTo(lat, lon, xy, 0);
    xs[i] = sc.ox + xy[0] * sc.s;
    ys[i] = sc.oy - xy[1] * sc.s;
    x0 = Math.min(x0, xs[i]); x1 = Math.max(x1, xs[i]);
    y0 = Math.min(y0, ys[i]); y1 = Math.max(y1, ys[i]);
  });
  return { x0, x1, y0, y1 };
}

// Each worked square in view, filled and outlined on its own: small paths rasterise far faster
// than one path spread over the whole map.
function mapWorked(ctx, sc, W, H, ppd) {
  const xs = new Float64Array(16), ys = new Float64Array(16);
  const names = []; // written over all squares, so that no neighbour covers a name
  for (const sq of Object.keys(mp.wwl)) {
    const sw = mapSquareSW(sq);
    if (!sw) continue;
    const box = mapOutlineAt(sc, sw, xs, ys);
    if (box.x1 < 0 || box.x0 > W || box.y1 < 0 || box.y0 > H) continue;
    ctx.beginPath();
    ctx.moveTo(xs[0], ys[0]);
    for (let i = 1; i < 16; i++) ctx.lineTo(xs[i], ys[i]);
    ctx.closePath();
    ctx.fillStyle = sq === mp.hover ? MAP_WORKED_HOVER : MAP_WORKED;
    ctx.fill();
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = MAP_WORKED_LINE;
    ctx.stroke();
    const c = loc2ll(sq);
    if (ppd >= MAP_PPD_WORKED_NAMES && c) names.push([sq, ...mapAt(sc, c[0], c[1])]);
  }
  for (const [sq, x, y] of names) mapText(ctx, sq, x, y, 'bold 12px monospace', '#fff');
}

// The name of every square in view that was not worked, where it fits inside the canvas.
function mapSquareNames(ctx, sc, r, W, H, col) {
  for (let lon = Math.floor(r.lon0 / 2) * 2 + 1; lon < r.lon1 + 1 && lon < 180; lon += 2) {
    for (let lat = Math.floor(r.lat0) + 0.5; lat < r.lat1 + 0.5 && lat < 90; lat++) {
      const sq = mapSquareAt(lat, lon);
      if (!sq || Object.hasOwn(mp.wwl, sq)) continue;
      const [x, y] = mapAt(sc, lat, lon);
      if (x > 10 && x < W - 10 && y > 8 && y < H - 8) mapText(ctx, sq, x, y, '11px monospace', col.name);
    }
  }
}

function mapOwn(ctx, sc, col) {
  const loc = myLoc();
  const sw = mapSquareSW(loc.slice(0, 4));
  if (!sw) return;
  ctx.beginPath();
  mapPolyline(ctx, sc, mapSquareOutline(sw), true);
  ctx.lineWidth = 2.5;
  ctx.strokeStyle = col.own;
  ctx.stroke();
  const ll = loc2ll(loc);
  if (!ll) return;
  ctx.beginPath();
  ctx.arc(...mapAt(sc, ll[0], ll[1]), 3.5, 0, 2 * Math.PI);
  ctx.fillStyle = col.own;
  ctx.fill();
}

// The sea over the whole pixel buffer: a canvas of a fractional CSS size has a last row or column
// that a fill of W × H covers only in part, which would blend the previous frame into it.
function mapSea(ctx, col) {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = col.sea;
  ctx.fillRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.restore();
}

// Grid, field letters, worked squares, square names and the own square of a view on a canvas of
// W × H CSS pixels (the context's transform maps CSS pixels), over the sea and the coastlines.
// The grid goes over the land, where the squares are: its lines are translucent. Lines turn with
// round joins, as the coastlines do, whichever canvas they are drawn on.
function mapOverlay(ctx, view, W, H, col) {
  ctx.lineJoin = 'round';
  const sc = mapScreen(view, W, H);
  const range = mapRange(view, W, H);
  const ppd = view.s * MAP_RAD;
  const fine = ppd >= MAP_PPD_FINE;
  mapGrid(ctx, sc, range, fine, col);
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  if (!fine) mapFieldLetters(ctx, sc, range, W, H, col);
  mapWorked(ctx, sc, W, H, ppd);
  if (ppd >= MAP_PPD_ALL_NAMES) mapSquareNames(ctx, sc, range, W, H, col);
  mapOwn(ctx, sc, col);
}

// A drag that moved the view, or a zoom step not yet settled.
function mapMoving() {
  return !!(mp.drag && mp.drag.moved) || !!mp.settle;
}

function mapLayerMargins(W, H) {
  return [Math.ceil(W * MAP_LAYER_MARGIN), Math.ceil(H * MAP_LAYER_MARGIN)];
}

// The worked squares in the order they are drawn.
export function mapSquaresKey() {
  return Object.keys(mp.wwl).join();
}

// The two bitmaps of a view, which reach the margins beyond each edge of the canvas: `coast` holds
// sea, land and coastlines, which a zoom step scales and draws the rest over; `whole` adds the grid,
// squares and names, which move with the map, so that a drag only copies it (see mapLayerCompose).
export function mapLayerBuild(view, W, H, dpr, col) {
  const [mx, my] = mapLayerMargins(W, H);
  const make = () => document.createElement('canvas');
  const L = { coast: mp.layer ? mp.layer.coast : make(), whole: mp.layer ? mp.layer.whole : make(), dpr, col, rings: mp.rings };
  for (const cv of [L.coast, L.whole]) {
    cv.width = Math.ceil((W + 2 * mx) * dpr);
    cv.height = Math.ceil((H + 2 * my) * dpr);
  }
  // Whole device pixels, so that a drag copies the bitmap without resampling it; the bitmaps' own
  // view has the canvas's screen mapping shifted by the margins.
  L.w = L.coast.width / dpr;
  L.h = L.coast.height / dpr;
  L.view = { s: view.s, cx: view.cx + (L.w / 2 - W / 2 - mx) / view.s, cy: view.cy - (L.h / 2 - H / 2 - my) / view.s };
  const sc = mapScreen(L.view, L.w, L.h);
  [L.s, L.ox, L.oy] = [sc.s, sc.ox, sc.oy];
  const ctx = L.coast.getContext('2d');
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  mapSea(ctx, col);
  if (mp.rings) mapCoast(ctx, sc, L.w, L.h, col);
  mp.layer = L;
  mapLayerCompose(null);
}

// The whole-map bitmap from the coastline bitmap and the squares, the own square and the hover
// highlight as they are now: in full, or only within the boxes given. The boxes are widened to
// whole device pixels: a clip edge through a pixel would blend the old picture into the new.
export function mapLayerCompose(boxes) {
  const L = mp.layer;
  const ctx = L.whole.getContext('2d');
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  if (boxes) {
    ctx.beginPath();
    for (const b of boxes) {
      const x0 = Math.floor(b.x0 * L.dpr), y0 = Math.floor(b.y0 * L.dpr);
      ctx.rect(x0, y0, Math.ceil(b.x1 * L.dpr) - x0, Math.ceil(b.y1 * L.dpr) - y0);
    }
    ctx.clip();
  }
  ctx.drawImage(L.coast, 0, 0);
  ctx.setTransform(L.dpr, 0, 0, L.dpr, 0, 0);
  mapOverlay(ctx, L.view, L.w, L.h, L.col);
  ctx.restore();
  [L.own, L.squares, L.hover] = [myLoc(), mapSquaresKey(), mp.hover];
}

// Brings the whole-map bitmap up to date: composed anew when the squares or the own locator
// changed; when only the hover highlight moved, just where the squares it left and reached lie.
export function mapLayerUpdate() {
  const L = mp.layer;
  if (L.own !== myLoc() || L.squares !== mapSquaresKey()) {
    mapLayerCompose(null);
    return;
  }
  if (L.hover === mp.hover) return;
  const sc = mapScreen(L.view, L.w, L.h);
  const xs = new Float64Array(16), ys = new Float64Array(16);
  const boxes = [];
  for (const sq of [L.hover, mp.hover]) {
    const sw = sq ? mapSquareSW(sq) : null;
    if (!sw) continue;
    const b = mapOutlineAt(sc, sw, xs, ys);
    boxes.push({ x0: b.x0 - 2, y0: b.y0 - 2, x1: b.x1 + 2, y1: b.y1 + 2 }); // with the outline's width
  }
  mapLayerCompose(boxes);
}

// Where the bitmaps land on the canvas for a screen mapping: {x, y, w, h} in CSS pixels, or null
// when they show other colours, other map data, another pixel ratio or (unless scaled is allowed)
// another scale, are scaled too far, or leave part of the canvas's pixel buffer uncovered.
function mapLayerPlace(sc, W, H, dpr, col, scaled) {
  const L = mp.layer;
  if (!L || L.dpr !== dpr || L.col !== col || L.rings !== mp.rings) return null;
  const f = sc.s / L.s;
  if (f !== 1 && (!scaled || f > MAP_LAYER_ZOOM || f < 1 / MAP_LAYER_ZOOM)) return null;
  let x = sc.ox - L.ox * f, y = sc.oy - L.oy * f;
  if (f === 1) {
    // A drag moves by whole pixels: the bitmap is copied, not resampled.
    x = Math.round(x * dpr) / dpr;
    y = Math.round(y * dpr) / dpr;
  }
  const w = L.w * f, h = L.h * f;
  if (x > 0 || y > 0 || x + w < Math.ceil(W * dpr) / dpr || y + h < Math.ceil(H * dpr) / dpr) return null;
  return { x, y, w, h };
}

// The map while it moves, from the bitmaps, drawn anew only when they cannot serve: a drag copies
// the whole map; a zoom step scales the coastlines and draws the rest over them at the new scale.
function mapLayerDraw(ctx, W, H, dpr, col) {
  const sc = mapScreen(mp.view, W, H);
  const zooming = !!mp.settle;
  let at = mapLayerPlace(sc, W, H, dpr, col, zooming);
  if (!at) {
    mapLayerBuild(mp.view, W, H, dpr, col);
    at = mapLayerPlace(sc, W, H, dpr, col, false);
  }
  if (zooming) {
    ctx.drawImage(mp.layer.coast, at.x, at.y, at.w, at.h);
    mapOverlay(ctx, mp.view, W, H, col);
    return;
  }
  mapLayerUpdate();
  ctx.drawImage(mp.layer.whole, at.x, at.y, at.w, at.h);
}

// After a full drawing, the bitmaps for the view's scale are made ready while the page is idle:
// drawn anew, centred on the view, unless half their margins are still left; else only brought
// up to date. The next drag then starts at full speed.
function mapLayerReady() {
  if (!mp.view || mapMoving() || !viewShown(2)) return;
  const { W, H } = mapCanvasSize();
  if (!W || !H) return;
  const dpr = window.devicePixelRatio || 1, col = mapColours();
  const at = mapLayerPlace(mapScreen(mp.view, W, H), W, H, dpr, col, false);
  const [mx, my] = mapLayerMargins(W, H);
  if (at && -at.x >= mx / 2 && -at.y >= my / 2 && at.x + at.w - W >= mx / 2 && at.y + at.h - H >= my / 2) mapLayerUpdate();
  else mapLayerBuild(mp.view, W, H, dpr, col);
}

function mapLayerSoon() {
  if (mp.idle) return;
  mp.idle = whenIdle(() => {
    mp.idle = 0;
    mapLayerReady();
  });
}

// Draws the map, while its tab is shown and the canvas has a size: in full, or from the bitmaps
// while it moves.
export function mapDraw() {
  const cv = mp.cv;
  if (!cv || !viewShown(2)) return;
  const { W, H } = mapCanvasSize();
  if (!W || !H) return;
  const dpr = window.devicePixelRatio || 1;
  const bw = Math.round(W * dpr), bh = Math.round(H * dpr);
  if (cv.width !== bw) cv.width = bw;
  if (cv.height !== bh) cv.height = bh;
  if (!mp.view) mapHome();
  const ctx = cv.getContext('2d');
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  const col = mapColours();
  if (mapMoving()) {
    mapLayerDraw(ctx, W, H, dpr, col);
    return;
  }
  mapSea(ctx, col);
  if (mp.rings) mapCoast(ctx, mapScreen(mp.view, W, H), W, H, col);
  mapOverlay(ctx, mp.view, W, H, col);
  mapLayerSoon();
}

// Redraw requests are merged into one draw at the next animation frame.
export function mapRedraw() {
  if (mp.raf) return;
  mp.raf = requestAnimationFrame(() => {
    mp.raf = 0;
    try {
      mapDraw();
    } catch (e) {
      console.error(e);
    }
  });
}
