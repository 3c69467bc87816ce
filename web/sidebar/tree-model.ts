// The file tree's data side: which files are listed, how siblings are sorted, how the tree
// flattens into display rows, and which rows of a scrolled list exist in the page.
import type { TreeNode } from '../workspace';

export type FileKind = 'note' | 'image' | 'pdf' | 'audio' | 'video' | 'code' | 'data' | 'archive' | 'file';
/** Types the tree can hide; notes never are. */
export type HideableType = 'image' | 'pdf' | 'office' | 'html';

const NOTE_EXT = ['md', 'markdown', 'mdown', 'mkd', 'mkdn', 'mdwn', 'txt', 'text'];
const IMAGE_EXT = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'avif', 'ico'];
const OFFICE_EXT = ['docx', 'xlsx', 'xlsm', 'xls', 'xlsb', 'csv', 'tsv', 'pptx', 'pptm', 'ppt', 'doc', 'docm', 'rtf', 'odt', 'ods', 'odp'];
const HTML_EXT = ['html', 'htm'];
const KIND_EXT: [FileKind, string[]][] = [
  ['note', NOTE_EXT],
  ['image', IMAGE_EXT],
  ['pdf', ['pdf']],
  ['audio', ['mp3', 'wav', 'ogg', 'm4a', 'flac', 'aac', 'opus']],
  ['video', ['mp4', 'webm', 'mov', 'mkv', 'avi', 'm4v']],
  ['code', ['js', 'mjs', 'cjs', 'ts', 'tsx', 'jsx', 'css', 'scss', 'less', 'html', 'htm', 'vue', 'svelte', 'py', 'rs', 'go', 'java', 'c', 'cpp', 'h', 'sh', 'bash', 'yml', 'yaml', 'toml', 'ini']],
  ['data', ['csv', 'tsv', 'json', 'jsonl', 'xml']],
  ['archive', ['zip', 'rar', '7z', 'tar', 'gz', 'bz2', 'xz']],
];
const KIND_BY_EXT = new Map<string, FileKind>();
for (const [kind, exts] of KIND_EXT) for (const ext of exts) if (!KIND_BY_EXT.has(ext)) KIND_BY_EXT.set(ext, kind);

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

export function fileKind(name: string): FileKind {
  return KIND_BY_EXT.get(extensionOf(name)) ?? 'file';
}

export function isNoteName(name: string): boolean {
  return NOTE_EXT.includes(extensionOf(name));
}

/** The type-filter group of a listed file; null for notes (and files the tree never lists). */
export function hideableType(name: string): HideableType | null {
  const ext = extensionOf(name);
  if (IMAGE_EXT.includes(ext)) return 'image';
  if (ext === 'pdf') return 'pdf';
  if (OFFICE_EXT.includes(ext)) return 'office';
  if (HTML_EXT.includes(ext)) return 'html';
  return null;
}

/** Whether the tree lists a file of this name at all. */
export function isListedFile(name: string): boolean {
  return isNoteName(name) || hideableType(name) !== null;
}

/** Files the next/previous-file commands step through. */
export function isSteppable(name: string): boolean {
  const type = hideableType(name);
  return isNoteName(name) || (type !== null && type !== 'html');
}

export function noteStem(name: string): string {
  return isNoteName(name) ? name.replace(/\.[^.]*$/, '') : name;
}

export interface SortOptions {
  fileSort: string;
  fileSortDirection: string;
  folderOrder: string;
  /** The stored manual order of child folder paths, by parent folder path ("" for the root). */
  manualOrder?(folderPath: string): readonly string[] | undefined;
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** Folders first; then the manual folder order or the chosen sort, in the chosen direction. */
export function sortChildren(children: readonly TreeNode[], folderPath: string, options: SortOptions): TreeNode[] {
  const desc = options.fileSortDirection === 'desc' ? -1 : 1;
  const manual = options.folderOrder === 'manual' ? options.manualOrder?.(folderPath) : undefined;
  const rank = new Map<string, number>();
  manual?.forEach((path, i) => rank.set(path, i));
  const time = (node: TreeNode): number =>
    (options.fileSort === 'created' ? (node.ctime ?? node.mtime) : node.mtime) ?? 0;
  const byTime = options.fileSort === 'modified' || options.fileSort === 'created';
  return [...children].sort((a, b) => {
    if (a.kind !== b.kind) return a.kind === 'directory' ? -1 : 1;
    if (a.kind === 'directory' && rank.size) {
      const ra = rank.get(a.path);
      const rb = rank.get(b.path);
      if (ra !== undefined || rb !== undefined) {
        if (ra === undefined) return 1;
        if (rb === undefined) return -1;
        return ra - rb;
      }
    }
    if (a.kind === 'file' && byTime) {
      const diff = time(a) - time(b);
      if (diff !== 0) return diff * desc;
    }
    return collator.compare(a.name, b.name) * desc;
  });
}

export interface TreeRow {
  entry: TreeNode;
  depth: number;
}

export interface FlattenOptions extends SortOptions {
  expanded: ReadonlySet<string>;
  /** The name filter as typed. */
  filter?: string;
  hiddenTypes?: readonly string[];
  /** Folders only (the two-column layout lists the files beside the tree). */
  foldersOnly?: boolean;
  /** The label a note is listed under, when it differs from its name. */
  displayName?(node: TreeNode): string;
}

export interface FlatTree {
  rows: TreeRow[];
  /** Files hidden by the type filter. */
  hiddenByFilter: number;
}

function hiddenByName(node: TreeNode): boolean {
  return node.name.startsWith('.');
}

/** The tree as display rows: only listed files, expanded folders opened, filters applied. */
export function flattenTree(root: TreeNode, options: FlattenOptions): FlatTree {
  const hidden = new Set(options.hiddenTypes ?? []);
  const needle = (options.filter ?? '').trim().toLowerCase();
  let hiddenByFilter = 0;
  // Prunes the tree once: what each folder keeps after the name and type filters.
  const kept = new Map<TreeNode, TreeNode[]>();
  const visit = (folder: TreeNode): { keep: boolean } => {
    const children: TreeNode[] = [];
    let hiddenHere = 0;
    let visibleFiles = 0;
    for (const child of folder.children ?? []) {
      if (hiddenByName(child)) continue;
      if (child.kind === 'directory') {
        if (!child.children) {
          // Not loaded yet (lazy back ends): kept unless a name filter rules it out.
          if (!needle || child.path.toLowerCase().includes(needle)) children.push(child);
          continue;
        }
        const before = hiddenByFilter;
        const result = visit(child);
        hiddenHere += hiddenByFilter - before;
        if (result.keep) children.push(child);
        continue;
      }
      if (!isListedFile(child.name)) continue;
      const type = hideableType(child.name);
      if (type && hidden.has(type)) {
        hiddenByFilter++;
        hiddenHere++;
        continue;
      }
      if (needle) {
        const label = options.displayName?.(child) ?? child.name;
        if (!child.path.toLowerCase().includes(needle) && !label.toLowerCase().includes(needle)) continue;
      }
      children.push(child);
      visibleFiles++;
    }
    kept.set(folder, children);
    const hasVisible = visibleFiles > 0 || children.some((c) => c.kind === 'directory');
    if (needle) return { keep: hasVisible || folder.path.toLowerCase().includes(needle) };
    return { keep: hasVisible || hiddenHere === 0 };
  };
  visit(root);
  const rows: TreeRow[] = [];
  const walk = (folder: TreeNode, depth: number): void => {
    for (const child of sortChildren(kept.get(folder) ?? [], folder.path, options)) {
      if (options.foldersOnly && child.kind !== 'directory') continue;
      rows.push({ entry: child, depth });
      if (child.kind === 'directory' && (needle ? kept.has(child) : options.expanded.has(child.path))) walk(child, depth + 1);
    }
  };
  walk(root, 0);
  return { rows, hiddenByFilter };
}

/** Cumulative top offsets of the rows, plus the total height as the last element. */
export function rowOffsets(heights: readonly number[]): number[] {
  const offsets = new Array<number>(heights.length + 1);
  offsets[0] = 0;
  for (let i = 0; i < heights.length; i++) offsets[i + 1] = offsets[i]! + heights[i]!;
  return offsets;
}

/** The index of the row covering `y` (binary search over the offsets). */
export function rowAt(offsets: readonly number[], y: number): number {
  const count = offsets.length - 1;
  if (count <= 0) return 0;
  let lo = 0;
  let hi = count - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (offsets[mid]! <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

export const OVERSCAN_ROWS = 14;

/** The rows [start, end) that exist in the page for a viewport, extended on each side. */
export function visibleWindow(offsets: readonly number[], scrollTop: number, viewportHeight: number, overscan = OVERSCAN_ROWS): { start: number; end: number } {
  const count = offsets.length - 1;
  if (count <= 0) return { start: 0, end: 0 };
  const first = rowAt(offsets, Math.max(0, scrollTop));
  const last = rowAt(offsets, Math.max(0, scrollTop + viewportHeight - 1));
  return { start: Math.max(0, first - overscan), end: Math.min(count, last + 1 + overscan) };
}

/** The colour tone (0–11) of a folder: its leading number, else its first letter's code. */
export function folderTone(name: string): number {
  const digits = /^\d{1,4}/.exec(name);
  if (digits) return Number(digits[0]) % 12;
  return (name.codePointAt(0) ?? 0) % 12;
}

/** The folder a workspace path is in ("" for the root). */
export function parentOf(path: string): string {
  return path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '';
}

/** The ancestor folder paths of a workspace path, outermost first. */
export function ancestorsOf(path: string): string[] {
  const parts = path.split('/');
  const out: string[] = [];
  for (let i = 1; i < parts.length; i++) out.push(parts.slice(0, i).join('/'));
  return out;
}

/**
 * The row index to move to for a step of next/previous file: within the active file's folder
 * when it holds steppable files (wrapping), otherwise among all of them.
 */
export function adjacentFile(rows: readonly TreeRow[], activePath: string | null, step: 1 | -1): TreeNode | null {
  const files = rows.map((r) => r.entry).filter((e) => e.kind === 'file' && isSteppable(e.name));
  if (!files.length) return null;
  if (activePath === null) return step > 0 ? files[0]! : files[files.length - 1]!;
  const parent = parentOf(activePath);
  const siblings = files.filter((f) => parentOf(f.path) === parent);
  const pool = siblings.length ? siblings : files;
  const at = pool.findIndex((f) => f.path === activePath);
  if (at < 0) return step > 0 ? pool[0]! : pool[pool.length - 1]!;
  return pool[(at + step + pool.length) % pool.length]!;
}

/** Type-ahead: the next row from `from` (exclusive, wrapping) whose label starts with `prefix`. */
export function typeAheadMatch(labels: readonly string[], from: number, prefix: string): number {
  const needle = prefix.toLowerCase();
  const n = labels.length;
  for (let k = 1; k <= n; k++) {
    const i = (from + k) % n;
    if (labels[i]!.toLowerCase().startsWith(needle)) return i;
  }
  return -1;
}
