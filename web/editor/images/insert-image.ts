// Writing an inserted image reference on a line of its own.
import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

/**
 * Writes the reference on a line of its own and puts the cursor after it: an empty line takes it
 * (after a line break when the line above has text); otherwise it goes after the line where the
 * selection ends, with a blank line after it when the next line has text.
 */
export function insertImageReference(view: EditorView, text: string): void {
  const doc = view.state.doc;
  const line = doc.lineAt(view.state.selection.main.to);
  const hasText = (n: number) => n >= 1 && n <= doc.lines && doc.line(n).text.trim() !== '';
  if (!line.text.trim()) {
    const before = hasText(line.number - 1) ? '\n' : '';
    const insert = `${before}${text}`;
    view.dispatch({ changes: { from: line.from, to: line.to, insert }, selection: EditorSelection.cursor(line.from + insert.length), userEvent: 'input.image', scrollIntoView: true });
    return;
  }
  const insert = `\n${text}${hasText(line.number + 1) ? '\n' : ''}`;
  view.dispatch({ changes: { from: line.to, insert }, selection: EditorSelection.cursor(line.to + 1 + text.length), userEvent: 'input.image', scrollIntoView: true });
}
