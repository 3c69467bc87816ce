// The text a tidy pass never changes: front matter at the document start,
// fenced code, display and inline math, inline code, wiki links, link
// destinations, HTML tags and comments, and http(s) URLs.

import { fenceBlocks } from '../../markdown/fences';
import { frontMatterRange } from '../../markdown/frontmatter';

export interface Range {
  from: number;
  to: number;
}

/** The end (offset after its last line) of a front matter block starting the text, or 0. */
function frontMatterEnd(text: string): number {
  const range = frontMatterRange(text);
  if (range) return range.end > range.closeFrom && text[range.end - 1] === '\n' ? range.end - 1 : range.end;
  // TOML front matter, which tidying leaves alone too.
  const first = /^[^\n]*/.exec(text)![0];
  if (!/^\+\+\+[ \t]*$/.test(first)) return 0;
  const close = /^\+\+\+[ \t]*$/;
  let at = first.length + 1;
  while (at <= text.length) {
    const end = text.indexOf('\n', at);
    const line = text.slice(at, end < 0 ? text.length : end);
    if (close.test(line)) return end < 0 ? text.length : end;
    if (end < 0) break;
    at = end + 1;
  }
  return 0;
}

/** Fenced code blocks from offset `start` (a line start) on; an unclosed one runs to the end of its container. */
function fencedCode(text: string, start: number, out: Range[]): Range[] {
  const lines = text.split('\n');
  const starts: number[] = [];
  let at = 0;
  for (const line of lines) { starts.push(at); at += line.length + 1; }
  const body = lines.map((line, i) => (starts[i]! < start ? '' : line));
  for (const block of fenceBlocks(body)) {
    out.push({ from: starts[block.open]!, to: starts[block.last]! + lines[block.last]!.length });
  }
  return out;
}

/** The fenced code blocks of a text. */
export function fencedCodeRanges(text: string): Range[] {
  return fencedCode(text, 0, []);
}

const INLINE_PATTERNS: readonly RegExp[] = [
  /<!--[\s\S]*?(?:-->|$)/g,
  /\$\$[\s\S]*?(?:\$\$|$)/g,
  /(`+)[\s\S]*?\1/g,
  /\$(?=\S)[^$\n]*?\S\$|\$[^\s$]\$/g,
  /\[\[[^\]\n]*\]\]/g,
  /\]\([^)\n]*\)/g,
  /<\/?[A-Za-z][^<>\n]*>|<![A-Za-z][^<>\n]*>/g,
  /https?:\/\/[^\s<>()[\]]+/g,
];

/** Merges sorted-by-start ranges that touch or overlap. */
function merge(ranges: Range[]): Range[] {
  ranges.sort((a, b) => a.from - b.from || a.to - b.to);
  const out: Range[] = [];
  for (const r of ranges) {
    const last = out[out.length - 1];
    if (last && r.from <= last.to) last.to = Math.max(last.to, r.to);
    else out.push({ ...r });
  }
  return out;
}

/** The protected ranges of a whole document, sorted and merged. */
export function protectedRanges(text: string): Range[] {
  const ranges: Range[] = [];
  const front = frontMatterEnd(text);
  if (front) ranges.push({ from: 0, to: front });
  const blocks = merge(fencedCode(text, front ? front + 1 : 0, ranges.slice()));
  // Inline constructs are looked for outside code blocks only.
  const found = blocks.slice();
  let start = 0;
  for (const gap of [...blocks, { from: text.length, to: text.length }]) {
    const part = text.slice(start, gap.from);
    for (const pattern of INLINE_PATTERNS) {
      for (const m of part.matchAll(pattern)) {
        if (m[0].length) found.push({ from: start + m.index, to: start + m.index + m[0].length });
      }
    }
    start = gap.to;
  }
  return merge(found);
}

/** Answers whether a range overlaps protected text (`ranges` sorted and merged). */
export class Protection {
  constructor(readonly ranges: readonly Range[]) {}

  static of(text: string): Protection {
    return new Protection(protectedRanges(text));
  }

  /** The first range ending after `pos`. */
  private firstAfter(pos: number): number {
    let lo = 0;
    let hi = this.ranges.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.ranges[mid].to <= pos) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  /** Whether the character at `pos` is protected. */
  at(pos: number): boolean {
    const r = this.ranges[this.firstAfter(pos)];
    return r !== undefined && r.from <= pos;
  }

  /** Whether any character in [from, to) is protected; for an empty range, whether `from` lies inside. */
  overlaps(from: number, to: number): boolean {
    if (from === to) return this.at(from) && this.ranges[this.firstAfter(from)].from < from;
    const r = this.ranges[this.firstAfter(from)];
    return r !== undefined && r.from < to;
  }
}
