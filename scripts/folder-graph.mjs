#!/usr/bin/env node
// The page's folders and how they import each other (value imports only: `import type` is
// erased). Prints each folder's imports and any rule the layers break:
//   node scripts/folder-graph.mjs
// Layers, lowest first: the native seam, the text table and the page's assets (platform, i18n,
// lan-client, styles, content), the Markdown rules (markdown), shared widgets (ui), the feature
// folders, and the shell, which builds the application object and which nothing imports. A folder
// imports only from its own layer or below; a feature reaches another feature only through that
// folder's index.ts (a dynamic import() of a lazily loaded part, or an import made only for its
// effect, may name the module itself); no two folders import each other around a loop.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

export const LAYERS = { platform: 0, i18n: 0, 'lan-client': 0, styles: 0, content: 0, markdown: 1, ui: 2, shell: 4, '(root)': 5 };
const FEATURE_LAYER = 3;
export const layerOf = (folder) => LAYERS[folder] ?? FEATURE_LAYER;

/** The static value imports of one module's text: `{ spec, line }` for each. */
export function valueImports(fileName, text) {
  const sf = ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest, false);
  const out = [];
  for (const st of sf.statements) {
    let spec = null;
    if (ts.isImportDeclaration(st)) {
      const c = st.importClause;
      if (c?.isTypeOnly) continue;
      const named = c?.namedBindings && ts.isNamedImports(c.namedBindings) ? c.namedBindings.elements : null;
      if (c && !c.name && named && named.length > 0 && named.every((e) => e.isTypeOnly)) continue;
      spec = st.moduleSpecifier.text;
    } else if (ts.isExportDeclaration(st) && st.moduleSpecifier) {
      if (st.isTypeOnly) continue;
      const named = st.exportClause && ts.isNamedExports(st.exportClause) ? st.exportClause.elements : null;
      if (named && named.length > 0 && named.every((e) => e.isTypeOnly)) continue;
      spec = st.moduleSpecifier.text;
    }
    if (spec !== null) out.push({ spec, line: sf.getLineAndCharacterOfPosition(st.getStart(sf)).line + 1, bare: ts.isImportDeclaration(st) && !st.importClause });
  }
  return out;
}

/**
 * Checks a set of modules: `files` maps a path relative to the page root ('editor/x.ts') to its
 * text; `exists(rel)` tells whether a path is a file there. Returns the folder graph and the
 * broken rules.
 */
export function analyse(files, exists = (rel) => files.has(rel)) {
  const folderOf = (rel) => (rel.includes('/') ? rel.split('/')[0] : '(root)');
  const resolve = (from, spec) => {
    const base = path.posix.normalize(path.posix.join(path.posix.dirname(from), spec.split('?')[0]));
    for (const c of [base, `${base}.ts`, `${base}/index.ts`]) if (exists(c) && /\.(ts|css|md|svg|json)$/.test(c)) return c;
    return base;
  };
  const edges = new Map();
  const problems = [];
  for (const [rel, text] of files) {
    if (/\.test\.ts$/.test(rel) || /from ['"]vitest['"]/.test(text)) continue; // test-only modules
    const from = folderOf(rel);
    for (const { spec, line, bare } of valueImports(rel, text)) {
      if (!spec.startsWith('.')) continue;
      const target = resolve(rel, spec);
      if (target.startsWith('..')) continue;
      const to = folderOf(target);
      if (to === from) continue;
      if (!edges.has(from)) edges.set(from, new Map());
      const sites = edges.get(from);
      if (!sites.has(to)) sites.set(to, []);
      sites.get(to).push(`${rel}:${line}`);
      if (layerOf(to) > layerOf(from)) problems.push(`${rel}:${line}: ${from} (layer ${layerOf(from)}) imports ${to} (layer ${layerOf(to)})`);
      else if (!bare && layerOf(from) >= FEATURE_LAYER && layerOf(to) === FEATURE_LAYER && target !== `${to}/index.ts`) problems.push(`${rel}:${line}: reaches into ${target} instead of ${to}/index.ts`);
    }
  }
  const cycles = folderCycles(edges);
  for (const c of cycles) problems.push(`folders import each other around a loop: ${c.join(' ')}`);
  return { edges, cycles, problems };
}

/** The strongly connected groups of more than one folder (Tarjan). */
export function folderCycles(edges) {
  const nodes = [...new Set([...edges.keys(), ...[...edges.values()].flatMap((m) => [...m.keys()])])].sort();
  let next = 0;
  const index = new Map(), low = new Map(), stack = [], onStack = new Set(), groups = [];
  const visit = (v) => {
    index.set(v, next); low.set(v, next); next++; stack.push(v); onStack.add(v);
    for (const w of edges.get(v)?.keys() ?? []) {
      if (!index.has(w)) { visit(w); low.set(v, Math.min(low.get(v), low.get(w))); }
      else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) === index.get(v)) {
      const group = [];
      let w;
      do { w = stack.pop(); onStack.delete(w); group.push(w); } while (w !== v);
      if (group.length > 1) groups.push(group.sort());
    }
  };
  for (const n of nodes) if (!index.has(n)) visit(n);
  return groups;
}

/** Reads every .ts module under the page root. */
export function readPage(root) {
  const files = new Map();
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) { if (e.name !== 'public' && e.name !== 'node_modules') walk(p); }
      else if (e.name.endsWith('.ts') && !e.name.endsWith('.d.ts')) files.set(path.relative(root, p).split(path.sep).join('/'), fs.readFileSync(p, 'utf8'));
    }
  };
  walk(root);
  return { files, exists: (rel) => fs.existsSync(path.join(root, rel)) && fs.statSync(path.join(root, rel)).isFile() };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'web');
  const { files, exists } = readPage(root);
  const { edges, problems } = analyse(files, exists);
  const folders = [...new Set([...edges.keys(), ...[...edges.values()].flatMap((m) => [...m.keys()])])];
  folders.sort((a, b) => layerOf(a) - layerOf(b) || a.localeCompare(b));
  for (const f of folders) console.log(`${String(layerOf(f))} ${f.padEnd(14)} -> ${[...(edges.get(f)?.keys() ?? [])].sort().join(' ')}`);
  console.log(problems.length ? `\n${problems.length} problem(s):\n${problems.join('\n')}` : '\nno problem: layers kept, features through their index.ts, no loop');
  process.exitCode = problems.length ? 1 : 0;
}
