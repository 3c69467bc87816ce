// Text passes that run on a note before the output renderer parses it:
// image URLs with spaces, lenient table delimiter rows, galleries and callout
// bodies without `>` prefixes.

import { fencedLineFlags } from '../markdown/fences';
import { escapeHtml } from './code-highlight';
import { calloutHeadRe } from '../markdown/syntax';
import { scanGalleries } from './image-layout';

/** For each line, whether it lies inside fenced code (fence lines included). */
export const fencedLines = fencedLineFlags;

function codeSpanRanges(line: string): [number, number][] {
  const ranges: [number, number][] = [];
  const runRe = /`+/g;
  for (let m = runRe.exec(line); m; m = runRe.exec(line)) {
    const closeRe = new RegExp(`(?<!\`)\`{${m[0].length}}(?!\`)`, 'g');
    closeRe.lastIndex = m.index + m[0].length;
    const close = closeRe.exec(line);
    if (!close) continue;
    ranges.push([m.index, close.index + close[0].length]);
    runRe.lastIndex = close.index + close[0].length;
  }
  return ranges;
}

const imageRe = /!\[([^\]\n]*)\]\(([^)\n]*)\)/g;
const titleTailRe = /\s+(?:"[^"]*"|'[^']*')\s*$/;

/** `![alt](a b.png)` → `![alt](<a b.png>)`, outside fenced code and code spans. */
export function wrapImageUrlsWithSpaces(text: string): string {
  if (!text.includes('![')) return text;
  const lines = text.split('\n');
  const fenced = fencedLines(lines);
  return lines.map((line, i) => {
    if (fenced[i] || !line.includes('![')) return line;
    const spans = codeSpanRanges(line);
    return line.replace(imageRe, (all, alt: string, target: string, offset: number) => {
      if (spans.some(([from, to]) => offset >= from && offset < to)) return all;
      const trimmed = target.trim();
      if (!trimmed || trimmed.startsWith('<') || !/[ \t\u3000]/.test(trimmed) || titleTailRe.test(trimmed)) return all;
      return `![${alt}](<${trimmed}>)`;
    });
  }).join('\n');
}

const delimiterCellRe = /^( *)(:?)( *)(-+)( *)(:?)( *)$/;

/** Delimiter rows with spaces between colons and dashes are rewritten to the compact form. */
export function normalizeTableDelimiterRows(text: string): string {
  if (!text.includes('|')) return text;
  const lines = text.split('\n');
  for (let i = 1; i < lines.length; i++) {
    const line = lines[i];
    if (!line.includes('|') || line.includes('\\|') || !lines[i - 1].includes('|')) continue;
    const m = /^(\s*\|?)(.*?)(\|?\s*)$/.exec(line)!;
    const cells = m[2].split('|');
    if (!cells.length || !cells.every((c) => delimiterCellRe.test(c))) continue;
    lines[i] = m[1] + cells.map((c) => {
      const d = delimiterCellRe.exec(c)!;
      return `${d[1]}${d[2]}${d[4]}${d[6]}${d[7]}`;
    }).join('|') + m[3];
  }
  return lines.join('\n');
}

/** Valid galleries become HTML blocks of image cells; broken ones stay as they are. */
export function renderGalleries(text: string, resolveUrl?: (src: string) => string): string {
  if (!text.includes('velk-gallery')) return text;
  const lines = text.split('\n');
  const fenced = fencedLines(lines);
  const { galleries } = scanGalleries(text);
  for (const gallery of [...galleries].reverse()) {
    if (!gallery.images.length || fenced[gallery.startLine]) continue;
    const style = `--gallery-columns:${gallery.columns};--gallery-gap:${gallery.gap}px;--gallery-fit:${gallery.fit};`
      + `--gallery-height:${gallery.height}px;--gallery-align:${gallery.align}`;
    const html = [`<div class="md-image-gallery${gallery.fit === 'cover' ? ' is-cover' : ''}" style="${style}">`];
    for (const image of gallery.images) {
      const src = resolveUrl ? resolveUrl(image.src) : image.src;
      let img = `<img src="${escapeHtml(src)}" alt="${escapeHtml(image.alt)}"`;
      if (image.width) img += ` width="${escapeHtml(image.width)}"`;
      if (image.height) img += ` height="${escapeHtml(image.height)}"`;
      html.push(`<span class="md-image-gallery-cell">${img}></span>`);
    }
    html.push('</div>');
    const next = lines[gallery.endLine + 1];
    if (next !== undefined && next.trim()) html.push('');
    lines.splice(gallery.startLine, gallery.endLine - gallery.startLine + 1, ...html);
  }
  return lines.join('\n');
}

const quotedRe = /^ {0,3}>/;
const calloutStartRe = /^ {0,3}>[ \t]*\[![^\]]*\][+-]?(?:[ \t]|$)/;

// A line that is not blank and not quoted right after a quoted line: every
// callout continuation starts with one, so a note without it has nothing to do.
const unquotedAfterQuoteRe = /^ {0,3}>[^\n]*\n(?! {0,3}>)[^\S\n]*\S/m;

/** Lines that follow a callout head without a `>` prefix get one. */
export function continueCallouts(text: string): string {
  if (!text.includes('[!') || !unquotedAfterQuoteRe.test(text)) return text;
  const lines = text.split('\n');
  const fenced = fencedLines(lines);
  let inCallout = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (fenced[i] || !line.trim()) { inCallout = false; continue; }
    if (calloutStartRe.test(line) && calloutHeadRe.exec(line.replace(/^ {0,3}>[ \t]*/, ''))?.[1].trim()) { inCallout = true; continue; }
    if (inCallout && !quotedRe.test(line)) lines[i] = '> ' + line;
  }
  return lines.join('\n');
}

/** All passes, in order. */
export function runPrepasses(text: string, resolveUrl?: (src: string) => string): string {
  return continueCallouts(renderGalleries(normalizeTableDelimiterRows(wrapImageUrlsWithSpaces(text)), resolveUrl));
}
