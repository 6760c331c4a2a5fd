// The card "Kørte felter": band choice, summary, map file button, and the canvas's pointer, wheel,
// zoom buttons and hover line; a click on a worked square lists its QSOs.
import { $, setText } from '../core/elements.js';
import { cacheDroppers, state } from '../core/state.js';
import { guarded, layoutWatchers, showTab, viewShown, viewWatchers } from '../core/screen.js';
import { bandsInLog, curBand, mapBand, refreshStats, scoreBand, scoreWatchers, setMapBand } from '../contest/stats.js';
import { render } from '../log/list.js';
import { lcInv, mapSquareAt, mapZoomed } from './projection.js';
import { mapDataWatchers, mapDropCache, mapEnsure, mapOpenFile, mp } from './data.js';
import { mapCanvasSize, mapHome, mapRedraw } from './draw.js';

const MAP_WHEEL_STEP = 1.25;
const MAP_BUTTON_STEP = 1.5;
const MAP_CLICK_SLOP = 4; // px of horizontal plus vertical movement that still make a click
const MAP_HOVER_CALLS = 8;
const MAP_SETTLE_MS = 150; // after the last zoom step, the full drawing

// Canvas position of a pointer event, in CSS pixels.
function mapPoint(e) {
  const r = mp.cv.getBoundingClientRect();
  return [e.clientX - r.left, e.clientY - r.top];
}

// The 4-character square under a canvas position, or ''.
export function mapWwlAt(px, py) {
  const { W, H } = mapCanvasSize();
  if (!mp.view) return '';
  const [lat, lon] = lcInv(mp.view.cx + (px - W / 2) / mp.view.s, mp.view.cy - (py - H / 2) / mp.view.s);
  return mapSquareAt(lat, lon);
}

// The hover line's text for a square: a worked one with its count and the calls worked in it on
// the shown band, in log order.
function mapHoverLine(sq) {
  if (!sq) return '';
  if (!Object.hasOwn(mp.wwl, sq)) return sq + '  ikke kørt';
  const calls = [];
  let more = false;
  for (const q of state.qsos) {
    if (q.band !== mp.band || !String(q.loc ?? '').toUpperCase().startsWith(sq)) continue;
    if (calls.length === MAP_HOVER_CALLS) {
      more = true;
      break;
    }
    calls.push(q.call);
  }
  return sq + '  ' + mp.wwl[sq] + ' QSO: ' + calls.join(', ') + (more ? ' ...' : '');
}

export function mapHoverText(sq) {
  setText('m_hover', mapHoverLine(sq));
}

// Zooms by a factor about a canvas point, the centre when none is given.
export function mapZoom(f, px, py) {
  const { W, H } = mapCanvasSize();
  if (!mp.view) mapHome();
  mp.view = mapZoomed(mp.view, f, px ?? W / 2, py ?? H / 2, W, H);
  mapZoomStep();
}

// A zoom step scales the coastline bitmap; the full drawing follows once the steps have stopped
// for MAP_SETTLE_MS.
function mapZoomStep() {
  clearTimeout(mp.settle);
  mp.settle = setTimeout(guarded(() => {
    mp.settle = 0;
    mapRedraw();
  }), MAP_SETTLE_MS);
  mapRedraw();
}

function mapSetHover(sq) {
  if (sq === mp.hover) return;
  mp.hover = sq;
  mapRedraw();
}

function mapPointerDown(e) {
  if (e.button !== 0) return;
  const [x, y] = mapPoint(e);
  mp.drag = { x, y, x0: x, y0: y, moved: false };
  try {
    mp.cv.setPointerCapture(e.pointerId);
  } catch (err) { /* the pointer is already gone */ }
  mp.cv.classList.add('grabbing');
}

function mapPointerMove(e) {
  const [x, y] = mapPoint(e);
  const d = mp.drag;
  if (!d) {
    const sq = mapWwlAt(x, y);
    mapHoverText(sq);
    mapSetHover(Object.hasOwn(mp.wwl, sq) ? sq : '');
    return;
  }
  if (!d.moved && Math.abs(x - d.x0) + Math.abs(y - d.y0) > MAP_CLICK_SLOP) d.moved = true;
  if (d.moved && mp.view) {
    mp.view = { ...mp.view, cx: mp.view.cx - (x - d.x) / mp.view.s, cy: mp.view.cy + (y - d.y) / mp.view.s };
    mapRedraw();
  }
  d.x = x;
  d.y = y;
}

// A release that did not drag, over a worked square, lists that square's QSOs on tab 1.
function mapPointerUp(e) {
  const d = mp.drag;
  if (!d) return;
  mp.drag = null;
  mp.cv.classList.remove('grabbing');
  if (d.moved) {
    mapRedraw(); // the full drawing of where the drag ended
    return;
  }
  const sq = mapWwlAt(...mapPoint(e));
  if (!sq || !Object.hasOwn(mp.wwl, sq)) return;
  $('search').value = sq;
  render();
  showTab(1);
}

function mapPointerCancel() {
  mp.drag = null;
  mp.cv.classList.remove('grabbing');
  mapRedraw();
}

function mapPointerLeave() {
  if (mp.drag) return; // captured: the drag goes on outside the canvas
  mapHoverText('');
  mp.hover = '';
  mapRedraw();
}

function mapWheel(e) {
  e.preventDefault();
  if (!e.deltaY) return;
  mapZoom(e.deltaY < 0 ? MAP_WHEEL_STEP : 1 / MAP_WHEEL_STEP, ...mapPoint(e));
}

// Band choice, worked squares and summary; draws when the tab is shown.
export function renderMap() {
  const sel = $('m_band');
  const bands = bandsInLog();
  const band = curBand();
  if ([...sel.options].map((o) => o.value).join() !== bands.join()) {
    sel.replaceChildren(...bands.map((b) => new Option(b, b)));
  }
  sel.value = band;
  mp.band = band;
  const r = band ? scoreBand(band) : null;
  mp.wwl = r ? r.wwl : {};
  setText('m_sum', band ? 'Kørt ' + r.wwlN + ' felter på ' + band : '-');
  if (viewShown(2)) {
    mapEnsure();
    mapRedraw();
  }
}

export function mapInit(atlas) {
  mp.atlas = atlas;
  cacheDroppers.push(mapDropCache);
  viewWatchers.push((n) => {
    if (n === 2) renderMap();
  });
  layoutWatchers.push(() => mapRedraw());
  mapDataWatchers.push(() => mapRedraw());
  scoreWatchers.push(() => renderMap());
  const cv = $('mapcv');
  mp.cv = cv;
  cv.addEventListener('pointerdown', guarded(mapPointerDown));
  cv.addEventListener('pointermove', guarded(mapPointerMove));
  cv.addEventListener('pointerup', guarded(mapPointerUp));
  cv.addEventListener('pointercancel', guarded(mapPointerCancel));
  cv.addEventListener('pointerleave', guarded(mapPointerLeave));
  cv.addEventListener('wheel', guarded(mapWheel), { passive: false });
  $('mp_home').addEventListener('click', guarded(() => {
    mapHome();
    mapRedraw();
  }));
  $('mp_in').addEventListener('click', guarded(() => mapZoom(MAP_BUTTON_STEP)));
  $('mp_out').addEventListener('click', guarded(() => mapZoom(1 / MAP_BUTTON_STEP)));
  $('m_band').addEventListener('change', guarded(() => {
    setMapBand($('m_band').value || null);
    refreshStats();
  }));
  const file = $('m_file');
  $('m_load').addEventListener('click', guarded(() => file.click()));
  file.addEventListener('change', guarded(() => {
    const f = file.files && file.files[0];
    file.value = '';
    if (f) mapOpenFile(f).catch((e) => console.error(e));
  }));
  const redraw = () => mapRedraw();
  if (window.ResizeObserver) new ResizeObserver(redraw).observe($('mapwrap'));
  window.addEventListener('resize', guarded(redraw));
  if (window.matchMedia) matchMedia('(prefers-color-scheme: dark)').addEventListener('change', guarded(redraw));
}
