// An in-memory workspace and a layer installed over it, for the layer's tests.
import type { TreeNode, Workspace } from '../../workspace';
import { PluginRegistry } from '../manager/registry';
import type { CompatHost } from './app';
import { installCompat } from './install';

export class MemoryWorkspace implements Workspace {
  readonly id = 'mem';
  readonly kind = 'folder' as const;
  name = 'mem';
  readonly files = new Map<string, { text: string; mtime: number }>();
  readonly dirs = new Set<string>();
  private clock = 1;

  constructor(initial: Record<string, string> = {}) {
    for (const [path, text] of Object.entries(initial)) this.put(path, text);
  }

  private put(path: string, text: string): void {
    this.files.set(path, { text, mtime: this.clock++ });
    const parts = path.split('/');
    for (let i = 1; i < parts.length; i++) this.dirs.add(parts.slice(0, i).join('/'));
  }

  async tree(): Promise<TreeNode> {
    const root: TreeNode = { name: 'mem', path: '', kind: 'directory', children: [] };
    const nodes = new Map<string, TreeNode>([['', root]]);
    const parentOf = (p: string) => nodes.get(p.includes('/') ? p.slice(0, p.lastIndexOf('/')) : '')!;
    for (const dir of [...this.dirs].sort()) {
      const node: TreeNode = { name: dir.split('/').pop()!, path: dir, kind: 'directory', children: [] };
      nodes.set(dir, node);
      parentOf(dir).children!.push(node);
    }
    for (const [path, f] of this.files) parentOf(path).children!.push({ name: path.split('/').pop()!, path, kind: 'file', mtime: f.mtime, size: f.text.length });
    return root;
  }
  async readText(path: string): Promise<string> {
    const f = this.files.get(path);
    if (!f) throw new Error(`${path}: No such file or directory (os error 2)`);
    return f.text;
  }
  async readAllTexts(): Promise<Map<string, string>> {
    return new Map([...this.files].map(([p, f]) => [p, f.text]));
  }
  async writeText(path: string, text: string): Promise<void> {
    this.put(path, text);
  }
  async readBlob(): Promise<Blob | null> {
    return null;
  }
  async exists(path: string): Promise<boolean> {
    return this.files.has(path) || this.dirs.has(path);
  }
  async stat(path: string) {
    const f = this.files.get(path);
    return f ? ({ mtime: f.mtime, size: f.text.length, isDir: false } as never) : null;
  }
  async createFolder(path: string): Promise<void> {
    this.dirs.add(path);
  }
  async rename(from: string, to: string): Promise<void> {
    const f = this.files.get(from);
    if (!f) throw new Error(`${from}: No such file or directory (os error 2)`);
    this.files.delete(from);
    this.put(to, f.text);
  }
  async remove(path: string): Promise<void> {
    this.files.delete(path);
    this.dirs.delete(path);
  }
}

export function compatFixture(files: Record<string, string> = {}, extra: Partial<CompatHost> = {}) {
  const workspace = new MemoryWorkspace(files);
  const stored = new Map<string, unknown>();
  const registry = new PluginRegistry({
    hostApp: {},
    data: { get: async (key) => stored.get(key), set: async (key, value) => void stored.set(key, value) },
  });
  const host: CompatHost = {
    document,
    workspace: () => workspace,
    activePath: () => null,
    editorView: () => null,
    renderHtml: (markdown) => markdown.replace(/^```(\w+)\n([\s\S]*?)\n```$/m, '<pre><code class="language-$1">$2</code></pre>'),
    persist: async (key, text) => void stored.set(key, text),
    request: async (_id, url) => ({ status: url.endsWith('/404') ? 404 : 200, headers: {}, body: '{"ok":true}' }),
    flags: { desktop: true, phone: false, tablet: false, ios: false, android: false },
    ...extra,
  };
  const app = installCompat(registry, host);
  return { workspace, registry, app, stored, host };
}
