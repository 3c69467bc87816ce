// Enter and Backspace inside an outline note: new items, first children,
// notes under an item, and items that keep their markers.

import { EditorSelection, type ChangeSpec, type StateCommand } from '@codemirror/state';
import { isFolded } from '../commands/block-context';
import { allFormatRuns } from '../commands/format-runs';
import { firstBodyLine, inBlock, indentOf, lastChildLine, nextMarker, outlineItem } from './items';

const NOTE_LINE = /^([ \t]*)>[ \t]?(.*)$/;

/** Enter on an outline line. */
export const outlineEnter: StateCommand = ({ state, dispatch }) => {
  if (state.selection.ranges.length !== 1) return false;
  const { from, to } = state.selection.main;
  const line = state.doc.lineAt(from);
  if (inBlock(state, line) || to > line.to) return false;
  const item = outlineItem(line);
  const split = (at: number, insert: string, extra: ChangeSpec[] = [], end = at) => {
    const changes = state.changes([{ from: at, to: end, insert }, ...extra]);
    dispatch(state.update({ changes, selection: EditorSelection.cursor(extra.length ? changes.mapPos(at, 1) : at + insert.length), userEvent: 'input.outline', scrollIntoView: true }));
    return true;
  };
  const note = item ? null : NOTE_LINE.exec(line.text);
  if (note) {
    if (note[2]!.trim()) return split(from, `\n${note[1]}> `, [], to);
    const indent = note[1]!.startsWith('\t') ? note[1]!.slice(1) : note[1]!.slice(2);
    return split(line.from, `${indent}- `, [], line.to);
  }
  if (item && item.kind === 'list' && !item.text.trim()) return true;
  const indent = item?.indent ?? indentOf(line.text);
  if (item && from === to && from === line.to && item.text.trim()) {
    const last = lastChildLine(state, line);
    if (last > line.number) {
      if (isFolded(state, line)) return split(state.doc.line(last).to, `\n${indent}${nextMarker(item)}`);
      const child = firstChildItem(state, line.number + 1, last);
      const marker = child ? (child.task !== null ? `${child.marker}[ ] ` : child.marker) : '- ';
      return split(line.to, `\n${child?.indent ?? `${indent}  `}${marker}`);
    }
  }
  const lead = `\n${indent}${nextMarker(item)}`;
  if (from === to) {
    const formatted = splitFormatting(state, from, line.from, line.to);
    if (formatted) return split(from, formatted.close + lead, formatted.changes);
  }
  return split(from, lead, [], to);
};

function firstChildItem(state: Parameters<StateCommand>[0]['state'], first: number, last: number) {
  for (let n = first; n <= last; n++) {
    const child = outlineItem(state.doc.line(n));
    if (child?.kind === 'list') return child;
  }
  return null;
}

/**
 * Splitting inside inline formatting: the closing marks of the runs around the
 * cursor move before the break (removed after it); a run left empty before the
 * cursor loses its opening marks instead.
 */
function splitFormatting(state: Parameters<StateCommand>[0]['state'], pos: number, lineFrom: number, lineTo: number) {
  const runs = allFormatRuns(state, pos, pos)
    .filter((r) => r.from >= lineFrom && r.to <= lineTo && r.contentFrom <= pos && pos <= r.contentTo)
    .sort((a, b) => b.from - a.from);
  if (!runs.length) return null;
  let close = '';
  const changes: ChangeSpec[] = [];
  for (const run of runs) {
    changes.push({ from: run.contentTo, to: run.to });
    if (pos === run.contentFrom) changes.push({ from: run.from, to: run.contentFrom });
    else close += state.sliceDoc(run.contentTo, run.to);
  }
  return { close, changes };
}

/** Backspace on an outline item: the marker stays; an empty item goes with its line break. */
export const outlineBackspace: StateCommand = ({ state, dispatch }) => {
  if (state.selection.ranges.length !== 1 || !state.selection.main.empty) return false;
  const pos = state.selection.main.head;
  const line = state.doc.lineAt(pos);
  const item = outlineItem(line);
  if (!item || inBlock(state, line)) return false;
  if (item.text.trim()) return pos <= item.contentStart;
  const bareTask = item.task !== null;
  if (!bareTask && pos !== item.contentStart && pos !== line.to) return false;
  if (line.number <= firstBodyLine(state)) return true;
  const previous = state.doc.line(line.number - 1);
  dispatch(state.update({ changes: { from: previous.to, to: line.to }, selection: EditorSelection.cursor(previous.to), userEvent: 'delete', scrollIntoView: true }));
  return true;
};
