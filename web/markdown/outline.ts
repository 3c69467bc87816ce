// Outline notes as text: the front-matter key that makes a note an outline,
// the line model, the structure check (lines off the outline, headings,
// blanks), the blank-line cleanup and the line-by-line conversion.

import { fenceBlocks } from './fences';
import { frontMatterEnd } from './frontmatter';

const TRUE_VALUE = /^velk-outline[ \t]*:[ \t]*(["']?)(?:true|yes|on|1)\1[ \t]*$/i;
const KEY_LINE = /^velk-outline[ \t]*:/;

/** One line read as indentation, marker and content (heading or list item). */
export interface OutlineLine {
  indent: string;
  marker: string;
  kind: 'heading' | 'list';
  content: string;
}

const LINE_RE = /^([ \t]*)(?:(#{1,6})|([-*+]|\d{1,9}[.)]))([ \t]+)(.*)$/;

export function outlineLine(text: string): OutlineLine | null {
  const m = LINE_RE.exec(text);
  if (!m) return null;
  return { indent: m[1]!, marker: (m[2] ?? m[3]!) + m[4]!, kind: m[2] ? 'heading' : 'list', content: m[5]! };
}

function splitLines(text: string): string[] {
  return text.split(/\r?\n/);
}

/** Last line of each fenced block by its opening line; the lines before `from` (front matter) are left out. */
function fenceEnds(lines: readonly string[], from: number): Map<number, number> {
  const body = lines.map((line, k) => (k < from ? '' : line));
  return new Map(fenceBlocks(body).map((block) => [block.open, block.last]));
}

/** Whether the text's front matter sets `velk-outline` to a true value. */
export function isOutlineDocument(text: string): boolean {
  const lines = splitLines(text);
  const end = frontMatterEnd(lines);
  for (let i = 1; i < end; i++) if (TRUE_VALUE.test(lines[i]!.trim())) return true;
  return false;
}

/** The text with the outline key set (`on`) or removed, in the text's own line endings. */
export function setOutlineKey(text: string, on: boolean): string {
  const eol = text.includes('\r\n') ? '\r\n' : '\n';
  const lines = text.split(/\r?\n/);
  const end = frontMatterEnd(lines);
  const keyAt = end < 0 ? -1 : lines.slice(1, end).findIndex((l) => KEY_LINE.test(l)) + 1;
  if (on) {
    if (keyAt > 0) lines[keyAt] = 'velk-outline: true';
    else if (end > 0) lines.splice(end, 0, 'velk-outline: true');
    else return ['---', 'velk-outline: true', '---', ...(text ? ['', text] : [])].join(eol);
    return lines.join(eol);
  }
  if (keyAt <= 0) return text;
  lines.splice(keyAt, 1);
  const closing = end - 1;
  if (lines.slice(1, closing).every((l) => !l.trim())) {
    lines.splice(0, closing + 1);
    if (lines.length > 1 && lines[0] === '') lines.shift();
  }
  return lines.join(eol);
}

export interface OutlineStructure {
  /** 1-based numbers of lines outside the outline. */
  loose: number[];
  headings: number[];
  blanks: number[];
}

const FINE_LINE = /^(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)|^\[[^\]]+\]:|^[!<|]|^\$\$|^---|^\*\*\*|^___|^\[toc\][ \t]*$/i;

/** Where the lines stand against the outline: loose lines, headings and blank lines. */
export function outlineStructure(lines: readonly string[]): OutlineStructure {
  const result: OutlineStructure = { loose: [], headings: [], blanks: [] };
  let i = frontMatterEnd(lines) + 1;
  const fences = fenceEnds(lines, i);
  const blanks: number[] = [];
  for (; i < lines.length; i++) {
    const line = lines[i]!;
    const fenceEnd = fences.get(i);
    if (fenceEnd !== undefined) {
      i = fenceEnd;
      continue;
    }
    if (line === '$$') {
      i++;
      while (i < lines.length && !lines[i]!.startsWith('$$')) i++;
      continue;
    }
    if (!line.trim()) blanks.push(i);
    else if (/^[ \t]/.test(line)) continue;
    else if (/^#{1,6}(?:[ \t]|$)/.test(line)) result.headings.push(i + 1);
    else if (!FINE_LINE.test(line)) result.loose.push(i + 1);
  }
  for (const b of blanks) {
    let above = b - 1;
    while (above >= 0 && !lines[above]!.trim()) above--;
    let below = b + 1;
    while (below < lines.length && !lines[below]!.trim()) below++;
    const ordered = below < lines.length ? /^[ \t]*(\d{1,9})[.)][ \t]/.exec(lines[below]!) : null;
    const tableThenList = above >= 0 && lines[above]!.includes('|') && ordered !== null && Number(ordered[1]) >= 2;
    if (!tableThenList) result.blanks.push(b + 1);
  }
  return result;
}

export interface TextRange {
  from: number;
  to: number;
}

/** The ranges that delete the blank lines (all but line `keep`, 1-based; 0 keeps none). */
export function outlineBlankRanges(lines: readonly string[], keep = 0): TextRange[] {
  const starts: number[] = [];
  let offset = 0;
  for (const line of lines) {
    starts.push(offset);
    offset += line.length + 1;
  }
  const total = offset - 1;
  const blanks = outlineStructure(lines).blanks.filter((n) => n !== keep);
  const ranges: TextRange[] = [];
  for (let k = 0; k < blanks.length;) {
    let last = k;
    while (last + 1 < blanks.length && blanks[last + 1] === blanks[last]! + 1) last++;
    const first = blanks[k]!;
    const end = blanks[last]!;
    if (first === 1) ranges.push({ from: 0, to: end < lines.length ? starts[end]! : total });
    else if (end === lines.length) ranges.push({ from: starts[first - 2]! + lines[first - 2]!.length, to: total });
    else ranges.push({ from: starts[first - 1]!, to: starts[end]! });
    k = last + 1;
  }
  return ranges;
}

/** A conversion's start: the line ending, the lines, and the output holding the copied front matter. */
function startConversion(text: string): { eol: string; lines: string[]; out: string[] } {
  const lines = splitLines(text);
  const end = frontMatterEnd(lines);
  return { eol: text.includes('\r\n') ? '\r\n' : '\n', lines, out: end > 0 ? lines.slice(0, end + 1) : [] };
}

/**
 * Copies the fenced or `$$` block opening at line `i` with `pad` in front of each
 * line (less `strip` leading characters); answers the index of its last line.
 */
function copyBlock(lines: readonly string[], i: number, pad: string, out: string[], strip = 0, fenceEnd?: number): number {
  const cut = (line: string) => line.slice(Math.min(strip, indentOf(line).length));
  out.push(pad + cut(lines[i]!));
  for (i++; i < lines.length; i++) {
    if (fenceEnd !== undefined && i > fenceEnd) return i - 1;
    out.push(pad + cut(lines[i]!));
    if (fenceEnd === undefined && lines[i]!.trim().startsWith('$$')) break;
  }
  return i;
}

/**
 * The text turned into an outline line by line (front matter and blocks kept);
 * `keepHeadingMarks` writes headings as `- ## Title`.
 */
export function convertToOutline(text: string, keepHeadingMarks = false): string {
  const { eol, lines, out } = startConversion(text);
  let i = out.length;
  const fences = fenceEnds(lines, i);
  const open: number[] = [];
  const pad = () => '  '.repeat(open.length);
  for (; i < lines.length; i++) {
    const line = lines[i]!;
    if (fences.has(i) || line.trim() === '$$') {
      i = copyBlock(lines, i, pad(), out, 0, fences.get(i));
      continue;
    }
    if (!line.trim()) continue;
    const heading = /^[ \t]{0,3}(#{1,6})[ \t]+(.*?)[ \t#]*$/.exec(line);
    if (heading) {
      const level = heading[1]!.length;
      while (open.length && open[open.length - 1]! >= level) open.pop();
      out.push(`${pad()}- ${keepHeadingMarks ? `${heading[1]} ` : ''}${heading[2]}`);
      open.push(level);
      continue;
    }
    const kept = /^[ \t]*(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)|^[ \t]*[!<|]|^[ \t]*(?:\*\*\*|---|___)[ \t*_-]*$|^[ \t]*\[toc\][ \t]*$/i.test(line);
    out.push(kept ? pad() + line : `${pad()}- ${line.trim()}`);
  }
  return out.join(eol) + (/\n$/.test(text) && out.length ? eol : '');
}

const LIST_LINE = /^([ \t]*)(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;
const KEPT_BLOCK_LINE = /^[ \t]*(?:[!<|>]|\$\$|<!--|%%|(?:\*\*\*|---|___)[ \t*_-]*$|\[toc\][ \t]*$)/i;
const DEFINITION_LINE = /^\[(?:\^[^\]]+|[^\]]+)\]:/;

/**
 * The whole note tidied into an outline: headings nest by their level above the
 * note's smallest one (written `- ## Title` with `keepHeadingMarks`), what stands
 * under a heading nests one level deeper, a paragraph becomes one bullet with its
 * further lines as continuation lines, lists are re-indented into a tree, blocks
 * are indented under their heading, and front matter and definitions stay as they are.
 */
export function tidyIntoOutline(text: string, keepHeadingMarks = false): string {
  const { eol, lines, out } = startConversion(text);
  let i = out.length;
  const fences = fenceEnds(lines, i);
  const levels = lines.slice(i).map((l) => /^[ \t]{0,3}(#{1,6})[ \t]/.exec(l)?.[1]!.length ?? 7);
  const lowest = Math.min(...levels);
  let depth = 0;
  let listStack: number[] = [];
  let paragraph = false;
  const pad = (extra = 0) => '  '.repeat(depth + extra);
  for (; i < lines.length; i++) {
    const line = lines[i]!;
    if (!line.trim()) {
      paragraph = false;
      continue;
    }
    if (fences.has(i) || line.trim() === '$$') {
      i = copyBlock(lines, i, pad(), out, indentOf(line).length, fences.get(i));
      paragraph = false;
      continue;
    }
    const heading = /^[ \t]{0,3}(#{1,6})[ \t]+(.*?)[ \t#]*$/.exec(line);
    if (heading) {
      const level = heading[1]!.length;
      depth = level - lowest;
      out.push(`${pad()}- ${keepHeadingMarks ? `${heading[1]} ` : ''}${heading[2]}`);
      depth += 1;
      listStack = [];
      paragraph = false;
      continue;
    }
    if (DEFINITION_LINE.test(line)) {
      out.push(line);
      paragraph = false;
      continue;
    }
    const list = LIST_LINE.exec(line);
    if (list) {
      const width = list[1]!.replace(/\t/g, '    ').length;
      while (listStack.length && listStack[listStack.length - 1]! > width) listStack.pop();
      if (!listStack.length || listStack[listStack.length - 1]! < width) listStack.push(width);
      out.push(pad(listStack.length - 1) + line.trimStart());
      paragraph = false;
      continue;
    }
    if (/^[ \t]/.test(line) && listStack.length) {
      out.push(pad(listStack.length) + line.trim());
      continue;
    }
    if (KEPT_BLOCK_LINE.test(line)) {
      out.push(pad() + line.trimStart());
      paragraph = false;
      continue;
    }
    listStack = [];
    out.push(paragraph ? `${pad(1)}${line.trim()}` : `${pad()}- ${line.trim()}`);
    paragraph = true;
  }
  return out.join(eol) + (/\n$/.test(text) && out.length ? eol : '');
}

/** The leading spaces and tabs of a line. */
export function indentOf(line: string): string {
  return /^[ \t]*/.exec(line)![0];
}
