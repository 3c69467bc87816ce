// The local version history of documents: snapshots of earlier texts kept in the browser
// database under `history:<key>`, pruned by age and count, with named milestones that never
// expire, and change batches that touched several files at once. The history is per machine
// and never written into a workspace.
import { asPlainObject } from '../platform/decode';
import { kv } from '../workspace';
import type { DocumentStore } from './host';
import type { DocLocation } from './location';

export type HistoryReason = 'auto' | 'save' | 'disk' | 'delete' | 'close' | 'reload' | 'rename' | 'link' | 'ai' | 'milestone';

export interface HistoryEntry {
  at: number;
  text: string;
  reason: HistoryReason;
  /** Present on milestones only. */
  label?: string;
  batch?: string;
}

export interface HistoryBatchFile {
  path: string;
  before: string;
  after: string;
}

export interface HistoryBatch {
  id: string;
  at: number;
  reason: HistoryReason;
  files: HistoryBatchFile[];
}

export const HISTORY_PREFIX = 'history:';
export const BATCH_PREFIX = 'history-batch:';
const DAY_MS = 86_400_000;
export const MILESTONE_LIMIT = 20;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, Math.round(value)));

/** The history key of a document: by workspace path, by desktop path, else by document id. */
export function historyKey(location: DocLocation, id?: string): string {
  if (location.kind === 'workspace') return `${location.workspaceId}:${location.path}`;
  if (location.kind === 'desktop') return `desktop:${location.path}`;
  return `untitled:${id ?? 'draft'}`;
}

function isEntry(value: unknown): value is HistoryEntry {
  const entry = asPlainObject(value);
  return !!entry && typeof entry.at === 'number' && Number.isFinite(entry.at) && typeof entry.text === 'string' && typeof entry.reason === 'string';
}

/**
 * Keeps the last `milestoneLimit` labelled entries and the last `limit` unlabelled ones not
 * older than `cutoff`, in ascending time order.
 */
export function pruneEntries(
  entries: readonly HistoryEntry[],
  options: { cutoff: number; limit: number; milestoneLimit: number },
): HistoryEntry[] {
  const labelled = entries.filter((entry) => entry.label !== undefined);
  const plain = entries.filter((entry) => entry.label === undefined && entry.at >= options.cutoff);
  const kept = [...labelled.slice(Math.max(0, labelled.length - options.milestoneLimit)), ...plain.slice(Math.max(0, plain.length - options.limit))];
  return kept.sort((a, b) => a.at - b.at);
}

/** Both lists in ascending time order, exact duplicates (time, label, text) kept once. */
export function mergeHistoryEntries(current: readonly HistoryEntry[], incoming: readonly HistoryEntry[]): HistoryEntry[] {
  const seen = new Set<string>();
  const merged: HistoryEntry[] = [];
  for (const entry of [...current, ...incoming]) {
    const id = JSON.stringify([entry.at, entry.label ?? null, entry.text]);
    if (seen.has(id)) continue;
    seen.add(id);
    merged.push(entry);
  }
  return merged.sort((a, b) => a.at - b.at);
}

export interface DocumentHistoryOptions {
  /** Where the snapshots live; the browser database's `kv` by default. */
  store?: DocumentStore;
  now?: () => number;
  /** Snapshots kept per document (5–500; 50 by default). */
  limit?: number;
  /** Days a snapshot is kept (1–365; 7 by default). */
  ageDays?: number;
}

export class DocumentHistory {
  private readonly store: DocumentStore;
  private readonly now: () => number;
  private limit = 50;
  private ageMs = 7 * DAY_MS;

  constructor(options: DocumentHistoryOptions = {}) {
    this.store = options.store ?? kv;
    this.now = options.now ?? (() => Date.now());
    this.configure(options);
  }

  limits(): { limit: number; ageMs: number; milestoneLimit: number } {
    return { limit: this.limit, ageMs: this.ageMs, milestoneLimit: MILESTONE_LIMIT };
  }

  /** Sets the limits from the preferences; a value that is not a finite number leaves its setting. */
  configure(settings: { limit?: unknown; ageDays?: unknown }): void {
    if (typeof settings.limit === 'number' && Number.isFinite(settings.limit)) this.limit = clamp(settings.limit, 5, 500);
    if (typeof settings.ageDays === 'number' && Number.isFinite(settings.ageDays)) {
      this.ageMs = clamp(settings.ageDays, 1, 365) * DAY_MS;
    }
  }

  // The stored entries of a key; a malformed value counts as none, a failed read throws.
  private async readStored(key: string): Promise<HistoryEntry[]> {
    const stored = await this.store.get(HISTORY_PREFIX + key);
    return Array.isArray(stored) ? stored.filter(isEntry) : [];
  }

  private async readEntries(key: string): Promise<HistoryEntry[]> {
    try {
      return await this.readStored(key);
    } catch {
      return [];
    }
  }

  private pruneNow(entries: readonly HistoryEntry[]): HistoryEntry[] {
    return pruneEntries(entries, { cutoff: this.now() - this.ageMs, limit: this.limit, milestoneLimit: MILESTONE_LIMIT });
  }

  /**
   * Milestones and the snapshots within the age limit, newest first. A store holding more than
   * the limits keep (written by an older program or grown by hand) is pruned to them here and
   * written back, so that no later read has to carry the surplus again.
   */
  async list(key: string): Promise<HistoryEntry[]> {
    const cutoff = this.now() - this.ageMs;
    const entries = await this.readEntries(key);
    if (entries.length > this.limit + MILESTONE_LIMIT) {
      const pruned = this.pruneNow(entries);
      if (pruned.length < entries.length) {
        console.info(`[history] ${key}: pruned ${entries.length - pruned.length} of ${entries.length} snapshots beyond the limits`);
        await this.store.set(HISTORY_PREFIX + key, pruned).catch((error: unknown) => console.warn('[history] pruned list not stored', error));
        return pruned.filter((entry) => entry.label !== undefined || entry.at >= cutoff).reverse();
      }
    }
    return entries.filter((entry) => entry.label !== undefined || entry.at >= cutoff).reverse();
  }

  /**
   * Stores a snapshot. True when stored or when it equals the newest one; false for a blank
   * text or a failed write.
   */
  async capture(key: string, text: string, reason: HistoryReason, batch?: string): Promise<boolean> {
    if (!text.trim()) return false;
    const entry: HistoryEntry = { at: this.now(), text, reason, ...(batch ? { batch } : {}) };
    try {
      // A store that cannot be read is not overwritten: that would drop every older snapshot.
      const entries = await this.readStored(key);
      if (entries.length && entries[entries.length - 1]!.text === text) return true;
      await this.store.set(HISTORY_PREFIX + key, this.pruneNow([...entries, entry]));
      return true;
    } catch (error) {
      console.warn('[history] snapshot not stored', error);
      return false;
    }
  }

  /** Stores a named milestone, even when the text equals an earlier version. */
  async captureMilestone(key: string, text: string, label: string): Promise<void> {
    if (!text.trim()) return;
    const entry: HistoryEntry = { at: this.now(), text, reason: 'milestone', label: label.trim() || 'milestone' };
    try {
      const entries = await this.readStored(key);
      await this.store.set(HISTORY_PREFIX + key, this.pruneNow([...entries, entry]));
    } catch (error) {
      console.warn('[history] milestone not stored', error);
    }
  }

  async recordBatch(batch: HistoryBatch): Promise<void> {
    await this.store.set(BATCH_PREFIX + batch.id, batch);
  }

  /** The batch, or null when missing or when its `files` is not a list. */
  async getBatch(id: string): Promise<HistoryBatch | null> {
    try {
      const stored = await this.store.get<HistoryBatch>(BATCH_PREFIX + id);
      if (typeof stored !== 'object' || stored === null || !Array.isArray(stored.files)) return null;
      const files = stored.files.filter(
        (file): file is HistoryBatchFile =>
          typeof file === 'object' && file !== null && typeof file.path === 'string' && typeof file.before === 'string' && typeof file.after === 'string',
      );
      return { ...stored, files };
    } catch {
      return null;
    }
  }

  async clear(key: string): Promise<void> {
    await this.store.delete(HISTORY_PREFIX + key);
  }

  /** Keeps only the newest snapshot of the key. */
  async keepLatest(key: string): Promise<void> {
    const entries = await this.readEntries(key);
    if (entries.length > 1) await this.store.set(HISTORY_PREFIX + key, entries.slice(-1));
  }

  /**
   * After a file or folder was deleted: its history keys go, except those of documents in
   * `keepLatestDocKeys`, which keep their newest snapshot (what undoing the deletion relies on).
   */
  async purgeAfterDelete(options: {
    workspaceId: string;
    path: string;
    isFolder: boolean;
    keepLatestDocKeys?: readonly string[];
  }): Promise<void> {
    const docKey = historyKey({ kind: 'workspace', workspaceId: options.workspaceId, path: options.path });
    const keep = new Set(options.keepLatestDocKeys ?? []);
    try {
      const keys = options.isFolder
        ? (await this.store.keys(`${HISTORY_PREFIX}${docKey}/`)).map((key) => key.slice(HISTORY_PREFIX.length))
        : [docKey];
      for (const key of keys) {
        if (keep.has(key)) await this.keepLatest(key);
        else await this.store.delete(HISTORY_PREFIX + key);
      }
    } catch (error) {
      console.warn('[history] purge after delete', error);
    }
  }

  /** After a rename or move: the history of the path (and of everything below a folder) follows. */
  async migrateAfterRename(options: {
    workspaceId: string;
    from: string;
    to: string;
    isFolder?: boolean;
  }): Promise<void> {
    const oldKey = historyKey({ kind: 'workspace', workspaceId: options.workspaceId, path: options.from });
    const newKey = historyKey({ kind: 'workspace', workspaceId: options.workspaceId, path: options.to });
    if (oldKey === newKey) return;
    try {
      const keys = [HISTORY_PREFIX + oldKey];
      if (options.isFolder !== false) keys.push(...(await this.store.keys(`${HISTORY_PREFIX}${oldKey}/`)));
      for (const key of keys) await this.moveKey(key.slice(HISTORY_PREFIX.length), newKey + key.slice(HISTORY_PREFIX.length + oldKey.length));
    } catch (error) {
      console.warn('[history] migrate after rename', error);
    }
  }

  // Moves one key's entries onto another, merging with what the target holds. A key whose
  // entries cannot be read stays where it is.
  private async moveKey(from: string, to: string): Promise<void> {
    let entries: HistoryEntry[];
    let existing: HistoryEntry[];
    try {
      entries = await this.readStored(from);
      existing = await this.readStored(to);
    } catch (error) {
      console.warn('[history] history not moved', error);
      return;
    }
    if (entries.length) {
      await this.store.set(HISTORY_PREFIX + to, existing.length ? this.pruneNow(mergeHistoryEntries(existing, entries)) : entries);
    }
    await this.store.delete(HISTORY_PREFIX + from);
  }
}
