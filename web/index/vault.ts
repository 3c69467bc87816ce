// The workspace's file catalogue: files and folders by path, a base-name index in tree order,
// reads, and change events the metadata cache listens to.

export interface FileStat { mtime: number; size: number }

export interface VaultFile {
  kind: 'file';
  path: string;
  name: string;
  /** The name without its extension. */
  basename: string;
  /** The extension without its dot, as written. */
  extension: string;
  stat: FileStat;
}

export interface VaultFolder { kind: 'folder'; path: string; name: string }

export type VaultEvent = 'create' | 'modify' | 'delete' | 'rename';
type Listener = (file: VaultFile, oldPath?: string) => void;

/** What the catalogue needs from the workspace: a tree listing and file reads. */
export interface VaultSource {
  /** Every file and folder below the root, depth-first in tree order. */
  list(signal?: AbortSignal): Promise<{ path: string; folder?: boolean; mtime?: number; size?: number }[]>;
  read(path: string): Promise<string>;
  readMany?(paths: readonly string[]): Promise<(string | null)[]>;
}

const NOTE_EXTENSIONS = ['md', 'markdown', 'mdown', 'mkd'];

// A backslash, an empty segment (leading, trailing or doubled "/") or a "." segment.
const unnormalRe = /\\|\/\/|^\/|\/$|(?:^|\/)\.(?:\/|$)/;

/** Backslashes as "/", empty and "." segments dropped. */
export function normalizeVaultPath(path: string): string {
  // Paths already in that form (nearly every lookup) come back as they are, without copies.
  if (!unnormalRe.test(path)) return path;
  return path.replace(/\\/g, '/').split('/').filter((s) => s && s !== '.').join('/');
}

export function makeFile(path: string, stat: FileStat = { mtime: 0, size: 0 }): VaultFile {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  const hasExt = dot > 0;
  return {
    kind: 'file', path, name, stat,
    basename: hasExt ? name.slice(0, dot) : name,
    extension: hasExt ? name.slice(dot + 1) : '',
  };
}

export function isNoteFile(file: VaultFile): boolean {
  return NOTE_EXTENSIONS.includes(file.extension.toLowerCase());
}

/** Listings longer than this are taken in a task of their own. */
const LARGE_LISTING = 2000;
/** A large listing's change notices run for at most this long before the page gets a turn. */
const NOTICE_SLICE_MS = 8;

export class Vault {
  private files = new Map<string, VaultFile>();
  private folders = new Map<string, VaultFolder>();
  private stems: Map<string, VaultFile[]> | null = null;
  private listeners = new Map<VaultEvent, Set<Listener>>();
  refreshing = false;

  constructor(private readonly source: VaultSource) {}

  on(event: VaultEvent, listener: Listener): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, set = new Set());
    set.add(listener);
    return () => set.delete(listener);
  }

  private trigger(event: VaultEvent, file: VaultFile, oldPath?: string): void {
    for (const listener of this.listeners.get(event) ?? []) listener(file, oldPath);
  }

  getAbstractFileByPath(path: string): VaultFile | VaultFolder | null {
    const p = normalizeVaultPath(path);
    return this.files.get(p) ?? this.folders.get(p) ?? null;
  }

  getFile(path: string): VaultFile | null {
    return this.files.get(normalizeVaultPath(path)) ?? null;
  }

  getFiles(): VaultFile[] { return [...this.files.values()]; }
  getMarkdownFiles(): VaultFile[] { return this.getFiles().filter(isNoteFile); }

  /**
   * The first file in tree order named `stem` (any case): with `extension`, the first with that
   * extension; without, the first note, else the first file of any extension.
   */
  getFileByStem(stem: string, extension?: string): VaultFile | null {
    if (!this.stems) {
      this.stems = new Map();
      for (const file of this.files.values()) {
        const key = file.basename.toLowerCase();
        const list = this.stems.get(key);
        if (list) list.push(file); else this.stems.set(key, [file]);
      }
    }
    const list = this.stems.get(stem.toLowerCase());
    if (!list) return null;
    if (extension !== undefined) {
      const ext = extension.toLowerCase();
      return list.find((f) => f.extension.toLowerCase() === ext) ?? null;
    }
    return list.find(isNoteFile) ?? list[0];
  }

  read(file: VaultFile | string): Promise<string> {
    return this.source.read(typeof file === 'string' ? normalizeVaultPath(file) : file.path);
  }

  async readMany(paths: readonly string[]): Promise<(string | null)[]> {
    if (this.source.readMany) {
      try { return await this.source.readMany(paths); } catch { /* one by one below */ }
    }
    return Promise.all(paths.map((p) => this.source.read(p).catch(() => null)));
  }

  /**
   * Lists the tree again and reports what changed since the last listing. Answers whether the
   * listing differs from the last one (a file or folder added, gone or moved in tree order, a
   * file's time or size changed); a listing equal to the last leaves the catalogue as it was.
   */
  async refresh(signal?: AbortSignal): Promise<boolean> {
    this.refreshing = true;
    try {
      const entries = await this.source.list(signal);
      // The listing's answer and the catalogue built from it: separate tasks on a large tree.
      if (entries.length > LARGE_LISTING) await new Promise((resolve) => setTimeout(resolve, 0));
      if (signal?.aborted) return false;
      const seen = new Set<string>();
      const next = new Map<string, VaultFile>();
      const folders = new Map<string, VaultFolder>();
      const created: VaultFile[] = [];
      const modified: VaultFile[] = [];
      // The last listing's order, walked alongside: the same paths in another order count as a change.
      const lastFiles = this.files.keys();
      const lastFolders = this.folders.keys();
      let reordered = false;
      for (const entry of entries) {
        const path = normalizeVaultPath(entry.path);
        if (entry.folder) {
          if (lastFolders.next().value !== path) reordered = true;
          folders.set(path, { kind: 'folder', path, name: path.slice(path.lastIndexOf('/') + 1) });
          continue;
        }
        if (lastFiles.next().value !== path) reordered = true;
        seen.add(path);
        const stat = { mtime: entry.mtime ?? 0, size: entry.size ?? 0 };
        const old = this.files.get(path);
        if (old) {
          const changed = old.stat.mtime !== stat.mtime || old.stat.size !== stat.size;
          if (changed) old.stat = stat;
          next.set(path, old);
          if (changed) modified.push(old);
        } else {
          const file = makeFile(path, stat);
          next.set(path, file);
          created.push(file);
        }
      }
      const deleted = next.size === this.files.size && !created.length ? [] : [...this.files.values()].filter((f) => !seen.has(f.path));
      if (!lastFiles.next().done || !lastFolders.next().done || folders.size !== this.folders.size) reordered = true;
      if (!reordered && !created.length && !modified.length && !deleted.length) return false;
      this.files = next;
      this.folders = folders;
      this.stems = null;
      // A large listing's notices go out in time slices; one that a later change made stale
      // (the file gone again, or listed anew) is left out.
      const notices = [
        ...deleted.map((f) => ['delete', f] as const), ...created.map((f) => ['create', f] as const), ...modified.map((f) => ['modify', f] as const),
      ];
      let since = performance.now();
      for (const [event, f] of notices) {
        if (notices.length > LARGE_LISTING && performance.now() - since > NOTICE_SLICE_MS) {
          await new Promise((resolve) => setTimeout(resolve, 0));
          since = performance.now();
        }
        if (event === 'delete' ? !this.files.has(f.path) : this.files.get(f.path) === f) this.trigger(event, f);
      }
      return true;
    } finally {
      this.refreshing = false;
    }
  }

  /** Records a file the program itself created or that a watcher reported. */
  create(path: string, stat?: FileStat): VaultFile {
    const file = makeFile(normalizeVaultPath(path), stat);
    this.files.set(file.path, file);
    this.stems = null;
    this.trigger('create', file);
    return file;
  }

  modify(path: string, stat?: FileStat): void {
    const file = this.getFile(path);
    if (!file) { this.create(path, stat); return; }
    if (stat) file.stat = stat;
    this.trigger('modify', file);
  }

  delete(path: string): void {
    const file = this.getFile(path);
    if (!file) return;
    this.files.delete(file.path);
    this.stems = null;
    this.trigger('delete', file);
  }

  rename(oldPath: string, newPath: string): void {
    const old = this.getFile(oldPath);
    if (!old) return;
    this.files.delete(old.path);
    const file = makeFile(normalizeVaultPath(newPath), old.stat);
    this.files.set(file.path, file);
    this.stems = null;
    this.trigger('rename', file, old.path);
  }
}
