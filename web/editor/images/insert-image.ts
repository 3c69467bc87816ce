// Inserting an image reference: the dialog of `fmt.image` and the text written for it.
import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import { baseName } from '../../workspace/paths';
import { applyDialog, el } from '../insert/dialogs';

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

/** The "Insert Image" dialog: an address or relative path and an alt text. */
export async function insertImageDialog(view: EditorView, format: () => 'markdown' | 'wikilink', doc: Document = document): Promise<boolean> {
  const body = el(doc, 'div', 'insert-dialog-body');
  const url = el(doc, 'input', 'modal-input insert-dialog-input');
  url.placeholder = pairText('https://… 或相对路径', 'https://… or a relative path');
  const alt = el(doc, 'input', 'modal-input insert-dialog-input');
  alt.placeholder = pairText('图片描述（替代文字）', 'Description (alt text)');
  const row = (label: string, control: HTMLElement) => {
    const r = el(doc, 'label', 'insert-dialog-row');
    r.append(el(doc, 'span', 'insert-dialog-label', label), control);
    return r;
  };
  body.append(row(pairText('图片地址或路径', 'Image URL or path'), url), row(pairText('替代文字', 'Alt text'), alt));
  setTimeout(() => url.focus(), 0);
  if (!(await applyDialog(doc, pairText('插入图片', 'Insert Image'), 'insert-image-dialog', body))) return false;
  if (!url.value.trim()) return false;
  insertImageReference(view, imageReferenceText(url.value, alt.value, format()));
  view.focus();
  return true;
}
