// What the key chains ask about the blocks around a line: fenced code and
// display math with their fences, tables, callout heads and outline rules.

import { foldedRanges, syntaxTree } from '@codemirror/language';
import { Facet, type EditorState, type Line, type StateCommand } from '@codemirror/state';
import { closesFence as closesCodeFence, fenceOpener } from '../../markdown/fences';
import { readPrefix } from './line-prefix';

export interface FencedBlock {
  kind: 'code' | 'math';
  open: Line;
  /** The closing fence line, or null while the block is open. */
  close: Line | null;
  /** The fence characters (```, ~~~~, $$). */
  fence: string;
}

const MATH_LINE = /^[ \t]{0,3}\$\$[ \t]*$/;

function fenceOf(text: string): { kind: 'code' | 'math'; fence: string } | null {
  const mark = fenceOpener(text);
  if (mark) return { kind: 'code', fence: mark.char.repeat(mark.length) };
  return MATH_LINE.test(text) ? { kind: 'math', fence: '$$' } : null;
}

function closesFence(open: { kind: 'code' | 'math'; fence: string }, text: string): boolean {
  if (open.kind === 'math') return MATH_LINE.test(text);
  return closesCodeFence(text, { char: open.fence[0] === '`' ? '`' : '~', length: open.fence.length });
}

/** Text of a line after its quote prefix. */
export function body(line: Line): string {
  return line.text.slice(readPrefix(line.text).quote.length);
}

/**
 * The fenced block (code or display math) containing a line, read from the
 * fences of the lines at the same quote depth: a fence opens, the next fence
 * of the same kind (at least as long, nothing after it) closes.
 */
export function fencedBlockAt(state: EditorState, lineNumber: number): FencedBlock | null {
  const target = state.doc.line(lineNumber);
  const quote = readPrefix(target.text).quote.replace(/\s+$/, '');
  const sameQuote = (line: Line) => readPrefix(line.text).quote.replace(/\s+$/, '') === quote;
  let open: { line: Line; kind: 'code' | 'math'; fence: string } | null = null;
  // Scan from the start of the quote (or document) so that fences pair up in order.
  let start = lineNumber;
  while (start > 1 && sameQuote(state.doc.line(start - 1))) start--;
  for (let n = start; n <= state.doc.lines; n++) {
    const line = state.doc.line(n);
    if (!sameQuote(line)) {
      if (n > lineNumber) break;
      open = null;
      continue;
    }
    const text = body(line);
    if (open) {
      if (closesFence(open, text)) {
        if (n >= lineNumber) return { kind: open.kind, open: open.line, close: line, fence: open.fence };
        open = null;
      }
      continue;
    }
    if (n > lineNumber) return null;
    const fence = fenceOf(text);
    if (fence) open = { line, ...fence };
    else if (n === lineNumber) return null;
  }
  return open && open.line.number <= lineNumber ? { kind: open.kind, open: open.line, close: null, fence: open.fence } : null;
}

const TABLE_ROW = /^\s*\|.*\|\s*$/;

/** The table (lines with pipes, a delimiter row second) containing a line: its first and last line numbers. */
export function tableAt(state: EditorState, lineNumber: number): { first: number; last: number } | null {
  const tree = syntaxTree(state);
  const line = state.doc.line(lineNumber);
  for (let node: ReturnType<typeof tree.resolveInner> | null = tree.resolveInner(line.from + Math.min(1, line.length), -1); node; node = node.parent) {
    if (node.name !== 'Table') continue;
    const last = state.doc.lineAt(state.sliceDoc(node.to - 1, node.to) === '\n' ? node.to - 1 : node.to);
    return { first: state.doc.lineAt(node.from).number, last: last.number };
  }
  return null;
}

export function looksLikeTableRow(text: string): boolean {
  return TABLE_ROW.test(text) && text.trim().split('|').length - 2 >= 2;
}

/** The callout head (`> [!kind] title`) a quote line belongs to, searching up through quote lines. */
export function calloutHeadAbove(state: EditorState, lineNumber: number): Line | null {
  for (let n = lineNumber; n >= 1; n--) {
    const line = state.doc.line(n);
    if (!/^[ \t]*>/.test(line.text)) return null;
    if (/^[ \t]*>[ \t]*\[![^\]]*\]/.test(line.text)) return line;
  }
  return null;
}

export function isCalloutHead(line: Line): boolean {
  return /^[ \t]*>[ \t]*\[![^\]]*\][+-]?/.test(line.text);
}

/** Whether the line ends in a folded range (a folded list item). */
export function isFolded(state: EditorState, line: Line): boolean {
  let folded = false;
  foldedRanges(state).between(line.to, line.to, (from) => {
    if (from === line.to) folded = true;
  });
  return folded;
}

/** The key rules of outline documents, provided by the outline layer. */
export interface OutlineKeyRules {
  enter?: StateCommand;
  backspace?: StateCommand;
}

export const outlineKeyRulesFacet = Facet.define<OutlineKeyRules, OutlineKeyRules>({
  combine: (values) => Object.assign({}, ...values),
});
