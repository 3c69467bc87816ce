// Keeping one document's text the same in both panes: the other pane's editor takes the
// differing middle of the texts as a remote change, outside its undo history.
import { Annotation, type ChangeSet, type EditorState, Transaction } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

/** Marks a change that came from the other pane; such changes are not sent back. */
export const remoteChange = Annotation.define<boolean>();

export function isRemote(tr: Transaction): boolean {
  return tr.annotation(remoteChange) === true;
}

/** The replacement that turns `from` into `to`, keeping their common prefix and suffix; null when equal. */
export function middleChange(from: string, to: string): { from: number; to: number; insert: string } | null {
  if (from === to) return null;
  const max = Math.min(from.length, to.length);
  let start = 0;
  while (start < max && from.charCodeAt(start) === to.charCodeAt(start)) start++;
  let end = 0;
  while (end < max - start && from.charCodeAt(from.length - 1 - end) === to.charCodeAt(to.length - 1 - end)) end++;
  return { from: start, to: from.length - end, insert: to.slice(start, to.length - end) };
}

/** The transaction spec that brings an editor to `text` as a remote change; null when nothing differs. */
export function remoteSpec(current: string, text: string) {
  const change = middleChange(current, text);
  if (!change) return null;
  return { changes: change, annotations: [Transaction.addToHistory.of(false), remoteChange.of(true)] };
}

/** Brings the editor to the text; true when it changed. */
export function reconcileView(view: EditorView, text: string): boolean {
  const spec = remoteSpec(view.state.doc.toString(), text);
  if (!spec) return false;
  view.dispatch(spec);
  return true;
}

/**
 * A stored (not shown) editor state updated by the same change set; null when the state
 * cannot take it (lengths disagree, or the update fails): the caller then rebuilds it.
 */
export function updateStoredState(state: EditorState, changes: ChangeSet): EditorState | null {
  if (changes.length !== state.doc.length) return null;
  try {
    return state.update({ changes, annotations: [Transaction.addToHistory.of(false), remoteChange.of(true)] }).state;
  } catch {
    return null;
  }
}
