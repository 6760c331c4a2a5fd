// make layers: the page's folders as layers (the rules of .dependency-cruiser.cjs: no upward import,
// no cycle, no orphan), plus two checks of each page file: it is a module (has an import or export),
// and it puts no name on window but window.kordel in main.js. A refusal names the importing file, the
// names it imports and the folder they come from; a cycle names its files in order.
//   node scripts/layer-check.mjs [the folder holding page/, by default this repository]
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, posix, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as acorn from 'acorn';
import { cruise } from 'dependency-cruiser';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const RULES = createRequire(import.meta.url)(join(ROOT, '.dependency-cruiser.cjs'));
const GLOBALS = new Set(['window', 'globalThis', 'self']);
const ALLOWED_GLOBAL = { file: 'page/main.js', name: 'window.kordel' };

function parse(root, file) {
  return acorn.parse(readFileSync(join(root, file), 'utf8'), { ecmaVersion: 'latest', sourceType: 'module', locations: true });
}

// A page path as the messages show it: inside page/, a folder with its slash.
const shown = (file) => file.replace(/^page\//, '');
function folderOf(file) {
  const inPage = shown(file);
  return inPage.includes('/') ? inPage.slice(0, inPage.lastIndexOf('/') + 1) : inPage;
}

// The import (or re-export) declarations of `from` that name the module `to`, with the names each takes.
function importsOf(root, from, to) {
  const found = [];
  for (const node of parse(root, from).body) {
    if (!node.source || !/^(Import|Export(Named|All))Declaration$/.test(node.type)) continue;
    if (node.source.value !== to && posix.join(posix.dirname(from), node.source.value) !== to) continue;
    const names = node.type === 'ExportAllDeclaration' ? ['*']
      : node.specifiers.map((s) => (s.type === 'ImportSpecifier' || s.type === 'ExportSpecifier' ? s.imported?.name ?? s.local.name : s.type === 'ImportDefaultSpecifier' ? 'default' : '*'));
    found.push({ line: node.loc.start.line, names: names.length ? names : ['no names (for its effects)'] });
  }
  return found.length ? found : [{ line: 0, names: ['(an import)'] }];
}

function dependencyMessage(root, v) {
  if (v.rule.name === 'no-circular') {
    return `import cycle: ${[v.from, ...v.cycle.map((c) => c.name)].map(shown).join(' -> ')}`;
  }
  if (v.rule.name === 'no-orphans') return `${shown(v.from)}: an orphan: it imports nothing and nothing imports it`;
  if (v.rule.name === 'reached-from-main') return `${shown(v.to)}: main.js does not reach it, so the page leaves it out`;
  return importsOf(root, v.from, v.to).map(({ line, names }) => {
    const where = `${shown(v.from)}${line ? `:${line}` : ''}: imports ${names.join(', ')} from`;
    if (v.rule.name === 'not-to-unresolvable') return `${where} ${v.to}, which does not exist`;
    if (v.rule.name === 'kordel-from-main') return `${where} kordel.js, which only main.js may import`;
    const layer = folderOf(v.to);
    return `${where} ${layer}${layer === shown(v.to) ? '' : ` (${shown(v.to)})`}, a layer above ${folderOf(v.from)}`;
  }).join('\n');
}

// An upward import closes a cycle through every file below that reaches it: its own message comes
// first, and of the cycles only the first few are shown.
const CYCLES_SHOWN = 10;

export async function dependencyProblems(root) {
  const { output } = await cruise(['page'], { ...RULES.options, baseDir: root, validate: true, ruleSet: { forbidden: RULES.forbidden } });
  const isCycle = (v) => v.rule.name === 'no-circular';
  const violations = output.summary.violations;
  const cycles = violations.filter(isCycle).map((v) => dependencyMessage(root, v));
  const more = cycles.length - CYCLES_SHOWN;
  return [
    ...violations.filter((v) => !isCycle(v)).map((v) => dependencyMessage(root, v)),
    ...cycles.slice(0, CYCLES_SHOWN),
    ...(more > 0 ? [`... and ${more} more import cycles`] : []),
  ];
}

export function pageFiles(root, dir = 'page') {
  return readdirSync(join(root, dir), { withFileTypes: true }).flatMap((e) => {
    const file = posix.join(dir, e.name);
    if (e.isDirectory()) return e.name === 'node_modules' ? [] : pageFiles(root, file);
    return e.name.endsWith('.js') ? [file] : [];
  });
}

// Every node of a tree, depth first.
function* nodes(node) {
  if (!node || typeof node.type !== 'string') return;
  yield node;
  for (const value of Object.values(node)) {
    for (const child of Array.isArray(value) ? value : [value]) {
      if (child && typeof child === 'object') yield* nodes(child);
    }
  }
}

const isGlobal = (n) => n?.type === 'Identifier' && GLOBALS.has(n.name);
const memberName = (m) => (m.computed ? (m.property.type === 'Literal' ? String(m.property.value) : '[...]') : m.property.name);

// The names one file puts on the global object: assigned members, Object.assign/defineProperty.
function globalWrites(file, tree) {
  const writes = [];
  for (const n of nodes(tree)) {
    const target = n.type === 'AssignmentExpression' ? n.left : n.type === 'UpdateExpression' ? n.argument : null;
    if (target?.type === 'MemberExpression' && isGlobal(target.object)) {
      writes.push({ line: n.loc.start.line, name: `${target.object.name}.${memberName(target)}` });
    }
    const callee = n.type === 'CallExpression' ? n.callee : null;
    if (callee?.type === 'MemberExpression' && ['Object', 'Reflect'].includes(callee.object.name) &&
        /^(assign|defineProperty|defineProperties|set)$/.test(memberName(callee)) && isGlobal(n.arguments[0])) {
      writes.push({ line: n.loc.start.line, name: `${callee.object.name}.${memberName(callee)}(${n.arguments[0].name}, ...)` });
    }
  }
  return writes.filter((w) => !(file === ALLOWED_GLOBAL.file && w.name === ALLOWED_GLOBAL.name))
    .map((w) => `${shown(file)}:${w.line}: puts ${w.name} on the global object (only main.js's window.kordel may)`);
}

export function fileProblems(root) {
  return pageFiles(root).flatMap((file) => {
    let tree;
    try {
      tree = parse(root, file);
    } catch (e) {
      return [`${shown(file)}: cannot be read as a module: ${e.message}`];
    }
    const isModule = tree.body.some((n) => /^(Import|Export\w*)Declaration$/.test(n.type));
    return [...(isModule ? [] : [`${shown(file)}: neither imports nor exports anything, so it is no module`]), ...globalWrites(file, tree)];
  });
}

// Every problem of the page under root, one message each.
export async function pageProblems(root) {
  return [...fileProblems(root), ...await dependencyProblems(root)];
}

async function main() {
  const root = resolve(process.argv[2] ?? ROOT);
  const problems = await pageProblems(root);
  if (problems.length) {
    console.error(`page layers (${RULES.LAYERS.join('/ < ')}/ < main.js) refused:\n${problems.join('\n')}`);
    process.exit(1);
  }
  console.log(`page layers hold: ${pageFiles(root).length} files, ${RULES.LAYERS.join('/ < ')}/ < main.js`);
}

if (process.argv[1] && relative(process.argv[1], fileURLToPath(import.meta.url)) === '') await main();
