// The per-workspace trash: deleted items wait in `.trash/<id>/<name>` inside the workspace,
// listed newest first in `.trash/index.json`. An item moves in and out by rename where the
// workspace can rename; otherwise (or where that rename fails) its complete listing is
// copied and checked before the original is removed. Nothing is removed that was not kept,
// a restore never overwrites, and an item the index lost is still listed.
import { pairText } from '../i18n/texts';
import { baseName, parentPath } from '../workspace';
import type { TreeNode, Workspace } from '../workspace';
import { isAtOrBelow, joinPath, restoreTarget } from './names';
import { isPlainObject } from '../platform/decode';

export const TRASH_FOLDER = '.trash';
export const TRASH_INDEX = `${TRASH_FOLDER}/index.json`;

export interface TrashItem {
  id: string;
  name: string;
  originalPath: string;
  deletedAt: number;
  kind: 'file' | 'directory';
  /** Files relative to `.trash/<id>/<name>` (a file: its own name). */
  files: string[];
  size: number;
}

/** One entry of a folder listing. */
export interface ListedEntry {
  name: string;
  isDir: boolean;
  size: number;
  /** Listed but out of the page's reach: its name is not UTF-8, or it cannot be read. */
  unreadable?: boolean;
}

type Listing = { files: Array<{ path: string; size: number }>; folders: string[]; unreadable: string[] };

/** Lists one folder of the workspace completely (no entry cap); throws when it cannot. */
export type FolderLister = (path: string) => Promise<ListedEntry[]>;

/**
 * What is at a workspace path: a real folder right there, nothing, or something else (a
 * link, even one that leads back inside; a file; a path that resolves outside the root).
 */
export type FolderState = 'folder' | 'missing' | 'elsewhere';

export interface TrashOptions {
  /** Lists a folder; by default the workspace's tree (loading lazy folders). */
  list?: FolderLister;
  /**
   * The listing shows everything a folder holds. Where it may not (a desktop listing leaves
   * out hidden folders), a folder is never copied and removed: only a rename moves it.
   */
  completeListing?: boolean;
  /** Whether a folder really lies inside the workspace (no link on the way leads out). */
  inside?: (folder: string) => Promise<boolean>;
  /** What is at a path, where the workspace can hold links; a real folder everywhere else. */
  folderState?: (folder: string) => Promise<FolderState>;
  now?: () => number;
  random?: () => number;
}

export class TrashError extends Error {}

export const trashNotUsedText = () =>
  pairText(
    '回收站文件夹 .trash 是一个链接或不在工作区里，为了不动到工作区之外的文件，没有使用它。请把它换成工作区里的普通文件夹，然后再删除或恢复。',
    'The trash folder .trash is a link or lies outside the workspace, so it is not used: nothing outside the workspace is touched. Replace it with an ordinary folder inside the workspace, then delete or restore again.',
  );


/** A relative path without empty, "." or ".." segments (so it stays below its base). */
function safeRelative(path: string): boolean {
  return path.split('/').every((segment) => segment !== '' && segment !== '.' && segment !== '..');
}

function record(value: unknown): TrashItem | null {
  if (!isPlainObject(value)) return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.id !== 'string' || !/^[\w-]+$/.test(raw.id) || typeof raw.name !== 'string' || !raw.name) return null;
  if (raw.name === '.' || raw.name === '..' || /[\\/]/.test(raw.name)) return null;
  // A row edited to point outside the workspace or into the trash is no row (its folder is still listed).
  if (typeof raw.originalPath !== 'string' || !safeRelative(raw.originalPath) || isAtOrBelow(raw.originalPath, TRASH_FOLDER)) return null;
  const files = Array.isArray(raw.files) ? raw.files.filter((file): file is string => typeof file === 'string' && file !== '') : [];
  return {
    id: raw.id,
    name: raw.name,
    originalPath: raw.originalPath,
    deletedAt: typeof raw.deletedAt === 'number' && Number.isFinite(raw.deletedAt) ? raw.deletedAt : 0,
    kind: raw.kind === 'directory' ? 'directory' : 'file',
    files,
    size: typeof raw.size === 'number' && Number.isFinite(raw.size) ? raw.size : 0,
  };
}

export function treeLister(workspace: Workspace): FolderLister {
  const find = (node: TreeNode, path: string): TreeNode | null => {
    if (node.path === path) return node;
    for (const child of node.children ?? []) {
      if (child.path === path || path.startsWith(`${child.path}/`)) return find(child, path);
    }
    return null;
  };
  return async (path) => {
    let children: TreeNode[] | undefined;
    if (workspace.loadChildren && workspace.lazy) children = await workspace.loadChildren(path);
    else children = find(await workspace.tree(), path)?.children;
    if (!children) throw new TrashError(pairText(`无法列出 ${path}`, `Could not list ${path}`));
    return children.map((child) => ({ name: child.name, isDir: child.kind === 'directory', size: child.size ?? 0 }));
  };
}

export class Trash {
  private readonly list: FolderLister;
  private readonly complete: boolean;
  private readonly now: () => number;
  private readonly random: () => number;
  private readonly inside: (folder: string) => Promise<boolean>;
  private readonly folderState: (folder: string) => Promise<FolderState>;

  constructor(readonly workspace: Workspace, options: TrashOptions = {}) {
    this.inside = options.inside ?? (async () => true);
    this.folderState = options.folderState ?? (async () => 'folder');
    this.list = options.list ?? treeLister(workspace);
    this.complete = options.completeListing ?? !options.list;
    this.now = options.now ?? Date.now;
    this.random = options.random ?? Math.random;
  }

  // ---- the folder ----

  /**
   * The trash is used only as a real folder at the root: a link there would carry deleted
   * notes, and permanent deletions, to wherever it points. False when there is no trash
   * folder (and `make` is off); throws when what is there is not one.
   */
  private async usable(make: boolean): Promise<boolean> {
    if (make) await this.workspace.createFolder?.(TRASH_FOLDER).catch(() => {});
    const state = await this.folderState(TRASH_FOLDER);
    if (state === 'folder') return true;
    if (state === 'missing' && !make) return false;
    throw new TrashError(trashNotUsedText());
  }

  // ---- the index ----

  private async readIndex(): Promise<TrashItem[]> {
    let text: string;
    try {
      text = await this.workspace.readText(TRASH_INDEX);
    } catch {
      return [];
    }
    try {
      const parsed: unknown = JSON.parse(text);
      return Array.isArray(parsed) ? parsed.map(record).filter((item): item is TrashItem => item !== null) : [];
    } catch {
      return [];
    }
  }

  private async writeIndex(items: TrashItem[]): Promise<void> {
    await this.workspace.createFolder?.(TRASH_FOLDER).catch(() => {});
    await this.workspace.writeText(TRASH_INDEX, `${JSON.stringify(items, null, 2)}\n`);
  }

  /** The items, newest first; items in the trash folder that the index lacks are listed too. */
  async items(): Promise<TrashItem[]> {
    if (!(await this.usable(false))) return [];
    const indexed = await this.readIndex();
    const known = new Set(indexed.map((item) => item.id));
    const found: TrashItem[] = [];
    let folders: ListedEntry[] = [];
    try {
      folders = (await this.list(TRASH_FOLDER)).filter((entry) => entry.isDir && !known.has(entry.name) && /^\d+-[\w]+$/.test(entry.name));
    } catch {
      // No trash folder: nothing to recover.
    }
    for (const folder of folders) {
      try {
        const [inner] = await this.list(joinPath(TRASH_FOLDER, folder.name));
        if (!inner) continue;
        found.push({
          id: folder.name,
          name: inner.name,
          originalPath: inner.name,
          deletedAt: Number(folder.name.split('-')[0]) || 0,
          kind: inner.isDir ? 'directory' : 'file',
          files: [],
          size: 0,
        });
      } catch {
        // An unreadable leftover stays where it is.
      }
    }
    return [...indexed, ...found].sort((a, b) => b.deletedAt - a.deletedAt);
  }

  private newId(): string {
    let suffix = '';
    while (suffix.length < 5) suffix += Math.floor(this.random() * 36).toString(36);
    return `${this.now()}-${suffix}`;
  }

  // Every file below a folder, relative to it, with the folders on the way; entries out of
  // the page's reach apart (a copy could not take them along).
  private async walk(folder: string): Promise<Listing> {
    const listing: Listing = { files: [], folders: [], unreadable: [] };
    const visit = async (relative: string): Promise<void> => {
      for (const entry of await this.list(joinPath(folder, relative))) {
        const path = joinPath(relative, entry.name);
        if (entry.unreadable) listing.unreadable.push(path);
        else if (entry.isDir) {
          listing.folders.push(path);
          await visit(path);
        } else listing.files.push({ path, size: entry.size });
      }
    };
    await visit('');
    return listing;
  }

  // Copies every listed file and folder and checks each copy's size; throws at the first failure.
  private async copyListing(from: string, to: string, files: Array<{ path: string }>, folders: string[]): Promise<void> {
    const { workspace } = this;
    if (!workspace.writeBlob) throw new TrashError(pairText('这个工作区不能写入文件', 'This workspace cannot write files'));
    await workspace.createFolder?.(to);
    for (const folder of folders) await workspace.createFolder?.(joinPath(to, folder));
    for (const file of files) {
      const source = joinPath(from, file.path);
      const blob = await workspace.readBlob(source);
      if (!blob) throw new TrashError(pairText(`无法读取 ${source}`, `Could not read ${source}`));
      const target = joinPath(to, file.path);
      await workspace.writeBlob(target, blob);
      const copied = await workspace.stat(target);
      if (!copied || copied.size !== blob.size) throw new TrashError(pairText(`无法完整复制 ${source}`, `Could not copy ${source} completely`));
    }
  }

  private async copyFile(from: string, to: string): Promise<void> {
    const { workspace } = this;
    const blob = await workspace.readBlob(from);
    if (!blob) throw new TrashError(pairText(`无法读取 ${from}`, `Could not read ${from}`));
    if (!workspace.writeBlob) throw new TrashError(pairText('这个工作区不能写入文件', 'This workspace cannot write files'));
    await workspace.writeBlob(to, blob);
    const copied = await workspace.stat(to);
    if (!copied || copied.size !== blob.size) throw new TrashError(pairText(`无法完整复制 ${from}`, `Could not copy ${from} completely`));
  }

  private async tryRename(from: string, to: string): Promise<unknown> {
    if (!this.workspace.rename) return new TrashError('no rename');
    try {
      await this.workspace.rename(from, to);
      return null;
    } catch (error) {
      return error ?? new TrashError('rename failed');
    }
  }

  /**
   * Moves a file or folder into the trash; null when nothing is at the path. Throws (leaving
   * the item in place) when it could not be kept.
   */
  async moveToTrash(path: string, isFolder?: boolean): Promise<TrashItem | null> {
    const { workspace } = this;
    if (!safeRelative(path) || isAtOrBelow(path, TRASH_FOLDER)) throw new TrashError(pairText(`不能把 ${path} 移到回收站`, `${path} cannot be moved to the trash`));
    const stat = await workspace.stat(path);
    if (!stat && !(await workspace.exists(path))) return null;
    const folder = isFolder ?? stat?.is_dir ?? (await workspace.readBlob(path)) === null;
    const name = baseName(path);
    const id = this.newId();
    const slot = joinPath(TRASH_FOLDER, id);
    const kept = joinPath(slot, name);
    let listing: Listing;
    if (folder) listing = await this.walk(path);
    else {
      const size = stat?.size ?? (await workspace.readBlob(path))?.size;
      if (size === undefined) throw new TrashError(pairText(`无法读取 ${path}`, `Could not read ${path}`));
      listing = { files: [{ path: name, size }], folders: [], unreadable: [] };
    }
    await this.usable(true);
    await workspace.createFolder?.(folder ? slot : kept);
    const target = folder ? kept : joinPath(kept, name);
    const renameError = await this.tryRename(path, target);
    if (renameError) {
      if (folder && (!this.complete || listing.unreadable.length)) {
        await workspace.remove?.(slot).catch(() => {});
        throw renameError;
      }
      try {
        if (folder) await this.copyListing(path, kept, listing.files, listing.folders);
        else await this.copyListing(parentPath(path), kept, [{ path: name }], []);
        if (!workspace.remove) throw new TrashError(pairText('这个工作区不能删除文件', 'This workspace cannot remove files'));
        await workspace.remove(path);
      } catch (error) {
        await workspace.remove?.(slot).catch(() => {});
        throw error;
      }
    }
    const item: TrashItem = {
      id,
      name,
      originalPath: path,
      deletedAt: this.now(),
      kind: folder ? 'directory' : 'file',
      files: listing.files.map((file) => file.path),
      size: listing.files.reduce((sum, file) => sum + file.size, 0),
    };
    try {
      await this.writeIndex([item, ...(await this.readIndex())]);
    } catch (error) {
      // The index could not take the item: put it back, so nothing sits in the trash unlisted.
      if (!renameError && !(await this.tryRename(target, path))) await workspace.remove?.(slot).catch(() => {});
      throw error;
    }
    return item;
  }

  /** Puts an item back at its former path or a free numbered name beside it; the restored path. */
  async restore(itemOrId: TrashItem | string): Promise<string> {
    const { workspace } = this;
    const id = typeof itemOrId === 'string' ? itemOrId : itemOrId.id;
    const items = await this.items();
    const item = items.find((entry) => entry.id === id) ?? (typeof itemOrId === 'string' ? null : itemOrId);
    if (!item) throw new TrashError(pairText(`回收站里没有这一项：${id}`, `Trash item is missing: ${id}`));
    const slot = joinPath(TRASH_FOLDER, item.id);
    const kept = joinPath(slot, item.name);
    const first = item.files.find(safeRelative) ?? item.name;
    const source = item.kind === 'file' ? joinPath(kept, first) : kept;
    if (!(await workspace.exists(source))) throw new TrashError(`Trash item is missing: ${item.name}`);
    // An item folder that is a link brings nothing in from outside.
    if (!(await this.inside(slot))) throw new TrashError(trashNotUsedText());
    const target = await restoreTarget(item.originalPath, (path) => workspace.exists(path));
    if (!target) throw new TrashError(pairText(`「${item.name}」没有可用的恢复名称`, `No free name to restore “${item.name}”`));
    const parent = parentPath(target);
    if (parent && !(await workspace.exists(parent))) await workspace.createFolder?.(parent);
    if (parent && !(await this.inside(parent))) throw new TrashError(pairText(`「${parent}」不在工作区里`, `“${parent}” is not inside the workspace`));
    const renameError = await this.tryRename(source, target);
    if (renameError) {
      if (item.kind === 'directory' && !this.complete) throw renameError;
      if (item.kind === 'file') await this.copyFile(source, target);
      else {
        const listing = await this.walk(source);
        if (listing.unreadable.length) throw renameError;
        await this.copyListing(source, target, listing.files, listing.folders);
      }
    }
    await workspace.remove?.(slot).catch(() => {});
    await this.writeIndex((await this.readIndex()).filter((entry) => entry.id !== item.id));
    return target;
  }

  /** Removes one item for good. */
  async deleteItem(id: string): Promise<void> {
    if (!/^[\w-]+$/.test(id)) throw new TrashError(`Trash item is missing: ${id}`);
    if (!(await this.usable(false))) throw new TrashError(`Trash item is missing: ${id}`);
    await this.workspace.remove?.(joinPath(TRASH_FOLDER, id));
    await this.writeIndex((await this.readIndex()).filter((entry) => entry.id !== id));
  }

  /** Removes everything in the trash. */
  async empty(): Promise<void> {
    if (await this.usable(false)) await this.workspace.remove?.(TRASH_FOLDER);
    await this.writeIndex([]);
  }
}
