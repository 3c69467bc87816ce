// Wysiwyg layer: keys next to hidden format markers act as if the markers
// were absent. Arrows step over them, Backspace and Delete remove the
// neighbouring visible character (a run emptied that way goes whole), and an
// image next to the cursor on a line with other text is deleted whole.

import { EditorSelection, findClusterBreak, Prec, type EditorState, type Extension, type StateCommand } from '@codemirror/state';
import { keymap } from '@codemirror/view';
import { allFormatRuns } from './format-runs';
import { isWysiwyg } from './line-prefix';

interface Span {
  from: number;
  to: number;
}

/** The hidden marker spans of the format runs on the line of `pos`. */
function markerSpans(state: EditorState, pos: number): Span[] {
  const line = state.doc.lineAt(pos);
  return allFormatRuns(state, line.from, line.to).flatMap((run) => [
    { from: run.from, to: run.contentFrom },
    { from: run.contentTo, to: run.to },
  ]).filter((span) => span.to > span.from);
}

/** Past the markers that start (forward) or end (backward) at `pos`. */
function skipMarkers(spans: Span[], pos: number, forward: boolean): number {
  for (let moved = true; moved;) {
    moved = false;
    for (const span of spans) {
      if (forward ? span.from === pos : span.to === pos) {
        pos = forward ? span.to : span.from;
        moved = true;
      }
    }
  }
  return pos;
}

/** The position one visible character away from `pos`. */
export function visibleStep(state: EditorState, pos: number, forward: boolean): number {
  const line = state.doc.lineAt(pos);
  const spans = markerSpans(state, pos);
  const start = skipMarkers(spans, pos, forward);
  if (forward ? start >= line.to : start <= line.from) return start;
  const offset = findClusterBreak(line.text, start - line.from, forward);
  return line.from + offset;
}

function arrow(forward: boolean, extend: boolean): StateCommand {
  return ({ state, dispatch }) => {
    if (!isWysiwyg(state)) return false;
    const range = state.selection.main;
    if (state.selection.ranges.length > 1 || (!extend && !range.empty)) return false;
    const line = state.doc.lineAt(range.head);
    if (forward ? range.head >= line.to : range.head <= line.from) return false;
    const head = visibleStep(state, range.head, forward);
    if (head === range.head) return false;
    dispatch(state.update({ selection: extend ? EditorSelection.range(range.anchor, head) : EditorSelection.cursor(head), scrollIntoView: true, userEvent: 'select' }));
    return true;
  };
}

const IMAGE_BEFORE = /!\[[^\]\n]*\]\([^)\n]*\)$|!\[\[[^\]\n]*\]\]$/;
const IMAGE_AFTER = /^!\[[^\]\n]*\]\([^)\n]*\)|^!\[\[[^\]\n]*\]\]/;

function deleteVisible(forward: boolean): StateCommand {
  return ({ state, dispatch }) => {
    if (!isWysiwyg(state) || state.readOnly) return false;
    const range = state.selection.main;
    if (!range.empty || state.selection.ranges.length > 1) return false;
    const line = state.doc.lineAt(range.head);
    const before = state.sliceDoc(line.from, range.head);
    const after = state.sliceDoc(range.head, line.to);
    const image = forward ? IMAGE_AFTER.exec(after) : IMAGE_BEFORE.exec(before);
    if (image && line.text.trim() !== image[0]) {
      const from = forward ? range.head : range.head - image[0].length;
      dispatch(state.update({ changes: { from, to: from + image[0].length }, userEvent: forward ? 'delete.forward' : 'delete.backward' }));
      return true;
    }
    const spans = markerSpans(state, range.head);
    const start = skipMarkers(spans, range.head, forward);
    if (start === range.head) return false;
    if (forward ? start >= line.to : start <= line.from) return false;
    const other = line.from + findClusterBreak(line.text, start - line.from, forward);
    const from = Math.min(start, other);
    const to = Math.max(start, other);
    dispatch(state.update({ changes: { from, to }, selection: EditorSelection.cursor(from), userEvent: forward ? 'delete.forward' : 'delete.backward', scrollIntoView: true }));
    return true;
  };
}

/** Inside a run, Mod- or Alt-Backspace (Delete) removes the content's word before (after) the cursor, never a marker. */
function deleteRunWord(forward: boolean): StateCommand {
  return ({ state, dispatch }) => {
    if (!isWysiwyg(state) || state.readOnly) return false;
    const range = state.selection.main;
    if (!range.empty || state.selection.ranges.length > 1) return false;
    const line = state.doc.lineAt(range.head);
    const pos = skipMarkers(markerSpans(state, range.head), range.head, forward);
    const run = allFormatRuns(state, line.from, line.to).filter((r) => r.contentFrom <= pos && pos <= r.contentTo && r.contentTo > r.contentFrom).pop();
    if (!run) return false;
    const content = state.sliceDoc(run.contentFrom, run.contentTo);
    const offset = pos - run.contentFrom;
    const word = forward ? /^\s*[^\s]+/.exec(content.slice(offset)) : /[^\s]+\s*$/.exec(content.slice(0, offset));
    if (!word) return false;
    const from = forward ? pos : pos - word[0].length;
    const to = forward ? pos + word[0].length : pos;
    dispatch(state.update({ changes: { from, to }, selection: EditorSelection.cursor(from), userEvent: forward ? 'delete.forward' : 'delete.backward', scrollIntoView: true }));
    return true;
  };
}

export function markerKeys(): Extension {
  return Prec.highest(keymap.of([
    { key: 'ArrowRight', run: arrow(true, false), shift: arrow(true, true) },
    { key: 'ArrowLeft', run: arrow(false, false), shift: arrow(false, true) },
    { key: 'Backspace', run: deleteVisible(false) },
    { key: 'Delete', run: deleteVisible(true) },
    { key: 'Mod-Backspace', run: deleteRunWord(false) },
    { key: 'Alt-Backspace', run: deleteRunWord(false) },
    { key: 'Mod-Delete', run: deleteRunWord(true) },
    { key: 'Alt-Delete', run: deleteRunWord(true) },
  ]));
}
