// The clipboard commands of menus, toolbars and the palette: they read and write the system
// clipboard themselves (no paste event carries the data).
import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import { sidenoteRenderFacet } from '../core/editor-host';
import { renderMarkdownToHtml } from '../markdown-renderer';
import { htmlToMarkdown } from './html-to-markdown';
import { cellsToTable, isOwnHtml } from './paste';
import { copyText } from '../../platform/copy-text';

export interface ClipboardAccess {
  /** The clipboard's items (HTML, text, images); null when the page cannot read them one by one. */
  readItems(): Promise<{ types: string[]; get(type: string): Promise<Blob> }[] | null>;
  readText(): Promise<string>;
  writeText(text: string): Promise<void>;
}

export interface ClipboardCommandHost {
  clipboard: ClipboardAccess;
  notify(message: string, kind: 'info' | 'success' | 'error'): void;
  /** The key of a command in the platform's notation ("Ctrl+V"). */
  keyLabel(id: string): string;
  storeFiles?(view: EditorView, files: File[]): boolean;
  /** The HTML of a piece of the note with its links resolved (the export's rendering); the plain renderer without it. */
  renderHtml?(markdown: string): string | Promise<string>;
}

/** Math written in plain text: a `$$` block, `\[…\]`, `\(…\)`, `\begin{…}`, or `$…$` with a command, `_` or `^`. */
export function looksLikeMath(text: string): boolean {
  return /\$\$[\s\S]+?\$\$/.test(text) || /\\\[[\s\S]+?\\\]/.test(text) || /\\\([\s\S]+?\\\)/.test(text)
    || /\\begin\{[^}]+\}/.test(text) || /\$[^$\n]*(?:\\[a-zA-Z]+|[_^])[^$\n]*\$/.test(text);
}

const backslashes = (text: string) => (text.match(/\\/g) ?? []).length;

function insertAtSelection(view: EditorView, text: string, userEvent = 'input.paste'): void {
  const { from, to } = view.state.selection.main;
  view.dispatch({ changes: { from, to, insert: text }, selection: EditorSelection.cursor(from + text.length), userEvent, scrollIntoView: true });
}

/** A block (a table) set off by a blank line on each side. */
function insertBlock(view: EditorView, text: string): void {
  const { from } = view.state.selection.main;
  const before = view.state.doc.sliceString(0, from);
  const lead = !before ? '' : before.endsWith('\n\n') ? '' : before.endsWith('\n') ? '\n' : '\n\n';
  insertAtSelection(view, `${lead}${text.trim()}\n\n`);
}

function blocked(host: ClipboardCommandHost, id: string): void {
  host.notify(`Use ${host.keyLabel(id)} to paste — the browser blocked clipboard access.`, 'error');
}

export async function pasteCommand(view: EditorView, host: ClipboardCommandHost, plain: boolean): Promise<boolean> {
  const id = plain ? 'edit.pastePlain' : 'edit.paste';
  view.focus();
  try {
    const items = plain ? null : await host.clipboard.readItems().catch(() => null);
    if (items) {
      const read = async (type: string) => {
        const item = items.find((i) => i.types.includes(type));
        return item ? (await item.get(type)).text() : '';
      };
      const html = await read('text/html');
      const text = await read('text/plain');
      if (html && !isOwnHtml(html) && /<table[\s>]/i.test(html)) {
        const table = htmlToMarkdown(html);
        if (table.trim()) return (insertBlock(view, table), true);
      }
      const cells = cellsToTable(text);
      if (cells) return (insertBlock(view, cells), true);
      const image = items.find((i) => i.types.some((t) => t.startsWith('image/')));
      if (image && host.storeFiles) {
        const type = image.types.find((t) => t.startsWith('image/'))!;
        const file = new File([await image.get(type)], `image.${type.slice(6).replace(/\+.*$/, '')}`, { type });
        if (host.storeFiles(view, [file])) return true;
      }
      if (html && !isOwnHtml(html)) {
        const converted = htmlToMarkdown(html);
        const useText = looksLikeMath(text) && backslashes(converted) > backslashes(text);
        if (converted.trim() && !useText) return (insertAtSelection(view, converted), true);
      }
      if (text) return (insertAtSelection(view, text), true);
    }
    const text = await host.clipboard.readText();
    if (!plain) {
      const cells = cellsToTable(text);
      if (cells) return (insertBlock(view, cells), true);
    }
    if (text) insertAtSelection(view, text);
    return true;
  } catch {
    blocked(host, id);
    return false;
  }
}

/** The selection, or the whole note when nothing is selected. */
function selectionOrDocument(view: EditorView): { text: string; whole: boolean } {
  const sel = view.state.selection.main;
  return sel.empty ? { text: view.state.doc.toString(), whole: true } : { text: view.state.sliceDoc(sel.from, sel.to), whole: false };
}

export async function copyMarkdownCommand(view: EditorView, host: ClipboardCommandHost): Promise<boolean> {
  const { text, whole } = selectionOrDocument(view);
  try {
    await host.clipboard.writeText(text);
  } catch {
    host.notify(pairText('复制失败', 'Copy failed'), 'error');
    return false;
  }
  host.notify(whole ? pairText('已复制整篇文档的 Markdown。', 'Copied the whole document as Markdown.') : pairText('已复制为 Markdown。', 'Copied as Markdown.'), 'success');
  return true;
}

export async function copyHtmlCommand(view: EditorView, host: ClipboardCommandHost): Promise<boolean> {
  try {
    const { text } = selectionOrDocument(view);
    await host.clipboard.writeText(host.renderHtml ? await host.renderHtml(text) : renderMarkdownToHtml(text, { sidenotes: view.state.facet(sidenoteRenderFacet) }));
  } catch {
    host.notify(pairText('复制失败', 'Copy failed'), 'error');
    return false;
  }
  host.notify(pairText('已复制为 HTML 代码。', 'Copied as HTML code.'), 'success');
  return true;
}

export async function copyLineCommand(view: EditorView, host: ClipboardCommandHost): Promise<boolean> {
  const line = view.state.doc.lineAt(view.state.selection.main.head).text;
  if (!line) return false;
  try {
    await host.clipboard.writeText(line);
    return true;
  } catch {
    host.notify(pairText('复制失败', 'Copy failed'), 'error');
    return false;
  }
}

/** The system clipboard of the page. */
export function browserClipboard(nav: Navigator = navigator): ClipboardAccess {
  return {
    readItems: async () => {
      if (!nav.clipboard?.read) return null;
      const items = await nav.clipboard.read();
      return items.map((item) => ({ types: [...item.types], get: (type: string) => item.getType(type) }));
    },
    readText: async () => {
      if (!nav.clipboard?.readText) throw new Error('no clipboard');
      return nav.clipboard.readText();
    },
    writeText: (text) => copyText(text, document, nav.clipboard),
  };
}
