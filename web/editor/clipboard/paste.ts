// The live editor's clipboard: pastes of callouts, tables, spreadsheet cells, images, web
// pages and plain text in a fixed order, and copies that carry the Markdown source beside
// HTML marked as our own (so pasting it back gives the same Markdown).
import { syntaxTree } from '@codemirror/language';
import { EditorSelection, type EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { looseFenceLine } from '../../markdown/fences';
import { sidenoteRenderFacet, type EditorCallbacks } from '../core/editor-host';
import { renderMarkdownToHtml, type SidenoteMode } from '../markdown-renderer';
import { inlinePreviewPlugin } from '../live-preview/plugin';
import { formatTable, parsePastedTable } from '../tables/table-text';
import { htmlToMarkdown } from './html-to-markdown';
import { tidyPastedText } from './tidy';

/** The marker our own HTML starts with; HTML holding `name="velk"` is never converted back. */
export const OWN_HTML_MARKER = '<meta name="velk" content="1">';
export const isOwnHtml = (html: string): boolean => html.includes('name="velk"');

const CODE_NODES = new Set(['FencedCode', 'CodeBlock', 'InlineCode', 'CodeText', 'BlockMath', 'InlineMath', 'FrontMatter']);
const URL_START = /^(?:https?:\/\/|mailto:|xmpp:|www\.)\S*$/i;

export function inCode(state: EditorState, pos: number): boolean {
  for (let node: ReturnType<ReturnType<typeof syntaxTree>['resolveInner']> | null = syntaxTree(state).resolveInner(pos, -1); node; node = node.parent) {
    if (CODE_NODES.has(node.name)) return true;
  }
  return false;
}

/** The quote prefix of a callout around `pos` ("> " style), or null when not inside one. */
export function calloutPrefix(state: EditorState, pos: number): string | null {
  const line = state.doc.lineAt(pos);
  const markers = /^[ \t>]*>/.exec(line.text);
  if (!markers) return null;
  for (let n = line.number; n >= 1; n--) {
    const text = state.doc.line(n).text;
    if (!/^[ \t]*>/.test(text)) return null;
    if (/^[ \t>]*>[ \t]?\[![^\]]*\]/.test(text)) return `${markers[0].replace(/[ \t]+$/, '')} `;
  }
  return null;
}

/** A table from spreadsheet cells (tabs and line breaks), no column alignment; null when they do not read as cells. */
export function cellsToTable(text: string): string | null {
  if (!text.includes('\t') || !/\n/.test(text)) return null;
  const rows = parsePastedTable(text);
  if (!rows || text.split(/\r\n|\r|\n/).some((l) => l.trim() && !l.includes('\t'))) return null;
  return formatTable({ rows, align: rows[0]!.map(() => 'none') });
}

function dispatchPaste(view: EditorView, from: number, to: number, insert: string, cursor = from + insert.length): void {
  view.dispatch({
    changes: { from, to, insert },
    selection: EditorSelection.cursor(cursor),
    userEvent: 'input.paste',
    scrollIntoView: true,
  });
}

/** Multi-line text gets a final line break, so a pasted block never glues onto what follows. */
export function asBlock(text: string): string {
  return text.includes('\n') && !text.endsWith('\n') ? `${text}\n` : text;
}

export function pasteAsBlock(view: EditorView, text: string): void {
  const { from, to } = view.state.selection.main;
  dispatchPaste(view, from, to, asBlock(text));
}

/** A table pasted on lines of its own, separated from the text around it. */
export function pasteTableBlock(view: EditorView, table: string): void {
  const text = table.trim();
  const state = view.state;
  const sel = state.selection.main;
  const doc = state.doc;
  if (sel.empty && sel.from === doc.length && doc.length > 0 && doc.sliceString(doc.length - 1) === '\n') {
    const insert = `\n${text}`;
    dispatchPaste(view, doc.length, doc.length, insert);
    return;
  }
  const before = doc.sliceString(0, sel.from);
  let lead = '';
  if (before.length && !before.endsWith('\n\n')) lead = before.endsWith('\n') ? '\n' : '\n\n';
  const line = doc.lineAt(sel.to);
  const restOfLine = doc.sliceString(sel.to, line.to);
  const nextLine = line.number < doc.lines ? doc.line(line.number + 1).text : '';
  const tail = restOfLine.trim() || /^\s*\|/.test(nextLine) ? '\n' : '';
  dispatchPaste(view, sel.from, sel.to, `${lead}${text}${tail}`, sel.from + lead.length + text.length);
}

/** Lines of text continued inside a callout: every further line carries the quote prefix. */
export function calloutPasteText(text: string, prefix: string, textBefore: string): string {
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  const squeezed: string[] = [];
  for (const line of lines) {
    if (!line.trim() && (!squeezed.length || !squeezed[squeezed.length - 1]!.trim())) continue;
    squeezed.push(line);
  }
  while (squeezed.length && !squeezed[squeezed.length - 1]!.trim()) squeezed.pop();
  if (!squeezed.length) return '';
  const bare = prefix.replace(/[ \t]+$/, '');
  let first = squeezed[0]!;
  if (/(?:^|[ \t])>$/.test(textBefore) && !first.startsWith(' ')) first = ` ${first}`;
  const rest = squeezed.slice(1).map((line) => (line.trim() ? `${prefix}${line}` : bare));
  return [first, ...rest].join('\n') + `\n${prefix}`;
}

export function pasteIntoCallout(view: EditorView, text: string, prefix: string): void {
  const { from, to } = view.state.selection.main;
  const line = view.state.doc.lineAt(from);
  const insert = calloutPasteText(text, prefix, view.state.doc.sliceString(line.from, from));
  if (insert) dispatchPaste(view, from, to, insert);
}

/** The selection as the text of a Markdown link to a pasted address; false when it does not apply. */
export function pasteUrlOverSelection(view: EditorView, text: string): boolean {
  const sel = view.state.selection.main;
  const url = text.trim();
  if (sel.empty || !URL_START.test(url)) return false;
  const selected = view.state.sliceDoc(sel.from, sel.to);
  if (/[\n[\]*_`~<>!|$=^]/.test(selected)) return false;
  const tree = syntaxTree(view.state);
  const here = tree.resolveInner(sel.from, 1);
  const there = tree.resolveInner(sel.to, -1);
  if (here !== there || !['Paragraph', 'Document', 'ListItem', 'Task', 'Blockquote'].includes(here.name) && !here.name.startsWith('ATXHeading')) return false;
  const href = /^www\./i.test(url) ? `https://${url}` : url;
  const insert = `[${selected}](${href})`;
  view.dispatch({ changes: { from: sel.from, to: sel.to, insert }, selection: EditorSelection.cursor(sel.from + insert.length), userEvent: 'input.paste', scrollIntoView: true });
  return true;
}

export interface PasteInput {
  text: string;
  html: string;
  files: File[];
}

function onClosingFence(state: EditorState, pos: number): { bodyEnd: number } | null {
  const line = state.doc.lineAt(pos);
  const bare = looseFenceLine(line.text)?.hasInfo === false || /^\s*\$\$\s*$/.test(line.text);
  if (!bare || line.number === 1) return null;
  const node = syntaxTree(state).resolveInner(line.from, 1);
  for (let n: typeof node | null = node; n; n = n.parent) {
    if ((n.name === 'FencedCode' || n.name === 'BlockMath') && state.doc.lineAt(n.to).number === line.number && state.doc.lineAt(n.from).number < line.number) {
      return { bodyEnd: line.from - 1 };
    }
  }
  return null;
}

/**
 * The paste pipeline; true when it handled the paste (the browser's own paste runs
 * otherwise). `live` is the live mode, `tidy` the pasteTidy preference.
 */
export function handlePaste(view: EditorView, input: PasteInput, options: { live: boolean; tidy: boolean; onFiles?: EditorCallbacks['onFiles'] }): boolean {
  const { text, html, files } = input;
  const state = view.state;
  const head = state.selection.main.head;
  const foreign = html !== '' && !isOwnHtml(html);
  const live = options.live;
  const code = inCode(state, head);
  const prefix = live ? calloutPrefix(state, head) : null;
  if (live && /data-callout=|class=["'][^"']*\bcallout\b/.test(html) && /\[![^\]]*\]/.test(text)) {
    pasteAsBlock(view, text);
    return true;
  }
  if (live && !code && foreign && /<table[\s>]/i.test(html)) {
    const converted = htmlToMarkdown(html);
    if (converted.trim()) {
      if (prefix) pasteIntoCallout(view, converted, prefix);
      else pasteTableBlock(view, converted);
      return true;
    }
  }
  if (live && !code && text.includes('\t') && text.includes('\n')) {
    const table = cellsToTable(text);
    if (table) {
      if (prefix) pasteIntoCallout(view, table, prefix);
      else pasteTableBlock(view, table);
      return true;
    }
  }
  if (files.length && options.onFiles?.(view, files, null, 'paste')) return true;
  if (!live) return false;
  const fence = onClosingFence(state, head);
  if (fence && text) {
    dispatchPaste(view, fence.bodyEnd, fence.bodyEnd, `\n${text.replace(/\n$/, '')}`);
    return true;
  }
  if (code) return false;
  if (pasteUrlOverSelection(view, text)) return true;
  if (foreign) {
    const converted = htmlToMarkdown(html);
    if (converted.trim() && converted !== text.trim()) {
      if (prefix && converted.includes('\n')) pasteIntoCallout(view, converted, prefix);
      else pasteAsBlock(view, converted);
      return true;
    }
  }
  if (text && options.tidy) {
    const tidied = tidyPastedText(text);
    if (prefix && tidied.includes('\n')) {
      pasteIntoCallout(view, tidied, prefix);
      return true;
    }
    if (tidied !== text) {
      pasteAsBlock(view, tidied);
      return true;
    }
  }
  if (text.includes('\n') && !text.endsWith('\n')) {
    pasteAsBlock(view, text);
    return true;
  }
  return false;
}

/** What copy puts on the clipboard for one non-empty range: the Markdown, and our HTML when it renders. */
export function copyFlavours(markdown: string, sidenotes: SidenoteMode = 'margin'): { text: string; html: string | null } {
  let html: string | null = null;
  try {
    html = `${OWN_HTML_MARKER}${renderMarkdownToHtml(markdown, { sidenotes })}`;
  } catch {
    html = null;
  }
  return { text: markdown, html };
}

function clipboardFiles(data: DataTransfer): File[] {
  return Array.from(data.files ?? []).filter((file) => file.type.startsWith('image/'));
}

/** The clipboard handlers of the editor; `callbacks` give the paste preference and file storing. */
export function clipboardHandlers(callbacks: EditorCallbacks): Extension {
  return EditorView.domEventHandlers({
    paste(event, view) {
      const data = event.clipboardData;
      if (!data || view.state.readOnly) return false;
      const live = view.plugin(inlinePreviewPlugin) !== null;
      const handled = handlePaste(view, { text: data.getData('text/plain'), html: data.getData('text/html'), files: clipboardFiles(data) },
        { live, tidy: callbacks.pasteTidy?.() ?? true, onFiles: callbacks.onFiles?.bind(callbacks) });
      if (handled) event.preventDefault();
      return handled;
    },
    copy(event, view) {
      return copyOrCut(event, view, false);
    },
    cut(event, view) {
      return copyOrCut(event, view, true);
    },
  });
}

function copyOrCut(event: ClipboardEvent, view: EditorView, cut: boolean): boolean {
  const ranges = view.state.selection.ranges;
  if (ranges.length !== 1 || ranges[0]!.empty || !event.clipboardData || view.plugin(inlinePreviewPlugin) === null) return false;
  const { from, to } = ranges[0]!;
  const flavours = copyFlavours(view.state.sliceDoc(from, to), view.state.facet(sidenoteRenderFacet));
  event.clipboardData.setData('text/plain', flavours.text);
  if (flavours.html) event.clipboardData.setData('text/html', flavours.html);
  event.preventDefault();
  if (cut && !view.state.readOnly) view.dispatch({ changes: { from, to }, userEvent: 'delete.cut', scrollIntoView: true });
  return true;
}
