// The layer check on small page folders: each fault is refused with the file, the imported names
// and the folder named (a cycle with its files in order), and a sound page passes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pageProblems } from '../../scripts/layer-check.mjs';

const CHECK = path.resolve(import.meta.dirname, '../../scripts/layer-check.mjs');

// A sound page: core below keyer, main.js composing both and putting the console object on window.
const SOUND = {
  'core/tables.js': 'export const BANDS = [];\n',
  'core/state.js': "import { BANDS } from './tables.js';\nexport const state = { BANDS };\n",
  'keyer/morse.js': 'export const WPM = 20;\n',
  'keyer/control.js': "import { state } from '../core/state.js';\nimport { WPM } from './morse.js';\nexport function ckSend(t) { return [t, state, WPM]; }\nexport const CK_DEF = 1;\n",
  'kordel.js': "import { ckSend } from './keyer/control.js';\nexport function kordelApi() { return { ckSend }; }\n",
  'main.js': "import { kordelApi } from './kordel.js';\nimport { state } from './core/state.js';\nwindow.kordel = kordelApi();\nwindow.location.hash = String(state);\n",
};

// A page of SOUND with the given files replaced or added (null removes one), under page/ of a temp root.
function pageRoot(changes) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kordel-layers-'));
  for (const [name, code] of Object.entries({ ...SOUND, ...changes })) {
    if (code === null) continue;
    fs.mkdirSync(path.dirname(path.join(root, 'page', name)), { recursive: true });
    fs.writeFileSync(path.join(root, 'page', name), code);
  }
  return root;
}

async function problemsOf(changes) {
  const root = pageRoot(changes);
  try {
    return await pageProblems(root);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

const CASES = [
  {
    fault: 'an upward import, with every name it takes',
    changes: { 'core/tables.js': "export const BANDS = [];\nimport { WPM as speed } from '../keyer/morse.js';\nexport { CK_DEF } from '../keyer/control.js';\n" },
    expect: [
      'core/tables.js:2: imports WPM from keyer/ (keyer/morse.js), a layer above core/',
      /^import cycle: /, // tables re-exports control, which reaches tables through state
      'core/tables.js:3: imports CK_DEF from keyer/ (keyer/control.js), a layer above core/',
    ],
  },
  {
    fault: 'a folder importing the console object',
    changes: { 'keyer/morse.js': "import { kordelApi } from '../kordel.js';\nexport const WPM = kordelApi;\n" },
    expect: [/^import cycle: /, 'keyer/morse.js:1: imports kordelApi from kordel.js, a layer above keyer/'],
  },
  {
    fault: 'a cycle inside one folder, its files in order',
    changes: { 'core/tables.js': "import { state } from './state.js';\nexport const BANDS = [state];\n" },
    expect: [/^import cycle: core\/(tables\.js -> core\/state\.js -> core\/tables|state\.js -> core\/tables\.js -> core\/state)\.js$/],
  },
  {
    fault: 'an orphan, and a file main.js does not reach',
    changes: { 'map/lost.js': 'export const lost = 1;\n', 'rig/poll.js': "import { state } from '../core/state.js';\nexport const poll = state;\n" },
    expect: [
      'map/lost.js: an orphan: it imports nothing and nothing imports it',
      'map/lost.js: main.js does not reach it, so the page leaves it out',
      'rig/poll.js: main.js does not reach it, so the page leaves it out',
    ],
  },
  {
    fault: 'an import of a file that is not there',
    changes: { 'keyer/morse.js': "import { nothing } from './gone.js';\nexport const WPM = nothing;\n" },
    expect: ['keyer/morse.js:1: imports nothing from ./gone.js, which does not exist'],
  },
  {
    fault: 'a file with neither import nor export',
    changes: { 'core/old.js': 'var BANDS = [];\n', 'core/tables.js': "import './old.js';\nexport const BANDS = [];\n" },
    expect: ['core/old.js: neither imports nor exports anything, so it is no module'],
  },
  {
    fault: 'names put on the global object, window.kordel outside main.js among them',
    changes: {
      'core/tables.js': [
        'export const BANDS = [];',
        'window.BANDS = BANDS;',
        "Object.assign(globalThis, { BANDS });",
        "self['bands'] = 1;",
        "Object.defineProperty(window, 'b', { value: 1 });",
        'window.kordel = {};',
        'window.document.title = "stays";',
        '',
      ].join('\n'),
    },
    expect: [
      'core/tables.js:2: puts window.BANDS on the global object (only main.js\'s window.kordel may)',
      'core/tables.js:3: puts Object.assign(globalThis, ...) on the global object (only main.js\'s window.kordel may)',
      'core/tables.js:4: puts self.bands on the global object (only main.js\'s window.kordel may)',
      'core/tables.js:5: puts Object.defineProperty(window, ...) on the global object (only main.js\'s window.kordel may)',
      'core/tables.js:6: puts window.kordel on the global object (only main.js\'s window.kordel may)',
    ],
  },
];

for (const { fault, changes, expect } of CASES) {
  test(`refused: ${fault}`, async () => {
    const problems = await problemsOf(changes);
    assert.equal(problems.length, expect.length, problems.join('\n'));
    for (const want of expect) {
      assert.ok(problems.some((p) => (typeof want === 'string' ? p === want : want.test(p))), `${want}\nin\n${problems.join('\n')}`);
    }
  });
}

test('make layers: a sound page passes, a refusal fails with its messages', () => {
  for (const [changes, status, text] of [
    [{}, 0, /page layers hold: 6 files/],
    [{ 'core/state.js': "import { ckSend } from '../keyer/control.js';\nexport const state = ckSend;\n" }, 1, /core\/state\.js:1: imports ckSend from keyer\/ \(keyer\/control\.js\), a layer above core\/\n/],
  ]) {
    const root = pageRoot(changes);
    const r = spawnSync(process.execPath, [CHECK, root], { encoding: 'utf8' });
    fs.rmSync(root, { recursive: true, force: true });
    assert.equal(r.status, status, r.stderr);
    assert.match(r.stdout + r.stderr, text);
  }
});
