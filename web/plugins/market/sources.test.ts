import { describe, expect, it, vi } from 'vitest';
import { testHosts } from './hosts';
import { fetchPluginRepo, sha256Hex, normaliseRepo } from './repo-fetch';
import { DownloadSources, OFFLINE_TEXT, PROXY_RANKING_KEY, SOURCE_RANKING_KEY, type FetchLike, type NetworkSetting } from './sources';

const O = 'http://127.0.0.1:9';
const hosts = testHosts(O);
const repo = { owner: 'me', repo: 'plug' };

type Answer = { status?: number; body?: string; headers?: Record<string, string> } | 'fail';

/** A fetch answering from a table of addresses; unknown addresses are 404s. */
function fakeFetch(table: Record<string, Answer>) {
  const calls: string[] = [];
  const fetch: FetchLike = async (input) => {
    calls.push(input);
    const answer = table[input];
    if (answer === 'fail') throw new TypeError('network down');
    if (!answer) return new Response('missing', { status: 404 });
    return new Response(answer.body ?? '', { status: answer.status ?? 200, headers: answer.headers });
  };
  return { fetch, calls };
}

function memoryStorage(init: Record<string, string> = {}) {
  const map = new Map(Object.entries(init));
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

function makeSources(table: Record<string, Answer>, extra: { now?: () => number; online?: () => boolean; storage?: ReturnType<typeof memoryStorage> } = {}) {
  const fake = fakeFetch(table);
  const sources = new DownloadSources({ fetch: fake.fetch, hosts, storage: extra.storage ?? memoryStorage(), now: extra.now, online: extra.online, log: { warn: () => {} } });
  return { sources, ...fake };
}

const raw = (file: string, ref = 'HEAD') => `${O}/raw/me/plug/${ref}/${file}`;
const cdn = (file: string, ref?: string) => `${O}/cdn/gh/me/plug${ref ? `@${ref}` : ''}/${file}`;
const proxy = (n: number, address: string) => `${O}/proxy${n}/${address}`;

describe('source lists', () => {
  const { sources } = makeSources({});
  const custom = (mode: NetworkSetting['mode']): NetworkSetting => ({ mode, customMirror: 'https://mirror.example' });
  it.each([
    ['official', [raw('a.js')]],
    ['mirror', [cdn('a.js'), `https://mirror.example/${raw('a.js')}`, proxy(1, raw('a.js')), proxy(2, raw('a.js')), proxy(3, raw('a.js'))]],
    ['custom', [`https://mirror.example/${raw('a.js')}`, cdn('a.js'), proxy(1, raw('a.js')), proxy(2, raw('a.js')), proxy(3, raw('a.js')), raw('a.js')]],
    ['auto', [cdn('a.js'), `https://mirror.example/${raw('a.js')}`, proxy(1, raw('a.js')), proxy(2, raw('a.js')), proxy(3, raw('a.js')), raw('a.js')]],
  ] as const)('repository file in mode %s', (mode, expected) => {
    expect(sources.repoFileSources(custom(mode), repo, undefined, 'a.js')).toEqual(expected);
  });

  it('builds the index lists per mode, without a blank custom mirror', () => {
    const idx = 'registry/index.json';
    const site = `${O}/site/${idx}`;
    const pages = `${O}/pages/velk/${idx}`;
    expect(sources.officialIndexSources({ mode: 'official', customMirror: '' })).toEqual([site, pages]);
    const auto = sources.officialIndexSources({ mode: 'auto', customMirror: '' });
    expect(auto.slice(0, 3)).toEqual([`${O}/cdn/gh/velk-editor/velk@gh-pages/${idx}`, site, pages]);
    expect(auto).toHaveLength(6);
    expect(sources.communityIndexSources({ mode: 'official', customMirror: '' })).toEqual([
      `${O}/cdn/gh/velk-editor/community-plugins@gh-pages/index.json`,
      `${O}/raw/velk-editor/community-plugins/gh-pages/index.json`,
    ]);
  });

  it('orders the official index list by a valid source ranking', () => {
    const now = 1_000_000;
    const storage = memoryStorage();
    const { sources: ranked } = makeSources({}, { now: () => now, storage });
    const list = ranked.officialIndexSources({ mode: 'official', customMirror: '' });
    storage.map.set('velk.source-ranking', JSON.stringify([
      { source: list[0], ok: false, ms: 5, at: now - 1000 },
      { source: list[1], ok: true, ms: 50, at: now - 1000 },
    ]));
    expect(ranked.officialIndexSources({ mode: 'official', customMirror: '' })).toEqual([list[1], list[0]]);
  });
});

describe('fetch with fall-back', () => {
  it('falls back past failures, remembers the good source, and keeps the status on the error', async () => {
    const a = `${O}/a`, b = `${O}/b`, c = `${O}/c`;
    const { sources, calls } = makeSources({ [a]: 'fail', [b]: { body: '{"x":1}' }, [c]: { status: 500 } });
    expect(await sources.fetchJson('k', [a, b, a])).toEqual({ value: { x: 1 }, source: b });
    calls.length = 0;
    await sources.fetchJson('k', [a, b]);
    expect(calls).toEqual([b]);
    await expect(sources.fetchText('other', [c])).rejects.toMatchObject({ message: 'HTTP 500', status: 500 });
    await expect(sources.fetchText('none', [])).rejects.toThrow('所有下载源都不可用');
  });

  it('rejects bad JSON and over-size bodies, declared or read', async () => {
    const { sources } = makeSources({
      [`${O}/j`]: { body: 'nope' },
      [`${O}/big`]: { body: 'x'.repeat(11) },
      [`${O}/declared`]: { body: 'x', headers: { 'content-length': '99' } },
      [`${O}/utf8`]: { body: '中文' },
    });
    await expect(sources.fetchJson('j', [`${O}/j`])).rejects.toThrow(`不是合法 JSON：${O}/j`);
    await expect(sources.fetchBytes('b', [`${O}/big`], { maxBytes: 10 })).rejects.toThrow('文件超出大小限制');
    await expect(sources.fetchText('d', [`${O}/declared`], { maxBytes: 10 })).rejects.toThrow('文件超出大小限制');
    await expect(sources.fetchText('u', [`${O}/utf8`], { maxBytes: 5 })).rejects.toThrow('文件超出大小限制');
  });

  it('stops at a 404 when asked', async () => {
    const { sources, calls } = makeSources({ [`${O}/later`]: { body: 'ok' } });
    await expect(sources.fetchText('s', [`${O}/gone`, `${O}/later`], { stopOnNotFound: true })).rejects.toThrow('HTTP 404');
    expect(calls).toEqual([`${O}/gone`]);
  });

  it('fails at once offline and probes nothing', async () => {
    const { sources, calls } = makeSources({ [`${O}/a`]: { body: 'x' } }, { online: () => false });
    await expect(sources.fetchText('k', [`${O}/a`])).rejects.toThrow('当前处于离线状态');
    expect(await sources.rankProxies(true)).toEqual([]);
    expect(await sources.measureIndexSources({ mode: 'auto', customMirror: '' })).toEqual([]);
    expect(calls).toEqual([]);
  });
});

describe('proxy ranking', () => {
  const probe = (n: number) => proxy(n, `${O}/raw/velk-editor/velk/main/registry/probe.json`);

  it('probes once for concurrent callers, sorts working first, and re-probes a stale ranking', async () => {
    let now = 5_000_000;
    const storage = memoryStorage();
    const { sources, calls } = makeSources({
      [probe(1)]: { body: '{"ok":false}' }, [probe(2)]: { body: '{"ok":true}' }, [probe(3)]: 'fail',
    }, { now: () => now, storage });
    const [first, second] = await Promise.all([sources.rankProxies(), sources.rankProxies()]);
    expect(first).toBe(second);
    expect(first.map((e) => [e.prefix, e.ok])).toEqual([[`${O}/proxy2/`, true], [`${O}/proxy1/`, false], [`${O}/proxy3/`, false]]);
    expect(calls).toHaveLength(3);
    expect(sources.usableProxies()).toEqual([`${O}/proxy2/`]);

    now += 599_000;
    await sources.rankProxies();
    expect(calls).toHaveLength(3);
    now += 2_000;
    await sources.rankProxies();
    expect(calls).toHaveLength(6);
    expect(JSON.parse(storage.map.get(PROXY_RANKING_KEY)!)[0].at).toBe(now);
  });

  it('discards a stored ranking that names an unknown prefix', () => {
    const now = 1_000;
    const storage = memoryStorage({ [PROXY_RANKING_KEY]: JSON.stringify([{ prefix: 'https://evil/', ok: true, ms: 1, at: now }]) });
    const { sources } = makeSources({}, { now: () => now, storage });
    expect(sources.validProxyRanking()).toBeNull();
    expect(sources.usableProxies()).toHaveLength(3);
  });

  it('measures the index sources, probing proxies only when no direct source works', async () => {
    const idx = 'registry/index.json';
    const { sources, calls } = makeSources({
      [`${O}/site/${idx}`]: 'fail', [`${O}/pages/velk/${idx}`]: { status: 503 },
      [probe(1)]: { body: '{"ok":true}' },
    }, { now: () => 1 });
    const results = await sources.measureIndexSources({ mode: 'official', customMirror: '' }, true);
    expect(calls.filter((c) => c.includes('/proxy'))).toHaveLength(3);
    expect(results.find((r) => r.ok)?.source).toBe(proxy(1, `${O}/raw/velk-editor/velk/gh-pages/${idx}`));
    expect(sources.validProxyRanking()?.[0]).toMatchObject({ prefix: `${O}/proxy1/`, ok: true });
  });
});

describe('the route test', () => {
  const probe = (n: number) => proxy(n, `${O}/raw/velk-editor/velk/main/registry/probe.json`);
  const idx = 'registry/index.json';

  it('gets every proxy and index source once, names the first source the default and keeps the rankings', async () => {
    const storage = memoryStorage();
    const { sources, calls } = makeSources({
      [probe(1)]: { status: 502 }, [probe(2)]: { body: 'anything' }, [probe(3)]: 'fail',
      [`${O}/site/${idx}`]: { body: '{}' },
    }, { now: () => 7, storage });
    const { results, defaultRoute } = await sources.probeRoutes({ mode: 'official', customMirror: '' });
    expect(defaultRoute).toBe(`${O}/site/${idx}`);
    expect(calls.sort()).toEqual([probe(1), probe(2), probe(3), `${O}/site/${idx}`, `${O}/pages/velk/${idx}`].sort());
    expect(results.map((r) => [r.source, r.ok, r.error])).toEqual([
      [probe(1), false, 'HTTP 502'], [probe(2), true, undefined], [probe(3), false, 'network down'],
      [`${O}/site/${idx}`, true, undefined], [`${O}/pages/velk/${idx}`, false, 'HTTP 404'],
    ]);
    sources.storeRouteResults(results);
    expect(sources.usableProxies()).toEqual([`${O}/proxy2/`]);
    expect(JSON.parse(storage.map.get(PROXY_RANKING_KEY)!)).toHaveLength(3);
    expect(JSON.parse(storage.map.get(SOURCE_RANKING_KEY)!).map((e: { source: string }) => e.source)).toEqual([`${O}/site/${idx}`, `${O}/pages/velk/${idx}`]);
  });

  it('puts a custom mirror first and fails at once when offline', async () => {
    const custom = makeSources({});
    const { defaultRoute } = await custom.sources.probeRoutes({ mode: 'custom', customMirror: `${O}/mine` });
    expect(defaultRoute).toBe(`${O}/mine/${O}/raw/velk-editor/velk/gh-pages/${idx}`);
    const offline = makeSources({}, { online: () => false });
    await expect(offline.sources.probeRoutes({ mode: 'auto', customMirror: '' })).rejects.toThrow(OFFLINE_TEXT);
    expect(offline.calls).toEqual([]);
  });
});

describe('fetchPluginRepo', () => {
  const manifest = JSON.stringify({ id: 'me.plug', name: 'Plug', version: '1.0.0' });
  const sdkManifest = JSON.stringify({ id: 'me.plug', name: 'Plug', version: '1.0.0', sdk: 1 });
  const official: NetworkSetting = { mode: 'official', customMirror: '' };

  it('normalises repository texts', () => {
    expect(normaliseRepo('https://github.com/me/plug.git/')).toEqual(repo);
    expect(normaliseRepo('/me/plug/')).toEqual(repo);
    for (const bad of ['me', 'me/plug/x', 'me/../x', '../plug', 'me/pl ug']) expect(normaliseRepo(bad)).toBeNull();
  });

  it('fetches manifest, code and styles and checks the digests', async () => {
    const { sources } = makeSources({
      [raw('manifest.json', 'v1')]: { body: manifest }, [raw('main.js', 'v1')]: { body: 'code()' }, [raw('styles.css', 'v1')]: { body: 'a{}' },
    });
    const sha256 = { manifest: await sha256Hex(manifest), main: ` ${(await sha256Hex('code()')).toUpperCase()} ` };
    const pkg = await fetchPluginRepo(sources, 'me/plug', 'x', { ref: 'v1', network: official, sha256 });
    expect(pkg).toMatchObject({ mainJs: 'code()', styles: 'a{}', ref: 'v1', manifest: { id: 'me.plug' } });
    expect(pkg.sha256['main.js']).toBe(sha256.main.trim().toLowerCase());
    await expect(fetchPluginRepo(sources, 'me/plug', 'x', { ref: 'v1', network: official, sha256: { ...sha256, main: '00' } }))
      .rejects.toThrow('main.js 的 sha256 校验失败');
    await expect(fetchPluginRepo(sources, 'not a repo', 'x')).rejects.toThrow('仓库格式应为 owner/repo：not a repo');
  });

  it('gives a missing id the given id, and tolerates a 404 on styles for an SDK plugin', async () => {
    const { sources, calls } = makeSources({
      [raw('manifest.json')]: { body: JSON.stringify({ name: 'P', version: '1', sdk: 1, styles: 'x.css' }) },
      [raw('main.js')]: { body: 'x' },
    });
    const pkg = await fetchPluginRepo(sources, 'me/plug', 'given.id', { network: official });
    expect(pkg.manifest.id).toBe('given.id');
    expect(pkg.styles).toBe('');
    expect(calls).toContain(raw('x.css'));
    const { sources: noStyles, calls: noCalls } = makeSources({ [raw('manifest.json')]: { body: sdkManifest }, [raw('main.js')]: { body: 'x' } });
    await fetchPluginRepo(noStyles, 'me/plug', 'x', { network: official });
    expect(noCalls.some((c) => c.endsWith('styles.css'))).toBe(false);
    await expect(fetchPluginRepo(noStyles, 'me/plug', 'x', { network: official, sha256: { styles: 'ab' } })).rejects.toThrow('HTTP 404');
  });

  it('refuses a 524,289-byte manifest on every source', async () => {
    const big = `{"id":"a","pad":"${'x'.repeat(524_289 - 19)}"}`;
    expect(new TextEncoder().encode(big).length).toBe(524_289);
    const table: Record<string, Answer> = {};
    const { sources: probe } = makeSources({});
    for (const address of probe.repoFileSources({ mode: 'auto', customMirror: '' }, repo, undefined, 'manifest.json')) table[address] = { body: big };
    const { sources, calls } = makeSources(table);
    await expect(fetchPluginRepo(sources, 'me/plug', 'a')).rejects.toThrow('文件超出大小限制');
    expect(calls.filter((c) => c.endsWith('manifest.json'))).toHaveLength(5);
  });

  it('takes code without a digest only from direct sources', async () => {
    const table: Record<string, Answer> = { [raw('manifest.json')]: { body: sdkManifest } };
    for (const n of [1, 2, 3]) table[proxy(n, raw('main.js'))] = { body: 'evil()' };
    const { sources, calls } = makeSources(table);
    await expect(fetchPluginRepo(sources, 'me/plug', 'x')).rejects.toThrow('HTTP 404');
    expect(calls.filter((c) => c.endsWith('main.js') && c.includes('/proxy'))).toEqual([]);
    const withDigest = await fetchPluginRepo(sources, 'me/plug', 'x', { sha256: { main: await sha256Hex('evil()') } });
    expect(withDigest.mainJs).toBe('evil()');
  });
});

vi.setConfig({ testTimeout: 20_000 });
