// Areas of a note a workspace-wide replace leaves alone: front matter, code, link targets,
// comments and the dialect's own markers. A mask flags every character of such an area; a
// range is excluded when any of its characters is flagged.

export interface ReplaceExclusions {
  frontmatter?: boolean;
  code?: boolean;
  links?: boolean;
  comments?: boolean;
  syntax?: boolean;
}

import { fenceBlocks } from '../markdown/fences';
import { frontMatterEnd as frontMatterClose } from '../markdown/frontmatter';

interface Line {
  start: number;
  end: number;
  text: string;
}

function linesOf(text: string): Line[] {
  const out: Line[] = [];
  let start = 0;
  for (;;) {
    const nl = text.indexOf('\n', start);
    const end = nl < 0 ? text.length : nl;
    out.push({ start, end, text: text.slice(start, end).replace(/\r$/, '') });
    if (nl < 0) return out;
    start = nl + 1;
  }
}

/** Fenced blocks as [first line, last line, closing line or -1]; an unclosed fence runs to the end of its container. */
function fencedBlocks(lines: readonly Line[]): [number, number, number][] {
  return fenceBlocks(lines.map((line) => line.text)).map((block) => [block.open, block.last, block.close]);
}

function flag(mask: Uint8Array, from: number, to: number): void {
  mask.fill(1, Math.max(0, from), Math.min(mask.length, to));
}

function flagMatches(mask: Uint8Array, text: string, re: RegExp, group?: (m: RegExpExecArray) => [number, number] | null): void {
  for (const m of text.matchAll(re)) {
    const range = group ? group(m as RegExpExecArray) : [m.index!, m.index! + m[0].length] as [number, number];
    if (range) flag(mask, range[0], range[1]);
  }
}

function frontMatterEnd(lines: readonly Line[]): number {
  const close = frontMatterClose(lines.map((line) => line.text));
  return close < 0 ? -1 : lines[close]!.end;
}

function flagInlineCode(mask: Uint8Array, text: string, fenced: Uint8Array): void {
  const runs = /(?<!\\)`+/g;
  for (let m = runs.exec(text); m; m = runs.exec(text)) {
    if (fenced[m.index]) continue;
    const ticks = m[0];
    const closer = new RegExp(`(?<!\`)${ticks}(?!\`)`, 'g');
    closer.lastIndex = m.index + ticks.length;
    const close = closer.exec(text);
    const blank = text.slice(m.index, close?.index ?? 0).search(/\n[ \t]*\n/);
    if (!close || blank >= 0) continue;
    flag(mask, m.index, close.index + ticks.length);
    runs.lastIndex = close.index + ticks.length;
  }
}

/** A callout's quote markers (group 1) and its `[!name]` mark (group 2) at a line start. */
export const calloutMarkRe = /^([\s>]*>\s*)(\[![^\]\n]+\][+-]?)/;

/** One flag per character of the text: 1 where a replace must not touch it. */
export function exclusionMask(text: string, ex: ReplaceExclusions): Uint8Array {
  const mask = new Uint8Array(text.length);
  const lines = linesOf(text);
  const blocks = fencedBlocks(lines);
  if (ex.frontmatter) {
    const end = frontMatterEnd(lines);
    if (end > 0) flag(mask, 0, end);
  }
  if (ex.code) {
    const fenced = new Uint8Array(text.length);
    for (const [a, b] of blocks) flag(fenced, lines[a]!.start, lines[b]!.end);
    mask.set(fenced.map((v, i) => v | mask[i]!));
    flagInlineCode(mask, text, fenced);
  }
  if (ex.links) {
    flagMatches(mask, text, /!?\[\[([^\]|\n]*)/g, (m) => [m.index + m[0].length - m[1]!.length, m.index + m[0].length]);
    flagMatches(mask, text, /\]\(([^)\n]*)\)/g, (m) => [m.index + 2, m.index + 2 + m[1]!.length]);
    flagMatches(mask, text, /(?:https?:\/\/|www\.)[^\s<>()[\]]+/g);
  }
  if (ex.comments) {
    flagMatches(mask, text, /<!--[\s\S]*?(?:-->|$)/g);
    flagMatches(mask, text, /%%[\s\S]*?(?:%%|$)/g);
  }
  if (ex.syntax) {
    for (const [a, , close] of blocks) {
      flag(mask, lines[a]!.start, lines[a]!.end);
      if (close >= 0) flag(mask, lines[close]!.start, lines[close]!.end);
    }
    for (const line of lines) {
      if (/^\s*<!--\s*\/?velk-gallery\b.*-->\s*$/.test(line.text)) flag(mask, line.start, line.end);
      const callout = calloutMarkRe.exec(line.text);
      if (callout) flag(mask, line.start + callout[1]!.length, line.start + callout[0].length);
      const block = /(?:^|\s)(\^[A-Za-z0-9-]+)\s*$/.exec(line.text);
      if (block) flag(mask, line.start + block.index + block[0].indexOf('^'), line.end);
    }
    flagMatches(mask, text, /\^\[[^\]\n]*\]/g);
    flagMatches(mask, text, /\[\^[^\]\n]*\]/g);
  }
  return mask;
}

let cached: { text: string; key: string; mask: Uint8Array } | null = null;

/** Whether a replace of [from, to) would touch an excluded area of the text. */
export function isReplaceExcluded(text: string, from: number, to: number, ex: ReplaceExclusions): boolean {
  const key = ['frontmatter', 'code', 'links', 'comments', 'syntax'].map((k) => (ex[k as keyof ReplaceExclusions] ? 1 : 0)).join('');
  if (!key.includes('1')) return false;
  if (!cached || cached.text !== text || cached.key !== key) cached = { text, key, mask: exclusionMask(text, ex) };
  const mask = cached.mask;
  for (let i = Math.max(0, from); i < Math.min(mask.length, Math.max(to, from + 1)); i++) if (mask[i]) return true;
  return false;
}
