// The decoration builder that every concern of the inline layer writes into:
// hidden ranges, marks, widgets, line classes and atomic ranges, deduplicated,
// together with what the build read of the document. It knows no syntax; the
// concern modules (text blocks, quotes, lists, inline syntax, inline HTML,
// line scans) decide what to write.

import { syntaxTree } from '@codemirror/language';
import { Facet, RangeSetBuilder, type EditorState, type Range, type RangeSet, type Text } from '@codemirror/state';
import { Decoration, type DecorationSet, type WidgetType } from '@codemirror/view';
import type { SyntaxNode, Tree } from '@lezer/common';
import { editorHostFacet, type EditorHost } from '../core/editor-host';
import { outlineDocumentFacet, RevealRules, sidenoteLayoutFacet } from './reveal';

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

export interface InlineDecorations extends InlineReads {
  decorations: DecorationSet;
  atomic: RangeSet<Decoration>;
}

interface LineInfo {
  from: number;
  to: number;
  text: string;
  number: number;
}

/** The prefix of `>` markers (with their indentation and one space each) of a line. */
export const quotePrefixRe = /^(?:[ \t>]*>[ \t]?)?/;

export function hasAncestor(node: SyntaxNode, names: ReadonlySet<string>): boolean {
  for (let p: SyntaxNode | null = node; p; p = p.parent) if (names.has(p.name)) return true;
  return false;
}

export function insideAny(tree: Tree, pos: number, names: ReadonlySet<string>): boolean {
  return hasAncestor(tree.resolveInner(pos, 1), names) || hasAncestor(tree.resolveInner(pos, -1), names);
}

export function countAncestors(node: SyntaxNode, names: readonly string[]): number {
  let n = 0;
  for (let p = node.parent; p; p = p.parent) if (names.includes(p.name)) n++;
  return n;
}

const atomicValue = Decoration.mark({});
const codeNodes = new Set(['FencedCode', 'CodeBlock', 'CodeText', 'InlineCode', 'BlockMath', 'FrontMatter']);

export class InlineBuilder {
  private readonly decorations: Range<Decoration>[] = [];
  private readonly atomic: { from: number; to: number }[] = [];
  private readonly lines = new Map<number, { classes: Set<string>; style: Map<string, string> }>();
  private readonly seen = new Set<string>();
  readonly doc: Text;
  readonly tree: Tree;
  readonly reveal: RevealRules;
  readonly host: EditorHost;
  readonly outline: boolean;
  readonly math: InlineMathRenderer | null;
  /** The margin sidenote layout is on. */
  readonly sidenotes: boolean;
  /** The visible range being built; line loops stay inside it so long blocks cost only what shows. */
  range = { from: 0, to: 0 };
  private reach = 0;
  /** Set when the result depends on the whole document. */
  wholeDocument = false;

  constructor(readonly state: EditorState, readonly options: InlineBuildOptions) {
    this.doc = state.doc;
    this.tree = syntaxTree(state);
    this.reveal = new RevealRules(state);
    this.host = state.facet(editorHostFacet);
    this.outline = state.facet(outlineDocumentFacet);
    this.math = state.facet(inlineMathRendererFacet);
    this.sidenotes = state.facet(sidenoteLayoutFacet);
  }

  /** True the first time `key` is seen in this build: a node met from two visible ranges is decorated once. */
  once(key: string): boolean {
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

  /** Notes that the result depends on the document up to `pos` (rounded to its line end). */
  reads(pos: number): void {
    if (pos > this.reach) this.reach = this.doc.lineAt(Math.min(pos, this.doc.length)).to;
  }

  /** Calls `fn` for the lines of [from, to] that lie inside the range being built. */
  eachLine(from: number, to: number, fn: (line: LineInfo) => void): void {
    const end = Math.min(to, this.range.to);
    for (let pos = Math.max(from, this.doc.lineAt(this.range.from).from); pos <= end;) {
      const line = this.doc.lineAt(pos);
      fn(line);
      pos = line.to + 1;
    }
  }

  /** Whether `pos` lies in code, math or front matter. */
  inCode(pos: number): boolean {
    return insideAny(this.tree, pos, codeNodes);
  }

  finish(): InlineDecorations {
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
