// Recognisers of the note dialect that both readers share: the incremental
// editor parser and the output renderer call these same functions, so the two
// read delimiters, math, footnotes, sidenotes and callouts alike.

import { fencedLineFlags, looseFenceLine, quoteMarkers, strayFenceOpenerLines } from './fences';
import { atxHeading } from './headings';
import { frontMatterEnd } from './frontmatter';
import { calloutAliases, calloutKinds, customCalloutColor, type CalloutKindInfo } from './vocabulary';

export { frontMatterCloseRe, frontMatterOpenRe, frontMatterLimit as editorFrontMatterLimit } from './frontmatter';

// ---------------------------------------------------------------------------
// Character classes

const cjkLetterRe = /[\p{scx=Han}\p{scx=Hiragana}\p{scx=Katakana}\p{scx=Hangul}]/u;
const punctuationRe = /[\p{P}\p{S}]/u;
const whitespaceRe = /\s/u;

export function isPunctuation(ch: string): boolean {
  return ch !== '' && punctuationRe.test(ch);
}

export function isWhitespace(ch: string): boolean {
  return ch === '' || whitespaceRe.test(ch);
}

export function isCjkPunctuation(ch: string): boolean {
  const cp = ch.codePointAt(0);
  if (cp === undefined) return false;
  const inRange = (cp >= 0x3001 && cp <= 0x303f) || (cp >= 0xfe10 && cp <= 0xfe19)
    || (cp >= 0xfe30 && cp <= 0xfe6b) || (cp >= 0xff01 && cp <= 0xff65);
  return inRange && isPunctuation(ch);
}

export function isCjk(ch: string): boolean {
  return ch !== '' && (cjkLetterRe.test(ch) || isCjkPunctuation(ch));
}

const isHighSurrogate = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLowSurrogate = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** The last code point of the (at most two) UTF-16 units before `pos`. */
export function codePointBefore(text: string, pos: number): string {
  const end = Math.min(pos, text.length), start = Math.max(0, pos - 2);
  if (end <= start) return '';
  if (end - start === 2 && isLowSurrogate(text.charCodeAt(end - 1)) && isHighSurrogate(text.charCodeAt(start))) return text.slice(start, end);
  return text.charAt(end - 1);
}

/** The first code point of the (at most two) UTF-16 units from `pos`. */
export function codePointAt(text: string, pos: number): string {
  const start = Math.max(0, pos), end = Math.min(pos + 2, text.length);
  if (end <= start) return '';
  if (end - start === 2 && isHighSurrogate(text.charCodeAt(start)) && isLowSurrogate(text.charCodeAt(start + 1))) return text.slice(start, end);
  return text.charAt(start);
}

export interface DelimiterSides {
  canOpen: boolean;
  canClose: boolean;
}

function commonmarkSides(before: string, after: string, star: boolean): DelimiterSides {
  const pBefore = isPunctuation(before), pAfter = isPunctuation(after);
  const sBefore = isWhitespace(before), sAfter = isWhitespace(after);
  const left = !sAfter && (!pAfter || sBefore || pBefore);
  const right = !sBefore && (!pBefore || sAfter || pAfter);
  return {
    canOpen: left && (star || !right || pBefore),
    canClose: right && (star || !left || pAfter),
  };
}

function relaxedSides(before: string, after: string, star: boolean): DelimiterSides {
  const otherPunct = (ch: string) => isPunctuation(ch) && !isCjkPunctuation(ch);
  const sBefore = isWhitespace(before), sAfter = isWhitespace(after);
  const left = !sAfter && (!otherPunct(after) || sBefore || otherPunct(before) || isCjk(before));
  const right = !sBefore && (!otherPunct(before) || sAfter || otherPunct(after) || isCjk(after));
  const underscoreInCjk = !star && isCjk(before) && isCjk(after);
  return {
    canOpen: left && (star || !right || isPunctuation(before) || underscoreInCjk),
    canClose: right && (star || !left || isPunctuation(after) || underscoreInCjk),
  };
}

/**
 * Whether a run of `*` or `_` between `before` and `after` (single code points,
 * '' for the edge of the text) can open or close emphasis. Next to CJK text the
 * CommonMark rule is relaxed: CJK punctuation counts as an ordinary character.
 */
export function emphasisSides(before: string, after: string, marker: '*' | '_'): DelimiterSides {
  const star = marker === '*';
  const sides = commonmarkSides(before, after, star);
  if (!isCjk(before) && !isCjk(after)) return sides;
  const relaxed = relaxedSides(before, after, star);
  return { canOpen: sides.canOpen || relaxed.canOpen, canClose: sides.canClose || relaxed.canClose };
}

const highlightPunctRe = /[!"#$%&'()*+,\-./:;<=>?@[\\\]^_`{|}~\u00a1\u2010-\u2027]/;

/** Sides of a `==` highlight delimiter at `pos` (text[pos..pos+2] is `==`), or null when it is none. */
export function highlightDelimiter(text: string, pos: number): DelimiterSides | null {
  if (text.charCodeAt(pos) !== 61 || text.charCodeAt(pos + 1) !== 61) return null;
  if (text.charCodeAt(pos + 2) === 61 || text.charCodeAt(pos - 1) === 61) return null;
  const before = codePointBefore(text, pos), after = codePointAt(text, pos + 2);
  const pBefore = before !== '' && highlightPunctRe.test(before), pAfter = after !== '' && highlightPunctRe.test(after);
  const sBefore = isWhitespace(before), sAfter = isWhitespace(after);
  return {
    canOpen: !sAfter && (!pAfter || sBefore || pBefore),
    canClose: !sBefore && (!pBefore || sAfter || pAfter),
  };
}

// ---------------------------------------------------------------------------
// Inline scanners. Each takes the inline text and a start position and returns
// the match or null; positions are indices into `text`.

export interface InlineSpan {
  /** End of the whole construct. */
  end: number;
  /** Length of the opening and the closing mark. */
  openLen: number;
  closeLen: number;
}

const isSpaceOrTab = (c: number) => c === 32 || c === 9;
const isDigit = (c: number) => c >= 48 && c <= 57;

/** `\(` … `\)` inline math. */
export function scanParenMath(text: string, pos: number, end = text.length): InlineSpan | null {
  if (text.charCodeAt(pos) !== 92 || text.charCodeAt(pos + 1) !== 40) return null;
  const first = pos + 2;
  if (first >= end || isSpaceOrTab(text.charCodeAt(first))) return null;
  for (let i = first; i < end; i++) {
    if (text.charCodeAt(i) !== 92) continue;
    if (text.charCodeAt(i + 1) === 41 && i + 1 < end) {
      if (i > first) return { end: i + 2, openLen: 2, closeLen: 2 };
    }
    i++;
  }
  return null;
}

/** `$` … `$` or `$$` … `$$` inline math. */
export function scanDollarMath(text: string, pos: number, end = text.length): InlineSpan | null {
  if (text.charCodeAt(pos) !== 36 || text.charCodeAt(pos - 1) === 36) return null;
  if (text.charCodeAt(pos + 1) === 36) return scanDoubleDollarMath(text, pos, end);
  const first = pos + 1;
  if (first >= end || isSpaceOrTab(text.charCodeAt(first))) return null;
  for (let i = first; i < end; i++) {
    const c = text.charCodeAt(i);
    if (c === 92) { i++; continue; }
    if (c !== 36 || i === first) continue;
    const prev = text.charCodeAt(i - 1), next = i + 1 < end ? text.charCodeAt(i + 1) : -1;
    if (isSpaceOrTab(prev) || next === 36 || isDigit(next)) continue;
    return { end: i + 1, openLen: 1, closeLen: 1 };
  }
  return null;
}

function scanDoubleDollarMath(text: string, pos: number, end: number): InlineSpan | null {
  const first = pos + 2;
  if (first >= end || isSpaceOrTab(text.charCodeAt(first)) || text.charCodeAt(first) === 36) return null;
  for (let i = first; i < end - 1; i++) {
    const c = text.charCodeAt(i);
    if (c === 92) { i++; continue; }
    if (c === 36 && text.charCodeAt(i + 1) === 36) return { end: i + 2, openLen: 2, closeLen: 2 };
  }
  return null;
}

/** `[^label]` footnote reference; returns the end and the label. */
export function scanFootnoteReference(text: string, pos: number, end = text.length): { end: number; label: string } | null {
  if (text.charCodeAt(pos) !== 91 || text.charCodeAt(pos + 1) !== 94) return null;
  const limit = Math.min(end, pos + 200);
  for (let i = pos + 2; i < limit; i++) {
    const c = text.charCodeAt(i);
    if (c === 93) return i > pos + 2 ? { end: i + 1, label: text.slice(pos + 2, i) } : null;
    if (c === 32 || c === 9 || c === 10 || c === 91) return null;
  }
  return null;
}

/** Longest sidenote text the editor recognises. */
export const maxEditorSidenoteLength = 2000;

/** `^[text]` sidenote on one line; the first `]` closes it. */
export function scanSidenote(text: string, pos: number, end = text.length, maxLength = Infinity): InlineSpan | null {
  if (text.charCodeAt(pos) !== 94 || text.charCodeAt(pos + 1) !== 91) return null;
  if (text.charCodeAt(pos - 1) === 92) return null;
  const first = pos + 2;
  for (let i = first; i < end && i - first <= maxLength; i++) {
    const c = text.charCodeAt(i);
    if (c === 10 || c === 13) return null;
    if (c === 93) return i > first && i - first <= maxLength ? { end: i + 1, openLen: 2, closeLen: 1 } : null;
  }
  return null;
}

const bracketCjkRe = /[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uac00-\ud7af]/;

/** `*[…]*` / `**[…]**` with CJK text between the brackets. */
export function scanBracketedEmphasis(text: string, pos: number, end = text.length): { end: number; stars: number } | null {
  if (text.charCodeAt(pos) !== 42) return null;
  const stars = text.charCodeAt(pos + 1) === 42 ? 2 : 1;
  const open = pos + stars;
  if (text.charCodeAt(open) !== 91) return null;
  for (let i = open + 1; i < end; i++) {
    const c = text.charCodeAt(i);
    if (c === 92) { i++; continue; }
    if (c === 10 || c === 91) return null;
    if (c !== 93) continue;
    let n = 0;
    while (n <= stars && text.charCodeAt(i + 1 + n) === 42) n++;
    if (n !== stars) continue;
    const inner = text.slice(open + 1, i);
    if (!inner || !bracketCjkRe.test(inner)) return null;
    return { end: i + 1 + stars, stars };
  }
  return null;
}

/** `:name:` shortcode; returns the end and the name. */
export function scanEmojiShortcode(text: string, pos: number, end = text.length): { end: number; name: string } | null {
  if (text.charCodeAt(pos) !== 58) return null;
  const m = /^[A-Za-z0-9_+-]+:/.exec(text.slice(pos + 1, Math.min(end, pos + 80)));
  return m ? { end: pos + 1 + m[0].length, name: m[0].slice(0, -1) } : null;
}

/** `%%…%%` inline comment on one line. */
export function scanInlineComment(text: string, pos: number, end = text.length): number {
  if (text.charCodeAt(pos) !== 37 || text.charCodeAt(pos + 1) !== 37) return -1;
  for (let i = pos + 2; i < end - 1; i++) {
    const c = text.charCodeAt(i);
    if (c === 10) return -1;
    if (c === 37 && text.charCodeAt(i + 1) === 37) return i + 2;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Block-level line tests

export type MathFence = '$$' | '\\[';

/** The opener of a display-math block when the line content is exactly `$$` or `\[`. */
export function blockMathOpener(content: string): MathFence | null {
  const m = /^(\$\$|\\\[)[ \t]*$/.exec(content);
  return m ? (m[1] as MathFence) : null;
}

/** The closing mark of a display-math block, or null. */
export function mathCloser(open: MathFence): string {
  return open === '$$' ? '$$' : '\\]';
}

/** Index of the closing mark in `content` when it ends the line (trailing whitespace allowed), else -1. */
export function blockMathCloseAt(content: string, open: MathFence): number {
  const closer = mathCloser(open);
  const trimmed = content.replace(/\s+$/, '');
  return trimmed.endsWith(closer) ? trimmed.length - closer.length : -1;
}

/** `[^label]:` at the start of a footnote definition's content. */
export const footnoteDefinitionRe = /^\[\^([^\]\s[]+)\]:[ \t]?/;

// ---------------------------------------------------------------------------
// Unclosed fences

/**
 * Offsets and lengths of stray fence openers: an opener whose next fence line
 * carries an info string and could have closed it, so the opener would swallow
 * the following fenced block.
 */
export function findStrayFenceOpeners(text: string): { from: number; length: number }[] {
  if (!/`{3}|~{3}/.test(text)) return [];
  const lines = text.split('\n');
  const stray = strayFenceOpenerLines(lines, 1);
  const found: { from: number; length: number }[] = [];
  let offset = 0;
  lines.forEach((line, index) => {
    if (stray.has(index)) {
      const fence = looseFenceLine(line)!;
      found.push({ from: offset + fence.start, length: fence.length });
    }
    offset += line.length + 1;
  });
  return found;
}

/**
 * The stray-opener scan of `findStrayFenceOpeners` as a line state machine.
 * State: `''` between blocks, `o` + fence (an open block), `c` + fence (an
 * opener whose fate the next fence line decides), each prefixed with `!` once
 * a stray opener was found (a fence is its character and length, as "`3").
 */
export function strayFenceStep(state: string, line: string): string {
  const run = looseFenceLine(line);
  if (!run) return state;
  const found = state.startsWith('!') ? '!' : '';
  const kind = state.charAt(found.length);
  const char = state.charAt(found.length + 1);
  const length = Number(state.slice(found.length + 2));
  const { hasInfo } = run;
  const fence = run.char.repeat(run.length);
  const sameKind = fence[0] === char && fence.length >= length;
  if (kind === 'c' && hasInfo && sameKind) return `!c${fence[0]}${fence.length}`;
  if (kind === 'c' || kind === 'o') {
    // A candidate that was not stray opens its block; this line may close it.
    return !hasInfo && sameKind ? found : `${found}o${char}${length}`;
  }
  return `${found}c${fence[0]}${fence.length}`;
}

/** The text with stray fence openers blanked (same length), repeated until stable (at most ten rounds). */
export function blankStrayFenceOpeners(text: string): string {
  let result = text;
  for (let round = 0; round < 10; round++) {
    const stray = findStrayFenceOpeners(result);
    if (!stray.length) break;
    let next = '', last = 0;
    for (const { from, length } of stray) {
      next += result.slice(last, from) + ' '.repeat(length);
      last = from + length;
    }
    result = next + result.slice(last);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Callouts

export interface CalloutKind extends CalloutKindInfo {
  /** The `md-alert-name-*` part: the custom-kind slug of the raw name. */
  readonly nameSlug: string;
  readonly custom: boolean;
}

/** Slug of a custom callout name. */
export function calloutSlug(name: string): string {
  const slug = name.trim().toLowerCase().replace(/[^\p{L}\p{N}_-]+/gu, '-').replace(/^-+|-+$/g, '');
  return slug || 'callout';
}

/** The kind record of a callout name, or null for a blank name. */
export function calloutKind(name: string): CalloutKind | null {
  const trimmed = name.trim();
  if (!trimmed) return null;
  const lower = trimmed.toLowerCase();
  const nameSlug = calloutSlug(trimmed);
  const known = calloutKinds.find((k) => k.kind === (calloutAliases[lower] ?? lower));
  if (known) return { ...known, nameSlug, custom: false };
  const label = Array.from(trimmed);
  label[0] = label[0].toUpperCase();
  const text = label.join('');
  return {
    kind: nameSlug, label: text, labelPair: { zh: text, en: text }, color: customCalloutColor,
    icon: 'note', nameSlug, custom: true,
  };
}

export interface CalloutLine {
  name: string;
  fold: '+' | '-' | '';
  title: string;
}

/** The callout head in a quote line (`> [!name]± title`), or null. */
export function calloutLine(line: string): CalloutLine | null {
  const m = /^[ \t>]*>[ \t]?\[!([^\]]*)\]([+-]?)[ \t]*(.*)$/i.exec(line);
  if (!m || !m[1].trim()) return null;
  return { name: m[1], fold: m[2] as CalloutLine['fold'], title: m[3].trim() };
}

/** Callout head at the start of a quote's first paragraph (the text after the markers). */
export const calloutHeadRe = /^\[!([^\]]*)\]([+-]?)(?=[ \t]|$)[ \t]*([^\n]*)/;

// ---------------------------------------------------------------------------
// Code fences

export interface CodeInfo {
  language: string;
  title: string;
  extra: string;
}

/** Split a fence info string into language, title and the rest. */
export function parseCodeInfo(info: string): CodeInfo {
  let title = '';
  const titleRe = /(^|\s)title=(?:"((?:\\.|[^"\\])*)"|'((?:\\.|[^'\\])*)'|([^\s"']+))/i;
  const m = titleRe.exec(info);
  let rest = info;
  if (m) {
    const quoted = m[2] ?? m[3];
    title = quoted !== undefined ? quoted.replace(/\\(["'\\])/g, '$1') : m[4];
    rest = info.slice(0, m.index) + m[1] + info.slice(m.index + m[0].length);
  }
  rest = rest.replace(/\{\s*\}/g, ' ').replace(/\s+/g, ' ').trim();
  const space = rest.indexOf(' ');
  return space < 0 ? { language: rest, title, extra: '' } : { language: rest.slice(0, space), title, extra: rest.slice(space + 1) };
}

export function formatCodeInfo(language: string, title: string, extra: string): string {
  const parts = [language.trim(), extra.trim()];
  if (title) parts.push(`title="${title.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`);
  return parts.filter(Boolean).join(' ');
}

const languageAliases: Readonly<Record<string, string>> = {
  js: 'javascript', ts: 'typescript', py: 'python', rb: 'ruby', sh: 'shell', bash: 'shell', zsh: 'shell',
  yml: 'yaml', md: 'markdown', 'c++': 'cpp', 'c#': 'csharp', cs: 'csharp', objc: 'objective-c', kt: 'kotlin',
  rs: 'rust', golang: 'go', ps1: 'powershell', tex: 'latex',
};

/** The first word of an info string, lower-cased, with the common aliases mapped. */
export function fenceLanguageName(info: string): string {
  const word = info.trim().split(/[\s{]/, 1)[0].toLowerCase();
  return languageAliases[word] ?? word;
}

export type DiagramKind = 'mermaid' | 'flow' | 'sequence';

const mermaidStarts = ['flowchart', 'graph', 'sequenceDiagram', 'classDiagram', 'stateDiagram', 'stateDiagram-v2',
  'erDiagram', 'journey', 'gantt', 'pie', 'quadrantChart', 'requirementDiagram', 'gitGraph', 'mindmap', 'timeline',
  'sankey-beta', 'xychart-beta', 'block-beta', 'packet-beta', 'architecture-beta', 'c4Context', 'c4Container',
  'c4Component', 'c4Dynamic', 'c4Deployment'];
const mermaidStartRe = new RegExp(`^(?:${mermaidStarts.map((s) => s.replace(/-/g, '\\-')).join('|')})(?![\\w-])`, 'i');

/** Which diagram a fence holds, or null. */
export function detectDiagramKind(language: string, source: string): DiagramKind | null {
  const lang = language.trim().toLowerCase();
  if (lang === 'mermaid' || lang === 'flow' || lang === 'sequence') return lang;
  if (lang !== '' && lang !== 'text' && lang !== 'txt' && lang !== 'plain') return null;
  const lines = source.split('\n');
  let i = 0;
  while (i < lines.length && !lines[i].trim()) i++;
  if (lines[i]?.trim() === '---') {
    i++;
    while (i < lines.length && lines[i].trim() !== '---') i++;
    i++;
    while (i < lines.length && !lines[i].trim()) i++;
  }
  return i < lines.length && mermaidStartRe.test(lines[i].trim()) ? 'mermaid' : null;
}

// ---------------------------------------------------------------------------
// Headings

/** Slug of a heading's text, without the repeat suffix. */
export function headingSlug(text: string): string {
  const slug = text.trim().toLowerCase().replace(/<[^>]*>/g, '')
    .replace(/[^\p{L}\p{N}\s_-]/gu, '').replace(/\s+/g, '-');
  return slug || 'heading';
}

/** Hands out slugs with `-1`, `-2`, … for repeats within one document. */
export class SlugCounter {
  private readonly seen = new Map<string, number>();

  next(text: string): string {
    const base = headingSlug(text);
    const count = this.seen.get(base);
    if (count === undefined) {
      this.seen.set(base, 0);
      return base;
    }
    this.seen.set(base, count + 1);
    return `${base}-${count + 1}`;
  }
}

/** A heading's text without Markdown: what outlines and links show. */
export function plainHeadingText(text: string): string {
  return text
    .replace(/[ \t]+\^[A-Za-z0-9-]+\s*$/, '')
    .replace(/!\[\[([^\]|]*)(?:\|([^\]]*))?\]\]/g, (_m, target: string, alias?: string) => alias ?? target)
    .replace(/\[\[([^\]|]*)(?:\|([^\]]*))?\]\]/g, (_m, target: string, alias?: string) => (alias ?? target).trim())
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/(`+)(.+?)\1/g, '$2')
    .replace(/<[^>]+>/g, '')
    .replace(/(\*\*|__|~~|==)(.+?)\1/g, '$2')
    .replace(/([*_~])(.+?)\1/g, '$2')
    .replace(/\\([!"#$%&'()*+,\-./:;<=>?@[\\\]^_`{|}~])/g, '$1')
    .trim();
}

export interface OutlineHeading {
  level: number;
  text: string;
  /** Line index (from 0). */
  line: number;
  /** Offset of the line's start in the text. */
  offset: number;
}

const listLineRe = /^[ \t]*(?:[-*+]|\d+[.)])[ \t]/;

/** ATX and setext headings, skipping front matter and fenced code. */
export function headingOutline(lines: readonly string[]): OutlineHeading[] {
  const result: OutlineHeading[] = [];
  const offsets: number[] = [];
  let offset = 0;
  for (const line of lines) { offsets.push(offset); offset += line.length + 1; }
  const fenced = fencedLineFlags(lines);
  for (let i = frontMatterEnd(lines) + 1; i < lines.length; i++) {
    const line = lines[i];
    if (fenced[i]) continue;
    const atx = atxHeading(line.slice(quoteMarkers(line).end));
    if (atx) {
      result.push({ level: atx.level, text: plainHeadingText(atx.text), line: i, offset: offsets[i] });
      continue;
    }
    const next = lines[i + 1];
    if (next === undefined || !line.trim() || listLineRe.test(line) || /^[ \t]{4}/.test(line)) continue;
    const underline = /^[ \t]{0,3}(=+|-+)[ \t]*$/.exec(next);
    if (!underline || (underline[1][0] === '=' && underline[1].length < 3)) continue;
    if (/^[ \t]{0,3}(?:[-*_=][ \t]*){3,}$/.test(line) || /^[ \t]*>/.test(line)) continue;
    result.push({ level: underline[1][0] === '=' ? 1 : 2, text: plainHeadingText(line), line: i, offset: offsets[i] });
    i++;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Tags

/** `#name` after the line start, whitespace, listed punctuation or a CJK character. */
export const tagPattern = /(?<=^|[\s(（<，。！？；：、,;:!?]|[\p{scx=Han}\p{scx=Hiragana}\p{scx=Katakana}\p{scx=Hangul}])#([\p{L}\p{N}_/-]+)/gu;

/** A tag name needs more than digits, `/`, `_` and `-`. */
export function isTagName(name: string): boolean {
  return !/^[\d/_-]+$/.test(name);
}

const cssColourPropertyRe = /(?:colou?r|background|border|outline|fill|stroke|shadow|accent|column-rule|text-decoration|caret|stop|flood|lighting|--[\w-]+)[\w-]*\s*:\s*[^;{}]*$/i;
const cssLineRe = /^\s*(?:[^{}]*\{.*|[\w-]+\s*:\s*[^;]*;\s*)$/;

/** Ranges of a line that hold no tags: code spans, math, comments, links, URLs, HTML tags. */
function excludedRanges(line: string): [number, number][] {
  const ranges: [number, number][] = [];
  const add = (re: RegExp) => { for (const m of line.matchAll(re)) ranges.push([m.index, m.index + m[0].length]); };
  add(/(`+).*?\1/g);
  add(/\$\$.+?\$\$|\$[^$\s][^$]*?\$|\\\(.*?\\\)/g);
  add(/%%.*?%%|<!--.*?-->/g);
  add(/!?\[[^\]]*\]\([^)]*\)|\[\[[^\]]*\]\]|<[a-z][^>]*>|<\/[a-z][^>]*>/gi);
  add(/\b(?:https?|ftp|file|mailto):[^\s<>()]+|\bwww\.[^\s<>()]+/gi);
  return ranges;
}

/** Tags of a note with their offsets (front matter, code, math, HTML, comments, links and CSS excluded). */
export function findTags(text: string): { tag: string; offset: number }[] {
  const lines = text.split('\n');
  const found: { tag: string; offset: number }[] = [];
  let offset = 0, inComment = false, inMath = false;
  const start = frontMatterEnd(lines) + 1;
  for (let k = 0; k < start; k++) offset += lines[k].length + 1;
  const fenced = fencedLineFlags(lines);
  for (let i = start; i < lines.length; offset += lines[i].length + 1, i++) {
    const line = lines[i];
    if (fenced[i]) continue;
    if (inComment) { if (line.startsWith('%%')) inComment = false; continue; }
    if (line.startsWith('%%') && line.indexOf('%%', 2) < 0) { inComment = true; continue; }
    if (inMath) { if (/(\$\$|\\\])\s*$/.test(line)) inMath = false; continue; }
    if (blockMathOpener(line.trim())) { inMath = true; continue; }
    // Only a line with a "#" can hold a tag: the others need no exclusion ranges.
    if (!line.includes('#') || cssLineRe.test(line)) continue;
    let ranges: [number, number][] | null = null;
    for (const m of line.matchAll(tagPattern)) {
      const at = m.index;
      if (!isTagName(m[1])) continue;
      ranges ??= excludedRanges(line);
      if (ranges.some(([a, b]) => at >= a && at < b)) continue;
      if (/^(?:[\da-f]{3,4}|[\da-f]{6}|[\da-f]{8})$/i.test(m[1])) {
        const after = line.slice(at + m[0].length);
        if (cssColourPropertyRe.test(line.slice(0, at)) || /^\s*[;,)}]/.test(after) || line.trim() === m[0]) continue;
      }
      found.push({ tag: m[1], offset: offset + at });
    }
  }
  return found;
}

/** A footnote label that the margin layout shows as a sidenote: `mn-…` (margin note), `…-l` or `…-r`. */
export function isMarginFootnoteLabel(label: string): boolean {
  return label.startsWith('mn-') || /-[lr]$/.test(label);
}
