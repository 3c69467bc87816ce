// Clearing formats: markers of every run, links to their text, paired HTML
// tags, and the quote, list and heading prefixes of the touched lines.

import { syntaxTree } from '@codemirror/language';
import { EditorSelection, type ChangeSpec, type EditorState, type StateCommand } from '@codemirror/state';
import { leadingHighlightColor } from '../../markdown/vocabulary';
import { allFormatRuns, FORMATS, type FormatRun } from './format-runs';
import { lineInCode, readPrefix, touchedLines } from './line-prefix';

const TAGS = ['u', 'ins', 's', 'del', 'strike', 'mark', 'kbd', 'sub', 'sup', 'b', 'strong', 'i', 'em', 'small', 'big', 'span', 'font'];
const PAIRED_TAG = new RegExp(`<(${TAGS.join('|')})(?:\\s[^<>]*)?>([^<>]*?)</\\1\\s*>`, 'gi');

function runChanges(state: EditorState, run: FormatRun, from: number, to: number): ChangeSpec[] {
  const spec = FORMATS[run.format];
  const changes: ChangeSpec[] = [];
  let openEnd = run.contentFrom;
  if (run.format === 'highlight') openEnd += leadingHighlightColor(state.sliceDoc(run.contentFrom, run.contentTo))?.length ?? 0;
  if (run.from >= from && run.contentFrom <= to) changes.push({ from: run.from, to: openEnd });
  else if (run.from < from) changes.push({ from, insert: spec.close });
  if (run.contentTo >= from && run.to <= to) changes.push({ from: run.contentTo, to: run.to });
  else if (run.to > to) changes.push({ from: to, insert: spec.open });
  return changes;
}

function linkChanges(state: EditorState, from: number, to: number): ChangeSpec[] {
  const changes: ChangeSpec[] = [];
  syntaxTree(state).iterate({
    from, to,
    enter: (node) => {
      if (node.name !== 'Link' || node.from < from || node.to > to) return;
      const marks = node.node.getChildren('LinkMark');
      if (marks.length < 2) return;
      changes.push({ from: node.from, to: marks[0]!.to }, { from: marks[1]!.from, to: node.to });
      return false;
    },
  });
  return changes;
}

function tagChanges(state: EditorState, from: number, to: number): ChangeSpec[] {
  const changes: ChangeSpec[] = [];
  for (const line of touchedLines(state, from, to)) {
    for (const m of line.text.matchAll(PAIRED_TAG)) {
      const start = line.from + m.index;
      const end = start + m[0].length;
      if (start < from || end > to) continue;
      const inner = m[0].indexOf('>') + 1;
      changes.push({ from: start, to: start + inner }, { from: start + inner + m[2]!.length, to: end });
    }
  }
  return changes;
}

/** The range an empty cursor clears: the link and format runs around it. */
function cursorScope(state: EditorState, pos: number): { from: number; to: number } | null {
  let from = pos;
  let to = pos;
  for (const run of allFormatRuns(state, pos, pos)) {
    if (run.from <= pos && pos <= run.to) ({ from, to } = { from: Math.min(from, run.from), to: Math.max(to, run.to) });
  }
  for (let node: ReturnType<ReturnType<typeof syntaxTree>['resolveInner']> | null = syntaxTree(state).resolveInner(pos, 0); node; node = node.parent) {
    if (node.name === 'Link') ({ from, to } = { from: Math.min(from, node.from), to: Math.max(to, node.to) });
  }
  return from === to ? null : { from, to };
}

function clearRange(state: EditorState, from: number, to: number, prefixes: boolean): ChangeSpec[] {
  const changes: ChangeSpec[] = [
    ...allFormatRuns(state, from, to).filter((run) => run.to > from && run.from < to).flatMap((run) => runChanges(state, run, from, to)),
    ...linkChanges(state, from, to),
    ...tagChanges(state, from, to),
  ];
  if (prefixes) {
    for (const line of touchedLines(state, from, to)) {
      if (lineInCode(state, line)) continue;
      const prefix = readPrefix(line.text);
      if (prefix.length) changes.push({ from: line.from, to: line.from + prefix.length });
    }
  }
  return changes;
}

function dispatchChanges(state: EditorState, dispatch: Parameters<StateCommand>[0]['dispatch'], changes: ChangeSpec[]): boolean {
  if (!changes.length) return false;
  // Overlapping deletions (nested runs sharing an edge) are merged by sorting; the change set joins them.
  const set = state.changes(dedupe(changes));
  dispatch(state.update({ changes: set, selection: state.selection.map(set, 1), userEvent: 'delete.format', scrollIntoView: true }));
  return true;
}

function dedupe(changes: ChangeSpec[]): ChangeSpec[] {
  const seen = new Set<string>();
  return changes.filter((c) => {
    const key = JSON.stringify(c);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/** Clears the formatting in each selection (at an empty cursor: the runs and link around it). */
export const clearFormat: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const changes: ChangeSpec[] = [];
  for (const range of state.selection.ranges) {
    if (range.empty) {
      const scope = cursorScope(state, range.head);
      if (scope) changes.push(...clearRange(state, scope.from, scope.to, false));
      continue;
    }
    changes.push(...clearRange(state, range.from, range.to, true));
  }
  return dispatchChanges(state, dispatch, changes);
};

/** Leaves the format run at the cursor: before it at its start, after it at its end, splitting it in the middle. */
export const plainText: StateCommand = (target) => {
  const { state, dispatch } = target;
  if (state.readOnly) return false;
  const range = state.selection.main;
  if (!range.empty) return clearFormat(target);
  const pos = range.head;
  const run = allFormatRuns(state, pos, pos).filter((r) => r.contentFrom <= pos && pos <= r.contentTo).pop();
  if (!run) return false;
  const spec = FORMATS[run.format];
  if (pos === run.contentFrom) dispatch(state.update({ selection: EditorSelection.cursor(run.from) }));
  else if (pos === run.contentTo) dispatch(state.update({ selection: EditorSelection.cursor(run.to) }));
  else dispatch(state.update({ changes: { from: pos, insert: spec.close + spec.open }, selection: EditorSelection.cursor(pos + spec.close.length), userEvent: 'delete.format' }));
  return true;
};
