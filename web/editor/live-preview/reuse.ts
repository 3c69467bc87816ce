// When an inline build still holds after a transaction: the edits lie past
// what it read, the selections agree up to there and the syntax over the
// built ranges is the same. The plugin then maps its decorations instead of
// rebuilding them.

import { syntaxTree } from '@codemirror/language';
import type { ChangeDesc, EditorSelection, EditorState, SelectionRange } from '@codemirror/state';
import type { NodeType, Tree } from '@lezer/common';
import type { InlineReads } from './builder';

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
