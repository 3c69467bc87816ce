// Filters that keep hidden fence lines out of the cursor's way, keep the
// delimiters of code and math blocks intact under the user's editing, and
// remove an emptied display formula when the cursor leaves it.

import { syntaxTree } from '@codemirror/language';
import { EditorSelection, EditorState, Transaction } from '@codemirror/state';
import { EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import type { SyntaxNode } from '@lezer/common';
import { editorFocusField } from '../live-preview/reveal';
import { isRevealed } from './state';

interface ClosedBlock {
  node: SyntaxNode;
  marks: SyntaxNode[];
  openLine: { from: number; to: number; number: number };
  closeLine: { from: number; to: number; number: number };
}

/** The closed fenced code or block math blocks overlapping [from, to]. */
function closedBlocks(state: EditorState, from: number, to: number): ClosedBlock[] {
  const out: ClosedBlock[] = [];
  syntaxTree(state).iterate({
    from, to,
    enter(ref) {
      if (ref.name !== 'FencedCode' && ref.name !== 'BlockMath') return undefined;
      const node = ref.node;
      const marks = node.getChildren(ref.name === 'FencedCode' ? 'CodeMark' : 'BlockMathMark');
      if (marks.length >= 2) {
        const openLine = state.doc.lineAt(marks[0].from), closeLine = state.doc.lineAt(marks[marks.length - 1].from);
        if (closeLine.number > openLine.number) out.push({ node, marks: [marks[0], marks[marks.length - 1]], openLine, closeLine });
      }
      return false;
    },
  });
  return out;
}

// ---------------------------------------------------------------------------
// Fence cursor filter

/** Where a cursor landing on a hidden fence line goes instead, or null. */
export function fenceCursorTarget(state: EditorState, pos: number): number | null {
  for (const block of closedBlocks(state, pos, pos)) {
    if (block.node.name !== 'FencedCode' || isRevealed(state, block.node.from)) continue;
    const { openLine, closeLine } = block;
    if (pos >= openLine.from && pos <= openLine.to) {
      const next = state.doc.line(openLine.number + 1);
      return next.from + Math.min(pos - openLine.from, next.length);
    }
    if (pos >= closeLine.from && pos <= closeLine.to && closeLine.number - 1 > openLine.number) {
      return state.doc.line(closeLine.number - 1).to;
    }
  }
  return null;
}

export const fenceCursorFilter = EditorState.transactionFilter.of((tr) => {
  if (tr.docChanged || !tr.selection) return tr;
  const main = tr.selection.main;
  if (!main.empty) return tr;
  const target = fenceCursorTarget(tr.state, main.head);
  if (target === null || target === main.head) return tr;
  return [tr, { selection: EditorSelection.cursor(target), sequential: true }];
});

// ---------------------------------------------------------------------------
// Delimiter guard

/** Programmatic edits that carry an input event: they are never dropped. */
const unguardedEvents = /^(?:input\.(?:plugin|replace|pane|sync|remote)|move\.drop)(?:\.|$)/;

/**
 * The user's own input, deletion and moves. Plugin edits, find-and-replace,
 * edits from the other pane and drag-and-drop moves are not guarded: their
 * callers report success, so dropping them would lose text silently.
 */
export function isGuardedEdit(tr: Transaction): boolean {
  const event = tr.annotation(Transaction.userEvent);
  if (!event || unguardedEvents.test(event)) return false;
  return /^(?:input|delete|move)(?:\.|$)/.test(event);
}

/** Whether a change damages the delimiters of a closed code or math block. */
export function damagesDelimiters(state: EditorState, fromA: number, toA: number): boolean {
  const doc = state.doc;
  for (const block of closedBlocks(state, Math.max(0, fromA - 1), Math.min(doc.length, toA + 1))) {
    const { node, marks, openLine, closeLine } = block;
    if (fromA <= node.from && toA >= node.to) continue;
    if (marks.some((m) => fromA < m.to && toA > m.from)) return true;
    if (fromA === toA) continue;
    const breaks: [number, number][] = [];
    if (openLine.number > 1) breaks.push([openLine.from - 1, openLine.number - 1]);
    if (closeLine.number < doc.lines) breaks.push([closeLine.to, closeLine.number + 1]);
    breaks.push([openLine.to, openLine.number + 1], [closeLine.from - 1, closeLine.number - 1]);
    for (const [at, neighbour] of breaks) {
      if (at < fromA || at >= toA) continue;
      if (doc.line(neighbour).text.trim() !== '') return true;
    }
  }
  return false;
}

export const delimiterGuard = EditorState.changeFilter.of((tr) => {
  if (!isGuardedEdit(tr)) return true;
  let damaged = false;
  tr.changes.iterChangedRanges((fromA, toA) => {
    if (!damaged && damagesDelimiters(tr.startState, fromA, toA)) damaged = true;
  });
  return !damaged;
});

// ---------------------------------------------------------------------------
// Empty math removal

function mathBlockAt(state: EditorState, pos: number): SyntaxNode | null {
  for (let n: SyntaxNode | null = syntaxTree(state).resolveInner(pos, 1); n; n = n.parent) if (n.name === 'BlockMath') return n;
  for (let n: SyntaxNode | null = syntaxTree(state).resolveInner(pos, -1); n; n = n.parent) if (n.name === 'BlockMath') return n;
  return null;
}

/** The range to delete when the cursor left an empty display formula, or null. */
export function emptyMathToRemove(before: EditorState, after: EditorState): { from: number; to: number } | null {
  const left = mathBlockAt(before, before.selection.main.head);
  if (!left) return null;
  const marks = left.getChildren('BlockMathMark');
  if (marks.length < 2) return null;
  if (before.sliceDoc(marks[0].to, marks[marks.length - 1].from).replace(/^(?:[ \t>]*>[ \t]?)?/gm, '').trim()) return null;
  const head = after.selection.main.head;
  if (head >= left.from && head <= left.to) return null;
  if (after.doc !== before.doc) return null;
  const to = left.to < after.doc.length && after.sliceDoc(left.to, left.to + 1) === '\n' ? left.to + 1 : left.to;
  return { from: left.from, to };
}

export const emptyMathRemover = ViewPlugin.fromClass(class {
  update(update: ViewUpdate): void {
    if (!update.selectionSet || update.docChanged || !update.state.field(editorFocusField, false)) return;
    const range = emptyMathToRemove(update.startState, update.state);
    if (!range) return;
    const view: EditorView = update.view;
    queueMicrotask(() => {
      if (view.state !== update.state) return;
      const head = view.state.selection.main.head;
      const mapped = head > range.from ? Math.max(range.from, head - (range.to - range.from)) : head;
      view.dispatch({ changes: range, selection: { anchor: mapped }, userEvent: 'delete.block' });
    });
  }
});
