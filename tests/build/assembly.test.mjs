// The page assembly: the markup's three placeholders take the icon, the style sheet and the bundle,
// and a bundle that would end its script element early or markup missing a placeholder fails the build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const SCRIPT = path.resolve(import.meta.dirname, '../../cmake/assemble_page.cmake');
const MARKUP = '<!doctype html>\n<head>\n<!--@icon-->\n<!--@style-->\n</head>\n<body>\n<!--@script-->\n</body>\n';

// Assembles the given markup and bundle; returns the exit status, the error text and the page.
function assemble({ markup = MARKUP, bundle = '(() => { main(); })();\n' } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kordel-assembly-'));
  const file = (name, text) => (fs.writeFileSync(path.join(dir, name), text), path.join(dir, name));
  file('kordel.html', markup);
  file('style.css', 'body { margin: 0; }\n');
  const args = [`-DSRC=${dir}`, `-DICON=${file('icon.datauri', 'data:image/png;base64,AAAA\n')}`,
    `-DBUNDLE=${file('bundle.js', bundle)}`, `-DOUT=${path.join(dir, 'out.html')}`, '-P', SCRIPT];
  const r = spawnSync('cmake', args, { encoding: 'utf8' });
  const out = path.join(dir, 'out.html');
  const html = fs.existsSync(out) ? fs.readFileSync(out, 'utf8') : null;
  fs.rmSync(dir, { recursive: true, force: true });
  return { status: r.status, err: r.stderr.replace(/\s+/g, ' '), html };
}

test('the placeholders take the icon, the style sheet and the one script, which keeps its text', () => {
  const bundle = "(() => {\n  const s = '${x}; \\\\ [a;b] <!-- -->';\n  main(s);\n})();\n";
  const r = assemble({ bundle });
  assert.equal(r.status, 0, r.err);
  assert.ok(r.html.includes('<link rel="icon" type="image/png" href="data:image/png;base64,AAAA">'), r.html);
  assert.ok(r.html.includes('<style>\nbody { margin: 0; }\n</style>'), r.html);
  assert.ok(r.html.includes(`<script>\n${bundle}</script>`), r.html);
  assert.equal(r.html.split('<script').length - 1, 1);
  assert.doesNotMatch(r.html, /<!--@/);
});

test('the build fails, leaving no page, on a bundle holding </script or a missing placeholder', () => {
  for (const [label, input, message] of [
    ['</script in the bundle', { bundle: "const s = '</script>';\n" }, /the page bundle contains <\/script/],
    ['no script placeholder', { markup: MARKUP.replace('<!--@script-->', '') }, /lacks the placeholder <!--@script-->/],
    ['no style placeholder', { markup: MARKUP.replace('<!--@style-->', '') }, /lacks the placeholder <!--@style-->/],
  ]) {
    const r = assemble(input);
    assert.notEqual(r.status, 0, label);
    assert.match(r.err, message, label);
    assert.equal(r.html, null, label);
  }
});
