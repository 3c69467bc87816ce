// @vitest-environment node
// The page's folders keep their layers: see scripts/folder-graph.mjs for the rules, and run it to
// print the graph.
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { analyse, readPage } from '../scripts/folder-graph.mjs';

const page = (entries: Record<string, string>) => analyse(new Map(Object.entries(entries)));

describe('page layers', () => {
  it('the page keeps its layers, reaches features through their index and has no loop', () => {
    const { files, exists } = readPage(resolve(import.meta.dirname));
    expect(files.size).toBeGreaterThan(500);
    expect(analyse(files, exists).problems).toEqual([]);
  }, 120_000);

  it.each([
    ['a loop between two features', { 'a/index.ts': "export { x } from './x';", 'a/x.ts': "import { y } from '../b';\nexport const x = y;", 'b/index.ts': "import { x } from '../a';\nexport const y = x;" }, /loop: a b/],
    ['a widget importing a feature', { 'ui/w.ts': "import { x } from '../editor';\nexport const w = x;", 'editor/index.ts': 'export const x = 1;' }, /ui \(layer 2\) imports editor \(layer 3\)/],
    ['a Markdown rule importing a widget', { 'markdown/m.ts': "import { w } from '../ui/w';\nexport const m = w;", 'ui/w.ts': 'export const w = 1;' }, /markdown \(layer 1\) imports ui/],
    ['a feature importing the shell', { 'editor/e.ts': "import { app } from '../shell/app';\nexport const e = app;", 'shell/app.ts': 'export const app = 1;' }, /editor \(layer 3\) imports shell/],
    ['a feature reaching into another', { 'editor/e.ts': "import { r } from '../search/regex';\nexport const e = r;", 'search/regex.ts': 'export const r = 1;' }, /reaches into search\/regex.ts instead of search\/index.ts/],
    ['a re-export reaching into another', { 'editor/index.ts': "export { r } from '../search/regex';", 'search/regex.ts': 'export const r = 1;' }, /reaches into search\/regex.ts/],
  ])('finds %s', (_name, files, problem) => {
    const { problems } = page(files);
    expect(problems.some((p) => problem.test(p)), problems.join('\n')).toBe(true);
  });

  it.each([
    ['type-only imports', { 'ui/w.ts': "import type { X } from '../editor';\nimport { type Y } from '../editor/y';\nexport type W = X | Y;", 'editor/index.ts': 'export type X = 1;', 'editor/y.ts': 'export type Y = 2;' }],
    ['lazy loading a module', { 'shell/app.ts': "export const load = () => import('../plugins/manager/load');", 'plugins/manager/load.ts': 'export const l = 1;' }],
    ['an import made for its effect', { 'shell/boot.ts': "import '../editor/styles';", 'editor/styles.ts': 'document.title = "";' }],
    ['lower layers used from above', { 'editor/index.ts': "import { w } from '../ui/w';\nimport { m } from '../markdown/m';\nexport const e = [w, m];", 'ui/w.ts': "import { m } from '../markdown/m';\nexport const w = m;", 'markdown/m.ts': 'export const m = 1;' }],
    ['test-only modules', { 'editor/test-support.ts': "import { vi } from 'vitest';\nimport { r } from '../search/regex';\nexport const t = [vi, r];", 'search/regex.ts': 'export const r = 1;' }],
  ])('allows %s', (_name, files) => {
    expect(page(files).problems).toEqual([]);
  });
});
