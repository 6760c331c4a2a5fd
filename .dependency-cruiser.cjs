// The page's layers as dependency-cruiser rules. The folders of page/ in their order, lowest first:
// a file imports from its own folder and the folders before it, never from a later one. The files at
// the top of page/ (main.js, the composition root, and kordel.js, the console's object) come above
// every folder; only main.js imports kordel.js. No import cycle and no orphan anywhere in page/.
// scripts/layer-check.mjs runs these rules and names the imported names when one is broken.
const LAYERS = ['core', 'contest', 'log', 'exchange', 'locators', 'keyer', 'map', 'rig'];

// Each folder may not reach a later one or the top-level files.
const upward = LAYERS.map((folder, i) => ({
  name: `layer-${folder}`,
  comment: `${folder}/ imports only from its own folder and the folders before it`,
  severity: 'error',
  from: { path: `^page/${folder}/` },
  to: { path: `^page/(${[...LAYERS.slice(i + 1).map((f) => `${f}/`), '[^/]+$'].join('|')})` },
}));

module.exports = {
  LAYERS,
  forbidden: [
    ...upward,
    {
      name: 'kordel-from-main',
      comment: 'the console object is built once, by the composition root',
      severity: 'error',
      from: { path: '^page/[^/]+$', pathNot: '^page/main\\.js$' },
      to: { path: '^page/kordel\\.js$' },
    },
    {
      name: 'no-circular',
      comment: 'a lower file tells a higher one through a hook, never by importing it back',
      severity: 'error',
      from: { path: '^page/' },
      to: { circular: true },
    },
    {
      name: 'no-orphans',
      comment: 'a file that imports nothing and that nothing imports',
      severity: 'error',
      from: { orphan: true, path: '^page/.+\\.js$' },
      to: {},
    },
    {
      name: 'reached-from-main',
      comment: 'a file main.js does not reach is left out of the bundle',
      severity: 'error',
      from: { path: '^page/main\\.js$' },
      to: { path: '^page/.+\\.js$', reachable: false },
    },
    {
      name: 'not-to-unresolvable',
      comment: 'an import names a file that exists',
      severity: 'error',
      from: { path: '^page/' },
      to: { couldNotResolve: true },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    exclude: { path: '(^|/)node_modules/' },
    moduleSystems: ['es6'],
  },
};
