// Selection and edit filters of the live preview: they keep the cursor out of
// hidden line prefixes, make selections take whole formatting, and keep
// heading markers, list markers and block boundaries intact while the user
// types. The edit filters act on the user's own input only (typing, deleting,
// pasting): changes from plugins, find-and-replace, the other pane or any
// other program code pass through untouched.

import { syntaxTree } from '@codemirror/language';
import { EditorSelection, EditorState, Transaction, type TransactionSpec } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';
import { fenceOpener } from '../../markdown/fences';
import { editorHostFacet } from '../core/editor-host';
import { hideAlwaysFacet, outlineDocumentFacet, pointerState } from './reveal';

const lineCodeNodes = new Set(['FencedCode', 'CodeBlock', 'Table', 'BlockMath', 'HTMLBlock', 'CommentBlock', 'FrontMatter']);
const formattingNodes = new Set(['Emphasis', 'StrongEmphasis', 'Strikethrough', 'Highlight', 'InlineCode', 'Subscript', 'Superscript']);
const formattingMarks = new Set(['EmphasisMark', 'StrikethroughMark', 'HighlightMark', 'CodeMark', 'SubscriptMark', 'SuperscriptMark']);
const linePrefixRe = /^((?:[ \t>]*>[ \t]?)?)([ \t]*)(?:(#{1,6}[ \t]+)|((?:[-*+]|\d{1,9}[.)])[ \t]+(?:\[[ xX]\][ \t]+)?))?/;
const thematicBreakRe = /^[ \t]*([-*_])(?:[ \t]*\1){2,}[ \t]*$/;

const guardedEvents = ['input.type', 'input.paste', 'input.drop', 'input.complete', 'delete'];

/**
 * Whether a transaction is the user's own typing, deleting, pasting or
 * dropping. Replacements from the find panel (`input.replace`), plugin edits
 * (`input.plugin`), widget edits and changes without a user event are not.
 */
export function isUserEdit(tr: Transaction): boolean {
  if (!tr.docChanged) return false;
  const event = tr.annotation(Transaction.userEvent);
  if (event === undefined) return false;
  return event === 'input' || guardedEvents.some((name) => event === name || event.startsWith(`${name}.`));
}

/** True for typing and deleting (not pastes): the events the structural guards watch. */
function isTypingOrDeleting(tr: Transaction): boolean {
  return isUserEdit(tr) && !tr.isUserEvent('input.paste') && !tr.isUserEvent('input.drop');
}

// ---------------------------------------------------------------------------
// Line text start

/** Where the text of a line starts after hidden quote prefixes and heading or list markers. */
export function lineTextStart(state: EditorState, pos: number): number {
  const line = state.doc.lineAt(pos);
  const m = linePrefixRe.exec(line.text)!;
  const quote = m[1];
  const heading = m[3];
  const listMarker = m[4];
  if (!quote && !heading && !listMarker) return line.from;
  if (heading && state.facet(editorHostFacet).showHeadingMarkers?.() === true) return line.from;
  if (insideLineCode(state, line.from)) return line.from;
  return line.from + m[0].length;
}

function insideLineCode(state: EditorState, pos: number): boolean {
  for (let n: SyntaxNode | null = syntaxTree(state).resolveInner(pos, 1); n; n = n.parent) {
    if (lineCodeNodes.has(n.name)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Selection filters

function cursorPastPrefix(tr: Transaction): TransactionSpec | null {
  const sel = tr.newSelection;
  if (sel.ranges.length !== 1 || !sel.main.empty) return null;
  const state = tr.state;
  const head = sel.main.head;
  const line = state.doc.lineAt(head);
  const textStart = lineTextStart(state, head);
  if (head <= line.from || head >= textStart) return null;
  const before = tr.startState.selection.main;
  const movedLeft = tr.isUserEvent('select') && !tr.isUserEvent('select.pointer') && before.empty
    && before.head === textStart && head < textStart;
  if (movedLeft && line.number > 1) return { selection: EditorSelection.cursor(line.from - 1) };
  return { selection: EditorSelection.cursor(textStart) };
}

function pointerSelectionEnd(tr: Transaction): TransactionSpec | null {
  const sel = tr.newSelection;
  if (!tr.isUserEvent('select.pointer') || sel.ranges.length !== 1 || sel.main.empty) return null;
  const state = tr.state;
  const range = sel.main;
  const line = state.doc.lineAt(range.to);
  if (line.number === 1 || !line.text.trim() || insideLineCode(state, line.from)) return null;
  if (range.to > lineTextStart(state, line.from)) return null;
  const end = line.from - 1;
  if (end <= range.from) return null;
  return { selection: range.anchor === range.to ? EditorSelection.range(end, range.head) : EditorSelection.range(range.anchor, end) };
}

function formattingMarksOf(node: SyntaxNode): { open: SyntaxNode; close: SyntaxNode } | null {
  const marks: SyntaxNode[] = [];
  for (let c = node.firstChild; c; c = c.nextSibling) if (formattingMarks.has(c.name)) marks.push(c);
  return marks.length >= 2 ? { open: marks[0], close: marks[marks.length - 1] } : null;
}

function wholeFormatting(tr: Transaction): TransactionSpec | null {
  const sel = tr.newSelection;
  if (!tr.isUserEvent('select') || sel.ranges.length !== 1 || sel.main.empty) return null;
  if (tr.state.facet(hideAlwaysFacet) || performance.now() < pointerState(tr.startState).doubleClickUntil) return null;
  const { from, to, anchor, head } = sel.main;
  let newFrom = from;
  let newTo = to;
  for (let n: SyntaxNode | null = syntaxTree(tr.state).resolveInner(from, 1); n; n = n.parent) {
    if (!formattingNodes.has(n.name)) continue;
    const marks = formattingMarksOf(n);
    if (!marks) continue;
    if (from === marks.open.to && to >= marks.close.from) newFrom = marks.open.from;
    if (to > marks.close.from && to < marks.close.to && from <= marks.open.to) newTo = marks.close.to;
    if (newFrom !== from || newTo !== to) break;
  }
  if (newFrom === from && newTo === to) return null;
  return { selection: anchor <= head ? EditorSelection.range(newFrom, newTo) : EditorSelection.range(newTo, newFrom) };
}

/** Keeps selections clear of hidden syntax; runs on transactions that move the selection only. */
export const selectionFilters = EditorState.transactionFilter.of((tr) => {
  if (tr.docChanged || !tr.selection) return tr;
  const fix = cursorPastPrefix(tr) ?? pointerSelectionEnd(tr) ?? wholeFormatting(tr);
  return fix ? [tr, { ...fix, sequential: true }] : tr;
});

// ---------------------------------------------------------------------------
// Edit filters

interface ChangeInfo {
  fromA: number;
  toA: number;
  fromB: number;
  toB: number;
  inserted: string;
}

function changesOf(tr: Transaction): ChangeInfo[] {
  const out: ChangeInfo[] = [];
  tr.changes.iterChanges((fromA, toA, fromB, toB, inserted) => out.push({ fromA, toA, fromB, toB, inserted: inserted.toString() }));
  return out;
}

const headingPrefixRe = /^((?:[ \t>]*>[ \t]?)?[ \t]{0,3}#{1,6}[ \t]+)(?=\S)/;

function headingMarkerProtection(tr: Transaction): TransactionSpec | null {
  for (const c of changesOf(tr)) {
    const line = tr.startState.doc.lineAt(c.fromA);
    const m = headingPrefixRe.exec(line.text);
    if (!m) continue;
    const textStart = line.from + m[1].length;
    if (c.fromA >= textStart || c.toA <= textStart) continue;
    if (c.fromA <= line.from && c.toA >= line.to) continue;
    const lost = m[1].slice(c.fromA - line.from);
    const at = tr.changes.mapPos(c.fromA, -1);
    if (tr.state.sliceDoc(at, at + lost.length) === lost && c.inserted.startsWith(lost)) continue;
    return { changes: { from: at, insert: lost } };
  }
  return null;
}

const listLineRe = /^((?:[ \t>]*>[ \t]?)?[ \t]*(?:[-*+]|\d{1,9}[.)]))(\S)/;

export function listMarkerSpace(tr: Transaction): TransactionSpec | null {
  if (!tr.isUserEvent('delete')) return null;
  const changes = changesOf(tr);
  if (changes.length !== 1) return null;
  const [c] = changes;
  if (c.inserted || !/^[ \t]+$/.test(tr.startState.sliceDoc(c.fromA, c.toA))) return null;
  const before = tr.startState.doc.lineAt(c.fromA);
  if (!/^(?:[ \t>]*>[ \t]?)?[ \t]*(?:[-*+]|\d{1,9}[.)])[ \t]/.test(before.text)) return null;
  const after = tr.state.doc.lineAt(c.fromB);
  const m = listLineRe.exec(after.text);
  if (!m || m[1].trimStart() !== before.text.slice(0, m[1].length).trimStart()) return null;
  return { changes: { from: after.from + m[1].length, insert: ' ' } };
}

function closingMarkSpace(tr: Transaction): TransactionSpec | null {
  if (!tr.isUserEvent('input.type')) return null;
  const start = tr.startState.selection;
  const changes = changesOf(tr);
  if (start.ranges.length !== 1 || !start.main.empty || changes.length !== 1) return null;
  const [c] = changes;
  if (c.inserted !== ' ' || c.fromA !== c.toA || c.fromA !== start.main.head) return null;
  const pos = c.fromA;
  for (let n: SyntaxNode | null = syntaxTree(tr.startState).resolveInner(pos, 1); n; n = n.parent) {
    if (!['Emphasis', 'StrongEmphasis', 'Strikethrough', 'Highlight'].includes(n.name)) continue;
    const marks = formattingMarksOf(n);
    if (!marks || marks.close.from !== pos) continue;
    return { changes: { from: marks.close.to, insert: ' ' }, selection: EditorSelection.cursor(marks.close.to + 1), userEvent: 'input.type' };
  }
  return null;
}

/** After typing on a blank line: a line break between the typed line and what follows it, when needed. */
function separateTypedLine(tr: Transaction): TransactionSpec | null {
  if (!tr.isUserEvent('input.type')) return null;
  const changes = changesOf(tr);
  if (changes.length !== 1 || changes[0].inserted.includes('\n')) return null;
  const [c] = changes;
  const startDoc = tr.startState.doc;
  const line = startDoc.lineAt(c.fromA);
  if (line.text.trim() !== '' || c.toA > line.to || line.number >= startDoc.lines) return null;
  const next = startDoc.line(line.number + 1).text;
  const outline = tr.startState.facet(outlineDocumentFacet);
  const typedLine = tr.state.doc.lineAt(c.toB);
  const breakAfter = { changes: { from: typedLine.to, insert: '\n' } };
  if (thematicBreakRe.test(next)) return breakAfter;
  if (outline) return null;
  if (isTableStart(tr.startState, line.number + 1)) return breakAfter;
  const onlyMarker = /^[ \t]*(?:[-*+]|\d{1,9}[.)])[ \t]+(?:\[[ xX]\][ \t]*)?$/.test(typedLine.text)
    || /^[ \t]*>[ \t]?(?:\[![^\]]*\][+-]?[ \t]*)?$/.test(typedLine.text);
  const plainNext = next.trim() !== '' && !/^[ \t]/.test(next)
    && !/^(?:[-*+][ \t]|\d{1,9}[.)][ \t]|>|#{1,6}(?:[ \t]|$)|\|)/.test(next) && !fenceOpener(next);
  return onlyMarker && plainNext ? breakAfter : null;
}

function isTableStart(state: EditorState, lineNumber: number): boolean {
  const line = state.doc.line(lineNumber);
  for (let n: SyntaxNode | null = syntaxTree(state).resolveInner(line.from, 1); n; n = n.parent) {
    if (n.name === 'Table') return n.from === line.from || state.doc.lineAt(n.from).number === lineNumber;
  }
  return false;
}

/** Structural guards for the user's typing and deleting; other changes pass untouched. */
export const editFilters = EditorState.transactionFilter.of((tr) => {
  if (!isTypingOrDeleting(tr)) return tr;
  const replaced = closingMarkSpace(tr);
  if (replaced) return replaced;
  const outline = tr.startState.facet(outlineDocumentFacet);
  const fix = headingMarkerProtection(tr) ?? (outline ? null : listMarkerSpace(tr)) ?? separateTypedLine(tr);
  return fix ? [tr, { ...fix, sequential: true }] : tr;
});
