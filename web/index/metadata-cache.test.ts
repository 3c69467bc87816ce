import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { INDEX_MAX_NOTE_BYTES, MetadataCache } from './metadata-cache';
import { Vault, type VaultSource, normalizeVaultPath } from './vault';

/** An in-memory workspace: file order is tree order. */
function workspace(files: Record<string, string>) {
  const texts = new Map(Object.entries(files));
  const stat = (p: string) => ({ mtime: 1, size: texts.get(p)!.length });
  const source: VaultSource & { reads: number } = {
    reads: 0,
    list: async () => [...texts.keys()].map((path) => ({ path, ...stat(path) })),
    read: async (path) => {
      source.reads++;
      const t = texts.get(path);
      if (t === undefined) throw new Error('missing');
      return t;
    },
  };
  const vault = new Vault(source);
  const metadata = new MetadataCache();
  metadata.bindVault(vault);
  return { texts, vault, metadata, source };
}

async function indexed(files: Record<string, string>) {
  const w = workspace(files);
  await w.vault.refresh();
  w.metadata.finishRestore();
  await vi.advanceTimersByTimeAsync(200);
  return w;
}

beforeEach(() => { vi.useFakeTimers(); });
afterEach(() => { vi.useRealTimers(); });

describe('link resolution', () => {
  const files = {
    'Note.md': '', 'a/Note.md': '', 'a/b/Note.md': '', 'a/b/c.md': '',
    'x/Only.md': '', 'y/Only.md': '', 'img/Photo.png': '', 'pics/photo.PNG': '',
    'Dr. Smith.md': '', 'v1.2 notes.md': '', 'z/Root.md': '', 'Sub.md': '',
    'Proj.md': '---\naliases: [Project X, Other]\n---\n', 'file.pdf': '',
  };

  it.each([
    ['Note', 'a/b/c.md', 'a/b/Note.md'],
    ['Note', 'a/x.md', 'a/Note.md'],
    ['Note', 'q.md', 'Note.md'],
    ['Note#Head', 'a/b/c.md', 'a/b/Note.md'],
    ['/Note', 'a/b/c.md', 'Note.md'],
    ['/Root', 'a/b/c.md', 'z/Root.md'],
    ['b/c', 'a/x.md', 'a/b/c.md'],
    ['Only', 'elsewhere/n.md', 'x/Only.md'],
    ['Photo.PNG', 'a/b/c.md', 'img/Photo.png'],
    ['file.pdf', 'a/b/c.md', 'file.pdf'],
    ['Dr. Smith', 'a/b/c.md', 'Dr. Smith.md'],
    ['v1.2 notes', 'a/b/c.md', 'v1.2 notes.md'],
    ['project x', 'a/b/c.md', 'Proj.md'],
    ['../Note.md', 'a/b/c.md', 'a/Note.md'],
    ['../../Note', 'a/b/c.md', 'Note.md'],
    ['Missing', 'a/b/c.md', null],
    ['Project X.png', 'a/b/c.md', null],
    ['', 'a/b/c.md', null],
  ])('%j from %s → %s', async (link, source, expected) => {
    const { metadata } = await indexed(files);
    expect(metadata.getFirstLinkpathDest(link, source)?.path ?? null).toBe(expected);
  });
});

describe('vault paths', () => {
  it.each([
    ['a/b.md', 'a/b.md'], ['', ''], ['.', ''], ['./a.md', 'a.md'], ['a/./b.md', 'a/b.md'], ['a/.', 'a'],
    ['/a.md', 'a.md'], ['a/', 'a'], ['a//b', 'a/b'], ['a\\b.md', 'a/b.md'], ['.hidden/x.md', '.hidden/x.md'],
    ['a/..', 'a/..'], ['a/.b/c', 'a/.b/c'], ['笔记/索引.md', '笔记/索引.md'],
  ])('%j normalises to %j', (path, expected) => {
    expect(normalizeVaultPath(path)).toBe(expected);
  });
});

describe('link tables', () => {
  it('counts resolved and unresolved links, backlinks and block backlinks', async () => {
    const { metadata } = await indexed({
      'A.md': '[[B]] [[B#^blk]] ![[B]] [[Nowhere]]\n',
      'B.md': 'para ^blk\n',
      '.hidden/C.md': '[[B]]',
    });
    expect(metadata.resolvedLinks['A.md']).toEqual({ 'B.md': 3 });
    expect(metadata.unresolvedLinks['A.md']).toEqual({ Nowhere: 1 });
    expect(metadata.getOutgoing('A.md')).toEqual([{ path: 'B.md', count: 3 }]);
    expect(metadata.getBacklinks('B.md').map((b) => [b.source, b.link?.link, b.count])).toEqual([['A.md', 'B', 3]]);
    expect(metadata.blockBacklinks('B.md', 'blk')).toEqual([{ src: 'A.md', line: 0 }]);
    expect(metadata.hasUnresolvedLinks).toBe(true);
  });

  it('turns links to a deleted note unresolved and resolves them 80 ms after it returns', async () => {
    const { metadata, vault, texts } = await indexed({ 'A.md': '[[B]]', 'B.md': 'b' });
    vault.delete('B.md');
    texts.delete('B.md');
    expect(metadata.unresolvedLinks['A.md']).toEqual({ B: 1 });
    expect(metadata.getBacklinks('B.md')).toEqual([]);
    const resolved = vi.fn();
    metadata.on('resolved', resolved);
    texts.set('sub/B.md', 'again');
    vault.create('sub/B.md', { mtime: 2, size: 5 });
    await vi.advanceTimersByTimeAsync(79);
    expect(metadata.resolvedLinks['A.md']).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(metadata.resolvedLinks['A.md']).toEqual({ 'sub/B.md': 1 });
    expect(resolved).toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(200);
    expect(metadata.paths).toContain('sub/B.md');
    expect(metadata.unresolvedSources).toBe(0);
  });

  it('finds a backlink\'s first link again after its note changed, and drops it when the link goes', async () => {
    const { metadata, vault, texts } = await indexed({ 'A.md': '[[B]]', 'B.md': 'b', 'C.md': '[[B]]' });
    expect(metadata.getBacklinks('B.md').map((b) => [b.source, b.link?.line])).toEqual([['A.md', 0], ['C.md', 0]]);
    texts.set('A.md', 'x\n\n[[B]]');
    vault.modify('A.md', { mtime: 2, size: 8 });
    await vi.advanceTimersByTimeAsync(400);
    expect(metadata.getBacklinks('B.md').map((b) => [b.source, b.link?.line])).toEqual([['C.md', 0], ['A.md', 2]]);
    texts.set('C.md', 'no link');
    vault.modify('C.md', { mtime: 2, size: 7 });
    await vi.advanceTimersByTimeAsync(400);
    expect(metadata.getBacklinks('B.md').map((b) => b.source)).toEqual(['A.md']);
  });

  it('retargets links when a note is renamed', async () => {
    const { metadata, vault, texts } = await indexed({ 'A.md': '[[B]]', 'B.md': 'b' });
    texts.set('C.md', 'b');
    texts.delete('B.md');
    vault.rename('B.md', 'C.md');
    expect(metadata.unresolvedLinks['A.md']).toEqual({ B: 1 });
    await vi.advanceTimersByTimeAsync(200);
    expect(metadata.paths.sort()).toEqual(['A.md', 'C.md']);
  });
});

describe('change notices', () => {
  it.each([false, true])('parses a note edited during its parse again in the next flush (parses ahead: %s)', async (ahead) => {
    const { metadata, vault, texts } = await indexed({ 'A.md': '[[B]]', 'B.md': '' });
    metadata.parseAhead = () => ahead;
    let release!: () => void;
    metadata.parseFile = async (path, text) => {
      if (text === '[[C]]') {
        texts.set('A.md', '[[D]]');
        vault.modify('A.md', { mtime: 3, size: 5 });
        await new Promise<void>((r) => { release = r; });
      }
      const { parseNote } = await import('./extract');
      return parseNote(path, text);
    };
    texts.set('A.md', '[[C]]');
    vault.modify('A.md', { mtime: 2, size: 5 });
    await vi.advanceTimersByTimeAsync(200);
    release();
    await vi.advanceTimersByTimeAsync(400);
    expect(metadata.getFileCache('A.md').links.map((l) => l.link)).toEqual(['D']);
  });

  it('asks for a whole group of parses at once when they run off the main thread, and keeps their order', async () => {
    const files = Object.fromEntries(Array.from({ length: 20 }, (_, i) => [`n${i}.md`, `[[n${(i + 1) % 20}]]`]));
    const { metadata, vault } = workspace(files);
    await vault.refresh();
    const { parseNote } = await import('./extract');
    let inFlight = 0, most = 0;
    const parsed: string[] = [];
    metadata.parseAhead = () => true;
    metadata.parseFile = async (path, text) => {
      most = Math.max(most, ++inFlight);
      await new Promise((r) => setTimeout(r, 5));
      inFlight--;
      return parseNote(path, text);
    };
    metadata.onParsed = (path) => parsed.push(path);
    metadata.finishRestore();
    await vi.advanceTimersByTimeAsync(1000);
    expect(most).toBeGreaterThanOrEqual(16);
    expect(parsed).toEqual(Object.keys(files));
    expect(metadata.resolvedLinks['n3.md']).toEqual({ 'n4.md': 1 });
  });

  it('keeps the records the workers also deflated packed and resolves their links from the targets sent beside them, the active note\'s unpacked', async () => {
    const files = { 'A.md': '[[B]] #a', 'B.md': '---\naliases: [Bee]\n---\n[[A]]' };
    const { packParse, parseNote, unpackParse } = await import('./extract');
    // Deflating runs on the platform's streams, which need real timers.
    vi.useRealTimers();
    const packed = new Map(await Promise.all(Object.entries(files).map(async ([p, t]) => [p, await packParse(parseNote(p, t))] as const)));
    vi.useFakeTimers();
    const { metadata, vault } = workspace(files);
    await vault.refresh();
    metadata.parseFile = (path) => unpackParse(packed.get(path)!);
    metadata.prioritize('A.md');
    // The link pass reads the targets sent beside the packed record, never the record itself.
    const unpacked: string[] = [];
    const get = metadata.cache.get.bind(metadata.cache);
    metadata.cache.get = (path) => { if (metadata.cache.isPacked(path)) unpacked.push(path); return get(path); };
    metadata.finishRestore();
    await vi.advanceTimersByTimeAsync(400);
    expect(unpacked).toEqual([]);
    expect(metadata.resolvedLinks).toEqual({ 'A.md': { 'B.md': 1 }, 'B.md': { 'A.md': 1 } });
    expect([metadata.cache.isPacked('A.md'), metadata.cache.isPacked('B.md')]).toEqual([false, true]);
    expect(metadata.tagsOf('A.md')).toEqual(['a']);
    expect(metadata.getFirstLinkpathDest('Bee', 'A.md')?.path).toBe('B.md');
    expect(metadata.cache.isPacked('B.md')).toBe(true);
    expect(metadata.getBacklinks('A.md').map((b) => [b.source, b.link?.link])).toEqual([['B.md', 'A']]);
    expect(metadata.getFileCache('B.md').frontmatter?.aliases).toEqual(['Bee']);
  });

  it('reads nothing for notes whose stamp still matches and skips failed reads', async () => {
    const { metadata, vault, source, texts } = await indexed({ 'A.md': '#one', 'B.md': 'b' });
    const reads = source.reads;
    await vault.refresh();
    await vi.advanceTimersByTimeAsync(200);
    expect(source.reads).toBe(reads);
    texts.delete('A.md');
    vault.modify('A.md', { mtime: 5, size: 1 });
    await vi.advanceTimersByTimeAsync(200);
    expect(metadata.getFileCache('A.md').tags.map((t) => t.tag)).toEqual(['one']);
  });

  it('reports progress from 0 for ten or more notes and ends inactive', async () => {
    const files = Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`n${i}.md`, `[[n${i + 1}]]`]));
    const w = workspace(files);
    const progress: { active: boolean; done: number; total: number }[] = [];
    w.metadata.on('index-progress', (p) => progress.push(p as never));
    await w.vault.refresh();
    w.metadata.finishRestore();
    await vi.advanceTimersByTimeAsync(500);
    expect(progress[0]).toEqual({ active: true, done: 0, total: 12 });
    expect(progress.at(-1)).toEqual({ active: false, done: 12, total: 12 });
    expect(w.metadata.getBacklinks('n5.md').map((b) => b.source)).toEqual(['n4.md']);
  });
});

describe('restore', () => {
  it('reuses stored records and resolutions whose stamps match', async () => {
    const first = await indexed({ 'A.md': '[[B]]', 'B.md': 'b' });
    const records = first.metadata.paths.map((path) => ({ path, ...first.metadata.stamps.get(path)!, cache: first.metadata.getFileCache(path) }));
    expect(first.metadata.drainResolutionDirty().sort()).toEqual(['A.md', 'B.md']);
    const resolutions = first.metadata.storedResolutions();
    expect(resolutions.map((r) => r.path).sort()).toEqual(['A.md', 'B.md']);

    const second = workspace({ 'A.md': '[[B]]', 'B.md': 'b' });
    second.metadata.restore([...records, { path: '.h/x.md', mtime: 1, size: 1, cache: records[0].cache }]);
    expect(second.metadata.restoreResolutions([...resolutions, { ...resolutions[0], mtime: 9 }])).toBe(2);
    expect(second.metadata.pathsNeedingResolution()).toEqual([]);
    await second.vault.refresh();
    second.metadata.finishRestore();
    await vi.advanceTimersByTimeAsync(300);
    expect(second.source.reads).toBe(0);
    expect(second.metadata.parsedSinceRestore).toBe(0);
    expect(second.metadata.getBacklinks('B.md').map((b) => [b.source, b.link?.link, b.count])).toEqual([['A.md', 'B', 1]]);
  });
});

describe('notes over the size limit', () => {
  it('are never read or parsed, and say so once in the log', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    const w = workspace({ 'Small.md': 'links to [[Huge]]', 'Huge.md': '' });
    const list = w.source.list;
    w.source.list = async () => (await list()).map((e) => (e.path === 'Huge.md' ? { ...e, size: INDEX_MAX_NOTE_BYTES + 1 } : e));
    const read = vi.spyOn(w.source, 'read');
    await w.vault.refresh();
    w.metadata.finishRestore();
    await vi.advanceTimersByTimeAsync(200);
    expect(read.mock.calls.map(([path]) => path)).toEqual(['Small.md']);
    expect(w.metadata.getFileCache('Small.md')?.links?.[0]?.link).toBe('Huge');
    expect(info.mock.calls.filter(([line]) => String(line).startsWith('[index] skipped Huge.md'))).toHaveLength(1);
  });
});
