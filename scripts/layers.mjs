// The page's layers: the folders of cmake/page_scripts.cmake, in their load order, lowest first.
// A script may use the top-level names of its own folder and of folders loaded before it, never
// of a folder loaded after it; main.js comes last and composes every unit. This reads every
// script with a real parser, resolves each name through its scopes (a parameter, local or
// property is never a global use), prints the uses per pair of folders and fails on an upward one.
//   node scripts/layers.mjs [page folder] [script list]
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import * as acorn from 'acorn';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');

// The file names of the `set(page_scripts ...)` list, in order.
export function readScriptList(cmakeText) {
  const m = /set\(\s*page_scripts\s+([^)]*)\)/.exec(cmakeText);
  if (!m) throw new Error('no set(page_scripts ...) list');
  return m[1].split('\n').map((l) => l.replace(/#.*/, '').trim()).filter(Boolean);
}

// A script's folder names its layer; a script at the top of page/ (main.js, the composition root)
// is a layer of its own.
export function folderOf(file) {
  const i = file.lastIndexOf('/');
  return i < 0 ? file : file.slice(0, i);
}

// A layer as the messages name it: a folder with its slash, a top-level script as it is.
function shown(folder) {
  return folder.endsWith('.js') ? folder : folder + '/';
}

// The folders in load order; a folder whose files are not loaded together has no one place.
export function layerOrder(files) {
  const order = [];
  for (const f of files) {
    const folder = folderOf(f);
    if (order[order.length - 1] === folder) continue;
    if (order.includes(folder)) throw new Error(`the files of ${folder}/ are not loaded together (${f})`);
    order.push(folder);
  }
  return order;
}

function patternNames(node, out = []) {
  if (!node) return out;
  switch (node.type) {
    case 'Identifier': out.push(node.name); break;
    case 'ObjectPattern': for (const p of node.properties) patternNames(p.type === 'RestElement' ? p.argument : p.value, out); break;
    case 'ArrayPattern': for (const e of node.elements) patternNames(e, out); break;
    case 'RestElement': patternNames(node.argument, out); break;
    case 'AssignmentPattern': patternNames(node.left, out); break;
  }
  return out;
}

// The names a block-like statement list declares for its own scope: let, const, class and (in
// strict code) function declarations.
function lexicalNames(body) {
  const names = [];
  for (const s of body) {
    if (s.type === 'VariableDeclaration' && s.kind !== 'var') for (const d of s.declarations) patternNames(d.id, names);
    else if ((s.type === 'FunctionDeclaration' || s.type === 'ClassDeclaration') && s.id) names.push(s.id.name);
  }
  return names;
}

// The var names of a function body, hoisted out of its blocks but not out of nested functions.
function varNames(node, out = []) {
  if (!node || typeof node.type !== 'string') return out;
  if (node.type === 'VariableDeclaration' && node.kind === 'var') for (const d of node.declarations) patternNames(d.id, out);
  for (const key of Object.keys(node)) {
    const v = node[key];
    if (!v || typeof v !== 'object') continue;
    for (const child of Array.isArray(v) ? v : [v]) {
      if (!child || typeof child.type !== 'string') continue;
      if (/Function/.test(child.type)) continue;
      varNames(child, out);
    }
  }
  return out;
}

class Scope {
  constructor(parent, names) { this.parent = parent; this.names = new Set(names); }
  has(name) { for (let s = this; s; s = s.parent) if (s.names.has(name)) return true; return false; }
}

// Every identifier a script reads or writes that no scope of the script declares, as
// {name, line}, with the script's own top-level names (declared) in a separate list.
export function scriptNames(code, file = 'script') {
  let ast;
  try {
    ast = acorn.parse(code, { ecmaVersion: 'latest', sourceType: 'script', locations: true });
  } catch (e) {
    throw new Error(`${file}: ${e.message}`);
  }
  const declared = [...lexicalNames(ast.body), ...varNames(ast)];
  const free = [];
  const use = (id, scope) => { if (!scope.has(id.name)) free.push({ name: id.name, line: id.loc.start.line }); };

  function fn(node, scope) {
    const inner = new Scope(scope, node.id && node.type !== 'FunctionDeclaration' ? [node.id.name] : []);
    const params = [];
    for (const p of node.params) patternNames(p, params);
    const body = node.body.type === 'BlockStatement' ? node.body.body : [];
    const fscope = new Scope(inner, ['arguments', ...params, ...varNames(node.body), ...lexicalNames(body)]);
    for (const p of node.params) visit(p, fscope);
    if (node.body.type === 'BlockStatement') for (const s of body) visit(s, fscope);
    else visit(node.body, fscope);
  }

  function visit(node, scope) {
    if (!node || typeof node.type !== 'string') return;
    switch (node.type) {
      case 'Identifier': use(node, scope); return;
      case 'FunctionDeclaration': case 'FunctionExpression': case 'ArrowFunctionExpression': fn(node, scope); return;
      case 'ClassDeclaration': case 'ClassExpression': {
        const inner = new Scope(scope, node.id ? [node.id.name] : []);
        visit(node.superClass, inner);
        for (const m of node.body.body) {
          if (m.computed) visit(m.key, inner);
          visit(m.value, inner);
          if (m.type === 'StaticBlock') for (const s of m.body) visit(s, inner);
        }
        return;
      }
      case 'BlockStatement': case 'StaticBlock': {
        const inner = new Scope(scope, lexicalNames(node.body));
        for (const s of node.body) visit(s, inner);
        return;
      }
      case 'SwitchStatement': {
        visit(node.discriminant, scope);
        const inner = new Scope(scope, lexicalNames(node.cases.flatMap((c) => c.consequent)));
        for (const c of node.cases) { visit(c.test, inner); for (const s of c.consequent) visit(s, inner); }
        return;
      }
      case 'ForStatement': case 'ForInStatement': case 'ForOfStatement': {
        const head = node.type === 'ForStatement' ? node.init : node.left;
        const names = head && head.type === 'VariableDeclaration' && head.kind !== 'var' ? lexicalNames([head]) : [];
        const inner = new Scope(scope, names);
        for (const key of ['init', 'left', 'test', 'update', 'right', 'body']) visit(node[key], inner);
        return;
      }
      case 'CatchClause': {
        const inner = new Scope(scope, patternNames(node.param));
        visit(node.param, inner);
        visit(node.body, inner);
        return;
      }
      case 'MemberExpression':
        visit(node.object, scope);
        if (node.computed) visit(node.property, scope);
        return;
      case 'Property': case 'PropertyDefinition': case 'MethodDefinition':
        if (node.computed) visit(node.key, scope);
        visit(node.value, scope);
        return;
      case 'LabeledStatement': visit(node.body, scope); return;
      case 'BreakStatement': case 'ContinueStatement': case 'MetaProperty': return;
    }
    for (const key of Object.keys(node)) {
      if (key === 'loc') continue;
      const v = node[key];
      if (Array.isArray(v)) for (const c of v) visit(c, scope);
      else if (v && typeof v.type === 'string') visit(v, scope);
    }
  }

  const top = new Scope(null, declared);
  for (const s of ast.body) visit(s, top);
  return { declared, free };
}

// Reads each script (through `read(file)`) and returns the uses of top-level names across
// files: {file, line, name, from, to, upward}, `from`/`to` being the user's and the definer's folders.
export function crossUses(files, read) {
  const order = layerOrder(files);
  const owner = new Map();
  const scripts = files.map((file) => ({ file, ...scriptNames(read(file), file) }));
  for (const s of scripts) for (const n of s.declared) if (!owner.has(n)) owner.set(n, s.file);
  const uses = [];
  for (const s of scripts) {
    const from = folderOf(s.file);
    for (const { name, line } of s.free) {
      const def = owner.get(name);
      if (!def || def === s.file) continue;
      const to = folderOf(def);
      uses.push({ file: s.file, line, name, from, to, upward: order.indexOf(to) > order.indexOf(from) });
    }
  }
  return { order, uses };
}

// The uses of one folder's names by another's files, per pair (each name counted once per file),
// as lines of text.
export function pairSummary(order, uses) {
  const pairs = new Map();
  for (const u of uses) {
    if (u.from === u.to) continue;
    const key = `${u.from} -> ${u.to}`;
    if (!pairs.has(key)) pairs.set(key, { u, names: new Set() });
    pairs.get(key).names.add(`${u.file} ${u.name}`);
  }
  const rank = (u) => order.indexOf(u.from) * order.length + order.indexOf(u.to);
  return [...pairs.entries()]
    .sort((a, b) => rank(a[1].u) - rank(b[1].u))
    .map(([key, { u, names }]) => `  ${key.padEnd(24)} ${String(names.size).padStart(4)}${u.upward ? '  UPWARD' : ''}`);
}

export function checkLayers(pageDir, files) {
  const { order, uses } = crossUses(files, (f) => readFileSync(join(pageDir, f), 'utf8'));
  const upward = uses.filter((u) => u.upward);
  const seen = new Set();
  const errors = [];
  for (const u of upward) {
    const key = `${u.file}\0${u.name}`;
    if (seen.has(key)) continue;
    seen.add(key);
    errors.push(`${u.file}:${u.line}: uses ${u.name}, defined in ${shown(u.to)}, a layer loaded after ${shown(u.from)}`);
  }
  const pairs = new Set(upward.map((u) => `${u.from}\0${u.to}`));
  return { order, errors, summary: pairSummary(order, uses), upwardUses: errors.length, upwardPairs: pairs.size };
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const pageDir = resolve(process.argv[2] || join(ROOT, 'page'));
  const listFile = resolve(process.argv[3] || join(ROOT, 'cmake', 'page_scripts.cmake'));
  const files = readScriptList(readFileSync(listFile, 'utf8'));
  const r = checkLayers(pageDir, files);
  console.log(`layers, lowest first: ${r.order.join(', ')}`);
  console.log('top-level names used across folders (each name once per file):');
  for (const line of r.summary) console.log(line);
  if (r.errors.length) {
    for (const e of r.errors) console.error(e);
    console.error(`layers: ${r.upwardUses} uses of a later layer's names (each name once per file), in ${r.upwardPairs} pairs of folders`);
    process.exit(1);
  }
  console.log('layers: no file uses a name of a later layer');
}
