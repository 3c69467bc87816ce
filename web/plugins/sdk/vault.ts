// Workspace files as plugins see them: listings, the line search, the pattern count over
// files and the rename that carries wiki links along. Every path a plugin hands in must
// stay inside the workspace.
import type { TreeNode, Workspace } from '../../workspace';

export const RELATIVE_PATH_ERROR = '路径必须是工作区相对路径';

/** The path with slashes, refused when it is empty, absolute or climbs out with `..`. */
export function workspaceRelative(path: unknown): string {
  const text = typeof path === 'string' ? path.trim().replace(/\\/g, '/') : '';
  const parts = text.split('/');
  if (!text || text.startsWith('/') || /^[a-zA-Z]:/.test(text) || parts.includes('..')) throw new Error(RELATIVE_PATH_ERROR);
  return parts.filter((part) => part !== '' && part !== '.').join('/');
}

export interface FileInfo {
  path: string;
  name: string;
  basename: string;
  mtime: number;
  size: number;
}

export interface AttachmentInfo extends FileInfo {
  ext: string;
}

const MARKDOWN = /\.(md|markdown)$/i;
export const isMarkdownPath = (path: string): boolean => MARKDOWN.test(path);

async function walk(workspace: Workspace, node: TreeNode, out: TreeNode[]): Promise<void> {
  let children = node.children;
  if (!children && node.kind === 'directory' && workspace.loadChildren) children = await workspace.loadChildren(node.path);
  for (const child of children ?? []) {
    if (child.kind === 'file') out.push(child);
    else await walk(workspace, child, out);
  }
}

/** Every file of the workspace (a lazy tree is loaded whole). */
export async function allFiles(workspace: Workspace): Promise<TreeNode[]> {
  const out: TreeNode[] = [];
  await walk(workspace, await workspace.tree(), out);
  return out;
}

const nameOf = (path: string): string => path.slice(path.lastIndexOf('/') + 1);

export function noteInfo(node: Pick<TreeNode, 'path' | 'mtime' | 'size'>): FileInfo {
  const name = nameOf(node.path);
  return { path: node.path, name, basename: name.replace(/\.md$/i, ''), mtime: node.mtime ?? 0, size: node.size ?? 0 };
}

export function attachmentInfo(node: TreeNode): AttachmentInfo {
  const name = nameOf(node.path);
  const dot = name.lastIndexOf('.');
  return {
    path: node.path,
    name,
    basename: dot > 0 ? name.slice(0, dot) : name,
    ext: dot >= 0 ? name.slice(dot).toLowerCase() : '',
    mtime: node.mtime ?? 0,
    size: node.size ?? 0,
  };
}

export interface LineHit {
  path: string;
  line: number;
  text: string;
  from: number;
  to: number;
}

/** Lines containing the query, note by note, until `limit` hits. */
export async function searchLines(
  notes: FileInfo[],
  read: (path: string) => Promise<string>,
  query: string,
  options: { limit?: number; caseSensitive?: boolean; folder?: string } = {},
): Promise<LineHit[]> {
  if (!query) return [];
  const limit = options.limit ?? 50;
  const needle = options.caseSensitive ? query : query.toLowerCase();
  const hits: LineHit[] = [];
  for (const note of notes) {
    if (hits.length >= limit) break;
    if (options.folder && !note.path.startsWith(options.folder)) continue;
    let text: string;
    try {
      text = await read(note.path);
    } catch {
      continue;
    }
    const lines = text.split('\n');
    for (let i = 0; i < lines.length && hits.length < limit; i++) {
      const line = lines[i]!;
      const at = (options.caseSensitive ? line : line.toLowerCase()).indexOf(needle);
      if (at < 0) continue;
      hits.push({ path: note.path, line: i + 1, text: line.trim().slice(0, 200), from: at, to: at + query.length });
    }
  }
  return hits;
}

export class ScanAbortedError extends Error {
  constructor() {
    super('扫描已取消');
    this.name = 'AbortError';
  }
}

/** Counts matches of a JavaScript pattern per file, yielding every 24 ms. */
export async function countMatches(
  paths: string[],
  read: (path: string) => Promise<string>,
  pattern: RegExp,
  options: { signal?: AbortSignal; onProgress?: (done: number, total: number) => void; now?: () => number } = {},
): Promise<{ path: string; count: number }[]> {
  const now = options.now ?? (() => performance.now());
  const regex = pattern.flags.includes('g') ? new RegExp(pattern.source, pattern.flags) : new RegExp(pattern.source, `${pattern.flags}g`);
  const found: { path: string; count: number }[] = [];
  let slice = now();
  for (let i = 0; i < paths.length; i++) {
    if (options.signal?.aborted) throw new ScanAbortedError();
    let text = '';
    try {
      text = await read(paths[i]!);
    } catch {
      continue;
    }
    regex.lastIndex = 0;
    const count = text.match(regex)?.length ?? 0;
    if (count > 0) found.push({ path: paths[i]!, count });
    if (now() - slice >= 24) {
      options.onProgress?.(i + 1, paths.length);
      await new Promise((resolve) => setTimeout(resolve, 0));
      slice = now();
    }
  }
  if (options.signal?.aborted) throw new ScanAbortedError();
  return found;
}

const stripMd = (path: string): string => path.replace(/\.md$/i, '');
const baseOf = (path: string): string => stripMd(nameOf(path));

/**
 * Where a wiki-link target points among `notes` (paths with `.md`): a note at that path,
 * else the note with that base name nearest the linking note's folder, else null.
 */
export function resolveAmong(notes: readonly string[], target: string, fromPath: string): string | null {
  const wanted = stripMd(target.trim()).replace(/^\/+/, '');
  if (!wanted) return null;
  const lower = wanted.toLowerCase();
  const exact = notes.find((path) => stripMd(path).toLowerCase() === lower);
  if (exact) return exact;
  if (wanted.includes('/')) {
    const suffix = notes.filter((path) => stripMd(path).toLowerCase().endsWith(`/${lower}`));
    return suffix[0] ?? null;
  }
  const named = notes.filter((path) => baseOf(path).toLowerCase() === lower);
  if (named.length <= 1) return named[0] ?? null;
  const folder = fromPath.includes('/') ? fromPath.slice(0, fromPath.lastIndexOf('/') + 1) : '';
  return named.find((path) => path.startsWith(folder) && !path.slice(folder.length).includes('/'))
    ?? [...named].sort((a, b) => a.split('/').length - b.split('/').length || a.localeCompare(b))[0]!;
}

const WIKI = /(!?\[\[)([^\]|#\n]+)(?=[|#]|\]\])/g;

/**
 * Rewrites the wiki links and embeds of one note that resolved to `from` so that they
 * point at `to`: the bare base name when no other note carries it, else the path.
 */
export function rewriteLinks(
  text: string,
  notePath: string,
  from: string,
  to: string,
  resolve: (target: string, fromPath: string) => string | null,
  otherHasBase: boolean,
): string {
  const newTarget = otherHasBase ? stripMd(to) : baseOf(to);
  return text.replace(WIKI, (whole, open: string, target: string) => {
    if (resolve(target, notePath) !== from) return whole;
    return `${open}${newTarget}`;
  });
}
