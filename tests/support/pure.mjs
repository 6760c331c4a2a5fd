// The page's pure functions without a browser: the named page scripts, in their load order, run
// in one Node `vm` context, which shares their top-level names the way the page's one global
// scope does. `evaluate` runs a function in that context as a page's `evaluate` would, and hands
// back a copy of its (awaited) result in this realm, so deepEqual compares values, not realms.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { readScriptList } from '../../scripts/layers.mjs';

const ROOT = path.resolve(import.meta.dirname, '../..');
const PAGE = path.join(ROOT, 'page');

function scriptOrder() {
  return readScriptList(fs.readFileSync(path.join(ROOT, 'cmake/page_scripts.cmake'), 'utf8'));
}

// Loads the scripts of the given folders (e.g. ['core/tables.js', 'contest/']) in the page's
// order; a folder stands for all its files. A file that names a layer above those loaded fails
// only when that name is used.
export function loadPage(parts) {
  const names = (part, file) => (part.endsWith('/') ? file.startsWith(part) : file === part);
  const files = scriptOrder().filter((f) => parts.some((p) => names(p, f)));
  for (const p of parts) if (!files.some((f) => names(p, f))) throw new Error(`no page script ${p}`);
  // The few platform facilities pure code uses, Node's own.
  const context = vm.createContext({ console, TextDecoder, TextEncoder });
  for (const file of files) {
    const code = fs.readFileSync(path.join(PAGE, file), 'utf8');
    vm.runInContext(code, context, { filename: `page/${file}` });
  }
  let n = 0;
  return {
    files,
    async evaluate(fn, arg) {
      const name = `__arg${n++}`;
      context[name] = arg === undefined ? undefined : structuredClone(arg);
      try {
        const result = await vm.runInContext(`(${fn})(globalThis.${name})`, context);
        return result === undefined ? undefined : structuredClone(result);
      } finally {
        delete context[name];
      }
    },
  };
}
