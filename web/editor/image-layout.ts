// Image layout fields in alt texts, the caption-numbering comment and galleries.

import { fencedLineFlags } from '../markdown/fences';

export type ImageAlign = 'left' | 'center' | 'right';

export interface ImageLayout {
  caption: string;
  align: ImageAlign | null;
  width: number | null;
  height: number | null;
  hideCaption: boolean;
  forceCaption: boolean;
}

const clampSize = (n: number) => Math.min(10000, Math.max(40, Math.round(n)));

/** Read layout fields from the `|`-separated parts of an alt text. */
export function parseImageAltFields(fields: readonly string[]): ImageLayout {
  const layout: ImageLayout = { caption: '', align: null, width: null, height: null, hideCaption: false, forceCaption: false };
  const caption: string[] = [];
  for (const raw of fields) {
    const field = raw.trim();
    if (!field) continue;
    const lower = field.toLowerCase();
    const size = /^(\d{1,5})(?:x(\d{1,5}))?$/.exec(field);
    if (lower === 'nocap') layout.hideCaption = true;
    else if (lower === 'cap') layout.forceCaption = true;
    else if (lower === 'left' || lower === 'center' || lower === 'right') layout.align = lower;
    else if (size) {
      layout.width = clampSize(Number(size[1]));
      layout.height = size[2] === undefined ? null : clampSize(Number(size[2]));
    } else caption.push(field);
  }
  layout.caption = caption.join('|');
  return layout;
}

/** Split an alt text into its fields and read them. */
export function parseImageAlt(alt: string): ImageLayout {
  return parseImageAltFields(alt.split('|'));
}

/** The fields of a layout, in the order caption, alignment, size, cap, nocap. */
export function formatImageAltFields(layout: ImageLayout): string[] {
  const fields: string[] = [];
  if (layout.caption) fields.push(layout.caption);
  if (layout.align) fields.push(layout.align);
  if (layout.width !== null) fields.push(layout.height !== null ? `${layout.width}x${layout.height}` : `${layout.width}`);
  if (layout.forceCaption) fields.push('cap');
  if (layout.hideCaption) fields.push('nocap');
  return fields;
}

/** Whether the caption of an image is shown (wiki embeds always show a non-empty caption). */
export function showsCaption(layout: ImageLayout, isEmbed: boolean): boolean {
  if (!layout.caption || layout.hideCaption) return false;
  return isEmbed || layout.align !== null || layout.width !== null || layout.height !== null || layout.forceCaption;
}

// ---------------------------------------------------------------------------
// Caption numbering

export interface CaptionSettings {
  enabled: boolean;
  start: number;
  prefix: string;
  separator: string;
}

export const defaultCaptionSettings: Readonly<CaptionSettings> = { enabled: false, start: 1, prefix: '图', separator: '·' };

const captionCommentRe = /^[ \t]*<!--[ \t]*velk-caption\b(.*?)-->[ \t]*$/m;

/** Parse `name=value`, `name="value"`, `name='value'` attributes. */
export function parseCommentAttributes(text: string): Map<string, string> {
  const attrs = new Map<string, string>();
  const re = /([\w-]+)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"']*))/g;
  for (let m = re.exec(text); m; m = re.exec(text)) attrs.set(m[1].toLowerCase(), m[2] ?? m[3] ?? m[4]);
  return attrs;
}

function captionPart(value: string | undefined, fallback: string, max: number): string {
  if (value === undefined) return fallback;
  const v = value.trim();
  if (v === '' || v === 'none' || v === 'off' || v === '空') return '';
  return Array.from(v).slice(0, max).join('');
}

/** The caption numbering settings of a note (its first `velk-caption` comment line). */
export function parseCaptionComment(text: string): CaptionSettings {
  const m = captionCommentRe.exec(text);
  if (!m) return { ...defaultCaptionSettings };
  const attrs = parseCommentAttributes(m[1]);
  const number = attrs.get('number')?.trim().toLowerCase();
  const startValue = Number(attrs.get('start'));
  return {
    enabled: !(number === 'off' || number === 'false' || number === '0'),
    start: attrs.has('start') && Number.isFinite(startValue) && attrs.get('start')!.trim() !== ''
      ? Math.min(9999, Math.max(0, Math.round(startValue))) : 1,
    prefix: captionPart(attrs.get('prefix'), defaultCaptionSettings.prefix, 40),
    separator: captionPart(attrs.get('sep') ?? attrs.get('separator'), defaultCaptionSettings.separator, 20),
  };
}

export function formatCaptionComment(settings: CaptionSettings): string {
  const q = (s: string) => s.replace(/"/g, "'");
  return `<!-- velk-caption number=${settings.enabled ? 'on' : 'off'} start=${settings.start}`
    + ` prefix="${q(settings.prefix)}" sep="${q(settings.separator)}" -->`;
}

/** The label of captioned image `index` (counted from 0), e.g. "图 1". */
export function captionLabel(settings: CaptionSettings, index: number): string {
  return [settings.prefix.trim(), settings.enabled ? String(settings.start + index) : ''].filter(Boolean).join(' ');
}

/** The caption shown for image `index`: label, separator and caption. */
export function captionText(settings: CaptionSettings, index: number, caption: string): string {
  const label = captionLabel(settings, index);
  if (!label) return caption;
  if (!caption) return label;
  return [label, settings.separator, caption].filter(Boolean).join(' ');
}

// ---------------------------------------------------------------------------
// Galleries

export type GalleryFit = 'contain' | 'cover';
export type GalleryAlign = 'start' | 'center' | 'end';

export interface GallerySettings {
  columns: number;
  gap: number;
  fit: GalleryFit;
  height: number;
  align: GalleryAlign;
}

export interface GalleryImage {
  src: string;
  alt: string;
  width: string | null;
  height: string | null;
  line: number;
  /** Whether the image is a wiki embed `![[…]]`. */
  embed: boolean;
}

export interface Gallery extends GallerySettings {
  startLine: number;
  endLine: number;
  images: GalleryImage[];
}

export type GalleryProblem = 'orphan-end' | 'nested-start' | 'invalid-content' | 'missing-end';

export interface BrokenGallery {
  startLine: number;
  line: number;
  reason: GalleryProblem;
}

const clampInt = (v: string | undefined, def: number, lo: number, hi: number) => {
  const n = Number(v);
  return v === undefined || v.trim() === '' || !Number.isFinite(n) ? def : Math.min(hi, Math.max(lo, Math.round(n)));
};

export function parseGalleryComment(attributes: string): GallerySettings {
  const attrs = parseCommentAttributes(attributes);
  const align = (attrs.get('align') ?? '').toLowerCase();
  return {
    columns: clampInt(attrs.get('columns'), 2, 1, 6),
    gap: clampInt(attrs.get('gap'), 8, 0, 48),
    height: clampInt(attrs.get('height'), 180, 80, 400),
    fit: (attrs.get('fit') ?? '').toLowerCase() === 'cover' ? 'cover' : 'contain',
    align: align === 'center' ? 'center' : align === 'end' || align === 'bottom' || align === 'bottom-center' ? 'end' : 'start',
  };
}

export function formatGalleryComment(columns: number, gap: number, fit: GalleryFit, height: number, align: GalleryAlign): string {
  let text = `<!-- velk-gallery columns=${columns} gap=${gap}`;
  if (fit === 'cover') text += ` fit=cover height=${height}`;
  if (align !== 'start') text += ` align=${align}`;
  return text + ' -->';
}

/** How an image added to a gallery is written. */
export function galleryImageLine(src: string): string {
  const isUrl = /^[a-z][a-z0-9+.-]*:/i.test(src) && !/^data:(?!image\/)/i.test(src);
  return isUrl || src.startsWith('//') ? `![](${src})` : `![[${src}]]`;
}

export const galleryOpenRe = /^\s*<!--\s*velk-gallery\b(.*?)-->\s*$/;
export const galleryCloseRe = /^\s*<!--\s*\/velk-gallery\s*-->\s*$/;
const markdownImageLineRe = /^\s*!\[([^\]]*)\]\(\s*(<[^>]*>|[^\s)]+)(?:\s+(?:"[^"]*"|'[^']*'))?\s*\)\s*$/;
const embedImageLineRe = /^\s*!\[\[([^\]|]+)(?:\|([^\]]*))?\]\]\s*$/;

function galleryImage(line: string, index: number): GalleryImage | null {
  const md = markdownImageLineRe.exec(line);
  const embed = md ? null : embedImageLineRe.exec(line);
  const m = md ?? embed;
  if (!m) return null;
  const fields = (md ? m[1] : m[2] ?? '').split('|').map((f) => f.trim()).filter(Boolean);
  let width: string | null = null, height: string | null = null;
  const caption: string[] = [];
  for (const f of fields) {
    const size = /^(\d{1,5})(?:x(\d{1,5}))?$/.exec(f);
    if (size) { width = size[1]; height = size[2] ?? null; } else if (!/^(left|center|right|cap|nocap)$/i.test(f)) caption.push(f);
  }
  const src = md ? m[2].replace(/^<|>$/g, '') : m[1].trim();
  return { src, alt: caption.join('|'), width, height, line: index, embed: !md };
}

/** Find galleries in the lines of a note (optionally only those starting in [from, to)). */
export function scanGalleries(text: string, range?: { from: number; to: number }): { galleries: Gallery[]; broken: BrokenGallery[] } {
  const lines = text.split('\n');
  const galleries: Gallery[] = [];
  const broken: BrokenGallery[] = [];
  const fenced = fencedLineFlags(lines);
  let open: { start: number; settings: GallerySettings; images: GalleryImage[]; invalid: number } | null = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (fenced[i] && !open) continue;
    const start = galleryOpenRe.exec(line);
    if (start) {
      if (open) broken.push({ startLine: open.start, line: i, reason: 'nested-start' });
      open = { start: i, settings: parseGalleryComment(start[1]), images: [], invalid: -1 };
      continue;
    }
    if (galleryCloseRe.test(line)) {
      if (!open) broken.push({ startLine: i, line: i, reason: 'orphan-end' });
      else if (open.invalid >= 0) broken.push({ startLine: open.start, line: open.invalid, reason: 'invalid-content' });
      else galleries.push({ ...open.settings, startLine: open.start, endLine: i, images: open.images });
      open = null;
      continue;
    }
    if (!open || !line.trim()) continue;
    const image = galleryImage(line, i);
    if (image) open.images.push(image);
    else if (open.invalid < 0) open.invalid = i;
  }
  if (open) broken.push({ startLine: open.start, line: lines.length - 1, reason: 'missing-end' });
  const inRange = (line: number) => !range || (line >= range.from && line < range.to);
  return {
    galleries: galleries.filter((g) => inRange(g.startLine)),
    broken: broken.filter((b) => inRange(b.startLine)),
  };
}
