// The layer check: a script that uses a top-level name of a folder loaded after its own fails the
// check with the file, the name and the defining folder named; a local, parameter or property of
// the same name is no use of it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { scriptNames } from '../../scripts/layers.mjs';

const ROOT = path.resolve(import.meta.dirname, '../..');
const CHECK = path.join(ROOT, 'scripts/layers.mjs');

// A page folder with the given scripts and their load order; returns the check's exit status and output.
function checkPage(scripts) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kordel-layers-'));
  for (const [name, code] of Object.entries(scripts)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), code);
  }
  const list = path.join(dir, 'order.cmake');
  fs.writeFileSync(list, `set(page_scripts\n  ${Object.keys(scripts).join('\n  ')}\n)\n`);
  const r = spawnSync(process.execPath, [CHECK, dir, list], { encoding: 'utf8' });
  fs.rmSync(dir, { recursive: true, force: true });
  return { status: r.status, out: r.stdout, err: r.stderr };
}

const KEYER = "'use strict';\nfunction ckSend(text) { return text; }\nconst CK_DEF = 1;\n";

test('a lower file calling a higher unit fails, naming the file, the function and the folder', () => {
  const r = checkPage({
    'core/tables.js': "'use strict';\nconst BANDS = [];\n",
    'core/entry.js': "'use strict';\nfunction send() {\n  if (typeof ckSend === 'function') ckSend('CQ');\n}\n",
    'keyer/control.js': KEYER,
    'main.js': 'ckSend(BANDS);\n',
  });
  assert.equal(r.status, 1, r.out);
  assert.match(r.err, /core\/entry\.js:3: uses ckSend, defined in keyer\/, a layer loaded after core\//);
  assert.equal(r.err.match(/: uses /g).length, 1, r.err); // main.js may use every unit
  assert.match(r.out, /core -> keyer\s+1\s+UPWARD/);
  assert.match(r.out, /main\.js -> keyer\s+1\n/);
});

test('a local, a parameter or a property of the same name is no use of the higher name', () => {
  const r = checkPage({
    'core/entry.js': [
      "'use strict';",
      'function a(ckSend) { return ckSend(); }',
      'function b() { const ckSend = () => 1; return ckSend(); }',
      'function c(o) { return o.ckSend + { ckSend: 2 }.ckSend; }',
      'function d() { try { return 1; } catch (ckSend) { return ckSend; } }',
      'function e() { for (const CK_DEF of [1]) { if (CK_DEF) return CK_DEF; } return 0; }',
      'const f = function ckSend() { return ckSend; };',
      'class G { ckSend() { return 1; } }',
      'function h() { { var CK_DEF = 2; } return CK_DEF; }',
      '',
    ].join('\n'),
    'keyer/control.js': KEYER,
  });
  assert.equal(r.status, 0, r.err);
  assert.match(r.out, /no file uses a name of a later layer/);
});

test('names a script uses without declaring them, scope by scope', () => {
  const cases = [
    // [code, the names it uses freely]
    ['x = y;', ['x', 'y']],
    ['const { a = dflt, ...rest } = src; a(rest);', ['dflt', 'src']],
    ['function f({ p = q } = {}, [r] = s) { return p + r; }', ['q', 's']],
    ['const o = { k, [key]: v };', ['k', 'key', 'v']],
    ['label: for (;;) { break label; }', []],
    ['if (a) { let b = 1; } b;', ['a', 'b']],
    ['function f() { return arguments.length + g(); }', ['g']],
    ['class A extends B { static #n = c; m() { return this.#n + d; } }', ['B', 'c', 'd']],
    ['switch (m) { case 1: { const z = 1; break; } default: z; }', ['m', 'z']],
    ['x?.[y]?.(z);', ['x', 'y', 'z']],
  ];
  for (const [code, names] of cases) {
    const free = [...new Set(scriptNames(code).free.map((u) => u.name))].sort();
    assert.deepEqual(free, [...names].sort(), code);
  }
});
