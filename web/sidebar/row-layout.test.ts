import { describe, expect, it } from 'vitest';
import type { TreeNode } from '../workspace/types';
import { folderNameWraps, isAssetFolder, markdownCounts, rowHeights, rowTones } from './row-layout';
import type { TreeRow } from './tree-model';

const node = (path: string, kind: 'file' | 'directory', children?: TreeNode[]): TreeNode => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  kind,
  ...(children ? { children } : {}),
});

describe('row layout', () => {
  it.each([
    // room = tree − (8 + 16·depth) − 35 − 40, at least 60
    [177, 260, 0, false],
    [178, 260, 0, true],
    [145, 260, 2, false],
    [146, 260, 2, true],
    [61, 120, 2, true], // the room would be 5 px: 60 is kept
    [60, 120, 2, false],
  ])('a name %d px wide in a %d px tree at depth %d wraps: %s', (width, tree, depth, wraps) => {
    expect(folderNameWraps(width, 'x', tree, depth)).toBe(wraps);
  });

  it('without a canvas, wraps names longer than 18 characters', () => {
    expect([folderNameWraps(null, 'a'.repeat(18), 100, 0), folderNameWraps(null, 'a'.repeat(19), 2000, 0)]).toEqual([false, true]);
  });

  it('gives 44 px only to wrapped folder rows, and only while wrapping is on', () => {
    const rows: TreeRow[] = [
      { entry: node('a very long folder name indeed', 'directory'), depth: 0 },
      { entry: node('a very long file name indeed.md', 'file'), depth: 0 },
      { entry: node('short', 'directory'), depth: 0 },
    ];
    const measure = (name: string) => name.length * 8;
    expect(rowHeights(rows, true, 260, measure)).toEqual([44, 27, 27]);
    expect(rowHeights(rows, false, 260, measure)).toEqual([27, 27, 27]);
  });

  it('files take the tone of their nearest listed folder; root files have none', () => {
    const rows: TreeRow[] = [
      { entry: node('03 plans', 'directory'), depth: 0 },
      { entry: node('03 plans/15 sub', 'directory'), depth: 1 },
      { entry: node('03 plans/15 sub/x.md', 'file'), depth: 2 },
      { entry: node('03 plans/y.md', 'file'), depth: 1 },
      { entry: node('z.md', 'file'), depth: 0 },
    ];
    expect(rowTones(rows)).toEqual([3, 3, 3, 3, null]);
  });

  it('counts Markdown files of folders at any depth, skipping dot folders', () => {
    const root = node('', 'directory', [
      node('a', 'directory', [node('a/1.md', 'file'), node('a/p.png', 'file'), node('a/b', 'directory', [node('a/b/2.md', 'file')]), node('a/.trash', 'directory', [node('a/.trash/3.md', 'file')])]),
      node('x.md', 'file'),
    ]);
    const counts = markdownCounts(root);
    expect([counts.get(''), counts.get('a'), counts.get('a/b')]).toEqual([3, 2, 1]);
  });

  it.each([
    ['assets', './assets', true],
    ['Images', '', true],
    ['pics', 'media/pics/', true],
    ['pics', './assets', false],
    ['notes', '.', false],
  ])('%s is an attachment folder with the image folder %j: %s', (name, setting, expected) => {
    expect(isAssetFolder(name, setting)).toBe(expected);
  });
});
