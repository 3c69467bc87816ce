// What the phone notes list shows for each source until the index supplies rows: the folder's
// entries from the tree, a note's preview (first heading, excerpt, first image) from its text,
// the search's matching, the first block that holds the query, and the terms to mark.
import { parseQuery, type QueryAlternative } from '../search';
import { fencedLineFlags } from '../markdown/fences';
import { withoutFrontMatter } from '../markdown/frontmatter';
import { baseName, extOf, isIgnoredName, parentPath } from '../workspace';
import type { TreeNode } from '../workspace';

export const NOTE_EXTENSIONS = ['.md', '.markdown', '.mdown', '.mkd', '.txt'];
export const IMAGE_EXTENSIONS = ['.png', '.jpg', '.jpeg', '.gif', '.webp', '.svg', '.avif', '.bmp'];
const EXCERPT_LENGTH = 140;

export const isNoteName = (name: string): boolean => NOTE_EXTENSIONS.includes(extOf(name));
export const isImageName = (name: string): boolean => IMAGE_EXTENSIONS.includes(extOf(name));

/** The folder node at `dir` (walking the tree), or null when the tree has no such folder. */
export function folderAt(tree: TreeNode, dir: string): TreeNode | null {
  if (!dir) return tree;
  let node: TreeNode | undefined = tree;
  let path = '';
  for (const part of dir.split('/').filter(Boolean)) {
    path = path ? `${path}/${part}` : part;
    node = node?.children?.find((child) => child.kind === 'directory' && (child.path === path || child.name === part));
    if (!node) return null;
  }
  return node ?? null;
}

/** Every file node of the tree, by path. */
export function filesByPath(tree: TreeNode): Map<string, TreeNode> {
  const files = new Map<string, TreeNode>();
  const walk = (node: TreeNode) => {
    for (const child of node.children ?? []) {
      if (child.kind === 'file') files.set(child.path, child);
      else walk(child);
    }
  };
  walk(tree);
  return files;
}

/** The list's entries of a folder: visible sub-folders, then notes and images. */
export function folderEntries(folder: TreeNode): { folders: TreeNode[]; files: TreeNode[] } {
  const children = (folder.children ?? []).filter((child) => !isIgnoredName(child.name));
  return {
    folders: children.filter((child) => child.kind === 'directory'),
    files: children.filter((child) => child.kind === 'file' && (isNoteName(child.name) || isImageName(child.name))),
  };
}

export interface NotePreview {
  title: string;
  excerpt: string;
  /** The first embedded image's target, as written. */
  image: string;
}

const IMAGE_REF = /!\[[^\]]*\]\(\s*(?:<([^>]+)>|([^)\s]+))[^)]*\)|!\[\[([^\]|#]+)(?:[|#][^\]]*)?\]\]/;

/** Markdown marks taken out of a line for the excerpt. */
function plainLine(line: string): string {
  return line
    .replace(/!\[[^\]]*\]\([^)]*\)|!\[\[[^\]]*\]\]/g, '')
    .replace(/\[\[([^\]|]+)\|([^\]]+)\]\]/g, '$2')
    .replace(/\[\[([^\]]+)\]\]/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/^\s{0,3}(?:[-*+]\s+\[[ xX]\]\s+|[-*+]\s+|\d+[.)]\s+|>\s*)/, '')
    .replace(/[*_`~]+/g, '')
    .trim();
}

/** A note's first heading, its opening text and its first embedded image. */
export function notePreview(text: string): NotePreview {
  const body = withoutFrontMatter(text);
  let title = '';
  const words: string[] = [];
  const lines = body.split(/\r?\n/);
  const fenced = fencedLineFlags(lines);
  for (const [i, line] of lines.entries()) {
    if (fenced[i]) continue;
    const heading = /^\s{0,3}#{1,6}\s+(.*?)\s*#*\s*$/.exec(line);
    if (heading) {
      if (!title) title = plainLine(heading[1]!);
      continue;
    }
    const plain = plainLine(line);
    if (plain && words.join(' ').length < EXCERPT_LENGTH) words.push(plain);
  }
  const image = IMAGE_REF.exec(body);
  return { title, excerpt: clip(words.join(' ')), image: image ? (image[1] ?? image[2] ?? image[3] ?? '').trim() : '' };
}

function clip(text: string): string {
  return text.length > EXCERPT_LENGTH ? `${text.slice(0, EXCERPT_LENGTH - 1)}…` : text;
}

/** The parsed search, or null when it holds no term. */
export function listQuery(query: string): QueryAlternative[] | null {
  const alternatives = parseQuery(query.trim());
  return alternatives.length ? alternatives : null;
}

/** Whether a note (its name and text) matches: one alternative has every term and no excluded word. */
export function noteMatches(name: string, text: string, alternatives: readonly QueryAlternative[]): boolean {
  const haystack = `${name}\n${text}`.toLocaleLowerCase();
  return alternatives.some(
    (alt) => alt.terms.every((term) => haystack.includes(term.toLocaleLowerCase())) && !alt.exclude.some((word) => word && haystack.includes(word.toLocaleLowerCase())),
  );
}

/** The words to mark in titles and excerpts: the terms, not the excluded words. */
export function markTerms(alternatives: readonly QueryAlternative[]): string[] {
  return [...new Set(alternatives.flatMap((alt) => alt.terms))].filter(Boolean);
}

/** The first block (paragraph, list item, heading) holding a term, as plain clipped text. */
export function matchingBlock(text: string, terms: readonly string[]): string {
  const lowered = terms.map((term) => term.toLocaleLowerCase());
  for (const block of withoutFrontMatter(text).split(/\r?\n\s*\r?\n|\r?\n(?=\s{0,3}(?:[-*+]|\d+[.)]|#{1,6})\s)/)) {
    const plain = block.split(/\r?\n/).map(plainLine).filter(Boolean).join(' ').replace(/^#{1,6}\s+/, '');
    const lower = plain.toLocaleLowerCase();
    const at = Math.min(...lowered.map((term) => lower.indexOf(term)).filter((i) => i >= 0));
    if (!Number.isFinite(at)) continue;
    const start = Math.max(0, at - 40);
    return (start > 0 ? '…' : '') + clip(plain.slice(start));
  }
  return '';
}

/** Splits a text into plain and marked pieces (case-insensitive, longest terms first). */
export function markedPieces(text: string, terms: readonly string[]): { text: string; mark: boolean }[] {
  const wanted = [...terms].filter(Boolean).sort((a, b) => b.length - a.length).map((t) => t.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  if (!wanted.length || !text) return [{ text, mark: false }];
  const pieces: { text: string; mark: boolean }[] = [];
  const pattern = new RegExp(wanted.join('|'), 'giu');
  let last = 0;
  for (const match of text.matchAll(pattern)) {
    if (!match[0]) continue;
    if (match.index! > last) pieces.push({ text: text.slice(last, match.index), mark: false });
    pieces.push({ text: match[0], mark: true });
    last = match.index! + match[0].length;
  }
  if (last < text.length) pieces.push({ text: text.slice(last), mark: false });
  return pieces;
}

/**
 * Where a note's image target is looked for: beside the note, then from the workspace root, then
 * by file name anywhere in the workspace. Remote and data addresses are used as they are.
 */
export function imageCandidates(notePath: string, target: string, files: ReadonlyMap<string, unknown>): string[] {
  let clean = target.replace(/^<|>$/g, '');
  try {
    clean = decodeURI(clean);
  } catch {
    // A target whose escapes do not decode is looked up as written.
  }
  clean = clean.split(/[?#]/)[0]!.replace(/^\.\//, '');
  if (!clean) return [];
  const folder = parentPath(notePath);
  const beside = normalise(folder ? `${folder}/${clean}` : clean);
  const fromRoot = normalise(clean.replace(/^\/+/, ''));
  const found = [beside, fromRoot].filter((path): path is string => path !== null && files.has(path));
  if (!found.length) {
    const name = baseName(clean);
    for (const path of files.keys()) {
      if (baseName(path) === name) {
        found.push(path);
        break;
      }
    }
  }
  return [...new Set(found)];
}

function normalise(path: string): string | null {
  const out: string[] = [];
  for (const part of path.split('/')) {
    if (!part || part === '.') continue;
    if (part === '..') {
      if (!out.length) return null;
      out.pop();
    } else out.push(part);
  }
  return out.join('/');
}
