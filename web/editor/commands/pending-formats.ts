// Pending formats of the wysiwyg layer: a format toggled at an empty cursor
// waits there without inserting markers; the first text typed at that spot is
// wrapped in the format's markers in the same step. Deleting the whole
// content of a format run removes its markers too (with wysiwyg on, the
// format then waits at that spot).

import { syntaxTree } from '@codemirror/language';
import { EditorSelection, EditorState, StateEffect, StateField, Transaction, type Extension, type TransactionSpec } from '@codemirror/state';
import { EditorView, keymap, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { FORMATS, formatRuns, type FormatName } from './format-runs';
import { isWysiwyg } from './line-prefix';

export interface PendingFormat {
  format: FormatName;
  from: number;
  to: number;
}

export const setPendingFormat = StateEffect.define<PendingFormat | null>();

export const pendingFormatField = StateField.define<PendingFormat | null>({
  create: () => null,
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setPendingFormat)) return effect.value;
    if (!value) return null;
    if (tr.isUserEvent('undo') || tr.isUserEvent('redo') || tr.isUserEvent('input.outline')) return null;
    const from = tr.changes.mapPos(value.from, -1);
    const to = tr.changes.mapPos(value.to, 1);
    const head = tr.state.selection.main.head;
    if (!tr.state.selection.main.empty || head < from || head > to) return null;
    return { ...value, from, to };
  },
});

/** The pending format at the cursor, when the layer is installed and one waits there. */
export function pendingAt(state: EditorState): PendingFormat | null {
  const pending = state.field(pendingFormatField, false) ?? null;
  const { main } = state.selection;
  return pending && main.empty && main.head >= pending.from && main.head <= pending.to ? pending : null;
}

/**
 * The toggle at an empty cursor with the layer installed: records (or, for
 * the same format again, drops) the pending format. Null when the layer is not installed.
 */
export function togglePending(state: EditorState, format: FormatName): TransactionSpec | null {
  if (state.field(pendingFormatField, false) === undefined || !isWysiwyg(state)) return null;
  const { main } = state.selection;
  if (!main.empty || state.selection.ranges.length > 1) return null;
  const current = pendingAt(state);
  if (current?.format === format) return { effects: setPendingFormat.of(null), userEvent: 'input.format' };
  return { effects: setPendingFormat.of({ format, from: main.head, to: main.head }), userEvent: 'input.format' };
}

/** Text typed at a pending format's empty spot is wrapped in its markers. */
const wrapTyped = EditorState.transactionFilter.of((tr) => {
  // Text of an input-method composition is wrapped when the composition ended, not during it.
  if (!tr.docChanged || !tr.isUserEvent('input.type') || tr.isUserEvent('input.type.compose')) return tr;
  const pending = pendingAt(tr.startState);
  if (!pending || pending.from !== pending.to) return tr;
  let typed: { from: number; to: number; text: string } | null = null;
  let count = 0;
  tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    count++;
    typed = { from: fromA, to: toA, text: inserted.toString() };
  });
  const change = typed as { from: number; to: number; text: string } | null;
  if (count !== 1 || !change || change.from !== pending.from || change.to !== pending.from || !change.text || change.text.includes('\n')) return tr;
  const spec = FORMATS[pending.format];
  const start = pending.from + spec.open.length;
  return {
    changes: { from: pending.from, insert: spec.open + change.text + spec.close },
    selection: EditorSelection.cursor(start + change.text.length),
    effects: setPendingFormat.of({ format: pending.format, from: start, to: start + change.text.length }),
    userEvent: tr.annotation(Transaction.userEvent) ?? 'input.type',
  };
});

/** The Markdown link whose whole text is the deleted range, as the range of the link. */
function emptiedLink(state: EditorState, deleted: { from: number; to: number }): { from: number; to: number } | null {
  for (let node: ReturnType<ReturnType<typeof syntaxTree>['resolveInner']> | null = syntaxTree(state).resolveInner(deleted.from, 1); node; node = node.parent) {
    if (node.name !== 'Link') continue;
    const marks = node.getChildren('LinkMark');
    if (marks.length >= 2 && marks[0]!.to === deleted.from && marks[1]!.from === deleted.to) return { from: node.from, to: node.to };
    return null;
  }
  return null;
}

/** Deleting the whole content of a run (or a link's text) takes its markers along. */
const emptyRunCleanup = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || !tr.isUserEvent('delete')) return tr;
  const ranges: { from: number; to: number }[] = [];
  tr.changes.iterChanges((fromA, toA) => {
    if (toA > fromA) ranges.push({ from: fromA, to: toA });
  });
  if (ranges.length !== 1) return tr;
  const deleted = ranges[0]!;
  const state = tr.startState;
  const link = emptiedLink(state, deleted);
  if (link) {
    return { changes: link, selection: EditorSelection.cursor(link.from), userEvent: tr.annotation(Transaction.userEvent) ?? 'delete' };
  }
  for (const format of Object.keys(FORMATS) as FormatName[]) {
    const run = formatRuns(state, format, deleted.from, deleted.to).find((r) => r.contentFrom === deleted.from && r.contentTo === deleted.to);
    if (!run) continue;
    const wysiwyg = isWysiwyg(state) && state.field(pendingFormatField, false) !== undefined;
    return {
      changes: { from: run.from, to: run.to },
      selection: EditorSelection.cursor(run.from),
      effects: wysiwyg ? setPendingFormat.of({ format, from: run.from, to: run.from }) : [],
      userEvent: tr.annotation(Transaction.userEvent) ?? 'delete',
    };
  }
  return tr;
});

const COMPOSE_RETRY_MS = 16;
const COMPOSE_RETRIES = 30;

/** The composed text inside a pending format's range, wrapped in its markers; null when it is not there. */
export function wrapComposed(state: EditorState): TransactionSpec | null {
  const pending = pendingAt(state);
  if (!pending || pending.from === pending.to) return null;
  const spec = FORMATS[pending.format];
  if (state.sliceDoc(pending.from - spec.open.length, pending.from) === spec.open && state.sliceDoc(pending.to, pending.to + spec.close.length) === spec.close) return null;
  const text = state.sliceDoc(pending.from, pending.to);
  if (text.includes('\n')) return null;
  const start = pending.from + spec.open.length;
  return {
    changes: [{ from: pending.from, insert: spec.open }, { from: pending.to, insert: spec.close }],
    selection: EditorSelection.cursor(start + text.length),
    effects: setPendingFormat.of({ format: pending.format, from: start, to: start + text.length }),
    userEvent: 'input.type',
  };
}

/** After a composition ends, the composed text is wrapped once the view has taken it in. */
const wrapAfterComposition = EditorView.domEventHandlers({
  compositionend: (_event, view) => {
    let tries = 0;
    const attempt = () => {
      if (view.composing && tries++ < COMPOSE_RETRIES) {
        setTimeout(attempt, COMPOSE_RETRY_MS);
        return;
      }
      const spec = wrapComposed(view.state);
      if (spec) view.dispatch(spec);
      else if (tries++ < COMPOSE_RETRIES && pendingAt(view.state)?.from === pendingAt(view.state)?.to) setTimeout(attempt, COMPOSE_RETRY_MS);
    };
    setTimeout(attempt, COMPOSE_RETRY_MS);
    return false;
  },
});

const RESTORE_LATER_MS = 80;

/**
 * After a format toggle at an empty cursor, the cursor is put back on the next
 * frame and again after 80 ms when something moved it without editing (hidden
 * markers being redrawn around it).
 */
const restoreCursor = ViewPlugin.fromClass(class {
  update(update: ViewUpdate): void {
    if (!update.transactions.some((tr) => tr.isUserEvent('input.format'))) return;
    const { main } = update.state.selection;
    if (!main.empty) return;
    const { view } = update;
    const head = main.head;
    const doc = update.state.doc;
    const restore = () => {
      if (view.state.doc !== doc || view.state.selection.main.head === head || !view.state.selection.main.empty) return;
      view.dispatch({ selection: EditorSelection.cursor(head) });
    };
    requestAnimationFrame(restore);
    setTimeout(restore, RESTORE_LATER_MS);
  }
});

const endPending = [
  keymap.of([{
    key: 'Escape',
    run: (view) => {
      if (!pendingAt(view.state)) return false;
      view.dispatch({ effects: setPendingFormat.of(null) });
      return true;
    },
  }]),
  EditorView.domEventHandlers({
    blur: (_event, view) => {
      if (view.state.field(pendingFormatField, false)) view.dispatch({ effects: setPendingFormat.of(null) });
      return false;
    },
  }),
];

/** The pending-format layer (installed while the wysiwyg facet is on). */
export function pendingFormats(): Extension {
  return [pendingFormatField, wrapTyped, wrapAfterComposition, endPending, restoreCursor];
}

/** Removing the markers of emptied runs (always on). */
export function emptyRunRule(): Extension {
  return emptyRunCleanup;
}
