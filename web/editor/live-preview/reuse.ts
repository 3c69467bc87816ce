// When an inline build still holds after a transaction: the edits lie past
// what it read, the selections agree up to there and the syntax over the
// built ranges is the same. The plugin then maps its decorations instead of
// rebuilding them.

import { syntaxTree } from '@codemirror/language';
import type { ChangeDesc, EditorSelection, EditorState, SelectionRange, Text } from '@codemirror/state';
import type { NodeType, SyntaxNode, Tree } from '@lezer/common';
import type { InlineReads } from './builder';
import { commentBlockStateBefore } from './doc-indexes';

/** Whether the selections of two states agree on everything that touches [0, reach]. */
function selectionsAgree(before: EditorSelection, after: EditorSelection, reach: number): boolean {
  const near = (range: SelectionRange) => range.from <= reach;
  const a = before.ranges.filter(near);
  const b = after.ranges.filter(near);
  if (a.length !== b.length || a.some((range, i) => !range.eq(b[i]))) return false;
  return !near(before.main) && !near(after.main) || before.main.eq(after.main);
}

/** Node types and extents of one walk; reused, since the check runs on every keystroke. */
const walkedNodes: (NodeType | number)[] = [];

/** Whether two syntax trees have the same nodes (type and extent) over `ranges`; the document root's end may differ. */
export function sameSyntaxOver(a: Tree, b: Tree, ranges: readonly { from: number; to: number }[]): boolean {
  if (a === b) return true;
  for (const { from, to } of ranges) {
    let count = 0;
    a.iterate({
      from, to,
      enter: (node) => {
        walkedNodes[count] = node.type;
        walkedNodes[count + 1] = node.from;
        walkedNodes[count + 2] = count === 0 ? -1 : node.to;
        count += 3;
      },
    });
    let i = 0;
    let same = true;
    b.iterate({
      from, to,
      enter: (node) => {
        same = same && i < count && walkedNodes[i] === node.type && walkedNodes[i + 1] === node.from
          && walkedNodes[i + 2] === (i === 0 ? -1 : node.to);
        i += 3;
        return same ? undefined : false;
      },
    });
    walkedNodes.length = Math.min(walkedNodes.length, 3000);
    if (!same || i !== count) return false;
  }
  return true;
}

/**
 * Whether `built`, the inline decorations of `before` over `ranges`, are also
 * those of `after` (mapped through `changes`): every change lies past what the
 * build read, the selections agree up to there and the syntax over `ranges` is
 * the same. Settings, focus and pointer state are the caller's to compare.
 */
export function inlineDecorationsHold(built: InlineReads, ranges: readonly { from: number; to: number }[],
  before: EditorState, after: EditorState, changes: ChangeDesc): boolean {
  if (built.wholeDocument) return false;
  let touched = false;
  changes.iterChangedRanges((fromA) => {
    if (fromA <= built.reach) touched = true;
  });
  return !touched && selectionsAgree(before.selection, after.selection, built.reach)
    && sameSyntaxOver(syntaxTree(before), syntaxTree(after), ranges);
}

interface Span {
  from: number;
  to: number;
}

/** A line whose text (after its quote markers) begins indented: a list item above may fold over it. */
const indentedLine = /^(?:[ \t>]*>[ \t]?)?[ \t]/;

/**
 * The top-level blocks around [from, to] whose decorations may change when
 * that span changes: the blocks it touches and their neighbours (quote and
 * callout ends look one line past a block, task fields up to four lines back),
 * further back over blocks that begin indented (a list item's fold reaches
 * over them; not past `floor`, above which nothing is built) and further on
 * over blocks with no blank line before them.
 */
function blocksAround(doc: Text, top: SyntaxNode, from: number, to: number, floor: number): Span {
  const first = top.childAfter(from) ?? top.lastChild!;
  const last = top.childBefore(to) ?? top.firstChild!;
  let start = first.prevSibling ?? first;
  while (start.prevSibling && start.from > floor && indentedLine.test(doc.lineAt(start.from).text)) start = start.prevSibling;
  let end = last.nextSibling ?? last;
  for (let extra = 0; extra < 4 && end.nextSibling
    && doc.lineAt(end.nextSibling.from).number <= doc.lineAt(end.to).number + 1; extra++) end = end.nextSibling;
  return { from: doc.lineAt(Math.min(start.from, first.from, last.from)).from, to: doc.lineAt(Math.max(end.to, first.to, last.to)).to };
}

/** The top-level blocks of `tree` over `ranges` that overlap none of `skip`, as type, from, to (mapped by `map`). */
function blocksOutside(tree: Tree, ranges: readonly Span[], skip: readonly Span[], map: (pos: number, assoc: number) => number): number[] {
  const out: number[] = [];
  const top = tree.topNode;
  for (const range of ranges) {
    for (let block = top.childAfter(range.from); block && block.from <= range.to; block = block.nextSibling) {
      const from = map(block.from, 1);
      const to = map(block.to, -1);
      if (skip.some((s) => from <= s.to && to >= s.from)) continue;
      out.push(block.type.id, from, to);
    }
  }
  return out;
}

/**
 * Whether the `%%` comment block state carried past each span, and into each
 * visible range, is the same as before the change: an opened or closed comment
 * block changes the lines after it, which the syntax tree need not show.
 */
function sameCommentState(update: { startState: EditorState; state: EditorState; changes: ChangeDesc },
  spans: readonly Span[], ranges: readonly Span[]): boolean {
  const doc = update.state.doc;
  const old = update.startState.doc;
  const back = update.changes.invertedDesc;
  const sameBefore = (line: number) => line > doc.lines
    || commentBlockStateBefore(doc, line) === commentBlockStateBefore(old, old.lineAt(back.mapPos(doc.line(line).from, 1)).number);
  return spans.every((span) => sameBefore(doc.lineAt(span.to).number + 1))
    && ranges.every((range) => sameBefore(doc.lineAt(range.from).number));
}

/**
 * The spans of the visible `ranges` to rebuild after `update` when the rest
 * may be mapped: the blocks around each change and each selection range, old
 * and new (see `blocksAround`). Null when a whole build is needed: the block
 * structure outside those spans changed (a fence or comment opened), or they
 * cover nearly all of what shows.
 */
export function dirtyBlocks(update: { startState: EditorState; state: EditorState; changes: ChangeDesc },
  ranges: readonly Span[], oldRanges: readonly Span[]): Span[] | null {
  const { state, changes } = update;
  const tree = syntaxTree(state);
  const top = tree.topNode;
  if (!top.firstChild) return null;
  const spots: Span[] = [];
  changes.iterChangedRanges((_fromA, _toA, fromB, toB) => void spots.push({ from: fromB, to: toB }));
  for (const r of update.startState.selection.ranges) spots.push({ from: changes.mapPos(r.from, -1), to: changes.mapPos(r.to, 1) });
  for (const r of state.selection.ranges) spots.push({ from: r.from, to: r.to });
  const floor = ranges.length ? ranges[0].from : 0;
  const blocks = spots.map((spot) => blocksAround(state.doc, top, spot.from, spot.to, floor)).sort((a, b) => a.from - b.from);
  const merged: Span[] = [];
  for (const block of blocks) {
    const prev = merged[merged.length - 1];
    if (prev && block.from <= prev.to + 1) prev.to = Math.max(prev.to, block.to);
    else merged.push({ ...block });
  }
  const dirty: Span[] = [];
  let dirtyLength = 0;
  let shown = 0;
  for (const range of ranges) {
    shown += range.to - range.from;
    for (const span of merged) {
      const from = Math.max(span.from, range.from);
      const to = Math.min(span.to, range.to);
      if (from > to) continue;
      dirty.push({ from, to });
      dirtyLength += to - from;
    }
  }
  if (!dirty.length || dirtyLength * 4 > shown * 3) return null;
  if (!sameCommentState(update, dirty, ranges)) return null;
  const before = blocksOutside(syntaxTree(update.startState), oldRanges, dirty, (pos, assoc) => changes.mapPos(pos, assoc));
  const after = blocksOutside(tree, ranges, dirty, (pos) => pos);
  if (before.length !== after.length || before.some((v, i) => v !== after[i])) return null;
  return dirty;
}
