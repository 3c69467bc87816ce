import { afterEach, describe, expect, it, vi } from 'vitest';
import { MetadataCache } from './metadata-cache';
import { Vault } from './vault';

afterEach(() => { vi.restoreAllMocks(); });

describe('vault listing', () => {
  it('sends a large listing\'s notices in slices, leaving out those a change in between made stale', async () => {
    const listing = Array.from({ length: 3000 }, (_, i) => ({ path: `n${i}.md`, mtime: 1, size: 1 }));
    const vault = new Vault({ list: async () => listing, read: async () => '' });
    // Every clock read moves 1 ms on: the notices pause every few files.
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => clock++);
    const seen: string[] = [];
    vault.on('create', (f) => seen.push(`create ${f.path}`));
    vault.on('delete', (f) => seen.push(`delete ${f.path}`));
    const refreshing = vault.refresh();
    // Between two slices the last note is deleted: its pending create notice is dropped.
    await vi.waitFor(() => expect(seen.length).toBeGreaterThan(0));
    vault.delete('n2999.md');
    await refreshing;
    expect(seen.filter((s) => s.startsWith('create'))).toHaveLength(2999);
    expect(seen.at(-1)).toBe('create n2998.md');
    expect(seen).toContain('delete n2999.md');
    expect(vault.getFile('n2999.md')).toBeNull();
  });
});

describe('a listing against the last one', () => {
  type Entry = { path: string; folder?: boolean; mtime?: number; size?: number };
  const last: Entry[] = [{ path: 'sub', folder: true }, { path: 'sub/a.md', mtime: 5, size: 10 }, { path: 'b.md', mtime: 6, size: 20 }];
  it.each<[string, boolean, (entries: Entry[]) => Entry[]]>([
    ['the same listing', false, (e) => e.map((x) => ({ ...x }))],
    ['a file\'s time', true, (e) => e.map((x) => (x.path === 'b.md' ? { ...x, mtime: 7 } : x))],
    ['a file\'s size', true, (e) => e.map((x) => (x.path === 'sub/a.md' ? { ...x, size: 11 } : x))],
    ['a file added', true, (e) => [...e, { path: 'c.md', mtime: 1, size: 1 }]],
    ['a file gone', true, (e) => e.filter((x) => x.path !== 'b.md')],
    ['an empty folder added', true, (e) => [{ path: 'empty', folder: true }, ...e]],
    ['a folder gone with its files', true, (e) => e.filter((x) => !x.path.startsWith('sub'))],
    ['the same files in another order', true, (e) => [e[0], e[2], e[1]]],
  ])('%s: changed %s', async (_, changed, edit) => {
    let entries = last;
    const vault = new Vault({ list: async () => entries, read: async () => '' });
    expect(await vault.refresh()).toBe(true);
    const notices: string[] = [];
    for (const event of ['create', 'modify', 'delete'] as const) vault.on(event, (f) => notices.push(`${event} ${f.path}`));
    entries = edit(last);
    expect(await vault.refresh()).toBe(changed);
    if (!changed) expect(notices).toEqual([]);
    expect(vault.getFiles().map((f) => `${f.path}@${f.stat.mtime}/${f.stat.size}`))
      .toEqual(entries.filter((x) => !x.folder).map((x) => `${x.path}@${x.mtime}/${x.size}`));
    expect(vault.getAbstractFileByPath('empty') !== null).toBe(entries.some((x) => x.path === 'empty'));
  });
});

describe('resolution notices', () => {
  it('tells resolved, then changed, a listener a task, skipping one removed meanwhile', async () => {
    const cache = new MetadataCache();
    const calls: string[] = [];
    cache.on('resolved', () => {
      calls.push('resolved 1');
      queueMicrotask(() => calls.push('microtask'));
    });
    const off = cache.on('resolved', () => calls.push('resolved 2'));
    cache.on('changed', () => calls.push('changed'));
    const announcing = cache.announceResolved();
    await new Promise((r) => setTimeout(r, 0));
    // The first listener and its own follow-up ran; the second waits for a task of its own.
    expect(calls).toEqual(['resolved 1', 'microtask']);
    off();
    await announcing;
    expect(calls).toEqual(['resolved 1', 'microtask', 'changed']);
  });
});
