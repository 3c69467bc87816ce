// The live Backspace and Delete chains for a single empty cursor: task tokens,
// callout heads, tables, fenced blocks, list items, headings and paragraphs.

import { deleteMarkupBackward } from '@codemirror/lang-markdown';
import { syntaxTree } from '@codemirror/language';
import { EditorSelection, Transaction, type EditorState, type Line, type StateCommand, type TransactionSpec } from '@codemirror/state';
import { fencedBlockAt, isCalloutHead, outlineKeyRulesFacet, tableAt } from './block-context';
import { isOutline, lineInCode, readPrefix, type LinePrefix } from './line-prefix';
import { listLine, renumberAfter } from './lists';
import { quoteRunEnd } from '../../markdown/fences';
import { taskKeywords } from '../../markdown/tasks';

type Dispatch = (spec: TransactionSpec | Transaction) => void;

interface Context {
  state: EditorState;
  pos: number;
  line: Line;
  prefix: LinePrefix;
}

type Rule = (cx: Context, dispatch: Dispatch) => boolean;

const KEYWORDS = taskKeywords.join('|');
const TOKEN_BEFORE = new RegExp(
  `(?:^|\\s)(\\[(?:priority|due|scheduled|deadline|remind|reminder)::[^\\]]*\\]|(?:SCHEDULED|DEADLINE|REMINDER): <[^>]*>|priority:: \\S+)$`);
const TOKEN_AFTER = new RegExp(
  `^(\\[(?:priority|due|scheduled|deadline|remind|reminder)::[^\\]]*\\]|(?:SCHEDULED|DEADLINE|REMINDER): <[^>]*>|priority:: \\S+|(?:${KEYWORDS})(?=\\s|$))`);

const DELETE = { userEvent: 'delete', scrollIntoView: true } as const;

function moveTo(dispatch: Dispatch, pos: number): true {
  dispatch({ selection: EditorSelection.cursor(pos), scrollIntoView: true });
  return true;
}

function remove(dispatch: Dispatch, from: number, to: number, cursor = from): true {
  dispatch({ changes: { from, to }, selection: EditorSelection.cursor(cursor), ...DELETE });
  return true;
}

/** 1. Right after a task keyword behind the list marker, or at the end of a property token. */
const taskToken: Rule = ({ state, pos, line, prefix }, dispatch) => {
  const before = state.sliceDoc(line.from, pos);
  const listEnd = prefix.quote.length + prefix.indent.length + prefix.list.length;
  if (prefix.list && new RegExp(`^(?:${KEYWORDS})$`).test(before.slice(listEnd))) {
    const from = line.from + listEnd;
    return remove(dispatch, before[listEnd - 1] === ' ' ? from - 1 : from, pos);
  }
  const m = TOKEN_BEFORE.exec(before);
  if (!m) return false;
  const start = pos - m[1]!.length;
  return remove(dispatch, start > line.from && /\s/.test(before[start - line.from - 1]!) ? start - 1 : start, pos);
};

/** The `[!kind]` marker of a callout head line. */
function calloutMarker(line: Line): { from: number; to: number } | null {
  if (!isCalloutHead(line)) return null;
  const m = /^([ \t]*>[ \t]*)(\[![^\]]*\][+-]?)/.exec(line.text)!;
  return { from: line.from + m[1]!.length, to: line.from + m[1]!.length + m[2]!.length };
}

/** 2. Inside a callout's `[!kind]` marker nothing happens. */
const calloutKind: Rule = ({ pos, line }) => {
  const marker = calloutMarker(line);
  return marker !== null && pos > marker.from && pos <= marker.to;
};

/** 3. Outline documents: the outline layer's Backspace rule. */
const outlineBackspace: Rule = ({ state }, dispatch) => {
  if (!isOutline(state)) return false;
  const rule = state.facet(outlineKeyRulesFacet).backspace;
  return rule ? rule({ state, dispatch: (tr) => dispatch(tr) }) : false;
};

/** 4. Around tables the cursor steps over the table's edges. */
const aroundTable: Rule = ({ state, pos, line }, dispatch) => {
  const table = tableAt(state, line.number);
  if (table && line.number === table.first && pos === line.from && line.number > 1) return moveTo(dispatch, state.doc.line(line.number - 1).to);
  if (table && line.number === table.last && pos === line.to && line.number < state.doc.lines) return moveTo(dispatch, state.doc.line(line.number + 1).from);
  if (table || line.text.replace(/[>\s]/g, '')) return false;
  if (line.number < state.doc.lines && tableAt(state, line.number + 1)?.first === line.number + 1 && line.number > 1) {
    return moveTo(dispatch, state.doc.line(line.number - 1).to);
  }
  if (line.number > 1 && !line.text.trim() && tableAt(state, line.number - 1)?.last === line.number - 1) {
    return remove(dispatch, line.from - 1, line.to);
  }
  return false;
};

function previousNonBlank(state: EditorState, number: number): Line | null {
  for (let n = number - 1; n >= 1; n--) if (state.doc.line(n).text.trim()) return state.doc.line(n);
  return null;
}

/** Deletes a whole fenced block with its following line break, or a blank line before it. */
function deleteBlock(state: EditorState, open: Line, close: Line, dispatch: Dispatch): true {
  if (close.number < state.doc.lines) return remove(dispatch, open.from, close.to + 1);
  return remove(dispatch, Math.max(0, open.from - 1), close.to);
}

/** 5. Fenced code and math blocks outside quotes. */
const fencedBlock: Rule = ({ state, pos, line, prefix }, dispatch) => {
  if (prefix.quote || pos !== line.from && pos !== line.to) return false;
  const block = fencedBlockAt(state, line.number);
  if (!block) {
    // At the start of the line after a closed block nothing happens.
    if (pos !== line.from || line.number === 1) return false;
    const above = fencedBlockAt(state, line.number - 1);
    return above?.close?.number === line.number - 1;
  }
  if (pos !== line.from) return false;
  const up = () => {
    const previous = previousNonBlank(state, block.open.number);
    return previous ? moveTo(dispatch, previous.to) : true;
  };
  if (line.number === block.open.number) return up();
  const empty = block.close !== null && block.close.number - block.open.number === 2 && !state.doc.line(block.open.number + 1).text.trim()
    || block.close !== null && block.close.number === block.open.number + 1;
  if (line.number === block.open.number + 1 && line.number !== block.close?.number) return empty && block.close ? deleteBlock(state, block.open, block.close, dispatch) : up();
  if (block.close && line.number === block.close.number) {
    if (empty) return deleteBlock(state, block.open, block.close, dispatch);
    return moveTo(dispatch, state.doc.line(line.number - 1).to);
  }
  return false;
};

/** 6. At the start of a list item's text. */
const listItemStart: Rule = ({ state, pos, line, prefix }, dispatch) => {
  const item = listLine(line);
  if (!item || pos !== line.from + prefix.quote.length + prefix.indent.length + prefix.list.length || prefix.heading) return false;
  const next = line.number < state.doc.lines ? listLine(state.doc.line(line.number + 1)) : null;
  const hasChildren = next !== null && next.depth === item.depth && next.indent > item.indent;
  const markerFrom = line.from + prefix.quote.length + prefix.indent.length;
  const empty = !line.text.slice(prefix.length).trim();
  if (empty && !hasChildren) {
    if (prefix.indent) {
      const cut = prefix.indent.endsWith('\t') ? 1 : Math.min(2, prefix.indent.length);
      return remove(dispatch, markerFrom - cut, markerFrom, pos - cut);
    }
    const changes = [{ from: markerFrom, to: pos }, ...(item.marker.number !== null ? renumberAfter(state, line, 0, item.depth, item.marker.number) : [])];
    dispatch({ changes, selection: EditorSelection.cursor(markerFrom), ...DELETE });
    return true;
  }
  const above = line.number > 1 ? listLine(state.doc.line(line.number - 1)) : null;
  if (above && above.depth === item.depth && above.indent === item.indent) {
    const join = above.line.to;
    return remove(dispatch, join, pos, join);
  }
  if (prefix.indent || hasChildren) return false;
  const sibling = next !== null && next.depth === item.depth && next.indent === item.indent;
  const changes = [{ from: markerFrom, to: pos }, ...(sibling ? [{ from: line.to, insert: '\n' }] : [])];
  dispatch({ changes, selection: EditorSelection.cursor(markerFrom), ...DELETE });
  return true;
};

function topLevelKind(state: EditorState, line: Line): string {
  let node = syntaxTree(state).resolveInner(line.from, 1);
  while (node.parent && node.parent.name !== 'Document') node = node.parent;
  return node.name;
}

/** 7. At the start of a heading's text. */
const headingStart: Rule = ({ state, pos, line, prefix }, dispatch) => {
  if (!prefix.heading || prefix.quote || prefix.indent || prefix.list || pos !== line.from + prefix.heading.length) return false;
  if (!line.text.slice(prefix.length).trim()) return remove(dispatch, line.from, line.from + prefix.heading.length);
  const previous = previousNonBlank(state, line.number);
  if (!previous || !/^(Paragraph|ATXHeading\d)$/.test(topLevelKind(state, previous))) return false;
  return remove(dispatch, previous.to, pos, previous.to);
};

/** The line is a top-level paragraph line after exactly one blank line that follows another paragraph. */
function joinablePair(state: EditorState, line: Line): Line | null {
  if (line.number < 3 || !line.text.trim() || readPrefix(line.text).length || topLevelKind(state, line) !== 'Paragraph') return null;
  const blank = state.doc.line(line.number - 1);
  const previous = state.doc.line(line.number - 2);
  if (blank.text.trim() || !previous.text.trim() || topLevelKind(state, previous) !== 'Paragraph') return null;
  return blank;
}

/** 8. At the start of a paragraph after exactly one blank line: the paragraphs join. */
const joinParagraphs: Rule = ({ state, pos, line }, dispatch) => {
  if (pos !== line.from) return false;
  const blank = joinablePair(state, line);
  return blank ? remove(dispatch, blank.from, blank.to + 1) : false;
};

/** Text-line rules stay out of code blocks, whose lines may look like list items or headings. */
function outsideCode(rule: Rule): Rule {
  return (cx, dispatch) => !lineInCode(cx.state, cx.line) && rule(cx, dispatch);
}

const BACKSPACE_RULES: readonly Rule[] = [
  outsideCode(taskToken), calloutKind, outlineBackspace, aroundTable, fencedBlock,
  outsideCode(listItemStart), outsideCode(headingStart), outsideCode(joinParagraphs),
];

function runChain(rules: readonly Rule[], fallback: StateCommand | null): StateCommand {
  return (target) => {
    const { state } = target;
    if (state.readOnly) return false;
    const range = state.selection.main;
    if (state.selection.ranges.length !== 1 || !range.empty) return false;
    const line = state.doc.lineAt(range.head);
    const cx: Context = { state, pos: range.head, line, prefix: readPrefix(line.text) };
    const dispatch: Dispatch = (spec) => target.dispatch(spec instanceof Transaction ? spec : state.update(spec));
    for (const rule of rules) if (rule(cx, dispatch)) return true;
    return fallback ? fallback(target) : false;
  };
}

/** The live Backspace chain, then the Markdown package's markup deletion. */
export const backspaceChain: StateCommand = runChain(BACKSPACE_RULES, deleteMarkupBackward);

/**
 * Whether `text` is a bullet with only quote markers and spaces before it, as
 * `^[ \t]*(?:>[ \t]?)*[ \t]*[-*+][ \t]+$` reads it, in linear time on long marker runs.
 */
export function bulletAfterQuotes(text: string): boolean {
  const m = /^[ \t]*([> \t]*)[-*+][ \t]+$/.exec(text);
  if (!m) return false;
  const quotes = m[1]!;
  return /^[ \t]*$/.test(quotes.slice(quoteRunEnd(quotes, 0)));
}

/** Task keywords and property tokens right after the cursor go whole. */
const tokenAfter: Rule = ({ state, pos, line }, dispatch) => {
  const m = TOKEN_AFTER.exec(state.sliceDoc(pos, line.to));
  if (!m) return false;
  const keyword = !m[1]!.includes(':') && !m[1]!.startsWith('[');
  if (keyword && !bulletAfterQuotes(state.sliceDoc(line.from, pos))) return false;
  const end = pos + m[1]!.length;
  return remove(dispatch, pos, state.sliceDoc(end, end + 1) === ' ' ? end + 1 : end, pos);
};

/** Callout heads: Delete in the marker removes the space before the title; at the line end nothing happens. */
const calloutHeadDelete: Rule = ({ state, pos, line }, dispatch) => {
  const marker = calloutMarker(line);
  if (!marker) return false;
  if (pos === line.to) return true;
  if (pos < marker.from || pos > marker.to) return false;
  const space = /^[ \t]+/.exec(state.sliceDoc(marker.to, line.to));
  if (space && marker.to + space[0].length < line.to) return remove(dispatch, marker.to, marker.to + space[0].length, pos);
  return true;
};

/** Fenced blocks: nothing at their first position or before them; the closing line leaves below. */
const fencedBlockDelete: Rule = ({ state, pos, line, prefix }, dispatch) => {
  if (prefix.quote) return false;
  const block = fencedBlockAt(state, line.number);
  if (block) {
    if (pos === block.open.from) return true;
    if (block.close && line.number === block.close.number) {
      return block.close.number < state.doc.lines ? moveTo(dispatch, block.close.to + 1) : true;
    }
    return pos === line.to && block.close?.number === line.number + 1;
  }
  if (pos !== line.to || line.number === state.doc.lines) return false;
  return fencedBlockAt(state, line.number + 1)?.open.number === line.number + 1;
};

const tableDelete: Rule = ({ state, pos, line }, dispatch) => {
  if (pos !== line.to || line.number === state.doc.lines) return false;
  const table = tableAt(state, line.number);
  if (table && table.last === line.number) return moveTo(dispatch, state.doc.line(line.number + 1).from);
  return !table && tableAt(state, line.number + 1)?.first === line.number + 1;
};

const joinParagraphsForward: Rule = ({ state, pos, line }, dispatch) => {
  if (pos !== line.to || line.number + 2 > state.doc.lines) return false;
  const blank = joinablePair(state, state.doc.line(line.number + 2));
  return blank ? remove(dispatch, blank.from, blank.to + 1, pos) : false;
};

/** The live Delete chain. */
export const deleteChain: StateCommand = runChain([outsideCode(tokenAfter), calloutHeadDelete, fencedBlockDelete, tableDelete, outsideCode(joinParagraphsForward)], null);

