// Downloads through an ordered list of alternative sources: the source lists per download
// setting, fetch with fall-back and size caps, the last good source per key, and the proxy and
// index-source rankings (kept ten minutes in local storage).
import { isPlainObject } from '../../platform/decode';
import { DEFAULT_HOSTS, DEFAULT_REPOS, type RepoRef, type SourceHosts, type SourceRepos } from './hosts';

export type DownloadMode = 'auto' | 'official' | 'mirror' | 'custom';
export interface NetworkSetting {
  mode: DownloadMode;
  customMirror: string;
}

export const PROXY_RANKING_KEY = 'velk.proxy-ranking';
export const SOURCE_RANKING_KEY = 'velk.source-ranking';
export const RANKING_TTL_MS = 600_000;
const PROBE_LIMIT_MS = 4_000;

export const OFFLINE_TEXT = '当前处于离线状态';
export const TOO_LARGE_TEXT = '文件超出大小限制';
export const NO_SOURCE_TEXT = '所有下载源都不可用';
export const notJsonText = (address: string) => `不是合法 JSON：${address}`;

/** The download setting from the preferences; anything unknown is `auto`. */
export function networkSetting(prefs: { downloadSource?: unknown; customMirror?: unknown } | null | undefined): NetworkSetting {
  const mode = prefs?.downloadSource;
  const custom = typeof prefs?.customMirror === 'string' ? prefs.customMirror.trim().replace(/\/+$/, '') : '';
  return {
    mode: mode === 'official' || mode === 'mirror' || mode === 'custom' ? mode : 'auto',
    customMirror: custom,
  };
}

export class HttpStatusError extends Error {
  readonly status: number;
  constructor(status: number) {
    super(`HTTP ${status}`);
    this.status = status;
  }
}

export interface FetchOptions {
  timeoutMs?: number;
  maxBytes?: number;
  quiet?: boolean;
  stopOnNotFound?: boolean;
}

export interface Fetched<T> {
  value: T;
  source: string;
}

export interface ProbeResult {
  source: string;
  ok: boolean;
  ms: number;
  error?: string;
}

export interface ProxyRankEntry {
  prefix: string;
  ok: boolean;
  ms: number;
  at: number;
}

export interface SourceRankEntry {
  source: string;
  ok: boolean;
  ms: number;
  at: number;
}

export type FetchLike = (input: string, init?: { cache?: RequestCache; signal?: AbortSignal; headers?: HeadersInit; method?: string; body?: string }) => Promise<Response>;

export interface DownloadSourcesDeps {
  fetch: FetchLike;
  storage?: Pick<Storage, 'getItem' | 'setItem'> | null;
  hosts?: SourceHosts;
  repos?: SourceRepos;
  now?: () => number;
  online?: () => boolean;
  log?: Pick<Console, 'warn'>;
}

const trimSlash = (text: string) => text.replace(/^\/+|\/+$/g, '');

function dedupe(list: string[]): string[] {
  return [...new Set(list.filter((s) => s))];
}

function abortAfter(ms: number): { signal: AbortSignal; done: () => void } {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), ms);
  return { signal: controller.signal, done: () => clearTimeout(timer) };
}

/** Reads a body, stopping as soon as it passes `maxBytes`. */
export async function readCapped(response: Response, maxBytes: number | undefined): Promise<Uint8Array> {
  if (maxBytes !== undefined) {
    const declared = Number(response.headers.get('content-length'));
    if (Number.isFinite(declared) && declared > maxBytes) {
      void response.body?.cancel().catch(() => {});
      throw new Error(TOO_LARGE_TEXT);
    }
  }
  const reader = response.body?.getReader();
  if (!reader) {
    const bytes = new Uint8Array(await response.arrayBuffer());
    if (maxBytes !== undefined && bytes.length > maxBytes) throw new Error(TOO_LARGE_TEXT);
    return bytes;
  }
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (maxBytes !== undefined && total > maxBytes) {
      void reader.cancel().catch(() => {});
      throw new Error(TOO_LARGE_TEXT);
    }
    chunks.push(value);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

function readProxyRanking(value: unknown, known: readonly string[]): ProxyRankEntry[] | null {
  if (!Array.isArray(value)) return null;
  const list: ProxyRankEntry[] = [];
  for (const item of value) {
    if (!isPlainObject(item) || typeof item.prefix !== 'string' || !known.includes(item.prefix)) return null;
    list.push({
      prefix: item.prefix,
      ok: item.ok === true,
      ms: typeof item.ms === 'number' && Number.isFinite(item.ms) ? item.ms : Infinity,
      at: typeof item.at === 'number' && Number.isFinite(item.at) ? item.at : 0,
    });
  }
  return list;
}

function readSourceRanking(value: unknown): SourceRankEntry[] | null {
  if (!Array.isArray(value)) return null;
  const list: SourceRankEntry[] = [];
  for (const item of value) {
    if (!isPlainObject(item) || typeof item.source !== 'string') continue;
    list.push({
      source: item.source,
      ok: item.ok === true,
      ms: typeof item.ms === 'number' && Number.isFinite(item.ms) ? item.ms : Infinity,
      at: typeof item.at === 'number' && Number.isFinite(item.at) ? item.at : 0,
    });
  }
  return list;
}

const newest = (list: { at: number }[]) => list.reduce((max, e) => Math.max(max, e.at), 0);
const byOkThenMs = <T extends { ok: boolean; ms: number }>(a: T, b: T) => Number(b.ok) - Number(a.ok) || a.ms - b.ms;

export class DownloadSources {
  readonly hosts: SourceHosts;
  readonly repos: SourceRepos;
  private readonly deps: DownloadSourcesDeps;
  private readonly lastGood = new Map<string, string>();
  private proxyRanking: ProxyRankEntry[] | null = null;
  private sourceRanking: SourceRankEntry[] | null = null;
  private proxyProbe: Promise<ProxyRankEntry[]> | null = null;

  constructor(deps: DownloadSourcesDeps) {
    this.deps = deps;
    this.hosts = deps.hosts ?? DEFAULT_HOSTS;
    this.repos = deps.repos ?? DEFAULT_REPOS;
  }

  private now(): number {
    return (this.deps.now ?? Date.now)();
  }

  isOffline(): boolean {
    if (this.deps.online) return !this.deps.online();
    return typeof navigator !== 'undefined' && navigator.onLine === false;
  }

  // ---- addresses ----

  rawAddress(repo: RepoRef, ref: string | undefined, file: string): string {
    return `${this.hosts.raw}${repo.owner}/${repo.repo}/${ref || 'HEAD'}/${trimSlash(file)}`;
  }

  cdnAddress(repo: RepoRef, ref: string | undefined, file: string): string {
    return `${this.hosts.cdn}gh/${repo.owner}/${repo.repo}${ref ? `@${ref}` : ''}/${trimSlash(file)}`;
  }

  customAddress(setting: NetworkSetting, raw: string): string {
    return setting.customMirror ? `${setting.customMirror}/${raw}` : '';
  }

  isProxyAddress(address: string): boolean {
    return this.hosts.proxies.some((prefix) => address.startsWith(prefix));
  }

  /** The proxy prefixes to use: the working ones of a valid ranking, else all three. */
  usableProxies(): string[] {
    const ranking = this.validProxyRanking();
    if (ranking) {
      const ok = ranking.filter((e) => e.ok).map((e) => e.prefix);
      if (ok.length) return ok;
    }
    return [...this.hosts.proxies];
  }

  private proxied(raw: string): string[] {
    return this.usableProxies().map((prefix) => prefix + raw);
  }

  officialIndexSources(setting: NetworkSetting): string[] {
    const { product } = this.repos;
    const file = 'registry/index.json';
    const site = `${this.hosts.site}${file}`;
    const pages = `${this.hosts.pages}${product.repo}/${file}`;
    const cdn = this.cdnAddress(product, 'gh-pages', file);
    const raw = this.rawAddress(product, 'gh-pages', file);
    const custom = this.customAddress(setting, raw);
    let list: string[];
    switch (setting.mode) {
      case 'official': list = [site, pages]; break;
      case 'mirror': list = [cdn, site, ...this.proxied(raw)]; break;
      case 'custom': list = [custom, cdn, site, pages, ...this.proxied(raw)]; break;
      default: list = [cdn, site, pages, ...this.proxied(raw)];
    }
    return this.sortByRanking(dedupe(list));
  }

  communityIndexSources(setting: NetworkSetting): string[] {
    const { community } = this.repos;
    const cdn = this.cdnAddress(community, 'gh-pages', 'index.json');
    const raw = this.rawAddress(community, 'gh-pages', 'index.json');
    const custom = this.customAddress(setting, raw);
    switch (setting.mode) {
      case 'official': return dedupe([cdn, raw]);
      case 'mirror': return dedupe([cdn, ...this.proxied(raw)]);
      case 'custom': return dedupe([custom, cdn, ...this.proxied(raw), raw]);
      default: return dedupe([cdn, ...this.proxied(raw), raw]);
    }
  }

  repoFileSources(setting: NetworkSetting, repo: RepoRef, ref: string | undefined, file: string): string[] {
    const raw = this.rawAddress(repo, ref, file);
    const cdn = this.cdnAddress(repo, ref, file);
    const custom = this.customAddress(setting, raw);
    switch (setting.mode) {
      case 'official': return [raw];
      case 'mirror': return dedupe([cdn, custom, ...this.proxied(raw)]);
      case 'custom': return dedupe([custom, cdn, custom, ...this.proxied(raw), raw]);
      default: return dedupe([cdn, custom, ...this.proxied(raw), raw]);
    }
  }

  probeAddress(prefix: string): string {
    return prefix + this.rawAddress(this.repos.product, 'main', 'registry/probe.json');
  }

  probeList(setting: NetworkSetting): string[] {
    return dedupe([...this.hosts.proxies.map((p) => this.probeAddress(p)), ...this.officialIndexSources(setting)]);
  }

  private sortByRanking(list: string[]): string[] {
    const ranking = this.validSourceRanking();
    if (!ranking) return list;
    const rank = new Map(ranking.map((e) => [e.source, e]));
    return list
      .map((source, order) => ({ source, order, entry: rank.get(source) }))
      .sort((a, b) => {
        if (a.entry && b.entry) return byOkThenMs(a.entry, b.entry) || a.order - b.order;
        if (a.entry) return -1;
        if (b.entry) return 1;
        return a.order - b.order;
      })
      .map((e) => e.source);
  }

  // ---- rankings ----

  private readStored(key: string): unknown {
    try {
      const text = this.deps.storage?.getItem(key);
      return text ? JSON.parse(text) : null;
    } catch {
      return null;
    }
  }

  private writeStored(key: string, value: unknown): void {
    try {
      this.deps.storage?.setItem(key, JSON.stringify(value));
    } catch {
      // A ranking that cannot be kept is measured again next time.
    }
  }

  validProxyRanking(): ProxyRankEntry[] | null {
    const list = this.proxyRanking ?? readProxyRanking(this.readStored(PROXY_RANKING_KEY), this.hosts.proxies);
    if (!list || !list.length || this.now() - newest(list) >= RANKING_TTL_MS) return null;
    this.proxyRanking = list;
    return list;
  }

  validSourceRanking(): SourceRankEntry[] | null {
    const list = this.sourceRanking ?? readSourceRanking(this.readStored(SOURCE_RANKING_KEY));
    if (!list || !list.length || this.now() - newest(list) >= RANKING_TTL_MS) return null;
    this.sourceRanking = list;
    return list;
  }

  private storeProxyRanking(list: ProxyRankEntry[]): void {
    this.proxyRanking = list;
    this.writeStored(PROXY_RANKING_KEY, list);
  }

  private storeSourceRanking(list: SourceRankEntry[]): void {
    this.sourceRanking = list;
    this.writeStored(SOURCE_RANKING_KEY, list);
  }

  /** Requests every address in parallel; `accept` decides whether an answer counts as working. */
  async probeSources(addresses: string[], limitMs = 6_000, accept?: (response: Response) => Promise<boolean>): Promise<ProbeResult[]> {
    if (this.isOffline()) return [];
    return Promise.all(dedupe(addresses).map(async (source): Promise<ProbeResult> => {
      const started = this.now();
      const timer = abortAfter(limitMs);
      try {
        const response = await this.deps.fetch(source, { cache: 'no-store', signal: timer.signal });
        if (!response.ok) return { source, ok: false, ms: this.now() - started, error: `HTTP ${response.status}` };
        const ok = accept ? await accept(response) : true;
        return ok ? { source, ok: true, ms: this.now() - started } : { source, ok: false, ms: this.now() - started, error: 'probe answer not ok' };
      } catch (error) {
        return { source, ok: false, ms: this.now() - started, error: error instanceof Error ? error.message : String(error) };
      } finally {
        timer.done();
      }
    }));
  }

  /**
   * The download-route test: every proxy's probe address and every index source of the
   * setting, each with a plain GET. The default route is the first source of the list.
   */
  async probeRoutes(setting: NetworkSetting, limitMs = 6_000): Promise<{ results: ProbeResult[]; defaultRoute: string | undefined }> {
    if (this.isOffline()) throw new Error(OFFLINE_TEXT);
    const defaultRoute = this.officialIndexSources(setting)[0];
    const results = await this.probeSources(this.probeList(setting), limitMs);
    return { results, defaultRoute };
  }

  /** Keeps what a route test measured: the proxy ranking and the index sources' ranking. */
  storeRouteResults(results: readonly ProbeResult[]): void {
    const at = this.now();
    const prefixes = [...this.hosts.proxies];
    const proxies = prefixes.flatMap((prefix) => {
      const found = results.find((r) => r.source === this.probeAddress(prefix));
      return found ? [{ prefix, ok: found.ok, ms: found.ms, at }] : [];
    });
    if (proxies.length === prefixes.length) this.storeProxyRanking(proxies.sort(byOkThenMs));
    const probes = new Set(prefixes.map((p) => this.probeAddress(p)));
    const sources = results.filter((r) => !probes.has(r.source)).map((r) => ({ source: r.source, ok: r.ok, ms: r.ms, at }));
    if (sources.length) this.storeSourceRanking(sources);
  }

  private probeProxyAddresses(addresses: string[]): Promise<ProbeResult[]> {
    return this.probeSources(addresses, PROBE_LIMIT_MS, async (response) => {
      try {
        const body: unknown = JSON.parse(await response.text());
        return isPlainObject(body) && body.ok === true;
      } catch {
        return false;
      }
    });
  }

  /** The proxy ranking, probing the three proxies when none is valid or `force` is set. */
  rankProxies(force = false): Promise<ProxyRankEntry[]> {
    if (this.isOffline()) return Promise.resolve([]);
    if (!force) {
      const valid = this.validProxyRanking();
      if (valid) return Promise.resolve(valid);
    }
    this.proxyProbe ??= (async () => {
      const prefixes = [...this.hosts.proxies];
      const results = await this.probeProxyAddresses(prefixes.map((p) => this.probeAddress(p)));
      if (!results.length) return [];
      const at = this.now();
      const ranking = results
        .map((r, i) => ({ prefix: prefixes[i]!, ok: r.ok, ms: r.ms, at }))
        .sort(byOkThenMs);
      this.storeProxyRanking(ranking);
      return ranking;
    })().finally(() => {
      this.proxyProbe = null;
    });
    return this.proxyProbe;
  }

  /** Measures the official index sources (at most every ten minutes unless forced). */
  async measureIndexSources(setting: NetworkSetting, force = false): Promise<ProbeResult[]> {
    if (this.isOffline()) return [];
    const sources = this.officialIndexSources(setting);
    if (!force) {
      const ranking = this.validSourceRanking();
      const current = ranking?.filter((e) => sources.includes(e.source)) ?? [];
      if (current.some((e) => e.ok)) return current.map((e) => ({ source: e.source, ok: e.ok, ms: e.ms }));
    }
    const direct = sources.filter((s) => !this.isProxyAddress(s));
    const results = await this.probeSources(direct, PROBE_LIMIT_MS);
    const at = this.now();
    const entries: SourceRankEntry[] = results.map((r) => ({ source: r.source, ok: r.ok, ms: r.ms, at }));
    if (!results.some((r) => r.ok)) {
      const prefixes = [...this.hosts.proxies];
      const proxyResults = await this.probeProxyAddresses(prefixes.map((p) => this.probeAddress(p)));
      const indexRaw = this.rawAddress(this.repos.product, 'gh-pages', 'registry/index.json');
      proxyResults.forEach((r, i) => {
        entries.push({ source: r.source, ok: r.ok, ms: r.ms, at });
        entries.push({ source: prefixes[i]! + indexRaw, ok: r.ok, ms: r.ms, at });
        results.push({ ...r, source: prefixes[i]! + indexRaw });
      });
      if (proxyResults.length === prefixes.length) {
        this.storeProxyRanking(proxyResults.map((r, i) => ({ prefix: prefixes[i]!, ok: r.ok, ms: r.ms, at })).sort(byOkThenMs));
      }
    }
    this.storeSourceRanking(entries);
    return results;
  }

  // ---- fetch with fall-back ----

  private async fetchWith<T>(key: string, sources: string[], options: FetchOptions, read: (bytes: Uint8Array, source: string) => T): Promise<Fetched<T>> {
    if (this.isOffline()) throw new Error(OFFLINE_TEXT);
    let list = dedupe(sources);
    const good = this.lastGood.get(key);
    if (good && list.includes(good)) list = [good, ...list.filter((s) => s !== good)];
    let lastError: unknown = null;
    for (const source of list) {
      const timer = abortAfter(options.timeoutMs ?? 8_000);
      try {
        const response = await this.deps.fetch(source, { cache: 'no-store', signal: timer.signal });
        if (!response.ok) {
          void response.body?.cancel().catch(() => {});
          throw new HttpStatusError(response.status);
        }
        const value = read(await readCapped(response, options.maxBytes), source);
        this.lastGood.set(key, source);
        return { value, source };
      } catch (error) {
        lastError = error;
        if (!options.quiet) this.deps.log?.warn('[net] fallback', source, error instanceof Error ? error.message : String(error));
        if (options.stopOnNotFound && error instanceof HttpStatusError && error.status === 404) break;
      } finally {
        timer.done();
      }
    }
    throw lastError ?? new Error(NO_SOURCE_TEXT);
  }

  fetchBytes(key: string, sources: string[], options: FetchOptions = {}): Promise<Fetched<Uint8Array>> {
    return this.fetchWith(key, sources, options, (bytes) => bytes);
  }

  fetchText(key: string, sources: string[], options: FetchOptions = {}): Promise<Fetched<string>> {
    return this.fetchWith(key, sources, options, (bytes) => new TextDecoder().decode(bytes));
  }

  fetchJson<T = unknown>(key: string, sources: string[], options: FetchOptions = {}): Promise<Fetched<T>> {
    return this.fetchWith(key, sources, options, (bytes, source) => {
      try {
        return JSON.parse(new TextDecoder().decode(bytes)) as T;
      } catch {
        throw new Error(notJsonText(source));
      }
    });
  }
}
