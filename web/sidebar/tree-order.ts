// The manual order of folders, per workspace: `{version, savedAt, orders}` where `orders` maps
// a workspace key ("vault:<id>" or "path:<workspace id>") to folder path → ordered child
// folder paths. Kept in the key-value store and, in the desktop app, in a file of the
// application data folder; saved 400 ms after the last change.
import { isPlainObject } from '../platform/decode';

export const TREE_ORDER_KV_KEY = 'velk.tree-order';
export const TREE_ORDER_FILE = 'tree-order.json';
export const TREE_ORDER_SAVE_DELAY = 400;

export type FolderOrders = Record<string, string[]>;

export interface TreeOrderBackend {
  readKv(): Promise<unknown>;
  writeKv(text: string): Promise<void>;
  /** The file copy (desktop app); absent elsewhere. */
  readFile?(): Promise<string | null>;
  writeFile?(text: string): Promise<void>;
  now?(): number;
}

export function treeOrderKey(workspaceId: string, vaultId?: string | null): string {
  return vaultId ? `vault:${vaultId}` : `path:${workspaceId}`;
}

/** The orders of a stored text; anything malformed is dropped, not thrown. */
export function parseTreeOrders(raw: unknown): Record<string, FolderOrders> {
  let value = raw;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return {};
    }
  }
  const orders = (value as { orders?: unknown } | null)?.orders;
  if (!isPlainObject(orders)) return {};
  const out: Record<string, FolderOrders> = {};
  for (const [key, folders] of Object.entries(orders)) {
    if (!isPlainObject(folders)) continue;
    const clean: FolderOrders = {};
    for (const [folder, list] of Object.entries(folders as Record<string, unknown>)) {
      if (Array.isArray(list)) clean[folder] = list.filter((p): p is string => typeof p === 'string');
    }
    out[key] = clean;
  }
  return out;
}

export class TreeOrderStore {
  private orders: Record<string, FolderOrders> = {};
  private timer: ReturnType<typeof setTimeout> | null = null;
  private loaded: Promise<void> | null = null;

  constructor(private readonly backend: TreeOrderBackend) {}

  /** Reads the stored orders once (the file copy wins in the desktop app). */
  load(): Promise<void> {
    this.loaded ??= (async () => {
      let text: string | null = null;
      try {
        text = (await this.backend.readFile?.()) ?? null;
      } catch {
        text = null;
      }
      try {
        this.orders = parseTreeOrders(text ?? (await this.backend.readKv()));
      } catch {
        this.orders = {};
      }
    })();
    return this.loaded;
  }

  /** The manual order of a folder's child folders, as paths. */
  get(key: string, folder: string): readonly string[] | undefined {
    return this.orders[key]?.[folder];
  }

  set(key: string, folder: string, paths: string[]): void {
    (this.orders[key] ??= {})[folder] = [...paths];
    this.scheduleSave();
  }

  /** Forgets every manual folder order of a workspace. */
  async reset(key: string): Promise<void> {
    if (!this.orders[key]) return;
    delete this.orders[key];
    await this.flush();
  }

  /** Moves the orders kept under the path key to the vault key once the vault is known. */
  adopt(fromKey: string, toKey: string): void {
    const from = this.orders[fromKey];
    if (!from || fromKey === toKey) return;
    this.orders[toKey] = { ...from, ...this.orders[toKey] };
    delete this.orders[fromKey];
    this.scheduleSave();
  }

  private scheduleSave(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.flush(), TREE_ORDER_SAVE_DELAY);
  }

  async flush(): Promise<void> {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const text = JSON.stringify({ version: 1, savedAt: (this.backend.now ?? Date.now)(), orders: this.orders });
    await Promise.all([
      this.backend.writeKv(text).catch((error: unknown) => console.warn('[tree-order] store', error)),
      this.backend.writeFile?.(text).catch((error: unknown) => console.warn('[tree-order] file', error)),
    ]);
  }
}

/**
 * The sibling folder order after moving `dragged` before or after `target`; the dragged
 * folders keep their relative order.
 */
export function reorderSiblings(siblings: readonly string[], dragged: readonly string[], target: string, before: boolean): string[] {
  const moving = siblings.filter((p) => dragged.includes(p));
  const rest = siblings.filter((p) => !dragged.includes(p));
  const at = rest.indexOf(target);
  if (at < 0 || !moving.length) return [...siblings];
  const index = before ? at : at + 1;
  return [...rest.slice(0, index), ...moving, ...rest.slice(index)];
}

/** Where a drop over a folder row lands: top quarter before, bottom quarter after, else into it. */
export function dropZone(offsetY: number, rowHeight: number): 'before' | 'after' | 'into' {
  if (offsetY < rowHeight / 4) return 'before';
  if (offsetY >= (rowHeight * 3) / 4) return 'after';
  return 'into';
}
