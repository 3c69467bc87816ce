import { describe, expect, it } from 'vitest';
import { freeCopyName, NameError, renameTarget, restoreTarget, topLevelItems } from './names';

describe('rename target', () => {
  it.each([
    ['b', 'a.md', false, 'b.md'],
    ['b.txt', 'a.md', false, 'b.txt'],
    ['b.draft', 'a.md', false, 'b.draft.md'],
    ['A.md', 'a.md', false, 'A.md'],
    ['  report.  ', 'a.png', false, 'report.png'],
    ['notes', 'a', false, 'notes.md'],
    ['Archive 2', 'Archive', true, 'Archive 2'],
    ['a.md', 'a.md', false, 'a.md'],
    ['a', 'a.md', false, 'a.md'],
    ['   ', 'a.md', false, null],
    ['...', 'a.md', false, null],
  ])('%j for %j (folder %s) gives %j', (typed, old, folder, expected) => {
    expect(renameTarget(typed, old, folder)).toBe(expected);
  });

  it.each([
    ['x/y', false],
    ['x\\y', true],
    ['.', true],
    ['..', true],
    ['..', false],
  ])('refuses %j (folder %s)', (typed, folder) => {
    expect(() => renameTarget(typed, 'a.md', folder)).toThrow(NameError);
  });
});

describe('free names', () => {
  it('counts copies up and keeps the extension, ignoring what is free', async () => {
    const taken = new Set(['plan.md', 'plan copy.md']);
    expect(await freeCopyName('Plan.md', false, (n) => taken.has(n.toLowerCase()))).toBe('Plan copy 2.md');
    expect(await freeCopyName('Plan.md', false, () => false)).toBe('Plan.md');
    expect(await freeCopyName('v1.2', true, (n) => n === 'v1.2')).toBe('v1.2 copy');
  });

  it('restores beside a taken former path with numbered names and gives up after 99', async () => {
    const taken = new Set(['d/a.md']);
    const exists = async (path: string) => taken.has(path);
    expect(await restoreTarget('d/b.md', exists)).toBe('d/b.md');
    expect(await restoreTarget('d/a.md', exists)).toBe('d/a (恢复 1).md');
    taken.add('d/a (恢复 1).md');
    expect(await restoreTarget('d/a.md', exists)).toBe('d/a (恢复 2).md');
    expect(await restoreTarget('Makefile', async (p) => p === 'Makefile')).toBe('Makefile (恢复 1)');
    expect(await restoreTarget('x.md', async () => true)).toBeNull();
  });
});

describe('top-level items', () => {
  it('drops duplicates and items inside a selected folder', () => {
    const items = [
      { path: 'a', name: 'a', isFolder: true },
      { path: 'a/b.md', name: 'b.md', isFolder: false },
      { path: 'ab.md', name: 'ab.md', isFolder: false },
      { path: 'ab.md', name: 'ab.md', isFolder: false },
    ];
    expect(topLevelItems(items).map((item) => item.path)).toEqual(['a', 'ab.md']);
  });
});
