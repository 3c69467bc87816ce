// The recent list: the files and workspace folders opened last, newest first, kept in the
// key-value store under `recent` (at most 30 files and 5 folders).
import { asPlainObject } from '../platform/decode';
import { isAtOrBelow } from './names';

export const RECENT_KEY = 'recent';
export const RECENT_FILE_LIMIT = 30;
export const RECENT_FOLDER_LIMIT = 5;

export interface RecentFile {
  kind: 'file';
  workspaceId: string;
  path: string;
  name: string;
  time: number;
  external?: true;
}

export interface RecentFolder {
  kind: 'folder';
  workspaceId: string;
  path: '';
  name: string;
  time: number;
}

export type RecentItem = RecentFile | RecentFolder;

export interface RecentBackend {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
}

function readEntry(value: unknown): RecentItem | null {
  const raw = asPlainObject(value);
  if (!raw || typeof raw.workspaceId !== 'string' || typeof raw.name !== 'string') return null;
  const time = typeof raw.time === 'number' && Number.isFinite(raw.time) ? raw.time : 0;
  if (raw.kind === 'folder') return raw.workspaceId ? { kind: 'folder', workspaceId: raw.workspaceId, path: '', name: raw.name, time } : null;
  if (raw.kind !== 'file' || typeof raw.path !== 'string' || !raw.path) return null;
  const entry: RecentFile = { kind: 'file', workspaceId: raw.workspaceId, path: raw.path, name: raw.name, time };
  if (raw.external === true) entry.external = true;
  return entry;
}

/** Files first then folders, each newest first, cut to their limits. */
export function trimRecent(items: readonly RecentItem[]): RecentItem[] {
  const files = items.filter((item) => item.kind === 'file').slice(0, RECENT_FILE_LIMIT);
  const folders = items.filter((item) => item.kind === 'folder').slice(0, RECENT_FOLDER_LIMIT);
  return [...files, ...folders];
}

export class RecentList {
  items: RecentItem[] = [];
  onChange: (() => void) | null = null;

  constructor(private readonly backend: RecentBackend, private readonly now: () => number = Date.now) {}

  async load(): Promise<void> {
    try {
      const stored = await this.backend.get(RECENT_KEY);
      this.items = Array.isArray(stored) ? trimRecent(stored.map(readEntry).filter((item): item is RecentItem => item !== null)) : [];
    } catch (error) {
      console.warn('[recent] not loaded', error);
    }
  }

  private commit(items: RecentItem[]): void {
    this.items = trimRecent(items);
    this.backend.set(RECENT_KEY, this.items).catch((error: unknown) => console.warn('[recent] not saved', error));
    this.onChange?.();
  }

  /** A workspace file or attachment. */
  addFile(workspaceId: string, path: string, name: string): void {
    const rest = this.items.filter((item) => !(item.kind === 'file' && !item.external && item.workspaceId === workspaceId && item.path === path));
    this.commit([{ kind: 'file', workspaceId, path, name, time: this.now() }, ...rest]);
  }

  /** A file outside every workspace, by absolute path (compared ignoring case). */
  addExternal(path: string, name: string): void {
    const key = path.toLowerCase();
    const rest = this.items.filter((item) => !(item.kind === 'file' && item.external && item.path.toLowerCase() === key));
    this.commit([{ kind: 'file', workspaceId: '', path, name, time: this.now(), external: true }, ...rest]);
  }

  addFolder(workspaceId: string, name: string): void {
    const rest = this.items.filter((item) => !(item.kind === 'folder' && item.workspaceId === workspaceId));
    this.commit([{ kind: 'folder', workspaceId, path: '', name, time: this.now() }, ...rest]);
  }

  /** File entries at or below `from` follow a rename. */
  rename(workspaceId: string, from: string, to: string): void {
    let changed = false;
    const items = this.items.map((item) => {
      if (item.kind !== 'file' || item.external || item.workspaceId !== workspaceId || !isAtOrBelow(item.path, from)) return item;
      changed = true;
      const path = to + item.path.slice(from.length);
      return { ...item, path, name: item.path === from ? path.slice(path.lastIndexOf('/') + 1) : item.name };
    });
    if (changed) this.commit(items);
  }

  /** File entries at (or, for a folder, below) a deleted path go. */
  removePath(workspaceId: string, path: string, isFolder: boolean): void {
    const gone = (item: RecentItem) =>
      item.kind === 'file' && !item.external && item.workspaceId === workspaceId && (isFolder ? isAtOrBelow(item.path, path) : item.path === path);
    if (this.items.some(gone)) this.commit(this.items.filter((item) => !gone(item)));
  }

  /** Drops workspace file entries whose file is gone; `exists` answers null when it cannot tell
   * (a workspace not registered, a read error), and those entries stay. */
  async pruneMissing(exists: (workspaceId: string, path: string) => Promise<boolean | null>): Promise<void> {
    const files = this.items.filter((item): item is RecentFile => item.kind === 'file' && !item.external);
    const answers = await Promise.all(files.map((item) => exists(item.workspaceId, item.path).catch(() => null)));
    const gone = new Set(files.filter((_, i) => answers[i] === false));
    // Entries added meanwhile are kept: only the checked objects can go.
    if (gone.size) this.commit(this.items.filter((item) => !gone.has(item as RecentFile)));
  }

  clear(): void {
    this.commit([]);
  }
}
