// Helpers of the editing-command tests: a state from text where `‸` marks the
// cursor and `«…»` a selection, and the text back with the same marks.

import { ensureSyntaxTree } from '@codemirror/language';
import { EditorSelection, EditorState, Transaction, type Extension, type StateCommand } from '@codemirror/state';
import { markdownSupport } from '../core/markdown-language';

export function stateOf(marked: string, extensions: Extension[] = []): EditorState {
  let doc = marked;
  let selection = EditorSelection.single(0);
  const cursor = doc.indexOf('‸');
  const open = doc.indexOf('«');
  if (cursor >= 0) {
    doc = doc.slice(0, cursor) + doc.slice(cursor + 1);
    selection = EditorSelection.single(cursor);
  } else if (open >= 0) {
    doc = doc.slice(0, open) + doc.slice(open + 1);
    const close = doc.indexOf('»');
    doc = doc.slice(0, close) + doc.slice(close + 1);
    selection = EditorSelection.single(open, close);
  }
  const state = EditorState.create({ doc, selection, extensions: [markdownSupport(), EditorState.allowMultipleSelections.of(true), ...extensions] });
  ensureSyntaxTree(state, state.doc.length, 5000);
  // The parse above finishes the state's parse context; a transaction makes its tree the state's own
  // (the first parse of a new state has a short budget and may stop early on a busy machine).
  return state.update({}).state;
}

export function marked(state: EditorState): string {
  const { from, to, empty } = state.selection.main;
  const doc = state.doc.toString();
  if (empty) return doc.slice(0, from) + '‸' + doc.slice(from);
  return doc.slice(0, from) + '«' + doc.slice(from, to) + '»' + doc.slice(to);
}

export interface Outcome {
  /** The text with its selection marks after the command. */
  text: string;
  handled: boolean;
  userEvent: string | undefined;
}

/** Runs a state command on marked text. */
export function runOn(command: StateCommand, text: string, extensions: Extension[] = []): Outcome {
  let state = stateOf(text, extensions);
  let userEvent: string | undefined;
  const handled = command({
    state,
    dispatch: (tr) => {
      userEvent = tr.annotation(Transaction.userEvent);
      state = tr.state;
    },
  });
  return { text: marked(state), handled, userEvent };
}
