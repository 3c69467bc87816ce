// The tag tree of the sidebar's Tags tab: "a/b" is the child "b" of "a", case merged and spelled
// as first met, with the notes of each tag counted per source (front matter or inline).

export type TagSourceKind = 'frontmatter' | 'inline';
export type SourceFilter = 'all' | TagSourceKind;

export interface TagRow { tag: string; path: string; sources?: TagSourceKind[] }

export interface TagNode {
  /** The tag path in lower case. */
  path: string;
  label: string;
  display: string;
  paths: Set<string>;
  propertyPaths: Set<string>;
  inlinePaths: Set<string>;
  exact: Set<string>;
  exactSources: Map<string, Set<TagSourceKind>>;
  children: Map<string, TagNode>;
}

function node(path: string, label: string, display: string): TagNode {
  return { path, label, display, paths: new Set(), propertyPaths: new Set(), inlinePaths: new Set(), exact: new Set(), exactSources: new Map(), children: new Map() };
}

/** The root's children are the top-level tags. */
export function buildTagTree(rows: readonly TagRow[]): TagNode {
  const root = node('', '', '');
  for (const row of rows) {
    const segments = row.tag.replace(/^#/, '').split('/').filter(Boolean);
    if (!segments.length) continue;
    const sources = row.sources?.length ? row.sources : ['inline' as const];
    let at = root;
    segments.forEach((segment, i) => {
      const key = segment.toLowerCase();
      let child = at.children.get(key);
      if (!child) {
        child = node(at.path ? `${at.path}/${key}` : key, segment, segments.slice(0, i + 1).join('/'));
        at.children.set(key, child);
      }
      child.paths.add(row.path);
      if (sources.includes('frontmatter')) child.propertyPaths.add(row.path);
      if (sources.includes('inline')) child.inlinePaths.add(row.path);
      at = child;
    });
    at.exact.add(row.path);
    const merged = at.exactSources.get(row.path) ?? new Set<TagSourceKind>();
    for (const s of sources) merged.add(s);
    at.exactSources.set(row.path, merged);
  }
  return root;
}

export function countedSet(tag: TagNode, filter: SourceFilter): Set<string> {
  return filter === 'frontmatter' ? tag.propertyPaths : filter === 'inline' ? tag.inlinePaths : tag.paths;
}

export interface ShownTag { node: TagNode; depth: number; count: number; expanded: boolean; hasChildren: boolean }

export interface TreeView {
  filter: SourceFilter;
  text: string;
  expanded: ReadonlySet<string>;
  pinned: ReadonlySet<string>;
}

function shown(tag: TagNode, view: TreeView, query: string): boolean {
  if (!countedSet(tag, view.filter).size) return false;
  if (!query || tag.display.toLowerCase().includes(query)) return true;
  return [...tag.children.values()].some((child) => shown(child, view, query));
}

function ordered(children: Iterable<TagNode>, view: TreeView): TagNode[] {
  const pinned = (t: TagNode) => (view.pinned.has(t.display) || view.pinned.has(t.path) ? 0 : 1);
  return [...children].sort((a, b) =>
    pinned(a) - pinned(b) || countedSet(b, view.filter).size - countedSet(a, view.filter).size || a.display.localeCompare(b.display));
}

/** The rows drawn, depth first: shown tags, expanded ones with their shown children. */
export function visibleTags(root: TagNode, view: TreeView): ShownTag[] {
  const query = view.text.trim().toLowerCase();
  const out: ShownTag[] = [];
  const walk = (parent: TagNode, depth: number) => {
    for (const tag of ordered(parent.children.values(), view)) {
      if (!shown(tag, view, query)) continue;
      const hasChildren = [...tag.children.values()].some((c) => countedSet(c, view.filter).size > 0);
      const expanded = view.expanded.has(tag.path) || (query !== '' && hasChildren);
      out.push({ node: tag, depth, count: countedSet(tag, view.filter).size, expanded, hasChildren });
      if (expanded) walk(tag, depth + 1);
    }
  };
  walk(root, 0);
  return out;
}

/** The notes listed under an expanded tag: its exact notes the filter allows, not counted by any child. */
export function exactNotes(tag: TagNode, filter: SourceFilter): string[] {
  const inChildren = new Set<string>();
  for (const child of tag.children.values()) for (const p of countedSet(child, filter)) inChildren.add(p);
  return [...tag.exact]
    .filter((p) => (filter === 'all' || tag.exactSources.get(p)?.has(filter)) && !inChildren.has(p))
    .sort();
}

export function findTag(root: TagNode, display: string): TagNode | null {
  let at: TagNode | undefined = root;
  for (const segment of display.split('/').filter(Boolean)) {
    at = at?.children.get(segment.toLowerCase());
    if (!at) return null;
  }
  return at === root ? null : at;
}

export type TagDrop = { kind: 'none' } | { kind: 'move'; from: string; to: string } | { kind: 'copy'; from: string; to: string; paths: string[] };

/**
 * What dropping tag `from` does: onto a row `target` (not itself nor below it) the new tag is
 * "<target>/<last segment>"; onto the empty area (target null) the last segment alone, only for
 * nested tags. Nothing happens when the new tag equals the old one ignoring case; a copy needs notes.
 */
export function tagDrop(root: TagNode, from: string, target: string | null, copy: boolean): TagDrop {
  const segments = from.split('/').filter(Boolean);
  const last = segments[segments.length - 1];
  if (!last) return { kind: 'none' };
  const lower = from.toLowerCase();
  if (target !== null) {
    const t = target.toLowerCase();
    if (t === lower || t.startsWith(`${lower}/`)) return { kind: 'none' };
  } else if (!copy && segments.length < 2) return { kind: 'none' };
  const to = target === null ? last : `${target}/${last}`;
  if (to.toLowerCase() === lower) return { kind: 'none' };
  if (!copy) return { kind: 'move', from, to };
  const paths = [...(findTag(root, from)?.paths ?? [])].sort();
  return paths.length ? { kind: 'copy', from, to, paths } : { kind: 'none' };
}

// ---- stored choices ----

export const SOURCE_KEY = 'velk.tags.source';
export const PINNED_KEY = 'velk.tags.pinned';
export const RECENT_KEY = 'velk.tags.recent';
const RECENT_MAX = 8;

export function readSourceFilter(stored: string | null): SourceFilter {
  return stored === 'frontmatter' || stored === 'inline' ? stored : 'all';
}

export function readTagList(stored: string | null): string[] {
  try {
    const raw: unknown = JSON.parse(stored ?? '[]');
    return Array.isArray(raw) ? raw.filter((t): t is string => typeof t === 'string' && t !== '') : [];
  } catch {
    return [];
  }
}

export function rememberedTags(list: readonly string[], tag: string): string[] {
  return [tag, ...list.filter((t) => t !== tag)].slice(0, RECENT_MAX);
}
