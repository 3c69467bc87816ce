// Block insertions (code fence, math, rule, table of contents, link reference,
// table), front matter, blank paragraphs around a block and footnotes.

import { frontMatterLimit, frontMatterRange } from '../../markdown/frontmatter';
import { syntaxTree } from '@codemirror/language';
import { EditorSelection, type EditorState, type StateCommand } from '@codemirror/state';
import { isOutline, readPrefix, touchedLines } from './line-prefix';
import { listLine } from './lists';
import { emptyTable } from '../tables/table-text';

export interface BlockTemplate {
  text: string;
  /** Cursor offset inside the inserted text. */
  cursor: number;
  userEvent: string;
}

export const BLOCKS = {
  code: { text: '```\n\n```', cursor: 4, userEvent: 'input.block' },
  math: { text: '$$\n\n$$', cursor: 3, userEvent: 'input.block' },
  rule: { text: '---\n', cursor: 4, userEvent: 'input.block' },
  toc: { text: '[TOC]\n', cursor: 6, userEvent: 'input.block' },
  linkReference: { text: '[label]: https://', cursor: 1, userEvent: 'input.block' },
} satisfies Record<string, BlockTemplate>;

/** A table with a header row and `rows` body rows of `columns` empty cells, padded as a formatted
 * table is; the cursor in its first body cell (the header cell when there is no body row). */
export function tableTemplate(rows = 2, columns = 3): BlockTemplate {
  const cols = Math.max(1, Math.min(64, Math.round(columns) || 3));
  const body = Math.max(0, Math.min(256, Math.round(rows) || 0));
  const text = emptyTable(body, cols);
  const lines = text.split('\n');
  const cursor = body > 0 ? lines[0].length + 1 + lines[1].length + 1 + 2 : 2;
  return { text, cursor, userEvent: 'input.table' };
}

/** Places a block: on an empty line in its place, else after the line where the selection ends. */
export function insertBlock(template: BlockTemplate): StateCommand {
  return ({ state, dispatch }) => {
    if (state.readOnly) return false;
    const line = state.doc.lineAt(state.selection.main.to);
    const prefix = readPrefix(line.text);
    const item = isOutline(state) ? listLine(line) : null;
    // Every block line carries the quote prefix, or in an outline the child indentation.
    const linePrefix = item ? `${item.prefix.indent}  ` : prefix.quote ? prefix.quote.replace(/[ \t]*$/, ' ') : '';
    const text = template.text.split('\n').map((l) => linePrefix + l).join('\n');
    const cursorInText = template.cursor + linePrefix.length * template.text.slice(0, template.cursor).split('\n').length;
    let from: number;
    let to: number;
    let lead = '';
    let tail = '';
    if (!item && !line.text.slice(prefix.quote.length).trim()) {
      from = line.from;
      to = line.to;
      if (line.number > 1 && state.doc.line(line.number - 1).text.trim()) lead = '\n';
    } else {
      const end = item ? subtreeEndLine(state, line.number, item.indent) : line;
      from = to = end.to;
      lead = '\n';
      if (end.number < state.doc.lines && state.doc.line(end.number + 1).text.trim() && !item) tail = '\n';
    }
    dispatch(state.update({
      changes: { from, to, insert: lead + text + tail },
      selection: EditorSelection.cursor(from + lead.length + cursorInText),
      userEvent: template.userEvent,
      scrollIntoView: true,
    }));
    return true;
  };
}

/** The last line of an outline item's subtree. */
function subtreeEndLine(state: EditorState, number: number, indent: number) {
  let last = state.doc.line(number);
  for (let n = number + 1; n <= state.doc.lines; n++) {
    const line = state.doc.line(n);
    if (!line.text.trim()) continue;
    if (/^[ \t]*/.exec(line.text)![0].length <= indent) break;
    last = line;
  }
  return last;
}

/** The code-fence command: wraps selected whole lines in fences, else inserts an empty fence. */
export const insertCodeFence: StateCommand = (target) => {
  const { state, dispatch } = target;
  const range = state.selection.main;
  if (range.empty || state.readOnly) return insertBlock(BLOCKS.code)(target);
  const lines = touchedLines(state, range.from, range.to);
  const from = lines[0]!.from;
  const to = lines[lines.length - 1]!.to;
  dispatch(state.update({
    changes: [{ from, insert: '```\n' }, { from: to, insert: '\n```' }],
    selection: EditorSelection.cursor(from + 3),
    userEvent: 'input.block',
    scrollIntoView: true,
  }));
  return true;
};

/** Front matter at the document start, or the cursor into the existing one. */
export const insertFrontMatter: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  if (frontMatterRange(state.sliceDoc(0, frontMatterLimit))) {
    dispatch(state.update({ selection: EditorSelection.cursor(4), scrollIntoView: true }));
    return true;
  }
  dispatch(state.update({ changes: { from: 0, insert: '---\n---\n' }, selection: EditorSelection.cursor(4), userEvent: 'input.frontmatter', scrollIntoView: true }));
  return true;
};

/** The top-level block at a position: its first and last line. */
function topLevelBlock(state: EditorState, pos: number): { from: number; to: number } {
  const tree = syntaxTree(state);
  let node = tree.resolveInner(state.doc.lineAt(pos).from, 1);
  while (node.parent && node.parent.name !== 'Document') node = node.parent;
  if (node.name === 'Document') {
    const line = state.doc.lineAt(pos);
    return { from: line.from, to: line.to };
  }
  return { from: state.doc.lineAt(node.from).from, to: state.doc.lineAt(Math.max(node.from, node.to - (state.sliceDoc(node.to - 1, node.to) === '\n' ? 1 : 0))).to };
}

/** Two line breaks before (cursor there) or after (cursor after them) the top-level block at the cursor. */
export function insertParagraph(where: 'before' | 'after'): StateCommand {
  return ({ state, dispatch }) => {
    if (state.readOnly) return false;
    const block = topLevelBlock(state, state.selection.main.head);
    const at = where === 'before' ? block.from : block.to;
    const cursor = where === 'before' ? at : at + 2;
    dispatch(state.update({ changes: { from: at, insert: '\n\n' }, selection: EditorSelection.cursor(cursor), userEvent: 'input', scrollIntoView: true }));
    return true;
  };
}

/** `[^n]` after the selection with the smallest unused n, and its definition at the end of the document. */
export const insertFootnote: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const text = state.doc.toString();
  const used = new Set([...text.matchAll(/\[\^(\d+)\]/g)].map((m) => Number(m[1])));
  let n = 1;
  while (used.has(n)) n++;
  const at = state.selection.main.to;
  const trailing = /\n*$/.exec(text)![0].length;
  const separator = trailing >= 2 ? '' : trailing === 1 ? '\n' : '\n\n';
  const definition = `${separator}[^${n}]: `;
  const end = state.doc.length;
  const reference = `[^${n}]`;
  dispatch(state.update({
    changes: [{ from: at, insert: reference }, { from: end, insert: definition }],
    selection: EditorSelection.cursor(end + reference.length + definition.length),
    userEvent: 'input.footnote',
    scrollIntoView: true,
  }));
  return true;
};
