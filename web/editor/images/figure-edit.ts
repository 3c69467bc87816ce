// Rewriting an image's source from its layout (alignment, size, caption) and the edits of a
// figure: resize, caption, delete, replace.
import type { EditorView } from '@codemirror/view';
import { formatImageAltFields, type ImageLayout } from '../image-layout';

/** How an image is written, to rewrite it. */
export interface ImageBinding {
  kind: 'markdown' | 'wikilink';
  raw: string;
  target: string;
  title: string | null;
  from: number;
}

/**
 * The binding of a drawn image whose `from` is read when used: where its element is now
 * (`position`), else where it was when drawn. A drawing kept while text above it changes
 * would otherwise act on its old place.
 */
export function placedBinding(binding: ImageBinding, position: () => number | null): ImageBinding {
  const { kind, raw, target, title } = binding;
  return { kind, raw, target, title, get from() { return position() ?? binding.from; } };
}

const bracketTarget = (target: string) => (/[\s()]/.test(target) ? `<${target}>` : target);

/** The source of an image with a new layout. */
export function imageSourceText(binding: ImageBinding, layout: ImageLayout): string {
  const fields = formatImageAltFields(layout);
  if (binding.kind === 'wikilink') return fields.length ? `![[${binding.target}|${fields.join('|')}]]` : `![[${binding.target}]]`;
  let alt = fields.join('|');
  if (!layout.caption && fields.length) alt = `|${alt}`;
  const title = binding.title === null ? '' : ` "${binding.title.replace(/"/g, '\\"')}"`;
  return `![${alt}](${bracketTarget(binding.target)}${title})`;
}

/** Where the image's text is now: at its position, else in its line, else the occurrence nearest to it; null when gone. */
export function locateImage(text: string, raw: string, near: number): number | null {
  if (text.startsWith(raw, near)) return near;
  const lineStart = text.lastIndexOf('\n', Math.max(0, near - 1)) + 1;
  const lineEnd = text.indexOf('\n', near);
  const inLine = text.slice(lineStart, lineEnd < 0 ? text.length : lineEnd).indexOf(raw);
  if (inLine >= 0) return lineStart + inLine;
  let best: number | null = null;
  for (let at = text.indexOf(raw); at >= 0; at = text.indexOf(raw, at + 1)) {
    if (best === null || Math.abs(at - near) < Math.abs(best - near)) best = at;
  }
  return best;
}

/** Writes the layout into the note; false when the image's text can no longer be found. */
export function writeImageLayout(view: EditorView, binding: ImageBinding, layout: ImageLayout): boolean {
  const at = locateImage(view.state.doc.toString(), binding.raw, binding.from);
  if (at === null) return false;
  const next = imageSourceText(binding, layout);
  if (next === binding.raw) return true;
  view.dispatch({ changes: { from: at, to: at + binding.raw.length, insert: next }, userEvent: 'input.image' });
  return true;
}

/** Deletes the image: its whole line when it stands alone there, else only its text. */
export function deleteImage(view: EditorView, binding: ImageBinding, userEvent = 'input.image'): boolean {
  const doc = view.state.doc;
  const at = locateImage(doc.toString(), binding.raw, binding.from);
  if (at === null) return false;
  const line = doc.lineAt(at);
  const alone = line.text.trim() === binding.raw;
  const from = alone ? line.from : at;
  const to = alone ? Math.min(doc.length, line.to + 1) : at + binding.raw.length;
  const start = alone && to === line.to && from > 0 ? from - 1 : from;
  view.dispatch({ changes: { from: start, to }, userEvent });
  return true;
}

/** The width a resize drag sets: start plus movement, at most the content width minus 32 (at least 120), in tens, 40…10000. */
export function resizedWidth(start: number, movement: number, contentWidth: number): number {
  const max = Math.max(120, contentWidth - 32);
  const width = Math.min(start + movement, max);
  return Math.min(10000, Math.max(40, Math.round(width / 10) * 10));
}

/** The layout after a caption was typed: an empty caption clears `cap`, a caption on an image without alignment or size sets it. */
export function captionedLayout(layout: ImageLayout, caption: string): ImageLayout {
  const text = caption.trim();
  if (!text) return { ...layout, caption: '', forceCaption: false };
  const bare = layout.align === null && layout.width === null && layout.height === null;
  return { ...layout, caption: text, forceCaption: layout.forceCaption || bare };
}
