// Shift-Enter: a hard line break inside the paragraph (two trailing spaces)
// continued at the text column of the list item or quote.

import { EditorSelection, type StateCommand } from '@codemirror/state';
import { indentWidth, readPrefix } from './line-prefix';

export const insertSoftBreak: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const spec = state.changeByRange((range) => {
    const line = state.doc.lineAt(range.from);
    const before = state.sliceDoc(line.from, range.from);
    const prefix = readPrefix(line.text);
    const continuation = prefix.list
      ? prefix.quote + ' '.repeat(indentWidth(prefix.indent) + prefix.list.replace(/\t/g, '    ').length)
      : prefix.quote + prefix.indent;
    const insert = (/\s\s$/.test(before) ? '' : '  ') + '\n' + continuation;
    return { changes: { from: range.from, to: range.to, insert }, range: EditorSelection.cursor(range.from + insert.length) };
  });
  dispatch(state.update(spec, { userEvent: 'input.softBreak', scrollIntoView: true }));
  return true;
};
