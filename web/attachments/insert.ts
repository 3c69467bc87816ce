// Image references put into the editor: Markdown or a wiki embed, at the cursor or appended
// at the end, with the placement rules of outline notes.
import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { insertImageReference } from '../editor';
import { outlineLine } from '../markdown/outline';

export interface InsertOptions {
  linkFormat: string;
  outline: boolean;
}

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;

/** A reference inside the workspace: no URL scheme (file: aside) and no "//" start. */
export function isLocalReference(url: string): boolean {
  if (url.startsWith('//')) return false;
  return !SCHEME.test(url) || /^file:/i.test(url);
}

/**
 * "![[name|alt]]" for local images in wiki format, else "![alt](url)"; characters that would end the
 * alt text or the target early are left out, and a target with spaces or parentheses is written in
 * angle brackets.
 */
export function imageReference(url: string, alt: string, linkFormat: string): string {
  const ref = url.trim();
  if (linkFormat !== 'wikilink' || !isLocalReference(ref)) {
    const target = /[\s()]/.test(ref) ? `<${ref}>` : ref;
    return `![${alt.replace(/[[\]]/g, '')}](${target})`;
  }
  let path = ref.replace(/^file:\/\//i, '').replace(/[?#].*$/, '');
  try {
    path = decodeURIComponent(path);
  } catch {
    // kept as written
  }
  const name = (path.split('/').pop() ?? path).replace(/[|\]]/g, '');
  const caption = alt.replace(/[|\]]/g, ' ').trim();
  return caption ? `![[${name}|${caption}]]` : `![[${name}]]`;
}

const emptyItem = (text: string) => {
  const item = outlineLine(text);
  return item && item.kind === 'list' && item.content.trim() === '' ? item : null;
};

/** Inserts an image reference at the cursor (outline notes: beside an empty marker, inline, or on a new line below). */
export function insertImageAtCursor(view: EditorView, url: string, alt: string, inline: boolean, options: InsertOptions): void {
  const reference = imageReference(url, alt, options.linkFormat);
  const state = view.state;
  const range = state.selection.main;
  if (!options.outline && !inline) {
    insertImageReference(view, reference);
    return;
  }
  if (!options.outline) {
    view.dispatch({ changes: { from: range.from, to: range.to, insert: reference }, selection: EditorSelection.cursor(range.from + reference.length), userEvent: 'input.image', scrollIntoView: true });
    return;
  }
  const line = state.doc.lineAt(range.head);
  const item = outlineLine(line.text);
  if (emptyItem(line.text)) {
    const at = line.from + item!.indent.length + item!.marker.length;
    view.dispatch({ changes: { from: at, to: line.to, insert: reference }, selection: EditorSelection.cursor(at + reference.length), userEvent: 'input.image', scrollIntoView: true });
    return;
  }
  if (inline && line.text.trim()) {
    const before = range.from > line.from && !/\s/.test(state.sliceDoc(range.from - 1, range.from)) ? ' ' : '';
    const after = range.to < line.to && !/\s/.test(state.sliceDoc(range.to, range.to + 1)) ? ' ' : '';
    const insert = `${before}${reference}${after}`;
    view.dispatch({ changes: { from: range.from, to: range.to, insert }, selection: EditorSelection.cursor(range.from + before.length + reference.length), userEvent: 'input.image', scrollIntoView: true });
    return;
  }
  const indent = `${item?.indent ?? /^[ \t]*/.exec(line.text)![0]}  `;
  const insert = `\n${indent}${reference}`;
  view.dispatch({ changes: { from: line.to, insert }, selection: EditorSelection.cursor(line.to + insert.length), userEvent: 'input.image', scrollIntoView: true });
}

/** Adds an image at the end of the document, the cursor after it. */
export function appendImageMarkdown(view: EditorView, url: string, options: InsertOptions): void {
  const doc = view.state.doc;
  const last = doc.line(doc.lines);
  if (options.outline) {
    const item = outlineLine(last.text);
    if (emptyItem(last.text)) {
      const at = last.from + item!.indent.length + item!.marker.length;
      const reference = imageReference(url, '', options.linkFormat);
      view.dispatch({ changes: { from: at, to: last.to, insert: reference }, selection: EditorSelection.cursor(at + reference.length), userEvent: 'input.image', scrollIntoView: true });
      return;
    }
    const indent = item ? `${item.indent}  ` : /^[ \t]*/.exec(last.text)![0];
    const insert = `\n${indent}![](${url})`;
    view.dispatch({ changes: { from: doc.length, insert }, selection: EditorSelection.cursor(doc.length + insert.length), userEvent: 'input.image', scrollIntoView: true });
    return;
  }
  const text = doc.toString();
  const lead = text === '' || text.endsWith('\n\n') ? '' : text.endsWith('\n') ? '\n' : '\n\n';
  const reference = imageReference(url, '', options.linkFormat);
  const insert = `${lead}${reference}`;
  view.dispatch({ changes: { from: doc.length, insert }, selection: EditorSelection.cursor(doc.length + insert.length), userEvent: 'input.image', scrollIntoView: true });
}
