// How a file-tree row looks: its height (folder names that need two lines get a taller row),
// its icon, the tone it takes from its folder, and the Markdown-file counts of folders.
import { FileArchive, FileAudio, FileCode, FileImage, FileSpreadsheet, FileText, FileType, FileVideo, File as FileIcon, Folder, FolderArchive, FolderOpen, Lock, Star, Ellipsis, createElement } from 'lucide';
import type { TreeNode } from '../workspace';
import { fileKind, folderTone, isNoteName, type FileKind, type TreeRow } from './tree-model';

export const ROW_HEIGHT = 27;
export const WRAPPED_ROW_HEIGHT = 44;
/** Folder names longer than this wrap when no canvas can measure them. */
const WRAP_CHARS_WITHOUT_CANVAS = 18;
const ASSET_FOLDER_NAMES = ['assets', 'attachments', 'attachment', 'attach', 'images'];

/**
 * Whether a folder name needs two lines: its width at 14 px beats the room the row leaves
 * it (indent, chevron and icon, trailing extras), which is never taken below 60 px.
 */
export function folderNameWraps(nameWidth: number | null, name: string, treeWidth: number, depth: number): boolean {
  if (nameWidth === null) return name.length > WRAP_CHARS_WITHOUT_CANVAS;
  const room = Math.max(60, treeWidth - (8 + 16 * depth) - 35 - 40);
  return nameWidth > room;
}

/** Measures names in the tree's font at 14 px, each name once. */
export class NameMeasurer {
  private readonly widths = new Map<string, number>();
  private context: CanvasRenderingContext2D | null | undefined;

  constructor(private readonly doc: Document, private readonly fontFamily: () => string) {}

  width(name: string): number | null {
    if (this.context === undefined) {
      try {
        this.context = this.doc.createElement('canvas').getContext('2d');
      } catch {
        this.context = null;
      }
      if (this.context) this.context.font = `14px ${this.fontFamily() || 'sans-serif'}`;
    }
    if (!this.context) return null;
    let width = this.widths.get(name);
    if (width === undefined) {
      width = this.context.measureText(name).width;
      this.widths.set(name, width);
    }
    return width;
  }

  /** Forgets the measurements (the font changed). */
  reset(): void {
    this.widths.clear();
    this.context = undefined;
  }
}

/** Row heights: 27 px, 44 px for folder rows whose names wrap (when wrapping is on). */
export function rowHeights(rows: readonly TreeRow[], wrapNames: boolean, treeWidth: number, measure: (name: string) => number | null): number[] {
  return rows.map(({ entry, depth }) =>
    wrapNames && entry.kind === 'directory' && folderNameWraps(measure(entry.name), entry.name, treeWidth, depth) ? WRAPPED_ROW_HEIGHT : ROW_HEIGHT,
  );
}

/** Each row's tone: a folder's own, a file's from its nearest listed parent folder (none at the root). */
export function rowTones(rows: readonly TreeRow[]): (number | null)[] {
  const stack: number[] = [];
  return rows.map(({ entry, depth }) => {
    stack.length = depth;
    if (entry.kind === 'directory') {
      const tone = folderTone(entry.name);
      stack[depth] = tone;
      return tone;
    }
    return depth > 0 ? (stack[depth - 1] ?? null) : null;
  });
}

/** The number of Markdown files in each loaded folder, at any depth, by folder path. */
export function markdownCounts(root: TreeNode): Map<string, number> {
  const counts = new Map<string, number>();
  const visit = (folder: TreeNode): number => {
    let n = 0;
    for (const child of folder.children ?? []) {
      if (child.name.startsWith('.')) continue;
      if (child.kind === 'directory') n += visit(child);
      else if (isNoteName(child.name)) n++;
    }
    counts.set(folder.path, n);
    return n;
  };
  visit(root);
  return counts;
}

/** Whether a folder holds attachments: a usual name, or the image folder setting's last segment. */
export function isAssetFolder(name: string, imageFolder: string): boolean {
  const lower = name.toLowerCase();
  const setting = imageFolder.replace(/\/+$/, '').split('/').pop()?.toLowerCase();
  return ASSET_FOLDER_NAMES.includes(lower) || (!!setting && setting !== '.' && lower === setting);
}

const KIND_ICONS: Record<FileKind, Parameters<typeof createElement>[0]> = {
  note: FileText,
  image: FileImage,
  pdf: FileType,
  audio: FileAudio,
  video: FileVideo,
  code: FileCode,
  data: FileSpreadsheet,
  archive: FileArchive,
  file: FileIcon,
};
const ROW_ICONS = {
  folder: Folder,
  'folder-open': FolderOpen,
  'folder-assets': FolderArchive,
  lock: Lock,
  star: Star,
  more: Ellipsis,
} as const;

export type RowIconName = FileKind | keyof typeof ROW_ICONS;

const iconCache = new Map<string, SVGElement>();

/** A row icon: one drawn SVG per name, cloned for every row (scrolling draws many rows). */
export function rowIcon(doc: Document, name: RowIconName, size = 14): HTMLSpanElement {
  const span = doc.createElement('span');
  span.className = `tree-icon-glyph icon-${name}`;
  span.setAttribute('aria-hidden', 'true');
  let svg = iconCache.get(name);
  if (!svg) {
    const node = (ROW_ICONS as Record<string, Parameters<typeof createElement>[0]>)[name] ?? KIND_ICONS[name as FileKind];
    svg = createElement(node, { width: size, height: size, 'stroke-width': 1.8, 'stroke-linecap': 'round', 'stroke-linejoin': 'round' });
    iconCache.set(name, svg);
  }
  span.append(svg.cloneNode(true));
  return span;
}

export function fileIconName(name: string): RowIconName {
  return fileKind(name);
}
