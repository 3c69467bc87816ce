// The folder browser's entries: ordering, note preview blocks and size classes, and the texts of
// sizes and character counts.

import { fenceBlocks } from '../../../markdown/fences';
import { withoutFrontMatter } from '../../../markdown/frontmatter';

export interface FolderEntry {
  name: string;
  path: string;
  kind: 'folder' | 'note' | 'image' | 'file';
  size: number;
  mtime: number;
  /** Folders: how many children. */
  children?: number;
}

export const NOTE_EXTENSIONS = ['md', 'markdown', 'mdown', 'mkd', 'mkdn', 'mdwn'];
const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'avif', 'ico'];
const IGNORED = new Set(['__MACOSX', '__pycache__', 'node_modules']);

export const extensionOf = (name: string) => (name.includes('.') ? name.slice(name.lastIndexOf('.') + 1).toLowerCase() : '');

export function entryKind(name: string, folder: boolean): FolderEntry['kind'] {
  if (folder) return 'folder';
  const ext = extensionOf(name);
  if (NOTE_EXTENSIONS.includes(ext)) return 'note';
  if (IMAGE_EXTENSIONS.includes(ext)) return 'image';
  return 'file';
}

export const isHiddenName = (name: string) => name.startsWith('.') || IGNORED.has(name);

const RANK: Record<FolderEntry['kind'], number> = { folder: 0, note: 1, image: 2, file: 3 };
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** Without hidden names; folders, notes, images, other files, each by name in natural order. */
export function sortEntries(entries: readonly FolderEntry[]): FolderEntry[] {
  return entries.filter((e) => !isHiddenName(e.name)).sort((a, b) => RANK[a.kind] - RANK[b.kind] || collator.compare(a.name, b.name));
}

export interface SizeClass { height: number; blocks: number; chars: number }

const CLASSES: [number, SizeClass][] = [
  [1200, { height: 160, blocks: 8, chars: 720 }],
  [3000, { height: 220, blocks: 12, chars: 1080 }],
  [6000, { height: 340, blocks: 16, chars: 1440 }],
  [12000, { height: 470, blocks: 20, chars: 1800 }],
];

export function sizeClass(bytes: number): SizeClass {
  for (const [limit, c] of CLASSES) if (bytes < limit) return c;
  return { height: 600, blocks: 24, chars: 2160 };
}

export interface PreviewBlock { kind: 'heading' | 'list' | 'text' | 'code'; text: string }

const MAX_BLOCKS = 24;
const MAX_CHARS = 2160;
const MAX_CODE_LINES = 24;

/** Inline markup flattened to its text. */
export function flattenInline(text: string): string {
  return text
    .replace(/<!--[\s\S]*?-->/g, '')
    .replace(/!\[\[[^\]]*\]\]/g, '')
    .replace(/!\[[^\]]*\]\([^)]*\)/g, '')
    .replace(/\[\[([^\]]+)\]\]/g, (_m, inner: string) => {
      const parts = inner.split('|');
      if (parts.length > 1) return parts[parts.length - 1]!;
      const target = parts[0]!.split('#')[0]!;
      return target || parts[0]!.replace(/^#/, '');
    })
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/<\/?[a-zA-Z][^>]*>/g, '')
    .replace(/&nbsp;/g, ' ')
    .replace(/(\*\*|__|~~|==|\*|_|`)/g, '')
    .trim();
}

/** Quote markers at a line start, with one space after the last. */
export const quotePrefixRe = /^[\s>]*>\s?/;

/** Preview blocks from the start of a note (front matter removed). */
export function previewBlocks(source: string): PreviewBlock[] {
  const text = withoutFrontMatter(source.slice(0, 16384).replace(/\r\n?/g, '\n'));
  const lines = text.split('\n');
  const fences = new Map(fenceBlocks(lines).map((block) => [block.open, block]));
  const blocks: PreviewBlock[] = [];
  let chars = 0;
  const push = (block: PreviewBlock) => {
    if (!block.text) return;
    blocks.push(block);
    chars += block.text.length;
  };
  for (let i = 0; i < lines.length && blocks.length < MAX_BLOCKS && chars < MAX_CHARS; i++) {
    let line = lines[i]!;
    const fence = fences.get(i);
    if (fence) {
      const end = fence.close < 0 ? fence.last + 1 : fence.close;
      const code = lines.slice(i + 1, Math.min(end, i + 1 + MAX_CODE_LINES)).map((l) => l.trim());
      i = fence.last;
      push({ kind: 'code', text: code.filter(Boolean).join(' ') });
      continue;
    }
    if (!line.trim() || /^\s*([-*_])(\s*\1){2,}\s*$/.test(line)) continue;
    line = line.replace(quotePrefixRe, '').replace(/^\[!\w+\][+-]?\s*/, '');
    if (!line.trim()) continue;
    if (/^\s*\|/.test(line)) {
      if (/^\s*\|?\s*:?-{2,}/.test(line)) continue;
      push({ kind: 'text', text: line.trim().replace(/^\||\|$/g, '').split('|').map((c) => flattenInline(c)).filter(Boolean).join(' · ') });
      continue;
    }
    const heading = /^\s*#{1,6}\s+(.*)$/.exec(line);
    if (heading) {
      push({ kind: 'heading', text: flattenInline(heading[1]!.replace(/\s#+\s*$/, '')) });
      continue;
    }
    const item = /^\s*(?:[-*+]|\d+[.)])\s+(?:\[[ xX]\]\s+)?(.*)$/.exec(line);
    if (item) {
      push({ kind: 'list', text: flattenInline(item[1]!) });
      continue;
    }
    push({ kind: 'text', text: flattenInline(line) });
  }
  return blocks;
}

/** "约 {n} 字" / "~{n} chars" from the file size (a character per three bytes). */
export function charCount(bytes: number, t: (zh: string, en: string) => string): string {
  const n = Math.round(bytes / 3);
  const shown = n >= 10000 ? `${Math.round(n / 1000)}k` : n >= 1000 ? `${(n / 1000).toFixed(1)}k` : String(n);
  return t(`约 ${shown} 字`, `~${shown} chars`);
}

export function fileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 10240) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1048576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}
