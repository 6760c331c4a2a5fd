// The page assembly: scripts are joined in the listed order, and a script that would break the one
// global scope or its own element fails the build with the places named.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const ROOT = path.resolve(import.meta.dirname, '../..');
const SCRIPT = path.join(ROOT, 'cmake/assemble_page.cmake');
const ICON = path.join(ROOT, 'resources/icon-64.datauri');

// A page folder with the given scripts, assembled; returns the exit status, the error text and the page.
function assemble(scripts) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kordel-assembly-'));
  fs.writeFileSync(path.join(dir, 'kordel.html'), '<!doctype html>\n<!--@icon-->\n<!--@style-->\n<body>\n<!--@mapdata-->\n<!--@scripts-->\n</body>\n');
  fs.writeFileSync(path.join(dir, 'map.json'), '{"type":"Topology","objects":{},"arcs":[]}\n');
  fs.writeFileSync(path.join(dir, 'style.css'), 'body { margin: 0; }\n');
  for (const [name, code] of Object.entries(scripts)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), code);
  }
  const out = path.join(dir, 'out.html');
  const r = spawnSync('cmake', [`-DSRC=${dir}`, `-DICON=${ICON}`, `-DMAPDATA=${path.join(dir, 'map.json')}`, `-DOUT=${out}`, `-DSCRIPTS=${Object.keys(scripts).join(';')}`, '-P', SCRIPT], { encoding: 'utf8' });
  const html = fs.existsSync(out) ? fs.readFileSync(out, 'utf8') : '';
  fs.rmSync(dir, { recursive: true, force: true });
  return { status: r.status, err: r.stderr.replace(/\s+/g, ' '), html };
}

test('scripts are joined in the listed order, each in its own element', () => {
  const r = assemble({
    'core/a.js': "'use strict';\nfunction $(id) { return id; }\nconst A = [1, 2];\n",
    'unit/b.js': "'use strict';\n// a text with ; and [ brackets ] and \\ does not shift the lines\nlet b = '[;';\nasync function load() {}\n",
    'main.js': 'main();\n',
  });
  assert.equal(r.status, 0, r.err);
  const order = ['// ---- core/a.js ----', '// ---- unit/b.js ----', '// ---- main.js ----'].map((m) => r.html.indexOf(m));
  assert.ok(order.every((at, i) => at > 0 && (i === 0 || at > order[i - 1])), String(order));
  assert.equal(r.html.split('<script>').length - 1, 3);
});

test('a top-level name declared in two files fails the build, naming both places', () => {
  const cases = [
    ['function and const', "'use strict';\n\nfunction render() {}\n", "// x\nconst render = 1;\n", 'render', 'a.js:3', 'b.js:2'],
    ['let and async function', "let poll = null;\n", "'use strict';\n\n\nasync function poll() {}\n", 'poll', 'a.js:1', 'b.js:4'],
    ['the dollar helper', "function $(id) {}\n", "var $ = 2;\n", '$', 'a.js:1', 'b.js:1'],
    ['after lines holding ; [ and ]', "const T = [\n  'a;b', '[',\n];\nclass Box {}\n", "const x = ']';\nclass Box {}\n", 'Box', 'a.js:4', 'b.js:2'],
  ];
  for (const [label, a, b, name, first, second] of cases) {
    const r = assemble({ 'a.js': a, 'b.js': b });
    assert.notEqual(r.status, 0, label);
    assert.ok(r.err.includes(`the top-level name ${name} is declared twice: ${first} and ${second}`), label + ': ' + r.err);
  }
});

test('nested declarations and names used twice are no conflict', () => {
  const r = assemble({
    'a.js': "function f() {\n  const x = 1;\n  return x;\n}\n",
    'b.js': "function g() {\n  let x = f();\n  function inner() {}\n  return x;\n}\n",
  });
  assert.equal(r.status, 0, r.err);
});

test('a script holding the text that ends a script element fails the build', () => {
  const r = assemble({ 'a.js': "const s = '</script>';\n" });
  assert.notEqual(r.status, 0);
  assert.match(r.err, /a\.js contains <\/script/);
});
