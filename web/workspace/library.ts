// The built-in library: a workspace whose files live in the browser database. It holds the
// guides and whatever the user writes before opening a folder. A folder exists as a
// directory record or because records lie below it.
import { library as sharedLibrary, type LibraryMeta, type LibraryRecord, type LibraryStore } from './idb';
import { baseName, extOf, newEntryPath, normalizeRelPath, parentPath, targetPath } from './paths';
import { sortTree, type FileStat, type TreeNode, type Workspace } from './types';

const TREE_CACHE_MS = 3_000;

function notFound(path: string): Error {
  return new Error(`File not found: ${path}`);
}

function isBelow(path: string, folder: string): boolean {
  return path === folder || path.startsWith(`${folder}/`);
}

function byteSize(content: unknown): number {
  if (typeof content === 'string') return new TextEncoder().encode(content).byteLength;
  if (content instanceof Blob) return content.size;
  return 0;
}

export class LibraryWorkspace implements Workspace {
  readonly id = 'library';
  readonly kind = 'library' as const;
  name = 'Library';
  private readonly records: LibraryStore;
  private cache: { at: number; tree: TreeNode } | null = null;

  constructor(records: LibraryStore = sharedLibrary) {
    this.records = records;
  }

  invalidateTree(): void {
    this.cache = null;
  }

  invalidate(): void {
    this.invalidateTree();
  }

  async tree(): Promise<TreeNode> {
    const started = Date.now();
    if (this.cache && started - this.cache.at < TREE_CACHE_MS) return this.cache.tree;
    let metas = await this.records.metaAll();
    if (metas.some((meta) => meta.kind === 'file' && typeof meta.size !== 'number')) {
      try {
        await this.records.ensureSizes();
        metas = await this.records.metaAll();
      } catch (error) {
        console.warn('[library] size backfill', error);
      }
    }
    const tree = sortTree(this.buildTree(metas));
    this.cache = { at: started, tree };
    return tree;
  }

  private buildTree(metas: LibraryMeta[]): TreeNode {
    const root: TreeNode = { name: this.name, path: '', kind: 'directory', children: [] };
    const folders = new Map<string, TreeNode>([['', root]]);
    const folder = (path: string): TreeNode => {
      const known = folders.get(path);
      if (known) return known;
      const node: TreeNode = { name: baseName(path), path, kind: 'directory', children: [] };
      folders.set(path, node);
      folder(parentPath(path)).children!.push(node);
      return node;
    };
    for (const meta of metas) {
      if (meta.kind !== 'directory') continue;
      const node = folder(meta.path);
      node.mtime = meta.mtime;
      node.ctime = meta.ctime;
    }
    for (const meta of metas) {
      if (meta.kind !== 'file') continue;
      folder(parentPath(meta.path)).children!.push({
        name: baseName(meta.path),
        path: meta.path,
        kind: 'file',
        mtime: meta.mtime,
        ctime: meta.ctime,
        size: typeof meta.size === 'number' ? meta.size : 0,
      });
    }
    return root;
  }

  readAllTexts(): Promise<Map<string, string>> {
    return this.records.textAll();
  }

  private async file(path: string): Promise<LibraryRecord | null> {
    const record = await this.records.get(normalizeRelPath(path));
    return record && record.kind === 'file' ? record : null;
  }

  async readText(path: string): Promise<string> {
    const record = await this.file(path);
    if (!record) throw notFound(path);
    if (record.content instanceof Blob) return record.content.text();
    return record.content ?? '';
  }

  async readTextSlice(path: string, n: number): Promise<string> {
    const record = await this.file(path);
    if (!record) return '';
    if (record.content instanceof Blob) return (await record.content.slice(0, 4 * n).text()).slice(0, n);
    return (record.content ?? '').slice(0, n);
  }

  async writeText(path: string, text: string): Promise<void> {
    const target = newEntryPath(path);
    this.invalidateTree();
    const existing = await this.records.meta(target);
    const now = Date.now();
    await this.records.put({ path: target, kind: 'file', mtime: now, ctime: existing?.ctime ?? now, content: text });
  }

  async readBlob(path: string): Promise<Blob | null> {
    const record = await this.file(path);
    if (!record) return null;
    if (record.content instanceof Blob) return record.content;
    return new Blob([record.content ?? '']);
  }

  async writeBlob(path: string, blob: Blob): Promise<void> {
    const target = newEntryPath(path);
    this.invalidateTree();
    const now = Date.now();
    await this.records.put({ path: target, kind: 'file', mtime: now, ctime: now, content: blob });
  }

  async exists(path: string): Promise<boolean> {
    const key = normalizeRelPath(path);
    if (!key || (await this.records.meta(key))) return true;
    if (extOf(key)) return false;
    return (await this.records.metaAll()).some((meta) => meta.path.startsWith(`${key}/`));
  }

  async stat(path: string): Promise<FileStat | null> {
    const record = await this.records.get(normalizeRelPath(path));
    if (!record) return null;
    return { mtime: record.mtime, size: byteSize(record.content) };
  }

  async createFolder(path: string): Promise<void> {
    const target = newEntryPath(path);
    this.invalidateTree();
    const now = Date.now();
    await this.records.put({ path: target, kind: 'directory', mtime: now, ctime: now });
  }

  async rename(from: string, to: string): Promise<void> {
    const source = targetPath(from);
    const target = newEntryPath(to);
    this.invalidateTree();
    if (await this.records.meta(target)) throw new Error(`“${baseName(target)}” already exists.`);
    if (target.startsWith(`${source}/`)) throw new Error(`Cannot move “${baseName(source)}” into itself.`);
    const moving = (await this.records.all()).filter((record) => isBelow(record.path, source));
    if (moving.length === 0) throw notFound(from);
    // Each record is written at its new place before the old one goes: a failure halfway
    // leaves copies, never losses.
    for (const record of moving) {
      await this.records.put({ ...record, path: target + record.path.slice(source.length) });
      await this.records.delete(record.path);
    }
  }

  async remove(path: string): Promise<void> {
    const target = targetPath(path);
    this.invalidateTree();
    const doomed = (await this.records.metaAll()).filter((meta) => isBelow(meta.path, target));
    for (const meta of doomed) await this.records.delete(meta.path);
  }
}
