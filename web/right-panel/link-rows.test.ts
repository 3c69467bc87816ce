import 'fake-indexeddb/auto';
import { describe, expect, it } from 'vitest';
import { IGNORED_KEY, IgnoredTargets, backlinkRows, brokenLinkEntries, brokenTargetCount, liveOutgoingRows, type LinkCache } from './link-rows';
import type { LinkEntry } from '../index/extract';

const link = (line: number, context: string): LinkEntry => ({ link: 'x', original: '', displayText: '', linkPath: 'x', line, context });

function fakeCache(backlinks: Record<string, string[]>, files: string[] = []): LinkCache {
  return {
    resolvedLinks: {},
    unresolvedLinks: {},
    getBacklinks: (path) => (backlinks[path] ?? []).map((source, i) => ({ source, link: link(i, `line ${i}`), count: i + 1 })),
    getFirstLinkpathDest: (linkPath) => {
      const hit = files.find((f) => f === linkPath || f === `${linkPath}.md` || f.endsWith(`/${linkPath}.md`));
      return hit ? { path: hit } : null;
    },
  };
}

describe('link rows', () => {
  it('leaves a self-link out of the backlinks and carries line, context and count', () => {
    const rows = backlinkRows(fakeCache({ 'a.md': ['a.md', 'dir/b.md'] }), 'a.md');
    expect(rows).toEqual([{ path: 'dir/b.md', label: 'b', resolved: true, line: 1, context: 'line 1', count: 2 }]);
  });

  it('reads the open note\'s outgoing links from its text, grouped by target', () => {
    const cache = fakeCache({}, ['dir/Target.md']);
    const rows = liveOutgoingRows(cache, 'a.md', 'see [[Target|the target]] and [[Target]]\n\n[[Missing]] ![[Target]]');
    expect(rows).toEqual([
      { path: 'dir/Target.md', label: 'the target', resolved: true, line: 0, context: expect.any(String), count: 2 },
      { path: 'Missing', label: 'Missing', resolved: false, line: 2, context: '[[Missing]] ![[Target]]', count: 1 },
    ]);
  });
});

describe('broken links', () => {
  const unresolved = { 'a.md': { gone: 1, typo: 3 }, 'b.md': { gone: 2 }, 'deleted.md': { typo: 1, other: 1 } };

  it('groups targets by source count, skipping missing sources and ignored targets', () => {
    const exists = (p: string) => p !== 'deleted.md';
    expect(brokenLinkEntries(unresolved, exists, new Set())).toEqual([
      { target: 'gone', sources: [{ path: 'b.md', count: 2 }, { path: 'a.md', count: 1 }] },
      { target: 'typo', sources: [{ path: 'a.md', count: 3 }] },
    ]);
    expect(brokenLinkEntries(unresolved, exists, new Set(['gone'])).map((e) => e.target)).toEqual(['typo']);
    // The counter's count agrees with the list, ignored targets and deleted sources left out.
    for (const ignoredSet of [new Set<string>(), new Set(['gone']), new Set(['gone', 'typo'])]) {
      expect(brokenTargetCount(unresolved, exists, ignoredSet)).toBe(brokenLinkEntries(unresolved, exists, ignoredSet).length);
    }
    expect(brokenTargetCount({ 'a.md': { '': 1, zero: 0 } }, () => true, new Set())).toBe(0);
  });

  it('keeps ignored targets across a restart and reads a malformed record as none', async () => {
    const { kv } = await import('../workspace/idb');
    const first = new IgnoredTargets(kv);
    await first.add('gone');
    const second = new IgnoredTargets(kv);
    await second.load();
    expect([...second.set]).toEqual(['gone']);
    for (const bad of [{ 0: 'gone' }, 'gone', null, [1, null]]) {
      await kv.set(IGNORED_KEY, bad);
      const store = new IgnoredTargets(kv);
      await store.load();
      expect(store.set.size).toBe(0);
    }
  });
});

describe('the broken-link counter and dialog', () => {
  it('titles the count, hides at zero and drops an ignored target at once', async () => {
    const { BrokenLinks } = await import('./broken-links');
    const memory = new Map<string, unknown>();
    const ignored = new IgnoredTargets({ get: async (k) => memory.get(k), set: async (k, v) => void memory.set(k, v) });
    let enabled = true;
    let dialog: HTMLElement | null = null;
    const unresolved = { 'a.md': { gone: 1 } as Record<string, number>, 'b.md': Object.fromEntries(Array.from({ length: 10 }, (_, i) => [`t${i}`, 1])) };
    const sources = Object.fromEntries(Array.from({ length: 10 }, (_, i) => [`s${i}.md`, { many: 1 }]));
    const broken = new BrokenLinks(document, {
      entries: (set) => brokenLinkEntries({ ...unresolved, ...sources }, () => true, set),
      enabled: () => enabled,
      open: () => {},
      modal: async (options) => { dialog = options.body as HTMLElement; },
    }, ignored);
    await ignored.load();
    broken.renderUnresolved();
    expect(broken.counter.hidden).toBe(false);
    expect(broken.counter.title).toBe('12 link targets not found - click to review');
    await broken.showDialog();
    const rows = dialog!.querySelectorAll('.broken-link-row');
    expect(rows[0].querySelector('.broken-link-count')?.textContent).toBe('10 note(s) reference it');
    expect(rows[0].querySelectorAll('.broken-link-source').length).toBe(8);
    expect(rows[0].querySelector('.broken-link-more')?.textContent).toBe('2 more…');
    for (const target of ['many', 'gone', ...Array.from({ length: 9 }, (_, i) => `t${i}`)]) await ignored.add(target);
    broken.renderUnresolved();
    expect(broken.counter.title).toBe('1 link target not found - click to review');
    expect(memory.get(IGNORED_KEY)).toHaveLength(11);
    enabled = false;
    broken.renderUnresolved();
    expect(broken.counter.hidden).toBe(true);
  });
});
