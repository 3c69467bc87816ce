// Selection commands: smart select all, the styled scope, the word at each
// head, and deleting the word at the cursor.

import { syntaxTree } from '@codemirror/language';
import { EditorSelection, StateEffect, StateField, type EditorState, type StateCommand } from '@codemirror/state';

const stepEffect = StateEffect.define<EditorSelection>();

/** The selection the last select-all step made; any other selection change forgets it. */
export const selectAllStepField = StateField.define<EditorSelection | null>({
  create: () => null,
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(stepEffect)) return effect.value;
    if (!value) return null;
    return tr.docChanged || (tr.selection && !tr.selection.eq(value)) ? null : value;
  },
});

const SENTENCE_END = /[.!?。！？；;]+["'”’)）]*\s*/gu;

function sentenceAt(state: EditorState, pos: number): { from: number; to: number } {
  const line = state.doc.lineAt(pos);
  const offset = pos - line.from;
  let start = 0;
  for (const m of line.text.matchAll(SENTENCE_END)) {
    const end = m.index + m[0].length;
    if (offset < end || end === line.length) return { from: line.from + start, to: line.from + m.index + m[0].trimEnd().length };
    start = end;
  }
  return { from: line.from + start, to: line.to };
}

/** The wider ranges around the cursor, narrowest first. */
function selectAllSteps(state: EditorState, pos: number): { from: number; to: number }[] {
  const line = state.doc.lineAt(pos);
  const steps = [sentenceAt(state, pos), { from: line.from, to: line.to }];
  for (let node: ReturnType<ReturnType<typeof syntaxTree>['resolveInner']> | null = syntaxTree(state).resolveInner(pos, 0); node; node = node.parent) {
    if (node.name === 'ListItem' || node.name === 'Blockquote') steps.push({ from: node.from, to: trimEnd(state, node.to) });
    if (node.name === 'FencedCode' || node.name === 'BlockMath') {
      const first = state.doc.lineAt(node.from);
      const last = state.doc.lineAt(trimEnd(state, node.to));
      if (last.number - first.number >= 2) steps.push({ from: state.doc.line(first.number + 1).from, to: state.doc.line(last.number - 1).to });
    }
  }
  steps.push({ from: 0, to: state.doc.length });
  return steps;
}

function trimEnd(state: EditorState, to: number): number {
  return state.sliceDoc(to - 1, to) === '\n' ? to - 1 : to;
}

/** Widens the selection one step per press while it is the last step's; else selects everything. */
export const smartSelectAll: StateCommand = ({ state, dispatch }) => {
  const all = { from: 0, to: state.doc.length };
  const main = state.selection.main;
  if (main.from === all.from && main.to === all.to) return false;
  const last = state.field(selectAllStepField, false);
  const fresh = state.selection.ranges.length > 1 || (!main.empty && !(last && last.eq(state.selection)));
  const next = fresh ? all : selectAllSteps(state, main.head).find((r) => r.from <= main.from && r.to >= main.to && r.to - r.from > main.to - main.from) ?? all;
  const selection = EditorSelection.single(next.from, next.to);
  dispatch(state.update({ selection, effects: stepEffect.of(selection), userEvent: 'select' }));
  return true;
};

const WORD_CHAR = /[\p{L}\p{N}\p{M}_]/u;

export function wordAt(state: EditorState, pos: number): { from: number; to: number } | null {
  const line = state.doc.lineAt(pos);
  const offset = pos - line.from;
  const segmenter = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'word' }) : null;
  if (segmenter) {
    for (const segment of segmenter.segment(line.text)) {
      const end = segment.index + segment.segment.length;
      if (segment.isWordLike && segment.index <= offset && offset <= end && (offset < end || end === line.length || !WORD_CHAR.test(line.text[offset] ?? ''))) {
        return { from: line.from + segment.index, to: line.from + end };
      }
    }
    return null;
  }
  let start = offset;
  let end = offset;
  while (start > 0 && WORD_CHAR.test(line.text[start - 1]!)) start--;
  while (end < line.length && WORD_CHAR.test(line.text[end]!)) end++;
  return start === end ? null : { from: line.from + start, to: line.from + end };
}

/** Each range becomes the word at its head. */
export const selectWord: StateCommand = ({ state, dispatch }) => {
  const ranges = state.selection.ranges.map((r) => {
    const word = wordAt(state, r.head);
    return word ? EditorSelection.range(word.from, word.to) : r;
  });
  const selection = EditorSelection.create(ranges, state.selection.mainIndex);
  if (selection.eq(state.selection)) return false;
  dispatch(state.update({ selection, userEvent: 'select' }));
  return true;
};

/** Deletes the word at the cursor (user event `delete.word`). */
export const deleteWord: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const changes = state.selection.ranges.map((r) => (r.empty ? wordAt(state, r.head) : { from: r.from, to: r.to })).filter((c) => c !== null);
  if (!changes.length) return false;
  dispatch(state.update({ changes, userEvent: 'delete.word', scrollIntoView: true }));
  return true;
};
