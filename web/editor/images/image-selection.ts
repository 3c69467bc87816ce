// Where a moved cursor may stand around galleries and image lines. A gallery shows as a grid
// until its source is revealed: by "Edit source", or while a selection touches it. A lone
// cursor that lands inside a gallery that is not revealed is put beside it; so is a click
// that lands on the line of a whole-line image whose source is not showing. Transactions
// that change the note, several cursors and real selections are left alone.
import { EditorSelection, EditorState, StateEffect, StateField, type Transaction } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { outlineDocumentFacet, selectionTouches } from '../live-preview/reveal';
import { galleryAt, galleryField, gallerySpan, type GallerySpan } from './gallery-field';
import { isWholeLineImage } from './image-caret';

/** Reveals the source of the gallery written over the span. */
export const revealGalleryEffect = StateEffect.define<GallerySpan>();

const overlaps = (a: GallerySpan, from: number, to: number) => a.from <= to && a.to >= from;

/**
 * The gallery whose source was asked for. It follows edits (and the gallery, when the edits
 * leave a valid one there) and ends once no selection touches it.
 */
export const revealedGalleryField = StateField.define<GallerySpan | null>({
  create: () => null,
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(revealGalleryEffect)) value = effect.value;
    if (!value || (!tr.docChanged && !tr.selection)) return value;
    if (tr.docChanged) {
      const from = tr.changes.mapPos(value.from, -1);
      const to = tr.changes.mapPos(value.to, 1);
      const gallery = galleryAt(tr.state.doc, tr.state.field(galleryField).galleries, from);
      const span = gallery ? gallerySpan(tr.state.doc, gallery) : null;
      value = span && overlaps(span, from, to) ? span : { from, to };
    }
    return selectionTouches(tr.state, value.from, value.to) ? value : null;
  },
});

/** Whether the gallery over [from, to] shows its source to a selection of this state. */
export function galleryRevealed(state: EditorState, from: number, to: number): boolean {
  const revealed = state.field(revealedGalleryField, false);
  return (revealed != null && overlaps(revealed, from, to)) || selectionTouches(state, from, to);
}

/** "Edit source" of a gallery: the cursor at `pos` inside the gallery holding it, whose source shows. */
export function editGallerySource(view: EditorView, pos: number): boolean {
  const state = view.state;
  const gallery = galleryAt(state.doc, state.field(galleryField, false)?.galleries ?? [], pos);
  if (!gallery) return false;
  view.dispatch({ selection: EditorSelection.cursor(pos), effects: revealGalleryEffect.of(gallerySpan(state.doc, gallery)), scrollIntoView: true });
  view.focus();
  return true;
}

/** What keeps a cursor out of it at `pos`: a gallery not revealed, or (for clicks) a hidden image line. */
type Blocker = (pos: number) => GallerySpan | null;

function blocker(tr: Transaction, clicked: boolean): Blocker {
  const state = tr.startState;
  const galleries = state.field(galleryField, false)?.galleries ?? [];
  const asked = tr.effects.flatMap((e) => (e.is(revealGalleryEffect) ? [e.value] : []));
  return (pos) => {
    const gallery = galleries.length ? galleryAt(state.doc, galleries, pos) : null;
    if (gallery) {
      const span = gallerySpan(state.doc, gallery);
      if (!galleryRevealed(state, span.from, span.to) && !asked.some((a) => overlaps(a, span.from, span.to))) return span;
    }
    if (!clicked) return null;
    const line = state.doc.lineAt(pos);
    // A selection on the line (the cursor that was there, too) shows the image's source.
    return isWholeLineImage(line.text) && !selectionTouches(state, line.from, line.to) ? { from: line.from, to: line.to } : null;
  };
}

/** Where a lone cursor at `head` goes instead, or null when it may stay. */
export function cursorBesideImages(tr: Transaction, head: number): number | null {
  const state = tr.startState;
  const clicked = tr.isUserEvent('select.pointer') && !state.facet(outlineDocumentFacet);
  const blocked = blocker(tr, clicked);
  const first = blocked(head);
  if (!first) return null;
  // Galleries and image lines next to each other are left as one.
  const span = { ...first };
  const doc = state.doc;
  let next: GallerySpan | null;
  while (span.from > 0 && (next = blocked(span.from - 1))) span.from = next.from;
  while (span.to < doc.length && (next = blocked(span.to + 1))) span.to = next.to;
  const before = span.from > 0 ? span.from - 1 : span.to < doc.length ? span.to + 1 : null;
  const after = span.to < doc.length ? span.to + 1 : span.from > 0 ? span.from - 1 : null;
  const was = state.selection.main.head;
  // A key that moves the cursor carries it across, so that the arrow keys pass a gallery;
  // anything else puts it back on the side it came from.
  const keyed = tr.isUserEvent('select') && !tr.isUserEvent('select.pointer') && head !== was;
  const forward = keyed ? head > was : was > span.from;
  return forward ? after : before;
}

/** Keeps a lone moved cursor out of galleries and, for clicks, off hidden image lines. */
export const imageSelectionFilter = EditorState.transactionFilter.of((tr) => {
  if (tr.docChanged || !tr.selection) return tr;
  const selection = tr.newSelection;
  if (selection.ranges.length !== 1 || !selection.main.empty) return tr;
  const target = cursorBesideImages(tr, selection.main.head);
  return target === null ? tr : [tr, { selection: EditorSelection.cursor(target), sequential: true }];
});
