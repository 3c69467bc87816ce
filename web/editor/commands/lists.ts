// List commands: toggling a kind, cycling kinds, renumbering, indenting and
// moving an item's subtree among its siblings.

import { EditorSelection, type ChangeSpec, type EditorState, type Line, type StateCommand } from '@codemirror/state';
import { indentWidth, quoteDepth, readListMarker, readPrefix, selectedLinesOutsideCode, type LinePrefix } from './line-prefix';

export type ListKind = 'bullet' | 'ordered' | 'task' | 'done';

interface ListLine {
  line: Line;
  prefix: LinePrefix;
  indent: number;
  depth: number;
  marker: NonNullable<ReturnType<typeof readListMarker>>;
}

export function listLine(line: Line): ListLine | null {
  const prefix = readPrefix(line.text);
  const marker = prefix.list ? readListMarker(prefix.list) : null;
  if (!marker) return null;
  return { line, prefix, indent: indentWidth(prefix.indent), depth: quoteDepth(prefix.quote), marker };
}

function kindOf(prefix: LinePrefix): ListKind | null {
  const marker = prefix.list ? readListMarker(prefix.list) : null;
  if (!marker) return null;
  if (marker.task !== null) return marker.task === ' ' ? 'task' : 'done';
  return marker.number !== null ? 'ordered' : 'bullet';
}

function markerFor(kind: ListKind | null, number: number, delimiter = '.'): string {
  switch (kind) {
    case 'bullet': return '- ';
    case 'ordered': return `${number}${delimiter} `;
    case 'task': return '- [ ] ';
    case 'done': return '- [x] ';
    default: return '';
  }
}

/** Replaces the list and heading part of a line's prefix. */
function setMarker(line: Line, prefix: LinePrefix, marker: string): ChangeSpec {
  const at = line.from + prefix.quote.length + prefix.indent.length;
  return { from: at, to: at + prefix.list.length + prefix.heading.length, insert: marker };
}

/**
 * Number changes for the ordered siblings after `from` at the same indentation
 * and quote depth, starting with `next`; stops at a blank, shallower or non-list line.
 */
export function renumberAfter(state: EditorState, from: Line, indent: number, depth: number, next: number, delimiter?: string): ChangeSpec[] {
  const changes: ChangeSpec[] = [];
  for (let n = from.number + 1; n <= state.doc.lines; n++) {
    const line = state.doc.line(n);
    const prefix = readPrefix(line.text);
    if (!line.text.slice(prefix.quote.length).trim()) break;
    if (quoteDepth(prefix.quote) !== depth) break;
    const width = indentWidth(prefix.indent);
    if (width > indent) continue;
    const item = listLine(line);
    if (width < indent || !item || item.marker.number === null) break;
    const digits = /^\d+/.exec(prefix.list)![0];
    const wanted = `${next}${delimiter ?? item.marker.bullet}`;
    const at = line.from + prefix.quote.length + prefix.indent.length;
    if (prefix.list.slice(0, digits.length + 1) !== wanted) changes.push({ from: at, to: at + digits.length + 1, insert: wanted });
    next++;
  }
  return changes;
}

function apply(state: EditorState, dispatch: (tr: ReturnType<EditorState['update']>) => void, changes: ChangeSpec[], userEvent: string, selection?: EditorSelection): boolean {
  if (!changes.length) return false;
  const set = state.changes(changes);
  dispatch(state.update({ changes: set, selection: selection ?? state.selection.map(set, 1), userEvent, scrollIntoView: true }));
  return true;
}

function selectedListLines(state: EditorState): Line[] {
  const unique = selectedLinesOutsideCode(state);
  const nonBlank = unique.filter((l) => l.text.slice(readPrefix(l.text).quote.length).trim());
  return nonBlank.length || unique.length !== 1 ? nonBlank : unique;
}

/** Toggles a list kind on the touched lines (all of that kind already: markers removed). */
export function toggleList(kind: 'bullet' | 'ordered' | 'task'): StateCommand {
  return ({ state, dispatch }) => {
    if (state.readOnly) return false;
    const lines = selectedListLines(state);
    if (!lines.length) return false;
    const same = (prefix: LinePrefix) => {
      const k = kindOf(prefix);
      return kind === 'task' ? k === 'task' || k === 'done' : k === kind;
    };
    const remove = lines.every((line) => same(readPrefix(line.text)));
    const changes: ChangeSpec[] = [];
    lines.forEach((line, i) => {
      const prefix = readPrefix(line.text);
      changes.push(setMarker(line, prefix, remove ? '' : markerFor(kind, i + 1)));
    });
    if (lines.length === 1 && !remove && kind === 'ordered') {
      const prefix = readPrefix(lines[0]!.text);
      changes.push(...renumberAfter(state, lines[0]!, indentWidth(prefix.indent), quoteDepth(prefix.quote), 2));
    }
    return apply(state, dispatch, changes, 'input.list');
  };
}

const CYCLE: Record<string, ListKind | null> = { none: 'bullet', bullet: 'ordered', ordered: 'task', task: 'done', done: null };

/** No marker → bullet → ordered → task → checked task → no marker, decided by the first line. */
export const cycleList: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const lines = selectedListLines(state).filter((line) => !readPrefix(line.text).heading);
  if (!lines.length) return false;
  const next = CYCLE[kindOf(readPrefix(lines[0]!.text)) ?? 'none']!;
  const changes = lines.map((line, i) => setMarker(line, readPrefix(line.text), markerFor(next, i + 1)));
  return apply(state, dispatch, changes, 'input.list');
};

/** The nearest list line above `line` (same quote depth) whose indentation passes `accept`. */
function listLineAbove(state: EditorState, line: Line, depth: number, accept: (indent: number) => boolean): ListLine | null {
  for (let n = line.number - 1; n >= 1; n--) {
    const above = state.doc.line(n);
    const item = listLine(above);
    if (item && item.depth === depth && accept(item.indent)) return item;
    const prefix = readPrefix(above.text);
    if (!above.text.slice(prefix.quote.length).trim()) continue;
    if (!item && indentWidth(prefix.indent) === 0 && !prefix.quote) return null;
  }
  return null;
}

/** The number an ordered item gets at indentation `indent`: one after its previous sibling there, else 1. */
function numberAt(state: EditorState, line: Line, indent: number, depth: number): number {
  for (let n = line.number - 1; n >= 1; n--) {
    const item = listLine(state.doc.line(n));
    if (!item || item.depth !== depth) {
      if (!state.doc.line(n).text.trim()) continue;
      if (!item) continue;
      return 1;
    }
    if (item.indent < indent) return 1;
    if (item.indent === indent) return item.marker.number !== null ? item.marker.number + 1 : 1;
  }
  return 1;
}

function renumberedMarker(state: EditorState, line: Line, item: ListLine, newIndent: number): ChangeSpec | null {
  if (item.marker.number === null) return null;
  const number = numberAt(state, line, newIndent, item.depth);
  if (number === item.marker.number) return null;
  const at = line.from + item.prefix.quote.length + item.prefix.indent.length;
  const digits = String(item.marker.number).length;
  return { from: at, to: at + digits, insert: String(number) };
}

/** Indents the touched lines of a list (Tab); false when no rule applies, so the key falls through. */
export const indentList: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const lines = selectedListLines(state);
  if (!lines.some((line) => listLine(line))) return false;
  if (lines.length === 1) {
    const line = lines[0]!;
    if (line.number === 1) return false;
    const above = state.doc.line(line.number - 1);
    const abovePrefix = readPrefix(above.text);
    if (!listLine(above) && !abovePrefix.indent) return false;
  }
  const changes: ChangeSpec[] = [];
  for (const line of lines) {
    const prefix = readPrefix(line.text);
    const indent = indentWidth(prefix.indent);
    const parent = listLineAbove(state, line, quoteDepth(prefix.quote), (i) => i <= indent);
    const width = parent ? parent.marker.width : 2;
    changes.push({ from: line.from + prefix.quote.length, insert: ' '.repeat(width) });
    const item = listLine(line);
    if (lines.length === 1 && item) {
      const renumber = renumberedMarker(state, line, item, indent + width);
      if (renumber) changes.push(renumber);
    }
  }
  return apply(state, dispatch, changes, 'input.indent');
};

/** Outdents the touched lines of a list (Shift-Tab); consumed on a list even when nothing changes. */
export const outdentList: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const lines = selectedListLines(state);
  if (!lines.some((line) => listLine(line))) return false;
  const changes: ChangeSpec[] = [];
  for (const line of lines) {
    const prefix = readPrefix(line.text);
    const indent = indentWidth(prefix.indent);
    if (!indent) continue;
    const parent = listLineAbove(state, line, quoteDepth(prefix.quote), (i) => i < indent);
    const remove = Math.min(indent - (parent?.indent ?? 0), 4, indent);
    // Columns to characters: tabs count as four.
    let chars = 0;
    for (let cols = 0; cols < remove && chars < prefix.indent.length; chars++) cols += prefix.indent[chars] === '\t' ? 4 : 1;
    changes.push({ from: line.from + prefix.quote.length, to: line.from + prefix.quote.length + chars });
    const item = listLine(line);
    if (lines.length === 1 && item) {
      const renumber = renumberedMarker(state, line, item, indent - remove);
      if (renumber) changes.push(renumber);
    }
  }
  if (changes.length) apply(state, dispatch, changes, 'delete.dedent');
  return true;
};

/** The item's subtree: its line and the following more-indented lines (blank lines inside it too). */
function subtreeEnd(state: EditorState, item: ListLine): Line {
  let last = item.line;
  for (let n = item.line.number + 1; n <= state.doc.lines; n++) {
    const line = state.doc.line(n);
    const prefix = readPrefix(line.text);
    if (!line.text.slice(prefix.quote.length).trim()) continue;
    if (quoteDepth(prefix.quote) !== item.depth || indentWidth(prefix.indent) <= item.indent) break;
    last = line;
  }
  return last;
}

function siblingAbove(state: EditorState, item: ListLine): ListLine | null {
  for (let n = item.line.number - 1; n >= 1; n--) {
    const line = state.doc.line(n);
    const prefix = readPrefix(line.text);
    if (!line.text.slice(prefix.quote.length).trim()) continue;
    if (quoteDepth(prefix.quote) !== item.depth) return null;
    const indent = indentWidth(prefix.indent);
    if (indent > item.indent) continue;
    const sibling = listLine(line);
    return indent === item.indent && sibling ? sibling : null;
  }
  return null;
}

function siblingBelow(state: EditorState, item: ListLine): ListLine | null {
  const end = subtreeEnd(state, item);
  for (let n = end.number + 1; n <= state.doc.lines; n++) {
    const line = state.doc.line(n);
    if (!line.text.slice(readPrefix(line.text).quote.length).trim()) continue;
    const sibling = listLine(line);
    return sibling && sibling.depth === item.depth && sibling.indent === item.indent ? sibling : null;
  }
  return null;
}

/** The list item whose subtree holds the line. */
function itemAround(state: EditorState, line: Line): ListLine | null {
  const own = listLine(line);
  if (own) return own;
  const prefix = readPrefix(line.text);
  return listLineAbove(state, line, quoteDepth(prefix.quote), (i) => i < indentWidth(prefix.indent) || !line.text.trim());
}

/** Swaps the item's subtree with the previous (-1) or next (+1) sibling's subtree. */
export function moveListItem(direction: -1 | 1): StateCommand {
  return ({ state, dispatch }) => {
    if (state.readOnly) return false;
    const head = state.selection.main.head;
    const item = itemAround(state, state.doc.lineAt(head));
    if (!item) return false;
    const first = direction < 0 ? siblingAbove(state, item) : item;
    const second = direction < 0 ? item : siblingBelow(state, item);
    if (!first || !second) return false;
    const firstEnd = subtreeEnd(state, first);
    const secondEnd = subtreeEnd(state, second);
    const a = state.sliceDoc(first.line.from, firstEnd.to);
    const gap = state.sliceDoc(firstEnd.to, second.line.from);
    const b = state.sliceDoc(second.line.from, secondEnd.to);
    const moved = direction < 0 ? item.line.from - second.line.from + first.line.from : item.line.from + (b.length + gap.length);
    const newHead = moved + (head - item.line.from);
    return apply(state, dispatch, [{ from: first.line.from, to: secondEnd.to, insert: b + gap + a }], 'move.list.item',
      EditorSelection.single(newHead));
  };
}

/** The ordered list around the cursor: its first item and the item at the cursor. */
function orderedListAt(state: EditorState): { first: ListLine; current: ListLine } | null {
  const current = itemAround(state, state.doc.lineAt(state.selection.main.head));
  if (!current || current.marker.number === null) return null;
  let first = current;
  for (let sibling = siblingAbove(state, first); sibling && sibling.marker.number !== null; sibling = siblingAbove(state, sibling)) first = sibling;
  return { first, current };
}

function numberChange(item: ListLine, number: number, delimiter: string): ChangeSpec {
  const at = item.line.from + item.prefix.quote.length + item.prefix.indent.length;
  return { from: at, to: at + String(item.marker.number).length + 1, insert: `${number}${delimiter}` };
}

/** From the first item: renumber from 1; from a later item: start a new list there with the other delimiter. */
export const restartNumbering: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const list = orderedListAt(state);
  if (!list) return false;
  const { current } = list;
  const delimiter = current === list.first || current.line.number === list.first.line.number
    ? current.marker.bullet
    : current.marker.bullet === '.' ? ')' : '.';
  const changes = [numberChange(current, 1, delimiter), ...renumberAfter(state, current.line, current.indent, current.depth, 2, delimiter)];
  return apply(state, dispatch, changes, 'input.list');
};

/** Continues the numbering of the ordered list before this one. */
export const continueNumbering: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const list = orderedListAt(state);
  if (!list) return false;
  const { first } = list;
  // The previous list: the nearest ordered item above this list at the same indentation.
  let previousFirst: ListLine | null = null;
  let count = 0;
  for (let n = first.line.number - 1; n >= 1; n--) {
    const item = listLine(state.doc.line(n));
    if (!item || item.depth !== first.depth || item.indent !== first.indent || item.marker.number === null) {
      if (previousFirst) break;
      continue;
    }
    previousFirst = item;
    count++;
  }
  if (!previousFirst) return false;
  const start = previousFirst.marker.number! + count;
  const changes = [numberChange(first, start, first.marker.bullet), ...renumberAfter(state, first.line, first.indent, first.depth, start + 1)];
  return apply(state, dispatch, changes, 'input.list');
};
