// Toggling an inline format over each selection range, and the highlight
// colours. Every change is one transaction with user event `input.format`.

import { EditorSelection, type ChangeSpec, type EditorState, type SelectionRange, type StateCommand } from '@codemirror/state';
import { highlightColors, leadingHighlightColor } from '../../markdown/vocabulary';
import { FORMATS, formatRuns, nodeNamesAt, type FormatName, type FormatRun, type FormatSpec } from './format-runs';
import { isOutline, isWysiwyg, readPrefix } from './line-prefix';
import { togglePending } from './pending-formats';

interface RangeResult {
  changes: ChangeSpec[];
  range: SelectionRange;
}

const TRIM_MARKERS = ['***', '___', '**', '__', '~~', '==', '`', '*', '_'];
const IMAGES_ONLY = /^(?:\s|!\[[^\]]*\]\([^)]*\)|!\[\[[^\]]*\]\])+$/;
const NO_FORMAT_AT_CURSOR = new Set(['URL', 'Autolink', 'HTMLTag', 'InlineCode', 'InlineMath', 'FencedCode', 'CodeBlock', 'BlockMath', 'HTMLBlock', 'CommentBlock', 'FrontMatter', 'Comment']);
const WORD_CHAR = /[\p{L}\p{N}\p{M}_]/u;

function count(text: string, part: string): number {
  return text.split(part).length - 1;
}

/** Trims leading and trailing markers (unbalanced or wrapping the whole text) and unbalanced brackets. */
function trimSelection(state: EditorState, from: number, to: number): { from: number; to: number } {
  for (let changed = true; changed && from < to;) {
    changed = false;
    const text = state.sliceDoc(from, to);
    for (const marker of TRIM_MARKERS) {
      const starts = text.startsWith(marker);
      const ends = text.endsWith(marker) && text.length >= marker.length * 2;
      if (starts && ends) {
        from += marker.length;
        to -= marker.length;
      } else if (starts && count(text, marker) % 2 === 1) from += marker.length;
      else if (ends && count(text, marker) % 2 === 1) to -= marker.length;
      else continue;
      changed = true;
      break;
    }
    if (changed) continue;
    const inner = state.sliceDoc(from, to);
    if (/^[[(]/.test(inner) && count(inner, inner[0]!) > count(inner, inner[0] === '[' ? ']' : ')')) {
      from += 1;
      changed = true;
    } else if (/[\])]$/.test(inner) && count(inner, inner.at(-1)!) > count(inner, inner.at(-1) === ']' ? '[' : '(')) {
      to -= 1;
      changed = true;
    }
  }
  return { from, to };
}

/** The marker occupies exactly [at, at + marker.length): a same-character marker is not part of a longer run. */
function markerAt(state: EditorState, at: number, marker: string): boolean {
  if (at < 0 || state.sliceDoc(at, at + marker.length) !== marker) return false;
  const ch = marker[0]!;
  if (marker !== ch.repeat(marker.length)) return true;
  return state.sliceDoc(at - 1, at) !== ch && state.sliceDoc(at + marker.length, at + marker.length + 1) !== ch;
}

function wrap(spec: FormatSpec, from: number, to: number, state: EditorState): RangeResult {
  const text = state.sliceDoc(from, to);
  const lead = /^\s*/.exec(text)![0].length;
  const trail = text.length - lead === 0 ? 0 : /\s*$/.exec(text)![0].length;
  const start = from + lead;
  const end = to - trail;
  return {
    changes: [{ from: start, insert: spec.open }, { from: end, insert: spec.close }],
    range: EditorSelection.range(start + spec.open.length, end + spec.open.length),
  };
}

function unwrapRun(run: FormatRun, range: SelectionRange): RangeResult {
  const openLength = run.contentFrom - run.from;
  const map = (pos: number) => (pos <= run.from ? pos : pos <= run.contentFrom ? run.from : pos <= run.contentTo ? pos - openLength : pos <= run.to ? run.contentTo - openLength : pos - openLength - (run.to - run.contentTo));
  return {
    changes: [{ from: run.from, to: run.contentFrom }, { from: run.contentTo, to: run.to }],
    range: EditorSelection.range(map(range.anchor), map(range.head)),
  };
}

/** Moves a run's marker out to the selection's edge, so that the run covers the selection (wysiwyg). */
function extendRun(state: EditorState, run: FormatRun, from: number, to: number): RangeResult {
  if (run.contentFrom <= from) {
    const close = state.sliceDoc(run.contentTo, run.to);
    return {
      changes: [{ from: run.contentTo, to: run.to }, { from: to, insert: close }],
      range: EditorSelection.range(from, to - close.length),
    };
  }
  const open = state.sliceDoc(run.from, run.contentFrom);
  return {
    changes: [{ from, insert: open }, { from: run.from, to: run.contentFrom }],
    range: EditorSelection.range(from + open.length, to),
  };
}

function wordAround(state: EditorState, pos: number): { from: number; to: number } | null {
  const line = state.doc.lineAt(pos);
  let start = pos - line.from;
  let end = start;
  const chars = line.text;
  while (start > 0 && WORD_CHAR.test(chars[start - 1]!)) start--;
  while (end < chars.length && WORD_CHAR.test(chars[end]!)) end++;
  return start === end ? null : { from: line.from + start, to: line.from + end };
}

function startAfterPrefix(state: EditorState, range: SelectionRange): number {
  const line = state.doc.lineAt(range.from);
  const prefix = readPrefix(line.text);
  const end = line.from + prefix.quote.length + prefix.indent.length + prefix.list.length;
  if (isOutline(state) && range.from < end) return end;
  if (range.from < end && range.to > end) return end;
  return range.from;
}

function toggleRange(state: EditorState, format: FormatName, range: SelectionRange, single: boolean): RangeResult | null {
  const spec = FORMATS[format];
  const wysiwyg = isWysiwyg(state);
  let from = startAfterPrefix(state, range);
  let to = Math.max(from, range.to);
  if (from < to && IMAGES_ONLY.test(state.sliceDoc(from, to))) return null;

  if (from === to) {
    const run = formatRuns(state, format, from, from).find((r) => r.contentFrom <= from && from <= r.contentTo);
    if (run) {
      if (!wysiwyg) return unwrapRun(run, EditorSelection.cursor(from));
      if (from === run.contentFrom) return { changes: [], range: EditorSelection.cursor(run.from) };
      if (from === run.contentTo) return { changes: [], range: EditorSelection.cursor(run.to) };
      return { changes: [{ from, insert: spec.close + spec.open }], range: EditorSelection.cursor(from + spec.close.length) };
    }
    if (nodeNamesAt(state, from).some((name) => NO_FORMAT_AT_CURSOR.has(name))) return null;
    if (wysiwyg && state.sliceDoc(from - spec.open.length, from) === spec.open && state.sliceDoc(from, from + spec.close.length) === spec.close) {
      return { changes: [{ from: from - spec.open.length, to: from + spec.close.length }], range: EditorSelection.cursor(from - spec.open.length) };
    }
    const word = wysiwyg ? null : wordAround(state, from);
    if (word) {
      return {
        changes: [{ from: word.from, insert: spec.open }, { from: word.to, insert: spec.close }],
        range: EditorSelection.cursor(from + spec.open.length),
      };
    }
    return { changes: [{ from, insert: spec.open + spec.close }], range: EditorSelection.cursor(from + spec.open.length) };
  }

  if (single) ({ from, to } = trimSelection(state, from, to));
  if (from >= to) return null;
  const runs = formatRuns(state, format, from, to);
  if (spec.node && single) {
    const around = runs.find((r) => r.contentFrom <= from && to <= r.contentTo && !(r.contentFrom === from && r.contentTo === to));
    if (around) {
      const changes: ChangeSpec[] = [];
      let shift = 0;
      if (from === around.contentFrom) changes.push({ from: around.from, to: around.contentFrom }), (shift = -(around.contentFrom - around.from));
      else changes.push({ from, insert: spec.close }), (shift = spec.close.length);
      if (to === around.contentTo) changes.push({ from: around.contentTo, to: around.to });
      else changes.push({ from: to, insert: spec.open });
      return { changes, range: EditorSelection.range(from + shift, to + shift) };
    }
    const overlapping = runs.find((r) => (r.contentFrom <= from && from < r.contentTo && r.to < to) || (r.from > from && r.contentFrom < to && to <= r.contentTo));
    if (wysiwyg && overlapping) return extendRun(state, overlapping, from, to);
    for (const run of runs) {
      if (run.from < from && run.to > from) from = run.from;
      if (run.from < to && run.to > to) to = run.to;
    }
  }
  const inside = runs.filter((r) => r.from >= from && r.to <= to && !(r.contentFrom === from && r.contentTo === to));
  if (inside.length) {
    const largest = inside.reduce((a, b) => (b.to - b.from > a.to - a.from ? b : a));
    return unwrapRun(largest, EditorSelection.range(from, to));
  }
  if (markerAt(state, from - spec.open.length, spec.open) && markerAt(state, to, spec.close)) {
    return {
      changes: [{ from: from - spec.open.length, to: from }, { from: to, to: to + spec.close.length }],
      range: EditorSelection.range(from - spec.open.length, to - spec.open.length),
    };
  }
  const text = state.sliceDoc(from, to);
  if (text.length >= spec.open.length + spec.close.length && text.startsWith(spec.open) && text.endsWith(spec.close)) {
    return {
      changes: [{ from, to: from + spec.open.length }, { from: to - spec.close.length, to }],
      range: EditorSelection.range(from, to - spec.open.length - spec.close.length),
    };
  }
  return wrap(spec, from, to, state);
}

/** Toggles an inline format on every selection range; false when nothing changed. */
export function toggleFormat(format: FormatName): StateCommand {
  return ({ state, dispatch }) => {
    if (state.readOnly) return false;
    const pending = wouldInsertEmptyPair(state, format) ? togglePending(state, format) : null;
    if (pending) {
      dispatch(state.update(pending));
      return true;
    }
    const single = state.selection.ranges.length === 1;
    let changed = false;
    const spec = state.changeByRange((range) => {
      const result = toggleRange(state, format, range, single);
      if (!result) return { range };
      changed = true;
      return result;
    });
    if (!changed) return false;
    dispatch(state.update(spec, { scrollIntoView: true, userEvent: 'input.format' }));
    return true;
  };
}

/** The toggle at an empty cursor would only insert an empty pair (no run, word or pair there). */
function wouldInsertEmptyPair(state: EditorState, format: FormatName): boolean {
  const { main } = state.selection;
  if (!main.empty || state.selection.ranges.length > 1) return false;
  const result = toggleRange(state, format, main, true);
  const spec = FORMATS[format];
  return result !== null && result.changes.length === 1 && (result.changes[0] as { insert?: string }).insert === spec.open + spec.close;
}

function highlightRunAt(state: EditorState, range: SelectionRange): FormatRun | undefined {
  return formatRuns(state, 'highlight', range.from, range.to).find((r) => r.from <= range.from && range.to <= r.to);
}

/** Applies a highlight of a colour (no colour: plain) to the selection, or recolours the highlight around it. */
export function applyHighlight(colour?: string): StateCommand {
  return ({ state, dispatch }) => {
    if (state.readOnly) return false;
    const emoji = colour ? highlightColors.find((c) => c.name === colour)?.emoji ?? '' : '';
    const range = state.selection.main;
    const run = highlightRunAt(state, range);
    if (run) {
      const existing = leadingHighlightColor(state.sliceDoc(run.contentFrom, run.contentTo));
      const change = { from: run.contentFrom, to: run.contentFrom + (existing?.length ?? 0), insert: emoji };
      if (change.from === change.to && !emoji) return false;
      dispatch(state.update({ changes: change, userEvent: 'input.format' }));
      return true;
    }
    if (range.empty) return toggleFormat('highlight')({ state, dispatch });
    const spec = { ...FORMATS.highlight, open: `==${emoji}` };
    const result = wrap(spec, range.from, range.to, state);
    dispatch(state.update({ changes: result.changes, selection: result.range, userEvent: 'input.format' }));
    return true;
  };
}

/** Removes the highlight (markers and colour) around the selection. */
export const removeHighlight: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const run = highlightRunAt(state, state.selection.main);
  if (!run) return false;
  const colour = leadingHighlightColor(state.sliceDoc(run.contentFrom, run.contentTo));
  const widened = { ...run, contentFrom: run.contentFrom + (colour?.length ?? 0) };
  const { changes, range } = unwrapRun(widened, state.selection.main);
  dispatch(state.update({ changes, selection: range, userEvent: 'input.format' }));
  return true;
};
