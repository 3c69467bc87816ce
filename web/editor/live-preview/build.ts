// The inline layer of the live preview as a pure function of an editor state:
// for the given (visible) ranges it walks the syntax tree and answers the
// decorations and the atomic ranges. Reveal rules come from ./reveal.

import { syntaxTree } from '@codemirror/language';
import {
  Facet, RangeSetBuilder, type ChangeDesc, type EditorSelection, type EditorState, type Range, type RangeSet,
  type SelectionRange, type Text,
} from '@codemirror/state';
import { Decoration, type DecorationSet, type WidgetType } from '@codemirror/view';
import type { NodeType, SyntaxNode, Tree } from '@lezer/common';
import emojiTable from 'markdown-it-emoji/lib/data/full.mjs';
import { leadingHighlightColor, highlightStyle } from '../markdown-vocabulary';
import { calloutKind, calloutLine, type CalloutKind } from '../markdown-syntax';
import { isOverdue, parseTaskDate, parseTaskLine, taskKeywordStates } from '../tasks';
import { editorHostFacet, type EditorHost } from '../core/editor-host';
import { lineTags } from '../core/tags';
import { LineStates } from '../line-states';
import { outlineDocumentFacet, RevealRules } from './reveal';
import {
  bulletFor, CalloutTitleWidget, CheckboxWidget, ChipWidget, emojiWidget, entityWidget, FoldToggleWidget,
  FootnoteWidget, InlineHtmlWidget, LineBreakWidget, LinkOpenWidget, ListMarkerWidget, TaskStateWidget,
  type ChipKind,
} from './widgets';
import { foldedRanges } from '@codemirror/language';

/**
 * Renders inline math for the live preview. Without a renderer (the math
 * engine is not loaded) inline math stays visible as `md-math-source`.
 */
export interface InlineMathRenderer {
  /** A widget showing the formula of [from, to] whose delimiters are `delimiter` characters long. */
  formula(source: string, from: number, to: number, delimiter: number): WidgetType;
  /** A rendered preview shown after the revealed source. */
  preview(source: string, from: number, to: number, delimiter: number): WidgetType;
}

export const inlineMathRendererFacet = Facet.define<InlineMathRenderer, InlineMathRenderer | null>({
  combine: (values) => values[values.length - 1] ?? null,
});

export interface InlineBuildOptions {
  /** Text start of the heading line where an input-method composition began, if any. */
  compositionAt?: number | null;
  /** Today's date (YYYY-MM-DD) for overdue chips; the local date by default. */
  today?: string;
}

export interface InlineDecorations extends InlineReads {
  decorations: DecorationSet;
  atomic: RangeSet<Decoration>;
}

/** How far an inline build read the document. */
export interface InlineReads {
  /**
   * The end of the last line whose text or syntax the result depends on: an
   * edit after it (with the same syntax over the built ranges) leaves the
   * result as it is.
   */
  reach: number;
  /** The result depends on the whole document (footnote numbers), so every edit may change it. */
  wholeDocument: boolean;
}

const skippedBlocks = new Set(['FencedCode', 'CodeBlock', 'BlockMath', 'Table', 'HTMLBlock', 'CommentBlock', 'FrontMatter']);
const codeNodes = new Set(['FencedCode', 'CodeBlock', 'CodeText', 'InlineCode', 'BlockMath', 'FrontMatter']);
const inlineFormats: Readonly<Record<string, string>> = {
  Emphasis: 'md-em', StrongEmphasis: 'md-strong', Strikethrough: 'md-del', Highlight: 'md-mark',
  InlineCode: 'md-code', Subscript: 'md-sub', Superscript: 'md-sup',
};
const formatMarks = new Set(['EmphasisMark', 'StrikethroughMark', 'HighlightMark', 'CodeMark', 'SubscriptMark', 'SuperscriptMark']);
const entityExcluded = new Set(['InlineCode', 'CodeText', 'URL', 'Autolink', 'InlineMath', 'BlockMath', 'HTMLTag',
  'Attribute', 'Comment', 'FrontMatter']);
const tagExcluded = new Set(['InlineCode', 'FencedCode', 'CodeBlock', 'CodeText', 'FrontMatter', 'HTMLBlock',
  'CommentBlock', 'Comment', 'HTMLTag', 'Attribute', 'InlineMath', 'BlockMath', 'URL', 'Link', 'Autolink']);
const htmlContainers = new Set(['Paragraph', 'Task', 'ATXHeading1', 'ATXHeading2', 'ATXHeading3', 'ATXHeading4',
  'ATXHeading5', 'ATXHeading6', 'SetextHeading1', 'SetextHeading2']);
const knownHtmlTags: Readonly<Record<string, string>> = {
  u: 'md-u', ins: 'md-u', s: 'md-del', del: 'md-del', strike: 'md-del', mark: 'md-mark', kbd: 'md-kbd',
  sub: 'md-sub', sup: 'md-sup', b: 'md-strong', strong: 'md-strong', i: 'md-em', em: 'md-em', cite: 'md-em',
  small: 'md-small', big: 'md-big', span: 'md-span', font: 'md-span', a: 'md-link', code: 'md-code', q: 'md-q',
};
const voidHtmlTags = new Set(['br', 'img', 'hr', 'input', 'wbr', 'area', 'base', 'col', 'embed', 'link', 'meta', 'source', 'track']);

const quotePrefixRe = /^(?:[ \t]*>[ \t]?)*/;
const emojis = emojiTable as Readonly<Record<string, string>>;
const atomicValue = Decoration.mark({});

function hasAncestor(node: SyntaxNode, names: ReadonlySet<string>): boolean {
  for (let p: SyntaxNode | null = node; p; p = p.parent) if (names.has(p.name)) return true;
  return false;
}

function insideAny(tree: Tree, pos: number, names: ReadonlySet<string>): boolean {
  return hasAncestor(tree.resolveInner(pos, 1), names) || hasAncestor(tree.resolveInner(pos, -1), names);
}

function countAncestors(node: SyntaxNode, names: readonly string[]): number {
  let n = 0;
  for (let p = node.parent; p; p = p.parent) if (names.includes(p.name)) n++;
  return n;
}

// ---------------------------------------------------------------------------
// Caches that depend on the document only

const entityCache = new Map<string, string>();
const entityRe = /^&(?:[A-Za-z0-9]{2,32}|#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6});$/;

/** The character an entity stands for, or the entity itself when it names none. */
export function decodeEntity(source: string): string {
  if (!entityRe.test(source)) return source;
  const cached = entityCache.get(source);
  if (cached !== undefined) return cached;
  let decoded = source;
  const numeric = /^&#([xX])?([0-9A-Fa-f]+);$/.exec(source);
  if (numeric) {
    const code = parseInt(numeric[2], numeric[1] ? 16 : 10);
    decoded = code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : '\ufffd';
  } else if (typeof document !== 'undefined') {
    const area = document.createElement('textarea');
    area.innerHTML = source;
    decoded = area.value;
  }
  entityCache.set(source, decoded);
  return decoded;
}

interface FootnoteIndex {
  numbers: Map<string, number>;
  definitions: Map<string, string>;
}

/** The footnotes of one piece of a document: labels in order of first reference, first definition texts. */
interface FootnotePiece {
  references: readonly string[];
  definitions: ReadonlyMap<string, string>;
}

const noFootnotes: FootnotePiece = { references: [], definitions: new Map() };
const footnotePieces = new WeakMap<Text, FootnotePiece>();
const footnoteIndexes = new WeakMap<Text, FootnoteIndex>();

/**
 * The footnotes of a document node. References and definitions never span a
 * line, so a node's are its children's in order; nodes an edit left alone keep
 * theirs, and a new document costs the path to the edited lines.
 */
function footnotePiece(text: Text): FootnotePiece {
  const cached = footnotePieces.get(text);
  if (cached) return cached;
  const references: string[] = [];
  const seen = new Set<string>();
  const definitions = new Map<string, string>();
  const add = (piece: FootnotePiece) => {
    for (const label of piece.references) {
      if (!seen.has(label)) {
        seen.add(label);
        references.push(label);
      }
    }
    for (const [label, definition] of piece.definitions) if (!definitions.has(label)) definitions.set(label, definition);
  };
  if (text.children) {
    for (const child of text.children) add(footnotePiece(child));
  } else {
    for (const iter = text.iterLines(); !iter.next().done;) {
      const line = iter.value;
      if (!line.includes('[^')) continue;
      for (const m of line.matchAll(/^[ \t]{0,3}\[\^([^\]\s[]+)\]:[ \t]?(.*)$/gm)) {
        if (!definitions.has(m[1])) definitions.set(m[1], m[2]);
      }
      for (const m of line.matchAll(/\[\^([^\]\s[]+)\](?!:)/g)) {
        if (!seen.has(m[1])) {
          seen.add(m[1]);
          references.push(m[1]);
        }
      }
    }
  }
  const piece = references.length || definitions.size ? { references, definitions } : noFootnotes;
  footnotePieces.set(text, piece);
  return piece;
}

/** Footnote numbers (by first reference) and definition texts of a document. */
export function footnoteIndex(doc: Text): FootnoteIndex {
  const cached = footnoteIndexes.get(doc);
  if (cached) return cached;
  const piece = footnotePiece(doc);
  const index = {
    numbers: new Map(piece.references.map((label, i) => [label, i + 1])),
    definitions: new Map(piece.definitions),
  };
  footnoteIndexes.set(doc, index);
  return index;
}

const commentFenceRe = /^(?:[ \t]*>[ \t]?)*[ \t]*(`{3,}|~{3,})/;

/**
 * One line of the `%%` block scan. State: `''` outside, `%` inside a comment
 * block, else the code fence that is open. A line is comment when the state
 * before or after it is `%`.
 */
function commentBlockStep(state: string, text: string): string {
  if (state !== '%') {
    const fence = commentFenceRe.exec(text)?.[1];
    if (fence) {
      if (state === '') return fence;
      return fence[0] === state[0] && fence.length >= state.length ? '' : state;
    }
    if (state !== '') return state;
  }
  const opens = text.startsWith('%%');
  if (state === '%') return opens ? '' : '%';
  return opens && text.indexOf('%%', 2) < 0 ? '%' : '';
}

const commentBlockStates = new LineStates({ start: '', step: commentBlockStep });
const commentBlockCache = new WeakMap<Text, Uint8Array>();

/** Per line (1-based index), whether it belongs to a `%%` comment block (outside fenced code). */
export function commentBlockLines(doc: Text): Uint8Array {
  const cached = commentBlockCache.get(doc);
  if (cached) return cached;
  const lines = commentBlockLinesIn(doc, 1, doc.lines);
  const indexed = new Uint8Array(doc.lines + 1);
  indexed.set(lines, 1);
  commentBlockCache.set(doc, indexed);
  return indexed;
}

/**
 * Whether each of lines `first`..`last` belongs to a `%%` comment block (index
 * 0 is line `first`). Reads only those lines once the document's pieces were
 * scanned, so it stays cheap on every keystroke.
 */
export function commentBlockLinesIn(doc: Text, first: number, last: number): Uint8Array {
  const flags = new Uint8Array(Math.max(0, last - first + 1));
  if (!flags.length) return flags;
  let state = commentBlockStates.before(doc, first);
  let i = 0;
  for (const iter = doc.iterLines(first, last + 1); !iter.next().done; i++) {
    const next = commentBlockStep(state, iter.value);
    if (state === '%' || next === '%') flags[i] = 1;
    state = next;
  }
  return flags;
}

// ---------------------------------------------------------------------------
// Inline HTML

interface HtmlTag {
  from: number;
  to: number;
  name: string;
  closing: boolean;
  selfClosing: boolean;
  attrs: string;
}

function parseHtmlTag(text: string, from: number): HtmlTag | null {
  const m = /^<\s*(\/)?\s*([a-zA-Z][\w-]*)([\s\S]*?)(\/)?\s*>$/.exec(text);
  if (!m) return null;
  const name = m[2].toLowerCase();
  return { from, to: from + text.length, name, closing: !!m[1], selfClosing: !!m[4] || voidHtmlTags.has(name), attrs: m[3] };
}

function htmlAttribute(attrs: string, name: string): string | null {
  const m = new RegExp(`(?:^|\\s)${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s"'>]+))`, 'i').exec(attrs);
  return m ? (m[1] ?? m[2] ?? m[3] ?? '') : null;
}

/** The `style` of an inline HTML pair, made harmless and at most 300 characters. */
export function safeInlineStyle(style: string): string {
  return style.replace(/url\(|expression\(|position\s*:/gi, '').slice(0, 300);
}

function pairAttributes(open: HtmlTag): Record<string, string> {
  const attributes: Record<string, string> = {};
  let style = safeInlineStyle(htmlAttribute(open.attrs, 'style') ?? '');
  if (open.name === 'font') {
    const clean = (v: string) => v.replace(/[;"]/g, '');
    const color = htmlAttribute(open.attrs, 'color');
    const face = htmlAttribute(open.attrs, 'face');
    if (color) style += `${style && !style.trim().endsWith(';') ? ';' : ''}color:${clean(color)}`;
    if (face) style += `${style && !style.trim().endsWith(';') ? ';' : ''}font-family:${clean(face)}`;
  }
  if (style) attributes.style = style;
  if (open.name === 'a') {
    const href = htmlAttribute(open.attrs, 'href');
    if (href !== null) attributes['data-href'] = href;
  }
  return attributes;
}

// ---------------------------------------------------------------------------
// Task fields

interface TaskField {
  from: number;
  to: number;
  kind: ChipKind;
  value: string;
}

const fieldKinds: Readonly<Record<string, ChipKind>> = {
  priority: 'priority', due: 'deadline', deadline: 'deadline', scheduled: 'scheduled', remind: 'reminder', reminder: 'reminder',
};

/** Inline task fields with a non-empty value in a line, as offsets into the line. */
export function inlineTaskFields(line: string): TaskField[] {
  const found: TaskField[] = [];
  for (const m of line.matchAll(/\[\s*(priority|due|scheduled|deadline|remind|reminder)\s*::\s*([^\]]*)\]/gi)) {
    const value = m[2].trim();
    if (value) found.push({ from: m.index, to: m.index + m[0].length, kind: fieldKinds[m[1].toLowerCase()], value });
  }
  for (const m of line.matchAll(/\b(SCHEDULED|DEADLINE|REMINDER):[ \t]*<([^>]*)>/g)) {
    const value = m[2].trim();
    if (value) found.push({ from: m.index, to: m.index + m[0].length, kind: fieldKinds[m[1].toLowerCase()], value });
  }
  for (const m of line.matchAll(/(?<=\s)priority::[ \t]*([^\s\]]+)/gi)) {
    if (found.some((f) => m.index >= f.from && m.index < f.to)) continue;
    found.push({ from: m.index, to: m.index + m[0].length, kind: 'priority', value: m[1] });
  }
  return found.sort((a, b) => a.from - b.from).filter((f, i, all) => i === 0 || f.from >= all[i - 1].to);
}

const metaLineRe = /^([ \t]+)(?:(SCHEDULED|DEADLINE|REMINDER):[ \t]*<([^>]*)>|priority::[ \t]*(\S+))[ \t]*$/i;

// ---------------------------------------------------------------------------
// The builder

class InlineBuilder {
  private readonly decorations: Range<Decoration>[] = [];
  private readonly atomic: { from: number; to: number }[] = [];
  private readonly lines = new Map<number, { classes: Set<string>; style: Map<string, string> }>();
  private readonly seen = new Set<string>();
  private readonly doc: Text;
  private readonly tree: Tree;
  private readonly reveal: RevealRules;
  private readonly host: EditorHost;
  private readonly outline: boolean;
  private readonly math: InlineMathRenderer | null;

  constructor(readonly state: EditorState, readonly options: InlineBuildOptions) {
    this.doc = state.doc;
    this.tree = syntaxTree(state);
    this.reveal = new RevealRules(state);
    this.host = state.facet(editorHostFacet);
    this.outline = state.facet(outlineDocumentFacet);
    this.math = state.facet(inlineMathRendererFacet);
  }

  // --- primitives

  private once(key: string): boolean {
    if (this.seen.has(key)) return false;
    this.seen.add(key);
    return true;
  }

  /** Hides [from, to]; a range over several lines is hidden line by line (plugins may not replace line breaks). */
  hide(from: number, to: number, atomic: boolean): void {
    if (from >= to || !this.once(`h${from}:${to}`)) return;
    let start = from;
    while (start < to) {
      const line = this.doc.lineAt(start);
      const end = Math.min(to, line.to);
      if (end > start) {
        this.decorations.push(Decoration.replace({}).range(start, end));
        if (atomic) this.atomic.push({ from: start, to: end });
      }
      start = line.to + 1;
    }
  }

  mark(from: number, to: number, className: string, attributes?: Record<string, string>): void {
    if (from >= to || !this.once(`m${from}:${to}:${className}`)) return;
    this.decorations.push(Decoration.mark({ class: className, attributes }).range(from, to));
  }

  replace(from: number, to: number, widget: WidgetType, atomic = true): void {
    if (from > to || !this.once(`r${from}:${to}`)) return;
    this.decorations.push(Decoration.replace({ widget }).range(from, to));
    if (atomic && to > from) this.atomic.push({ from, to });
  }

  insert(pos: number, widget: WidgetType, side = 1): void {
    if (!this.once(`w${pos}:${side}`)) return;
    this.decorations.push(Decoration.widget({ widget, side }).range(pos));
  }

  lineClass(pos: number, ...classes: string[]): void {
    const entry = this.lineEntry(pos);
    for (const c of classes) entry.classes.add(c);
  }

  lineStyle(pos: number, property: string, value: string): void {
    this.lineEntry(pos).style.set(property, value);
  }

  private lineEntry(pos: number) {
    const from = this.doc.lineAt(pos).from;
    let entry = this.lines.get(from);
    if (!entry) this.lines.set(from, (entry = { classes: new Set(), style: new Map() }));
    return entry;
  }

  /** The visible range being built; line loops stay inside it so long blocks cost only what shows. */
  private range = { from: 0, to: 0 };
  private reach = 0;
  private wholeDocument = false;

  /** Notes that the result depends on the document up to `pos` (rounded to its line end). */
  private reads(pos: number): void {
    if (pos > this.reach) this.reach = this.doc.lineAt(Math.min(pos, this.doc.length)).to;
  }

  private eachLine(from: number, to: number, fn: (line: { from: number; to: number; text: string; number: number }) => void): void {
    const end = Math.min(to, this.range.to);
    for (let pos = Math.max(from, this.doc.lineAt(this.range.from).from); pos <= end;) {
      const line = this.doc.lineAt(pos);
      fn(line);
      pos = line.to + 1;
    }
  }

  // --- the walk

  build(ranges: readonly { from: number; to: number }[]): InlineDecorations {
    for (const { from, to } of ranges) {
      this.range = { from, to };
      this.reads(to);
      this.tree.iterate({ from, to, enter: (node) => this.enter(node.node) });
      this.lineScans(from, to);
    }
    return this.finish();
  }

  private enter(node: SyntaxNode): boolean | void {
    if (node.parent) this.reads(node.to);
    const name = node.name;
    if (skippedBlocks.has(name)) return false;
    const format = inlineFormats[name];
    if (format) return this.inlineFormat(node, format);
    if (name.startsWith('ATXHeading')) this.atxHeading(node, Number(name.slice(10)));
    else if (name.startsWith('SetextHeading')) this.setextHeading(node, Number(name.slice(13)));
    switch (name) {
      case 'Paragraph': this.paragraph(node); break;
      case 'Blockquote': this.blockquote(node); break;
      case 'QuoteMark': this.quoteMark(node); break;
      case 'ListMark': this.listMark(node); break;
      case 'Link': this.link(node); return false;
      case 'Image': return false;
      case 'Autolink': this.autolink(node); return false;
      case 'URL': this.bareUrl(node); break;
      case 'InlineMath': this.inlineMath(node); return false;
      case 'FootnoteReference': this.footnoteReference(node); return false;
      case 'FootnoteDefinition': this.footnoteDefinition(node); break;
      case 'Emoji': this.emoji(node); break;
      case 'Entity': this.entity(node); break;
      case 'Escape': if (!this.reveal.inline(node.from, node.to)) this.hide(node.from, node.from + 1, false); break;
      case 'LinkReference': this.eachLine(node.from, node.to, (l) => this.lineClass(l.from, 'md-linkref')); return false;
      case 'Comment': this.mark(node.from, node.to, 'md-comment'); break;
      case 'Task':
        this.inlineHtml(node);
        if (node.parent?.name === 'ListItem') {
          this.continuationLines(node.parent, this.doc.lineAt(node.from).number + 1, this.doc.lineAt(node.to).number);
        }
        break;
    }
    if (htmlContainers.has(name) && name !== 'Paragraph' && name !== 'Task') this.inlineHtml(node);
  }

  private inlineFormat(node: SyntaxNode, className: string): void {
    const revealed = this.reveal.inline(node.from, node.to);
    let cls = className;
    let style: Record<string, string> | undefined;
    const children: SyntaxNode[] = [];
    for (let c = node.firstChild; c; c = c.nextSibling) if (formatMarks.has(c.name)) children.push(c);
    if (node.name === 'Highlight' && children.length >= 2) {
      const open = children[0];
      const color = leadingHighlightColor(this.doc.sliceString(open.to, Math.min(open.to + 4, node.to)));
      if (color) {
        cls = `md-mark md-mark-${color.color.name}`;
        style = { style: highlightStyle(color.color) };
        if (!revealed) this.hide(open.to, open.to + color.length, true);
      }
    }
    this.mark(node.from, node.to, cls, style);
    for (const mark of children) {
      if (revealed) this.mark(mark.from, mark.to, 'md-meta');
      else this.hide(mark.from, mark.to, true);
    }
  }

  // --- headings

  private atxHeading(node: SyntaxNode, level: number): void {
    const marks = node.getChildren('HeaderMark');
    const open = marks[0];
    if (!open || open.from !== node.from && this.doc.sliceString(node.from, open.from).trim()) return;
    let textStart = open.to;
    while (textStart < node.to && /[ \t]/.test(this.doc.sliceString(textStart, textStart + 1))) textStart++;
    const close = marks.length > 1 ? marks[marks.length - 1] : null;
    const textEnd = close ? close.from : node.to;
    if (textStart >= node.to || textStart >= textEnd && !this.doc.sliceString(textStart, node.to).replace(/#/g, '').trim()) return;
    const revealed = this.reveal.line(node.from, node.to);
    this.lineClass(node.from, 'md-heading', `md-h${level}`);
    if (revealed) this.lineClass(node.from, 'md-heading-active');
    if (this.outline && hasAncestor(node, new Set(['ListItem']))) this.lineClass(node.from, 'md-outline-heading');
    const main = this.state.selection.main;
    const showMarker = revealed && (this.host.showHeadingMarkers?.() === true
      || main.empty && main.head === textStart || this.options.compositionAt === textStart);
    if (showMarker) this.mark(open.from, textStart, 'md-meta');
    else this.hide(open.from, textStart, true);
    if (close && !revealed) {
      let spaceFrom = close.from;
      while (spaceFrom > textStart && /[ \t]/.test(this.doc.sliceString(spaceFrom - 1, spaceFrom))) spaceFrom--;
      this.hide(spaceFrom, close.to, false);
    }
  }

  private setextHeading(node: SyntaxNode, level: number): void {
    const underline = node.getChild('HeaderMark');
    if (!underline) return;
    const underlineLine = this.doc.lineAt(underline.from);
    const plain = /^[ \t]*(?:={1,2}|-{1,2})[ \t]*$/.test(underlineLine.text);
    this.eachLine(node.from, underlineLine.from - 1, (line) => {
      if (plain) {
        this.lineClass(line.from, 'md-p');
        return;
      }
      this.lineClass(line.from, 'md-heading', `md-h${level}`);
      if (this.reveal.line(line.from)) this.lineClass(line.from, 'md-heading-active');
    });
    if (plain) {
      this.lineClass(underlineLine.from, 'md-p');
      return;
    }
    if (this.reveal.line(underlineLine.from)) {
      this.lineClass(underlineLine.from, 'md-setext-underline-active');
    } else {
      this.lineClass(underlineLine.from, 'md-setext-underline');
      this.hide(underline.from, underline.to, false);
    }
  }

  // --- paragraphs

  private paragraph(node: SyntaxNode): void {
    const parent = node.parent?.name;
    const first = this.doc.lineAt(node.from);
    const last = this.doc.lineAt(node.to);
    this.eachLine(node.from, node.to, (line) => {
      if (parent === 'Document' || parent === 'Blockquote') this.lineClass(line.from, 'md-p');
      if (line.number < last.number) {
        const trailing = /[ ]{2,}$/.exec(line.text);
        if (trailing) this.mark(line.to - trailing[0].length, line.to, 'md-linebreak');
      }
    });
    if (parent === 'ListItem' && node.parent) this.continuationLines(node.parent, first.number + 1, last.number);
    this.inlineHtml(node);
  }

  // --- quotes and callouts

  private bareQuoteLine(lineNumber: number): boolean {
    const line = this.doc.line(lineNumber);
    if (!/^[ \t]*>[ \t]*$/.test(line.text)) return false;
    if (lineNumber < this.doc.lines) this.reads(this.doc.line(lineNumber + 1).from);
    const quoted = (n: number) => n >= 1 && n <= this.doc.lines && /^[ \t]*>/.test(this.doc.line(n).text);
    return !quoted(lineNumber - 1) && !quoted(lineNumber + 1);
  }

  private blockquote(node: SyntaxNode): void {
    const first = this.doc.lineAt(node.from);
    const callout = calloutLine(first.text);
    const kind = callout ? calloutKind(callout.name) : null;
    const nested = countAncestors(node, ['Blockquote']) > 0;
    if (nested && !kind) return;
    if (!this.once(`q${first.from}:${this.range.from}`)) return;
    let last = this.doc.lineAt(node.to);
    if (first.number === last.number && this.bareQuoteLine(first.number)) return;
    if (kind) last = this.calloutEnd(last.number);
    const folded = callout?.fold === '-';
    const inOutlineItem = this.outline && hasAncestor(node, new Set(['ListItem']));
    const firstShown = Math.max(first.number, this.doc.lineAt(this.range.from).number);
    const lastShown = Math.min(last.number, this.doc.lineAt(this.range.to).number);
    for (let n = firstShown; n <= lastShown; n++) {
      const line = this.doc.line(n);
      const depth = (quotePrefixRe.exec(line.text)?.[0].match(/>/g) ?? []).length;
      this.lineClass(line.from, 'md-quote', `md-quote-${Math.min(4, Math.max(1, depth))}`);
      if (kind) this.lineClass(line.from, 'md-alert', `md-alert-${kind.kind}`, `md-alert-name-${kind.nameSlug}`);
      if (inOutlineItem) this.lineClass(line.from, 'md-outline-note');
      if (n === first.number) this.lineClass(line.from, 'md-quote-first');
      if (n === last.number && !folded || folded && n === first.number) this.lineClass(line.from, 'md-quote-last');
      if (folded && n > first.number) this.lineClass(line.from, 'md-callout-folded');
    }
    if (kind && callout) this.calloutTitle(first, kind, callout.fold, callout.title, last.number > first.number);
  }

  /** The last line of a callout: its quote plus the lazy lines the editor styles as body. */
  private calloutEnd(lastQuoteLine: number) {
    let n = lastQuoteLine;
    while (n < this.doc.lines) {
      const next = this.doc.line(n + 1);
      this.reads(next.from);
      const text = next.text;
      if (!text.trim() || /^[ \t]*(?:#{1,6}(?:[ \t]|$)|[-*+][ \t]|\d{1,9}[.)][ \t]|>|```|~~~|\||<)/.test(text)
        || /^[ \t]*(?:={2,}|-{3,})[ \t]*$/.test(text)) break;
      n++;
    }
    return this.doc.line(n);
  }

  private calloutTitle(line: { from: number; to: number; text: string }, kind: CalloutKind, fold: '' | '+' | '-',
    title: string, hasBody: boolean): void {
    const markerFrom = line.from + line.text.indexOf('[!');
    const main = this.state.selection.main;
    if (main.empty && this.reveal.enabled && main.head >= markerFrom && main.head <= line.to) {
      this.lineClass(line.from, 'is-callout-source');
      return;
    }
    if (main.head >= line.from && main.head <= line.to) this.lineClass(line.from, 'is-callout-source');
    const leading = /^[ \t]*/.exec(line.text)?.[0].length ?? 0;
    this.hide(line.from, line.from + leading, false);
    this.replace(markerFrom, line.to, new CalloutTitleWidget(kind, title, fold, markerFrom, hasBody, !this.state.readOnly));
  }

  private quoteMark(node: SyntaxNode): void {
    const line = this.doc.lineAt(node.from);
    if (this.bareQuoteLine(line.number)) return;
    const end = this.doc.sliceString(node.to, node.to + 1) === ' ' ? node.to + 1 : node.to;
    if (calloutLine(line.text) && this.reveal.line(line.from)) this.mark(node.from, end, 'md-meta');
    else this.hide(node.from, end, true);
  }

  // --- lists and tasks

  private listMark(mark: SyntaxNode): void {
    const item = mark.parent;
    const list = item?.parent;
    if (!item || !list) return;
    const line = this.doc.lineAt(mark.from);
    if (mark.to >= line.to || !/[ \t]/.test(this.doc.sliceString(mark.to, mark.to + 1))) return;
    const quoteEnd = line.from + (quotePrefixRe.exec(line.text)?.[0].length ?? 0);
    if (mark.from > quoteEnd) this.hide(quoteEnd, mark.from, true);
    const depth = countAncestors(mark, ['BulletList', 'OrderedList']) - 1;
    this.lineStyle(line.from, '--md-list-depth', String(depth));
    const fold = this.foldRange(line, mark.from - quoteEnd);
    const drillable = fold !== null && this.outline;
    const taskMarker = item.getChild('Task')?.getChild('TaskMarker');
    let markerEnd = mark.to;
    if (taskMarker && this.doc.lineAt(taskMarker.from).number === line.number) {
      const checked = /\[[xX]\]/.test(this.doc.sliceString(taskMarker.from, taskMarker.to));
      markerEnd = this.doc.sliceString(taskMarker.to, taskMarker.to + 1) === ' ' ? taskMarker.to + 1 : taskMarker.to;
      this.replace(mark.from, markerEnd, new CheckboxWidget(checked, taskMarker.from));
      this.lineClass(line.from, 'md-li', 'md-li-task');
      if (checked) this.lineClass(line.from, 'md-task-done');
      this.taskChips(line);
    } else if (list.name === 'OrderedList') {
      const { label, lastNumber } = this.orderedLabel(item, list);
      this.replace(mark.from, mark.to, new ListMarkerWidget('number', `${label}.`, drillable));
      this.lineClass(line.from, 'md-li', 'md-li-ol');
      this.lineStyle(line.from, '--md-marker', `${(1.75 + 0.55 * (String(lastNumber).length - 1)).toFixed(2)}em`);
    } else {
      this.replace(mark.from, mark.to, new ListMarkerWidget('bullet', bulletFor(depth), drillable));
      this.lineClass(line.from, 'md-li', 'md-li-ul');
    }
    if (fold) {
      this.lineClass(line.from, 'md-li-foldable');
      let folded = false;
      foldedRanges(this.state).between(fold.from, fold.from, (a) => {
        if (a === fold.from) folded = true;
      });
      this.insert(markerEnd, new FoldToggleWidget(fold.from, fold.to, folded), 1);
    }
    this.taskKeyword(line, mark.to);
  }

  private orderedLabel(item: SyntaxNode, list: SyntaxNode): { label: number; lastNumber: number } {
    const firstMark = list.firstChild?.getChild('ListMark');
    const parsed = firstMark ? parseInt(this.doc.sliceString(firstMark.from, firstMark.to), 10) : 1;
    const start = Number.isNaN(parsed) ? 0 : parsed;
    let index = 0;
    let count = 0;
    for (let c = list.firstChild; c; c = c.nextSibling) {
      if (c.name !== 'ListItem') continue;
      if (c.from < item.from) index++;
      count++;
    }
    return { label: start + index, lastNumber: start + Math.max(0, count - 1) };
  }

  /** The range a list item's fold toggle folds, or null when the next non-blank line is not indented deeper. */
  private foldRange(line: { number: number; to: number }, indent: number): { from: number; to: number } | null {
    const indentOf = (text: string) => {
      const rest = text.slice(quotePrefixRe.exec(text)?.[0].length ?? 0);
      return /^[ \t]*/.exec(rest)![0].replace(/\t/g, '    ').length;
    };
    let lastDeeper = 0;
    for (let n = line.number + 1; n <= this.doc.lines && n <= line.number + 5000; n++) {
      const next = this.doc.line(n);
      this.reads(next.from);
      const text = next.text;
      if (!text.trim()) continue;
      if (indentOf(text) <= indent) break;
      lastDeeper = n;
    }
    return lastDeeper ? { from: line.to, to: this.doc.line(lastDeeper).to } : null;
  }

  private continuationLines(item: SyntaxNode, fromLine: number, toLine: number): void {
    const mark = item.getChild('ListMark');
    if (!mark) return;
    const markLine = this.doc.lineAt(mark.from);
    const quoteLen = quotePrefixRe.exec(markLine.text)?.[0].length ?? 0;
    const contentColumn = mark.to - markLine.from - quoteLen + 1;
    const depth = String(countAncestors(mark, ['BulletList', 'OrderedList']) - 1);
    const firstShown = Math.max(fromLine, this.doc.lineAt(this.range.from).number);
    const lastShown = Math.min(toLine, this.doc.lineAt(this.range.to).number);
    for (let n = firstShown; n <= lastShown; n++) {
      const line = this.doc.line(n);
      const prefix = quotePrefixRe.exec(line.text)?.[0].length ?? 0;
      const indent = /^[ \t]*/.exec(line.text.slice(prefix))![0].length;
      this.hide(line.from + prefix, line.from + prefix + Math.min(indent, contentColumn), true);
      this.lineClass(line.from, 'md-li-cont');
      this.lineStyle(line.from, '--md-list-depth', depth);
    }
  }

  private taskKeyword(line: { from: number; to: number; text: string }, markTo: number): void {
    const m = /^([ \t]+)([A-Z]+)(?=[ \t]|$)/.exec(this.doc.sliceString(markTo, line.to));
    if (!m || !Object.hasOwn(taskKeywordStates, m[2])) return;
    const from = markTo + m[1].length;
    const to = from + m[2].length;
    if (this.reveal.line(line.from)) this.mark(from, to, `md-task-state-source is-${taskKeywordStates[m[2]]}`);
    else this.replace(from, to, new TaskStateWidget(m[2], line.from));
    this.taskChips(line);
  }

  private taskChips(line: { from: number; text: string }): void {
    for (const field of inlineTaskFields(line.text)) {
      this.replace(line.from + field.from, line.from + field.to, this.chip(field.kind, field.value, line.from));
    }
  }

  private chip(kind: ChipKind, value: string, taskLine: number): ChipWidget {
    const date = kind === 'deadline' || kind === 'scheduled' ? parseTaskDate(value) : null;
    const overdue = date !== null && isOverdue(date, this.options.today);
    return new ChipWidget(kind, value, overdue, taskLine);
  }

  // --- links

  private link(node: SyntaxNode): void {
    if (this.doc.sliceString(node.from - 1, node.from) === '[') return;
    const line = this.doc.lineAt(node.from);
    if (this.doc.sliceString(node.from, node.from + 2) === '[!' && calloutLine(line.text)) return;
    const marks = node.getChildren('LinkMark');
    const url = node.getChild('URL');
    const close = marks.find((m) => this.doc.sliceString(m.from, m.to) === ']');
    if (!url || !close) return;
    const href = this.doc.sliceString(url.from, url.to);
    const action = href.startsWith('velk-action:');
    let cls = 'md-link';
    if (action) cls += ' md-action-link';
    else if (href.startsWith('file://')) cls += ' md-file-link';
    if (close.from > node.from + 1) this.mark(node.from + 1, close.from, cls, { 'data-href': href });
    this.hide(node.from, node.from + 1, true);
    this.hide(close.from, node.to, true);
    if (!action && this.doc.lineAt(node.to).number === line.number) this.insert(node.to, new LinkOpenWidget(href, null), 1);
  }

  private autolink(node: SyntaxNode): void {
    const url = node.getChild('URL');
    if (!url) return;
    this.mark(url.from, url.to, 'md-link', { 'data-href': this.doc.sliceString(url.from, url.to) });
    if (this.reveal.inline(node.from, node.to)) return;
    for (const mark of node.getChildren('LinkMark')) this.hide(mark.from, mark.to, false);
  }

  private bareUrl(node: SyntaxNode): void {
    const parent = node.parent?.name ?? '';
    if (['Link', 'Autolink', 'Image', 'LinkReference'].includes(parent)) return;
    const text = this.doc.sliceString(node.from, node.to);
    let found = false;
    for (const m of text.matchAll(/(?:https?:\/\/|www\.)[^\s，。、；：！？（）【】《》「」『』〈〉…—～·“”‘’]+/gi)) {
      found = true;
      const href = /^www\./i.test(m[0]) ? `https://${m[0]}` : m[0];
      this.mark(node.from + m.index, node.from + m.index + m[0].length, 'md-link', { 'data-href': href });
    }
    if (found) return;
    const cut = text.search(/[，。、；：！？（）【】《》「」『』〈〉…—～·“”‘’]/);
    const end = cut < 0 ? text.length : cut;
    if (end > 0) this.mark(node.from, node.from + end, 'md-link', { 'data-href': text.slice(0, end) });
  }

  // --- math, footnotes, emoji, entities

  private inlineMath(node: SyntaxNode): void {
    const multiLine = this.doc.lineAt(node.from).number !== this.doc.lineAt(node.to).number;
    if (multiLine || !this.math) {
      this.mark(node.from, node.to, 'md-math-source');
      return;
    }
    const delimiter = node.firstChild ? node.firstChild.to - node.firstChild.from : 1;
    const source = this.doc.sliceString(node.from + delimiter, node.to - delimiter);
    const inside = this.state.selection.ranges.some((r) => r.from <= node.from && r.to >= node.to && !r.empty);
    if (this.reveal.inline(node.from, node.to) && !inside) {
      this.mark(node.from, node.to, 'md-math-source');
      this.insert(node.to, this.math.preview(source, node.from, node.to, delimiter), 1);
      return;
    }
    this.replace(node.from, node.to, this.math.formula(source, node.from, node.to, delimiter));
  }

  private footnoteReference(node: SyntaxNode): void {
    const multiLine = this.doc.lineAt(node.from).number !== this.doc.lineAt(node.to).number;
    if (multiLine || this.reveal.inline(node.from, node.to)) {
      this.mark(node.from, node.to, 'md-footnote-source');
      return;
    }
    const labelNode = node.getChild('FootnoteLabel');
    const label = labelNode ? this.doc.sliceString(labelNode.from, labelNode.to) : this.doc.sliceString(node.from + 2, node.to - 1);
    this.wholeDocument = true;
    const index = footnoteIndex(this.doc);
    const widget = new FootnoteWidget(label, index.numbers.get(label) ?? null, index.definitions.get(label) ?? null, node.from);
    this.replace(node.from, node.to, widget);
  }

  private footnoteDefinition(node: SyntaxNode): void {
    this.eachLine(node.from, node.to, (line) => this.lineClass(line.from, 'md-footnote-def'));
    for (let c = node.firstChild; c; c = c.nextSibling) {
      if (c.name === 'FootnoteMark' || c.name === 'FootnoteLabel') this.mark(c.from, c.to, 'md-footnote-label');
    }
  }

  private emoji(node: SyntaxNode): void {
    const name = this.doc.sliceString(node.from + 1, node.to - 1);
    const emoji = Object.hasOwn(emojis, name) ? emojis[name] : undefined;
    if (emoji && !this.reveal.inline(node.from, node.to)) this.replace(node.from, node.to, emojiWidget(emoji, name), false);
  }

  private entity(node: SyntaxNode): void {
    if (hasAncestor(node, entityExcluded)) return;
    const source = this.doc.sliceString(node.from, node.to);
    const decoded = decodeEntity(source);
    if (decoded !== source && !this.reveal.inline(node.from, node.to)) {
      this.replace(node.from, node.to, entityWidget(decoded, source), false);
    }
  }

  // --- inline HTML

  private inlineHtml(container: SyntaxNode): void {
    if (!this.once(`html${container.from}:${this.range.from}`)) return;
    const tags: HtmlTag[] = [];
    const cursor = container.cursor();
    const near = { from: this.range.from - 4000, to: this.range.to + 4000 };
    if (cursor.firstChild()) {
      do {
        if (cursor.to < near.from) continue;
        if (cursor.from > near.to) break;
        if (cursor.name === 'HTMLTag') {
          const tag = parseHtmlTag(this.doc.sliceString(cursor.from, cursor.to), cursor.from);
          if (tag) tags.push(tag);
        }
      } while (cursor.nextSibling());
    }
    if (!tags.length) return;
    const open: HtmlTag[] = [];
    const meta = (tag: HtmlTag) => this.mark(tag.from, tag.to, 'md-meta');
    for (const tag of tags) {
      if (tag.selfClosing && !tag.closing) {
        this.voidTag(tag);
        continue;
      }
      if (!tag.closing) {
        open.push(tag);
        continue;
      }
      const index = open.map((t) => t.name).lastIndexOf(tag.name);
      if (index < 0) {
        meta(tag);
        continue;
      }
      const [opening, ...unclosed] = open.splice(index);
      unclosed.forEach(meta);
      this.htmlPair(opening, tag);
    }
    open.forEach(meta);
  }

  private voidTag(tag: HtmlTag): void {
    const oneLine = this.doc.lineAt(tag.from).number === this.doc.lineAt(tag.to).number;
    if (tag.name === 'br' && oneLine && !this.reveal.inline(tag.from, tag.to)) {
      this.replace(tag.from, tag.to, new LineBreakWidget(), false);
      return;
    }
    this.mark(tag.from, tag.to, tag.name === 'img' && oneLine ? 'md-meta md-image-source' : 'md-meta');
  }

  private htmlPair(open: HtmlTag, close: HtmlTag): void {
    const touched = this.reveal.inline(open.from, close.to);
    const cls = knownHtmlTags[open.name];
    if (cls) {
      this.mark(open.to, close.from, cls, pairAttributes(open));
      for (const tag of [open, close]) {
        if (touched) this.mark(tag.from, tag.to, 'md-meta');
        else this.hide(tag.from, tag.to, false);
      }
      return;
    }
    const oneLine = this.doc.lineAt(open.from).number === this.doc.lineAt(close.to).number;
    if (oneLine && !touched) {
      this.replace(open.from, close.to, new InlineHtmlWidget(this.doc.sliceString(open.from, close.to), open.from), false);
      return;
    }
    this.mark(open.from, open.to, 'md-meta');
    this.mark(close.from, close.to, 'md-meta');
  }

  // --- line scans: tags, task meta lines, comments, block ids

  private lineScans(from: number, to: number): void {
    const first = this.doc.lineAt(from).number;
    const last = this.doc.lineAt(to).number;
    const comments = commentBlockLinesIn(this.doc, first, last);
    for (let n = Math.max(1, first - 3); n <= last; n++) {
      const line = this.doc.line(n);
      if (!this.once(`l${n}`)) continue;
      this.taskMetaLine(line);
      if (n < first) continue;
      if (comments[n - first]) {
        if (this.reveal.comment(line.from, line.to)) this.mark(line.from, line.to, 'md-comment');
        else this.hide(line.from, line.to, false);
        continue;
      }
      if (line.text.includes('%%')) this.inlineComments(line);
      if (line.text.includes('#')) this.tags(line);
      if (line.text.includes('^')) this.blockId(line);
    }
  }

  private inCode(pos: number): boolean {
    return insideAny(this.tree, pos, codeNodes);
  }

  private inlineComments(line: { from: number; to: number; text: string }): void {
    if (this.inCode(line.from)) return;
    const shown = this.reveal.comment(line.from, line.to);
    for (const m of line.text.matchAll(/%%.*?%%/g)) {
      const from = line.from + m.index;
      if (shown) this.mark(from, from + m[0].length, 'md-comment');
      else this.hide(from, from + m[0].length, false);
    }
  }

  private tags(line: { from: number; text: string }): void {
    for (const tag of lineTags(line.text)) {
      const from = line.from + tag.index;
      const to = from + 1 + tag.name.length;
      if (insideAny(this.tree, from + 1, tagExcluded)) continue;
      const revealed = this.reveal.inline(from, to);
      this.mark(from, to, revealed ? 'md-tag is-active' : 'md-tag', { 'data-tag': tag.name });
      if (!revealed) this.hide(from, from + 1, false);
    }
  }

  private blockId(line: { from: number; number: number; text: string }): void {
    const m = /[ \t]\^([A-Za-z0-9-]+)[ \t]*$/.exec(line.text);
    if (!m || this.inCode(line.from + m.index + 1)) return;
    const from = line.from + m.index + 1;
    this.mark(from, from + 1 + m[1].length, 'md-block-id', {
      'data-block-id': m[1], 'data-block-line': String(line.number - 1), title: '点击查看谁引用了这个块',
    });
  }

  private taskMetaLine(line: { from: number; to: number; number: number; text: string }): void {
    const m = metaLineRe.exec(line.text);
    if (!m) return;
    let taskLine: { from: number } | null = null;
    for (let n = line.number - 1; n >= 1 && n >= line.number - 4; n--) {
      const text = this.doc.line(n).text;
      if (parseTaskLine(text)) {
        taskLine = this.doc.line(n);
        break;
      }
      if (!metaLineRe.test(text)) break;
    }
    if (!taskLine || this.inCode(line.from)) return;
    this.lineClass(line.from, 'md-task-meta-line');
    if (this.reveal.line(line.from)) return;
    const kind: ChipKind = m[2] ? fieldKinds[m[2].toLowerCase()] : 'priority';
    const value = (m[3] ?? m[4] ?? '').trim();
    this.replace(line.from + m[1].length, line.to, this.chip(kind, value, taskLine.from));
  }

  // --- result

  private finish(): InlineDecorations {
    for (const [from, entry] of this.lines) {
      const attributes: Record<string, string> = {};
      if (entry.classes.size) attributes.class = [...entry.classes].join(' ');
      if (entry.style.size) attributes.style = [...entry.style].map(([k, v]) => `${k}: ${v}`).join('; ');
      this.decorations.push(Decoration.line({ attributes }).range(from));
    }
    const sorted = this.atomic.sort((a, b) => a.from - b.from || a.to - b.to);
    const builder = new RangeSetBuilder<Decoration>();
    let lastTo = -1;
    for (const range of sorted) {
      if (range.from < lastTo) continue;
      builder.add(range.from, range.to, atomicValue);
      lastTo = range.to;
    }
    return {
      decorations: Decoration.set(this.decorations, true), atomic: builder.finish(),
      reach: this.reach, wholeDocument: this.wholeDocument,
    };
  }
}

/** The inline decorations and atomic ranges of `state` over `ranges` (the visible ranges of a view). */
export function buildInlineDecorations(state: EditorState, ranges: readonly { from: number; to: number }[],
  options: InlineBuildOptions = {}): InlineDecorations {
  return new InlineBuilder(state, options).build(ranges);
}

/** Whether the selections of two states agree on everything that touches [0, reach]. */
function selectionsAgree(before: EditorSelection, after: EditorSelection, reach: number): boolean {
  const near = (range: SelectionRange) => range.from <= reach;
  const a = before.ranges.filter(near);
  const b = after.ranges.filter(near);
  if (a.length !== b.length || a.some((range, i) => !range.eq(b[i]))) return false;
  return !near(before.main) && !near(after.main) || before.main.eq(after.main);
}

/** Node types and extents of one walk; reused, since the check runs on every keystroke. */
const walkedNodes: (NodeType | number)[] = [];

/** Whether two syntax trees have the same nodes (type and extent) over `ranges`; the document root's end may differ. */
export function sameSyntaxOver(a: Tree, b: Tree, ranges: readonly { from: number; to: number }[]): boolean {
  if (a === b) return true;
  for (const { from, to } of ranges) {
    let count = 0;
    a.iterate({
      from, to,
      enter: (node) => {
        walkedNodes[count] = node.type;
        walkedNodes[count + 1] = node.from;
        walkedNodes[count + 2] = count === 0 ? -1 : node.to;
        count += 3;
      },
    });
    let i = 0;
    let same = true;
    b.iterate({
      from, to,
      enter: (node) => {
        same = same && i < count && walkedNodes[i] === node.type && walkedNodes[i + 1] === node.from
          && walkedNodes[i + 2] === (i === 0 ? -1 : node.to);
        i += 3;
        return same ? undefined : false;
      },
    });
    walkedNodes.length = Math.min(walkedNodes.length, 3000);
    if (!same || i !== count) return false;
  }
  return true;
}

/**
 * Whether `built`, the inline decorations of `before` over `ranges`, are also
 * those of `after` (mapped through `changes`): every change lies past what the
 * build read, the selections agree up to there and the syntax over `ranges` is
 * the same. Settings, focus and pointer state are the caller's to compare.
 */
export function inlineDecorationsHold(built: InlineReads, ranges: readonly { from: number; to: number }[],
  before: EditorState, after: EditorState, changes: ChangeDesc): boolean {
  if (built.wholeDocument) return false;
  let touched = false;
  changes.iterChangedRanges((fromA) => {
    if (fromA <= built.reach) touched = true;
  });
  return !touched && selectionsAgree(before.selection, after.selection, built.reach)
    && sameSyntaxOver(syntaxTree(before), syntaxTree(after), ranges);
}

/** Source mode: inline code content `md-source-code`, highlight content after its colour emoji `md-mark`. */
export function buildSourceMarks(state: EditorState, ranges: readonly { from: number; to: number }[]): DecorationSet {
  const marks: Range<Decoration>[] = [];
  const tree = syntaxTree(state);
  for (const { from, to } of ranges) {
    tree.iterate({
      from, to,
      enter: (node) => {
        if (node.name !== 'InlineCode' && node.name !== 'Highlight') return;
        const children = node.node.getChildren(node.name === 'InlineCode' ? 'CodeMark' : 'HighlightMark');
        if (children.length < 2) return false;
        let start = children[0].to;
        const end = children[children.length - 1].from;
        let cls = node.name === 'InlineCode' ? 'md-source-code' : 'md-mark';
        if (node.name === 'Highlight') {
          const color = leadingHighlightColor(state.sliceDoc(start, Math.min(start + 4, end)));
          if (color) {
            cls = `md-mark md-mark-${color.color.name}`;
            start += color.length;
          }
        }
        if (end > start) marks.push(Decoration.mark({ class: cls }).range(start, end));
        return node.name === 'Highlight';
      },
    });
  }
  return Decoration.set(marks, true);
}
