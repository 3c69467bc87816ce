// The global graph's data: nodes and edges from the link graph and the page list, the empty states,
// the reuse of earlier positions and groups, and the edges drawn with emphasis.
import { detectCommunities, keepGroups, type Texts } from './communities';

export interface GraphPage { path: string; folder?: string; tags?: string[]; ctime?: number; mtime?: number }
export interface LinkGraphData { nodes: { path: string }[]; edges: { from: string; to: string; count: number }[] }

export interface GlobalNode {
  path: string;
  label: string;
  degree: number;
  /** −1…1 from the path's hash: the node's depth in the 3D scene. */
  depth: number;
  kind: 'note' | 'image' | 'pdf' | 'file';
  folder: string;
  tags: string[];
  ctime: number;
  mtime: number;
}

export interface GlobalOptions {
  orphans: boolean;
  attachments: boolean;
  /** Files of types hidden in the file tree. */
  hidden(path: string): boolean;
}

export interface EmptyState { title: string; body: string }

export interface GlobalGraph {
  nodes: GlobalNode[];
  /** Flat triples: from index, to index, weight. */
  edges: number[];
  notice: EmptyState | null;
  empty: EmptyState | null;
}

const IMAGE = /\.(png|jpe?g|gif|webp|svg|bmp|avif|ico)$/i;
const NOTE = /\.(md|markdown)$/i;

export function fileKind(path: string): GlobalNode['kind'] {
  if (NOTE.test(path)) return 'note';
  if (IMAGE.test(path)) return 'image';
  if (/\.pdf$/i.test(path)) return 'pdf';
  return 'file';
}

/** FNV-1a over the path's UTF-16 units, mapped onto −1…1. */
export function pathDepth(path: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < path.length; i++) {
    h ^= path.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return (h / 0xffffffff) * 2 - 1;
}

const folderOf = (path: string) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '');
const labelOf = (path: string) => path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/i, '');

export function assembleGlobalGraph(graph: LinkGraphData, pages: readonly GraphPage[], files: readonly string[] | null, options: GlobalOptions, t: Texts): GlobalGraph {
  const countable = (path: string) => !options.hidden(path) && (options.attachments || NOTE.test(path));
  const listed = (files ?? pages.map((p) => p.path)).filter(countable);
  const pageOf = new Map(pages.map((p) => [p.path, p]));
  const weights = new Map<string, number>();
  for (const e of graph.edges) {
    if (e.from === e.to || !countable(e.from) || !countable(e.to)) continue;
    const key = `${e.from}\u0000${e.to}`;
    weights.set(key, (weights.get(key) ?? 0) + Math.max(1, e.count));
  }
  const all = new Set(listed);
  for (const key of weights.keys()) for (const p of key.split('\u0000')) all.add(p);
  const linked = new Set<string>();
  for (const key of weights.keys()) for (const p of key.split('\u0000')) linked.add(p);
  let paths = [...all].filter((p) => options.orphans || linked.has(p));
  const notes = listed.filter((p) => NOTE.test(p));
  let notice: EmptyState | null = null;
  let empty: EmptyState | null = null;
  if (!paths.length) {
    if (!notes.length) {
      empty = { title: t('这个工作区还没有笔记', 'No notes in this workspace'), body: t('打开一个包含 Markdown 文件的文件夹后，笔记之间的 [[双链]] 会画成图。', 'Open a folder with Markdown files — links between notes will be drawn here.') };
    } else if (notes.length <= 2000) {
      paths = notes;
      notice = { title: t('笔记之间还没有互链', 'No links between notes yet'), body: t(`图里是全部 ${notes.length} 篇笔记。在笔记里用 [[双向链接]] 互相引用后，这里会出现连线。`, `Showing all ${notes.length} notes. Add [[wiki links]] between them and edges will appear here.`) };
    } else {
      empty = { title: t('笔记之间还没有互链', 'No links between notes yet'), body: t(`这个工作区有 ${notes.length} 篇笔记，但一条 [[链接]] 都没有。在笔记里互相引用后，这里会出现连线。`, `${notes.length} notes here, but none of them link to each other. Add [[wiki links]] and edges will appear.`) };
    }
  }
  paths.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const index = new Map(paths.map((p, i) => [p, i]));
  const edges: number[] = [];
  const degree = new Array<number>(paths.length).fill(0);
  for (const [key, w] of weights) {
    const [from, to] = key.split('\u0000') as [string, string];
    const a = index.get(from), b = index.get(to);
    if (a === undefined || b === undefined) continue;
    edges.push(a, b, w);
    degree[a]!++;
    degree[b]!++;
  }
  const nodes = paths.map((path, i): GlobalNode => {
    const page = pageOf.get(path);
    return {
      path,
      label: labelOf(path),
      degree: degree[i]!,
      depth: pathDepth(path),
      kind: fileKind(path),
      folder: page?.folder ?? folderOf(path),
      tags: page?.tags ?? [],
      ctime: page?.ctime ?? page?.mtime ?? 0,
      mtime: page?.mtime ?? 0,
    };
  });
  return { nodes, edges, notice, empty };
}

export interface PreviousLayout {
  positions: ReadonlyMap<string, readonly [number, number]>;
  /** Group index per path, and the group names. */
  groups: ReadonlyMap<string, number> | null;
  names: readonly string[];
}

export interface LayoutStart {
  positions: Float64Array | null;
  alpha: number;
  groups: Int32Array;
  names: string[];
}

/** Earlier positions come back when at least 60 % of the nodes had one; groups at 90 %. */
export function planStart(graph: GlobalGraph, previous: PreviousLayout | null, t: Texts): LayoutStart {
  const n = graph.nodes.length;
  const known = previous ? graph.nodes.filter((node) => previous.positions.has(node.path)).length : 0;
  const share = n ? known / n : 0;
  let positions: Float64Array | null = null;
  let alpha = 1;
  if (previous && share >= 0.6) {
    positions = new Float64Array(n * 2).fill(NaN);
    graph.nodes.forEach((node, i) => {
      const p = previous.positions.get(node.path);
      if (p) {
        positions![i * 2] = p[0];
        positions![i * 2 + 1] = p[1];
      }
    });
    alpha = 0.05;
  }
  if (previous?.groups && previous.groups.size && share >= 0.9) {
    const groups = keepGroups(previous.groups, graph.nodes.map((node) => node.path), graph.edges);
    graph.nodes.forEach((node, i) => {
      if (node.kind !== 'note') groups[i] = -1;
    });
    return { positions, alpha, groups, names: [...previous.names] };
  }
  const found = detectCommunities(graph.nodes.map((node) => ({ note: node.kind === 'note', folder: node.folder, tags: node.tags })), graph.edges, t);
  return { positions, alpha, groups: found.groups, names: found.names };
}

/** Indices of the edges drawn with emphasis: the strongest by weight × (degree sum + 2). */
export function emphasisedEdges(graph: GlobalGraph): Set<number> {
  const n = graph.nodes.length;
  const limit = n > 5000 ? 180 : n > 2000 ? 320 : 700;
  const scored: [number, number][] = [];
  for (let e = 0; e * 3 + 2 < graph.edges.length; e++) {
    const a = graph.edges[e * 3]!, b = graph.edges[e * 3 + 1]!, w = graph.edges[e * 3 + 2]!;
    scored.push([e, w * (graph.nodes[a]!.degree + graph.nodes[b]!.degree + 2)]);
  }
  scored.sort((x, y) => y[1] - x[1] || x[0] - y[0]);
  return new Set(scored.slice(0, limit).map(([e]) => e));
}
