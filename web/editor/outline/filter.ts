// The outline note's guard over the user's edits: `>` after a marker makes a
// note under the item, item lines keep their markers, headings and blank lines
// are refused (blank lines a deletion leaves are removed instead), and
// clearing everything leaves one empty item.

import { EditorSelection, EditorState, type Text, type Transaction, type TransactionSpec } from '@codemirror/state';
import { isUserEdit, listMarkerSpace } from '../live-preview/filters';
import { firstBodyLine, inBlock, outlineItem } from './items';
import { outlineStructure } from '../../markdown/outline';

function counts(doc: Text) {
  const s = outlineStructure(doc.toString().split('\n'));
  return { headings: s.headings.length, blanks: new Set(s.blanks) };
}

/** 1. `>` typed at the start of an item's content: a note line under the item. */
function noteUnderItem(tr: Transaction): TransactionSpec | null {
  if (!tr.isUserEvent('input.type')) return null;
  let typed: { at: number; text: string } | null = null;
  let count = 0;
  tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    count++;
    if (fromA === toA) typed = { at: fromA, text: inserted.toString() };
  });
  const t = typed as { at: number; text: string } | null;
  if (count !== 1 || !t || t.text !== '>') return null;
  const start = tr.startState;
  const line = start.doc.lineAt(t.at);
  const item = outlineItem(line);
  if (!item || item.kind !== 'list' || t.at !== item.contentStart || inBlock(start, line)) return null;
  const insert = `\n${item.indent}  > `;
  return { changes: { from: line.to, insert }, selection: EditorSelection.cursor(line.to + insert.length), userEvent: 'input.outline', scrollIntoView: true };
}

/** 3. A non-empty item line that stops being an item (no line break deleted). */
function losesMarker(tr: Transaction): boolean {
  let refused = false;
  tr.changes.iterChanges((fromA, toA, fromB) => {
    if (refused || tr.startState.sliceDoc(fromA, toA).includes('\n')) return;
    const before = outlineItem(tr.startState.doc.lineAt(fromA));
    if (!before || before.kind !== 'list' || !before.content.trim()) return;
    const after = outlineItem(tr.state.doc.lineAt(fromB));
    if (!after || after.kind !== 'list') refused = true;
  });
  return refused;
}

/** 4. Headings and blank lines: blank lines a deletion leaves go, other new ones are refused. */
function headingsAndBlanks(tr: Transaction): TransactionSpec | 'refuse' | null {
  const before = counts(tr.startState.doc);
  const after = counts(tr.state.doc);
  const selectionDeletion = tr.isUserEvent('delete') && tr.startState.selection.ranges.some((r) => !r.empty);
  const deletion = tr.isUserEvent('delete') && !selectionDeletion;
  if (deletion && after.blanks.size > before.blanks.size) {
    const emptied: { from: number; to: number }[] = [];
    for (const n of after.blanks) {
      const line = tr.state.doc.line(n);
      const old = tr.changes.invertedDesc.mapPos(line.from, 1);
      if (before.blanks.has(tr.startState.doc.lineAt(old).number) && tr.startState.doc.lineAt(old).text.trim() === '') continue;
      emptied.push(n < tr.state.doc.lines ? { from: line.from, to: line.to + 1 } : { from: Math.max(0, line.from - 1), to: line.to });
    }
    if (!emptied.length) return 'refuse';
    return { changes: emptied, sequential: true } as TransactionSpec;
  }
  if (after.headings > before.headings) return 'refuse';
  if (after.blanks.size > before.blanks.size && !selectionDeletion) return 'refuse';
  return null;
}

/** 5. Deleting a selection that leaves only the front matter: one empty item. */
function emptyOutline(tr: Transaction): TransactionSpec | null {
  if (!tr.isUserEvent('delete') || tr.startState.selection.main.empty) return null;
  const doc = tr.state.doc;
  const body = firstBodyLine(tr.state);
  const bodyStart = body > doc.lines ? doc.length : doc.line(body).from;
  if (doc.sliceString(bodyStart).trim()) return null;
  const front = body > 1 ? doc.sliceString(0, doc.line(body - 1).to) : '';
  const insert = front ? `${front}\n- ` : '- ';
  return { changes: { from: 0, to: doc.length, insert }, selection: EditorSelection.cursor(insert.length), sequential: true };
}

/** The filter: only the user's own typing, deleting, pasting and dropping is checked. */
export const outlineFilter = EditorState.transactionFilter.of((tr) => {
  if (!isUserEdit(tr) || tr.isUserEvent('undo') || tr.isUserEvent('redo') || tr.isUserEvent('input.softBreak')) return tr;
  const note = noteUnderItem(tr);
  if (note) return note;
  const cleared = emptyOutline(tr);
  if (cleared) return [tr, cleared];
  const space = listMarkerSpace(tr);
  if (space) return [tr, { ...space, sequential: true }];
  if (losesMarker(tr)) return [];
  const structure = headingsAndBlanks(tr);
  if (structure === 'refuse') return [];
  return structure ? [tr, structure] : tr;
});
