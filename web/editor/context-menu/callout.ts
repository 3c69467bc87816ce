// The callout menu's edits: fold marker, kind, adding a body, copying and
// deleting the callout whose header line holds a position.

import type { EditorState, TransactionSpec } from '@codemirror/state';
import { fenceOpener } from '../../markdown/fences';
import { calloutLine } from '../../markdown/syntax';

const HEADER = /^([ \t>]*>[ \t]?)\[!([^\]]*)\]([+-]?)/;
const NOT_BODY = /^(?:#{1,6}(?:\s|$)|(?:[-+*]|\d{1,9}[.)])[ \t]|\||<)/;

export interface CalloutAt {
  /** The header line's number. */
  line: number;
  kind: string;
  fold: '+' | '-' | '';
  /** The header's quote prefix (`> `, `> > `, …). */
  prefix: string;
}

/** The callout whose header line holds `pos`, or null. */
export function calloutAt(state: EditorState, pos: number): CalloutAt | null {
  const line = state.doc.lineAt(pos);
  const head = calloutLine(line.text);
  const m = HEADER.exec(line.text);
  if (!head || !m) return null;
  return { line: line.number, kind: head.name.trim().toLowerCase(), fold: head.fold, prefix: m[1]! };
}

/** The next line continues the callout: a quote line, or plain text that starts no other block. */
export function calloutHasBody(state: EditorState, callout: CalloutAt): boolean {
  if (callout.line >= state.doc.lines) return false;
  const next = state.doc.line(callout.line + 1).text;
  if (next.startsWith('>')) return true;
  return next.trim() !== '' && !NOT_BODY.test(next.trimStart()) && !fenceOpener(next);
}

/** The body: the `>` lines after the header, quote prefixes removed, blank edges dropped. */
export function calloutBody(state: EditorState, callout: CalloutAt): string {
  const lines: string[] = [];
  for (let n = callout.line + 1; n <= state.doc.lines; n++) {
    const text = state.doc.line(n).text;
    if (!text.startsWith('>')) break;
    lines.push(text.replace(/^[ \t>]*>[ \t]?/, ''));
  }
  while (lines.length && !lines[0]!.trim()) lines.shift();
  while (lines.length && !lines[lines.length - 1]!.trim()) lines.pop();
  return lines.join('\n');
}

function headerMatch(state: EditorState, callout: CalloutAt) {
  const line = state.doc.line(callout.line);
  return { line, m: HEADER.exec(line.text)! };
}

/** Sets the fold marker: "-" folded, "+" open, "" the default. */
export function setCalloutFold(state: EditorState, callout: CalloutAt, fold: '+' | '-' | ''): TransactionSpec {
  const { line, m } = headerMatch(state, callout);
  const at = line.from + m[0].length - m[3]!.length;
  return { changes: { from: at, to: at + m[3]!.length, insert: fold }, userEvent: 'input.callout' };
}

/** Changes the callout's kind, keeping its fold marker and title. */
export function setCalloutKind(state: EditorState, callout: CalloutAt, kind: string): TransactionSpec {
  const { line, m } = headerMatch(state, callout);
  const from = line.from + m[1]!.length + 2;
  return { changes: { from, to: from + m[2]!.length, insert: kind }, userEvent: 'input.callout' };
}

/** Appends an empty body line with the header's quote prefix, the cursor on it. */
export function addCalloutContent(state: EditorState, callout: CalloutAt): TransactionSpec {
  const line = state.doc.line(callout.line);
  const insert = `\n${callout.prefix.trimEnd()} `;
  return { changes: { from: line.to, insert }, selection: { anchor: line.to + insert.length }, userEvent: 'input.callout', scrollIntoView: true };
}

/** Removes the header and every following `>` line, with the line break after them. */
export function deleteCallout(state: EditorState, callout: CalloutAt): TransactionSpec {
  const first = state.doc.line(callout.line);
  let last = first;
  while (last.number < state.doc.lines && state.doc.line(last.number + 1).text.startsWith('>')) last = state.doc.line(last.number + 1);
  const to = last.number < state.doc.lines ? last.to + 1 : last.to;
  const from = to === last.to && first.from > 0 ? first.from - 1 : first.from;
  return { changes: { from, to }, userEvent: 'delete.callout' };
}
