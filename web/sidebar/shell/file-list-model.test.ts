import { describe, expect, it } from 'vitest';
import type { TreeNode } from '../../workspace/types';
import { excerptOf, listRows, previewBlocks, PreviewCache, sizeLabel, storedPreview, type ListOptions } from './file-list-model';

const file = (path: string, mtime = 0): TreeNode => ({ name: path.slice(path.lastIndexOf('/') + 1), path, kind: 'file', mtime });
const dir = (path: string, children: TreeNode[]): TreeNode => ({ name: path.slice(path.lastIndexOf('/') + 1), path, kind: 'directory', children });

const tree = dir('', [
  dir('Projects', [file('Projects/b.md'), file('Projects/projects.md'), file('Projects/a.png'), file('Projects/.hidden.md'), dir('Projects/Sub', [file('Projects/Sub/c.md')])]),
]);

const options = (over: Partial<ListOptions> = {}): ListOptions => ({
  folder: 'Projects',
  subfolders: false,
  hiddenTypes: [],
  nameFilter: '',
  tagFilter: '',
  dailyFolder: 'Daily',
  dailyFormat: 'YYYY-MM-DD',
  fileSort: 'name',
  fileSortDirection: 'asc',
  folderOrder: 'auto',
  ...over,
});

const paths = (rows: ReturnType<typeof listRows>) => rows.map((r) => (r.kind === 'group' ? `[${r.en}]` : r.folderNote ? `*${r.node.path}` : r.node.path));

describe('file list rows', () => {
  it('puts the folder note first unless a filter is set, and leaves hidden names and types out', () => {
    expect(paths(listRows(tree, options()))).toEqual(['*Projects/projects.md', 'Projects/a.png', 'Projects/b.md']);
    expect(paths(listRows(tree, options({ hiddenTypes: ['image'] })))).toEqual(['*Projects/projects.md', 'Projects/b.md']);
    expect(paths(listRows(tree, options({ nameFilter: 'PROJECTS.md' })))).toEqual(['Projects/projects.md']);
  });

  it('groups by folder with sub-folders, this folder first; a collapsed group keeps only its head', () => {
    expect(paths(listRows(tree, options({ subfolders: true })))).toEqual(['*Projects/projects.md', '[This folder]', 'Projects/a.png', 'Projects/b.md', '[Sub]', 'Projects/Sub/c.md']);
    expect(paths(listRows(tree, options({ subfolders: true }), new Set(['folder:Projects'])))).toEqual(['*Projects/projects.md', '[This folder]', '[Sub]', 'Projects/Sub/c.md']);
  });

  it('filters by a tag or its sub-tags, ignoring case', () => {
    const tags: Record<string, string[]> = { 'Projects/b.md': ['Work/Urgent'], 'Projects/projects.md': ['workshop'] };
    const rows = listRows(tree, options({ tagFilter: '#work', info: (path) => ({ tags: tags[path] ?? [] }) }));
    expect(paths(rows)).toEqual(['Projects/b.md']);
  });

  it('lists nothing for a folder that is gone', () => {
    expect(listRows(tree, options({ folder: 'Nope' }))).toEqual([]);
  });
});

describe('excerpts', () => {
  it.each([
    ['---\ntitle: x\n---\n# Head\n\nSome **bold** [[Target|link]] text.\n- item\n', { kind: 'text', text: 'Some bold link text. item' }],
    ['# Only a title\n', { kind: 'titleOnly' }],
    ['---\na: 1\n---\n', { kind: 'noText' }],
    ['```\ncode only\n```\n', { kind: 'noText' }],
    ['', { kind: 'empty' }],
  ])('%j', (text, expected) => {
    expect(excerptOf(previewBlocks(text), text.length)).toEqual(expected);
  });

  it('cuts at 180 characters with an ellipsis and reads at most the first 16384', () => {
    const excerpt = excerptOf(previewBlocks('x'.repeat(300)), 300);
    expect(excerpt).toEqual({ kind: 'text', text: `${'x'.repeat(180)}…` });
    const blocks = previewBlocks(`${'a'.repeat(16384)}\n\nlate words`);
    expect(blocks.map((b) => b.text).join(' ')).not.toContain('late');
  });

  it.each([
    [999, '~999 chars', '999 字'],
    [1234, '~1.2k chars', '1.2k 字'],
    [12345, '~12k chars', '12k 字'],
  ])('size %i', (chars, en, zh) => {
    expect(sizeLabel(chars, 'en')).toBe(en);
    expect(sizeLabel(chars, 'zh')).toBe(zh);
  });
});

describe('preview cache', () => {
  it('keeps the 400 newest in memory and answers only for the same modification time', () => {
    const cache = new PreviewCache();
    for (let i = 0; i < 401; i++) cache.set(`k${i}`, 1, []);
    expect(cache.size).toBe(400);
    expect(cache.get('k0', 1)).toBeNull();
    expect(cache.get('k1', 1)).toEqual([]);
    expect(cache.get('k1', 2)).toBeNull();
  });

  it('uses a stored record only as version 2 with the same modification time', () => {
    const blocks = [{ kind: 'text', text: 'x' }];
    expect(storedPreview({ v: 2, mtime: 5, blocks }, 5)).toEqual(blocks);
    expect(storedPreview({ v: 1, mtime: 5, blocks }, 5)).toBeNull();
    expect(storedPreview({ v: 2, mtime: 4, blocks }, 5)).toBeNull();
    expect(storedPreview([blocks], 5)).toBeNull();
    expect(storedPreview({ v: 2, mtime: 5, blocks: [{ kind: 'script', text: 1 }, ...blocks] }, 5)).toEqual(blocks);
  });
});
