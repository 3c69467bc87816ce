import { describe, expect, it, vi } from 'vitest';
import { SearchIndex, indexTitle, snippet } from './full-text';

function indexOf(notes: Record<string, string>): SearchIndex {
  const index = new SearchIndex();
  for (const [path, text] of Object.entries(notes)) index.add(path, text);
  return index;
}

const notes = {
  'cn/run.md': '今天我们讨论搜索引擎的设计',
  'cn/alone.md': '一个字：搜 就这样',
  'cn/other.md': '完全无关的内容',
  'latin.md': 'The quick brown fox jumps',
  'ru.md': 'Привет, мир',
  'de.md': 'Über den Wolken',
  'title-only.md': '# Kubernetes notes\n\nnothing else here',
  'plain.md': 'just kubernetes mentioned in passing',
};

describe('SearchIndex.search', () => {
  const index = indexOf(notes);
  const paths = (q: string) => index.search(q).hits.map((h) => h.path).sort();

  it.each([
    ['a CJK pair', '搜索', ['cn/run.md']],
    ['a single CJK character inside runs and alone', '搜', ['cn/alone.md', 'cn/run.md']],
    ['a Latin word in any case', 'FOX', ['latin.md']],
    ['a Cyrillic word', 'Привет', ['ru.md']],
    ['a Latin word with a diacritic', 'Über', ['de.md']],
    ['a decomposed query', 'U\u0308ber', ['de.md']],
    ['nothing for a prefix', 'qui', []],
    ['nothing for punctuation only', '—', []],
  ])('finds %s', (_name, query, expected) => {
    expect(paths(query)).toEqual(expected);
  });

  it('counts distinct query tokens', () => {
    expect(index.search('fox fox brown').terms).toBe(2);
  });

  it('scores a note found by its title only at least 2 and marks it a title hit', () => {
    const hits = index.search('kubernetes').hits;
    const byPath = Object.fromEntries(hits.map((h) => [h.path, h]));
    expect(byPath['title-only.md']).toMatchObject({ titleHit: true });
    expect(byPath['title-only.md']!.score).toBeGreaterThanOrEqual(2);
    expect(byPath['plain.md']).toMatchObject({ titleHit: false, score: 1 });
    expect(hits[0]!.path).toBe('title-only.md');
  });

  it('finds a note whose title contains the token although its terms do not', () => {
    const idx = new SearchIndex();
    idx.addPrepared('a/Roadmap.md', ['unrelated'], 'Roadmap 2025', 10);
    expect(idx.search('roadmap').hits).toEqual([{ path: 'a/Roadmap.md', score: 3, titleHit: true }]);
    idx.addPrepared('b/Deploy-guide.md', ['other'], 'Runbook', 10);
    expect(idx.search('deploy').hits).toEqual([{ path: 'b/Deploy-guide.md', score: 3, titleHit: true }]);
    expect(idx.search('runbook roadmap').hits.map((h) => h.path)).toEqual(['a/Roadmap.md', 'b/Deploy-guide.md']);
  });

  it('keeps to the limit, best scores first, then path order', () => {
    const idx = indexOf({ 'b.md': 'x y', 'a.md': 'x y', 'c.md': 'x' });
    expect(idx.search('x y', 2).hits.map((h) => h.path)).toEqual(['a.md', 'b.md']);
  });

  it('picks the first notes by path among many tied at the lowest shown score', () => {
    // Scrambled paths, three scores: the limit cuts through the lowest of them.
    const idx = new SearchIndex();
    const paths = Array.from({ length: 400 }, (_, i) => `d${(i * 7919) % 400}/Ünit ${(i * 104729) % 997}.md`);
    paths.forEach((p, i) => idx.addPrepared(p, i % 5 === 0 ? ['x', 'y', 'z'] : i % 3 === 0 ? ['x', 'y'] : ['x'], 'T', 1));
    const byPath = new Intl.Collator().compare;
    const expected = [
      ...paths.filter((_, i) => i % 5 === 0).sort(byPath),
      ...paths.filter((_, i) => i % 5 !== 0 && i % 3 === 0).sort(byPath),
      ...paths.filter((_, i) => i % 5 !== 0 && i % 3 !== 0).sort(byPath),
    ];
    for (const limit of [0, 1, 50, 80, 150, 400, 500]) {
      const found = idx.search('x y z', limit);
      expect(found.hits.map((h) => h.path)).toEqual(expected.slice(0, limit));
      expect(found.total).toBe(400);
    }
    // Limits that are not whole counts: a fraction keeps its whole part, no number keeps none.
    expect(idx.search('x y z', 2.7).hits.map((h) => h.path)).toEqual(expected.slice(0, 2));
    expect(idx.search('x y z', Number.NaN).hits).toEqual([]);
  });

  it('forgets removed and replaced notes', () => {
    const idx = indexOf({ 'n.md': 'alpha beta' });
    idx.add('n.md', 'gamma');
    expect(idx.search('alpha').hits).toEqual([]);
    idx.remove('n.md');
    expect(idx.search('gamma').hits).toEqual([]);
    expect(idx.size).toBe(0);
    expect(idx.termCount).toBe(0);
  });
});

describe('restore', () => {
  const records = [
    { path: 'x.md', title: 'Xylophone', terms: ['music', '音乐'] },
    { path: 'y.md', title: '', terms: ['music'] },
  ];

  it('answers a search right after a restore from the stored terms, the postings left to the background', () => {
    const index = new SearchIndex();
    index.restore(records);
    expect(index.pendingRebuild).toBe(true);
    expect(index.search('music').hits.map((h) => h.path)).toEqual(['x.md', 'y.md']);
    expect(index.search('音').hits.map((h) => h.path)).toEqual(['x.md']);
    expect(index.search('mus').hits).toEqual([]);
    expect(index.pendingRebuild).toBe(true);
    expect(index.titleOf('y.md')).toBe('y');
    expect(index.titleOf('missing.md')).toBe('missing.md');
  });

  it('rebuilds in the background, again when notes change meanwhile', async () => {
    vi.useFakeTimers();
    try {
      const index = new SearchIndex();
      index.restore(records);
      await vi.advanceTimersByTimeAsync(599);
      expect(index.pendingRebuild).toBe(true);
      index.addPrepared('z.md', ['zebra'], 'Z', 5);
      await vi.advanceTimersByTimeAsync(10);
      index.addPrepared('w.md', ['walrus'], 'W', 5);
      await vi.advanceTimersByTimeAsync(2000);
      expect(index.pendingRebuild).toBe(false);
      expect([...index.postings.get('zebra') ?? []]).toEqual(['z.md']);
      expect([...index.postings.get('walrus') ?? []]).toEqual(['w.md']);
      expect(index.termsFor('x.md').sort()).toEqual(['music', '音乐']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a search during the background rebuild answers every note and lets the rebuild go on, each note posted once', async () => {
    // A clock that moves 1 ms at every look, so each slice posts only a few notes.
    let now = 0;
    const timers: (() => void)[] = [];
    const index = new SearchIndex({ setTimeout: (run) => timers.push(run), clearTimeout: () => {}, now: () => (now += 1) });
    const many = Array.from({ length: 200 }, (_, i) => ({ path: `n${i}.md`, title: `N${i}`, terms: `common t${i} 音乐` }));
    index.restore(many);
    timers.shift()!();
    for (let i = 0; i < 3; i++) {
      await Promise.resolve();
      timers.shift()?.();
    }
    expect(index.pendingRebuild).toBe(true);
    const hits = index.search('common').hits;
    expect(hits).toHaveLength(50);
    expect(new Set(hits.map((h) => h.score))).toEqual(new Set([1]));
    expect(index.search('t199').hits.map((h) => h.path)).toEqual(['n199.md']);
    expect(index.search('t19').hits.map((h) => h.path)).toEqual(['n19.md']);
    expect(index.search('音').hits).toHaveLength(50);
    expect(index.pendingRebuild).toBe(true);
    // The rebuild goes on in its slices to the end.
    for (let turn = 0; turn < 1000 && index.pendingRebuild; turn++) {
      timers.shift()?.();
      for (let i = 0; i < 3; i++) await Promise.resolve();
    }
    expect(index.pendingRebuild).toBe(false);
    expect(index.postings.get('common')).toHaveLength(200);
    expect(index.search('t199').hits.map((h) => h.path)).toEqual(['n199.md']);
  });

  it('takes terms packed as one text, in one Unicode form, without repeats', () => {
    const index = new SearchIndex();
    const decomposed = 'U\u0308ber';
    index.restore([
      { path: 'p.md', terms: 'music 音乐 music' },
      { path: 'q.md', terms: `${decomposed.toLowerCase()} über` },
      { path: 'e.md', terms: '' },
    ]);
    expect(index.termsFor('p.md')).toEqual(['music', '音乐']);
    expect(index.termsFor('q.md')).toEqual(['über']);
    expect(index.termsFor('e.md')).toEqual([]);
    expect(index.search('Über').hits.map((h) => h.path)).toEqual(['q.md']);
    expect(index.search('music').hits).toEqual([{ path: 'p.md', score: 1, titleHit: false }]);
  });

  it('takes a parse\'s tokens in one Unicode form, without repeats, however they come', () => {
    const index = new SearchIndex();
    index.addPrepared('a.md', ['u\u0308ber', 'über', 'x'], 'A', 1);
    index.addPrepared('b.md', new Set(['music', '音乐', 'music']), 'B', 1);
    index.addPrepared('c.md', ['x', 'x', 'y'], 'C', 1);
    expect(['a.md', 'b.md', 'c.md'].map((p) => index.termsFor(p))).toEqual([['über', 'x'], ['music', '音乐'], ['x', 'y']]);
    expect(index.search('Über').hits.map((h) => h.path)).toEqual(['a.md']);
    expect(index.search('音').hits.map((h) => h.path)).toEqual(['b.md']);
  });

  it('ignores malformed stored records', () => {
    const index = new SearchIndex();
    index.restore([{ path: 'ok.md', terms: ['fine', 3 as unknown as string] }, null as never, { title: 'no path' } as never]);
    expect(index.paths).toEqual(['ok.md']);
    expect(index.termsFor('ok.md')).toEqual(['fine']);
  });
});

describe('indexTitle and snippet', () => {
  it('takes the first heading within 80 lines, else the file name', () => {
    expect(indexTitle('a/Note.md', 'intro\n## Second level ##\n# Later')).toBe('Second level');
    expect(indexTitle('a/Note.md', `${'x\n'.repeat(80)}# Too late`)).toBe('Note');
  });

  it('prefers a body line over a heading and cuts around the find', () => {
    const text = `# Alpha heading\n${'w'.repeat(100)} alpha ${'z'.repeat(300)}`;
    const found = snippet(text, 'ALPHA', 60)!;
    expect(found.line).toBe(2);
    expect(found.text).toHaveLength(60);
    expect(found.text.indexOf('alpha')).toBe(20);
    expect(snippet('# Only alpha here', 'alpha')).toEqual({ line: 1, text: '# Only alpha here' });
    expect(snippet('nothing', 'alpha')).toBeNull();
  });
});
