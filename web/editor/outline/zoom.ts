// Zooming into one outline item: only the item and its children stay visible,
// the rest is hidden by block decorations; every change of the zoom is
// reported as `velk:outline-drill` with the item's label.

import { Prec, StateEffect, StateField, type EditorState, type Extension } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { refreshEffect } from '../live-preview/reveal';
import { lastChildLine, outlineItem } from './items';

export interface ZoomRange {
  from: number;
  to: number;
}

export const setZoom = StateEffect.define<ZoomRange | null>();

export const zoomField = StateField.define<ZoomRange | null>({
  create: () => null,
  update(zoom, tr) {
    for (const e of tr.effects) if (e.is(setZoom)) return e.value;
    if (!zoom || !tr.docChanged) return zoom;
    const from = tr.changes.mapPos(zoom.from, -1);
    const to = tr.changes.mapPos(zoom.to, 1);
    return from < to ? { from, to } : null;
  },
  provide: (field) => EditorView.decorations.compute([field], zoomDecorations),
});

/** Block decorations hide what lies before the item's first line and after its last. */
function zoomDecorations(state: EditorState): DecorationSet {
  const zoom = state.field(zoomField);
  if (!zoom) return Decoration.none;
  const doc = state.doc;
  const first = doc.lineAt(zoom.from);
  const last = doc.lineAt(zoom.to);
  const ranges = [];
  if (first.number > 1) ranges.push(Decoration.replace({ block: true }).range(0, first.from - 1));
  if (last.number < doc.lines) ranges.push(Decoration.replace({ block: true }).range(last.to + 1, doc.length));
  return Decoration.set(ranges);
}

/** The item at a position with its children, or null when it has none. */
export function itemRange(state: EditorState, pos: number): ZoomRange | null {
  const line = state.doc.lineAt(pos);
  if (!outlineItem(line)) return null;
  const last = lastChildLine(state, line);
  return last > line.number ? { from: line.from, to: state.doc.line(last).to } : null;
}

/** The zoomed item's label: its content, or the line's text. */
export function zoomLabel(state: EditorState): string | null {
  const zoom = state.field(zoomField, false);
  if (!zoom) return null;
  const line = state.doc.lineAt(zoom.from);
  return (outlineItem(line)?.content ?? line.text).trim();
}

export function zoomTo(view: EditorView, pos: number): boolean {
  const range = itemRange(view.state, pos);
  if (!range) return false;
  view.dispatch({ effects: [setZoom.of(range), refreshEffect.of(null)] });
  return true;
}

export function zoomIn(view: EditorView): boolean {
  if (view.state.field(zoomField, false) === undefined) return false;
  return zoomTo(view, view.state.selection.main.head);
}

export function zoomOut(view: EditorView): boolean {
  if (!view.state.field(zoomField, false)) return false;
  view.dispatch({ effects: [setZoom.of(null), refreshEffect.of(null)] });
  return true;
}

/** Reports every change of the zoom to the window. */
const drillReport = ViewPlugin.define((view) => ({
  update(update: ViewUpdate) {
    if (update.startState.field(zoomField) === update.state.field(zoomField)) return;
    const before = update.startState.field(zoomField);
    const after = update.state.field(zoomField);
    if (before && after && !update.transactions.some((tr) => tr.effects.some((e) => e.is(setZoom)))) return;
    const win = view.dom.ownerDocument.defaultView;
    win?.dispatchEvent(new CustomEvent('velk:outline-drill', { detail: zoomLabel(update.state) }));
  },
}));

/**
 * A mouse-down on a drill button (the marker of an item with children) zooms into
 * it. Marker widgets keep their events from the editor, so the listener sits on the content.
 */
const drillButtons = ViewPlugin.define((view) => {
  const onMouseDown = (event: MouseEvent) => {
    const target = event.target instanceof Element ? event.target.closest('.is-drillable') : null;
    if (!target || event.button !== 0 || !zoomTo(view, view.posAtDOM(target))) return;
    event.preventDefault();
    event.stopPropagation();
    view.focus();
  };
  view.contentDOM.addEventListener('mousedown', onMouseDown, true);
  return { destroy: () => view.contentDOM.removeEventListener('mousedown', onMouseDown, true) };
});

export function outlineZoom(): Extension {
  // Highest precedence: the hiding wins over block widgets that lie outside the item.
  return [Prec.highest(zoomField), drillReport, drillButtons];
}
