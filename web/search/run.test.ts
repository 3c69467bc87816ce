import { describe, expect, it, vi } from 'vitest';
import { SearchIndex } from './full-text';
import { lineHits, runSearch, type MemoryDoc, type SearchRequest, type SearchSource } from './run';

const plain = { caseSensitive: false, wholeWord: false, regex: false };

function source(files: Record<string, string>, options: { indexed?: boolean; memory?: MemoryDoc[]; tags?: Record<string, string[]>; mtimes?: Record<string, number> } = {}) {
  const index = new SearchIndex();
  if (options.indexed) for (const [p, t] of Object.entries(files)) index.add(p, t);
  const readMany = vi.fn(async (paths: string[]) => new Map(paths.map((p) => [p, files[p] ?? null])));
  const src: SearchSource = {
    notes: async () => Object.keys(files).map((path) => ({ path, mtime: options.mtimes?.[path] ?? 0 })),
    memoryDocs: () => options.memory ?? [],
    readMany,
    index,
    tagsOf: (p) => options.tags?.[p] ?? [],
    now: () => 10 * 86_400_000,
  };
  return { src, readMany, index };
}

async function groups(req: Partial<SearchRequest> & { query: string }, src: SearchSource) {
  const out = await runSearch({ modes: plain, ...req }, src);
  if (out?.kind !== 'results') throw new Error(`no results: ${JSON.stringify(out)}`);
  return out;
}

describe('runSearch', () => {
  const files = {
    'one.md': 'alpha here\nand alpha again',
    'two.md': 'beta only',
    'three.md': 'beta with gamma',
    'gamma notes.md': 'beta in a note named gamma',
    'alpha.md': 'nothing inside',
  };

  it('"alpha | beta -gamma" finds alpha, and beta without gamma anywhere, names included', async () => {
    const out = await groups({ query: 'alpha | beta -gamma' }, source(files).src);
    const byKey = Object.fromEntries(out.groups.map((g) => [g.key, g]));
    expect(Object.keys(byKey).sort()).toEqual(['alpha.md', 'one.md', 'two.md']);
    expect(byKey['one.md']!.hits.map((h) => [h.line, h.from, h.to, h.offset])).toEqual([[1, 0, 5, 0], [2, 4, 9, 15]]);
    expect(byKey['alpha.md']).toMatchObject({ nameHit: true, titleHit: true, hits: [] });
    expect(byKey['two.md']).toMatchObject({ nameHit: false, titleHit: false });
  });

  it('reads at most 200 of 1,000 matching notes and says so', async () => {
    const many = Object.fromEntries(Array.from({ length: 1000 }, (_, i) => [`n/${String(i).padStart(4, '0')}.md`, 'needle']));
    const { src, readMany } = source(many);
    const out = await groups({ query: 'needle', modes: { ...plain, caseSensitive: true } }, src);
    expect(out.truncated).toBe(true);
    expect(out.groups).toHaveLength(200);
    expect(readMany).toHaveBeenCalledTimes(1);
    expect(readMany.mock.calls[0]![0]).toHaveLength(200);
  });

  it('says how many of the index hits it read, and reads them all when asked', async () => {
    const many = Object.fromEntries(Array.from({ length: 150 }, (_, i) => [`n${i}.md`, 'needle word']));
    const { src } = source(many, { indexed: true });
    const capped = await groups({ query: 'needle' }, src);
    expect(capped.groups).toHaveLength(120);
    expect(capped.limited).toEqual({ shown: 120, total: 150 });
    const all = await groups({ query: 'needle', all: true }, src);
    expect(all.groups).toHaveLength(150);
    expect(all.limited).toBeUndefined();
    const few = await groups({ query: 'needle', modes: { ...plain, caseSensitive: true }, all: true }, source({ ...many, ...Object.fromEntries(Array.from({ length: 300 }, (_, i) => [`m${i}.md`, 'needle'])) }).src);
    expect([few.truncated, few.groups.length]).toEqual([false, 450]);
  });

  it('answers through the native scan while a restored index builds its postings, and says so', async () => {
    const files = { 'a.md': 'needle', 'b.md': 'hay', 'c.md': 'needle too' };
    const { src, index } = source(files);
    index.restore(Object.entries(files).map(([path, text]) => ({ path, title: path, terms: text.split(' ') })) as never);
    expect(index.pendingRebuild).toBe(true);
    src.prefilter = vi.fn(async (paths: string[]) => paths.filter((p) => files[p as keyof typeof files].includes('needle')));
    src.quickScan = () => true;
    const out = await groups({ query: 'needle' }, src);
    expect(out.groups.map((g) => g.key).sort()).toEqual(['a.md', 'c.md']);
    expect(out.provisional).toBe(true);
    expect(index.pendingRebuild).toBe(true);
    // Without a quick scan the index answers from the restored terms; the postings go on
    // building in the background.
    src.quickScan = () => false;
    const built = await groups({ query: 'needle' }, src);
    expect(built.groups.map((g) => g.key).sort()).toEqual(['a.md', 'c.md']);
    expect([built.provisional, index.pendingRebuild]).toEqual([undefined, true]);
  });

  it('lets the prefilter narrow many notes before the 200 are picked', async () => {
    const many = Object.fromEntries(Array.from({ length: 500 }, (_, i) => [`${i}.md`, i >= 450 ? 'über' : 'nothing']));
    const { src } = source(many);
    src.prefilter = vi.fn(async (paths: string[]) => paths.filter((p) => Number.parseInt(p) >= 450));
    const out = await groups({ query: 'über', modes: { ...plain, wholeWord: true } }, src);
    expect(src.prefilter).toHaveBeenCalledWith(expect.any(Array), expect.any(RegExp), null);
    expect(out.truncated).toBe(false);
    expect(out.groups).toHaveLength(50);
  });

  it.each([
    ['a 600-character query', 'x'.repeat(600), plain, 'too-long'],
    ['an unsafe expression', '(a+)+', { ...plain, regex: true }, 'unsafe'],
    ['a broken expression', '(', { ...plain, regex: true }, 'syntax'],
  ])('refuses %s without reading a note', async (_name, query, modes, error) => {
    const { src, readMany } = source(files);
    expect(await runSearch({ query, modes }, src)).toEqual({ kind: 'error', error });
    expect(readMany).not.toHaveBeenCalled();
  });

  it('clears for an empty query without filters', async () => {
    expect(await runSearch({ query: '  ', modes: plain }, source(files).src)).toEqual({ kind: 'cleared' });
  });

  it('takes candidates from the index, plus unsaved open notes, untitled documents and unindexed notes', async () => {
    const { src, readMany, index } = source({ 'a.md': '搜索引擎', 'b.md': '无关', 'new.md': '搜索' }, { indexed: true });
    index.remove('new.md');
    const memory: MemoryDoc[] = [
      { key: 'b.md', path: 'b.md', name: 'b.md', text: '刚刚写下搜索', dirty: true },
      { key: 'u1', path: null, name: 'Untitled 1', text: '草稿里的搜索', dirty: true },
    ];
    src.memoryDocs = () => memory;
    const out = await groups({ query: '搜索' }, src);
    expect(out.groups.map((g) => g.key)).toEqual(['b.md', 'u1', 'new.md', 'a.md']);
    expect(readMany.mock.calls[0]![0].sort()).toEqual(['a.md', 'new.md']);
  });

  it('filters by tag with its sub-tags, folder and recent days; untitled documents only without tag or folder', async () => {
    const notes = { 'p/a.md': 'x', 'p/b.md': 'x', 'q/c.md': 'x', 'pp/d.md': 'x' };
    const tags = { 'p/a.md': ['Work/Urgent'], 'q/c.md': ['work'], 'pp/d.md': ['workshop'] };
    const memory: MemoryDoc[] = [{ key: 'u', path: null, name: 'Untitled', text: 'x', dirty: true }];
    const keys = async (req: Partial<SearchRequest>) =>
      (await groups({ query: 'x', ...req }, source(notes, { tags, memory, mtimes: { 'p/b.md': 9.5 * 86_400_000 } }).src)).groups.map((g) => g.key).sort();
    expect(await keys({ tag: 'work' })).toEqual(['p/a.md', 'q/c.md']);
    expect(await keys({ folder: 'p' })).toEqual(['p/a.md', 'p/b.md']);
    expect(await keys({ recent: 7 })).toEqual(['p/b.md', 'u']);
  });
});

describe('lineHits', () => {
  it('skips empty matches, keeps to the cap and reports offsets in the note', () => {
    expect(lineHits('ab\nxab', /b*/gu, 'p', 'p')).toMatchObject([{ line: 1, from: 1, to: 2, offset: 1 }, { line: 2, from: 2, to: 3, offset: 5 }]);
    expect(lineHits('a a a a', /a/gu, 'p', 'p', 3)).toHaveLength(3);
  });
});
