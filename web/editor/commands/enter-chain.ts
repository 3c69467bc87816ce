// The live Enter chain: the first rule that applies to the cursor's line wins;
// the last ones are the Markdown package's continuation and a plain break.

import { insertNewline } from '@codemirror/commands';
import { insertNewlineContinueMarkup } from '@codemirror/lang-markdown';
import { syntaxTree } from '@codemirror/language';
import { EditorSelection, Transaction, type ChangeSpec, type EditorState, type Line, type StateCommand, type TransactionSpec } from '@codemirror/state';
import { body, calloutHeadAbove, fencedBlockAt, isCalloutHead, isFolded, looksLikeTableRow, outlineKeyRulesFacet, tableAt } from './block-context';
import { editingOptionsFacet, inCode, isOutline, lineInCode, quoteDepth, readPrefix, type LinePrefix } from './line-prefix';
import { listLine, outdentList, renumberAfter } from './lists';

interface Context {
  state: EditorState;
  pos: number;
  line: Line;
  prefix: LinePrefix;
  /** The cursor is at the end of the line. */
  atEnd: boolean;
}

type Dispatch = (spec: TransactionSpec | Transaction) => void;
type Rule = (cx: Context, dispatch: Dispatch) => boolean;

const ENTER = { userEvent: 'input', scrollIntoView: true } as const;

function insertAt(dispatch: Dispatch, from: number, to: number, insert: string, cursor: number): true {
  dispatch({ changes: { from, to, insert }, selection: EditorSelection.cursor(cursor), ...ENTER });
  return true;
}

/** The marker a new item after `list` gets: the same bullet, the next number, an open task box. */
function nextMarker(list: string, step = 1): string {
  return list.replace(/^(\d+)/, (n) => String(Number(n) + step)).replace(/\[[xX]\]/, '[ ]');
}

/** 1. End of an unclosed fence or `$$` line: the closing fence two lines below. */
const closeFence: Rule = ({ state, line, prefix, atEnd }, dispatch) => {
  if (!atEnd) return false;
  const block = fencedBlockAt(state, line.number);
  if (!block || block.close || block.open.number !== line.number) return false;
  const lead = prefix.quote + /^[ \t]*/.exec(body(line))![0];
  const insert = `\n${lead}\n${lead}${block.fence}`;
  return insertAt(dispatch, line.to, line.to, insert, line.to + 1 + lead.length);
};

/** 2. Inside the empty address of an image: a line break after the image. */
const afterEmptyImage: Rule = ({ state, pos }, dispatch) => {
  const line = state.doc.lineAt(pos);
  const before = state.sliceDoc(line.from, pos);
  if (!/!\[[^\]]*\]\($/.test(before) || state.sliceDoc(pos, pos + 1) !== ')') return false;
  return insertAt(dispatch, pos + 1, pos + 1, '\n', pos + 2);
};

/** 3. The empty last body line of a closed block (outside quotes): leave below the block. */
const leaveBlock: Rule = ({ state, line, prefix }, dispatch) => {
  if (prefix.quote || line.text.trim()) return false;
  const block = fencedBlockAt(state, line.number);
  if (!block?.close || block.close.number !== line.number + 1 || block.open.number === line.number) return false;
  const close = block.close;
  const removeFrom = line.from - 1;
  if (close.number === state.doc.lines) {
    dispatch({ changes: [{ from: removeFrom, to: line.to }, { from: close.to, insert: '\n' }], selection: EditorSelection.cursor(close.to - (line.to - removeFrom) + 1), ...ENTER });
    return true;
  }
  const next = state.doc.line(close.number + 1);
  dispatch({ changes: { from: removeFrom, to: line.to }, selection: EditorSelection.cursor(next.from - (line.to - removeFrom)), ...ENTER });
  return true;
};

/** 4. Fenced code inside a quote: a line break plus the quote prefix. */
const quotedCode: Rule = ({ state, pos, line, prefix }, dispatch) => {
  if (!prefix.quote) return false;
  const block = fencedBlockAt(state, line.number);
  if (!block || block.open.number === line.number || block.close?.number === line.number) return false;
  const insert = `\n${prefix.quote}`;
  return insertAt(dispatch, pos, pos, insert, pos + insert.length);
};

/** 5. End of a line that looks like a table row: it becomes a table's header. */
const makeTable: Rule = ({ state, line, atEnd }, dispatch) => {
  if (!atEnd || !looksLikeTableRow(line.text) || readPrefix(line.text).quote || lineInCode(state, line) || tableAt(state, line.number)) return false;
  const cells = line.text.trim().split('|').length - 2;
  const delimiter = `|${' --- |'.repeat(cells)}`;
  const empty = `|${'  |'.repeat(cells)}`;
  const insert = `\n${delimiter}\n${empty}`;
  return insertAt(dispatch, line.to, line.to, insert, line.to + delimiter.length + 4);
};

/** The list item a continuation line belongs to (the nearest less indented list line above). */
function itemOfContinuation(state: EditorState, line: Line, prefix: LinePrefix): ReturnType<typeof listLine> {
  if (prefix.list || prefix.quote || !prefix.indent || !line.text.trim()) return null;
  const indent = prefix.indent.length;
  for (let n = line.number - 1; n >= 1; n--) {
    const above = state.doc.line(n);
    if (!above.text.trim()) continue;
    const item = listLine(above);
    if (item && item.prefix.indent.length < indent) return item;
    if (!item && /^[ \t]*/.exec(above.text)![0].length < indent) return null;
  }
  return null;
}

/** 6. A continuation line of a list item: a new item at the item's indentation. */
const continuationItem: Rule = ({ state, pos, line, prefix }, dispatch) => {
  const item = itemOfContinuation(state, line, prefix);
  if (!item) return false;
  const lead = `\n${item.prefix.quote}${item.prefix.indent}${nextMarker(item.prefix.list)}`;
  const rest = state.sliceDoc(pos, line.to).replace(/^[ \t]+/, '');
  return insertAt(dispatch, pos, line.to, lead + rest, pos + lead.length);
};

/** 7. Outline documents: the outline layer's Enter rule. */
const outlineEnter: Rule = ({ state }, dispatch) => {
  if (!isOutline(state)) return false;
  const rule = state.facet(outlineKeyRulesFacet).enter;
  return rule ? rule({ state, dispatch: (tr) => dispatch(tr) }) : false;
};

/** 8. End of an empty item: an indented one outdents, a top-level one loses its marker. */
const emptyItem: Rule = ({ state, line, prefix, atEnd }, dispatch) => {
  if (!atEnd || !prefix.list || line.text.slice(prefix.length).trim() || prefix.heading) return false;
  if (prefix.indent) return outdentList({ state, dispatch: (tr) => dispatch(tr) });
  const at = line.from + prefix.quote.length;
  // Outside a quote the emptied line is the blank line that ends the list; the writer goes on
  // below it, so what comes next is not read as a continuation of the last item.
  const leave = prefix.quote ? { insert: '', cursor: at } : leaveBelow(state, at, line.to);
  const changes: ChangeSpec[] = [{ from: at, to: line.to, insert: leave.insert }];
  const item = listLine(line);
  if (item?.marker.number !== null && item) changes.push(...renumberAfter(state, line, 0, quoteDepth(prefix.quote), 1));
  dispatch({ changes, selection: EditorSelection.cursor(leave.cursor), ...ENTER });
  return true;
};

/**
 * Emptying the text from `from` to `to` (a line's end), where the writer goes on: below the
 * blank line that ends the block above (the next line when it is blank already, else a new
 * line); where the text was when nothing above has text.
 */
function leaveBelow(state: EditorState, from: number, to: number): { insert: string; cursor: number } {
  const first = state.doc.lineAt(from).number;
  if (first === 1 || !state.doc.line(first - 1).text.trim()) return { insert: '', cursor: from };
  const last = state.doc.lineAt(to).number;
  const next = last < state.doc.lines ? state.doc.line(last + 1) : null;
  if (next && !next.text.trim()) return { insert: '', cursor: next.from - (to - from) };
  return { insert: '\n', cursor: from + 1 };
}

/** 9. Right after the marker of a non-empty item: an empty item above. */
const itemAbove: Rule = ({ state, pos, line, prefix }, dispatch) => {
  if (!prefix.list || pos !== line.from + prefix.quote.length + prefix.indent.length + prefix.list.length) return false;
  if (!line.text.slice(prefix.length).trim()) return false;
  const insert = `${prefix.quote}${prefix.indent}${prefix.list.replace(/\[[xX]\]/, '[ ]')}\n`;
  const changes: ChangeSpec[] = [{ from: line.from, insert }];
  const item = listLine(line);
  if (item && item.marker.number !== null) {
    const digits = String(item.marker.number).length;
    const at = line.from + prefix.quote.length + prefix.indent.length;
    changes.push({ from: at, to: at + digits, insert: String(item.marker.number + 1) }, ...renumberAfter(state, line, item.indent, item.depth, item.marker.number + 2));
  }
  dispatch({ changes, selection: EditorSelection.cursor(pos + insert.length), ...ENTER });
  return true;
};

/** 10. Quote lines: continue, end, or step out of the quote. */
const quoteLine: Rule = ({ state, pos, line, prefix }, dispatch) => {
  if (!prefix.quote || prefix.list || lineInCode(state, line) || tableAt(state, line.number) || /^\s*</.test(body(line))) return false;
  if (line.text.slice(prefix.quote.length).trim()) {
    const insert = `\n${prefix.quote.replace(/[ \t]*$/, ' ')}`;
    const rest = state.sliceDoc(pos, line.to);
    return insertAt(dispatch, pos, line.to, insert + rest.replace(/^[ \t]+/, ''), pos + insert.length);
  }
  const above = line.number > 1 ? state.doc.line(line.number - 1) : null;
  const aboveEmptyQuote = above !== null && /^[ \t>]*$/.test(above.text) && above.text.includes('>');
  const head = calloutHeadAbove(state, line.number - 1);
  if (head && !aboveEmptyQuote) {
    let emptyBody = true;
    for (let n = head.number + 1; n < line.number; n++) if (state.doc.line(n).text.replace(/[>\s]/g, '')) emptyBody = false;
    if (emptyBody && !isCalloutHead(line)) {
      const insert = `\n${prefix.quote.replace(/[ \t]*$/, ' ')}`;
      return insertAt(dispatch, line.to, line.to, insert, line.to + insert.length);
    }
  }
  const depth = quoteDepth(prefix.quote);
  if (depth > 1) {
    const shallower = `${'> '.repeat(depth - 1)}`;
    return insertAt(dispatch, line.from, line.to, shallower, line.from + shallower.length);
  }
  const from = aboveEmptyQuote ? above!.from : line.from;
  // As for a list: the blank line that ends the quote stays, and the writer goes on below it.
  const leave = leaveBelow(state, from, line.to);
  return insertAt(dispatch, from, line.to, leave.insert, leave.cursor);
};

/** 11. With `headingEnterList`: the end of a top-level heading starts a bullet list. */
const headingList: Rule = ({ state, line, prefix, atEnd }, dispatch) => {
  if (!atEnd || !state.facet(editingOptionsFacet).headingEnterList || !prefix.heading || prefix.quote || prefix.indent || prefix.list) return false;
  return insertAt(dispatch, line.to, line.to, '\n- ', line.to + 3);
};

function topLevelText(state: EditorState, line: Line): boolean {
  const node = syntaxTree(state).resolveInner(line.from, 1);
  let top = node;
  while (top.parent && top.parent.name !== 'Document') top = top.parent;
  return /^(Paragraph|ATXHeading\d)$/.test(top.name);
}

/** 12. Top-level paragraphs and headings: a clean split (a heading moves down from its start). */
const splitText: Rule = ({ state, pos, line, prefix }, dispatch) => {
  if (prefix.quote || prefix.list || prefix.indent || !line.text.trim() || !topLevelText(state, line)) return false;
  if (prefix.heading && pos <= line.from + prefix.heading.length && pos > line.from) {
    return insertAt(dispatch, line.from, line.from, '\n', pos + 1);
  }
  const before = state.sliceDoc(line.from, pos).replace(/[ \t]+$/, '');
  const after = state.sliceDoc(pos, line.to).replace(/^[ \t]+/, '');
  const from = line.from + before.length;
  return insertAt(dispatch, from, line.to, `\n${after}`, from + 1);
};

/** 13. A whitespace-only line outside blocks becomes a plain break. */
const blankLine: Rule = ({ state, line }, dispatch) => {
  if (!line.text.length || line.text.trim() || inCode(state, line.from)) return false;
  return insertAt(dispatch, line.from, line.to, '\n', line.from + 1);
};

/** 14. End of an item with nested items: a first child, or after a folded subtree a sibling. */
const itemWithChildren: Rule = ({ state, line, atEnd }, dispatch) => {
  const item = listLine(line);
  if (!atEnd || !item || line.number === state.doc.lines) return false;
  const next = state.doc.line(line.number + 1);
  const child = listLine(next);
  if (!child || child.depth !== item.depth || child.indent <= item.indent) return false;
  if (isFolded(state, line)) {
    let end = next;
    for (let n = next.number + 1; n <= state.doc.lines; n++) {
      const l = state.doc.line(n);
      if (!l.text.trim()) continue;
      const indent = /^[ \t]*/.exec(l.text.slice(readPrefix(l.text).quote.length))![0].length;
      if (indent <= item.indent) break;
      end = l;
    }
    const insert = `\n${item.prefix.quote}${item.prefix.indent}${nextMarker(item.prefix.list)}`;
    return insertAt(dispatch, end.to, end.to, insert, end.to + insert.length);
  }
  const insert = `\n${child.prefix.quote}${child.prefix.indent}${child.prefix.list.replace(/^\d+/, '1').replace(/\[[xX]\]/, '[ ]')}`;
  const changes: ChangeSpec[] = [{ from: line.to, insert }];
  if (child.marker.number !== null) changes.push(...renumberAfter(state, line, child.indent, child.depth, 2));
  dispatch({ changes, selection: EditorSelection.cursor(line.to + insert.length), ...ENTER });
  return true;
};

/** Rules for fences and code blocks, then the rules for text lines (never run inside code). */
const CODE_RULES: readonly Rule[] = [closeFence, afterEmptyImage, leaveBlock, quotedCode];
const TEXT_RULES: readonly Rule[] = [
  makeTable, continuationItem, outlineEnter, emptyItem, itemAbove, quoteLine, headingList, splitText, blankLine, itemWithChildren,
];

/** Enter inside a link's text: before the link, after it, or splitting it into two links. */
export const enterInLinkText: StateCommand = ({ state, dispatch }) => {
  const range = state.selection.main;
  if (!range.empty || state.readOnly) return false;
  const pos = range.head;
  for (let node: ReturnType<ReturnType<typeof syntaxTree>['resolveInner']> | null = syntaxTree(state).resolveInner(pos, 0); node; node = node.parent) {
    if (node.name !== 'Link') continue;
    const marks = node.getChildren('LinkMark');
    if (marks.length < 3 || pos < marks[0]!.to || pos > marks[1]!.from) return false;
    const url = state.sliceDoc(marks[1]!.from, node.to);
    let spec: TransactionSpec;
    if (pos === marks[0]!.to) spec = { changes: { from: node.from, insert: '\n' }, selection: EditorSelection.cursor(pos + 1) };
    else if (pos === marks[1]!.from) spec = { changes: { from: node.to, insert: '\n' }, selection: EditorSelection.cursor(node.to + 1) };
    else spec = { changes: { from: pos, insert: `${url}\n[` }, selection: EditorSelection.cursor(pos + url.length + 2) };
    dispatch(state.update(spec, ENTER));
    return true;
  }
  return false;
};

/** The live Enter chain for a single empty cursor; then list continuation, then a plain break. */
export const enterChain: StateCommand = (target) => {
  const { state } = target;
  if (state.readOnly) return false;
  const range = state.selection.main;
  if (state.selection.ranges.length === 1 && range.empty) {
    const pos = range.head;
    const line = state.doc.lineAt(pos);
    const cx: Context = { state, pos, line, prefix: readPrefix(line.text), atEnd: pos === line.to };
    const dispatch: Dispatch = (spec) => target.dispatch(spec instanceof Transaction ? spec : state.update(spec));
    for (const rule of CODE_RULES) if (rule(cx, dispatch)) return true;
    if (!lineInCode(state, line)) for (const rule of TEXT_RULES) if (rule(cx, dispatch)) return true;
  }
  return insertNewlineContinueMarkup(target) || insertNewline(target);
};
