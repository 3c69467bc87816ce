// What the two-column file list shows: the listed folder's files, sorted and filtered, with
// the folder note first and month or folder groups; note excerpts from their first text.
import type { TreeNode } from '../../workspace';
import { fencedLineFlags } from '../../markdown/fences';
import { withoutFrontMatter } from '../../markdown/frontmatter';
import { hideableType, isListedFile, isNoteName, sortChildren, type SortOptions } from '../tree-model';
import { folderNoteIndex, monthGroups, type FileGroup } from './rules';
import { isPlainObject } from '../../platform/decode';

/** One list, task or quote marker at a line start (sticky: matched where the last one ended). */
const LEADING_MARK = /[-*+]\s+(?:\[.\]\s+)?|\d+[.)]\s+|>\s?/y;

/**
 * A line without its leading list, task and quote markers: what `^(?:marker)+` removes, one
 * marker at a time (a quantified group of alternatives is slow in the web view on long runs).
 */
export function withoutLeadingMarks(line: string): string {
  let pos = 0;
  for (;;) {
    LEADING_MARK.lastIndex = pos;
    if (!LEADING_MARK.test(line)) return line.slice(pos);
    pos = LEADING_MARK.lastIndex;
  }
}

export interface RowInfo {
  tags?: string[];
  chars?: number;
  tasks?: { done: number; total: number };
  props?: [string, string][];
  heading?: string;
  image?: string;
  dataView?: boolean;
}

export interface ListOptions extends SortOptions {
  folder: string;
  subfolders: boolean;
  hiddenTypes: readonly string[];
  nameFilter: string;
  tagFilter: string;
  dailyFolder: string;
  dailyFormat: string;
  displayName?(node: TreeNode): string;
  info?(path: string): RowInfo | null;
}

export type ListRow =
  | { kind: 'group'; key: string; zh: string; en: string; count: number }
  | { kind: 'file'; node: TreeNode; folderNote: boolean; group: string };

/** The folder node at a path, or null when it is not in the tree. */
export function findFolder(root: TreeNode, path: string): TreeNode | null {
  if (!path) return root;
  let node: TreeNode | undefined = root;
  for (const part of path.split('/')) {
    node = node?.children?.find((child) => child.kind === 'directory' && child.name === part);
    if (!node) return null;
  }
  return node ?? null;
}

function hasTag(tags: readonly string[] | undefined, wanted: string): boolean {
  const needle = wanted.replace(/^#/, '').toLowerCase();
  return (tags ?? []).some((tag) => {
    const t = tag.replace(/^#/, '').toLowerCase();
    return t === needle || t.startsWith(`${needle}/`);
  });
}

/** The files the list shows, in order, before grouping. */
export function listFiles(root: TreeNode, options: ListOptions): TreeNode[] {
  const folder = findFolder(root, options.folder);
  if (!folder) return [];
  const hidden = new Set(options.hiddenTypes);
  const files: TreeNode[] = [];
  const visit = (node: TreeNode) => {
    for (const child of sortChildren(node.children ?? [], node.path, options)) {
      if (child.name.startsWith('.')) continue;
      if (child.kind === 'directory') continue;
      if (!isListedFile(child.name)) continue;
      const type = hideableType(child.name);
      if (type && hidden.has(type)) continue;
      files.push(child);
    }
    if (options.subfolders) for (const child of sortChildren(node.children ?? [], node.path, options)) if (child.kind === 'directory' && !child.name.startsWith('.')) visit(child);
  };
  visit(folder);
  const needle = options.nameFilter.trim().toLowerCase();
  return files.filter((file) => {
    if (needle && !file.path.toLowerCase().includes(needle) && !(options.displayName?.(file) ?? file.name).toLowerCase().includes(needle)) return false;
    if (options.tagFilter && !hasTag(options.info?.(file.path)?.tags, options.tagFilter)) return false;
    return true;
  });
}

/** The rows of the list: groups (month, folder or none) with the folder note first. */
export function listRows(root: TreeNode, options: ListOptions, collapsed: ReadonlySet<string> = new Set()): ListRow[] {
  let files = listFiles(root, options);
  let noteIndex = -1;
  if (!options.nameFilter.trim() && !options.tagFilter) noteIndex = folderNoteIndex(options.folder, files);
  const folderNote = noteIndex >= 0 ? files[noteIndex]! : null;
  if (folderNote) files = files.filter((_, i) => i !== noteIndex);
  const rows: ListRow[] = [];
  if (folderNote) rows.push({ kind: 'file', node: folderNote, folderNote: true, group: '' });
  let groups: FileGroup<TreeNode>[] | null = monthGroups(files, options.folder, options.dailyFolder, options.dailyFormat);
  if (!groups && options.subfolders) {
    const byFolder = new Map<string, TreeNode[]>();
    for (const file of files) {
      const parent = file.path.includes('/') ? file.path.slice(0, file.path.lastIndexOf('/')) : '';
      const list = byFolder.get(parent) ?? [];
      list.push(file);
      byFolder.set(parent, list);
    }
    if (byFolder.size > 1 || (byFolder.size === 1 && !byFolder.has(options.folder))) {
      const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
      const keys = [...byFolder.keys()].sort((a, b) => (a === options.folder ? -1 : b === options.folder ? 1 : collator.compare(a, b)));
      groups = keys.map((key) => {
        const here = key === options.folder;
        const label = here ? null : options.folder ? key.slice(options.folder.length + 1) : key;
        return { key: `folder:${key}`, zh: label ?? '本文件夹', en: label ?? 'This folder', items: byFolder.get(key)! };
      });
    }
  }
  if (!groups) {
    for (const node of files) rows.push({ kind: 'file', node, folderNote: false, group: '' });
    return rows;
  }
  for (const group of groups) {
    rows.push({ kind: 'group', key: group.key, zh: group.zh, en: group.en, count: group.items.length });
    if (collapsed.has(group.key)) continue;
    for (const node of group.items) rows.push({ kind: 'file', node, folderNote: false, group: group.key });
  }
  return rows;
}

/** Gallery is offered when at least 2 files are images and images are at least 60 %. */
export function galleryOffered(files: readonly TreeNode[]): boolean {
  const images = files.filter((file) => hideableType(file.name) === 'image').length;
  return images >= 2 && images >= files.length * 0.6;
}

// ---- excerpts -----------------------------------------------------------------------------

export const PREVIEW_READ_CHARS = 16384;
export const EXCERPT_CHARS = 180;

export interface PreviewBlock {
  kind: 'heading' | 'text';
  text: string;
}

/** The preview blocks of a note's first characters: headings and text paragraphs, markup removed. */
export function previewBlocks(text: string): PreviewBlock[] {
  const lines = withoutFrontMatter(text.slice(0, PREVIEW_READ_CHARS).replace(/^\uFEFF/, '')).split(/\r?\n/);
  const fenced = fencedLineFlags(lines);
  const blocks: PreviewBlock[] = [];
  let paragraph: string[] = [];
  const flush = () => {
    const joined = paragraph.join(' ').trim();
    if (joined) blocks.push({ kind: 'text', text: joined });
    paragraph = [];
  };
  for (const [i, raw] of lines.entries()) {
    const line = raw.trim();
    if (fenced[i]) {
      if (!fenced[i - 1]) flush();
      continue;
    }
    if (!line) {
      flush();
      continue;
    }
    const heading = /^#{1,6}\s+(.*)$/.exec(line);
    if (heading) {
      flush();
      blocks.push({ kind: 'heading', text: plain(heading[1]!) });
      continue;
    }
    const cleaned = plain(withoutLeadingMarks(line));
    if (cleaned) paragraph.push(cleaned);
  }
  flush();
  return blocks;
}

function plain(text: string): string {
  return text
    .replace(/!\[\[[^\]]*\]\]|!\[[^\]]*\]\([^)]*\)/g, '')
    .replace(/\[\[([^\]|]*)\|?([^\]]*)\]\]/g, (_m, target: string, alias: string) => alias || target)
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/[*_~`=]{1,3}/g, '')
    .replace(/<[^>]+>/g, '')
    .trim();
}

export type Excerpt = { kind: 'text'; text: string } | { kind: 'titleOnly' } | { kind: 'noText' } | { kind: 'empty' };

/** A note's excerpt: its text without headings (180 characters), or what it lacks. */
export function excerptOf(blocks: readonly PreviewBlock[], rawLength: number): Excerpt {
  const text = blocks.filter((b) => b.kind === 'text').map((b) => b.text).join(' ').replace(/\s+/g, ' ').trim();
  if (text) return { kind: 'text', text: text.length > EXCERPT_CHARS ? `${text.slice(0, EXCERPT_CHARS)}…` : text };
  if (blocks.some((b) => b.kind === 'heading')) return { kind: 'titleOnly' };
  return rawLength > 0 ? { kind: 'noText' } : { kind: 'empty' };
}

/** "~123 chars", "~1.2k chars", "~12k chars" (Chinese "{n} 字"). */
export function sizeLabel(chars: number, language: 'zh' | 'en'): string {
  const n = chars >= 10000 ? `${Math.round(chars / 1000)}k` : chars >= 1000 ? `${(chars / 1000).toFixed(1)}k` : String(chars);
  return language === 'zh' ? `${n} 字` : `~${n} chars`;
}

/** A memory cache of previews: the 400 newest, oldest dropped. */
export class PreviewCache {
  private readonly map = new Map<string, { mtime: number; blocks: PreviewBlock[] }>();
  constructor(private readonly limit = 400) {}

  get(key: string, mtime: number): PreviewBlock[] | null {
    const entry = this.map.get(key);
    if (!entry || entry.mtime !== mtime) return null;
    this.map.delete(key);
    this.map.set(key, entry);
    return entry.blocks;
  }

  set(key: string, mtime: number, blocks: PreviewBlock[]): void {
    this.map.delete(key);
    this.map.set(key, { mtime, blocks });
    while (this.map.size > this.limit) this.map.delete(this.map.keys().next().value!);
  }

  get size(): number {
    return this.map.size;
  }
}

/** A stored preview record is used only as version 2 with the file's modification time. */
export function storedPreview(value: unknown, mtime: number): PreviewBlock[] | null {
  if (!isPlainObject(value)) return null;
  const record = value as { v?: unknown; mtime?: unknown; blocks?: unknown };
  if (record.v !== 2 || record.mtime !== mtime || !Array.isArray(record.blocks)) return null;
  const blocks = record.blocks.filter(
    (b): b is PreviewBlock => !!b && typeof b === 'object' && ((b as PreviewBlock).kind === 'heading' || (b as PreviewBlock).kind === 'text') && typeof (b as PreviewBlock).text === 'string',
  );
  return blocks;
}

export { isNoteName };
