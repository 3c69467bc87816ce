// Image edits: the image at the cursor and its layout fields, the figure
// numbering comment, and the whole-note passes that set standalone images'
// widths and group runs of images into galleries.

import { frontMatterRange } from '../../markdown/frontmatter';
import type { EditorState, TransactionSpec } from '@codemirror/state';
import {
  formatCaptionComment, formatGalleryComment, formatImageAltFields, galleryCloseRe, galleryOpenRe, parseImageAlt,
  showsCaption, type CaptionSettings, type ImageAlign, type ImageLayout,
} from '../image-layout';
import { fencedCodeRanges, type Range } from '../tidy/protected';
import type { TidyEdit } from '../tidy/passes';

export interface ImageRef {
  from: number;
  to: number;
  /** The alt text (Markdown image) or the fields after `|` (embed). */
  alt: string;
  altFrom: number;
  altTo: number;
  embed: boolean;
  src: string;
}

const IMAGE = /!\[([^\]\n]*)\]\(\s*(<[^>\n]*>|[^\s)]+)(?:\s+(?:"[^"\n]*"|'[^'\n]*'))?\s*\)|!\[\[([^\]|\n]+)(?:\|([^\]\n]*))?\]\]/g;
const IMAGE_EXTENSION = /\.(png|jpe?g|gif|webp|svg|bmp|avif|ico|tiff?)$/i;

/** The images on one line of text starting at `offset`; embeds only of image files. */
export function imagesIn(text: string, offset = 0): ImageRef[] {
  const out: ImageRef[] = [];
  for (const m of text.matchAll(IMAGE)) {
    const from = offset + m.index;
    if (m[3] !== undefined) {
      const target = m[3].trim();
      if (!IMAGE_EXTENSION.test(target.replace(/#.*$/, ''))) continue;
      const altFrom = from + 3 + m[3].length + (m[4] !== undefined ? 1 : 0);
      out.push({ from, to: from + m[0].length, alt: m[4] ?? '', altFrom, altTo: altFrom + (m[4]?.length ?? 0), embed: true, src: target });
    } else {
      out.push({ from, to: from + m[0].length, alt: m[1], altFrom: from + 2, altTo: from + 2 + m[1].length, embed: false, src: m[2].replace(/^<|>$/g, '') });
    }
  }
  return out;
}

/** The image under the cursor, else the first image on the cursor's line. */
export function imageAtCursor(state: EditorState): ImageRef | null {
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  const images = imagesIn(line.text, line.from);
  return images.find((i) => i.from <= head && head <= i.to) ?? images[0] ?? null;
}

/** The alt text with new fields; for an embed with no fields the `|` goes too. */
function altChange(image: ImageRef, layout: ImageLayout): { from: number; to: number; insert: string } {
  const fields = formatImageAltFields(layout).join('|');
  if (!image.embed) return { from: image.altFrom, to: image.altTo, insert: fields };
  const hadPipe = image.altFrom > image.from + 3 + image.src.length;
  const from = hadPipe ? image.altFrom - 1 : image.altFrom;
  return { from, to: image.altTo, insert: fields ? `|${fields}` : '' };
}

export interface ImageSettings {
  /** Null: the original size. */
  width: number | null;
  caption: string;
  align: ImageAlign | null;
}

export const clampWidth = (n: number) => Math.min(10000, Math.max(40, Math.round(n)));

/** Rewrites the image's fields: a changed width drops the height; the caption flags stay. */
export function writeImageSettings(image: ImageRef, settings: ImageSettings): TransactionSpec {
  const layout = parseImageAlt(image.alt);
  const width = settings.width === null ? null : clampWidth(settings.width);
  const next: ImageLayout = {
    ...layout,
    caption: settings.caption.trim(),
    align: settings.align,
    width,
    height: width === layout.width ? layout.height : null,
  };
  return { changes: altChange(image, next), userEvent: 'input.image' };
}

const CAPTION_LINE = /^[ \t]*<!--[ \t]*velk-caption\b.*-->[ \t]*$/;

/** Images whose caption shows (and so gets a number), outside code. */
export function captionedImageCount(text: string): number {
  let count = 0;
  const code = fencedCodeRanges(text);
  let at = 0;
  for (const line of text.split('\n')) {
    if (!code.some((r) => r.from <= at && at < r.to)) {
      for (const image of imagesIn(line, at)) if (showsCaption(parseImageAlt(image.alt), image.embed)) count++;
    }
    at += line.length + 1;
  }
  return count;
}

/** The numbering comment written into the note: replaced, or added after front matter or at the start; off deletes it. */
export function writeCaptionNumbering(state: EditorState, settings: CaptionSettings): TransactionSpec | null {
  const doc = state.doc;
  for (let n = 1; n <= doc.lines; n++) {
    const line = doc.line(n);
    if (!CAPTION_LINE.test(line.text)) continue;
    if (!settings.enabled) {
      const to = n < doc.lines ? line.to + 1 : line.to;
      const from = n < doc.lines || n === 1 ? line.from : line.from - 1;
      return { changes: { from, to, insert: '' }, userEvent: 'input.image' };
    }
    return { changes: { from: line.from, to: line.to, insert: formatCaptionComment(settings) }, userEvent: 'input.image' };
  }
  if (!settings.enabled) return null;
  const comment = formatCaptionComment(settings);
  const text = doc.toString();
  // Front matter as the editor reads it, or a TOML block.
  const range = frontMatterRange(text);
  const toml = range ? null : /^\+\+\+[ \t]*\n[\s\S]*?\n\+\+\+[ \t]*(\n|$)/.exec(text);
  if (range || toml) {
    const at = range ? range.end : toml![0].length;
    const lead = text[at - 1] === '\n' ? '' : '\n';
    return { changes: { from: at, insert: `${lead}${comment}\n` }, userEvent: 'input.image' };
  }
  return { changes: { from: 0, insert: `${comment}\n` }, userEvent: 'input.image' };
}

/**
 * Lines of gallery blocks, valid or broken: an opening comment up to its
 * closing comment or the first line that is neither blank nor an image; stray
 * closing comments too.
 */
function galleryBlockLines(lines: readonly string[]): Set<number> {
  const out = new Set<number>();
  for (let i = 0; i < lines.length; i++) {
    if (galleryCloseRe.test(lines[i])) out.add(i);
    if (!galleryOpenRe.test(lines[i])) continue;
    out.add(i);
    for (let j = i + 1; j < lines.length; j++) {
      if (galleryOpenRe.test(lines[j])) break;
      const inside = galleryCloseRe.test(lines[j]) || !lines[j].trim() || imagesIn(lines[j]).length > 0;
      if (!inside) break;
      out.add(j);
      i = j;
      if (galleryCloseRe.test(lines[j])) break;
    }
  }
  return out;
}

/** A whole-line image, outside code and galleries. */
export interface StandaloneImage extends ImageRef {
  line: number;
}

/** Images alone on their line in the scope, outside code (and, when asked, outside gallery blocks). */
export function standaloneImages(text: string, scope: Range, skipGalleries: boolean): StandaloneImage[] {
  const code = fencedCodeRanges(text);
  const galleryLines = skipGalleries ? galleryBlockLines(text.split('\n')) : new Set<number>();
  const out: StandaloneImage[] = [];
  let at = 0;
  text.split('\n').forEach((line, i) => {
    const from = at;
    at += line.length + 1;
    if (from < scope.from || from > scope.to || galleryLines.has(i)) return;
    if (code.some((r) => r.from <= from && from < r.to)) return;
    const images = imagesIn(line, from);
    if (images.length !== 1 || line.trim() !== line.slice(images[0].from - from, images[0].to - from).trim()) return;
    out.push({ ...images[0], line: i });
  });
  return out;
}

export interface SizeOptions {
  width: number;
  /** Skip images whose natural width is below the target. */
  noEnlarge: boolean;
  /** Also change images that already have a width. */
  overwrite: boolean;
}

export interface SizePlan {
  edits: TidyEdit[];
  skipped: number;
}

/** The width edits for standalone images; `natural` answers a measured width (null: unknown). */
export function imageSizePlan(images: readonly StandaloneImage[], options: SizeOptions, natural: (image: StandaloneImage) => number | null): SizePlan {
  const width = clampWidth(options.width);
  const edits: TidyEdit[] = [];
  let skipped = 0;
  for (const image of images) {
    const layout = parseImageAlt(image.alt);
    const size = natural(image);
    if ((layout.width !== null && !options.overwrite) || (options.noEnlarge && size !== null && size < width)) {
      skipped++;
      continue;
    }
    if (layout.width === width && layout.height === null) continue;
    const change = altChange(image, { ...layout, width, height: null });
    edits.push({ from: change.from, to: change.to, insert: change.insert });
  }
  return { edits, skipped };
}

export interface GalleryPlan {
  edits: TidyEdit[];
  images: number;
  galleries: number;
  columns: number[];
  captionedSkipped: number;
}

const GAP = 8;

/** Columns for a run: ⌊(content width + gap) / (w + gap)⌋ in 2..4, w the average natural width clamped to 140..420. */
export function galleryColumns(widths: readonly (number | null)[], contentWidth: number): number {
  const known = widths.filter((w): w is number => w !== null && w > 0);
  const average = known.length ? known.reduce((a, b) => a + b, 0) / known.length : 320;
  const w = Math.min(420, Math.max(140, average));
  const content = Math.max(280, contentWidth);
  return Math.min(4, Math.max(2, Math.floor((content + GAP) / (w + GAP))));
}

/** Splits a run into galleries of at most two rows, never leaving a single image. */
function chunks<T>(run: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  let rest = run.slice();
  while (rest.length >= 2) {
    let take = Math.min(size, rest.length);
    if (rest.length - take === 1) take--;
    out.push(rest.slice(0, take));
    rest = rest.slice(take);
  }
  return out;
}

/**
 * Wraps runs of two or more consecutive standalone images without a visible
 * caption (blank lines between allowed) into gallery blocks.
 */
export function autoGalleryPlan(text: string, scope: Range, contentWidth: number, natural: (image: StandaloneImage) => number | null): GalleryPlan {
  const images = standaloneImages(text, scope, true);
  const lines = text.split('\n');
  const plan: GalleryPlan = { edits: [], images: 0, galleries: 0, columns: [], captionedSkipped: 0 };
  const runs: StandaloneImage[][] = [];
  let run: StandaloneImage[] = [];
  const flush = () => {
    if (run.length >= 2) runs.push(run);
    run = [];
  };
  for (const image of images) {
    if (showsCaption(parseImageAlt(image.alt), image.embed)) {
      plan.captionedSkipped++;
      flush();
      continue;
    }
    const last = run[run.length - 1];
    const adjacent = last && lines.slice(last.line + 1, image.line).every((l) => !l.trim());
    if (!adjacent) flush();
    run.push(image);
  }
  flush();
  const lineStart = (n: number) => lines.slice(0, n).reduce((a, l) => a + l.length + 1, 0);
  for (const group of runs) {
    const columns = galleryColumns(group.map(natural), contentWidth);
    for (const part of chunks(group, columns * 2)) {
      const first = lineStart(part[0].line);
      const lastLine = part[part.length - 1].line;
      const end = lineStart(lastLine) + lines[lastLine].length;
      plan.edits.push({ from: first, to: first, insert: `${formatGalleryComment(columns, GAP, 'contain', 180, 'start')}\n` });
      plan.edits.push({ from: end, to: end, insert: '\n<!-- /velk-gallery -->' });
      plan.images += part.length;
      plan.galleries++;
      plan.columns.push(columns);
    }
  }
  return plan;
}
