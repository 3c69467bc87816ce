// Quotes and callouts: toggling `> ` on the touched lines, outline notes, and
// inserting a callout of a kind.

import { EditorSelection, type ChangeSpec, type StateCommand } from '@codemirror/state';
import { isOutline, lineInCode, readPrefix, touchedLines } from './line-prefix';
import { listLine } from './lists';

/** Toggles a quote on the touched lines (in an outline document: note lines). */
export const toggleQuote: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const range = state.selection.main;
  if (isOutline(state)) {
    const line = state.doc.lineAt(range.head);
    const note = /^([ \t]*)> ?/.exec(line.text);
    if (note) {
      const rest = line.text.slice(note[0].length);
      const change = rest.trim() ? { from: line.from + note[1]!.length, to: line.from + note[0].length } : { from: Math.max(0, line.from - 1), to: line.to };
      dispatch(state.update({ changes: change, userEvent: 'input.quote' }));
      return true;
    }
    const item = listLine(line);
    if (!item) return false;
    const insert = `\n${item.prefix.indent}  > `;
    dispatch(state.update({ changes: { from: line.to, insert }, selection: EditorSelection.cursor(line.to + insert.length), userEvent: 'input.quote' }));
    return true;
  }
  const lines = touchedLines(state, range.from, range.to).filter((line) => !lineInCode(state, line) || readPrefix(line.text).quote);
  if (!lines.length) return false;
  const nonBlank = lines.filter((line) => line.text.trim());
  const unquote = nonBlank.length > 0 && nonBlank.every((line) => /^[ \t]*>/.test(line.text));
  const changes: ChangeSpec[] = [];
  for (const line of lines) {
    if (unquote) {
      const m = /^([ \t]*)> ?/.exec(line.text);
      if (m) changes.push({ from: line.from + m[1]!.length, to: line.from + m[0].length });
    } else {
      changes.push({ from: line.from, insert: '> ' });
    }
  }
  const last = lines[lines.length - 1]!;
  if (!unquote && !range.empty && last.number < state.doc.lines && state.doc.line(last.number + 1).text.trim()) {
    changes.push({ from: last.to, insert: '\n' });
  }
  const set = state.changes(changes);
  dispatch(state.update({ changes: set, selection: state.selection.map(set, 1), userEvent: 'input.quote', scrollIntoView: true }));
  return true;
};

/** Inserts a callout of a kind; the cursor ends on its body line. */
export function insertCallout(kind = 'note'): StateCommand {
  return ({ state, dispatch }) => {
    if (state.readOnly) return false;
    const range = state.selection.main;
    const head = `[!${kind}]`;
    if (!range.empty) {
      const lines = touchedLines(state, range.from, range.to);
      const body = lines.map((line) => (line.text.trim() ? `> ${line.text}` : '>')).join('\n');
      const insert = `> ${head}\n${body}`;
      const from = lines[0]!.from;
      dispatch(state.update({ changes: { from, to: lines[lines.length - 1]!.to, insert }, selection: EditorSelection.cursor(from + insert.length), userEvent: 'input.callout', scrollIntoView: true }));
      return true;
    }
    const line = state.doc.lineAt(range.head);
    const prefix = readPrefix(line.text);
    if (prefix.quote) {
      const quote = prefix.quote.replace(/[ \t]*$/, ' ');
      const nested = `${quote}> ${head}\n${quote}> `;
      const empty = !line.text.slice(prefix.quote.length).trim();
      const from = empty ? line.from : line.to;
      const insert = empty ? nested : `\n${nested}`;
      dispatch(state.update({ changes: { from, to: empty ? line.to : from, insert }, selection: EditorSelection.cursor(from + insert.length), userEvent: 'input.callout', scrollIntoView: true }));
      return true;
    }
    const block = `> ${head}\n> `;
    const next = line.number < state.doc.lines ? state.doc.line(line.number + 1).text : '';
    const after = next.startsWith('>') ? '\n' : '';
    let from: number;
    let to: number;
    let insert: string;
    if (!line.text.trim()) {
      const aboveText = line.number > 1 ? state.doc.line(line.number - 1).text.trim() : '';
      from = line.from;
      to = line.to;
      insert = (aboveText ? '\n' : '') + block;
    } else {
      from = to = line.to;
      insert = `\n\n${block}`;
    }
    const cursor = from + insert.length;
    dispatch(state.update({ changes: { from, to, insert: insert + after }, selection: EditorSelection.cursor(cursor), userEvent: 'input.callout', scrollIntoView: true }));
    return true;
  };
}
