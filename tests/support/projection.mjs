// The map's Lambert conformal conic projection (standard parallels 35° and 65° N, centre 52° N
// 12° E), computed here on its own so that the page's projection is checked against it.
const R = Math.PI / 180;
const tq = (p) => Math.tan(Math.PI / 4 + (p * R) / 2);
const N = Math.log(Math.cos(35 * R) / Math.cos(65 * R)) / Math.log(tq(65) / tq(35));
const F = (Math.cos(35 * R) * tq(35) ** N) / N;
const R0 = F / tq(52) ** N;

export function project(lat, lon) {
  const rho = F / tq(lat) ** N;
  const th = N * (lon - 12) * R;
  return [rho * Math.sin(th), R0 - rho * Math.cos(th)];
}

// Every coordinate of a within tol of b's.
export const near = (a, b, tol) => a.every((v, i) => Math.abs(v - b[i]) <= tol);
