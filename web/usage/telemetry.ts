// On-device usage counters: how often the program opens, each command runs and a few
// features are used. Kept in the key-value store as `telemetry:v1`; props are cleaned so
// that no name, path or text of the user's ever lands in them.
import { isPlainObject } from '../platform/decode';

export const TELEMETRY_KEY = 'telemetry:v1';
export const MAX_COUNTERS = 200;
export const MAX_EVENTS = 100;
const WRITE_DELAY_MS = 3000;
const PROP_LIMIT = 40;
const COUNTER_KEY_LIMIT = 180;
const DROPPED_KEY_PARTS = ['path', 'file', 'title', 'text', 'query', 'content', 'name', 'source', 'url', 'dir', 'workspace'];

export type Props = Record<string, number | boolean | string>;

export interface UsageEvent {
  name: string;
  props?: Props;
  at: number;
  session: string;
}

export interface Counter {
  count: number;
  firstAt: number;
  lastAt: number;
  totalMs: number;
  errors: number;
}

export interface TelemetrySnapshot {
  counters: Record<string, Counter>;
  events: UsageEvent[];
}

/** Keys of 1–40 characters not naming user content (`hasSource` kept); finite numbers, booleans, texts cut to 40. */
export function cleanProps(props: Record<string, unknown> | undefined): Props | undefined {
  if (!props) return undefined;
  const out: Props = {};
  for (const [key, value] of Object.entries(props)) {
    if (key.length < 1 || key.length > PROP_LIMIT) continue;
    const lower = key.toLowerCase();
    if (key !== 'hasSource' && DROPPED_KEY_PARTS.some((part) => lower.includes(part))) continue;
    if (typeof value === 'number' && Number.isFinite(value)) out[key] = value;
    else if (typeof value === 'boolean') out[key] = value;
    else if (typeof value === 'string') {
      const text = value.trim().slice(0, PROP_LIMIT);
      if (text) out[key] = text;
    }
  }
  return Object.keys(out).length ? out : undefined;
}

/** "name", or "name|k=v,…" from the props other than `ms`, sorted by key, cut to 180. */
export function counterKey(name: string, props: Props | undefined): string {
  const pairs = Object.keys(props ?? {})
    .filter((key) => key !== 'ms')
    .sort()
    .map((key) => `${key}=${String(props![key])}`);
  return (pairs.length ? `${name}|${pairs.join(',')}` : name).slice(0, COUNTER_KEY_LIMIT);
}

const finite = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** A stored value read back: counters need a finite count, events a name and a time. */
export function parseTelemetry(value: unknown): TelemetrySnapshot {
  const snapshot: TelemetrySnapshot = { counters: {}, events: [] };
  if (!isPlainObject(value)) return snapshot;
  const record = value as { counters?: unknown; events?: unknown };
  if (record.counters && typeof record.counters === 'object' && !Array.isArray(record.counters)) {
    for (const [key, raw] of Object.entries(record.counters as Record<string, unknown>)) {
      const c = raw as Partial<Record<keyof Counter, unknown>> | null;
      if (!c || typeof c !== 'object' || typeof c.count !== 'number' || !Number.isFinite(c.count)) continue;
      snapshot.counters[key] = { count: c.count, firstAt: finite(c.firstAt), lastAt: finite(c.lastAt), totalMs: finite(c.totalMs), errors: finite(c.errors) };
    }
  }
  if (Array.isArray(record.events)) {
    for (const raw of record.events) {
      const e = raw as Partial<Record<keyof UsageEvent, unknown>> | null;
      if (!e || typeof e.name !== 'string' || typeof e.at !== 'number') continue;
      const props = cleanProps(e.props && typeof e.props === 'object' ? (e.props as Record<string, unknown>) : undefined);
      snapshot.events.push({ name: e.name, at: e.at, session: typeof e.session === 'string' ? e.session.slice(0, 40) : '', ...(props ? { props } : {}) });
    }
    snapshot.events = snapshot.events.slice(-MAX_EVENTS);
  }
  return snapshot;
}

export interface TelemetryStorage {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<unknown>;
  delete(key: string): Promise<unknown>;
}

export class UsageStore {
  private data: TelemetrySnapshot = { counters: {}, events: [] };
  private loaded = false;
  private loading: Promise<void> | null = null;
  private queue: { name: string; props?: Props; at: number }[] = [];
  private writeTimer: ReturnType<typeof setTimeout> | undefined;
  private writing = false;
  private started = false;
  readonly session: string;

  constructor(
    private readonly storage: TelemetryStorage,
    private readonly now: () => number = () => Date.now(),
  ) {
    this.session = (globalThis.crypto?.randomUUID?.() ?? Math.random().toString(36).slice(2)).slice(0, 40);
  }

  /** Records an event; before the store is loaded it waits in a queue. */
  record(name: string, props?: Record<string, unknown>): void {
    const defined = props ? Object.fromEntries(Object.entries(props).filter(([, v]) => v !== undefined)) : undefined;
    const cleaned = cleanProps(defined);
    const event = { name, at: this.now(), ...(cleaned ? { props: cleaned } : {}) };
    if (!this.loaded) {
      this.queue.push(event);
      return;
    }
    this.apply(event);
    this.scheduleWrite();
  }

  recordCommand(id: string, ok: boolean, ms: number): void {
    this.record('command_used', { command: id.slice(0, 80), ok, ms: Math.max(0, Math.round(ms)) });
  }

  private apply(event: { name: string; props?: Props; at: number }): void {
    const key = counterKey(event.name, event.props);
    const counter = this.data.counters[key];
    const ms = typeof event.props?.ms === 'number' ? event.props.ms : 0;
    const failed = event.props?.ok === false ? 1 : 0;
    if (counter) {
      counter.count += 1;
      counter.lastAt = event.at;
      counter.totalMs += ms;
      counter.errors += failed;
    } else {
      this.data.counters[key] = { count: 1, firstAt: event.at, lastAt: event.at, totalMs: ms, errors: failed };
      this.trimCounters();
    }
    this.data.events.push({ ...event, session: this.session });
    if (this.data.events.length > MAX_EVENTS) this.data.events.splice(0, this.data.events.length - MAX_EVENTS);
  }

  private trimCounters(): void {
    const keys = Object.keys(this.data.counters);
    if (keys.length <= MAX_COUNTERS) return;
    const oldest = keys.sort((a, b) => this.data.counters[a]!.lastAt - this.data.counters[b]!.lastAt).slice(0, keys.length - MAX_COUNTERS);
    for (const key of oldest) delete this.data.counters[key];
  }

  load(): Promise<void> {
    if (this.loaded) return Promise.resolve();
    this.loading ??= (async () => {
      let stored: unknown;
      try {
        stored = await this.storage.get(TELEMETRY_KEY);
      } catch {
        stored = undefined;
      }
      const read = parseTelemetry(stored);
      // Events recorded meanwhile are kept on top of what was stored.
      this.data = read;
      this.loaded = true;
      for (const event of this.queue.splice(0)) this.apply(event);
    })();
    return this.loading;
  }

  /** Once per page load: load, replay the queue, count `app_open`, write when hidden or closed. */
  async start(win: Window | null = null): Promise<void> {
    if (this.started) return;
    this.started = true;
    await this.load();
    this.record('app_open');
    if (win) {
      win.addEventListener('pagehide', () => void this.flush());
      win.document.addEventListener('visibilitychange', () => {
        if (win.document.visibilityState === 'hidden') void this.flush();
      });
    }
  }

  private scheduleWrite(): void {
    if (this.writeTimer !== undefined) return;
    this.writeTimer = setTimeout(() => {
      this.writeTimer = undefined;
      void this.flush();
    }, WRITE_DELAY_MS);
  }

  async flush(): Promise<void> {
    if (!this.loaded || this.writing) return;
    this.writing = true;
    try {
      await this.storage.set(TELEMETRY_KEY, this.snapshot());
    } catch {
      // kept in memory; the next write tries again
    } finally {
      this.writing = false;
    }
  }

  snapshot(): TelemetrySnapshot {
    return structuredClone(this.data);
  }

  async clear(): Promise<void> {
    this.data = { counters: {}, events: [] };
    this.queue = [];
    clearTimeout(this.writeTimer);
    this.writeTimer = undefined;
    await this.storage.delete(TELEMETRY_KEY).catch(() => {});
  }
}
