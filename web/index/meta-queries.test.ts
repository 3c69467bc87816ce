import { describe, expect, it } from 'vitest';
import { extractMetadata, EMPTY_CACHE, type NoteMetadata } from './extract';
import { MetaQueries, type MetaCache } from './meta-queries';
import { makeFile } from './vault';

const texts: Record<string, string> = {
  'a.md': '---\nstatus: done\n---\n# Alpha\n- [ ] todo #Work\n[[b]]',
  'dir/b.md': '# Bee\n- [x] fine\n',
  'dir/sub/c.md': 'no heading #work',
  '.hidden/d.md': '#work',
  'raw.md': '## Not indexed yet',
};
const indexed = ['a.md', 'dir/b.md', 'dir/sub/c.md', '.hidden/d.md'];

function queries(live: Record<string, { path: string; resolved: boolean; count: number }[]> = {}) {
  const records = new Map<string, NoteMetadata>(indexed.map((p) => [p, extractMetadata(texts[p])]));
  const cache: MetaCache = {
    cache: records,
    getFileCache: (p) => records.get(p) ?? (EMPTY_CACHE as NoteMetadata),
    resolvedLinks: { 'a.md': { 'dir/b.md': 1 } },
    unresolvedLinks: { 'dir/b.md': { gone: 2 } },
    on: () => () => {},
  };
  const files = Object.keys(texts).map((p) => makeFile(p, { mtime: 5, size: texts[p].length }));
  return new MetaQueries({
    cache,
    vault: () => ({ getFile: (p) => files.find((f) => f.path === p) ?? null, getMarkdownFiles: () => files, read: async (f) => texts[f.path] }),
    liveOutgoing: (p) => live[p] ?? null,
    backlinks: (p) => (p === 'dir/b.md' ? [{ path: 'a.md' }] : []),
  });
}

describe('metadata queries', () => {
  it('reads headings from the cache, else from the text, else none', async () => {
    const q = queries();
    expect(await q.headings('a')).toEqual([{ level: 1, text: 'Alpha', pos: texts['a.md'].indexOf('# Alpha') }]);
    expect(await q.headings('raw.md')).toEqual([{ level: 2, text: 'Not indexed yet', pos: 0 }]);
    expect(await q.headings('missing')).toEqual([]);
  });

  it.each([
    [{}, ['a.md', 'dir/b.md', 'dir/sub/c.md', 'raw.md']],
    [{ folder: 'dir/' }, ['dir/b.md', 'dir/sub/c.md']],
    [{ tag: '#WORK' }, ['a.md', 'dir/sub/c.md']],
    [{ tag: 'work', frontmatter: { status: 'done' } }, ['a.md']],
  ])('index %j', (options, paths) => {
    expect(queries().index(options).map((r) => r.path)).toEqual(paths);
  });

  it('lists pages with links both ways, lightly when asked, and every task', () => {
    const q = queries();
    const b = q.pages({ folder: 'dir' }).find((p) => p.path === 'dir/b.md')!;
    expect(b).toMatchObject({ folder: 'dir', heading: 'Bee', ext: 'md', ctime: 5, inlinks: ['a.md'], outlinks: ['gone'] });
    expect(q.pages({ light: true })[0]).toMatchObject({ frontmatter: {}, tasks: [], outlinks: [], inlinks: [], tags: ['Work'] });
    expect(q.tasks().map((t) => [t.path, t.text, t.checked])).toEqual([['a.md', 'todo #Work', false], ['dir/b.md', 'fine', true]]);
  });

  it('answers the open note\'s outgoing links live, others from the cache', () => {
    const q = queries({ 'a.md': [{ path: 'new', resolved: false, count: 1 }] });
    expect(q.outgoing('a.md')).toEqual([{ path: 'new', subpath: '', resolved: false, count: 1 }]);
    expect(queries().outgoing('a.md')).toEqual([{ path: 'dir/b.md', subpath: '', resolved: true, count: 1 }]);
    expect(q.backlinks('dir/b.md')).toEqual([{ path: 'a.md', subpath: '', resolved: true, count: 1 }]);
  });
});

describe('link graph', () => {
  // a → b → c, d → a, a → gone (no file), .h/x → a (hidden), e alone.
  const paths = ['a.md', 'b.md', 'c.md', 'd.md', 'e.md', '.h/x.md'];
  const files = paths.map((p) => makeFile(p));
  const q = new MetaQueries({
    cache: {
      cache: new Map(),
      getFileCache: () => EMPTY_CACHE as NoteMetadata,
      resolvedLinks: { 'a.md': { 'b.md': 2, 'gone.md': 1 }, 'b.md': { 'c.md': 1, 'a.md': 1 }, 'd.md': { 'a.md': 1 }, '.h/x.md': { 'a.md': 1 } },
      unresolvedLinks: {},
      on: () => () => {},
    },
    vault: () => ({ getFile: (p) => files.find((f) => f.path === p) ?? null, getMarkdownFiles: () => files, read: async () => '' }),
    liveOutgoing: () => null,
    backlinks: () => [],
  });

  it('without a start lists every link between existing files once', () => {
    const g = q.graph();
    expect(g.edges).toEqual([{ from: 'a.md', to: 'b.md', count: 2 }, { from: 'b.md', to: 'c.md', count: 1 }, { from: 'b.md', to: 'a.md', count: 1 }, { from: 'd.md', to: 'a.md', count: 1 }]);
    expect(g.nodes.map((n) => n.path).sort()).toEqual(['a.md', 'b.md', 'c.md', 'd.md']);
    expect(g.nodes.find((n) => n.path === 'a.md')?.label).toBe('a');
  });

  it('walks both ways from a start note to the depth, meeting shared edges from both ends', () => {
    const one = q.graph({ from: 'a' });
    expect(one.nodes.map((n) => n.path)).toEqual(['a.md', 'b.md', 'd.md']);
    expect(one.edges).toEqual([{ from: 'a.md', to: 'b.md', count: 2 }, { from: 'b.md', to: 'a.md', count: 1 }, { from: 'd.md', to: 'a.md', count: 1 }]);
    const two = q.graph({ from: 'a.md', depth: 2 });
    expect(two.nodes.map((n) => n.path)).toEqual(['a.md', 'b.md', 'd.md', 'c.md']);
    // a ↔ b is met again from b's end in the second round.
    expect(two.edges.filter((e) => e.from === 'a.md' && e.to === 'b.md')).toHaveLength(2);
    expect(q.graph({ from: 'e', depth: 0 })).toEqual({ nodes: [{ path: 'e.md', label: 'e' }], edges: [] });
    expect(q.graph({ from: 'missing' })).toEqual({ nodes: [], edges: [] });
  });
});
