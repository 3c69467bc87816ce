// What the links panel and the broken-link dialog show, computed from the metadata cache:
// backlinks of a note, its outgoing links (live from the editor's text for the open note),
// and the unresolved link targets grouped with the notes that use them.
import { extractMetadata, type LinkEntry } from '../index';

export interface LinkRow {
  path: string;
  label: string;
  resolved: boolean;
  line: number;
  context: string;
  count: number;
}

/** The part of the metadata cache the rows read. */
export interface LinkCache {
  getBacklinks(path: string): { source: string; link: LinkEntry | null; count: number }[];
  resolvedLinks: Record<string, Record<string, number>>;
  unresolvedLinks: Record<string, Record<string, number>>;
  getFirstLinkpathDest(linkPath: string, sourcePath: string): { path: string } | null;
}

export const noteLabel = (path: string): string => path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/i, '');

/** The notes linking to `path`, itself left out. */
export function backlinkRows(cache: LinkCache, path: string): LinkRow[] {
  return cache.getBacklinks(path)
    .filter(({ source }) => source !== path)
    .map(({ source, link, count }) => ({
      path: source,
      label: noteLabel(source),
      resolved: true,
      line: link?.line ?? 0,
      context: link?.context ?? '',
      count,
    }));
}

/** Outgoing links of the open note, read from its current text (links only, not embeds). */
export function liveOutgoingRows(cache: Pick<LinkCache, 'getFirstLinkpathDest'>, path: string, text: string): LinkRow[] {
  const rows = new Map<string, LinkRow>();
  for (const link of extractMetadata(text).links) {
    const linkPath = link.linkPath || link.link;
    if (!linkPath) continue;
    const target = cache.getFirstLinkpathDest(linkPath, path);
    const key = target ? target.path : linkPath;
    const row = rows.get(key);
    if (row) {
      row.count++;
      continue;
    }
    rows.set(key, { path: key, label: link.displayText || link.link, resolved: target !== null, line: link.line, context: link.context, count: 1 });
  }
  return [...rows.values()];
}

/** Outgoing links of a note from the cache's resolved links. */
export function cachedOutgoingRows(cache: Pick<LinkCache, 'resolvedLinks'>, path: string): LinkRow[] {
  return Object.entries(cache.resolvedLinks[path] ?? {}).map(([target, count]) => ({
    path: target, label: noteLabel(target), resolved: true, line: 0, context: '', count,
  }));
}

export interface BrokenLinkEntry {
  target: string;
  sources: { path: string; count: number }[];
}

/** Unresolved targets of notes that still exist, the ignored ones left out. */
export function brokenLinkEntries(
  unresolved: Record<string, Record<string, number>>,
  exists: (path: string) => boolean,
  ignored: ReadonlySet<string>,
): BrokenLinkEntry[] {
  const byTarget = new Map<string, { path: string; count: number }[]>();
  for (const [source, targets] of Object.entries(unresolved)) {
    if (!exists(source)) continue;
    for (const [target, count] of Object.entries(targets)) {
      if (!target || ignored.has(target) || !(count > 0)) continue;
      let list = byTarget.get(target);
      if (!list) byTarget.set(target, list = []);
      list.push({ path: source, count });
    }
  }
  const entries = [...byTarget].map(([target, sources]) => ({
    target,
    sources: sources.sort((a, b) => b.count - a.count || a.path.localeCompare(b.path)),
  }));
  return entries.sort((a, b) => b.sources.length - a.sources.length || a.target.localeCompare(b.target));
}

/** How many targets `brokenLinkEntries` would list, without building or sorting the list. */
export function brokenTargetCount(
  unresolved: Record<string, Record<string, number>>,
  exists: (path: string) => boolean,
  ignored: ReadonlySet<string>,
): number {
  const targets = new Set<string>();
  for (const source in unresolved) {
    if (!exists(source)) continue;
    const counts = unresolved[source]!;
    for (const target in counts) if (target && !ignored.has(target) && counts[target]! > 0) targets.add(target);
  }
  return targets.size;
}

export const IGNORED_KEY = 'velk.unresolved-ignored';

export interface KeyValue {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
}

/** The ignored targets kept in the key-value store; anything but a list of texts counts as none. */
export class IgnoredTargets {
  private targets = new Set<string>();
  private loaded: Promise<void> | null = null;

  constructor(private readonly store: KeyValue | null) {}

  load(): Promise<void> {
    this.loaded ??= (async () => {
      try {
        const stored = await this.store?.get(IGNORED_KEY);
        if (Array.isArray(stored)) this.targets = new Set(stored.filter((t): t is string => typeof t === 'string' && t !== ''));
      } catch {
        // Unreadable: nothing is ignored.
      }
    })();
    return this.loaded;
  }

  get set(): ReadonlySet<string> {
    return this.targets;
  }

  async add(target: string): Promise<void> {
    await this.load();
    this.targets.add(target);
    await this.store?.set(IGNORED_KEY, [...this.targets]);
  }
}
