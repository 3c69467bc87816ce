import { describe, expect, it } from 'vitest';
import { buildTagTree, exactNotes, readSourceFilter, readTagList, rememberedTags, tagDrop, visibleTags, type TagRow, type TreeView } from './tag-tree';

const rows: TagRow[] = [
  { tag: 'Work/Plan', path: 'a.md', sources: ['inline'] },
  { tag: 'work/todo', path: 'b.md', sources: ['frontmatter'] },
  { tag: 'work', path: 'c.md', sources: ['inline'] },
  { tag: 'solo', path: 'c.md' },
  { tag: '', path: 'd.md' },
];
const view = (over: Partial<TreeView> = {}): TreeView => ({ filter: 'all', text: '', expanded: new Set(), pinned: new Set(), ...over });
const shape = (v: TreeView) => visibleTags(buildTagTree(rows), v).map((t) => `${'  '.repeat(t.depth)}${t.node.display} ${t.count}`);

describe('the tag tree', () => {
  it.each([
    ['case merged, spelled as first met', view({ expanded: new Set(['work']) }), ['Work 3', '  Work/Plan 1', '  work/todo 1', 'solo 1']],
    ['Properties filter drops inline-only tags and their notes', view({ filter: 'frontmatter', expanded: new Set(['work']) }), ['Work 1', '  work/todo 1']],
    ['filtering "todo" shows Work expanded', view({ text: ' TODO ' }), ['Work 3', '  work/todo 1']],
    ['pinned first', view({ pinned: new Set(['solo']) }), ['solo 1', 'Work 3']],
  ])('%s', (_name, v, expected) => {
    expect(shape(v)).toEqual(expected);
  });

  it('lists exact notes not counted by a child, per source', () => {
    const work = buildTagTree(rows).children.get('work')!;
    expect(exactNotes(work, 'all')).toEqual(['c.md']);
    expect(exactNotes(work, 'frontmatter')).toEqual([]);
  });
});

describe('tag drops', () => {
  const tree = buildTagTree([{ tag: 'a', path: 'x.md' }, { tag: 'a/b', path: 'y.md' }, { tag: 'c', path: 'z.md' }]);
  it.each([
    ['a/b onto the empty area renames to b', 'a/b', null, false, { kind: 'move', from: 'a/b', to: 'b' }],
    ['top-level a onto the empty area does nothing', 'a', null, false, { kind: 'none' }],
    ['a onto its own child does nothing', 'a', 'a/b', false, { kind: 'none' }],
    ['a onto itself does nothing', 'a', 'A', false, { kind: 'none' }],
    ['Ctrl-drag a onto c adds c/a to every note under a', 'a', 'c', true, { kind: 'copy', from: 'a', to: 'c/a', paths: ['x.md', 'y.md'] }],
  ] as const)('%s', (_name, from, target, copy, expected) => {
    expect(tagDrop(tree, from, target, copy)).toEqual(expected);
  });
});

describe('stored tag choices', () => {
  it('reads anything but the two sources as all, and malformed lists as empty', () => {
    expect([readSourceFilter('inline'), readSourceFilter('Inline'), readSourceFilter(null)]).toEqual(['inline', 'all', 'all']);
    expect([readTagList('{"a":1}'), readTagList('not json'), readTagList('["a",2,""]')]).toEqual([[], [], ['a']]);
    expect(rememberedTags(['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'], 'c')).toEqual(['c', 'a', 'b', 'd', 'e', 'f', 'g', 'h']);
    expect(rememberedTags(['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'], 'z')).toHaveLength(8);
  });
});
