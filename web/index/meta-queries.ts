// The metadata queries plugins make through their context: headings, links, backlinks, and
// lists of notes, pages and tasks, filtered by folder, tag and front matter.
import { extractMetadata, type NoteMetadata, type TaskEntry } from './extract';
import type { VaultFile } from './vault';

export interface MetaCache {
  getFileCache(path: string): NoteMetadata;
  cache: Map<string, NoteMetadata>;
  resolvedLinks: Record<string, Record<string, number>>;
  unresolvedLinks: Record<string, Record<string, number>>;
  on(event: 'changed', listener: () => void): () => void;
}

export interface MetaVault {
  getFile(path: string): VaultFile | null;
  getMarkdownFiles(): VaultFile[];
  read(file: VaultFile): Promise<string>;
}

export interface LinkQueryRow { path: string; subpath: string; resolved: boolean; count: number }

export interface LinkGraph {
  nodes: { path: string; label: string }[];
  edges: { from: string; to: string; count: number }[];
}

export interface MetaHost {
  cache: MetaCache;
  vault(): MetaVault | null;
  /** Outgoing rows of the open note, live from its text (null for other notes). */
  liveOutgoing(path: string): { path: string; resolved: boolean; count: number }[] | null;
  backlinks(path: string): { path: string }[];
}

const hidden = (path: string) => path.split('/').slice(0, -1).some((s) => s.startsWith('.'));
const folderOf = (path: string) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '');

function inFolder(path: string, folder: string | undefined): boolean {
  const f = (folder ?? '').replace(/\/+$/, '');
  return !f || path === f || path.startsWith(`${f}/`);
}

const withMd = (path: string) => (/\.md$/i.test(path) ? path : `${path}.md`);

export class MetaQueries {
  constructor(private readonly host: MetaHost) {}

  private notes(folder?: string): VaultFile[] {
    return (this.host.vault()?.getMarkdownFiles() ?? []).filter((f) => !hidden(f.path) && inFolder(f.path, folder));
  }

  async headings(path: string): Promise<{ level: number; text: string; pos: number }[]> {
    const file = withMd(path);
    const cached = this.host.cache.cache.get(file)?.headings;
    if (cached?.length) return cached.map((h) => ({ level: h.level, text: h.heading, pos: h.position.start.offset }));
    const vault = this.host.vault();
    const found = vault?.getFile(file);
    if (!vault || !found) return [];
    try {
      return extractMetadata(await vault.read(found)).headings.map((h) => ({ level: h.level, text: h.heading, pos: h.position.start.offset }));
    } catch {
      return [];
    }
  }

  outgoing(path: string): LinkQueryRow[] {
    const live = this.host.liveOutgoing(path);
    if (live) return live.map((r) => ({ path: r.path, subpath: '', resolved: r.resolved, count: r.count }));
    return Object.entries(this.host.cache.resolvedLinks[path] ?? {}).map(([target, count]) => ({ path: target, subpath: '', resolved: true, count }));
  }

  backlinks(path: string): LinkQueryRow[] {
    return this.host.backlinks(path).map((r) => ({ path: r.path, subpath: '', resolved: true, count: 1 }));
  }

  /**
   * Resolved links between existing files. With `from`, a breadth-first walk over links both ways for
   * `depth` rounds; an edge is listed each time it is met from one of its ends, so an edge between two
   * visited notes can be listed twice (the local graph adds such pairs up).
   */
  graph(options: { from?: string; depth?: number } = {}): LinkGraph {
    const vault = this.host.vault();
    const exists = (path: string) => !hidden(path) && vault?.getFile(path) != null;
    const resolved = this.host.cache.resolvedLinks;
    const node = (path: string) => ({ path, label: path.replace(/\.md$/i, '') });
    const out = (path: string) => Object.entries(resolved[path] ?? {}).filter(([to]) => exists(to));
    if (!options.from) {
      const edges: LinkGraph['edges'] = [];
      const nodes = new Set<string>();
      for (const from of Object.keys(resolved)) {
        if (!exists(from)) continue;
        for (const [to, count] of out(from)) {
          edges.push({ from, to, count });
          nodes.add(from).add(to);
        }
      }
      return { nodes: [...nodes].map(node), edges };
    }
    let start = options.from;
    if (!/\.md$/i.test(start) && exists(`${start}.md`)) start = `${start}.md`;
    if (!exists(start)) return { nodes: [], edges: [] };
    const incoming = new Map<string, [string, number][]>();
    for (const from of Object.keys(resolved)) {
      if (!exists(from)) continue;
      for (const [to, count] of out(from)) {
        const list = incoming.get(to);
        if (list) list.push([from, count]); else incoming.set(to, [[from, count]]);
      }
    }
    const seen = new Set([start]);
    const edges: LinkGraph['edges'] = [];
    let frontier = [start];
    const depth = Math.max(1, Math.floor(options.depth ?? 1) || 1);
    for (let round = 0; round < depth && frontier.length; round++) {
      const next: string[] = [];
      const visit = (path: string) => {
        if (seen.has(path)) return;
        seen.add(path);
        next.push(path);
      };
      for (const path of frontier) {
        for (const [to, count] of out(path)) {
          edges.push({ from: path, to, count });
          visit(to);
        }
        for (const [from, count] of incoming.get(path) ?? []) {
          edges.push({ from, to: path, count });
          visit(from);
        }
      }
      frontier = next;
    }
    return { nodes: [...seen].map(node), edges };
  }

  index(options: { folder?: string; tag?: string; frontmatter?: Record<string, unknown> } = {}): { path: string; name: string; basename: string; mtime: number; size: number }[] {
    const tag = options.tag?.replace(/^#/, '').toLowerCase();
    const wanted = Object.entries(options.frontmatter ?? {});
    return this.notes(options.folder)
      .filter((file) => {
        const meta = this.host.cache.getFileCache(file.path);
        if (tag && !meta.tags.some((t) => t.tag.toLowerCase() === tag)) return false;
        const front = (meta.frontmatter ?? {}) as Record<string, unknown>;
        return wanted.every(([key, value]) => front[key] !== undefined && String(front[key]) === String(value));
      })
      .map((file) => ({ path: file.path, name: file.name, basename: file.basename, mtime: file.stat.mtime, size: file.stat.size }));
  }

  pages(options: { folder?: string; light?: boolean } = {}) {
    const inlinks = new Map<string, string[]>();
    for (const [source, targets] of Object.entries(this.host.cache.resolvedLinks)) {
      for (const target of Object.keys(targets)) {
        const list = inlinks.get(target);
        if (list) list.push(source); else inlinks.set(target, [source]);
      }
    }
    const light = options.light === true;
    return this.notes(options.folder).map((file) => {
      const meta = this.host.cache.getFileCache(file.path);
      const stat = file.stat as VaultFile['stat'] & { ctime?: number };
      const first = meta.headings.find((h) => h.level === 1)?.heading;
      return {
        path: file.path,
        name: file.name,
        basename: file.basename,
        folder: folderOf(file.path),
        ctime: stat.ctime ?? stat.mtime,
        ext: file.extension,
        mtime: stat.mtime,
        size: stat.size,
        frontmatter: light ? {} : { ...(meta.frontmatter ?? {}) },
        heading: first ?? file.basename,
        tags: meta.tags.map((t) => t.tag.replace(/^#/, '')),
        inlineFields: light ? {} : { ...meta.inlineFields },
        tasks: light ? [] : meta.tasks.map((t) => ({ ...t })),
        lists: light ? [] : meta.lists.map((l) => ({ ...l })),
        outlinks: light ? [] : [...Object.keys(this.host.cache.resolvedLinks[file.path] ?? {}), ...Object.keys(this.host.cache.unresolvedLinks[file.path] ?? {})],
        inlinks: light ? [] : [...(inlinks.get(file.path) ?? [])].sort(),
      };
    });
  }

  tasks(options: { folder?: string } = {}): (TaskEntry & { path: string; basename: string; folder: string })[] {
    return this.notes(options.folder).flatMap((file) =>
      this.host.cache.getFileCache(file.path).tasks.map((task) => ({ ...task, path: file.path, basename: file.basename, folder: folderOf(file.path) })));
  }

  onChange(callback: () => void): () => void {
    return this.host.cache.on('changed', () => {
      try {
        callback();
      } catch (error) {
        console.warn('[meta] change listener', error);
      }
    });
  }
}
