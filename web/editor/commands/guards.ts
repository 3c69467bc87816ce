// Guards on user input: front matter stays front matter, callout heads keep
// their marker and their body, and an input-method commit never replaces
// text across a line break outside the selection. Edits that do not come from
// the user's typing (plugins, find and replace, other panes, undo) pass untouched.

import { frontMatterEnd as frontMatterClose } from '../../markdown/frontmatter';
import { EditorSelection, EditorState, Transaction, type Extension, type Text, type TransactionSpec } from '@codemirror/state';
import { calloutHeadAbove, isCalloutHead } from './block-context';

/** User events the guards act on: typing, deleting, pasting, dropping and moving by the user. */
function guardedInput(tr: Transaction): boolean {
  if (tr.isUserEvent('undo') || tr.isUserEvent('redo') || tr.isUserEvent('input.replace')) return false;
  return tr.isUserEvent('input') || tr.isUserEvent('delete') || tr.isUserEvent('move');
}

/** How far down the closing line of front matter is looked for. */
const FRONT_MATTER_LINES = 2000;

/** The end of the front-matter block at the document start (after its closing line), or -1. */
export function frontMatterEnd(doc: Text): number {
  if (doc.lines < 2 || !doc.line(1).text.startsWith('---')) return -1;
  const lines: string[] = [];
  for (let n = 1; n <= Math.min(doc.lines, FRONT_MATTER_LINES); n++) lines.push(doc.line(n).text);
  const close = frontMatterClose(lines);
  return close < 0 ? -1 : doc.line(close + 1).to;
}

function removesWholeBlock(tr: Transaction, end: number): boolean {
  let whole = false;
  tr.changes.iterChanges((fromA, toA) => {
    if (fromA === 0 && toA >= end) whole = true;
  });
  return whole;
}

const frontMatterGuard = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || !guardedInput(tr)) return tr;
  const before = frontMatterEnd(tr.startState.doc);
  if (before < 0) return tr;
  const after = frontMatterEnd(tr.newDoc);
  if (after < 0 && !removesWholeBlock(tr, before)) return [];
  if (after >= 0 && after === tr.newDoc.length && (tr.isUserEvent('input.type') || tr.isUserEvent('delete'))) {
    const spec: TransactionSpec = { changes: { from: after, insert: '\n' }, selection: EditorSelection.cursor(after + 1), sequential: true };
    return [tr, spec];
  }
  return tr;
});

const calloutGuard = EditorState.transactionFilter.of((tr) => {
  const state = tr.startState;
  if (tr.docChanged && tr.isUserEvent('delete')) {
    let refuse = false;
    tr.changes.iterChanges((fromA, toA) => {
      if (refuse || toA - fromA < 1) return;
      const line = state.doc.lineAt(fromA);
      if (fromA !== line.to || toA !== line.to + 1 || line.number >= state.doc.lines) return;
      if (!/^[ \t]*>/.test(line.text) || !calloutHeadAbove(state, line.number)) return;
      const next = state.doc.line(line.number + 1);
      if (next.text.trim() && !/^[ \t]*>/.test(next.text)) refuse = true;
    });
    if (refuse) return [];
  }
  if (!tr.docChanged && tr.selection && (tr.isUserEvent('select') || tr.isUserEvent('select.pointer'))) {
    const main = tr.newSelection.main;
    if (!main.empty || tr.newSelection.ranges.length > 1) return tr;
    const line = tr.newDoc.lineAt(main.head);
    if (!isCalloutHead(line)) return tr;
    if (main.head === line.from + line.text.indexOf('[!')) return [tr, { selection: EditorSelection.cursor(line.to), sequential: true }];
  }
  return tr;
});

const compositionGuard = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || !tr.isUserEvent('input.type.compose')) return tr;
  const selection = tr.startState.selection.main;
  let rewrite: { text: string } | null = null;
  let count = 0;
  tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    count++;
    if ((fromA < selection.from || toA > selection.to) && tr.startState.sliceDoc(fromA, toA).includes('\n')) rewrite = { text: inserted.toString() };
  });
  if (!rewrite || count !== 1) return tr;
  let text = (rewrite as { text: string }).text;
  if (text.length > 1 && text.endsWith('\n')) text = text.slice(0, -1);
  return {
    changes: { from: selection.from, to: selection.to, insert: text },
    selection: EditorSelection.cursor(selection.from + text.length),
    userEvent: 'input.type.compose',
  };
});

export function editingGuards(): Extension {
  return [frontMatterGuard, calloutGuard, compositionGuard];
}
