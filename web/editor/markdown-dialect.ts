// The note dialect for the incremental editor parser: Lezer Markdown
// extensions for highlights, math, footnotes, sidenotes, front matter, tables,
// emoji shortcodes, HTML blocks in quotes, bracketed and CJK emphasis, plus the
// repair of unclosed code fences. Use them as `markdown({extensions})` on a base
// of CommonMark with the GitHub extensions, subscript, superscript and emoji.

import {
  Emoji as StockEmoji, GFM, MarkdownParser, Subscript, Superscript, parser as commonmarkParser,
  InlineContext, type BlockContext, type DelimiterType, type Element, type LeafBlock, type Line,
  type MarkdownConfig,
} from '@lezer/markdown';
import { DocInput } from '@codemirror/language';
import type { Text } from '@codemirror/state';
import { TreeFragment, type Input, type ParseWrapper, type PartialParse, type Tree } from '@lezer/common';
import { Tag, tags } from '@lezer/highlight';
import {
  blankStrayFenceOpeners, blockMathCloseAt, blockMathOpener, codePointAt, codePointBefore, editorFrontMatterLimit,
  emphasisSides, footnoteDefinitionRe, frontMatterOpenRe, highlightDelimiter, mathCloser,
  maxEditorSidenoteLength, scanBracketedEmphasis, scanDollarMath, scanEmojiShortcode, scanFootnoteReference,
  scanParenMath, scanSidenote, strayFenceStep,
} from '../markdown/syntax';
import { frontMatterRange } from '../markdown/frontmatter';
import { LineStates } from './line-states';

/** Highlighting tags of the program's own nodes. */
export const dialectTags = {
  highlight: Tag.define(),
  math: Tag.define(tags.content),
  footnote: Tag.define(tags.labelName),
  sidenote: Tag.define(),
  frontMatter: Tag.define(tags.meta),
};

// Whether the current line still belongs to the block being parsed (its
// container markup matched). `Line.depth` is left out of the published typings.
function inContainer(cx: BlockContext, line: Line): boolean {
  return (line as unknown as { depth: number }).depth >= cx.depth;
}

// ---------------------------------------------------------------------------
// Inline constructs

const HighlightDelim: DelimiterType = { resolve: 'Highlight', mark: 'HighlightMark' };

export const Highlight: MarkdownConfig = {
  defineNodes: [
    { name: 'Highlight', style: { 'Highlight/...': dialectTags.highlight } },
    { name: 'HighlightMark', style: tags.processingInstruction },
  ],
  parseInline: [{
    name: 'Highlight',
    parse(cx, next, pos) {
      if (next !== 61) return -1;
      const sides = highlightDelimiter(cx.text, pos - cx.offset);
      if (!sides) return -1;
      return cx.addDelimiter(HighlightDelim, pos, pos + 2, sides.canOpen, sides.canClose);
    },
    after: 'Emphasis',
  }],
};

export const InlineMath: MarkdownConfig = {
  defineNodes: [
    { name: 'InlineMath', style: dialectTags.math },
    { name: 'InlineMathMark', style: tags.processingInstruction },
  ],
  parseInline: [{
    name: 'InlineMath',
    parse(cx, next, pos) {
      if (next !== 36 && next !== 92) return -1;
      const rel = pos - cx.offset;
      const span = next === 92 ? scanParenMath(cx.text, rel) : scanDollarMath(cx.text, rel);
      if (!span) return -1;
      const end = cx.offset + span.end;
      return cx.addElement(cx.elt('InlineMath', pos, end, [
        cx.elt('InlineMathMark', pos, pos + span.openLen),
        cx.elt('InlineMathMark', end - span.closeLen, end),
      ]));
    },
    before: 'Escape',
  }],
};

export const Footnotes: MarkdownConfig = {
  defineNodes: [
    { name: 'FootnoteReference', style: dialectTags.footnote },
    { name: 'FootnoteDefinition', block: true },
    { name: 'FootnoteMark', style: tags.processingInstruction },
    { name: 'FootnoteLabel', style: tags.labelName },
  ],
  parseInline: [{
    name: 'FootnoteReference',
    parse(cx, next, pos) {
      if (next !== 91) return -1;
      const ref = scanFootnoteReference(cx.text, pos - cx.offset);
      if (!ref) return -1;
      const end = cx.offset + ref.end;
      return cx.addElement(cx.elt('FootnoteReference', pos, end, [
        cx.elt('FootnoteMark', pos, pos + 2),
        cx.elt('FootnoteLabel', pos + 2, end - 1),
        cx.elt('FootnoteMark', end - 1, end),
      ]));
    },
    before: 'Link',
  }],
  parseBlock: [{
    name: 'FootnoteDefinition',
    parse: parseFootnoteDefinition,
    endLeaf: (_cx, line) => isFootnoteDefinitionStart(line),
    before: 'HTMLBlock',
  }],
};

function isFootnoteDefinitionStart(line: Line): boolean {
  return line.next === 91 && line.indent - line.baseIndent < 4 && footnoteDefinitionRe.test(line.text.slice(line.pos));
}

function parseFootnoteDefinition(cx: BlockContext, line: Line): boolean {
  if (!isFootnoteDefinitionStart(line)) return false;
  const m = footnoteDefinitionRe.exec(line.text.slice(line.pos))!;
  const from = cx.lineStart + line.pos, labelEnd = from + 2 + m[1].length;
  const children: Element[] = [
    cx.elt('FootnoteMark', from, from + 2),
    cx.elt('FootnoteLabel', from + 2, labelEnd),
    cx.elt('FootnoteMark', labelEnd, labelEnd + 2),
  ];
  const firstText = line.text.slice(line.pos + m[0].length);
  if (firstText) children.push(...cx.parser.parseInline(firstText, from + m[0].length));
  const defIndent = line.indent;
  let end = cx.lineStart + line.text.length;
  while (cx.nextLine() && inContainer(cx, line)) {
    if (line.pos === line.text.length || line.indent < defIndent + 4) break;
    children.push(...line.markers);
    children.push(...cx.parser.parseInline(line.text.slice(line.pos), cx.lineStart + line.pos));
    end = cx.lineStart + line.text.length;
  }
  cx.addElement(cx.elt('FootnoteDefinition', from, end, children));
  return true;
}

export const Sidenote: MarkdownConfig = {
  defineNodes: [
    { name: 'Sidenote', style: dialectTags.sidenote },
    { name: 'SidenoteMark', style: tags.processingInstruction },
    'SidenoteContent',
  ],
  parseInline: [{
    name: 'Sidenote',
    parse(cx, next, pos) {
      if (next !== 94) return -1;
      const span = scanSidenote(cx.text, pos - cx.offset, cx.text.length, maxEditorSidenoteLength);
      if (!span) return -1;
      const end = cx.offset + span.end;
      return cx.addElement(cx.elt('Sidenote', pos, end, [
        cx.elt('SidenoteMark', pos, pos + 2),
        cx.elt('SidenoteContent', pos + 2, end - 1, cx.parser.parseInline(cx.slice(pos + 2, end - 1), pos + 2)),
        cx.elt('SidenoteMark', end - 1, end),
      ]));
    },
    before: 'Link',
  }],
};

export const Emoji: MarkdownConfig = {
  defineNodes: [{ name: 'Emoji', style: tags.character }],
  parseInline: [{
    name: 'Emoji',
    parse(cx, next, pos) {
      if (next !== 58) return -1;
      const m = scanEmojiShortcode(cx.text, pos - cx.offset);
      return m ? cx.addElement(cx.elt('Emoji', pos, cx.offset + m.end)) : -1;
    },
  }],
};

export const BracketedEmphasis: MarkdownConfig = {
  parseInline: [{
    name: 'BracketedEmphasis',
    parse(cx, next, pos) {
      if (next !== 42) return -1;
      const m = scanBracketedEmphasis(cx.text, pos - cx.offset);
      if (!m) return -1;
      const end = cx.offset + m.end, innerFrom = pos + m.stars, innerTo = end - m.stars;
      return cx.addElement(cx.elt(m.stars === 1 ? 'Emphasis' : 'StrongEmphasis', pos, end, [
        cx.elt('EmphasisMark', pos, innerFrom),
        ...cx.parser.parseInline(cx.slice(innerFrom, innerTo), innerFrom),
        cx.elt('EmphasisMark', innerTo, end),
      ]));
    },
    before: 'Emphasis',
  }],
};

interface DelimiterPart { type: DelimiterType; side: number }

// The stock emphasis parser adds a delimiter whose type the delimiter
// resolution recognises by identity; the CJK rule lets it run and then sets the
// delimiter's open/close sides. `parts` and `inlineParsers` are not part of the
// published typings, so they are reached here and nowhere else.
function stockEmphasis(cx: InlineContext): ((cx: InlineContext, next: number, pos: number) => number) | null {
  const parser = cx.parser as unknown as { inlineParsers: (((cx: InlineContext, next: number, pos: number) => number) | undefined)[]; inlineNames: string[] };
  return parser.inlineParsers[parser.inlineNames.indexOf('Emphasis')] ?? null;
}

export const CjkEmphasis: MarkdownConfig = {
  parseInline: [{
    name: 'CjkEmphasis',
    parse(cx, next, pos) {
      if (next !== 42 && next !== 95) return -1;
      let end = pos + 1;
      while (cx.char(end) === next) end++;
      const before = codePointBefore(cx.text, pos - cx.offset), after = codePointAt(cx.text, end - cx.offset);
      const sides = emphasisSides(before, after, next === 42 ? '*' : '_');
      const stock = stockEmphasis(cx);
      if (!stock) return -1;
      const result = stock(cx, next, pos);
      const parts = (cx as unknown as { parts: (DelimiterPart | null)[] }).parts;
      const delim = parts[parts.length - 1];
      if (result !== end || !delim || typeof delim.side !== 'number') return result;
      delim.side = (sides.canOpen ? 1 : 0) | (sides.canClose ? 2 : 0);
      return result;
    },
    before: 'Emphasis',
  }],
};

// ---------------------------------------------------------------------------
// Block constructs

export const BlockMath: MarkdownConfig = {
  defineNodes: [
    { name: 'BlockMath', block: true, style: dialectTags.math },
    { name: 'BlockMathMark', style: tags.processingInstruction },
  ],
  parseBlock: [{
    name: 'BlockMath',
    parse(cx, line) {
      if (!startsBlockMath(line)) return false;
      const open = blockMathOpener(line.text.slice(line.pos));
      if (!open) return false;
      const from = cx.lineStart + line.pos, closer = mathCloser(open);
      const children: Element[] = [cx.elt('BlockMathMark', from, from + open.length)];
      while (cx.nextLine() && inContainer(cx, line)) {
        children.push(...line.markers);
        if (line.indent - line.baseIndent >= 4) continue;
        const at = blockMathCloseAt(line.text.slice(line.pos), open);
        if (at < 0) continue;
        const markFrom = cx.lineStart + line.pos + at;
        children.push(cx.elt('BlockMathMark', markFrom, markFrom + closer.length));
        cx.nextLine();
        break;
      }
      cx.addElement(cx.elt('BlockMath', from, cx.prevLineEnd(), children));
      return true;
    },
    endLeaf: (_cx, line) => startsBlockMath(line) && blockMathOpener(line.text.slice(line.pos)) !== null,
    before: 'FencedCode',
  }],
};

/** Whether a line may open display math: `$` or `\\` first, not indented as code. */
function startsBlockMath(line: Line): boolean {
  return (line.next === 36 || line.next === 92) && line.indent - line.baseIndent < 4;
}

function inputOf(cx: BlockContext): Input | null {
  const input = (cx as unknown as { input?: Input }).input;
  return input && typeof input.read === 'function' ? input : null;
}

export const FrontMatter: MarkdownConfig = {
  defineNodes: [
    { name: 'FrontMatter', block: true, style: dialectTags.frontMatter },
    { name: 'FrontMatterMark', style: tags.processingInstruction },
  ],
  parseBlock: [{
    name: 'FrontMatter',
    parse(cx, line) {
      if (cx.lineStart !== 0 || cx.depth !== 1 || !frontMatterOpenRe.test(line.text)) return false;
      const input = inputOf(cx);
      if (!input) return false;
      const range = frontMatterRange(input.read(0, Math.min(input.length, editorFrontMatterLimit)));
      if (!range) return false;
      const closeStart = range.closeFrom;
      while (cx.lineStart < closeStart && cx.nextLine()) { /* skip the YAML lines */ }
      const closeEnd = cx.lineStart + line.text.length;
      cx.addElement(cx.elt('FrontMatter', 0, closeEnd, [
        cx.elt('FrontMatterMark', 0, 3),
        cx.elt('FrontMatterMark', closeStart, closeStart + 3),
      ]));
      cx.nextLine();
      return true;
    },
    before: 'HorizontalRule',
  }],
};

const quoteHtmlRe = /^<\/?(?:address|article|aside|base|basefont|blockquote|body|caption|center|col|colgroup|dd|details|dialog|dir|div|dl|dt|fieldset|figcaption|figure|footer|form|frame|frameset|h[1-6]|head|header|hr|html|iframe|legend|li|link|main|menu|menuitem|nav|noframes|ol|optgroup|option|p|param|section|source|summary|table|tbody|td|tfoot|th|thead|title|tr|track|ul)(?:[\s>]|\/>|$)/i;

export const QuoteHtmlBlock: MarkdownConfig = {
  parseBlock: [{
    name: 'QuoteHtmlBlock',
    parse(cx, line) {
      if (line.next !== 60 || cx.parentType().name !== 'Blockquote' || !quoteHtmlRe.test(line.text.slice(line.pos))) return false;
      const from = cx.lineStart + line.pos;
      let end = cx.lineStart + line.text.length;
      const children: Element[] = [];
      while (cx.nextLine() && inContainer(cx, line) && line.pos < line.text.length) {
        children.push(...line.markers);
        end = cx.lineStart + line.text.length;
      }
      cx.addElement(cx.elt('HTMLBlock', from, end, children));
      return true;
    },
    before: 'HTMLBlock',
  }],
};

// Tables: the stock rules, with a delimiter row that tolerates spaces between
// a colon and the dashes.

const delimiterRowRe = /^[>\s]*\|?(\s*:?\s*-+\s*:?\s*\|)+(\s*:?\s*-+\s*:?\s*)?$/;

function countCells(text: string, from: number, elts?: Element[], offset = 0, cx?: BlockContext): number {
  let count = 0, first = true, cellStart = -1, cellEnd = -1, escaped = false;
  const cell = () => {
    if (elts && cx) elts.push(cx.elt('TableCell', offset + cellStart, offset + cellEnd, cx.parser.parseInline(text.slice(cellStart, cellEnd), offset + cellStart)));
  };
  for (let i = from; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 124 && !escaped) {
      if (!first || cellStart > -1) count++;
      first = false;
      if (elts && cx) {
        if (cellStart > -1) cell();
        elts.push(cx.elt('TableDelimiter', offset + i, offset + i + 1));
      }
      cellStart = cellEnd = -1;
    } else if (escaped || (c !== 32 && c !== 9)) {
      if (cellStart < 0) cellStart = i;
      cellEnd = i + 1;
    }
    escaped = !escaped && c === 92;
  }
  if (cellStart > -1) {
    count++;
    cell();
  }
  return count;
}

function hasPipe(text: string, from: number): boolean {
  for (let i = from; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 124) return true;
    if (c === 92) i++;
  }
  return false;
}

class TableParser {
  private rows: Element[] | false | null = null;

  nextLine(cx: BlockContext, line: Line, leaf: LeafBlock): boolean {
    if (this.rows === null) {
      this.rows = false;
      const rowText = line.text.slice(line.pos);
      if ((line.next === 45 || line.next === 58 || line.next === 124) && delimiterRowRe.test(rowText)) {
        const header: Element[] = [];
        if (countCells(leaf.content, 0, header, leaf.start, cx) === countCells(rowText, 0)) {
          this.rows = [
            cx.elt('TableHeader', leaf.start, leaf.start + leaf.content.length, header),
            cx.elt('TableDelimiter', cx.lineStart + line.pos, cx.lineStart + line.text.length),
          ];
        }
      }
    } else if (this.rows) {
      const cells: Element[] = [];
      countCells(line.text, line.pos, cells, cx.lineStart, cx);
      this.rows.push(cx.elt('TableRow', cx.lineStart + line.pos, cx.lineStart + line.text.length, cells));
    }
    return false;
  }

  finish(cx: BlockContext, leaf: LeafBlock): boolean {
    if (!this.rows) return false;
    cx.addLeafElement(leaf, cx.elt('Table', leaf.start, leaf.start + leaf.content.length, this.rows));
    return true;
  }
}

export const Table: MarkdownConfig = {
  defineNodes: [
    { name: 'Table', block: true },
    { name: 'TableHeader', style: { 'TableHeader/...': tags.heading } },
    'TableRow',
    { name: 'TableCell', style: tags.content },
    { name: 'TableDelimiter', style: tags.processingInstruction },
  ],
  parseBlock: [{
    name: 'Table',
    leaf: (_cx, leaf) => (hasPipe(leaf.content, 0) ? new TableParser() : null),
    endLeaf(cx, line, leaf) {
      if (leaf.parsers.some((p) => p instanceof TableParser) || !hasPipe(line.text, line.basePos)) return false;
      const next = cx.peekLine();
      return delimiterRowRe.test(next) && countCells(line.text, line.basePos) === countCells(next, line.basePos);
    },
    before: 'SetextHeading',
  }],
};

// ---------------------------------------------------------------------------
// Unclosed fences: an opener that would swallow a later fenced block is read
// as a blank line. The document is parsed again from a copy in which the stray
// openers are blanked; the copy has the same length, so positions hold. An
// editor document without stray openers (nearly always) is told apart without
// reading it: the opener scan is remembered per piece of the document tree.
// With stray openers the parse stays incremental: each tree remembers what
// was blanked, and a stretch blanked differently is reparsed like an edit.

/** Blanked stretches of a parse input, as [from, to) pairs in one flat list. */
type Blanks = readonly number[];

class RepairedInput implements Input {
  readonly lineChunks = false;
  constructor(private readonly text: string, readonly blanks: Blanks) {}
  get length(): number { return this.text.length; }
  chunk(from: number): string { return this.text.slice(from); }
  read(from: number, to: number): string { return this.text.slice(from, to); }
}

/** The blanked stretches of the input each repaired tree was parsed from (tree coordinates). */
const repairedTrees = new WeakMap<Tree, Blanks>();

function trackRepaired(inner: PartialParse, blanks: Blanks): PartialParse {
  return {
    advance() {
      const tree = inner.advance();
      if (tree) repairedTrees.set(tree, blanks);
      return tree;
    },
    get parsedPos() { return inner.parsedPos; },
    stopAt(pos: number) { inner.stopAt(pos); },
    get stoppedAt() { return inner.stoppedAt; },
  };
}

/** Where `repaired` differs from `text` (both the same length). */
function blankedStretches(text: string, repaired: string): Blanks {
  const blanks: number[] = [];
  if (text === repaired) return blanks;
  for (let i = 0; i < text.length; i++) {
    if (text.charCodeAt(i) === repaired.charCodeAt(i)) continue;
    const from = i;
    while (i < text.length && text.charCodeAt(i) !== repaired.charCodeAt(i)) i++;
    blanks.push(from, i);
  }
  return blanks;
}

/**
 * The fragments still valid for an input blanked at `blanks`: a fragment's
 * tree was parsed from text blanked where its own repair blanked it, so each
 * stretch blanked in one and not the other is cut out like an edit.
 */
function fragmentsForBlanks(fragments: readonly TreeFragment[], blanks: Blanks): readonly TreeFragment[] {
  const kept: TreeFragment[] = [];
  for (const fragment of fragments) {
    const before = repairedTrees.get(fragment.tree) ?? [];
    const stretches = new Map<string, [number, number]>();
    const toggle = (from: number, to: number) => {
      if (to < fragment.from || from > fragment.to) return;
      const key = `${from}:${to}`;
      if (stretches.has(key)) stretches.delete(key);
      else stretches.set(key, [from, to]);
    };
    for (let i = 0; i < before.length; i += 2) toggle(before[i] - fragment.offset, before[i + 1] - fragment.offset);
    for (let i = 0; i < blanks.length; i += 2) toggle(blanks[i], blanks[i + 1]);
    if (!stretches.size) {
      kept.push(fragment);
      continue;
    }
    const changes = [...stretches.values()].sort((a, b) => a[0] - b[0]).map(([from, to]) => ({ fromA: from, toA: to, fromB: from, toB: to }));
    kept.push(...TreeFragment.applyChanges([fragment], changes));
  }
  return kept;
}

// The Markdown parser behind a (possibly wrapped) parse: its own block context
// holds it, under the mixed-language parse that code highlighting adds.
function markdownParserOf(parse: PartialParse): MarkdownParser | null {
  let current: unknown = parse;
  for (let depth = 0; current && depth < 8; depth++) {
    const candidate = current as { parser?: unknown; baseParse?: unknown };
    if (candidate.parser instanceof MarkdownParser) return candidate.parser;
    current = candidate.baseParse;
  }
  return null;
}

const strayFenceStates = new LineStates({ start: '', step: strayFenceStep });

/** Whether `doc` has a stray fence opener; after an edit this costs about one leaf of the document tree. */
export function hasStrayFenceOpener(doc: Text): boolean {
  return strayFenceStates.after(doc).startsWith('!');
}

/** Set while the wrapper starts the parse it answers with, so that parse is not wrapped again. */
let restarting = false;

const repairUnclosedFences: ParseWrapper = (inner, input, fragments, ranges) => {
  if (input instanceof RepairedInput) return trackRepaired(inner, input.blanks);
  if (restarting) return inner;
  const stale = fragments.some((f) => repairedTrees.has(f.tree));
  if (!stale && input instanceof DocInput && !hasStrayFenceOpener(input.doc)) return inner;
  const text = input.read(0, input.length);
  const repaired = blankStrayFenceOpeners(text);
  if (repaired === text && !stale) return inner;
  const parser = markdownParserOf(inner);
  if (!parser) return inner;
  const blanks = blankedStretches(text, repaired);
  const reusable = fragmentsForBlanks(fragments, blanks);
  restarting = true;
  try {
    return parser.startParse(repaired === text ? input : new RepairedInput(repaired, blanks), reusable, ranges);
  } finally {
    restarting = false;
  }
};

export const UnclosedFenceRepair: MarkdownConfig = { wrap: repairUnclosedFences };

// The same bound inside a paragraph: emphasis, strike-through, highlight,
// sub- and superscript delimiters and image brackets nest one node per pair,
// so a line of thousands of them would build a tree thousands of levels deep.
// A delimiter run longer than `maxDelimiterRun`, or one met while
// `maxInlineDepth` openers wait for their closers and that can only open, is
// read as plain text.

/** Unclosed inline openers past which further delimiters are plain text. */
export const maxInlineDepth = 128;
const maxDelimiterRun = 32;
const nestingDelimiters = new Set([42, 95, 126, 61, 94]); // * _ ~ = ^

type InlinePart = { type?: unknown; side?: number } | null;
/** The context's pending parts (Lezer keeps them internal; read only). */
const inlineParts = (cx: InlineContext): readonly InlinePart[] => (cx as unknown as { parts: InlinePart[] }).parts;
const isLinkStart = (part: InlinePart) => part?.type === InlineContext.linkStart || part?.type === InlineContext.imageStart;

interface PendingParts {
  /** Parts counted so far. */
  seen: number;
  /** Delimiter openers (links aside) not yet matched by a closer. */
  open: number;
  /** Indices of link and image starts that may still be open, latest last. */
  linkStarts: number[];
}
const pendingByContext = new WeakMap<InlineContext, PendingParts>();

/** What is pending in the context, brought up to date with the parts added since the last look. */
function pendingParts(cx: InlineContext): PendingParts {
  const parts = inlineParts(cx);
  let pending = pendingByContext.get(cx);
  if (!pending) pendingByContext.set(cx, pending = { seen: 0, open: 0, linkStarts: [] });
  for (; pending.seen < parts.length; pending.seen++) {
    const part = parts[pending.seen];
    if (isLinkStart(part)) pending.linkStarts.push(pending.seen);
    else if (part?.side === 1) pending.open++;
    else if (part?.side === 2 && pending.open > 0) pending.open--;
  }
  // A start that became its link, or was given up, is replaced or marked in place.
  const starts = pending.linkStarts;
  while (starts.length && !(isLinkStart(parts[starts[starts.length - 1]]) && parts[starts[starts.length - 1]]!.side)) starts.pop();
  return pending;
}

// Wiki links: `[[target]]` and `![[target]]` read as Lezer reads them (an
// inner Link, inside an Image for an embed), built directly. Lezer's own link
// end scans back over every pending part and, when a link closes, marks every
// earlier link start of the paragraph, which costs time in proportion to the
// paragraph for every link, so a long paragraph dense with wiki links took
// quadratic time. Targets with characters that other inline rules read across
// the brackets (code, HTML, math, escapes, footnotes, addresses) take the
// stock road.

const wikiTargetRe = /^(?:!\[|\[)\[(?!\^)([^[\]\n`<$\\]*[^[\]\n`<$\\\s][^[\]\n`<$\\]*)\]\]/;
const maxWikiTarget = 1000;

function parseWikiLink(cx: InlineContext, next: number, pos: number): number {
  const embed = next === 33;
  if (!(next === 91 || embed) || cx.char(pos + 1) !== 91 || (embed && cx.char(pos + 2) !== 91)) return -1;
  const m = wikiTargetRe.exec(cx.slice(pos, Math.min(cx.end, pos + maxWikiTarget)));
  if (!m || /:\/\/|www\./i.test(m[1])) return -1;
  const end = pos + m[0].length;
  const linkFrom = embed ? pos + 2 : pos + 1;
  const link = cx.elt('Link', linkFrom, end - 1, [
    cx.elt('LinkMark', linkFrom, linkFrom + 1),
    ...cx.parser.parseInline(m[1], linkFrom + 1),
    cx.elt('LinkMark', end - 2, end - 1),
  ]);
  // As a closed link does: link starts before it can no longer make a link.
  const parts = inlineParts(cx);
  const pending = pendingParts(cx);
  for (const index of pending.linkStarts) if (parts[index]?.type === InlineContext.linkStart) parts[index]!.side = 0;
  pending.linkStarts = pending.linkStarts.filter((index) => parts[index]?.type !== InlineContext.linkStart);
  if (!embed) {
    cx.addElement(link);
    return end;
  }
  cx.addElement(cx.elt('Image', pos, end, [cx.elt('LinkMark', pos, pos + 2), link, cx.elt('LinkMark', end - 1, end)]));
  return end;
}

export const InlineNestingLimit: MarkdownConfig = {
  parseInline: [{
    name: 'InlineNestingLimit',
    parse(cx, next, pos) {
      if (next === 91 || (next === 33 && cx.char(pos + 1) === 91)) {
        const wiki = parseWikiLink(cx, next, pos);
        if (wiki >= 0) return wiki;
        return pendingParts(cx).linkStarts.length >= maxInlineDepth ? pos + (next === 33 ? 2 : 1) : -1;
      }
      if (!nestingDelimiters.has(next)) return -1;
      let end = pos + 1;
      while (end < cx.end && cx.char(end) === next) end++;
      if (end - pos > maxDelimiterRun) return end;
      // At the bound a run that can only open is text; one after a word may still close.
      const opensOnly = pos === cx.offset || /\s/.test(cx.slice(pos - 1, pos));
      return opensOnly && pendingParts(cx).open >= maxInlineDepth ? end : -1;
    },
    before: 'Escape',
  }],
};

// Nesting bound: past this many open containers (quotes, lists and their
// items) a line is read as a plain paragraph, so a hostile note of thousands
// of nested markers gives a tree of bounded depth. Every walk over the tree
// (highlighting, decorations, widgets) stays shallow, and the deep text is
// still shown and editable as source.

/** Containers (the document counts as one) deeper than which no quote or list opens. */
export const maxContainerDepth = 64;

export const NestingLimit: MarkdownConfig = {
  parseBlock: [{
    name: 'NestingLimit',
    parse(cx, line) {
      if (cx.depth <= maxContainerDepth || line.pos >= line.text.length) return false;
      const from = cx.lineStart + line.pos;
      cx.addElement(cx.elt('Paragraph', from, cx.lineStart + line.text.length, cx.parser.parseInline(line.text.slice(line.pos), from)));
      cx.nextLine();
      return true;
    },
    before: 'LinkReference',
  }],
};

/** The program's extensions, in order; use with `markdown({extensions})`. */
export const dialectExtensions: MarkdownConfig[] = [
  NestingLimit, InlineNestingLimit, Highlight, InlineMath, BlockMath, Footnotes, Sidenote, FrontMatter, Table, Emoji, QuoteHtmlBlock,
  BracketedEmphasis, CjkEmphasis, UnclosedFenceRepair,
];

/** A standalone parser of the dialect (the editor's reading without a view). */
export const dialectParser: MarkdownParser = commonmarkParser.configure([
  GFM, Subscript, Superscript, StockEmoji, ...dialectExtensions,
]);
