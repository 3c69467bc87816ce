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
