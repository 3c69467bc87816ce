// A fence opened by typing (with a language word) gets its closing fence two
// lines below once the cursor leaves its line or the editor loses focus,
// while it is still unclosed.

import { EditorState, StateField, type Extension, type TransactionSpec } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { fencedBlockAt } from './block-context';

const OPENING = /^((?:[ \t>]*>[ \t]?)?[ \t]{0,3})(`{3,}|~{3,})[\w#+.-]+[ \t]*$/;

/** The start of the line holding a fence the user is typing, or null. */
export const typedFenceField = StateField.define<number | null>({
  create: () => null,
  update(value, tr) {
    if (tr.docChanged && tr.isUserEvent('input.type')) {
      const line = tr.state.doc.lineAt(tr.state.selection.main.head);
      if (OPENING.test(line.text)) return line.from;
    }
    if (value === null) return null;
    const mapped = tr.changes.mapPos(value, -1);
    if (!tr.selection) return mapped;
    const line = tr.state.doc.lineAt(mapped);
    const head = tr.state.selection.main.head;
    return head >= line.from && head <= line.to ? mapped : null;
  },
});

/** The change that closes the fence on the line at `from`, when it is still open. */
export function closingFence(state: EditorState, from: number): TransactionSpec | null {
  const line = state.doc.lineAt(from);
  const match = OPENING.exec(line.text);
  if (!match) return null;
  const block = fencedBlockAt(state, line.number);
  if (!block || block.close || block.open.number !== line.number) return null;
  const lead = match[1]!;
  return { changes: { from: line.to, insert: `\n${lead}\n${lead}${match[2]}` }, userEvent: 'input.block' };
}

const closeOnLeave = EditorState.transactionFilter.of((tr) => {
  const pending = tr.startState.field(typedFenceField, false);
  if (pending === null || pending === undefined || !tr.selection || tr.docChanged) return tr;
  const line = tr.startState.doc.lineAt(pending);
  const head = tr.newSelection.main.head;
  if (head >= line.from && head <= line.to) return tr;
  const close = closingFence(tr.startState, pending);
  if (!close) return tr;
  // The fence closes first; the selection move follows, mapped over it.
  const changes = tr.startState.changes(close.changes!);
  return [{ ...close, selection: tr.newSelection.map(changes), effects: tr.effects, scrollIntoView: tr.scrollIntoView }];
});

const closeOnBlur = EditorView.domEventHandlers({
  blur: (_event, view) => {
    const pending = view.state.field(typedFenceField, false);
    if (pending === null || pending === undefined) return false;
    const close = closingFence(view.state, pending);
    if (close) view.dispatch(close);
    return false;
  },
});

export function fenceClosing(): Extension {
  return [typedFenceField, closeOnLeave, closeOnBlur];
}
