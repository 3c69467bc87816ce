// Front-matter keys and values across the workspace: suggestions while a note's properties are
// edited, and an overview of every key with its inferred type. Built lazily from the metadata
// cache; any change only drops the snapshot.
import type { NoteMetadata } from './extract';

export const MAX_NOTES = 4000;
const COUNTED_NOTES = 3000;
const BUCKET_VALUES = 200;
const BUCKETS_CACHED = 40;
const FOLDER_NOTES = 1500;
const MAX_VALUE = 80;
const LIST_ELEMENTS = 10;
const TYPE_SAMPLES = 20;

export const COMMON_KEYS = ['tags', 'aliases', 'status', 'date', 'created', 'updated', 'due', 'priority', 'rating', 'author', 'category', 'project', 'cover', 'description', 'title'];
const VALID_KEY = /^[\p{L}\p{N}_][\p{L}\p{N}_-]*$/u;
const DATE_PARTS = new Set(['date', 'day', 'created', 'updated', 'due', 'start', 'end']);

export type SuggestHint = 'common' | 'doc' | 'folder' | 'vault' | 'today' | 'boolean';
export interface PropertySuggestion { value: string; hint: SuggestHint }
export interface SuggestRequest { kind: 'key' | 'value'; key?: string; query?: string; type?: string; exclude?: string; limit?: number }
export interface OverviewRow { key: string; count: number; values: string[]; paths: string[]; type: 'list' | 'boolean' | 'number' | 'date' | 'text' }

export interface PropertySource {
  /** Note paths with their records (the catalogue's notes). */
  notes(): Iterable<[string, NoteMetadata]>;
  currentPath(): string | null;
  today?(): Date;
}

interface Entry { path: string; folder: string; cache: NoteMetadata }

const folderOf = (path: string) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '');

export function isDateLikeKey(key: string): boolean {
  const lower = key.toLowerCase();
  if (/date|created|updated/.test(lower)) return true;
  return lower.split('_').some((part) => DATE_PARTS.has(part));
}

function scalarText(value: unknown): string | null {
  let text: string;
  if (typeof value === 'string') text = value.trim();
  else if (typeof value === 'number' && Number.isFinite(value)) text = String(value);
  else if (typeof value === 'boolean') text = String(value);
  else if (value instanceof Date && !Number.isNaN(value.getTime())) text = value.toISOString().slice(0, 10);
  else return null;
  if (!text || text.length > MAX_VALUE || /[\r\n]/.test(text)) return null;
  return text;
}

/** A note's values of a key: its tags for tags/tag, else the front-matter value (a list's first ten). */
export function valuesOf(cache: NoteMetadata, key: string): string[] {
  if (key === 'tags' || key === 'tag') return (cache.tags ?? []).map((t) => t.tag.replace(/^#/, '')).filter((t) => scalarText(t) !== null);
  const raw = (cache.frontmatter as Record<string, unknown> | undefined)?.[key];
  const list = Array.isArray(raw) ? raw.slice(0, LIST_ELEMENTS) : [raw];
  return list.map(scalarText).filter((v): v is string => v !== null);
}

const keysOf = (cache: NoteMetadata) => Object.keys((cache.frontmatter as Record<string, unknown> | undefined) ?? {}).filter((k) => VALID_KEY.test(k));

const localDate = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

export class PropertyIndex {
  private snapshot: Entry[] | null = null;
  private byPath = new Map<string, Entry>();
  private byFolder = new Map<string, Entry[]>();
  private keyCounts: Map<string, number> | null = null;
  private buckets = new Map<string, Map<string, number>>();

  constructor(private readonly source: PropertySource) {}

  invalidate(): void {
    this.snapshot = null;
    this.byPath.clear();
    this.byFolder.clear();
    this.keyCounts = null;
    this.buckets.clear();
  }

  private entries(): Entry[] {
    if (this.snapshot) return this.snapshot;
    const current = this.source.currentPath();
    const folder = current === null ? null : folderOf(current);
    const all = [...this.source.notes()];
    const first = all.filter(([p]) => p === current || (folder !== null && folderOf(p) === folder));
    const seen = new Set<string>();
    const out: Entry[] = [];
    for (const [path, cache] of [...first, ...all]) {
      if (seen.has(path)) continue;
      seen.add(path);
      out.push({ path, folder: folderOf(path), cache });
      if (out.length >= MAX_NOTES) break;
    }
    for (const entry of out) {
      this.byPath.set(entry.path, entry);
      const list = this.byFolder.get(entry.folder);
      if (list) list.push(entry); else this.byFolder.set(entry.folder, [entry]);
    }
    return this.snapshot = out;
  }

  private counts(): Map<string, number> {
    if (this.keyCounts) return this.keyCounts;
    const counts = new Map<string, number>();
    for (const entry of this.entries().slice(0, COUNTED_NOTES)) for (const key of keysOf(entry.cache)) counts.set(key, (counts.get(key) ?? 0) + 1);
    return this.keyCounts = counts;
  }

  private bucket(key: string): Map<string, number> {
    const cached = this.buckets.get(key);
    if (cached) {
      this.buckets.delete(key);
      this.buckets.set(key, cached);
      return cached;
    }
    const bucket = new Map<string, number>();
    for (const entry of this.entries().slice(0, COUNTED_NOTES)) {
      for (const value of valuesOf(entry.cache, key)) {
        if (bucket.has(value)) bucket.set(value, bucket.get(value)! + 1);
        else if (bucket.size < BUCKET_VALUES) bucket.set(value, 1);
      }
    }
    this.buckets.set(key, bucket);
    if (this.buckets.size > BUCKETS_CACHED) this.buckets.delete(this.buckets.keys().next().value!);
    return bucket;
  }

  suggest(request: SuggestRequest): PropertySuggestion[] {
    const limit = Math.min(20, Math.max(1, Math.floor(request.limit ?? 8)));
    const query = (request.query ?? '').trim().toLowerCase();
    const best = new Map<string, { score: number; hint: SuggestHint }>();
    const offer = (candidate: string, score: number, hint: SuggestHint) => {
      const text = candidate.trim();
      if (!text) return;
      if (query) {
        const lower = text.toLowerCase();
        if (!lower.includes(query)) return;
        if (lower.startsWith(query)) score += 100;
      }
      const known = best.get(text);
      if (!known || score > known.score) best.set(text, { score, hint });
    };
    this.entries();
    const current = this.source.currentPath();
    const own = current ? this.byPath.get(current) : undefined;
    const folder = current === null ? null : folderOf(current);
    const neighbours = (folder === null ? [] : this.byFolder.get(folder) ?? []).slice(0, FOLDER_NOTES);
    if (request.kind === 'key') {
      const skip = (k: string) => k === request.exclude;
      for (const k of COMMON_KEYS) if (!skip(k)) offer(k, 30, 'common');
      if (own) for (const k of keysOf(own.cache)) if (!skip(k)) offer(k, 1000, 'doc');
      for (const entry of neighbours) for (const k of keysOf(entry.cache)) if (!skip(k)) offer(k, 300, 'folder');
      for (const [k, count] of this.counts()) if (!skip(k)) offer(k, Math.min(count, 100), 'vault');
    } else {
      const key = request.key ?? '';
      if (request.type === 'boolean') {
        offer('true', 1000, 'boolean');
        offer('false', 1000, 'boolean');
      } else {
        if (isDateLikeKey(key)) offer(localDate(this.source.today?.() ?? new Date()), 900, 'today');
        if (own) for (const v of valuesOf(own.cache, key)) offer(v, 1000, 'doc');
        for (const entry of neighbours) if (entry !== own) for (const v of valuesOf(entry.cache, key)) offer(v, 300, 'folder');
        for (const [v, count] of this.bucket(key)) offer(v, Math.min(count, 100) + 10, 'vault');
      }
    }
    return [...best]
      .sort(([a, x], [b, y]) => y.score - x.score || a.localeCompare(b))
      .slice(0, limit)
      .map(([value, { hint }]) => ({ value, hint }));
  }

  overview(limit = 200): OverviewRow[] {
    const rows = new Map<string, { count: number; values: string[]; paths: string[]; list: boolean; samples: string[] }>();
    for (const entry of this.entries()) {
      const front = entry.cache.frontmatter as Record<string, unknown> | undefined;
      for (const key of keysOf(entry.cache)) {
        let row = rows.get(key);
        if (!row) rows.set(key, row = { count: 0, values: [], paths: [], list: false, samples: [] });
        row.count++;
        if (row.paths.length < 3) row.paths.push(entry.path);
        const raw = front?.[key];
        if (Array.isArray(raw)) row.list = true;
        else {
          const text = scalarText(raw);
          if (text !== null && row.samples.length < TYPE_SAMPLES) row.samples.push(text);
        }
        for (const v of valuesOf(entry.cache, key)) if (row.values.length < 3 && !row.values.includes(v)) row.values.push(v);
      }
    }
    return [...rows]
      .map(([key, r]) => ({ key, count: r.count, values: r.values, paths: r.paths, type: r.list ? 'list' as const : inferType(r.samples) }))
      .sort((a, b) => b.count - a.count || a.key.localeCompare(b.key))
      .slice(0, Math.max(0, limit));
  }
}

export function inferType(samples: readonly string[]): 'boolean' | 'number' | 'date' | 'text' {
  if (!samples.length) return 'text';
  if (samples.every((s) => /^(true|false)$/i.test(s))) return 'boolean';
  if (samples.every((s) => s.trim() !== '' && Number.isFinite(Number(s)))) return 'number';
  if (samples.every((s) => /^\d{4}-\d{2}-\d{2}$/.test(s))) return 'date';
  return 'text';
}
