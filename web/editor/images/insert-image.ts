// The text of an inserted image reference, and writing it on a line of its own.
import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { baseName } from '../../workspace/paths';

const URL_LIKE = /^(?:[a-z][a-z0-9+.-]*:|\/\/)/i;

/** The reference as written: a wiki embed of the file name, or a Markdown image. */
export function imageReferenceText(reference: string, alt: string, format: 'markdown' | 'wikilink'): string {
  const ref = reference.trim();
  if (format === 'wikilink' && !URL_LIKE.test(ref)) {
    const name = baseName(ref).replace(/[|\]]/g, '');
    const caption = alt.replace(/[|\]]/g, ' ').trim();
    return caption ? `![[${name}|${caption}]]` : `![[${name}]]`;
  }
  const target = /[\s()]/.test(ref) ? `<${ref}>` : ref;
  return `![${alt.replace(/[[\]]/g, '')}](${target})`;
}

/** Writes the reference on a line of its own and puts the cursor after it. */
export function insertImageReference(view: EditorView, text: string): void {
  const line = view.state.doc.lineAt(view.state.selection.main.head);
  const blank = !line.text.trim();
  const from = blank ? line.from : line.to;
  const to = line.to;
  const insert = blank ? text : `\n${text}`;
  view.dispatch({ changes: { from, to, insert }, selection: EditorSelection.cursor(from + insert.length), userEvent: 'input.image', scrollIntoView: true });
}
