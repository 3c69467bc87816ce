// What the registry's conditions read from the active editor: the kind of
// block at the cursor (check marks), task lines and ordered lists (enabled).

import type { EditorState } from '@codemirror/state';
import type { BlockKind } from '../../commands';
import { parseTaskLine } from '../../markdown/tasks';
import { isCalloutHead, calloutHeadAbove } from './block-context';
import { readListMarker, readPrefix } from './line-prefix';
import { listLine } from './lists';

export function blockKindAt(state: EditorState): BlockKind {
  const line = state.doc.lineAt(state.selection.main.head);
  const prefix = readPrefix(line.text);
  if (prefix.quote && (isCalloutHead(line) || calloutHeadAbove(state, line.number))) return 'callout';
  const marker = prefix.list ? readListMarker(prefix.list) : null;
  if (marker) return marker.task !== null ? 'taskList' : marker.number !== null ? 'orderedList' : 'bulletList';
  if (prefix.quote) return 'quote';
  if (prefix.heading) return `h${/^#+/.exec(prefix.heading)![0].length}` as BlockKind;
  return line.text.trim() ? 'paragraph' : 'other';
}

export function cursorOnTask(state: EditorState): boolean {
  const line = state.doc.lineAt(state.selection.main.head);
  return parseTaskLine(line.text.slice(readPrefix(line.text).quote.length)) !== null;
}

export function inOrderedList(state: EditorState): boolean {
  const item = listLine(state.doc.lineAt(state.selection.main.head));
  return item !== null && item.marker.number !== null;
}
