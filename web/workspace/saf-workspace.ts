// The workspace of an Android storage-access tree. Every operation tries the saf_ native
// command first and falls back to the `VelkSaf` object the Android shell puts into the page.
// On the Linux desktop `saf_available` answers false and the bridge is absent, so this back end
// is only created inside the Android shell.
import { callNative, type Invoke } from '../platform/commands';
import type { ScanRecord } from '../platform/decode';
import type { KeyValueStore } from './host';
import { baseName, extOf, IMAGE_MIME_TYPES, isAttachmentPath, isNotePath, mapWithLimit, normalizeRelPath } from './paths';
import { sortTree, type FileStat, type TreeNode, type Workspace } from './types';
import { isPlainObject } from '../platform/decode';

/** The page object of the Android shell; every method is synchronous. */
export interface SafBridge {
  pickFolder(): void;
  list(uri: string, path: string): string;
  readText(uri: string, path: string): string | null;
  writeText(uri: string, path: string, text: string): boolean;
  readBase64(uri: string, path: string): string | null;
  writeBase64(uri: string, path: string, base64: string, mime: string): boolean;
  stat(uri: string, path: string): string | null;
  mkdir(uri: string, path: string): boolean;
  rename(uri: string, from: string, to: string): boolean;
  remove(uri: string, path: string): boolean;
}

/** A scanned row, as `saf_scan_tree` answers and the snapshot stores it. */
export interface SafRow {
  path: string;
  name: string;
  is_dir: boolean;
  mtime: number;
  size: number;
}

interface SafGlobals {
  VelkSaf?: SafBridge;
  __velkSafPicked?: (picked: { uri: string; name: string }) => void;
  __velkSafError?: (message: string) => void;
}

export const SAF_UNAVAILABLE = 'SAF unavailable';
export const SAF_PICK_TIMEOUT = '目录选择超时';
const AVAILABLE_FALSE_MS = 3_000;
const PICK_TIMEOUT_MS = 120_000;
const TREE_CACHE_MS = 1_200;
const SNAPSHOT_MAX_ROWS = 50_000;
const WALK_DEPTH = 10;
const WALK_WIDTH = 12;
const READ_BATCH = 16;
const BASE64_CHUNK = 32_768;
const SKIPPED_FOLDERS = new Set(['.git', 'node_modules', '.obsidian', '.trash', '.Trash', '__pycache__', '.DS_Store']);
const EXTRA_MIME: Readonly<Record<string, string>> = { '.avif': 'image/avif', '.bmp': 'image/bmp' };

export const safSnapshotKey = (uri: string): string => `saf.tree:${uri}`;

// ---- the text frame ----

/** Decodes the answer of `saf_read_text_many`: a text or null per entry. */
export function parseSafTextFrame(buffer: ArrayBuffer | Uint8Array): (string | null)[] {
  const bytes = buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer);
  const magic = String.fromCharCode(...bytes.subarray(0, 4));
  if (bytes.length < 8 || magic !== 'VLKT') throw new Error('invalid SAF text frame');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const count = view.getUint32(4, true);
  const decoder = new TextDecoder('utf-8');
  const texts: (string | null)[] = [];
  let at = 8;
  for (let i = 0; i < count; i++) {
    if (bytes.length - at < 5) throw new Error('truncated SAF text frame');
    const present = bytes[at] !== 0;
    const length = view.getUint32(at + 1, true);
    at += 5;
    if (bytes.length - at < length) throw new Error('truncated SAF text frame');
    texts.push(present ? decoder.decode(bytes.subarray(at, at + length)) : null);
    at += length;
  }
  return texts;
}

// ---- rows, trees and their signature ----

/** FNV-1a over the sorted row texts: the same files in any scan order sign the same. */
export function rowSignature(rows: readonly SafRow[]): number {
  const texts = rows.map((row) => `${row.path}\u0000${row.is_dir ? 1 : 0}\u0000${row.mtime}\u0000${row.size}`).sort();
  let hash = 2166136261;
  for (const text of texts) {
    for (let i = 0; i < text.length; i++) {
      hash ^= text.charCodeAt(i);
      hash = Math.imul(hash, 16777619) >>> 0;
    }
  }
  return hash >>> 0;
}

/** The tree of scanned rows; a row whose folder has not appeared before it is left out. */
export function treeFromRows(name: string, rows: readonly SafRow[]): TreeNode {
  const root: TreeNode = { name, path: '', kind: 'directory', children: [] };
  const folders = new Map<string, TreeNode>([['', root]]);
  for (const row of rows) {
    const cut = row.path.lastIndexOf('/');
    const parent = folders.get(cut < 0 ? '' : row.path.slice(0, cut));
    if (!parent?.children) continue;
    const node: TreeNode = row.is_dir
      ? { name: row.name, path: row.path, kind: 'directory', children: [] }
      : { name: row.name, path: row.path, kind: 'file', mtime: row.mtime, size: row.size };
    parent.children.push(node);
    if (row.is_dir) folders.set(row.path, node);
  }
  return sortTree(root);
}

/** Every node below the root, folders before their contents. */
export function rowsFromTree(root: TreeNode): SafRow[] {
  const rows: SafRow[] = [];
  const visit = (node: TreeNode) => {
    for (const child of node.children ?? []) {
      rows.push({ path: child.path, name: child.name, is_dir: child.kind === 'directory', mtime: child.mtime ?? 0, size: child.size ?? 0 });
      if (child.kind === 'directory') visit(child);
    }
  };
  visit(root);
  return rows;
}

function rowsFromScan(records: readonly ScanRecord[]): SafRow[] {
  return records.map((record) => ({ path: record.path, name: record.name ?? baseName(record.path), is_dir: record.isDir, mtime: record.mtime, size: record.size }));
}

function readSnapshot(value: unknown): SafRow[] | null {
  if (!isPlainObject(value)) return null;
  const record = value as { v?: unknown; rows?: unknown };
  if (record.v !== 1 || !Array.isArray(record.rows)) return null;
  return record.rows.filter((row): row is SafRow => !!row && typeof row === 'object' && typeof (row as SafRow).path === 'string' && !!(row as SafRow).path)
    .map((row) => ({ path: row.path, name: typeof row.name === 'string' ? row.name : baseName(row.path), is_dir: row.is_dir === true, mtime: Number(row.mtime) || 0, size: Number(row.size) || 0 }));
}

export function blobTypeOf(path: string): string {
  const ext = extOf(path);
  return IMAGE_MIME_TYPES[ext] ?? EXTRA_MIME[ext] ?? 'application/octet-stream';
}

function base64ToBytes(text: string): Uint8Array<ArrayBuffer> | null {
  try {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  } catch {
    return null;
  }
}

function bytesToBase64(bytes: Uint8Array): string {
  let raw = '';
  for (let at = 0; at < bytes.length; at += BASE64_CHUNK) raw += String.fromCharCode(...bytes.subarray(at, at + BASE64_CHUNK));
  return btoa(raw);
}

function parseStat(text: string | null): FileStat | null {
  if (text == null) return null;
  try {
    const value = JSON.parse(text) as unknown;
    if (!isPlainObject(value)) return null;
    const record = value as { mtime?: unknown; size?: unknown };
    return { mtime: Number(record.mtime) || 0, size: Number(record.size) || 0, is_dir: false };
  } catch {
    return null;
  }
}

const quoted = (path: string) => `“${path}”`;

// ---- the page's access to the native side and the bridge ----

export interface SafRuntimeOptions {
  /** The native command channel; null outside the native shell. */
  invoke: Invoke | null;
  /** The page's globals, where the Android shell puts `VelkSaf` and the picker callbacks. */
  globals: SafGlobals;
  now?: () => number;
}

/** Availability, the folder picker and the bridge, shared by every storage workspace of a page. */
export class SafRuntime {
  readonly invoke: Invoke | null;
  private readonly globals: SafGlobals;
  private readonly now: () => number;
  private availability: { value: boolean; at: number } | null = null;

  constructor(options: SafRuntimeOptions) {
    this.invoke = options.invoke;
    this.globals = options.globals;
    this.now = options.now ?? Date.now;
  }

  /** True is kept for the page's lifetime, false for three seconds. */
  async isAvailable(): Promise<boolean> {
    if (!this.invoke) return false;
    const known = this.availability;
    if (known && (known.value || this.now() - known.at < AVAILABLE_FALSE_MS)) return known.value;
    let value = false;
    try {
      value = await callNative(this.invoke, 'saf_available', {});
    } catch {
      value = false;
    }
    this.availability = { value, at: this.now() };
    return value;
  }

  bridge(): SafBridge {
    const bridge = this.globals.VelkSaf;
    if (!bridge) throw new Error(SAF_UNAVAILABLE);
    return bridge;
  }

  hasBridge(): boolean {
    return !!this.globals.VelkSaf;
  }

  /** Asks the Android shell for a tree; settles with the first callback, or fails after 120 s. */
  pickFolder(): Promise<{ uri: string; name: string }> {
    const bridge = this.globals.VelkSaf;
    if (!bridge) return Promise.reject(new Error(SAF_UNAVAILABLE));
    return new Promise((resolve, reject) => {
      const settle = (done: () => void) => {
        clearTimeout(timer);
        delete this.globals.__velkSafPicked;
        delete this.globals.__velkSafError;
        done();
      };
      const timer = setTimeout(() => settle(() => reject(new Error(SAF_PICK_TIMEOUT))), PICK_TIMEOUT_MS);
      this.globals.__velkSafPicked = (picked) => settle(() => resolve({ uri: String(picked?.uri ?? ''), name: String(picked?.name ?? '') }));
      this.globals.__velkSafError = (message) => settle(() => reject(new Error(String(message))));
      try {
        bridge.pickFolder();
      } catch (error) {
        settle(() => reject(new Error(error instanceof Error ? error.message : String(error))));
      }
    });
  }
}

let pageRuntime: SafRuntime | null = null;

/** The runtime of this page: the native channel when inside the shell, and the window's globals. */
export async function defaultSafRuntime(): Promise<SafRuntime> {
  if (pageRuntime) return pageRuntime;
  const { invoke, isNativeShell } = await import('../platform/ipc');
  pageRuntime = new SafRuntime({ invoke: isNativeShell() ? invoke : null, globals: globalThis as unknown as SafGlobals });
  return pageRuntime;
}

export async function isSafAvailable(): Promise<boolean> {
  return (await defaultSafRuntime()).isAvailable();
}

export async function pickSafFolder(): Promise<{ uri: string; name: string }> {
  return (await defaultSafRuntime()).pickFolder();
}

// ---- the workspace ----

export interface SafWorkspaceOptions {
  uri: string;
  name?: string;
  runtime: SafRuntime;
  /** The `kv` store that keeps the tree snapshot. */
  store: KeyValueStore;
  /** Where `velk:saf-tree-changed` is dispatched. */
  events?: EventTarget;
  now?: () => number;
  log?: (line: string, detail?: unknown) => void;
}

export class StorageAccessWorkspace implements Workspace {
  readonly id: string;
  readonly uri: string;
  readonly kind = 'folder' as const;
  name: string;
  revalidating = false;
  useSnapshot = true;
  private readonly runtime: SafRuntime;
  private readonly store: KeyValueStore;
  private readonly events: EventTarget | undefined;
  private readonly now: () => number;
  private readonly log: (line: string, detail?: unknown) => void;
  private cache: { at: number; value: TreeNode } | null = null;
  private pending: Promise<TreeNode> | null = null;
  private revalidation: Promise<void> | null = null;

  constructor(options: SafWorkspaceOptions) {
    this.uri = options.uri;
    this.id = `saf:${options.uri}`;
    this.name = options.name || 'Folder';
    this.runtime = options.runtime;
    this.store = options.store;
    this.events = options.events;
    this.now = options.now ?? Date.now;
    this.log = options.log ?? ((line, detail) => console.warn(line, detail ?? ''));
  }

  /** Resolves once the background revalidation in flight (if any) has finished. */
  settled(): Promise<void> {
    return this.revalidation ?? Promise.resolve();
  }

  invalidate(): void {
    this.cache = null;
    this.useSnapshot = false;
  }

  invalidateTree(): void {
    this.invalidate();
  }

  // ---- tree ----

  tree(): Promise<TreeNode> {
    if (this.cache && this.now() - this.cache.at < TREE_CACHE_MS) return Promise.resolve(this.cache.value);
    if (this.pending) return this.pending;
    const load = this.loadTree().finally(() => {
      if (this.pending === load) this.pending = null;
    });
    this.pending = load;
    return load;
  }

  private async loadTree(): Promise<TreeNode> {
    if (this.useSnapshot) {
      const rows = await this.readSnapshotRows();
      if (rows) {
        const tree = treeFromRows(this.name, rows);
        this.cache = { at: this.now(), value: tree };
        this.revalidate(rows);
        return tree;
      }
    }
    const rows = await this.scanRows();
    void this.storeSnapshot(rows);
    const tree = treeFromRows(this.name, rows);
    this.cache = { at: this.now(), value: tree };
    return tree;
  }

  private async readSnapshotRows(): Promise<SafRow[] | null> {
    try {
      return readSnapshot(await this.store.get(safSnapshotKey(this.uri)));
    } catch {
      return null;
    }
  }

  private async storeSnapshot(rows: SafRow[]): Promise<void> {
    if (rows.length > SNAPSHOT_MAX_ROWS) return;
    try {
      await this.store.set(safSnapshotKey(this.uri), { v: 1, at: this.now(), rows });
    } catch {
      // The snapshot only speeds up the next start.
    }
  }

  private revalidate(oldRows: SafRow[]): void {
    if (this.revalidating) return;
    this.revalidating = true;
    this.revalidation = (async () => {
      try {
        const rows = await this.scanRows();
        await this.storeSnapshot(rows);
        if (rowSignature(rows) === rowSignature(oldRows)) return;
        this.cache = { at: this.now(), value: treeFromRows(this.name, rows) };
        this.events?.dispatchEvent(new CustomEvent('velk:saf-tree-changed', { detail: { workspaceId: this.id } }));
      } catch (error) {
        this.log('[saf] background tree refresh failed', error);
      } finally {
        this.revalidating = false;
      }
    })();
  }

  private async scanRows(): Promise<SafRow[]> {
    const invoke = this.runtime.invoke;
    if (invoke && (await this.runtime.isAvailable())) {
      try {
        const records = await callNative(invoke, 'saf_scan_tree', { treeUri: this.uri });
        if (!records) throw new Error('saf_scan_tree answered no rows');
        return rowsFromScan(records);
      } catch (error) {
        this.log('[saf] native scan failed, falling back to bridge', error);
      }
    }
    return rowsFromTree(await this.walk());
  }

  /** Walks the tree through the bridge, ten folders deep, twelve listings at a time. */
  private async walk(): Promise<TreeNode> {
    const bridge = this.runtime.bridge();
    const visit = async (path: string, name: string, depth: number): Promise<TreeNode> => {
      const folder: TreeNode = { name, path, kind: 'directory', children: [] };
      if (depth > WALK_DEPTH) return folder;
      let listed: unknown;
      try {
        listed = JSON.parse(bridge.list(this.uri, path));
        if (!Array.isArray(listed)) throw new Error(`cannot list ${quoted(path)}`);
      } catch (error) {
        if (depth === 0) throw error;
        return folder;
      }
      const entries = listed.filter((row): row is { name: string; is_dir?: unknown; mtime?: unknown; size?: unknown } =>
        !!row && typeof row === 'object' && typeof (row as { name?: unknown }).name === 'string' && !!(row as { name: string }).name);
      const children = await mapWithLimit(entries, WALK_WIDTH, async (row): Promise<TreeNode | null> => {
        const childPath = path ? `${path}/${row.name}` : row.name;
        if (row.is_dir === true) {
          if (row.name.startsWith('.') || SKIPPED_FOLDERS.has(row.name)) return null;
          return visit(childPath, row.name, depth + 1);
        }
        if (!isNotePath(row.name) && !isAttachmentPath(row.name)) return null;
        return { name: row.name, path: childPath, kind: 'file', mtime: Number(row.mtime) || 0, size: Number(row.size) || 0 };
      });
      folder.children = children.filter((child): child is TreeNode => child !== null);
      return folder;
    };
    return sortTree(await visit('', this.name, 0));
  }

  // ---- reading ----

  private async native(): Promise<Invoke | null> {
    return this.runtime.invoke && (await this.runtime.isAvailable()) ? this.runtime.invoke : null;
  }

  async readTextMany(paths: string[]): Promise<Map<string, string | null>> {
    const normalized = paths.map(normalizeRelPath);
    const answers = new Map<string, string | null>();
    const invoke = await this.native();
    if (invoke) {
      try {
        const texts = parseSafTextFrame(await callNative(invoke, 'saf_read_text_many', { treeUri: this.uri, paths: normalized }));
        paths.forEach((path, i) => answers.set(path, texts[i] ?? null));
        return answers;
      } catch (error) {
        this.log('[saf] native batch read failed, falling back to bridge', error);
      }
    }
    paths.forEach((path, i) => {
      try {
        answers.set(path, this.runtime.bridge().readText(this.uri, normalized[i]!) ?? null);
      } catch {
        answers.set(path, null);
      }
    });
    return answers;
  }

  async readText(path: string): Promise<string> {
    const text = (await this.readTextMany([path])).get(path);
    if (typeof text === 'string') return text;
    const fallback = this.runtime.bridge().readText(this.uri, normalizeRelPath(path));
    if (fallback == null) throw new Error(`Could not read ${quoted(path)}`);
    return fallback;
  }

  async readTextSlice(path: string, n: number): Promise<string> {
    const maxChars = Math.max(0, Math.floor(n));
    const invoke = await this.native();
    if (invoke) {
      try {
        const text = await callNative(invoke, 'saf_read_text_slice', { treeUri: this.uri, path: normalizeRelPath(path), maxChars });
        if (text != null) return text.slice(0, maxChars);
      } catch {
        // Falls back to the whole text below.
      }
    }
    return (await this.readText(path)).slice(0, maxChars);
  }

  async readAllTexts(): Promise<Map<string, string>> {
    const paths: string[] = [];
    const collect = (node: TreeNode) => {
      if (node.kind === 'file' && isNotePath(node.path)) paths.push(node.path);
      node.children?.forEach(collect);
    };
    collect(await this.tree());
    const texts = new Map<string, string>();
    for (let at = 0; at < paths.length; at += READ_BATCH) {
      for (const [path, text] of await this.readTextMany(paths.slice(at, at + READ_BATCH))) {
        if (text != null) texts.set(path, text);
      }
    }
    return texts;
  }

  async readBlob(path: string): Promise<Blob | null> {
    const rel = normalizeRelPath(path);
    const type = blobTypeOf(rel);
    const invoke = await this.native();
    if (invoke) {
      try {
        return new Blob([await callNative(invoke, 'saf_read_bytes', { treeUri: this.uri, path: rel })], { type });
      } catch {
        // Falls back to the bridge.
      }
    }
    try {
      const base64 = this.runtime.bridge().readBase64(this.uri, rel);
      const bytes = base64 == null ? null : base64ToBytes(base64);
      return bytes ? new Blob([bytes], { type }) : null;
    } catch {
      return null;
    }
  }

  async stat(path: string): Promise<FileStat | null> {
    const rel = normalizeRelPath(path);
    const invoke = await this.native();
    if (invoke) {
      try {
        const stat = await callNative(invoke, 'saf_stat', { treeUri: this.uri, path: rel });
        return stat ? { mtime: stat.mtime, size: stat.size, is_dir: stat.is_dir } : null;
      } catch {
        // Falls back to the bridge.
      }
    }
    return parseStat(this.runtime.bridge().stat(this.uri, rel));
  }

  async exists(path: string): Promise<boolean> {
    return (await this.stat(path)) !== null;
  }

  // ---- writing ----

  /** Runs the native form, else the bridge's; a false bridge answer fails with `failure`. */
  private async change(native: (invoke: Invoke) => Promise<void>, logLine: string, bridge: (b: SafBridge) => boolean, failure: string, paths: string[]): Promise<void> {
    // Nothing writes, renames or removes the tree's root itself.
    if (paths.some((path) => !path)) throw new Error(failure);
    this.invalidate();
    const invoke = await this.native();
    if (invoke) {
      try {
        await native(invoke);
        return;
      } catch (error) {
        this.log(logLine, error);
      }
    }
    if (!bridge(this.runtime.bridge())) throw new Error(failure);
  }

  writeText(path: string, text: string): Promise<void> {
    const rel = normalizeRelPath(path);
    return this.change(
      (invoke) => callNative(invoke, 'saf_write_text', { treeUri: this.uri, path: rel, text }),
      '[saf] native write failed, falling back to bridge',
      (bridge) => bridge.writeText(this.uri, rel, text) === true,
      `Could not write ${quoted(path)}`,
      [rel],
    );
  }

  async writeBlob(path: string, blob: Blob): Promise<void> {
    this.invalidate();
    const rel = normalizeRelPath(path);
    const base64 = bytesToBase64(new Uint8Array(await blob.arrayBuffer()));
    const mime = blob.type || blobTypeOf(rel);
    if (!rel) throw new Error(`Could not write ${quoted(path)}`);
    if (this.runtime.bridge().writeBase64(this.uri, rel, base64, mime) !== true) throw new Error(`Could not write ${quoted(path)}`);
  }

  createFolder(path: string): Promise<void> {
    const rel = normalizeRelPath(path);
    return this.change(
      (invoke) => callNative(invoke, 'saf_create_folder', { treeUri: this.uri, path: rel }),
      '[saf] native mkdir failed, falling back to bridge',
      (bridge) => bridge.mkdir(this.uri, rel) === true,
      `Could not create ${quoted(path)}`,
      [rel],
    );
  }

  rename(from: string, to: string): Promise<void> {
    const [relFrom, relTo] = [normalizeRelPath(from), normalizeRelPath(to)];
    return this.change(
      (invoke) => callNative(invoke, 'saf_rename', { treeUri: this.uri, from: relFrom, to: relTo }),
      '[saf] native rename failed, falling back to bridge',
      (bridge) => bridge.rename(this.uri, relFrom, relTo) === true,
      `Could not rename ${quoted(from)}`,
      [relFrom, relTo],
    );
  }

  remove(path: string): Promise<void> {
    const rel = normalizeRelPath(path);
    return this.change(
      (invoke) => callNative(invoke, 'saf_remove', { treeUri: this.uri, path: rel }),
      '[saf] native remove failed, falling back to bridge',
      (bridge) => bridge.remove(this.uri, rel) === true,
      `Could not delete ${quoted(path)}`,
      [rel],
    );
  }
}
