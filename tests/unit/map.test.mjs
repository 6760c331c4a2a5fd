// The map's pure parts without a browser: the projection and its inverse, the square under a
// position, and reading map files (TopoJSON and GeoJSON of every kind, the 1:50m world atlas).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { LC, lcInv, lcProj, mapSquareAt } from '../../page/map/projection.js';
import { mapParse } from '../../page/map/data.js';
import { near, project } from '../support/projection.mjs';

const ATLAS = path.resolve(import.meta.dirname, '../../node_modules/world-atlas');
const atlas = (name) => fs.readFileSync(path.join(ATLAS, name), 'utf8');

describe('projection', () => {
  test('the constants to the digits given and points computed on their own, with the inverse', () => {
    const lc = LC;
    assert.equal(lc.n.toFixed(10), '0.7752890183');
    assert.equal(lc.F.toFixed(10), '1.7527234882');
    assert.equal(lc.r0.toFixed(10), '0.7668894593');
    assert.deepEqual([lc.p0, lc.l0, lc.p1, lc.p2], [52, 12, 35, 65]);
    const cases = [[52, 12], [55.5, 12.5], [35, -10], [65, 40], [70.1, 25.8], [28, -16], [-79, 100]];
    const got = cases.map(([la, lo]) => [lcProj(la, lo), lcInv(...lcProj(la, lo))]);
    cases.forEach(([la, lo], i) => {
      const [want, [xy, back]] = [project(la, lo), got[i]];
      assert.ok(Math.abs(xy[0] - want[0]) < 1e-12 && Math.abs(xy[1] - want[1]) < 1e-12, `${la},${lo}: ${xy} vs ${want}`);
      assert.ok(Math.abs(back[0] - la) < 1e-9 && Math.abs(back[1] - lo) < 1e-9, `round trip of ${la},${lo}: ${back}`);
    });
    assert.deepEqual(got[0][0], [0, 0], 'the centre of the projection is the origin');
    const [north, south] = [lcProj(90, 5), lcProj(-85, 5)];
    assert.ok(near(north, project(89, 5), 1e-12) && near(south, project(-80, 5), 1e-12), 'latitudes held to 89 N and 80 S');
  });

  test('the square under a position', () => {
    const table = [[55.5, 12.5, 'JO65'], [55.02, 12.04, 'JO65'], [0, 0, 'JJ00'], [-90, -180, 'AA00'], [59.99, -0.01, 'IO99'], [89.99, 179.99, 'RR99'], [NaN, 5, ''], [91, 5, ''], [10, -181, '']];
    assert.deepEqual(table.map(([la, lo]) => mapSquareAt(la, lo)), table.map((r) => r[2]));
  });
});

describe('reading map files', () => {
  const topo = (objects, extra = {}) => JSON.stringify({ type: 'Topology', objects, ...extra });
  // Two arcs meeting at (10, 55): a ring across Denmark when the second is taken reversed.
  const arcsPlain = [[[8, 54], [10, 55], [12, 54]], [[8, 54], [10, 57], [10, 55]]];
  const square = [[8, 54], [14, 54], [14, 58], [8, 58], [8, 54]];

  test('rings, lines and their closing from TopoJSON and GeoJSON of every kind', () => {
    const parse = (text) => {
      try {
        return mapParse(text).map((r) => ({ n: r.pts.length / 2, closed: r.closed, first: [...r.pts.slice(0, 2)] }));
      } catch (e) {
        return e.message;
      }
    };
    const proj = (la, lo) => project(la, lo).map(Math.fround);
    const cases = [
      ['arcs without transform: ~1 is arc 1 reversed and its first point is dropped',
        topo({ countries: { type: 'Polygon', arcs: [[0, ~1]] } }, { arcs: arcsPlain }), [{ n: 5, closed: true, first: proj(54, 8) }]],
      ['a transform adds up deltas, scales and shifts',
        topo({ land: { type: 'LineString', arcs: [0] } }, { arcs: [[[0, 0], [2, 1], [2, -1]]], transform: { scale: [2, 1], translate: [4, 54] } }),
        [{ n: 3, closed: false, first: proj(54, 4) }]],
      ['countries is drawn and land left out',
        topo({ countries: { type: 'GeometryCollection', geometries: [{ type: 'Polygon', arcs: [[0]] }] }, land: { type: 'MultiLineString', arcs: [[0], [1]] } }, { arcs: arcsPlain }),
        [{ n: 3, closed: true, first: proj(54, 8) }]],
      ['without countries every object is drawn; points and unknown types are ignored',
        topo({ land: { type: 'MultiPolygon', arcs: [[[0]], [[1]]] }, lakes: { type: 'GeometryCollection', geometries: [{ type: 'Point', coordinates: [9, 55] }, { type: 'Sphere' }, { type: 'LineString', arcs: [1] }] } }, { arcs: arcsPlain }),
        [{ n: 3, closed: true, first: proj(54, 8) }, { n: 3, closed: true, first: proj(54, 8) }, { n: 3, closed: false, first: proj(54, 8) }]],
      ['GeoJSON FeatureCollection with a polygon and a multi-line',
        JSON.stringify({ type: 'FeatureCollection', features: [{ type: 'Feature', geometry: { type: 'Polygon', coordinates: [square] } }, { type: 'Feature', geometry: null }, { type: 'Feature', geometry: { type: 'MultiLineString', coordinates: [[[8, 54], [9, 55]], [[9, 55]]] } }] }),
        [{ n: 5, closed: true, first: proj(54, 8) }, { n: 2, closed: false, first: proj(54, 8) }]],
      ['a single Feature and a bare geometry',
        JSON.stringify({ type: 'Feature', geometry: { type: 'MultiPolygon', coordinates: [[square]] } }), [{ n: 5, closed: true, first: proj(54, 8) }]],
      ['a bare geometry collection', JSON.stringify({ type: 'GeometryCollection', geometries: [{ type: 'LineString', coordinates: [[20, 60], [21, 61]] }] }),
        [{ n: 2, closed: false, first: proj(60, 20) }]],
      ['only points', JSON.stringify({ type: 'MultiPoint', coordinates: [[10, 55], [11, 56]] }), 'ingen kystlinjer i filen'],
      ['rings only in the Americas, east Asia or south of 10° N',
        JSON.stringify({ type: 'FeatureCollection', features: [
          { type: 'Feature', geometry: { type: 'Polygon', coordinates: [[[-100, 40], [-60, 40], [-60, 50], [-100, 40]]] } },
          { type: 'Feature', geometry: { type: 'LineString', coordinates: [[120, 30], [140, 40]] } },
          { type: 'Feature', geometry: { type: 'LineString', coordinates: [[0, 5], [20, 9.9]] } },
          { type: 'Feature', geometry: { type: 'LineString', coordinates: [[10, 55]] } }] }), 'ingen kystlinjer i filen'],
      ['a ring reaching into the map from the Americas is kept', JSON.stringify({ type: 'LineString', coordinates: [[-70, 45], [-40, 50]] }),
        [{ n: 2, closed: false, first: proj(45, -70) }]],
    ];
    for (const [what, text, want] of cases) assert.deepEqual(parse(text), want, what);
    assert.match(parse('{"type": "Topology",'), /JSON/, 'the parser\'s own failure text');
  });

  test('the 1:50m file gives packed float rings with their bounding boxes', () => {
    const rings = mapParse(atlas('countries-50m.json'));
    const [jx, jy] = lcProj(56, 9.5); // Jutland
    const dk = rings.find((g) => g.x0 <= jx && g.x1 >= jx && g.y0 <= jy && g.y1 >= jy);
    let ok = true;
    for (const g of rings) {
      for (let i = 0; i < g.pts.length; i += 2) {
        if (g.pts[i] < g.x0 || g.pts[i] > g.x1 || g.pts[i + 1] < g.y0 || g.pts[i + 1] > g.y1) ok = false;
      }
    }
    assert.ok(rings.length > 300, `${rings.length} rings`);
    assert.deepEqual([rings.every((g) => g.pts instanceof Float32Array), ok, !!dk], [true, true, true]);
  });
});

