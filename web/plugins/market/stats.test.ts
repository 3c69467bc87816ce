import '../../editor/dom-test-support';
import { describe, expect, it } from 'vitest';
import { testHosts } from './hosts';
import { fetchReadme, readmeAddresses, readmeHtml } from './readme';
import { parseRegistryIndex } from './registry-index';
import { DownloadSources, type FetchLike } from './sources';
import { INSTALL_QUEUE_KEY, MarketStats, STATS_CACHE_KEY, withMarketStats } from './stats';

const O = 'http://127.0.0.1:9';

function storage() {
  const map = new Map<string, string>();
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

describe('market statistics', () => {
  it('queues valid events and keeps or drops them by the answer', async () => {
    const store = storage();
    const statuses = [500, 400, 200];
    const sent: unknown[] = [];
    let n = 0;
    const fetch: FetchLike = async (url, init) => {
      sent.push([url, JSON.parse(String(init?.body)).itemId]);
      return new Response('', { status: statuses[Math.min(n++, statuses.length - 1)] });
    };
    const stats = new MarketStats({ fetch, origin: `${O}/stats`, storage: store, now: () => 1, randomId: () => `id${n}-${sent.length}` });
    stats.recordInstall('plugin', 'has space', '1');
    expect(store.map.get(INSTALL_QUEUE_KEY)).toBeUndefined();
    stats.recordInstall('plugin', 'good.one', '1.0.0');
    await stats.flush();
    expect(stats.queue().map((e) => e.itemId)).toEqual(['good.one']);
    stats.recordInstall('theme', 'second', 'x'.repeat(50));
    await stats.flush();
    expect(sent).toEqual([[`${O}/stats/v1/market/install`, 'good.one'], [`${O}/stats/v1/market/install`, 'good.one'], [`${O}/stats/v1/market/install`, 'second']]);
    expect(stats.queue()).toEqual([]);
  });

  it('keeps only the last 100 events and drops invalid stored ones', () => {
    const store = storage();
    store.map.set(INSTALL_QUEUE_KEY, JSON.stringify([{ eventId: 'x', kind: 'plugin', itemId: '../x', at: 1 }, ...Array.from({ length: 120 }, (_, i) => ({ eventId: `e${i}`, kind: 'plugin', itemId: 'p', at: i }))]));
    const stats = new MarketStats({ fetch: async () => new Response(''), origin: O, storage: store, online: () => false });
    const queue = stats.queue();
    expect(queue).toHaveLength(100);
    expect(queue[0]!.eventId).toBe('e20');
  });

  it('caches counts ten minutes and falls back to the cache on failure', async () => {
    const store = storage();
    let now = 0;
    let answer: () => Response = () => new Response(JSON.stringify({ plugins: { a: 3.7, 'bad id': 2, b: -1 }, themes: { t: 1 } }));
    let requests = 0;
    const stats = new MarketStats({ fetch: async () => (requests++, answer()), origin: O, storage: store, now: () => now });
    expect(await stats.fetchStats()).toEqual({ plugins: { a: 3 }, themes: { t: 1 } });
    now = 599_999;
    await stats.fetchStats();
    expect(requests).toBe(1);
    now = 600_000;
    answer = () => new Response('', { status: 503 });
    expect(await stats.fetchStats()).toEqual({ plugins: { a: 3 }, themes: { t: 1 } });
    expect(requests).toBe(2);
    expect(JSON.parse(store.map.get(STATS_CACHE_KEY)!).at).toBe(0);
    const index = parseRegistryIndex({ plugins: [{ repo: 'x/a', id: 'a' }, { repo: 'x/b', id: 'b' }] }, 'o');
    expect(withMarketStats([index], await stats.fetchStats())[0]!.plugins.map((e) => e.installs)).toEqual([3, undefined]);
  });
});

describe('readme', () => {
  const sources = new DownloadSources({ fetch: async () => new Response(''), hosts: testHosts(O), storage: null });

  it('tries proxies, the CDN at the ref, then raw addresses, without duplicates', () => {
    const list = readmeAddresses(sources, 'me/p', 'v1', 'en');
    expect(list.slice(0, 2)).toEqual([`${O}/proxy1/${O}/raw/me/p/v1/README.md`, `${O}/proxy2/${O}/raw/me/p/v1/README.md`]);
    expect(list).toContain(`${O}/cdn/gh/me/p@v1/readme.md`);
    expect(list.slice(-2)).toEqual([`${O}/raw/me/p/HEAD/README.md`, `${O}/raw/me/p/HEAD/readme.md`]);
    expect(new Set(list).size).toBe(list.length);
  });

  it('returns the first non-blank body, caches it for a day, and reports a missing repository', async () => {
    const map = new Map<string, unknown>();
    const kv = { get: async (k: string) => map.get(k), set: async (k: string, v: unknown) => void map.set(k, v), delete: async () => {} };
    let calls = 0;
    const fetch: FetchLike = async (url) => (calls++, url === `${O}/raw/me/p/HEAD/readme.md` ? new Response('# Hi') : url.includes('/cdn/') ? new Response('  ') : new Response('', { status: 404 }));
    const deps = { sources, fetch, kv, language: () => 'en' as const, now: () => 10 };
    expect(await fetchReadme(deps, '/me/p.git/')).toEqual({ ok: true, text: '# Hi', url: `${O}/raw/me/p/HEAD/readme.md` });
    const before = calls;
    await fetchReadme(deps, 'me/p');
    expect(calls).toBe(before);
    expect(await fetchReadme(deps, '')).toMatchObject({ ok: false, error: '插件没有记录仓库地址' });
    const none = await fetchReadme({ ...deps, fetch: async () => new Response('', { status: 404 }) }, 'me/q');
    expect(none).toMatchObject({ ok: false, error: '拉取失败（网络或仓库不可达）', url: `${O}/proxy1/${O}/raw/me/q/HEAD/README.md` });
  });

  it('renders without script, handlers or frames', () => {
    const html = readmeHtml('# T\n\n<script>alert(1)</script><img src=x onerror=alert(1)><iframe src="https://e.x"></iframe>');
    expect(html).toContain('<h1');
    expect(html).not.toMatch(/script|onerror|iframe/i);
  });
});
