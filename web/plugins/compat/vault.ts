// Files and folders of the current workspace as plugins see them: a file table built from
// the workspace tree, reads and writes through the workspace, and change events.
import { parseDocument } from 'yaml';
import type { TreeNode, Workspace } from '../../workspace';
import { Events } from './events';
import { getFrontMatterInfo } from './text';

const NOTE_EXTENSIONS = ['md', 'markdown', 'mdown', 'mkd'];
const YIELD_EVERY = 200;

/** Backslashes to slashes, empty and "." components dropped. */
export function vaultPath(path: string): string {
  return String(path ?? '').replace(/\\/g, '/').split('/').filter((s) => s && s !== '.').join('/');
}

function parentPath(path: string): string {
  const at = path.lastIndexOf('/');
  return at < 0 ? '' : path.slice(0, at);
}

function nameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export class TAbstractFile {
  vault: Vault | null = null;
  path = '';
  name = '';
  parent: TFolder | null = null;
}

export class TFile extends TAbstractFile {
  basename = '';
  extension = 'md';
  stat = { ctime: 0, mtime: 0, size: 0 };

  constructor(path = '', stat?: { ctime?: number; mtime?: number; size?: number }) {
    super();
    this.setPath(path);
    if (stat) this.stat = { ctime: stat.ctime ?? 0, mtime: stat.mtime ?? 0, size: stat.size ?? 0 };
  }

  setPath(path: string): void {
    this.path = path;
    this.name = nameOf(path);
    const dot = this.name.lastIndexOf('.');
    this.basename = dot > 0 ? this.name.slice(0, dot) : this.name;
    this.extension = dot > 0 ? this.name.slice(dot + 1) : 'md';
  }
}

export class TFolder extends TAbstractFile {
  children: TAbstractFile[] = [];
  constructor(path = '') {
    super();
    this.path = path === '' ? '/' : path;
    this.name = path === '' ? '' : nameOf(path);
  }
  isRoot(): boolean {
    return this.path === '/';
  }
}

export class TExternalFile extends TFile {}

export function isMarkdownFile(file: TAbstractFile | null | undefined): file is TFile {
  return file instanceof TFile && NOTE_EXTENSIONS.includes(file.extension.toLowerCase());
}

function abortError(message: string): DOMException {
  return new DOMException(message, 'AbortError');
}

interface RunningRefresh { workspace: Workspace | null; stale: boolean; done: Promise<void> }

export class FileSystemAdapter {
  constructor(private readonly vault?: Vault) {}
  private ws(): Workspace {
    const ws = this.vault?.workspace();
    if (!ws) throw new Error('vault not ready');
    return ws;
  }
  getName(): string {
    return 'velk';
  }
  getBasePath(): string {
    return '';
  }
  getFullPath(path: string): string {
    return path;
  }
  getResourcePath(path: string): string {
    return path;
  }
  async exists(path: string): Promise<boolean> {
    return this.ws().exists(vaultPath(path));
  }
  async read(path: string): Promise<string> {
    return this.ws().readText(vaultPath(path));
  }
  async write(path: string, text: string): Promise<void> {
    await this.ws().writeText(vaultPath(path), text);
  }
  async append(path: string, text: string): Promise<void> {
    const ws = this.ws();
    const p = vaultPath(path);
    const old = (await ws.exists(p)) ? await ws.readText(p) : '';
    await ws.writeText(p, old + text);
  }
  async mkdir(path: string): Promise<void> {
    const ws = this.ws();
    if (!ws.createFolder) throw new Error('folders cannot be created here');
    await ws.createFolder(vaultPath(path));
  }
  async remove(path: string): Promise<void> {
    const ws = this.ws();
    if (!ws.remove) throw new Error('files cannot be removed here');
    await ws.remove(vaultPath(path));
  }
  async rmdir(path: string): Promise<void> {
    await this.remove(path);
  }
  async rename(from: string, to: string): Promise<void> {
    const ws = this.ws();
    if (!ws.rename) throw new Error('files cannot be renamed here');
    await ws.rename(vaultPath(from), vaultPath(to));
  }
  async stat(path: string): Promise<{ type: 'file'; ctime: number; mtime: number; size: number } | null> {
    const stat = await this.ws().stat(vaultPath(path));
    if (!stat) return null;
    const s = stat as { mtime?: number; size?: number; ctime?: number };
    return { type: 'file', ctime: s.ctime ?? 0, mtime: s.mtime ?? 0, size: s.size ?? 0 };
  }
  async list(path: string): Promise<{ files: string[]; folders: string[] }> {
    const folder = this.vault?.getAbstractFileByPath(path);
    const children = folder instanceof TFolder ? folder.children : [];
    return {
      files: children.filter((c) => c instanceof TFile).map((c) => c.path),
      folders: children.filter((c) => c instanceof TFolder).map((c) => c.path),
    };
  }
}

export class CapacitorAdapter extends FileSystemAdapter {}

export class Vault extends Events {
  files = new Map<string, TFile>();
  folders = new Map<string, TFolder>();
  revision = 0;
  readonly config: Record<string, unknown> = {};
  readonly adapter: FileSystemAdapter;
  private byStem = new Map<string, TFile[]>();
  private root = new TFolder('');
  private running: RunningRefresh | null = null;
  private lastWorkspace: Workspace | null = null;

  constructor(readonly workspace: () => Workspace | null = () => null) {
    super();
    this.adapter = new FileSystemAdapter(this);
    this.root.vault = this;
    this.folders.set('/', this.root);
  }

  getName(): string {
    return 'velk';
  }

  getConfig(key: string): unknown {
    return this.config[key];
  }

  setConfig(key: string, value: unknown): void {
    this.config[key] = value;
  }

  getRoot(): TFolder {
    return this.root;
  }

  getAbstractFileByPath(path: string): TAbstractFile | null {
    const p = vaultPath(path);
    if (p === '') return this.root;
    return this.files.get(p) ?? this.folders.get(p) ?? null;
  }

  getFileByPath(path: string): TFile | null {
    return this.files.get(vaultPath(path)) ?? null;
  }

  getFolderByPath(path: string): TFolder | null {
    const found = this.getAbstractFileByPath(path);
    return found instanceof TFolder ? found : null;
  }

  getFileByStem(stem: string, ext?: string): TFile | null {
    const list = this.byStem.get(stem.toLowerCase()) ?? [];
    if (ext !== undefined) return list.find((f) => f.extension.toLowerCase() === ext.toLowerCase()) ?? null;
    return list.find(isMarkdownFile) ?? list[0] ?? null;
  }

  /** Files sharing a base name (any case). */
  filesNamed(stem: string): TFile[] {
    return this.byStem.get(stem.toLowerCase()) ?? [];
  }

  getFiles(): TFile[] {
    return [...this.files.values()];
  }

  getMarkdownFiles(): TFile[] {
    return this.getFiles().filter(isMarkdownFile);
  }

  getAllLoadedFiles(): TAbstractFile[] {
    return [...this.folders.values(), ...this.files.values()];
  }

  getAllFolders(includeRoot = false): TFolder[] {
    return [...this.folders.values()].filter((f) => includeRoot || !f.isRoot());
  }

  private ws(): Workspace {
    const ws = this.workspace();
    if (!ws) throw new Error('vault not ready');
    return ws;
  }

  // ---- the file table ----

  /** Lists the workspace tree again and reports what changed; one refresh runs per workspace. */
  async refresh(signal?: AbortSignal, workspace: Workspace | null = this.workspace()): Promise<void> {
    const running = this.running;
    if (running && running.workspace === workspace) return running.done;
    if (running) {
      running.stale = true;
      await running.done.catch(() => undefined);
      if (this.running && this.running.workspace === workspace) return this.running.done;
    }
    const run: RunningRefresh = { workspace, stale: false, done: Promise.resolve() };
    run.done = this.rebuild(run, signal).finally(() => {
      if (this.running === run) this.running = null;
    });
    this.running = run;
    return run.done;
  }

  private check(run: RunningRefresh, signal?: AbortSignal): void {
    if (signal?.aborted) throw abortError('Indexing aborted');
    if (run.stale) throw abortError('Workspace changed');
  }

  private async rebuild(run: RunningRefresh, signal?: AbortSignal): Promise<void> {
    const ws = run.workspace;
    const previousStats = new Map([...this.files].map(([p, f]) => [p, { ...f.stat }]));
    const tree: TreeNode | null = ws ? await ws.tree() : null;
    this.check(run, signal);
    const files = new Map<string, TFile>();
    const folders = new Map<string, TFolder>();
    const root = new TFolder('');
    root.vault = this;
    folders.set('/', root);
    const pending: { node: TreeNode; folder: TFolder }[] = tree ? (tree.children ?? []).map((node) => ({ node, folder: root })) : [];
    const needStat: TFile[] = [];
    while (pending.length) {
      const { node, folder } = pending.shift()!;
      const path = vaultPath(node.path);
      if (node.kind === 'directory') {
        const sub = new TFolder(path);
        sub.vault = this;
        sub.parent = folder;
        folder.children.push(sub);
        folders.set(path, sub);
        for (const child of node.children ?? []) pending.push({ node: child, folder: sub });
        continue;
      }
      const old = this.files.get(path);
      const file = old ?? new TFile(path);
      file.vault = this;
      file.parent = folder;
      file.stat = { ctime: node.ctime ?? old?.stat.ctime ?? 0, mtime: node.mtime ?? 0, size: node.size ?? 0 };
      if (node.mtime === undefined && node.size === undefined) needStat.push(file);
      folder.children.push(file);
      files.set(path, file);
    }
    for (const file of needStat) {
      const stat = (await ws?.stat(file.path).catch(() => null)) as { mtime?: number; size?: number; ctime?: number } | null;
      if (stat) file.stat = { ctime: stat.ctime ?? file.stat.ctime, mtime: stat.mtime ?? 0, size: stat.size ?? 0 };
    }
    this.check(run, signal);
    const previous = this.files;
    const sameWorkspace = this.lastWorkspace === ws;
    this.files = files;
    this.folders = folders;
    this.root = root;
    this.reindex();
    this.revision += 1;
    this.lastWorkspace = ws;
    if (!sameWorkspace) return;
    const events: [string, TFile][] = [];
    for (const [path, file] of previous) if (!files.has(path)) events.push(['delete', file]);
    for (const [path, file] of files) {
      const before = previousStats.get(path);
      if (!before) events.push(['create', file]);
      else if (before.mtime !== file.stat.mtime || before.size !== file.stat.size) events.push(['modify', file]);
    }
    for (let i = 0; i < events.length; i++) {
      if (i > 0 && i % YIELD_EVERY === 0) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        this.check(run, signal);
      }
      this.trigger(events[i]![0], events[i]![1]);
    }
    this.trigger('resolve');
  }

  private reindex(): void {
    this.byStem = new Map();
    for (const file of this.files.values()) {
      const key = file.basename.toLowerCase();
      const list = this.byStem.get(key);
      if (list) list.push(file);
      else this.byStem.set(key, [file]);
    }
  }

  private folderFor(path: string): TFolder {
    const parent = parentPath(path);
    return (parent === '' ? this.root : this.folders.get(parent)) ?? this.root;
  }

  private put(file: TFile): void {
    file.vault = this;
    file.parent = this.folderFor(file.path);
    file.parent.children.push(file);
    this.files.set(file.path, file);
    this.reindex();
  }

  private drop(file: TAbstractFile): void {
    if (file.parent) file.parent.children = file.parent.children.filter((c) => c !== file);
    if (file instanceof TFile) this.files.delete(file.path);
    else this.folders.delete(file.path);
    this.reindex();
  }

  private async statOf(file: TFile): Promise<void> {
    const stat = (await this.ws().stat(file.path).catch(() => null)) as { mtime?: number; size?: number; ctime?: number } | null;
    if (stat) file.stat = { ctime: stat.ctime ?? file.stat.ctime, mtime: stat.mtime ?? Date.now(), size: stat.size ?? 0 };
  }

  // ---- reading and writing ----

  read(file: TFile): Promise<string> {
    return this.ws().readText(file.path);
  }

  cachedRead(file: TFile): Promise<string> {
    return this.read(file);
  }

  async readBinary(file: TFile): Promise<ArrayBuffer> {
    const blob = await this.ws().readBlob(file.path);
    return blob ? blob.arrayBuffer() : new ArrayBuffer(0);
  }

  async readMany(paths: string[]): Promise<(string | null)[]> {
    const ws = this.ws();
    const clean = paths.map(vaultPath);
    if (ws.readTextMany) {
      const texts = await ws.readTextMany(clean);
      return clean.map((p) => texts.get(p) ?? null);
    }
    return Promise.all(clean.map((p) => ws.readText(p).catch(() => null)));
  }

  getResourcePath(file: TFile): string {
    return file.path;
  }

  async createFolder(path: string): Promise<TFolder> {
    const p = vaultPath(path);
    const existing = this.folders.get(p);
    if (existing) return existing;
    const ws = this.ws();
    if (ws.createFolder) await ws.createFolder(p);
    const parent = parentPath(p);
    const parentFolder = parent === '' ? this.root : await this.createFolder(parent);
    const folder = new TFolder(p);
    folder.vault = this;
    folder.parent = parentFolder;
    parentFolder.children.push(folder);
    this.folders.set(p, folder);
    this.trigger('create', folder);
    return folder;
  }

  async create(path: string, text: string): Promise<TFile> {
    const p = vaultPath(path);
    if (this.files.has(p) || (await this.ws().exists(p))) throw new Error('File already exists.');
    const parent = parentPath(p);
    if (parent && !this.folders.has(parent)) await this.createFolder(parent);
    await this.ws().writeText(p, text);
    const file = new TFile(p, { ctime: Date.now(), mtime: Date.now(), size: text.length });
    await this.statOf(file);
    this.put(file);
    this.trigger('create', file);
    return file;
  }

  async modify(file: TFile, text: string): Promise<void> {
    await this.ws().writeText(file.path, text);
    await this.statOf(file);
    this.trigger('modify', file);
  }

  async append(file: TFile, text: string): Promise<void> {
    await this.modify(file, (await this.read(file)) + text);
  }

  async process(file: TFile, fn: (text: string) => string): Promise<string> {
    const text = await this.read(file);
    const next = fn(text);
    if (next !== text) await this.modify(file, next);
    return next;
  }

  async delete(file: TAbstractFile): Promise<void> {
    const ws = this.ws();
    if (!ws.remove) throw new Error('files cannot be removed here');
    await ws.remove(file instanceof TFolder ? file.path : file.path);
    this.drop(file);
    this.trigger('delete', file);
  }

  /** Takes a file the workspace no longer holds out of the table and reports it deleted. */
  forget(file: TAbstractFile): void {
    if (this.getAbstractFileByPath(file.path) !== file) return;
    this.drop(file);
    this.trigger('delete', file);
  }

  async trash(file: TAbstractFile): Promise<void> {
    await this.delete(file);
  }

  async rename(file: TAbstractFile, newPath: string): Promise<void> {
    const to = vaultPath(newPath);
    const ws = this.ws();
    if (!ws.rename) throw new Error('files cannot be renamed here');
    if (this.getAbstractFileByPath(to) && to !== file.path) throw new Error('Destination file already exists!');
    const oldPath = file.path;
    const parent = parentPath(to);
    if (parent && !this.folders.has(parent)) await this.createFolder(parent);
    await ws.rename(oldPath, to);
    this.drop(file);
    if (file instanceof TFile) {
      file.setPath(to);
      this.put(file);
      await this.statOf(file);
    } else {
      file.path = to;
      file.name = nameOf(to);
      this.folders.set(to, file as TFolder);
      file.parent = this.folderFor(to);
      file.parent.children.push(file);
    }
    this.trigger('rename', file, oldPath);
  }

  async copy(file: TFile, newPath: string): Promise<TFile> {
    return this.create(newPath, await this.read(file));
  }

  /** How a link from `sourcePath` names `file`: the bare base name when no other note shares it. */
  getLinkpath(file: TFile, sourcePath = ''): string {
    const path = file.path.replace(/\.md$/i, '');
    const notes = this.filesNamed(file.basename).filter(isMarkdownFile);
    if (notes.length <= 1 && isMarkdownFile(file)) return file.basename;
    const folder = parentPath(vaultPath(sourcePath));
    if (folder && path.startsWith(`${folder}/`) && notes.length <= 1) return path.slice(folder.length + 1);
    return path;
  }

  static recurseChildren(root: TFolder, cb: (file: TAbstractFile) => unknown): void {
    for (const child of root.children) {
      cb(child);
      if (child instanceof TFolder) Vault.recurseChildren(child, cb);
    }
  }
}

/** Front matter as an object, or null when the block does not parse. */
function readFrontMatter(text: string): { data: Record<string, unknown>; body: string } | null {
  const info = getFrontMatterInfo(text);
  if (!info.exists) return { data: {}, body: text };
  const doc = parseDocument(info.frontmatter);
  if (doc.errors.length) return null;
  const value = doc.toJS() as unknown;
  if (value === null || value === undefined) return { data: {}, body: text.slice(info.contentStart) };
  if (typeof value !== 'object' || Array.isArray(value)) return null;
  return { data: value as Record<string, unknown>, body: text.slice(info.contentStart) };
}

export interface FileManagerHost {
  trash?: (path: string) => Promise<void>;
  stringify(value: unknown): string;
  newFileFolder?: () => string;
}

export class FileManager {
  constructor(private readonly vault: Vault, private readonly host: FileManagerHost) {}

  /** Lets `fn` change the note's front matter; a block that does not parse is left untouched. */
  async processFrontMatter(file: TFile, fn: (frontmatter: Record<string, unknown>) => unknown): Promise<void> {
    const text = await this.vault.read(file);
    const parsed = readFrontMatter(text);
    if (!parsed) throw new Error(`The front matter of ${file.path} does not parse; nothing was written.`);
    const data = parsed.data;
    await fn(data);
    const kept = Object.fromEntries(Object.entries(data).filter(([, v]) => v !== null && v !== undefined));
    const block = Object.keys(kept).length ? `---\n${this.host.stringify(kept)}---\n` : '';
    const next = block + parsed.body;
    if (next !== text) await this.vault.modify(file, next);
  }

  async renameFile(file: TAbstractFile, newPath: string): Promise<void> {
    await this.vault.rename(file, newPath);
  }

  /** Moves the file into the workspace trash where there is one. */
  async trashFile(file: TAbstractFile): Promise<void> {
    if (!this.host.trash) {
      await this.vault.delete(file);
      return;
    }
    await this.host.trash(file.path);
    this.vault.forget(file);
  }

  getNewFileParent(sourcePath = ''): TFolder {
    const wanted = this.host.newFileFolder?.() ?? parentPath(vaultPath(sourcePath));
    return this.vault.getFolderByPath(wanted) ?? this.vault.getRoot();
  }

  async createNewMarkdownFile(folder: TFolder | null, name = 'Untitled', text = ''): Promise<TFile> {
    const base = folder && !folder.isRoot() ? `${folder.path}/` : '';
    for (let n = 0; ; n++) {
      const path = `${base}${name}${n === 0 ? '' : ` ${n}`}.md`;
      if (!this.vault.getAbstractFileByPath(path) && !(await this.vault.adapter.exists(path))) return this.vault.create(path, text);
    }
  }

  generateMarkdownLink(file: TFile, sourcePath: string, subpath = '', alias = ''): string {
    if (this.vault.getConfig('useMarkdownLinks') === true) {
      const target = encodeURI(file.path).replace(/\(/g, '%28').replace(/\)/g, '%29');
      return `[${alias || file.basename}](${target}${subpath})`;
    }
    const path = this.vault.getLinkpath(file, sourcePath);
    return `[[${path}${subpath}${alias ? `|${alias}` : ''}]]`;
  }
}
