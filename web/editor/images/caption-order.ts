// Figure numbering in the live editor: with a `velk-caption` comment that switches numbering
// on, every captioned image standing alone on its line outside galleries gets the next number
// ("图 1 ·" before its caption). The order is computed once per document version.
import type { EditorState, Text } from '@codemirror/state';
import { captionLabel, parseCaptionComment, parseImageAlt, scanGalleries, showsCaption, type CaptionSettings, type Gallery } from '../image-layout';
import { fencedLineFlags } from '../../markdown/fences';
import { frontMatterEnd } from '../../markdown/frontmatter';
import { findWikiLinks } from '../links/wiki-syntax';
import { isImagePath } from '../../workspace';
import { galleryField } from './galleries';
import { isNoteTarget, parseMarkdownImage } from './image-decorations';

export interface CaptionOrder {
  settings: CaptionSettings;
  /** Line start → index (from 0) of each numbered image. */
  index: ReadonlyMap<number, number>;
}

const linePrefixRe = /^(?:[ \t>]*>[ \t]?)?[ \t]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)?/;

/** The image written alone on a line; null for anything else (a linked image shows inline, unnumbered). */
function lineImage(line: string): { layout: ReturnType<typeof parseImageAlt>; embed: boolean } | null {
  const body = line.slice(linePrefixRe.exec(line)![0].length).trim();
  if (body.startsWith('![[')) {
    const link = findWikiLinks(body)[0];
    if (!link?.embed || link.from !== 0 || link.to !== body.length || !isImagePath(link.path)) return null;
    return { layout: parseImageAlt(link.alias ?? ''), embed: true };
  }
  const image = body.startsWith('![') ? parseMarkdownImage(body) : null;
  // `![a](b) and ![c](d)` reads as one image with the source "b) and ![c](d": a source outside
  // angle brackets holds no parentheses.
  const bracketed = /\]\(\s*</.test(body);
  if (!image || !image.src.trim() || isNoteTarget(image.src) || (!bracketed && /[()]/.test(image.src))) return null;
  return { layout: parseImageAlt(image.alt), embed: false };
}

/** The numbered images of a note: line start → index, for captioned whole-line images outside `galleries`. */
export function numberedImages(doc: Text, galleries: readonly Gallery[]): Map<number, number> {
  const inGallery = new Set<number>();
  for (const g of galleries) for (let n = g.startLine; n <= g.endLine; n++) inGallery.add(n);
  const index = new Map<number, number>();
  const lines = doc.toJSON();
  const fenced = fencedLineFlags(lines);
  for (let n = frontMatterEnd(lines) + 2; n <= doc.lines; n++) {
    const line = doc.line(n);
    if (fenced[n - 1]) continue;
    if (inGallery.has(n - 1) || !line.text.includes('![')) continue;
    const image = lineImage(line.text);
    if (image && showsCaption(image.layout, image.embed)) index.set(line.from, index.size);
  }
  return index;
}

const orders = new WeakMap<Text, CaptionOrder | null>();

/** The numbering of the state's document; null when the note has numbering off (or no comment). */
export function captionOrder(state: EditorState): CaptionOrder | null {
  const known = orders.get(state.doc);
  if (known !== undefined) return known;
  let order: CaptionOrder | null = null;
  const text = state.doc.toString();
  if (text.includes('velk-caption')) {
    const settings = parseCaptionComment(text);
    if (settings.enabled) {
      const galleries = state.field(galleryField, false)?.galleries ?? scanGalleries(text).galleries;
      order = { settings, index: numberedImages(state.doc, galleries) };
    }
  }
  orders.set(state.doc, order);
  return order;
}

/** What stands before the caption of numbered image `index`: the label and the separator ("图 1 ·"); "" without a label. */
export function captionLead(settings: CaptionSettings, index: number): string {
  const label = captionLabel(settings, index);
  return label ? [label, settings.separator].filter(Boolean).join(' ') : '';
}
