// When the live preview shows syntax: the editor's focus flag, the flags that
// keep markup hidden, and the inline and line rules that decide whether a
// selection touches a range.

import { EditorState, Facet, StateEffect, StateField } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

/** Makes every decoration layer rebuild (after widget edits, a composition, `refresh`). */
export const refreshEffect = StateEffect.define<null>();

/** Carries a focus change of the view into the state. */
export const focusEffect = StateEffect.define<boolean>();

/** Whether the editor has focus; false in a fresh state. */
export const editorFocusField = StateField.define<boolean>({
  create: () => false,
  update(focused, tr) {
    for (const effect of tr.effects) if (effect.is(focusEffect)) focused = effect.value;
    return focused;
  },
  provide: () => EditorView.focusChangeEffect.of((_state, focusing) => focusEffect.of(focusing)),
});

/** Opens (a callout line's start) or closes (null) the in-place editor of a callout title. */
export const calloutTitleEditEffect = StateEffect.define<number | null>();

/** The start of the callout line whose title is being edited in its widget, or null. */
export const calloutTitleEditField = StateField.define<number | null>({
  create: () => null,
  update(at, tr) {
    if (at !== null && tr.docChanged) at = tr.changes.mapPos(at, 1);
    for (const effect of tr.effects) if (effect.is(calloutTitleEditEffect)) at = effect.value;
    return at;
  },
});

/** True when inline markup stays hidden even at the cursor (the `wysiwyg` flag, outline documents). */
export const hideAlwaysFacet = Facet.define<boolean, boolean>({ combine: (values) => values.some(Boolean) });

/** True while the margin sidenote layout is installed: it shows sidenote spans and margin footnotes itself. */
export const sidenoteLayoutFacet = Facet.define<boolean, boolean>({ combine: (values) => values.some(Boolean) });

/** True while the shown document is an outline document. */
export const outlineDocumentFacet = Facet.define<boolean, boolean>({ combine: (values) => values.some(Boolean) });

/** What the pointer is doing in one editor view; each view keeps its own in its state. */
export interface PointerState {
  /** A left-button drag over text is under way. */
  readonly drag: boolean;
  /** A rectangle selection from the gutter is under way. */
  readonly marquee: boolean;
  /** Until this time (ms, `performance.now`) the whole-formatting selection filter is off. */
  readonly doubleClickUntil: number;
}

const idlePointer: PointerState = { drag: false, marquee: false, doubleClickUntil: 0 };

/** Changes the pointer state of the view it is dispatched to. */
export const pointerEffect = StateEffect.define<Partial<PointerState>>();

/** The pointer state, switched only by the pointer and marquee handlers through `pointerEffect`. */
export const pointerField = StateField.define<PointerState>({
  create: () => idlePointer,
  update(pointer, tr) {
    for (const effect of tr.effects) if (effect.is(pointerEffect)) pointer = { ...pointer, ...effect.value };
    return pointer;
  },
});

/** The pointer state of a state; idle where the field is not installed. */
export function pointerState(state: EditorState): PointerState {
  return state.field(pointerField, false) ?? idlePointer;
}

/** Whether syntax may be revealed at all in this state. */
export function revealEnabled(state: EditorState): boolean {
  const pointer = pointerState(state);
  return !state.readOnly && !pointer.drag && !pointer.marquee && !state.facet(hideAlwaysFacet)
    && state.field(editorFocusField, false) === true;
}

/** Inline rule: some selection range touches [from, to] (a cursor right before or after counts). */
export function selectionTouches(state: EditorState, from: number, to: number): boolean {
  for (const range of state.selection.ranges) if (range.from <= to && range.to >= from) return true;
  return false;
}

/** Line rule: some selection range touches the whole lines of [from, to]. */
export function selectionTouchesLines(state: EditorState, from: number, to: number): boolean {
  return selectionTouches(state, state.doc.lineAt(from).from, state.doc.lineAt(to).to);
}

/** The two rules bound to one state, with the enabling conditions applied once. */
export class RevealRules {
  readonly enabled: boolean;

  constructor(readonly state: EditorState) {
    this.enabled = revealEnabled(state);
  }

  inline(from: number, to: number): boolean {
    return this.enabled && selectionTouches(this.state, from, to);
  }

  line(from: number, to: number = from): boolean {
    return this.enabled && selectionTouchesLines(this.state, from, to);
  }

  /** Comments show whenever a selection touches their line in an editable editor. */
  comment(lineFrom: number, lineTo: number): boolean {
    return !this.state.readOnly && selectionTouches(this.state, lineFrom, lineTo);
  }
}
