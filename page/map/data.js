// The map's state `mp` and its coastline data: TopoJSON and GeoJSON read into projected rings,
// the built-in world map, the copy kept in local storage, the download and the opened map file.
import { $, newEl, setText } from '../core/elements.js';
import { storageOk } from '../core/state.js';
import { lcProjTo } from './projection.js';

// The drawing follows the data through this hook (filled by the map's start-up): told () when the
// rings or the loading state changed, so that the map is drawn again.
export const mapDataWatchers = [];

function mapDataChanged() {
  for (const f of mapDataWatchers) f();
}

const MAP_KEY = 'kordel-map-v1';
// Natural Earth through the world-atlas data set: the 1:50m countries from two mirrors, then the
// coarser 1:110m from the first.
const MAP_SOURCES = [
  'https://cdn.jsdelivr.net/npm/world-atlas@2/countries-50m.json',
  'https://unpkg.com/world-atlas@2/countries-50m.json',
  'https://cdn.jsdelivr.net/npm/world-atlas@2/countries-110m.json',
];
const MAP_FETCH_MS = 20000;
const MAP_NO_RINGS = 'ingen kystlinjer i filen';
const MAP_FETCHING = 'Henter kortdata første gang (gemmes bagefter)...';

export const mp = {
  rings: null, // projected coastline rings, or null while no map data is loaded
  builtin: false, // the rings are the built-in coarse map, which a download still replaces
  atlas: '', // the built-in coarse map's TopoJSON text, as the start-up gives it
  view: null, // {cx, cy, s}: projected centre of the canvas and CSS pixels per projected unit
  loading: false,
  failed: false,
  fetchNo: 0, // counts downloads and opened files: an older download's answer is dropped
  abort: null, // aborts the request under way
  drag: null, // {x, y, x0, y0, moved}
  hover: '', // the worked square under the pointer
  cv: null,
  raf: 0,
  layer: null, // the bitmaps that stand in for the map while it moves, see mapLayerBuild
  idle: 0, // the idle callback that makes the bitmap ready for the next drag
  settle: 0, // the timer after a zoom step, until the full drawing follows
  wwl: {}, // square → counted QSOs on the shown band
  band: '',
};

// ---- reading map data (pure) ----

function mapIsObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// A line of [longitude, latitude] positions as numbers; positions that are not two numbers are left out.
function mapLineOf(positions) {
  const out = [];
  if (!Array.isArray(positions)) return out;
  for (const p of positions) {
    if (Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1])) out.push(p[0], p[1]);
  }
  return out;
}

// Calls take(line, closed) for every ring and line of a geometry. lineOf turns the geometry's
// description of one line (positions, or arc indices in a topology) into [lon, lat, lon, lat, ...].
function mapWalk(geom, lineOf, take) {
  if (!mapIsObject(geom)) return;
  const c = geom.type === 'GeometryCollection' ? null : (geom.arcs !== undefined ? geom.arcs : geom.coordinates);
  const each = (list, fn) => { if (Array.isArray(list)) for (const item of list) fn(item); };
  switch (geom.type) {
    case 'Polygon': each(c, (ring) => take(lineOf(ring), true)); break;
    case 'MultiPolygon': each(c, (poly) => each(poly, (ring) => take(lineOf(ring), true))); break;
    case 'LineString': take(lineOf(c), false); break;
    case 'MultiLineString': each(c, (line) => take(lineOf(line), false)); break;
    case 'GeometryCollection': each(geom.geometries, (g) => mapWalk(g, lineOf, take)); break;
    default: break; // points and unknown types draw nothing
  }
}

// The arcs of a topology as [lon, lat, ...] lines: with a transform they are delta-encoded
// integers, scaled and shifted; without one they are positions as they stand.
function mapTopoArcs(topo) {
  const arcs = Array.isArray(topo.arcs) ? topo.arcs : [];
  const tf = mapIsObject(topo.transform) ? topo.transform : null;
  const [sx, sy] = tf && Array.isArray(tf.scale) ? tf.scale : [1, 1];
  const [tx, ty] = tf && Array.isArray(tf.translate) ? tf.translate : [0, 0];
  return arcs.map((arc) => {
    if (!tf) return mapLineOf(arc);
    const out = [];
    let x = 0, y = 0;
    for (const p of Array.isArray(arc) ? arc : []) {
      if (!Array.isArray(p) || !Number.isFinite(p[0]) || !Number.isFinite(p[1])) break; // the running sum is lost
      x += p[0];
      y += p[1];
      out.push(x * sx + tx, y * sy + ty);
    }
    return out;
  });
}

// A ring of a topology from its arc indices: ~i stands for arc i reversed, and each arc after the
// first starts where the one before ended, so its first position is left out.
function mapTopoLine(arcs, indices) {
  const out = [];
  if (!Array.isArray(indices)) return out;
  for (const k of indices) {
    if (!Number.isInteger(k)) continue;
    const arc = arcs[k < 0 ? ~k : k];
    if (!arc || !arc.length) continue;
    const n = arc.length / 2;
    for (let j = out.length ? 1 : 0; j < n; j++) {
      const at = k < 0 ? n - 1 - j : j;
      out.push(arc[2 * at], arc[2 * at + 1]);
    }
  }
  return out;
}

// A projected ring, or null for fewer than two positions or one wholly outside the map's part of
// the world (west of 50° W, east of 110° E or south of 10° N).
function mapRing(line, closed) {
  const n = line.length / 2;
  if (n < 2) return null;
  let lonMin = Infinity, lonMax = -Infinity, latMax = -Infinity;
  for (let i = 0; i < line.length; i += 2) {
    lonMin = Math.min(lonMin, line[i]);
    lonMax = Math.max(lonMax, line[i]);
    latMax = Math.max(latMax, line[i + 1]);
  }
  if (lonMax < -50 || lonMin > 110 || latMax < 10) return null;
  const pts = new Float32Array(line.length);
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (let i = 0; i < line.length; i += 2) {
    lcProjTo(line[i + 1], line[i], pts, i);
    x0 = Math.min(x0, pts[i]); x1 = Math.max(x1, pts[i]);
    y0 = Math.min(y0, pts[i + 1]); y1 = Math.max(y1, pts[i + 1]);
  }
  return { pts, closed, x0, y0, x1, y1 };
}

// Map data text (TopoJSON or GeoJSON) to projected rings; throws with the reason when the text is
// not JSON or holds no ring in the map's part of the world.
export function mapParse(text) {
  const data = JSON.parse(text);
  const rings = [];
  const take = (line, closed) => {
    const r = mapRing(line, closed);
    if (r) rings.push(r);
  };
  if (mapIsObject(data) && data.type === 'Topology') {
    const arcs = mapTopoArcs(data);
    const lineOf = (indices) => mapTopoLine(arcs, indices);
    const objects = mapIsObject(data.objects) ? data.objects : {};
    // Countries carry the borders; land alone would draw the same coasts once more.
    const shown = Object.hasOwn(objects, 'countries') ? [objects.countries] : Object.values(objects);
    for (const o of shown) mapWalk(o, lineOf, take);
  } else if (mapIsObject(data) && data.type === 'FeatureCollection') {
    for (const f of Array.isArray(data.features) ? data.features : []) {
      if (mapIsObject(f)) mapWalk(f.geometry, mapLineOf, take);
    }
  } else if (mapIsObject(data) && data.type === 'Feature') {
    mapWalk(data.geometry, mapLineOf, take);
  } else {
    mapWalk(data, mapLineOf, take);
  }
  if (!rings.length) throw new Error(MAP_NO_RINGS);
  return rings;
}

// ---- the map data in use ----

function mapStored() {
  if (!storageOk) return null;
  try {
    return localStorage.getItem(MAP_KEY);
  } catch (e) {
    return null;
  }
}

// Whether the text could be kept; a full storage only means the data lasts this page's lifetime.
function mapStore(text) {
  if (!storageOk) return false;
  try {
    localStorage.setItem(MAP_KEY, text);
    return true;
  } catch (e) {
    return false;
  }
}

// The kept map data gives way when the page state no longer fits: it can be fetched again, the
// log cannot. Says whether it freed anything.
export function mapDropCache() {
  if (mapStored() === null) return false;
  try {
    localStorage.removeItem(MAP_KEY);
    return true;
  } catch (e) {
    return false;
  }
}

// Parses a text and makes it the map data (throws, leaving the data as it was, when it does not
// parse); keep also puts it in local storage. Returns whether it was kept.
export function mapUseText(text, keep) {
  const rings = mapParse(text);
  mp.rings = rings;
  mp.builtin = false;
  const kept = keep ? mapStore(text) : false;
  mapDataChanged();
  return kept;
}

// The 1:110m world map built into the page: coastlines from the first start, also without internet.
function mapUseBuiltin() {
  try {
    mp.rings = mapParse(mp.atlas);
    mp.builtin = true;
  } catch (e) {
    console.error(e); // a page built without the map: the download still comes
  }
}

export function mapStatus(text) {
  setText('m_stat', text);
}

// The download failed on every source: what the operator can do, with the button named.
function mapStatusFailed() {
  const what = mp.rings ? 'Kortet viser de indbyggede kystlinjer i grov opløsning.' : 'Felterne vises uden kystlinjer.';
  $('m_stat').replaceChildren(
    'Kortdata kunne ikke hentes (ingen internet?). ' + what + ' Brug ',
    newEl('b', '', '"Åbn kortfil"'),
    ' med en TopoJSON- eller GeoJSON-fil, eller åbn fanen igen, når du er på nettet.');
}

// Makes sure map data is present or on its way: the kept copy, else the built-in map at once and
// the detailed map from the net, which replaces it and is kept.
export function mapEnsure() {
  if (mp.loading || (mp.rings && !mp.builtin)) return;
  if (!mp.rings) {
    const stored = mapStored();
    if (stored !== null) {
      try {
        mapUseText(stored, false);
        return;
      } catch (e) {
        mapDropCache(); // no longer readable: fetched anew
      }
    }
    mapUseBuiltin();
  }
  mapDownload();
}

// The text of one source, or null on an error, a status other than success or no answer in time.
async function mapFetchText(url) {
  const ctl = new AbortController();
  mp.abort = ctl;
  const timer = setTimeout(() => ctl.abort(), MAP_FETCH_MS);
  try {
    const r = await fetch(url, { signal: ctl.signal, credentials: 'omit' });
    return r.ok ? await r.text() : null;
  } catch (e) {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

async function mapDownload() {
  const no = ++mp.fetchNo;
  mp.loading = true;
  mp.failed = false;
  mapStatus(MAP_FETCHING);
  mapDataChanged();
  for (const url of MAP_SOURCES) {
    const text = await mapFetchText(url);
    if (no !== mp.fetchNo) return; // a map file was opened meanwhile and stays
    if (text === null) continue;
    try {
      mapUseText(text, true);
    } catch (e) {
      continue;
    }
    mp.loading = false;
    mapStatus('');
    return;
  }
  mp.loading = false;
  mp.failed = true;
  mapStatusFailed();
  mapDataChanged();
}

// "Åbn kortfil": the chosen file replaces the map data and is kept, and a download under way is
// called off; a file that cannot be read leaves the map as it was.
export async function mapOpenFile(file) {
  let kept;
  try {
    kept = mapUseText(await file.text(), true);
  } catch (e) {
    mapStatus('Kunne ikke læse kortfilen: ' + (e && e.message ? e.message : String(e)));
    return;
  }
  mp.fetchNo++;
  if (mp.abort) mp.abort.abort();
  mp.loading = false;
  mp.failed = false;
  mapStatus(kept ? '' : 'Kortfilen bruges nu, men kunne ikke gemmes (lageret er fuldt); åbn den igen næste gang.');
}
