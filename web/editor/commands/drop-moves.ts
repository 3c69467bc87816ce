// What a drop of dragged text does to the document: characters dropped at a
// caret position, or whole lines dropped into a slot between lines with the
// blank-line separators of the blocks around them.

import { EditorSelection, type EditorState, type TransactionSpec } from '@codemirror/state';
import { fencedBlockAt, tableAt } from './block-context';
import { readPrefix } from './line-prefix';

/** Dropping the characters of [from, to) at `pos`: moved (or copied) and selected there; null inside the range. */
export function dropText(state: EditorState, from: number, to: number, pos: number, copy: boolean): TransactionSpec | null {
  if (from >= to || (pos >= from && pos <= to)) return null;
  const text = state.sliceDoc(from, to);
  if (copy) {
    return { changes: { from: pos, insert: text }, selection: EditorSelection.range(pos, pos + text.length), userEvent: 'input.drop', scrollIntoView: true };
  }
  const start = pos > to ? pos - text.length : pos;
  return {
    changes: [{ from, to }, { from: pos, insert: text }],
    selection: EditorSelection.range(start, start + text.length),
    userEvent: 'move.drop',
    scrollIntoView: true,
  };
}

const MARK = '\u0000';
const isBlank = (text: string | undefined) => text !== undefined && !text.trim();
const isQuote = (text: string | undefined) => text !== undefined && /^[ \t]*>/.test(text);
const isListItem = (text: string | undefined) => text !== undefined && readPrefix(text).list !== '' && !readPrefix(text).quote;
const isListLine = (text: string | undefined) => text !== undefined && (isListItem(text) || /^[ \t]+\S/.test(text));

/** Line numbers (1-based) that belong to one fenced block: the block's id per line. */
function fencedIds(state: EditorState): Map<number, number> {
  const ids = new Map<number, number>();
  for (let n = 1; n <= state.doc.lines; n++) {
    if (ids.has(n)) continue;
    const block = fencedBlockAt(state, n);
    if (!block) continue;
    const last = block.close?.number ?? state.doc.lines;
    for (let m = block.open.number; m <= last; m++) ids.set(m, block.open.number);
  }
  return ids;
}

/**
 * Moves the lines `first`..`last` (1-based) into the slot before line `slot`
 * (`lines + 1`: the end). Null when refused (a table, part of a fenced block)
 * or when nothing would move.
 */
export function moveLinesToSlot(state: EditorState, first: number, last: number, slot: number): TransactionSpec | null {
  const lines = state.doc.toString().split('\n');
  if (lines.some((line) => line.includes(MARK))) return null;
  while (first <= last && isBlank(lines[first - 1])) first++;
  while (last >= first && isBlank(lines[last - 1])) last--;
  if (first > last || (slot >= first && slot <= last + 1)) return null;
  for (let n = first; n <= last; n++) if (tableAt(state, n)) return null;
  const fenced = fencedIds(state);
  for (let n = first; n <= last; n++) {
    const id = fenced.get(n);
    if (id === undefined) continue;
    const block = fencedBlockAt(state, n)!;
    if (block.open.number < first || (block.close?.number ?? state.doc.lines) > last) return null;
  }
  // Dropping inside a fenced block is refused too: its lines would become code.
  const slotAbove = slot - 1;
  if (slotAbove >= 1 && slot <= lines.length && fenced.get(slotAbove) !== undefined && fenced.get(slotAbove) === fenced.get(slot)) return null;

  const endsBlank = isBlank(lines[lines.length - 1]) && last < lines.length;
  let moved = lines.slice(first - 1, last);
  const movedStartsWithList = isListItem(moved[0]);
  // Neighbours at the destination, in the original numbering.
  const above = slot >= 2 ? lines[slot - 2] : undefined;
  const below = slot <= lines.length ? lines[slot - 1] : undefined;
  if (isQuote(above) && isQuote(below)) {
    const quote = readPrefix(above!).quote.replace(/[ \t]*$/, ' ');
    moved = moved.map((line) => quote + line.slice(readPrefix(line).quote.length));
  }
  const single = (x: string | undefined, y: string | undefined, listJoin: boolean) =>
    (isQuote(x) && isQuote(y)) || (listJoin && isListItem(y) && isListLine(x)) || (listJoin && isListItem(x) && isListItem(y));

  const block: string[] = [];
  if (above !== undefined && !isBlank(above) && !single(above, moved[0], movedStartsWithList)) block.push('');
  // The first moved line carries a mark while the lines are rearranged, to find the selection afterwards.
  block.push(MARK + moved[0], ...moved.slice(1));
  if (below !== undefined && !isBlank(below) && !single(moved[moved.length - 1], below, movedStartsWithList)) block.push('');

  // Remove the source lines and close the gap they leave.
  const result = [...lines];
  const insertAt = slot - 1;
  const removeFrom = first - 1;
  const removeCount = last - first + 1;
  if (insertAt > removeFrom) {
    result.splice(insertAt, 0, ...block);
    result.splice(removeFrom, removeCount);
    closeGap(result, removeFrom);
  } else {
    result.splice(removeFrom, removeCount);
    closeGap(result, removeFrom);
    result.splice(insertAt, 0, ...block);
  }
  const markedAt = result.findIndex((line) => line.startsWith(MARK));
  result[markedAt] = result[markedAt]!.slice(MARK.length);
  const text = result.join('\n');
  const old = state.doc.toString();
  let start = 0;
  while (start < old.length && start < text.length && old[start] === text[start]) start++;
  let endOld = old.length;
  let endNew = text.length;
  while (endOld > start && endNew > start && old[endOld - 1] === text[endNew - 1]) {
    endOld--;
    endNew--;
  }
  // The moved lines end up selected.
  const movedText = moved.join('\n');
  const selFrom = result.slice(0, markedAt).reduce((n, line) => n + line.length + 1, 0);
  return {
    changes: { from: start, to: endOld, insert: text.slice(start, endNew) },
    selection: EditorSelection.range(selFrom, selFrom + movedText.length),
    userEvent: 'move.drop',
    scrollIntoView: true,
  };

  /** Between the lines now meeting at `at`, leaves one blank line or a single break as the rule says. */
  function closeGap(out: string[], at: number): void {
    let top = at - 1;
    while (top >= 0 && isBlank(out[top])) top--;
    let bottom = at;
    while (bottom < out.length && isBlank(out[bottom])) bottom++;
    if (top < 0) {
      out.splice(0, bottom);
      return;
    }
    if (bottom >= out.length) {
      // At the end: the document keeps its final line break if it had one.
      out.splice(top + 1, out.length - top - 1, ...(endsBlank ? [''] : []));
      return;
    }
    const keepSingle = single(out[top], out[bottom], isListItem(out[bottom]) && isListLine(out[top]));
    out.splice(top + 1, bottom - top - 1, ...(keepSingle ? [] : ['']));
  }
}
