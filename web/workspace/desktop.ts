// A workspace of a folder on the user's disk, reached through the native file commands.
//
// The tree must appear at once however large the folder is, and stay current while other
// programs change it. Full mode shows the last stored snapshot of the tree, rescans 150 ms
// later in one `scan_tree` call, stores a new snapshot only when the tree changed and
// announces a changed tree with `velk:workspace-tree-refreshed`. Lazy mode lists one folder
// at a time (at most 300 entries), loading a folder's children when it is opened. Writes and
// `velk:workspace-fs-change` events for this root invalidate the cached tree.
import { invoke as platformInvoke, listen as platformListen } from '../platform';
import { asPlainObject, type ListEntry, type ScanRecord, type TextScanResult } from '../platform/decode';
import { isScanCancelled, nativeFiles, type NativeFiles } from '../platform/files';
import { FsWatchBridge, WORKSPACE_FS_CHANGE_EVENT } from './fs-events';
import type { DesktopWorkspaceHost } from './host';
import { kv } from './idb';
import { workspaceTreeKey } from './kv-keys';
import {
  baseName,
  isAttachmentPath,
  isIgnoredName,
  isNotePath,
  mapWithLimit,
  newEntryPath,
  normalizeAbsPath,
  normalizeRelPath,
  parentPath,
  readNoteTexts,
  targetPath,
} from './paths';
import { platformFlags } from '../platform/flags';
import { sortTree, type DocumentText, type FileStat, type TreeNode, type Workspace } from './types';
import { resolveVaultIdentity, type VaultIdentityResult } from './vault-identity';

export const TREE_REFRESHED_EVENT = 'velk:workspace-tree-refreshed';

const FULL_TREE_CACHE_MS = 300_000;
const LAZY_ROOT_CACHE_MS = 1_200;
const SNAPSHOT_ROW_LIMIT = 200_000;
const SNAPSHOT_WRITE_DELAY_MS = 1_200;
const RESCAN_DELAY_MS = 150;
const SCAN_DEPTH = 10;
const WALK_DEPTH = 10;
const LAZY_LISTING_LIMIT = 300;
const PARALLEL = 12;
const SNAPSHOT_SCHEMA = 1;

export interface LazyListing {
  entries: TreeNode[];
  truncated: boolean;
  total: number;
}

type SnapshotRow = [string, 0 | 1, number, number];

interface TreeSnapshot {
  schema: number;
  at: number;
  sig: string;
  rows: SnapshotRow[];
}

const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

// FNV-1a over the UTF-16 code units of every record in list order; "{count}:{hash base 36}".
export function scanSignature(records: readonly ScanRecord[]): string {
  let hash = 2166136261;
  const feed = (text: string) => {
    for (let i = 0; i < text.length; i++) {
      hash ^= text.charCodeAt(i);
      hash = Math.imul(hash, 16777619) >>> 0;
    }
  };
  for (const record of records) {
    feed(record.path);
    feed(record.isDir ? 'd' : 'f');
    feed(String(record.mtime));
    feed(String(record.size));
    feed('|');
  }
  return `${records.length}:${(hash >>> 0).toString(36)}`;
}

function parseSnapshot(value: unknown): { sig: string; records: ScanRecord[] } | null {
  const snapshot = asPlainObject(value);
  if (!snapshot || snapshot.schema !== SNAPSHOT_SCHEMA || typeof snapshot.sig !== 'string') return null;
  if (!Array.isArray(snapshot.rows)) return null;
  const records: ScanRecord[] = [];
  for (const row of snapshot.rows) {
    if (!Array.isArray(row) || row.length < 2 || typeof row[0] !== 'string' || !row[0]) continue;
    records.push({ path: row[0], isDir: row[1] === 1 || row[1] === true, mtime: num(row[2]), size: num(row[3]) });
  }
  return records.length ? { sig: snapshot.sig, records } : null;
}

// Nodes from list_dir rows: ignored folders go, files only when the tree
// lists them. Folders get an empty child list when `withChildren`, else none (not loaded).
function nodesFromListing(rows: readonly ListEntry[], parent: string, withChildren: boolean): TreeNode[] {
  const nodes: TreeNode[] = [];
  for (const item of rows) {
    const name = item.name;
    const path = parent ? `${parent}/${name}` : name;
    if (item.is_dir) {
      if (isIgnoredName(name)) continue;
      nodes.push(withChildren ? { name, path, kind: 'directory', children: [] } : { name, path, kind: 'directory' });
      continue;
    }
    if (!isNotePath(name) && !isAttachmentPath(name)) continue;
    nodes.push({ name, path, kind: 'file', mtime: item.mtime, size: item.size });
  }
  return nodes;
}

function findNode(root: TreeNode, path: string): TreeNode | null {
  let node: TreeNode | undefined = root;
  let prefix = '';
  for (const segment of path.split('/')) {
    prefix = prefix ? `${prefix}/${segment}` : segment;
    node = node.children?.find((child) => child.path === prefix);
    if (!node) return null;
  }
  return node;
}

let sharedWatcher: FsWatchBridge | null = null;

/**
 * The page's one folder-watch bridge over the platform module. Every user of folder watches
 * should share it: each bridge forwards the native events, so two would report every change
 * twice.
 */
export function sharedFolderWatcher(): FsWatchBridge {
  sharedWatcher ??= new FsWatchBridge({ listen: platformListen, invoke: platformInvoke });
  return sharedWatcher;
}

function defaultHost(): DesktopWorkspaceHost {
  return {
    invoke: platformInvoke,
    events: window,
    store: kv,
    watcher: sharedFolderWatcher(),
    windowsPaths: platformFlags().isWindows,
  };
}

export interface DesktopWorkspaceOptions {
  lazy?: boolean;
  ephemeral?: boolean;
  /** What the workspace reaches outside itself; the page's own by default. */
  host?: Partial<DesktopWorkspaceHost>;
}

interface TreeCacheEntry {
  at: number;
  value: Promise<TreeNode>;
}

/** Real-path questions in flight at once while an export checks its files. */
const REAL_PATH_BATCH = 64;

export class DesktopWorkspace implements Workspace {
  readonly id: string;
  readonly kind = 'folder' as const;
  readonly root: string;
  name: string;
  vaultId: string | undefined;
  vaultIdentity: Promise<VaultIdentityResult> | null = null;
  lazy: boolean;
  ephemeral: boolean;
  fullTreeWanted: boolean;

  private readonly host: DesktopWorkspaceHost;
  private readonly files: NativeFiles;
  private treeCache: TreeCacheEntry | null = null;
  private persistedSignature: string | null = null;
  private lastScanSignature: string | null = null;
  private snapshotLoading: Promise<TreeNode> | null = null;
  private snapshotTimer: ReturnType<typeof setTimeout> | null = null;
  private revalidating = false;
  private requireFreshTree = false;
  // Counts invalidations, so that a result that was asked for before one is not kept after it.
  private generation = 0;
  private lazyRoot: TreeNode | null = null;
  private lazyRootAt = 0;
  private lazyRootLoad: Promise<TreeNode> | null = null;
  private readonly lazyLoads = new Map<string, Promise<LazyListing>>();
  private disposed = false;
  private readonly onFsChange: (event: Event) => void;

  constructor(id: string, folder: string, options: DesktopWorkspaceOptions = {}) {
    this.host = { ...defaultHostIfNeeded(options.host), ...options.host } as DesktopWorkspaceHost;
    this.files = nativeFiles(this.host.invoke);
    this.id = id;
    this.root = normalizeAbsPath(folder);
    this.name = baseName(this.root) || this.root;
    this.ephemeral = options.ephemeral === true;
    this.lazy = options.lazy ?? this.ephemeral;
    this.fullTreeWanted = !this.lazy;
    this.onFsChange = (event) => {
      const root = asPlainObject((event as CustomEvent).detail)?.root;
      if (typeof root === 'string' && this.sameRoot(normalizeAbsPath(root))) this.invalidate();
    };
    this.host.events.addEventListener(WORKSPACE_FS_CHANGE_EVENT, this.onFsChange);
  }

  // ---- paths ----

  private fold(path: string): string {
    return this.host.windowsPaths ? path.toLowerCase() : path;
  }

  private sameRoot(path: string): boolean {
    return this.fold(path) === this.fold(this.root);
  }

  private rootPrefix(): string {
    return this.root.endsWith('/') ? this.root : `${this.root}/`;
  }

  /** The absolute path of a workspace path; the root for "". A ":" is an ordinary character. */
  absolutePath(path: string): string {
    const rel = normalizeRelPath(path);
    const absolute = rel ? this.rootPrefix() + rel : this.root;
    return this.host.windowsPaths ? absolute.replace(/\//g, '\\') : absolute;
  }

  /** "" for the root, the workspace path below it, else the base name of the path. */
  relative(absolute: string): string {
    const path = normalizeAbsPath(absolute);
    if (this.sameRoot(path)) return '';
    const prefix = this.rootPrefix();
    if (this.fold(path).startsWith(this.fold(prefix))) return path.slice(prefix.length);
    return baseName(path);
  }

  contains(absolute: string): boolean {
    const path = normalizeAbsPath(absolute);
    return this.sameRoot(path) || this.fold(path).startsWith(this.fold(this.rootPrefix()));
  }

  // The absolute path of something a remove, rename or write changes: never the root itself.
  private changedPath(path: string): string {
    return this.absolutePath(targetPath(path));
  }

  private createdPath(path: string): string {
    return this.absolutePath(newEntryPath(path));
  }

  // ---- reads ----

  async readText(path: string): Promise<string> {
    return this.files.readText(this.absolutePath(path));
  }

  async readTextMany(paths: string[]): Promise<Map<string, string | null>> {
    const texts = await this.files.readTextMany(paths.map((p) => this.absolutePath(p)));
    return new Map(paths.map((path, i) => [path, texts[i] ?? null]));
  }

  async readDocument(path: string): Promise<DocumentText> {
    return this.files.readDocument(this.absolutePath(path));
  }

  /**
   * The native scan's result; null when it failed (the caller scans the texts itself). A scan
   * replaced by a newer one rejects, so that nobody scans again for a stale query.
   */
  async scanText(paths: string[], source: string): Promise<TextScanResult | null> {
    return this.files.scanText(this.root, paths, source).catch((error: unknown) => {
      if (isScanCancelled(error)) throw error;
      return null;
    });
  }

  async readAllTexts(): Promise<Map<string, string>> {
    // A file that is not text is left out like an unreadable one.
    return readNoteTexts(await this.tree(), PARALLEL, async (path) => {
      const read = await this.readDocument(path);
      if (read.binary) throw new Error(`${path}: not a text file`);
      return read.text;
    });
  }

  /**
   * The paths whose real place, every link resolved, lies outside the workspace's real folder.
   * A path that no longer resolves is read by nobody and is not named.
   */
  async outsidePaths(paths: string[]): Promise<string[]> {
    if (!paths.length) return [];
    const root = (await this.files.realPath(this.root)).replace(/\/+$/, '');
    const within = (real: string) => root === '' || real === root || real.startsWith(`${root}/`);
    const outside: string[] = [];
    for (let at = 0; at < paths.length; at += REAL_PATH_BATCH) {
      const batch = paths.slice(at, at + REAL_PATH_BATCH);
      const reals = await Promise.all(batch.map((path) => this.files.realPath(this.absolutePath(path)).catch(() => null)));
      batch.forEach((path, i) => {
        const real = reals[i];
        if (real && !within(real)) outside.push(path);
      });
    }
    return outside;
  }

  async readBlob(path: string): Promise<Blob | null> {
    try {
      const bytes = await this.files.readBytes(this.absolutePath(path));
      return new Blob([bytes]);
    } catch {
      return null;
    }
  }

  async stat(path: string): Promise<FileStat | null> {
    try {
      return await this.files.stat(this.absolutePath(path));
    } catch {
      return null;
    }
  }

  async exists(path: string): Promise<boolean> {
    return (await this.stat(path)) !== null;
  }

  // ---- writes ----

  async writeText(path: string, text: string): Promise<void> {
    const absolute = this.createdPath(path);
    this.invalidate();
    await this.files.writeText(absolute, text);
  }

  async writeBlob(path: string, blob: Blob): Promise<void> {
    const rel = newEntryPath(path);
    this.invalidate();
    const bytes = new Uint8Array(await blob.arrayBuffer());
    const parent = parentPath(rel);
    if (parent) await this.files.makeDir(this.absolutePath(parent));
    await this.files.writeBytes(this.absolutePath(rel), bytes);
  }

  /**
   * Copies a file from outside into the workspace, path to path on the native side: its
   * bytes never pass through the page, whatever its size. `path` must be free.
   */
  async importFile(absolute: string, path: string, onProgress?: (copied: number, total: number) => void): Promise<void> {
    const target = this.createdPath(path);
    this.invalidate();
    await this.files.copyFile(absolute, target, onProgress);
  }

  async createFolder(path: string): Promise<void> {
    const absolute = this.createdPath(path);
    this.invalidate();
    await this.files.makeDir(absolute);
  }

  async rename(from: string, to: string): Promise<void> {
    const source = this.changedPath(from);
    const target = this.createdPath(to);
    this.invalidate();
    await this.files.rename(source, target);
  }

  async remove(path: string): Promise<void> {
    const absolute = this.changedPath(path);
    this.invalidate();
    await this.files.remove(absolute, this.root);
  }

  // ---- cache and modes ----

  invalidate(): void {
    this.generation++;
    this.treeCache = null;
    this.requireFreshTree = true;
    if (this.lazy) this.dropLazyState();
  }

  markStale(): void {
    this.invalidate();
  }

  private dropLazyState(): void {
    this.lazyRoot = null;
    this.lazyRootLoad = null;
    this.lazyLoads.clear();
  }

  setLazy(on: boolean): void {
    if (!on) this.fullTreeWanted = true;
    if (on === this.lazy) return;
    this.lazy = on;
    this.generation++;
    this.treeCache = null;
    this.dropLazyState();
  }

  setEphemeral(on: boolean): void {
    if (on === this.ephemeral) return;
    this.ephemeral = on;
    if (on) this.setLazy(true);
  }

  startWatching(): Promise<void> {
    return this.host.watcher.ensureWorkspaceWatch(this.root, true);
  }

  /** Starts resolving the folder's vault id once; the pending resolution is shared. */
  resolveVaultIdentity(): Promise<VaultIdentityResult> {
    this.vaultIdentity ??= resolveVaultIdentity(this.root, { invoke: this.host.invoke, store: this.host.store });
    return this.vaultIdentity;
  }

  dispose(): void {
    this.disposed = true;
    this.invalidate();
    if (this.snapshotTimer !== null) clearTimeout(this.snapshotTimer);
    this.snapshotTimer = null;
    this.host.events.removeEventListener(WORKSPACE_FS_CHANGE_EVENT, this.onFsChange);
    this.host.store.delete(workspaceTreeKey(this.id)).catch(() => {});
  }

  private emptyRoot(): TreeNode {
    return { name: this.name, path: '', kind: 'directory', children: [] };
  }

  // ---- the tree ----

  tree(): Promise<TreeNode> {
    if (this.disposed) return Promise.resolve(this.emptyRoot());
    return this.lazy ? this.lazyTree() : this.fullTree();
  }

  private fullTree(): Promise<TreeNode> {
    if (this.treeCache && Date.now() - this.treeCache.at < FULL_TREE_CACHE_MS) return this.treeCache.value;
    if (this.snapshotLoading) return this.snapshotLoading;
    if (!this.requireFreshTree && !this.ephemeral) {
      const loading = this.treeFromSnapshot().finally(() => {
        if (this.snapshotLoading === loading) this.snapshotLoading = null;
      });
      this.snapshotLoading = loading;
      return loading;
    }
    this.requireFreshTree = false;
    return this.scan();
  }

  /** The cached full tree while it is current, else a new scan. */
  scanAll(): Promise<TreeNode> {
    const cache = this.treeCache;
    if (!this.lazy && !this.requireFreshTree && cache && Date.now() - cache.at < FULL_TREE_CACHE_MS) return cache.value;
    return this.scan();
  }

  private async treeFromSnapshot(): Promise<TreeNode> {
    let snapshot: ReturnType<typeof parseSnapshot> = null;
    try {
      snapshot = parseSnapshot(await this.host.store.get(workspaceTreeKey(this.id)));
    } catch {
      // An unreadable snapshot counts as absent.
    }
    if (this.disposed) return this.emptyRoot();
    if (!snapshot || this.requireFreshTree) {
      this.requireFreshTree = false;
      return this.scan();
    }
    this.persistedSignature = snapshot.sig;
    const tree = this.buildTree(snapshot.records);
    this.treeCache = { at: Date.now(), value: Promise.resolve(tree) };
    this.scheduleRescan(snapshot.sig);
    return tree;
  }

  private scan(): Promise<TreeNode> {
    const generation = this.generation;
    const entry: TreeCacheEntry = { at: Date.now(), value: Promise.resolve(this.emptyRoot()) };
    entry.value = this.scanTree().then(
      (tree) => {
        if (this.treeCache === entry && this.generation === generation) {
          entry.at = Date.now();
          this.requireFreshTree = false;
        }
        return tree;
      },
      (error: unknown) => {
        if (this.treeCache === entry) this.treeCache = null;
        throw error;
      },
    );
    this.treeCache = entry;
    return entry.value;
  }

  // One `scan_tree` call; the `list_dir` walk when it fails.
  private async scanTree(): Promise<TreeNode> {
    const records = await this.scanRecords();
    return records ? this.buildTree(records) : this.walk();
  }

  private async scanRecords(): Promise<ScanRecord[] | null> {
    const records = await this.files.scanTree(this.root, SCAN_DEPTH).catch(() => null);
    if (!records) return null;
    const signature = scanSignature(records);
    this.lastScanSignature = signature;
    this.offerSnapshot(records, signature);
    return records;
  }

  /** Signature of the last `scan_tree` result. */
  get scanSignature(): string | null {
    return this.lastScanSignature;
  }

  private buildTree(records: readonly ScanRecord[]): TreeNode {
    const root = this.emptyRoot();
    const nodes = new Map<string, TreeNode>([['', root]]);
    const placed: Array<[string, TreeNode]> = [];
    for (const record of records) {
      const node: TreeNode = record.isDir
        ? { name: record.name ?? baseName(record.path), path: record.path, kind: 'directory', children: [] }
        : { name: record.name ?? baseName(record.path), path: record.path, kind: 'file', mtime: record.mtime, size: record.size };
      if (record.isDir) node.mtime = record.mtime;
      nodes.set(record.path, node);
      const slash = record.path.lastIndexOf('/');
      placed.push([slash < 0 ? '' : record.path.slice(0, slash), node]);
    }
    for (const [parent, node] of placed) nodes.get(parent)?.children?.push(node);
    return sortTree(root);
  }

  private offerSnapshot(records: readonly ScanRecord[], signature: string): void {
    if (this.ephemeral || this.disposed || records.length > SNAPSHOT_ROW_LIMIT) return;
    if (signature === this.persistedSignature) return;
    if (this.snapshotTimer !== null) clearTimeout(this.snapshotTimer);
    const rows: SnapshotRow[] = records.map((r) => [r.path, r.isDir ? 1 : 0, r.mtime, r.size]);
    this.snapshotTimer = setTimeout(() => {
      this.snapshotTimer = null;
      if (this.disposed) return;
      const snapshot: TreeSnapshot = { schema: SNAPSHOT_SCHEMA, at: Date.now(), sig: signature, rows };
      this.host.store.set(workspaceTreeKey(this.id), snapshot).then(
        () => {
          this.persistedSignature = signature;
        },
        () => {},
      );
    }, SNAPSHOT_WRITE_DELAY_MS);
  }

  private scheduleRescan(snapshotSignature: string): void {
    if (this.revalidating) return;
    this.revalidating = true;
    setTimeout(async () => {
      try {
        if (this.disposed) return;
        const generation = this.generation;
        const records = await this.scanRecords();
        if (!records || this.disposed || generation !== this.generation || this.lazy) return;
        this.treeCache = { at: Date.now(), value: Promise.resolve(this.buildTree(records)) };
        if (this.lastScanSignature !== snapshotSignature) {
          this.host.events.dispatchEvent(new CustomEvent(TREE_REFRESHED_EVENT, { detail: { root: this.root } }));
        }
      } finally {
        this.revalidating = false;
      }
    }, RESCAN_DELAY_MS);
  }

  private async walk(): Promise<TreeNode> {
    const root = this.emptyRoot();
    root.children = await this.walkFolder('', true);
    return sortTree(root);
  }

  private async walkFolder(path: string, isRoot: boolean): Promise<TreeNode[]> {
    if (path.split('/').filter(Boolean).length > WALK_DEPTH) return [];
    let rows: ListEntry[];
    try {
      rows = await this.files.listDir(this.absolutePath(path));
    } catch (error) {
      if (isRoot) throw error;
      return [];
    }
    const nodes = nodesFromListing(rows, path, true);
    const folders = nodes.filter((node) => node.kind === 'directory');
    await mapWithLimit(folders, PARALLEL, async (folder) => {
      folder.children = await this.walkFolder(folder.path, false);
    });
    return nodes;
  }

  // ---- lazy mode ----

  private lazyTree(): Promise<TreeNode> {
    if (this.lazyRoot && Date.now() - this.lazyRootAt < LAZY_ROOT_CACHE_MS) return Promise.resolve(this.lazyRoot);
    if (this.lazyRootLoad) return this.lazyRootLoad;
    const load = this.refreshLazyRoot().finally(() => {
      if (this.lazyRootLoad === load) this.lazyRootLoad = null;
    });
    this.lazyRootLoad = load;
    return load;
  }

  private async refreshLazyRoot(): Promise<TreeNode> {
    const generation = this.generation;
    const listing = await this.listLazy('');
    const previous = this.lazyRoot;
    for (const node of listing.entries) {
      if (node.kind !== 'directory') continue;
      const before = previous?.children?.find((old) => old.path === node.path);
      if (!before?.children) continue;
      node.children = before.children;
      if (before.truncated !== undefined) node.truncated = before.truncated;
      if (before.totalChildren !== undefined) node.totalChildren = before.totalChildren;
    }
    const root: TreeNode = {
      ...this.emptyRoot(),
      children: listing.entries,
      truncated: listing.truncated,
      totalChildren: listing.total,
    };
    if (generation === this.generation && !this.disposed) {
      this.lazyRoot = root;
      this.lazyRootAt = Date.now();
    }
    return root;
  }

  private async listLazy(path: string): Promise<LazyListing> {
    let rows: ListEntry[];
    try {
      rows = await this.files.listDir(this.absolutePath(path));
    } catch (error) {
      if (!path) throw error;
      return { entries: [], truncated: false, total: 0 };
    }
    const nodes = nodesFromListing(rows, path, false);
    nodes.sort((a, b) => {
      if (a.kind !== b.kind) return a.kind === 'directory' ? -1 : 1;
      return a.name.localeCompare(b.name, undefined, { numeric: true, sensitivity: 'base' });
    });
    return {
      entries: nodes.slice(0, LAZY_LISTING_LIMIT),
      truncated: nodes.length > LAZY_LISTING_LIMIT,
      total: nodes.length,
    };
  }

  async loadChildren(path: string): Promise<TreeNode[]> {
    const rel = normalizeRelPath(path);
    const tree = await this.tree();
    const node = rel ? findNode(tree, rel) : tree;
    if (node?.kind === 'file') return [];
    if (!this.lazy) return node?.children ?? [];
    if (!node) return (await this.listLazy(rel)).entries;
    if (node.children) return node.children;
    let pending = this.lazyLoads.get(rel);
    if (!pending) {
      const load = this.listLazy(rel).finally(() => {
        if (this.lazyLoads.get(rel) === load) this.lazyLoads.delete(rel);
      });
      this.lazyLoads.set(rel, load);
      pending = load;
    }
    const listing = await pending;
    node.children = listing.entries;
    node.truncated = listing.truncated;
    node.totalChildren = listing.total;
    return node.children;
  }
}

function defaultHostIfNeeded(given: Partial<DesktopWorkspaceHost> | undefined): Partial<DesktopWorkspaceHost> {
  const complete = given && given.invoke && given.events && given.store && given.watcher && given.windowsPaths !== undefined;
  return complete ? {} : defaultHost();
}
