import { describe, expect, it } from 'vitest';
import type { TreeNode } from '../workspace/types';
import { dropZone, reorderSiblings } from './tree-order';
import { adjacentFile, flattenTree, rowOffsets, sortChildren, typeAheadMatch, visibleWindow, type SortOptions } from './tree-model';

const file = (path: string, mtime?: number, ctime?: number): TreeNode => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  kind: 'file',
  ...(mtime !== undefined ? { mtime } : {}),
  ...(ctime !== undefined ? { ctime } : {}),
});
const dir = (path: string, children?: TreeNode[]): TreeNode => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  kind: 'directory',
  ...(children ? { children } : {}),
});
const names = (nodes: TreeNode[]): string[] => nodes.map((n) => n.name);
const base: SortOptions = { fileSort: 'name', fileSortDirection: 'asc', folderOrder: 'auto' };

describe('sortChildren', () => {
  const children = [
    file('b 10.md', 300, 100),
    dir('zeta'),
    file('B 2.md', 100, 300),
    dir('Alpha'),
    file('a.md', 200), // no ctime: falls back to mtime
    file('ümlaut.md'), // no times: 0
  ];
  it.each([
    ['name', 'asc', ['Alpha', 'zeta', 'a.md', 'B 2.md', 'b 10.md', 'ümlaut.md']],
    ['name', 'desc', ['zeta', 'Alpha', 'ümlaut.md', 'b 10.md', 'B 2.md', 'a.md']],
    ['modified', 'asc', ['Alpha', 'zeta', 'ümlaut.md', 'B 2.md', 'a.md', 'b 10.md']],
    ['modified', 'desc', ['zeta', 'Alpha', 'b 10.md', 'a.md', 'B 2.md', 'ümlaut.md']],
    ['created', 'asc', ['Alpha', 'zeta', 'ümlaut.md', 'b 10.md', 'a.md', 'B 2.md']],
    ['created', 'desc', ['zeta', 'Alpha', 'B 2.md', 'a.md', 'b 10.md', 'ümlaut.md']],
  ])('%s %s keeps folders first', (fileSort, fileSortDirection, expected) => {
    expect(names(sortChildren(children, '', { ...base, fileSort, fileSortDirection }))).toEqual(expected);
  });

  it('puts stored folders first in the manual order, the rest after by name, in either direction', () => {
    const folders = [dir('x/a'), dir('x/b'), dir('x/c'), dir('x/d'), file('x/n.md')];
    const manualOrder = (folder: string) => (folder === 'x' ? ['x/c', 'x/gone', 'x/a'] : undefined);
    expect(names(sortChildren(folders, 'x', { ...base, folderOrder: 'manual', manualOrder }))).toEqual(['c', 'a', 'b', 'd', 'n.md']);
    expect(names(sortChildren(folders, 'x', { ...base, folderOrder: 'manual', fileSortDirection: 'desc', manualOrder }))).toEqual(['c', 'a', 'd', 'b', 'n.md']);
    // The stored order only counts under "manual", and only for its own folder.
    expect(names(sortChildren(folders, 'x', { ...base, manualOrder }))).toEqual(['a', 'b', 'c', 'd', 'n.md']);
    expect(names(sortChildren(folders, 'y', { ...base, folderOrder: 'manual', manualOrder }))).toEqual(['a', 'b', 'c', 'd', 'n.md']);
  });
});

describe('flattenTree', () => {
  const tree = (): TreeNode =>
    dir('', [
      dir('.git', [file('.git/config.md')]),
      dir('pics', [file('pics/a.png'), file('pics/b.jpg')]),
      dir('notes', [file('notes/plan.md'), file('notes/other.md'), dir('notes/deep', [file('notes/deep/x.md')])]),
      dir('lazy'),
      dir('empty', []),
      file('readme.md'),
      file('paper.pdf'),
      file('script.py'),
    ]);
  const rows = (root: TreeNode, options: Partial<Parameters<typeof flattenTree>[1]> = {}) => {
    const flat = flattenTree(root, { ...base, expanded: new Set(), ...options });
    return { paths: flat.rows.map((r) => `${'  '.repeat(r.depth)}${r.entry.path}`), hidden: flat.hiddenByFilter };
  };

  it('lists expanded folders one level deeper and skips dot folders and unlisted types', () => {
    expect(rows(tree(), { expanded: new Set(['notes', 'pics']) }).paths).toEqual([
      'empty',
      'lazy',
      'notes',
      '  notes/deep',
      '  notes/other.md',
      '  notes/plan.md',
      'pics',
      '  pics/a.png',
      '  pics/b.jpg',
      'paper.pdf',
      'readme.md',
    ]);
  });

  it('hides a folder holding only hidden-type files and counts the files', () => {
    const { paths, hidden } = rows(tree(), { hiddenTypes: ['image', 'pdf'] });
    expect(paths).toEqual(['empty', 'lazy', 'notes', 'readme.md']);
    expect(hidden).toBe(3);
  });

  it('keeps a name-filter match with its folders expanded and drops everything else', () => {
    expect(rows(tree(), { filter: '  PLAN ' }).paths).toEqual(['notes', '  notes/plan.md']);
    expect(rows(tree(), { filter: 'deep' }).paths).toEqual(['notes', '  notes/deep', '    notes/deep/x.md']);
    expect(rows(tree(), { filter: 'lazy' }).paths).toEqual(['lazy']);
    expect(rows(tree(), { filter: 'nothing' }).paths).toEqual([]);
  });

  it('matches the display name as well as the path', () => {
    const flat = flattenTree(tree(), { ...base, expanded: new Set(), filter: 'roadmap', displayName: (n) => (n.path === 'notes/other.md' ? 'Roadmap' : n.name) });
    expect(flat.rows.map((r) => r.entry.path)).toEqual(['notes', 'notes/other.md']);
  });
});

describe('virtual window', () => {
  const offsets = rowOffsets(Array.from({ length: 1000 }, (_, i) => (i % 10 === 0 ? 44 : 27)));
  it.each([
    [0, 300, 0],
    [5000, 300, null],
    [offsets[999]!, 300, null],
  ])('at scroll %i keeps the visible rows plus 14 each side', (scrollTop, height, expectedStart) => {
    const { start, end } = visibleWindow(offsets, scrollTop, height);
    const firstVisible = offsets.findIndex((_top, i) => offsets[i + 1]! > scrollTop);
    const lastVisible = offsets.findIndex((_top, i) => offsets[i + 1]! > scrollTop + height - 1);
    expect(start).toBe(expectedStart ?? Math.max(0, firstVisible - 14));
    expect(end).toBe(Math.min(1000, (lastVisible < 0 ? 999 : lastVisible) + 15));
  });
  it('is empty for no rows', () => {
    expect(visibleWindow([0], 0, 500)).toEqual({ start: 0, end: 0 });
  });
});

describe('type-ahead', () => {
  const labels = ['alpha', 'report', 'beta', 'Readme', 'gamma'];
  it.each([
    [0, 're', 1],
    [1, 're', 3], // forward from the current row
    [3, 're', 1], // wraps around
    [2, 'RE', 3], // case-insensitive
    [0, 'zz', -1],
  ])('from row %i, "%s" → %i', (from, prefix, expected) => {
    expect(typeAheadMatch(labels, from, prefix)).toBe(expected);
  });
});

describe('adjacentFile', () => {
  const flat = flattenTree(
    dir('', [dir('a', [file('a/1.md'), file('a/2.png'), file('a/3.html')]), dir('b', [dir('b/c', [file('b/c/x.md')])]), file('top.md')]),
    { ...base, expanded: new Set(['a', 'b', 'b/c']) },
  ).rows;
  it.each([
    [null, 1, 'a/1.md'],
    [null, -1, 'top.md'],
    ['a/1.md', 1, 'a/2.png'], // html is skipped
    ['a/2.png', 1, 'a/1.md'], // wraps within the folder
    ['a/1.md', -1, 'a/2.png'],
    ['top.md', 1, 'top.md'],
    ['elsewhere/z.md', 1, 'a/1.md'], // folder without steppable files: all files
  ] as const)('from %s step %i → %s', (active, step, expected) => {
    expect(adjacentFile(flat, active, step)?.path).toBe(expected);
  });
});

describe('folder reordering', () => {
  it.each([
    [['a', 'b', 'c', 'd'], ['c'], 'a', true, ['c', 'a', 'b', 'd']],
    [['a', 'b', 'c', 'd'], ['a'], 'c', false, ['b', 'c', 'a', 'd']],
    [['a', 'b', 'c', 'd'], ['d', 'b'], 'a', true, ['b', 'd', 'a', 'c']], // dragged keep their order
    [['a', 'b', 'c', 'd'], ['b'], 'd', false, ['a', 'c', 'd', 'b']],
    [['a', 'b'], ['a'], 'a', true, ['a', 'b']], // onto itself: unchanged
  ])('%j moving %j to %s (before: %s)', (siblings, dragged, target, before, expected) => {
    expect(reorderSiblings(siblings, dragged, target, before)).toEqual(expected);
  });
  it.each([
    [0, 'before'],
    [6, 'before'],
    [7, 'into'],
    [20, 'into'],
    [21, 'after'],
    [26, 'after'],
  ] as const)('a drop %ipx into a 27px row lands %s', (y, zone) => {
    expect(dropZone(y, 27)).toBe(zone);
  });
});
