import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { InstalledPluginRecord } from '../manager/manifest';
import type { PluginManager } from '../manager/manager';
import { testHosts } from './hosts';
import { IndexLoader, INDEX_CACHE_KEY, INDEX_FRESH_MS } from './index-loader';
import { compareVersions, entryCategory, mergedPlugins, parseRegistryIndex, sortEntries, validVersion, type PluginIndex, type PluginIndexEntry } from './registry-index';
import { sha256Hex } from './repo-fetch';
import { DownloadSources, type FetchLike } from './sources';
import { findUpdates, installFromEntry, updateInstalledPlugin } from './updates';
import { PluginMarket } from './market-state';
import { MarketStats } from './stats';

const O = 'http://127.0.0.1:9';

describe('index parsing', () => {
  it('reads entries with defaults, drops bad fields, and sets trust from the index, not the file', () => {
    const index = parseRegistryIndex({
      name: 'Mine', updatedAt: '2025-01-01', schemaVersion: 1,
      plugins: [
        { repo: 'a/b', trust: 'official', tags: [' x ', '', 3], sha256: { main: ' AB ' , manifest: ' ' }, stars: NaN, nameI18n: { en: 'B', zh: ' ' } },
        { repo: 'c/d', id: 'cd', name: 'CD', description: 'desc', stars: 4 },
        'junk', { id: 'no-repo' },
      ],
      themes: [{ repo: 't/x', version: ' 1.0 ', modes: ['dark', 'sepia'] }, { repo: 't/y' }],
    }, 'https://host/i.json', { now: 7 });
    expect(index).toMatchObject({ name: 'Mine', url: 'https://host/i.json', fetchedAt: 7 });
    expect(index.updatedAt).toBeUndefined();
    expect(index.plugins).toHaveLength(2);
    expect(index.plugins[0]).toEqual({
      repo: 'a/b', id: 'a.b', name: 'a.b', description: '', author: '', trust: 'community', indexUrl: 'https://host/i.json', indexName: 'Mine',
      tags: ['x'], sha256: { main: 'AB' }, nameI18n: { en: 'B' },
    });
    expect(index.themes).toEqual([expect.objectContaining({ id: 't.x', version: '1.0', theme: 'theme.css', manifest: 'manifest.json', modes: ['dark'] })]);
    const bare = parseRegistryIndex([{ repo: 'a/b' }], 'https://x/list.json', { official: true });
    expect(bare).toMatchObject({ name: 'https://x/list.json', plugins: [{ trust: 'official' }] });
  });

  it('merges indexes: one repository under two ids lists once, as the official index has it', () => {
    const official = parseRegistryIndex({ plugins: [{ repo: 'Me/Plug', id: 'plug' }] }, 'o', { official: true });
    const community = parseRegistryIndex({ plugins: [{ repo: 'me/plug', id: 'other' }, { repo: 'x/y', id: 'PLUG' }, { repo: 'z/z' }] }, 'c');
    expect(mergedPlugins([official, community]).map((e) => [e.id, e.trust])).toEqual([['plug', 'official'], ['z.z', 'community']]);
  });

  it.each([
    [{ category: 'data', name: 'Theme maker' }, 'data'],
    [{ name: 'AI writer' }, 'ai'],
    [{ name: 'Said hello' }, 'other'],
    [{ name: '写作助手' }, 'ai'],
    [{ name: 'Image uploader' }, 'files'],
    [{ name: 'x', tags: ['Mermaid'] }, 'visualization'],
    [{ name: 'Daily Calendar' }, 'navigation'],
    [{ name: 'Desk pet' }, 'fun'],
    [{ name: 'x', category: 'bogus', description: 'Slash menu' }, 'editing'],
  ])('guesses the category of %o', (fields, category) => {
    expect(entryCategory({ id: 'p', description: '', ...fields })).toBe(category);
  });

  it('compares versions by precedence, with a leading v and unparsable texts equal', () => {
    expect(compareVersions('v1.10.0', '1.9.9')).toBe(1);
    expect(compareVersions('1.0.0-beta', '1.0.0')).toBe(-1);
    expect(compareVersions('latest', '9.9.9')).toBe(0);
    expect(validVersion('latest')).toBeNull();
  });

  it('sorts by each order', () => {
    const now = Date.parse('2025-06-01');
    const e = (id: string, stars: number, pushedAt: string, installs = 0) => ({ id, name: id, stars, pushedAt, installs }) as PluginIndexEntry;
    const list = [e('b', 10, '2020-01-01'), e('a', 1, '2025-05-31', 50), e('c', 10, '2025-01-01'), e('d', 0, 'not a date')];
    const ids = (sort: Parameters<typeof sortEntries>[1]) => sortEntries(list, sort, now).map((x) => x.id);
    expect(ids('recommended')).toEqual(['c', 'b', 'a', 'd']);
    expect(ids('trending')).toEqual(['a', 'c', 'b', 'd']);
    expect(ids('installs')).toEqual(['a', 'c', 'b', 'd']);
    expect(ids('updated')).toEqual(['a', 'c', 'b', 'd']);
    expect(ids('name')).toEqual(['a', 'b', 'c', 'd']);
  });
});

const record = (id: string, version: string, extra: Partial<InstalledPluginRecord> = {}): InstalledPluginRecord => ({
  id, manifest: { id, name: id, version }, mainJs: 'x', styles: '', enabled: true, installedAt: 0, source: { kind: 'copy' }, ...extra,
});

describe('update candidates', () => {
  it('prefers trust over a higher version and skips what cannot be updated', () => {
    const official = parseRegistryIndex({ plugins: [{ repo: 'o/p', id: 'p', version: '1.2.5' }, { repo: 'o/q', id: 'q', version: 'latest' }] }, 'o', { official: true });
    const community = parseRegistryIndex({ plugins: [{ repo: 'c/p', id: 'p', version: '1.3.0' }, { repo: 'https://github.com/Me/R.git', id: 'renamed', version: '2.0.0' }] }, 'c');
    const installed = [
      record('p', '1.2.0'), record('q', '1.0.0'),
      record('r', '1.0.0', { origin: { repo: 'me/r' } }),
      record('linked', '0.1.0', { source: { kind: 'disk', dirId: 'd', subdir: 's' } }),
    ];
    const found = findUpdates(installed, [official, community]);
    expect(found.map((c) => [c.installed.id, c.latest, c.trust])).toEqual([['p', '1.2.5', 'official'], ['r', '2.0.0', 'community']]);
  });
});

// A package server and a manager that records what reaches it.
async function setup(files: Record<string, string>) {
  const table = new Map<string, string>();
  for (const [name, body] of Object.entries(files)) table.set(`${O}/raw/o/p/v1/${name}`, body);
  const fetch: FetchLike = async (url) => (table.has(url) ? new Response(table.get(url)) : new Response('', { status: 404 }));
  const sources = new DownloadSources({ fetch, hosts: testHosts(O), storage: null, log: { warn: () => {} } });
  const calls: unknown[][] = [];
  const manager = {
    update: async (...args: unknown[]) => (calls.push(['update', ...args]), record('p', '1.4.1')),
    install: async (...args: unknown[]) => (calls.push(['install', ...args]), record('p', '1.4.1')),
  } as unknown as PluginManager;
  return { sources, manager, calls };
}

const network = { mode: 'official' as const, customMirror: '' };
const entryOf = (fields: Record<string, unknown>) => parseRegistryIndex({ plugins: [{ repo: 'o/p', id: 'p', tag: 'v1', ...fields }] }, 'o', { official: true }).plugins[0]!;

describe('installing and updating from an index entry', () => {
  const manifest = (version: string, extra = {}) => JSON.stringify({ id: 'p', name: 'P', version, sdk: 1, ...extra });

  it('refuses a version mismatch before the manager is touched', async () => {
    const { sources, manager, calls } = await setup({ 'manifest.json': manifest('1.4.0'), 'main.js': 'x' });
    const candidate = { installed: record('p', '1.3.0'), entry: entryOf({ version: '1.4.1' }), latest: '1.4.1', trust: 'official' as const };
    await expect(updateInstalledPlugin(manager, sources, candidate, { network })).rejects.toThrow('Version mismatch: index 1.4.1, downloaded 1.4.0');
    expect(calls).toEqual([]);
  });

  it('asks about new permissions and hands a checked package with its origin to the manager', async () => {
    const { sources, manager, calls } = await setup({ 'manifest.json': manifest('1.4.1', { permissions: ['net', 'fs'] }), 'main.js': 'x' });
    const installed = record('p', '1.3.0', { manifest: { id: 'p', name: 'p', version: '1.3.0', permissions: ['fs'] } });
    const candidate = { installed, entry: entryOf({ version: '1.4.1' }), latest: '1.4.1', trust: 'official' as const };
    await expect(updateInstalledPlugin(manager, sources, candidate, { network, confirmPermissions: async () => false })).rejects.toThrow('Update cancelled');
    const asked: string[][] = [];
    const progress: number[] = [];
    await updateInstalledPlugin(manager, sources, candidate, { network, now: () => 5, onProgress: (v) => progress.push(v), confirmPermissions: async (p) => (asked.push(p), true) });
    expect(asked).toEqual([['net']]);
    expect(progress).toEqual([0.02, 0.05, 0.6, 0.7, 0.85, 1]);
    expect(calls).toHaveLength(1);
    expect(calls[0]![3]).toMatchObject({ type: 'index', repo: 'o/p', version: '1.4.1', trust: 'official', checkedAt: 5, sha256: { 'main.js': await sha256Hex('x') } });
  });

  it('installs only packages that carry the entry id, with complete digests that match', async () => {
    const { sources, manager, calls } = await setup({ 'manifest.json': manifest('1.0.0'), 'main.js': 'x' });
    await expect(installFromEntry(manager, sources, entryOf({ id: 'other', version: 'latest' }), { network })).rejects.toThrow(/other/);
    await expect(installFromEntry(manager, sources, entryOf({ sha256: { main: await sha256Hex('x') } }), { network })).rejects.toThrow('digests are incomplete');
    await expect(installFromEntry(manager, sources, entryOf({ id: 'graph' }), { network })).rejects.toThrow('内置插件');
    expect(calls).toEqual([]);
    await installFromEntry(manager, sources, entryOf({ version: 'latest', sha256: { manifest: await sha256Hex(manifest('1.0.0')), main: await sha256Hex('x') } }), { network });
    expect(calls.map((c) => c[0])).toEqual(['install']);
  });
});

describe('index loading', () => {
  function loaderWith(answer: () => Response | Promise<Response>, options: { online?: boolean; now?: number } = {}) {
    const map = new Map<string, unknown>();
    const kv = { get: async (k: string) => structuredClone(map.get(k)), set: async (k: string, v: unknown) => void map.set(k, structuredClone(v)), delete: async (k: string) => void map.delete(k) };
    let requests = 0;
    const sources = new DownloadSources({
      fetch: async () => (requests++, answer()), hosts: testHosts(O), storage: null, online: () => options.online ?? true, log: { warn: () => {} },
    });
    const announced: PluginIndex[] = [];
    const loader = new IndexLoader({
      sources, kv, now: () => options.now ?? 1_000_000_000, readBundled: async () => ({ name: 'Built in', plugins: [{ repo: 'b/b' }] }),
      announce: (i) => announced.push(i), log: { warn: () => {} },
    });
    return { loader, map, announced, requests: () => requests };
  }

  it('offline gives the built-in index without a request', async () => {
    const { loader, requests } = loaderWith(() => new Response('{}'), { online: false });
    const { indexes } = await loader.loadIndexes({ network: { mode: 'auto', customMirror: '' } });
    expect(indexes.map((i) => i.name)).toEqual(['Built in']);
    expect(indexes[0]!.plugins[0]!.trust).toBe('official');
    expect(requests()).toBe(0);
  });

  it('shows a stale cache at once and refreshes it in the background; a fresh one is kept', async () => {
    const now = 1_000_000_000;
    const { loader, map, announced, requests } = loaderWith(() => new Response(JSON.stringify({ name: 'New', plugins: [{ repo: 'n/n' }] })), { now });
    map.set(INDEX_CACHE_KEY, { [loader.officialAddress]: { name: 'Old', plugins: [{ repo: 'o/o' }], fetchedAt: now - INDEX_FRESH_MS - 1 } });
    const first = await loader.loadOfficialIndex({ network: { mode: 'official', customMirror: '' } });
    expect(first.name).toBe('Old');
    await vi_waitFor(() => announced.length === 1);
    expect(announced[0]!.name).toBe('New');
    const count = requests();
    expect((await loader.loadOfficialIndex({ network: { mode: 'official', customMirror: '' } })).name).toBe('New');
    expect(requests()).toBe(count);
  });
});

async function vi_waitFor(done: () => boolean): Promise<void> {
  for (let i = 0; i < 100 && !done(); i++) await new Promise((r) => setTimeout(r, 5));
  expect(done()).toBe(true);
}

describe('the index shipped among the assets', () => {
  const raw: unknown = JSON.parse(readFileSync('web/public/registry/index.json', 'utf8'));

  it('parses in full as the official index, every code file covered by a digest', () => {
    const file = raw as { schemaVersion: unknown; name: unknown; plugins: unknown[]; themes: unknown[] };
    expect([file.schemaVersion, typeof file.name, Array.isArray(file.plugins), Array.isArray(file.themes)]).toEqual([1, 'string', true, true]);
    const index = parseRegistryIndex(raw, 'bundled', { official: true, now: 1 });
    expect([index.plugins.length, index.themes.length]).toEqual([file.plugins.length, file.themes.length]);
    for (const entry of index.plugins) {
      expect([entry.trust, validVersion(entry.version ?? ''), !!entry.tag, !!entry.sha256?.manifest, !!entry.sha256?.main]).toEqual(['official', true, true, true, true]);
    }
    for (const entry of index.themes) expect([validVersion(entry.version), !!entry.sha256?.manifest, !!entry.sha256?.theme]).toEqual([true, true, true]);
  });

  it('is what the market shows offline, with the status saying so', async () => {
    const sources = new DownloadSources({ fetch: async () => { throw new Error('no request offline'); }, hosts: testHosts(O), storage: null, online: () => false });
    const loader = new IndexLoader({ sources, kv: { get: async () => undefined, set: async () => {}, delete: async () => {} }, readBundled: async () => raw });
    const market = new PluginMarket({
      manager: () => ({ list: async () => [] }) as unknown as PluginManager, sources, loader,
      stats: new MarketStats({ fetch: async () => new Response('', { status: 503 }), origin: O, storage: null }),
      network: () => ({ mode: 'auto', customMirror: '' }), confirmPermissions: async () => true, confirmTools: async () => true,
    });
    await market.check({ force: true, quiet: false });
    expect(market.status).toBe('Offline: showing the built-in index');
    expect(market.indexes.map((i) => [i.url, i.name])).toEqual([['bundled', (raw as { name: string }).name]]);
  });
});
