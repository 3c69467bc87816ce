// Section folding in the editor: the fold buttons, folding and unfolding,
// unfolding around the cursor, and folds as remembered records.

import { codeFolding, foldedRanges, foldEffect, foldService, syntaxTree, unfoldEffect } from '@codemirror/language';
import { Annotation, EditorSelection, EditorState, type Extension, type StateEffect } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { pairText } from '../../../i18n/texts';
import { foldRangeAt, headingFoldRange, type FoldRange, type FoldSettings } from './ranges';

export const MAX_RECORDS = 200;

/** One remembered fold: the 1-based line holding its start and that line's trimmed text. */
export interface FoldRecord {
  line: number;
  text: string;
}

/** Marks the transaction that puts remembered folds back (not remembered again). */
export const restoringFolds = Annotation.define<boolean>();

function recordText(text: string): string {
  return text.trim().slice(0, 120);
}

/** The fold starting at a range's start (or on its line), if any. */
function foldAt(state: EditorState, range: FoldRange): FoldRange | null {
  let found: FoldRange | null = null;
  const line = state.doc.lineAt(range.from);
  foldedRanges(state).between(line.from, line.to, (from, to) => {
    if (state.doc.lineAt(from).number === line.number || from === range.from) found = { from, to };
  });
  return found;
}

/** Folds the range (moving a cursor out of it) or removes the fold that is there. */
export function toggleFold(view: EditorView, range: FoldRange): void {
  const existing = foldAt(view.state, range);
  if (existing) {
    view.dispatch({ effects: unfoldEffect.of(existing) });
    return;
  }
  const head = view.state.selection.main.head;
  const inside = head > range.from && head <= range.to;
  view.dispatch({ effects: foldEffect.of(range), selection: inside ? EditorSelection.cursor(range.from) : undefined });
}

/** Effects that fold every heading section not folded yet. */
export function foldAllEffects(state: EditorState): StateEffect<unknown>[] {
  const effects: StateEffect<unknown>[] = [];
  for (let n = 1; n <= state.doc.lines; n++) {
    const range = headingFoldRange(state, n);
    if (range && !foldAt(state, range)) effects.push(foldEffect.of(range));
  }
  return effects;
}

export function unfoldAllEffects(state: EditorState): StateEffect<unknown>[] {
  const effects: StateEffect<unknown>[] = [];
  foldedRanges(state).between(0, state.doc.length, (from, to) => void effects.push(unfoldEffect.of({ from, to })));
  return effects;
}

/** The folds as records: line and text of each fold's start, at most 200. */
export function foldRecords(state: EditorState): FoldRecord[] {
  const records: FoldRecord[] = [];
  foldedRanges(state).between(0, state.doc.length, (from) => {
    if (records.length >= MAX_RECORDS) return false;
    const line = state.doc.lineAt(from);
    records.push({ line: line.number, text: recordText(line.text) });
    return undefined;
  });
  return records;
}

/** Reads stored records; malformed entries are skipped. */
export function parseRecords(value: unknown): FoldRecord[] {
  if (!Array.isArray(value)) return [];
  return value.filter((r): r is FoldRecord => !!r && typeof r === 'object' && Number.isInteger((r as FoldRecord).line) && typeof (r as FoldRecord).text === 'string');
}

/**
 * The folds to put back: each record at its line when the text still matches,
 * else at the only line with that text; each line once.
 */
export function restoreEffects(state: EditorState, records: readonly FoldRecord[], settings: Pick<FoldSettings, 'foldHeadings' | 'foldFences'>): StateEffect<unknown>[] {
  const byText = new Map<string, number[]>();
  for (let n = 1; n <= state.doc.lines; n++) {
    const text = recordText(state.doc.line(n).text);
    const list = byText.get(text);
    if (list) list.push(n);
    else byText.set(text, [n]);
  }
  const used = new Set<number>();
  const effects: StateEffect<unknown>[] = [];
  for (const record of records.slice(0, MAX_RECORDS)) {
    let line = record.line >= 1 && record.line <= state.doc.lines && recordText(state.doc.line(record.line).text) === record.text ? record.line : 0;
    if (!line) {
      const candidates = byText.get(record.text) ?? [];
      if (candidates.length === 1) line = candidates[0]!;
    }
    if (!line || used.has(line)) continue;
    used.add(line);
    const range = foldRangeAt(state, line, settings);
    if (range) effects.push(foldEffect.of(range));
  }
  return effects;
}

const chevron = '<svg xmlns="http://www.w3.org/2000/svg" width="13" height="13" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="m6 9 6 6 6-6"/></svg>';

class FoldButton extends WidgetType {
  constructor(readonly range: FoldRange, readonly folded: boolean, readonly active: boolean) { super(); }

  override eq(other: FoldButton): boolean {
    return other.range.from === this.range.from && other.range.to === this.range.to && other.folded === this.folded && other.active === this.active;
  }

  toDOM(view: EditorView): HTMLElement {
    const button = view.dom.ownerDocument.createElement('span');
    button.className = `md-heading-fold${this.folded ? ' is-folded' : ''}${this.active ? ' is-active' : ''}`;
    button.setAttribute('role', 'button');
    button.tabIndex = 0;
    const label = this.folded ? pairText('展开章节', 'Unfold section') : pairText('折叠章节', 'Fold section');
    button.setAttribute('aria-label', label);
    button.title = label;
    button.innerHTML = chevron;
    const run = () => {
      const line = view.lineBlockAt(this.range.from);
      const before = line.top - view.scrollDOM.scrollTop;
      toggleFold(view, this.range);
      requestAnimationFrame(() => {
        const after = view.lineBlockAt(Math.min(this.range.from, view.state.doc.length)).top - view.scrollDOM.scrollTop;
        if (Math.abs(after - before) > 0.5) view.scrollDOM.scrollTop += after - before;
      });
    };
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', (event) => {
      event.preventDefault();
      run();
    });
    button.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      run();
    });
    return button;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

function buttons(view: EditorView, settings: FoldSettings): DecorationSet {
  const state = view.state;
  const head = state.selection.main.head;
  const widgets = [];
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to;) {
      const line = state.doc.lineAt(pos);
      const range = foldRangeAt(state, line.number, settings);
      if (range) {
        const folded = foldAt(state, range) !== null;
        const active = head > range.from && head <= range.to;
        widgets.push(Decoration.widget({ widget: new FoldButton(range, folded, active), side: -1 }).range(line.from));
      }
      pos = line.to + 1;
    }
  }
  return Decoration.set(widgets);
}

/** Removes a fold that holds the main cursor after a selection or document change. */
const unfoldAroundCursor = EditorState.transactionExtender.of((tr) => {
  if (!tr.docChanged && !tr.selection) return null;
  const head = tr.state.selection.main.head;
  const effects: StateEffect<unknown>[] = [];
  foldedRanges(tr.state).between(head, head, (from, to) => {
    if (head > from && head <= to) effects.push(unfoldEffect.of({ from, to }));
  });
  return effects.length ? { effects } : null;
});

export interface FoldHooks {
  /** After a transaction folded or unfolded (not while restoring). */
  onFoldsChanged?(view: EditorView): void;
}

export function sectionFolding(settings: FoldSettings, hooks: FoldHooks = {}): Extension {
  const plugin = ViewPlugin.fromClass(class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = buttons(view, settings);
    }
    update(update: ViewUpdate) {
      const folding = update.transactions.some((tr) => tr.effects.some((e) => e.is(foldEffect) || e.is(unfoldEffect)));
      // Code fences are found in the syntax tree, which a long note's background parse extends later.
      const parsed = syntaxTree(update.startState) !== syntaxTree(update.state);
      if (update.docChanged || update.viewportChanged || update.selectionSet || update.geometryChanged || folding || parsed) {
        this.decorations = buttons(update.view, settings);
      }
      const restoring = update.transactions.some((tr) => tr.annotation(restoringFolds));
      if (folding && !restoring) hooks.onFoldsChanged?.(update.view);
    }
  }, { decorations: (v) => v.decorations });
  return [
    codeFolding(),
    settings.foldHeadings ? foldService.of((state, lineStart) => headingFoldRange(state, state.doc.lineAt(lineStart).number)) : [],
    plugin,
    unfoldAroundCursor,
  ];
}
