// A workspace held in memory for the file-operation tests: files as bytes, folders as a
// set, and switches that make a rename, a write or a listing fail the way disks do.
import { baseName, parentPath } from '../workspace';
import type { FileStat, TreeNode, Workspace } from '../workspace';
import type { ListedEntry } from './trash';

const encoder = new TextEncoder();

export class MemoryWorkspace implements Workspace {
  readonly kind = 'folder' as const;
  readonly files = new Map<string, Uint8Array>();
  readonly folders = new Set<string>();
  /** A rename fails when this answers true for its source. */
  failRename: (from: string, to: string) => boolean = () => false;
  /** A write fails when this answers true for its path. */
  failWrite: (path: string) => boolean = () => false;
  /** A read of these paths answers nothing. */
  readonly unreadable = new Set<string>();
  /** Listed, but marked out of reach (as a desktop listing marks a name that is not UTF-8). */
  readonly unreachable = new Set<string>();

  constructor(readonly id = 'mem', public name = 'Notes') {}

  put(path: string, content: string | Uint8Array): void {
    this.files.set(path, typeof content === 'string' ? encoder.encode(content) : content);
    for (let folder = parentPath(path); folder; folder = parentPath(folder)) this.folders.add(folder);
  }

  text(path: string): string | undefined {
    const bytes = this.files.get(path);
    return bytes && new TextDecoder().decode(bytes);
  }

  /** Everything at or below a path, relative to it, as "path=bytes" lines. */
  snapshot(root = ''): string[] {
    const prefix = root ? `${root}/` : '';
    return [...this.files]
      .filter(([path]) => path.startsWith(prefix) && !path.startsWith('.trash/'))
      .map(([path, bytes]) => `${path.slice(prefix.length)}=${Array.from(bytes).join(',')}`)
      .sort();
  }

  /** A listing of one folder; hidden folders left out when `complete` is false. */
  list(complete = true) {
    return async (path: string): Promise<ListedEntry[]> => {
      if (path && !this.folders.has(path)) throw new Error(`${path}: No such file or directory (os error 2)`);
      const prefix = path ? `${path}/` : '';
      const entries: ListedEntry[] = [];
      for (const folder of this.folders) {
        if (parentPath(folder) === path && folder.startsWith(prefix) && (complete || !baseName(folder).startsWith('.'))) entries.push({ name: baseName(folder), isDir: true, size: 0 });
      }
      for (const [file, bytes] of this.files) if (parentPath(file) === path) entries.push({ name: baseName(file), isDir: false, size: bytes.length });
      for (const entry of entries) if (this.unreachable.has(prefix + entry.name)) entry.unreadable = true;
      return entries;
    };
  }

  private isBelow(path: string, folder: string): boolean {
    return path === folder || path.startsWith(`${folder}/`);
  }

  async tree(): Promise<TreeNode> {
    const build = (path: string, name: string): TreeNode => {
      const children: TreeNode[] = [];
      for (const folder of this.folders) if (parentPath(folder) === path && !baseName(folder).startsWith('.')) children.push(build(folder, baseName(folder)));
      for (const [file, bytes] of this.files) if (parentPath(file) === path) children.push({ name: baseName(file), path: file, kind: 'file', size: bytes.length });
      return { name, path, kind: 'directory', children };
    };
    return build('', this.name);
  }

  async readText(path: string): Promise<string> {
    const text = this.unreadable.has(path) ? undefined : this.text(path);
    if (text === undefined) throw new Error(`${path}: No such file or directory (os error 2)`);
    return text;
  }

  async readAllTexts(): Promise<Map<string, string>> {
    return new Map([...this.files.keys()].filter((path) => !path.startsWith('.')).map((path) => [path, this.text(path)!]));
  }

  async writeText(path: string, text: string): Promise<void> {
    if (this.failWrite(path)) throw new Error(`${path}: Permission denied (os error 13)`);
    this.put(path, text);
  }

  async readBlob(path: string): Promise<Blob | null> {
    const bytes = this.unreadable.has(path) ? undefined : this.files.get(path);
    return bytes ? new Blob([bytes.slice()]) : null;
  }

  async writeBlob(path: string, blob: Blob): Promise<void> {
    if (this.failWrite(path)) throw new Error(`${path}: Permission denied (os error 13)`);
    this.put(path, new Uint8Array(await blob.arrayBuffer()));
  }

  async exists(path: string): Promise<boolean> {
    return this.files.has(path) || this.folders.has(path);
  }

  async stat(path: string): Promise<FileStat | null> {
    const bytes = this.files.get(path);
    if (bytes) return { mtime: 0, size: bytes.length, is_dir: false };
    return this.folders.has(path) ? { mtime: 0, size: 0, is_dir: true } : null;
  }

  async createFolder(path: string): Promise<void> {
    for (let folder = path; folder; folder = parentPath(folder)) this.folders.add(folder);
  }

  async rename(from: string, to: string): Promise<void> {
    if (this.failRename(from, to)) throw new Error(`${from} -> ${to}: Invalid cross-device link (os error 18)`);
    if (!(await this.exists(from))) throw new Error(`${from}: No such file or directory (os error 2)`);
    if (await this.exists(to)) throw new Error(`${from} -> ${to}: File exists (os error 17)`);
    for (const [path, bytes] of [...this.files]) {
      if (!this.isBelow(path, from)) continue;
      this.files.delete(path);
      this.put(to + path.slice(from.length), bytes);
    }
    for (const folder of [...this.folders]) {
      if (!this.isBelow(folder, from)) continue;
      this.folders.delete(folder);
      this.folders.add(to + folder.slice(from.length));
    }
    await this.createFolder(parentPath(to));
  }

  async remove(path: string): Promise<void> {
    for (const file of [...this.files.keys()]) if (this.isBelow(file, path)) this.files.delete(file);
    for (const folder of [...this.folders]) if (this.isBelow(folder, path)) this.folders.delete(folder);
  }
}
