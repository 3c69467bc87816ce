// Favourites: at most ten workspace files or folders, kept twice (a file in the data folder
// and the key-value store); at load the copy saved last wins.
import { asPlainObject } from '../platform/decode';
import { baseName, normalizeRelPath } from '../workspace';
import { isAtOrBelow } from './names';

export const FAVORITES_FILE = 'favorites.json';
export const FAVORITES_KV_KEY = 'velk.favorites';
export const FAVORITES_LIMIT = 10;

export interface FavoriteItem {
  workspaceId: string;
  workspaceName: string;
  path: string;
  name: string;
  addedAt: number;
}

export interface FavoritesBackend {
  readKv(): Promise<unknown>;
  writeKv(text: string): Promise<void>;
  readFile?(): Promise<string>;
  writeFile?(text: string): Promise<void>;
  /** True for a key-value error that means the browser storage is unavailable. */
  storageUnavailable?(error: unknown): boolean;
}

interface Parsed {
  savedAt: number;
  items: FavoriteItem[];
}

export function parseFavorites(text: unknown): Parsed | null {
  let value: unknown = text;
  if (typeof text === 'string') {
    try {
      value = JSON.parse(text);
    } catch {
      return null;
    }
  }
  const object = asPlainObject(value);
  const list = Array.isArray(value) ? value : object && Array.isArray(object.items) ? object.items : null;
  if (!list) return null;
  const savedAt = object && typeof object.savedAt === 'number' && Number.isFinite(object.savedAt) ? object.savedAt : 0;
  const items: FavoriteItem[] = [];
  for (const entry of list) {
    const raw = asPlainObject(entry);
    if (!raw || typeof raw.workspaceId !== 'string' || !raw.workspaceId || typeof raw.path !== 'string') continue;
    const path = normalizeRelPath(raw.path);
    if (!path || items.some((item) => item.workspaceId === raw.workspaceId && item.path === path)) continue;
    items.push({
      workspaceId: raw.workspaceId,
      workspaceName: typeof raw.workspaceName === 'string' && raw.workspaceName ? raw.workspaceName : raw.workspaceId,
      path,
      name: typeof raw.name === 'string' && raw.name ? raw.name : baseName(path),
      addedAt: typeof raw.addedAt === 'number' && Number.isFinite(raw.addedAt) ? raw.addedAt : 0,
    });
    if (items.length === FAVORITES_LIMIT) break;
  }
  return { savedAt, items };
}

export type AddResult = 'added' | 'exists' | 'full';

export class FavoritesStore {
  items: FavoriteItem[] = [];
  /** Items marked missing in this run ("<workspace id>\n<path>"). */
  readonly missing = new Set<string>();
  /** Called after the list changed (loaded, added, removed, renamed). */
  onChange: (() => void) | null = null;

  constructor(private readonly backend: FavoritesBackend, private readonly now: () => number = Date.now) {}

  static key(workspaceId: string, path: string): string {
    return `${workspaceId}\n${path}`;
  }

  async load(): Promise<void> {
    let fileText: Parsed | null = null;
    let kvText: Parsed | null = null;
    try {
      if (this.backend.readFile) fileText = parseFavorites(await this.backend.readFile());
    } catch {
      // No file: the kv copy decides.
    }
    try {
      kvText = parseFavorites(await this.backend.readKv());
    } catch (error) {
      if (this.backend.storageUnavailable?.(error)) throw error;
    }
    const winner = fileText && kvText ? (kvText.savedAt > fileText.savedAt ? kvText : fileText) : (fileText ?? kvText);
    this.items = winner?.items ?? [];
    this.onChange?.();
  }

  /** Newest `addedAt` first. */
  sorted(): FavoriteItem[] {
    return [...this.items].sort((a, b) => b.addedAt - a.addedAt);
  }

  has(workspaceId: string, path: string): boolean {
    const key = normalizeRelPath(path);
    return this.items.some((item) => item.workspaceId === workspaceId && item.path === key);
  }

  private async save(items: FavoriteItem[]): Promise<void> {
    const previous = this.items;
    this.items = items.slice(0, FAVORITES_LIMIT);
    const text = JSON.stringify({ version: 1, savedAt: this.now(), items: this.items }, null, 2);
    let fileError: unknown = null;
    if (this.backend.writeFile) {
      try {
        await this.backend.writeFile(text);
      } catch (error) {
        fileError = error ?? new Error('favorites file not written');
        console.warn('[favorites] file not written', error);
      }
    }
    try {
      await this.backend.writeKv(text);
    } catch (error) {
      if (!this.backend.writeFile || fileError) {
        this.items = previous;
        throw error;
      }
      console.warn('[favorites] kv copy not written', error);
    }
    this.onChange?.();
  }

  async add(item: FavoriteItem): Promise<AddResult> {
    if (this.has(item.workspaceId, item.path)) return 'exists';
    if (this.items.length >= FAVORITES_LIMIT) return 'full';
    await this.save([...this.items, { ...item, path: normalizeRelPath(item.path) }]);
    return 'added';
  }

  async remove(workspaceId: string, path: string): Promise<boolean> {
    const key = normalizeRelPath(path);
    const items = this.items.filter((item) => !(item.workspaceId === workspaceId && item.path === key));
    if (items.length === this.items.length) return false;
    await this.save(items);
    this.missing.delete(FavoritesStore.key(workspaceId, key));
    return true;
  }

  /** Removes the item at the path and, for a folder, every item below it. */
  async removePath(workspaceId: string, path: string, isFolder: boolean): Promise<void> {
    const gone = (item: FavoriteItem) => item.workspaceId === workspaceId && (isFolder ? isAtOrBelow(item.path, path) : item.path === path);
    if (this.items.some(gone)) await this.save(this.items.filter((item) => !gone(item)));
  }

  /** Items at or below `from` follow a rename, with their missing marks. */
  async rename(workspaceId: string, from: string, to: string): Promise<void> {
    let changed = false;
    const items = this.items.map((item) => {
      if (item.workspaceId !== workspaceId || !isAtOrBelow(item.path, from)) return item;
      changed = true;
      const path = to + item.path.slice(from.length);
      const oldKey = FavoritesStore.key(workspaceId, item.path);
      if (this.missing.delete(oldKey)) this.missing.add(FavoritesStore.key(workspaceId, path));
      return { ...item, path, name: item.path === from ? baseName(path) : item.name };
    });
    if (changed) await this.save(items);
  }
}
