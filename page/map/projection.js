// The map's geometry: the Lambert conformal conic projection LC (forward and inverse), locator
// squares as latitude and longitude, the square outline and the view fitted to a set of points. Pure.
export const MAP_RAD = Math.PI / 180;

// Unit sphere; centred on 52° N 12° E with standard parallels 35° and 65°, which keeps Europe
// from the Canaries to the North Cape nearly true to shape.
export const LC = (() => {
  const p0 = 52, l0 = 12, p1 = 35, p2 = 65;
  const t = (p) => Math.tan(Math.PI / 4 + (p * MAP_RAD) / 2);
  const n = Math.log(Math.cos(p1 * MAP_RAD) / Math.cos(p2 * MAP_RAD)) / Math.log(t(p2) / t(p1));
  const F = (Math.cos(p1 * MAP_RAD) * t(p1) ** n) / n;
  const r0 = F / t(p0) ** n;
  return Object.freeze({ p0, l0, p1, p2, n, F, r0 });
})();

// (latitude, longitude) in degrees to projected (x, y), written to out[i] and out[i + 1]. The pole
// lies at infinity, so latitudes are held to 89° N and 80° S.
export function lcProjTo(lat, lon, out, i) {
  const la = Math.max(-80, Math.min(89, lat));
  const rho = LC.F / Math.tan(Math.PI / 4 + (la * MAP_RAD) / 2) ** LC.n;
  const theta = LC.n * (lon - LC.l0) * MAP_RAD;
  out[i] = rho * Math.sin(theta);
  out[i + 1] = LC.r0 - rho * Math.cos(theta);
}

export function lcProj(lat, lon) {
  const xy = [0, 0];
  lcProjTo(lat, lon, xy, 0);
  return xy;
}

// Projected (x, y) back to [latitude, longitude] in degrees.
export function lcInv(x, y) {
  const dy = LC.r0 - y;
  const rho = Math.sqrt(x * x + dy * dy);
  const theta = Math.atan2(x, dy);
  const lat = (2 * Math.atan((LC.F / rho) ** (1 / LC.n)) - Math.PI / 2) / MAP_RAD;
  return [lat, LC.l0 + theta / LC.n / MAP_RAD];
}

// ---- locator squares (2° of longitude by 1° of latitude) ----

const MAP_SQUARE_RE = /^[A-R]{2}[0-9]{2}$/;

// The 4-character square that holds a position, or '' outside the globe or for no number.
export function mapSquareAt(lat, lon) {
  if (!(lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180)) return '';
  const x = lon + 180, y = lat + 90;
  // The north pole and the antimeridian's east side belong to the last row and column.
  const col = Math.min(17, Math.floor(x / 20)), row = Math.min(17, Math.floor(y / 10));
  const dx = Math.min(9, Math.floor((x - col * 20) / 2)), dy = Math.min(9, Math.floor(y - row * 10));
  return String.fromCharCode(65 + col, 65 + row) + dx + dy;
}

// South-west corner [latitude, longitude] of a 4-character square (the first four characters of a
// locator), or null when they name none.
export function mapSquareSW(loc) {
  const s = String(loc ?? '').slice(0, 4).toUpperCase();
  if (!MAP_SQUARE_RE.test(s)) return null;
  const lon = (s.charCodeAt(0) - 65) * 20 - 180 + (s.charCodeAt(2) - 48) * 2;
  const lat = (s.charCodeAt(1) - 65) * 10 - 90 + (s.charCodeAt(3) - 48);
  return [lat, lon];
}

// The square's exact boundary as 16 [latitude, longitude] points, counter-clockwise from the
// south-west corner, close enough together that straight lines between them follow the
// projection's curved parallels (the grid's parallels share these points).
export function mapSquareOutline(sw) {
  const [la, lo] = sw;
  const pts = [];
  for (let i = 0; i <= 4; i++) pts.push([la, lo + i * 0.5]);
  for (let i = 1; i <= 4; i++) pts.push([la + i * 0.25, lo + 2]);
  for (let i = 3; i >= 0; i--) pts.push([la + 1, lo + i * 0.5]);
  for (let i = 3; i >= 1; i--) pts.push([la + i * 0.25, lo]);
  return pts;
}

// ---- the view ----

const MAP_FIT_W = 3200 / 6371; // 3200 km on the unit sphere
const MAP_FIT_H = 2200 / 6371;
const MAP_S_MIN = 300;
const MAP_S_MAX = 80000;

// The view {cx, cy, s} that shows all projected points [x, y] on a W × H canvas with a margin,
// at least 3200 by 2200 km wide; with no points, the middle of Europe.
export function mapFit(points, W, H) {
  const pts = points.length ? points : [lcProj(52, 10)];
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const [x, y] of pts) {
    x0 = Math.min(x0, x); x1 = Math.max(x1, x);
    y0 = Math.min(y0, y); y1 = Math.max(y1, y);
  }
  const w = Math.max(x1 - x0, MAP_FIT_W) * 1.25;
  const h = Math.max(y1 - y0, MAP_FIT_H) * 1.25;
  return { cx: (x0 + x1) / 2, cy: (y0 + y1) / 2, s: Math.max(MAP_S_MIN, Math.min(W / w, H / h)) };
}

// The view zoomed by factor f about the canvas point (px, py): the projected point under it stays.
export function mapZoomed(view, f, px, py, W, H) {
  const x = view.cx + (px - W / 2) / view.s;
  const y = view.cy - (py - H / 2) / view.s;
  const s = Math.max(MAP_S_MIN, Math.min(MAP_S_MAX, view.s * f));
  return { cx: x - (px - W / 2) / s, cy: y + (py - H / 2) / s, s };
}

// The latitudes and longitudes in view: the extremes of a 9 × 9 grid of canvas points, a little
// wider, within the map's limits.
export function mapRange(view, W, H) {
  let lat0 = Infinity, lat1 = -Infinity, lon0 = Infinity, lon1 = -Infinity;
  for (let i = 0; i <= 8; i++) {
    for (let j = 0; j <= 8; j++) {
      const [lat, lon] = lcInv(view.cx + ((i / 8 - 0.5) * W) / view.s, view.cy - ((j / 8 - 0.5) * H) / view.s);
      if (!Number.isFinite(lat) || !Number.isFinite(lon)) continue;
      lat0 = Math.min(lat0, lat); lat1 = Math.max(lat1, lat);
      lon0 = Math.min(lon0, lon); lon1 = Math.max(lon1, lon);
    }
  }
  if (lat0 === Infinity) [lat0, lat1, lon0, lon1] = [30, 75, -30, 60];
  return {
    lat0: Math.max(-80, lat0 - 1), lat1: Math.min(85, lat1 + 1),
    lon0: Math.max(-180, lon0 - 2), lon1: Math.min(180, lon1 + 2),
  };
}
