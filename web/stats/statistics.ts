// Word counts and document statistics. Every CJK character is a word of its own; the rest of
// the text is counted in runs of letters and digits after the Markdown syntax is cleaned away.

import { fenceDelimiterLines, quoteRunEnd } from '../markdown/fences';
import { withoutFrontMatter } from '../markdown/frontmatter';

export interface TextStatistics {
  words: number;
  /** Code points without line breaks. */
  characters: number;
  /** Code points without whitespace. */
  charactersNoSpaces: number;
  /** Non-blank blocks separated by blank lines (counted on the raw text). */
  paragraphs: number;
  /** Lines of the raw text; 0 for an empty text. */
  lines: number;
  minutes: number;
}

export const DEFAULT_READING_SPEED = 230;
export const MIN_READING_SPEED = 50;

const HTML_COMMENT = /<!--[\s\S]*?-->/g;
const IMAGE_OR_LINK = /!?\[([^\]]*)\]\([^)]*\)/g;
const WIKI_LINK = /!?\[\[([^\]|#]*)(?:#[^\]|]*)?(?:\|([^\]]*))?\]\]/g;
const REFERENCE_DEFINITION = /^ {0,3}\[[^\]]+\]:\s+\S.*$/gm;
const HTML_TAG = /<\/?[A-Za-z][^>]*>/g;
// A quote's markers are matched as a run of `>`, spaces and tabs and cut back to the markers in code
// (`quoteRunEnd`): the quantified group `(?:>[ \t]?)+` is slow in the web view on long marker runs.
const LINE_MARKS = /^ {0,3}(?:#{1,6}[ \t]+|>[> \t]*|[-*+][ \t]+(?:\[[ xX]\][ \t]+)?|\d+[.)][ \t]+)/gm;

/** A text without the heading, quote and list markers at its line starts. */
export function withoutLineMarks(text: string): string {
  return text.replace(LINE_MARKS, (mark) => {
    const quote = mark.indexOf('>');
    return quote < 0 ? '' : mark.slice(quoteRunEnd(mark, quote));
  });
}
const TABLE_SEPARATOR = /^[ \t]*\|?[ \t]*:?-{2,}:?[ \t]*(?:\|[ \t]*:?-{2,}:?[ \t]*)*\|?[ \t]*$/gm;
const STRAY_MARKS = /[*_~=`|$\\]/g;
const CJK = /[\u3040-\u30FF\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF\uAC00-\uD7AF]/g;
const WORD = /[\p{L}\p{N}][\p{L}\p{N}'’_-]*/gu;

/** The text a reader reads: front matter, fences, link targets, tags and marks removed. */
export function readableText(raw: string): string {
  const lines = withoutFrontMatter(raw).split('\n');
  const fences = fenceDelimiterLines(lines);
  const kept = lines.map((line, i) => (fences.has(i) ? '' : line)).join('\n')
    .replace(HTML_COMMENT, '')
    .replace(WIKI_LINK, (_m, target: string, label?: string) => label ?? target)
    .replace(IMAGE_OR_LINK, '$1')
    .replace(REFERENCE_DEFINITION, '')
    .replace(HTML_TAG, '');
  return withoutLineMarks(kept)
    .replace(TABLE_SEPARATOR, '')
    .replace(STRAY_MARKS, '');
}

/** CJK characters and other words of an already cleaned text. */
function wordParts(clean: string): { cjk: number; other: number } {
  let cjk = 0;
  const rest = clean.replace(CJK, () => {
    cjk++;
    return ' ';
  });
  const other = rest.match(WORD)?.length ?? 0;
  return { cjk, other };
}

/** Words of a Markdown text (each CJK character one word). */
export function countWords(raw: string): number {
  const { cjk, other } = wordParts(readableText(raw));
  return cjk + other;
}

export function readingMinutes(cjk: number, other: number, speed: number): number {
  if (cjk + other === 0) return 0;
  const pace = Math.max(MIN_READING_SPEED, Number.isFinite(speed) ? speed : DEFAULT_READING_SPEED);
  return Math.max(1, Math.round((other + cjk / 2) / pace));
}

export function textStatistics(raw: string, speed = DEFAULT_READING_SPEED): TextStatistics {
  const { cjk, other } = wordParts(readableText(raw));
  let characters = 0;
  let charactersNoSpaces = 0;
  for (const ch of raw) {
    if (ch === '\n' || ch === '\r') continue;
    characters++;
    if (!/\s/.test(ch)) charactersNoSpaces++;
  }
  const paragraphs = raw.split(/\r?\n[ \t]*\r?\n/).filter((block) => block.trim() !== '').length;
  const lines = raw === '' ? 0 : raw.split(/\r\n|\r|\n/).length;
  return { words: cjk + other, characters, charactersNoSpaces, paragraphs, lines, minutes: readingMinutes(cjk, other, speed) };
}

/** "1023 B", "1.0 KB", "2.5 MB"; "—" for nothing. */
export function formatSize(bytes: number): string {
  if (!(bytes > 0)) return '—';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}
