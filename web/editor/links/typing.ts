// Typing inside wiki links: a second `[` in an auto-closed `[]` gives `[[` without a closer;
// `#` or `^` inside an unclosed `[[` closes the link after the cursor, so completion of
// headings or blocks starts at once.
import { startCompletion } from '@codemirror/autocomplete';
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

const LOOK_BACK = 300;

/** The text that typing `text` at `pos` writes instead of itself, with the cursor offset; null for the default. */
export function wikiTyping(before: string, after: string, text: string): { insert: string; replaceAfter: number; cursor: number } | null {
  if (text === '[' && before.endsWith('[') && after.startsWith(']') && !after.startsWith(']]')) {
    return { insert: '[', replaceAfter: 1, cursor: 1 };
  }
  if (text !== '#' && text !== '^') return null;
  const recent = before.slice(-LOOK_BACK);
  const open = recent.lastIndexOf('[[');
  if (open < 0) return null;
  const body = recent.slice(open + 2);
  if (body.includes(']]') || body.includes('|') || body.includes('\n')) return null;
  if (text === '#' && body.includes('#')) return null;
  return { insert: after.startsWith(']]') ? text : `${text}]]`, replaceAfter: 0, cursor: 1 };
}

export const wikiTypingRules = EditorView.inputHandler.of((view, from, to, text) => {
  if (from !== to || view.state.readOnly || view.composing) return false;
  const line = view.state.doc.lineAt(from);
  const rule = wikiTyping(view.state.sliceDoc(line.from, from), view.state.sliceDoc(from, line.to), text);
  if (!rule) return false;
  view.dispatch({
    changes: { from, to: from + rule.replaceAfter, insert: rule.insert },
    selection: EditorSelection.cursor(from + rule.cursor),
    userEvent: 'input.type',
  });
  if (text !== '[') startCompletion(view);
  return true;
});
