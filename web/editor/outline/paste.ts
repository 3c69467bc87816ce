// Pasting lines into an outline note: every non-blank line becomes an item,
// nested by its own indentation and by stacked list markers.

import { EditorSelection, type EditorState, type TransactionSpec } from '@codemirror/state';
import { inBlock, indentOf, outlineItem } from './items';

const LEADING_MARKER = /^(?:[-*+]|\d{1,9}[.)])[ \t]+/;

/** One pasted line as an item under `base` indentation. */
export function pastedItem(raw: string, base: string): string {
  const line = raw.replace(/\t/g, '  ').trimEnd();
  const own = indentOf(line);
  let text = line.slice(own.length);
  let markers = 0;
  for (let m = LEADING_MARKER.exec(text); m; m = LEADING_MARKER.exec(text)) {
    text = text.slice(m[0].length);
    markers++;
  }
  return `${base}${own}${'  '.repeat(Math.max(0, markers - 1))}- ${text}`;
}

/** The transaction that pastes multi-line plain text as items, or null to paste normally. */
export function outlinePaste(state: EditorState, text: string): TransactionSpec | null {
  if (!/\r?\n/.test(text)) return null;
  const { from, to } = state.selection.main;
  const line = state.doc.lineAt(from);
  if (inBlock(state, line)) return null;
  const items = text.split(/\r?\n/).filter((l) => l.trim());
  if (!items.length) return null;
  const current = outlineItem(line);
  const base = current?.indent ?? indentOf(line.text);
  const body = items.map((l) => pastedItem(l, base)).join('\n');
  if (current && current.kind === 'list' && !current.text.trim()) {
    return { changes: { from: line.from, to: Math.max(line.to, to), insert: body }, selection: EditorSelection.cursor(line.from + body.length), userEvent: 'input.paste', scrollIntoView: true };
  }
  const insert = from === line.from ? body : `\n${body}`;
  return { changes: { from, to, insert }, selection: EditorSelection.cursor(from + insert.length), userEvent: 'input.paste', scrollIntoView: true };
}
