// Anonymous market statistics: a queue of install events sent one at a time, and the install
// counts per plugin and theme (cached ten minutes). No personal data is sent.
import { isPlainObject } from '../../platform/decode';
import type { PluginIndex } from './registry-index';
import type { FetchLike } from './sources';

export const INSTALL_QUEUE_KEY = 'velk.market.installs.v1';
export const STATS_CACHE_KEY = 'velk.market.stats.v1';
export const STATS_FRESH_MS = 600_000;
const QUEUE_LIMIT = 100;
const ITEM_ID = /^[A-Za-z0-9][A-Za-z0-9._-]{0,79}$/;

export interface InstallEvent {
  eventId: string;
  kind: 'plugin' | 'theme';
  itemId: string;
  version?: string;
  at: number;
}

export interface MarketCounts {
  plugins: Record<string, number>;
  themes: Record<string, number>;
  updatedAt?: string;
}

export interface MarketStatsDeps {
  fetch: FetchLike;
  /** The statistics service's origin, without a trailing slash. */
  origin: string;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  now?: () => number;
  online?: () => boolean;
  randomId?: () => string | undefined;
}

function readEvent(value: unknown): InstallEvent | null {
  if (!isPlainObject(value)) return null;
  const { eventId, kind, itemId, version, at } = value;
  if (typeof eventId !== 'string' || !eventId || (kind !== 'plugin' && kind !== 'theme')) return null;
  if (typeof itemId !== 'string' || !ITEM_ID.test(itemId) || typeof at !== 'number' || !Number.isFinite(at)) return null;
  const event: InstallEvent = { eventId, kind, itemId, at };
  if (typeof version === 'string' && version) event.version = version.slice(0, 40);
  return event;
}

function readCountMap(value: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  if (!isPlainObject(value)) return out;
  for (const [id, count] of Object.entries(value)) {
    if (!ITEM_ID.test(id) || typeof count !== 'number' || !Number.isFinite(count)) continue;
    const floored = Math.floor(count);
    if (floored > 0) out[id] = floored;
  }
  return out;
}

export function readCounts(value: unknown): MarketCounts | null {
  if (!isPlainObject(value)) return null;
  const counts: MarketCounts = { plugins: readCountMap(value.plugins), themes: readCountMap(value.themes) };
  if (typeof value.updatedAt === 'string') counts.updatedAt = value.updatedAt;
  return counts;
}

export class MarketStats {
  private readonly deps: MarketStatsDeps;
  private flushing: Promise<void> | null = null;
  private fetching: Promise<MarketCounts | null> | null = null;

  constructor(deps: MarketStatsDeps) {
    this.deps = deps;
  }

  private now(): number {
    return (this.deps.now ?? Date.now)();
  }

  private offline(): boolean {
    if (this.deps.online) return !this.deps.online();
    return typeof navigator !== 'undefined' && navigator.onLine === false;
  }

  private read(key: string): unknown {
    try {
      const text = this.deps.storage?.getItem(key);
      return text ? JSON.parse(text) : null;
    } catch {
      return null;
    }
  }

  private write(key: string, value: unknown): void {
    try {
      this.deps.storage?.setItem(key, JSON.stringify(value));
    } catch {
      // Statistics are best effort.
    }
  }

  queue(): InstallEvent[] {
    const stored = this.read(INSTALL_QUEUE_KEY);
    return (Array.isArray(stored) ? stored : []).map(readEvent).filter((e): e is InstallEvent => e !== null).slice(-QUEUE_LIMIT);
  }

  private eventId(): string {
    const random = (this.deps.randomId ?? (() => globalThis.crypto?.randomUUID?.()))();
    if (random) return random;
    let tail = '';
    for (let i = 0; i < 10; i++) tail += Math.floor(Math.random() * 36).toString(36);
    return `ev-${this.now().toString(36)}-${tail}`;
  }

  /** Queues an install event and starts a flush; ids that are not plain names are not recorded. */
  recordInstall(kind: 'plugin' | 'theme', itemId: string, version?: string): void {
    if (!ITEM_ID.test(itemId)) return;
    const event: InstallEvent = { eventId: this.eventId(), kind, itemId, at: this.now() };
    if (version) event.version = version.slice(0, 40);
    this.write(INSTALL_QUEUE_KEY, [...this.queue(), event].slice(-QUEUE_LIMIT));
    void this.flush();
  }

  /** Sends the queued events oldest first; stops at a failure that may pass later. */
  flush(): Promise<void> {
    if (this.offline()) return Promise.resolve();
    this.flushing ??= (async () => {
      for (;;) {
        const [event] = this.queue();
        if (!event) return;
        let status: number;
        try {
          const response = await this.deps.fetch(`${this.deps.origin}/v1/market/install`, {
            method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(event),
          });
          status = response.status;
        } catch {
          return;
        }
        const done = (status >= 200 && status < 300) || (status >= 400 && status < 500 && status !== 429);
        if (!done) return;
        this.write(INSTALL_QUEUE_KEY, this.queue().filter((e) => e.eventId !== event.eventId));
      }
    })().finally(() => {
      this.flushing = null;
    });
    return this.flushing;
  }

  private cachedCounts(): { at: number; stats: MarketCounts } | null {
    const stored = this.read(STATS_CACHE_KEY);
    if (!isPlainObject(stored) || typeof stored.at !== 'number') return null;
    const stats = readCounts(stored.stats);
    return stats ? { at: stored.at, stats } : null;
  }

  /** The install counts: a fresh cached copy, else the service's answer, else the cached copy or null. */
  fetchStats(): Promise<MarketCounts | null> {
    const cached = this.cachedCounts();
    if (cached && this.now() - cached.at < STATS_FRESH_MS) return Promise.resolve(cached.stats);
    if (this.offline()) return Promise.resolve(cached?.stats ?? null);
    this.fetching ??= (async () => {
      const controller = new AbortController();
      const timer = setTimeout(() => controller.abort(), 6_000);
      try {
        const response = await this.deps.fetch(`${this.deps.origin}/v1/market/stats`, { headers: { accept: 'application/json' }, signal: controller.signal });
        if (!response.ok) return cached?.stats ?? null;
        const stats = readCounts(await response.json());
        if (!stats) return cached?.stats ?? null;
        this.write(STATS_CACHE_KEY, { at: this.now(), stats });
        return stats;
      } catch {
        return cached?.stats ?? null;
      } finally {
        clearTimeout(timer);
      }
    })().finally(() => {
      this.fetching = null;
    });
    return this.fetching;
  }
}

/** Copies of the indexes with `installs` set on entries that have a count. */
export function withMarketStats(indexes: PluginIndex[], counts: MarketCounts | null): PluginIndex[] {
  if (!counts) return indexes;
  return indexes.map((index) => ({
    ...index,
    plugins: index.plugins.map((e) => (counts.plugins[e.id] ? { ...e, installs: counts.plugins[e.id] } : e)),
    themes: index.themes.map((e) => (counts.themes[e.id] ? { ...e, installs: counts.themes[e.id] } : e)),
  }));
}
