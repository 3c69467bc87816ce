// What every line rule reads first: the line's prefix (quote markers,
// indentation, list marker with an optional task box, heading marker), and
// whether a position lies in a protected block where most rules stay away.

import { syntaxTree } from '@codemirror/language';
import { Facet, type EditorState, type Line } from '@codemirror/state';
import { hideAlwaysFacet, outlineDocumentFacet } from '../live-preview/reveal';

const PREFIX = /^((?:[ \t>]*>[ \t]?)?)([ \t]*)((?:[-*+]|\d{1,9}[.)])(?:[ \t]+|$)(?:\[[ xX]\](?:[ \t]+|$))?)?(#{1,6}(?:[ \t]+|$))?/;

export interface LinePrefix {
  quote: string;
  indent: string;
  /** The list marker with its spaces and task box, or empty. */
  list: string;
  heading: string;
  /** Length of the whole prefix. */
  length: number;
}

export function readPrefix(text: string): LinePrefix {
  const m = PREFIX.exec(text)!;
  let [, quote = '', indent = '', list = '', heading = ''] = m;
  // A bare `-` without a space is text, not a marker, unless it ends the line.
  if (list && !/[ \t]$/.test(list) && list.length < text.length - quote.length - indent.length) list = '';
  return { quote, indent, list, heading, length: quote.length + indent.length + list.length + heading.length };
}

export interface ListMarker {
  /** `-`, `*`, `+`, or the number's delimiter `.` / `)`. */
  bullet: string;
  /** The number of an ordered item, else null. */
  number: number | null;
  /** The task box character (` `, `x`, `X`), else null. */
  task: string | null;
  /** Width of the marker and its spaces without the task box. */
  width: number;
}

export function readListMarker(list: string): ListMarker | null {
  const m = /^(?:([-*+])|(\d{1,9})([.)]))([ \t]*)(?:\[([ xX])\][ \t]*)?$/.exec(list);
  if (!m) return null;
  const markerText = (m[1] ?? m[2]! + m[3]!) + m[4]!;
  return {
    bullet: m[1] ?? m[3]!,
    number: m[2] !== undefined ? Number(m[2]) : null,
    task: m[5] ?? null,
    width: Math.max(markerText.length, (m[1] ?? m[2]! + m[3]!).length + 1),
  };
}

/** Width of indentation with tabs counted as four columns. */
export function indentWidth(indent: string): number {
  let width = 0;
  for (const ch of indent) width += ch === '\t' ? 4 - (width % 4) : 1;
  return width;
}

/** Number of `>` markers in a quote prefix. */
export function quoteDepth(quote: string): number {
  return (quote.match(/>/g) ?? []).length;
}

const CODE_NODES = new Set(['FencedCode', 'CodeBlock', 'BlockMath', 'HTMLBlock', 'CommentBlock', 'FrontMatter', 'QuoteHtmlBlock']);

/** The protected block (fenced or indented code, display math, HTML, comment, front matter) at a position. */
export function codeBlockAt(state: EditorState, pos: number): { name: string; from: number; to: number } | null {
  const tree = syntaxTree(state);
  for (const side of [1, -1] as const) {
    for (let node: ReturnType<typeof tree.resolveInner> | null = tree.resolveInner(pos, side); node; node = node.parent) {
      if (CODE_NODES.has(node.name) && node.from <= pos && pos <= node.to) return { name: node.name, from: node.from, to: node.to };
    }
  }
  return null;
}

export function inCode(state: EditorState, pos: number): boolean {
  return codeBlockAt(state, pos) !== null;
}

/** A line lies in code when its start (after the quote prefix) does. */
export function lineInCode(state: EditorState, line: Line): boolean {
  const quote = readPrefix(line.text).quote.length;
  return inCode(state, line.from + Math.min(quote, line.length));
}

/** The lines a selection range touches (a range ending at a line start leaves that line out). */
export function touchedLines(state: EditorState, from: number, to: number): Line[] {
  const first = state.doc.lineAt(from);
  let last = state.doc.lineAt(to);
  if (to > from && to === last.from && last.number > first.number) last = state.doc.line(last.number - 1);
  const lines: Line[] = [];
  for (let n = first.number; n <= last.number; n++) lines.push(state.doc.line(n));
  return lines;
}

/** Every line the selection ranges touch, once each, in document order, outside code. */
export function selectedLinesOutsideCode(state: EditorState): Line[] {
  const lines = new Map<number, Line>();
  for (const range of state.selection.ranges) {
    for (const line of touchedLines(state, range.from, range.to)) if (!lines.has(line.number)) lines.set(line.number, line);
  }
  return [...lines.values()].sort((a, b) => a.number - b.number).filter((line) => !lineInCode(state, line));
}

/** Settings the editing rules read from the preferences; the host provides them. */
export interface EditingOptions {
  linkFormat: 'markdown' | 'wikilink';
  headingEnterList: boolean;
  autoPairMarkdown: boolean;
}

export const editingOptionsFacet = Facet.define<Partial<EditingOptions>, EditingOptions>({
  combine: (values) => Object.assign({ linkFormat: 'markdown', headingEnterList: false, autoPairMarkdown: true }, ...values),
});

export function isOutline(state: EditorState): boolean {
  return state.facet(outlineDocumentFacet);
}

export function isWysiwyg(state: EditorState): boolean {
  return state.facet(hideAlwaysFacet);
}
