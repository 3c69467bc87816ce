// Loading the official and community indexes: the built-in copy among the assets, the
// six-hour cache, the background refresh of the official index and its event.
import { isPlainObject } from '../../platform/decode';
import type { KvLike } from '../manager/manager';
import { COMMUNITY_INDEX_NAME, OFFICIAL_INDEX_NAME, emptyIndex, parseRegistryIndex, type PluginIndex } from './registry-index';
import type { DownloadSources, NetworkSetting } from './sources';

export const INDEX_CACHE_KEY = 'plugin-index-cache';
export const INDEX_FRESH_MS = 21_600_000;
export const INDEX_MAX_BYTES = 2_097_152;
export const INDEX_REFRESHED_EVENT = 'velk:index-refreshed';
export const BUNDLED_ADDRESS = 'bundled';

export interface IndexLoaderDeps {
  sources: DownloadSources;
  kv: KvLike;
  /** Reads the index file shipped among the assets (null when it cannot be read). */
  readBundled: () => Promise<unknown>;
  now?: () => number;
  /** Announces a refreshed official index (a window event in the page). */
  announce?: (index: PluginIndex) => void;
  log?: Pick<Console, 'warn'>;
}

export interface LoadOptions {
  network: NetworkSetting;
  force?: boolean;
}

type CacheRecord = Pick<PluginIndex, 'schemaVersion' | 'name' | 'plugins' | 'themes' | 'fetchedAt' | 'updatedAt'>;

export class IndexLoader {
  private readonly deps: IndexLoaderDeps;
  private bundled: Promise<PluginIndex> | null = null;
  private refreshing: Promise<PluginIndex> | null = null;

  constructor(deps: IndexLoaderDeps) {
    this.deps = deps;
  }

  /** The addresses the two indexes are known (and cached) by. */
  get officialAddress(): string {
    return `${this.deps.sources.hosts.site}registry/index.json`;
  }

  get communityAddress(): string {
    const { community } = this.deps.sources.repos;
    return this.deps.sources.rawAddress(community, 'gh-pages', 'index.json');
  }

  private now(): number {
    return (this.deps.now ?? Date.now)();
  }

  /** The index shipped with the program, official, under the address "bundled". */
  builtInIndex(): Promise<PluginIndex> {
    this.bundled ??= this.deps.readBundled()
      .then((data) => (data == null ? emptyIndex(OFFICIAL_INDEX_NAME, BUNDLED_ADDRESS, this.now()) : parseRegistryIndex(data, BUNDLED_ADDRESS, { official: true, now: this.now() })))
      .catch(() => emptyIndex(OFFICIAL_INDEX_NAME, BUNDLED_ADDRESS, this.now()));
    return this.bundled;
  }

  private async readCache(): Promise<Record<string, unknown>> {
    const value = await this.deps.kv.get(INDEX_CACHE_KEY).catch(() => null);
    return isPlainObject(value) ? value : {};
  }

  /** A cached index, parsed again (stored entries are not trusted), or null. */
  async cached(address: string, official: boolean): Promise<PluginIndex | null> {
    const record = (await this.readCache())[address];
    if (!isPlainObject(record)) return null;
    const fetchedAt = typeof record.fetchedAt === 'number' ? record.fetchedAt : 0;
    const index = parseRegistryIndex(record, address, { official, now: fetchedAt });
    return index;
  }

  private async store(index: PluginIndex): Promise<void> {
    const cache = await this.readCache();
    const record: CacheRecord = {
      schemaVersion: index.schemaVersion, name: index.name, plugins: index.plugins, themes: index.themes, fetchedAt: index.fetchedAt,
    };
    if (index.updatedAt !== undefined) record.updatedAt = index.updatedAt;
    cache[index.url] = record;
    await this.deps.kv.set(INDEX_CACHE_KEY, cache).catch(() => {});
  }

  private fresh(index: PluginIndex | null): boolean {
    return index !== null && this.now() - index.fetchedAt < INDEX_FRESH_MS;
  }

  private refreshOfficial(network: NetworkSetting): Promise<PluginIndex> {
    this.refreshing ??= (async () => {
      const { sources } = this.deps;
      void sources.rankProxies(false).catch(() => []);
      await sources.measureIndexSources(network).catch(() => []);
      const { value } = await sources.fetchJson('index', sources.officialIndexSources(network), { timeoutMs: 8_000, maxBytes: INDEX_MAX_BYTES });
      const index = parseRegistryIndex(value, this.officialAddress, { official: true, now: this.now() });
      await this.store(index);
      return index;
    })().finally(() => {
      this.refreshing = null;
    });
    return this.refreshing;
  }

  async loadOfficialIndex(options: LoadOptions): Promise<PluginIndex> {
    const cached = await this.cached(this.officialAddress, true);
    if (this.deps.sources.isOffline()) return cached ?? this.builtInIndex();
    if (!options.force && this.fresh(cached)) return cached!;
    if (!options.force) {
      this.refreshOfficial(options.network).then(
        (index) => this.deps.announce?.(index),
        (error) => this.deps.log?.warn('[index] official refresh failed', error instanceof Error ? error.message : String(error)),
      );
      return cached ?? this.builtInIndex();
    }
    try {
      return await this.refreshOfficial(options.network);
    } catch (error) {
      this.deps.log?.warn('[index] official refresh failed', error instanceof Error ? error.message : String(error));
      return cached ?? this.builtInIndex();
    }
  }

  async loadCommunityIndex(options: LoadOptions): Promise<PluginIndex> {
    const cached = await this.cached(this.communityAddress, false);
    const empty = () => emptyIndex(COMMUNITY_INDEX_NAME, this.communityAddress, this.now());
    if (this.deps.sources.isOffline()) return cached ?? empty();
    if (!options.force && this.fresh(cached)) return cached!;
    try {
      const { sources } = this.deps;
      const { value } = await sources.fetchJson('community-index', sources.communityIndexSources(options.network), { timeoutMs: 6_000, maxBytes: INDEX_MAX_BYTES });
      const index = parseRegistryIndex(value, this.communityAddress, { official: false, now: this.now() });
      await this.store(index);
      return index;
    } catch {
      return cached ?? empty();
    }
  }

  /** Both indexes, the official first; the community index only when it lists anything. */
  async loadIndexes(options: LoadOptions): Promise<{ indexes: PluginIndex[]; errors: string[] }> {
    const [official, community] = await Promise.all([this.loadOfficialIndex(options), this.loadCommunityIndex(options)]);
    const indexes = [official];
    if (community.plugins.length || community.themes.length) indexes.push(community);
    return { indexes, errors: [] };
  }
}
