import { describe, expect, it } from 'vitest';
import type { TreeNode } from '../workspace/types';
import { notesOfTag, tagNoteFiles } from './tag-notes';
import type { TagRow } from './tag-tree';

const rows: TagRow[] = [
  { tag: 'Work', path: 'w.md', sources: ['frontmatter'] },
  { tag: 'work/Plan', path: 'p.md', sources: ['inline'] },
  { tag: '#work/todo', path: 't.md' },
  { tag: 'workshop', path: 'shop.md', sources: ['inline'] },
];

describe('notes of a tag', () => {
  it.each([
    ['work', 'all', ['w.md', 'p.md', 't.md']],
    ['WORK/plan', 'all', ['p.md']],
    ['work', 'frontmatter', ['w.md']],
    ['work', 'inline', ['p.md', 't.md']],
    ['', 'all', []],
  ] as const)('%s with the %s filter', (tag, filter, paths) => {
    expect([...notesOfTag(rows, tag, filter)]).toEqual(paths);
  });
});

const file = (path: string, mtime: number, ctime?: number): TreeNode => ({ name: path.slice(path.lastIndexOf('/') + 1), path, kind: 'file', mtime, ...(ctime ? { ctime } : {}) });
const tree: TreeNode = {
  name: 'ws', path: '', kind: 'directory', children: [
    file('note 10.md', 300, 100),
    { name: 'sub', path: 'sub', kind: 'directory', children: [file('sub/note 2.md', 150), file('sub/pic.png', 500)] },
    file('Note 1.md', 200, 400),
    file('untagged.md', 900),
  ],
};
const tagged = new Set(['note 10.md', 'sub/note 2.md', 'sub/pic.png', 'Note 1.md', 'gone.md']);

describe('the notes column order', () => {
  it.each([
    ['name, natural order ignoring case', 'name', 'asc', [], ['Note 1.md', 'sub/note 2.md', 'note 10.md', 'sub/pic.png']],
    ['name descending', 'name', 'desc', [], ['sub/pic.png', 'note 10.md', 'sub/note 2.md', 'Note 1.md']],
    ['modified, newest first', 'modified', 'desc', [], ['sub/pic.png', 'note 10.md', 'Note 1.md', 'sub/note 2.md']],
    ['created, else modified', 'created', 'asc', ['image'], ['note 10.md', 'sub/note 2.md', 'Note 1.md']],
  ])('%s', (_name, fileSort, fileSortDirection, treeHiddenTypes, paths) => {
    expect(tagNoteFiles(tree, tagged, { fileSort, fileSortDirection, treeHiddenTypes }).map((f) => f.path)).toEqual(paths);
  });
});
