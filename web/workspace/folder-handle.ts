// A workspace of a folder picked with the browser's folder picker (browser edition only; the
// desktop program's web view has no folder picker). Picked folders are remembered in `kv`
// under `folders` so that they can be reopened after a restart.
import type { KeyValueStore } from './host';
import { kv } from './idb';
import { FOLDERS_KEY } from './kv-keys';
import { baseName, isAttachmentPath, isNotePath, mapWithLimit, newEntryPath, normalizeRelPath, parentPath, readNoteTexts, targetPath } from './paths';
import { sortTree, type FileStat, type TreeNode, type Workspace } from './types';

// The parts of the browser's file system handles this module uses.
export interface WritableLike {
  write(data: Blob): Promise<void>;
  close(): Promise<void>;
}

interface HandleBase {
  readonly name: string;
  isSameEntry?(other: FileSystemHandleLike): Promise<boolean>;
  move?(...args: [string] | [DirectoryHandleLike, string]): Promise<void>;
  queryPermission?(descriptor: { mode: 'read' | 'readwrite' }): Promise<PermissionState>;
  requestPermission?(descriptor: { mode: 'read' | 'readwrite' }): Promise<PermissionState>;
}

export interface FileHandleLike extends HandleBase {
  readonly kind: 'file';
  getFile(): Promise<File>;
  createWritable(): Promise<WritableLike>;
}

export interface DirectoryHandleLike extends HandleBase {
  readonly kind: 'directory';
  getDirectoryHandle(name: string, options?: { create?: boolean }): Promise<DirectoryHandleLike>;
  getFileHandle(name: string, options?: { create?: boolean }): Promise<FileHandleLike>;
  removeEntry(name: string, options?: { recursive?: boolean }): Promise<void>;
  values(): AsyncIterable<FileSystemHandleLike>;
}

export type FileSystemHandleLike = FileHandleLike | DirectoryHandleLike;

const TREE_CACHE_MS = 1_500;
const WALK_BUDGET = 5_000;
const WALK_DEPTH = 10;
const PARALLEL = 12;
const MAX_REMEMBERED = 12;
const SKIPPED = new Set(['.git', 'node_modules', '.obsidian', '.trash', '.Trash', '__pycache__', '.DS_Store']);

function segmentsOf(path: string): string[] {
  const normalized = normalizeRelPath(path);
  return normalized ? normalized.split('/') : [];
}

function alreadyExists(path: string): Error {
  return new Error(`“${baseName(path)}” already exists.`);
}

export class FolderHandleWorkspace implements Workspace {
  readonly id: string;
  readonly kind = 'folder' as const;
  readonly handle: DirectoryHandleLike;
  name: string;
  private cache: { at: number; value: Promise<TreeNode> } | null = null;

  constructor(id: string, handle: DirectoryHandleLike) {
    this.id = id;
    this.handle = handle;
    this.name = handle.name;
  }

  invalidateTree(): void {
    this.cache = null;
  }

  invalidate(): void {
    this.invalidateTree();
  }

  // ---- handle navigation ----

  private async folder(path: string, create = false): Promise<DirectoryHandleLike> {
    let handle = this.handle;
    for (const segment of segmentsOf(path)) handle = await handle.getDirectoryHandle(segment, { create });
    return handle;
  }

  private async fileHandle(path: string, create = false): Promise<FileHandleLike> {
    const rel = normalizeRelPath(path);
    const parent = await this.folder(parentPath(rel), create);
    return parent.getFileHandle(baseName(rel), { create });
  }

  private async entry(path: string): Promise<FileSystemHandleLike | null> {
    try {
      return await this.fileHandle(path);
    } catch {
      // Not a file: perhaps a folder.
    }
    try {
      return await this.folder(path);
    } catch {
      return null;
    }
  }

  // ---- tree ----

  tree(): Promise<TreeNode> {
    const now = Date.now();
    if (this.cache && now - this.cache.at < TREE_CACHE_MS) return this.cache.value;
    const entry = { at: now, value: this.walk() };
    entry.value.catch(() => {
      if (this.cache === entry) this.cache = null;
    });
    this.cache = entry;
    return entry.value;
  }

  private async walk(): Promise<TreeNode> {
    const budget = { left: WALK_BUDGET };
    const root: TreeNode = { name: this.name, path: '', kind: 'directory', children: [] };
    root.children = await this.walkFolder(this.handle, '', 0, budget);
    return sortTree(root);
  }

  private async walkFolder(
    handle: DirectoryHandleLike,
    path: string,
    depth: number,
    budget: { left: number },
  ): Promise<TreeNode[]> {
    if (depth > WALK_DEPTH) return [];
    const entries: FileSystemHandleLike[] = [];
    for await (const child of handle.values()) {
      if (budget.left <= 0) break;
      budget.left--;
      entries.push(child);
    }
    const nodes = await mapWithLimit(entries, PARALLEL, async (child): Promise<TreeNode | null> => {
      if (SKIPPED.has(child.name)) return null;
      const childPath = path ? `${path}/${child.name}` : child.name;
      if (child.kind === 'directory') {
        if (child.name.startsWith('.')) return null;
        const children = await this.walkFolder(child, childPath, depth + 1, budget);
        return { name: child.name, path: childPath, kind: 'directory', children };
      }
      if (isNotePath(child.name)) {
        const file = await child.getFile();
        return { name: child.name, path: childPath, kind: 'file', mtime: file.lastModified, size: file.size };
      }
      return isAttachmentPath(child.name) ? { name: child.name, path: childPath, kind: 'file' } : null;
    });
    return nodes.filter((node): node is TreeNode => node !== null);
  }

  // ---- files ----

  async readText(path: string): Promise<string> {
    return (await (await this.fileHandle(path)).getFile()).text();
  }

  async readAllTexts(): Promise<Map<string, string>> {
    return readNoteTexts(await this.tree(), PARALLEL, (path) => this.readText(path));
  }

  writeText(path: string, text: string): Promise<void> {
    return this.writeBlob(path, new Blob([text], { type: 'text/markdown' }));
  }

  async readBlob(path: string): Promise<Blob | null> {
    try {
      return await (await this.fileHandle(path)).getFile();
    } catch {
      return null;
    }
  }

  async writeBlob(path: string, blob: Blob): Promise<void> {
    const rel = newEntryPath(path);
    this.invalidateTree();
    const handle = await this.fileHandle(rel, true);
    const writable = await handle.createWritable();
    await writable.write(blob);
    await writable.close();
  }

  async exists(path: string): Promise<boolean> {
    return (await this.entry(path)) !== null;
  }

  async stat(path: string): Promise<FileStat | null> {
    try {
      const file = await (await this.fileHandle(path)).getFile();
      return { mtime: file.lastModified, size: file.size };
    } catch {
      return null;
    }
  }

  async createFolder(path: string): Promise<void> {
    const rel = newEntryPath(path);
    this.invalidateTree();
    await this.folder(rel, true);
  }

  async rename(from: string, to: string): Promise<void> {
    const source = targetPath(from);
    const target = newEntryPath(to);
    this.invalidateTree();
    if (await this.exists(target)) throw alreadyExists(target);
    const handle = await this.entry(source);
    if (!handle) throw new Error(`File not found: ${from}`);
    if (handle.move) {
      if (parentPath(source) === parentPath(target)) await handle.move(baseName(target));
      else await handle.move(await this.folder(parentPath(target), true), baseName(target));
      return;
    }
    if (handle.kind === 'directory') throw new Error('Renaming folders is not supported by this browser.');
    await this.writeBlob(target, await handle.getFile());
    await this.remove(source);
  }

  async remove(path: string): Promise<void> {
    const rel = targetPath(path);
    this.invalidateTree();
    const parent = await this.folder(parentPath(rel));
    await parent.removeEntry(baseName(rel), { recursive: true });
  }
}

// ---- remembered folders ----

export interface RememberedFolder {
  id: string;
  handle: DirectoryHandleLike;
}

export async function loadFolderHandles(store: KeyValueStore = kv): Promise<RememberedFolder[]> {
  const list = await store.get(FOLDERS_KEY);
  if (!Array.isArray(list)) return [];
  return list.filter(
    (item): item is RememberedFolder =>
      typeof item === 'object' && item !== null && typeof item.id === 'string' && typeof item.handle === 'object' && item.handle !== null,
  );
}

function newFolderId(): string {
  const uuid =
    typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
      ? crypto.randomUUID()
      : `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  return `folder-${uuid}`;
}

/** The workspace of a picked folder: the remembered one when the folder was picked before. */
export async function rememberFolderHandle(handle: DirectoryHandleLike, store: KeyValueStore = kv): Promise<FolderHandleWorkspace> {
  const remembered = await loadFolderHandles(store);
  const kept: RememberedFolder[] = [];
  for (const [i, entry] of remembered.entries()) {
    if (typeof entry.handle.isSameEntry !== 'function') {
      kept.push(entry);
      continue;
    }
    let same: boolean;
    try {
      same = await entry.handle.isSameEntry(handle);
    } catch {
      continue; // a handle that cannot compare any more is dropped
    }
    if (!same) {
      kept.push(entry);
      continue;
    }
    const list = [...kept, { id: entry.id, handle }, ...remembered.slice(i + 1)];
    await store.set(FOLDERS_KEY, list.slice(0, MAX_REMEMBERED));
    return new FolderHandleWorkspace(entry.id, handle);
  }
  const id = newFolderId();
  await store.set(FOLDERS_KEY, [{ id, handle }, ...kept].slice(0, MAX_REMEMBERED));
  return new FolderHandleWorkspace(id, handle);
}

export async function forgetFolderHandle(id: string, store: KeyValueStore = kv): Promise<void> {
  const list = await loadFolderHandles(store);
  await store.set(FOLDERS_KEY, list.filter((entry) => entry.id !== id));
}

async function ensurePermission(handle: HandleBase, mode: 'read' | 'readwrite', request: boolean): Promise<boolean> {
  if (typeof handle.queryPermission !== 'function') return true;
  if ((await handle.queryPermission({ mode })) === 'granted') return true;
  if (!request || typeof handle.requestPermission !== 'function') return false;
  return (await handle.requestPermission({ mode })) === 'granted';
}

/** Read-write permission on the handle; asks the user when `request` is true. */
export function ensureHandlePermission(handle: HandleBase, request: boolean): Promise<boolean> {
  return ensurePermission(handle, 'readwrite', request);
}

/** Read permission on the handle; asks the user when it can. */
export function ensureReadPermission(handle: HandleBase): Promise<boolean> {
  return ensurePermission(handle, 'read', true);
}

type PickerWindow = { showDirectoryPicker?: unknown; showOpenFilePicker?: unknown };

export const supportsFolderPicker = (): boolean =>
  typeof window !== 'undefined' && typeof (window as PickerWindow).showDirectoryPicker === 'function';

export const supportsFilePicker = (): boolean =>
  typeof window !== 'undefined' && typeof (window as PickerWindow).showOpenFilePicker === 'function';
