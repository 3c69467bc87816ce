// Clicks on an image figure. An editable editor selects the figure with a press (one per
// editor; a press anywhere else clears it) and opens the viewer on a double-click; a
// read-only one opens the viewer on a click. In an outline document a long press selects
// the figure and a click opens the viewer with a delete action.
import type { EditorView } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import { editorHostFacet } from '../core/editor-host';
import { outlineDocumentFacet } from '../live-preview/reveal';
import { widgetPos } from '../blocks/widgets';
import { deleteImage, type ImageBinding } from './figure-edit';
import { openImageViewer } from './lightbox';

export const LONG_PRESS_MS = 480;
export const LONG_PRESS_SLOP = 8;

/** Presses on these parts of a figure are theirs, not the figure's. */
const FIGURE_PARTS = '.md-image-tools, .md-image-resize, .md-image-size-badge, .md-image-caption, .md-image-caption-input, .md-image-broken-label';

const selectedFigures = new WeakMap<EditorView, HTMLElement>();

/** The figure selected in the editor, if it is still shown. */
export function selectedFigure(view: EditorView): HTMLElement | null {
  const figure = selectedFigures.get(view);
  return figure?.isConnected ? figure : null;
}

/** Marks `figure` as the editor's selected figure (null clears it); a press outside it clears it again. */
export function selectFigure(view: EditorView, figure: HTMLElement | null): void {
  const before = selectedFigures.get(view);
  if (before && before !== figure) before.classList.remove('is-selected');
  if (!figure) {
    selectedFigures.delete(view);
    return;
  }
  figure.classList.add('is-selected');
  selectedFigures.set(view, figure);
  const doc = figure.ownerDocument;
  const onPress = (event: Event) => {
    if (event.target instanceof Node && figure.contains(event.target)) return;
    doc.removeEventListener('mousedown', onPress, true);
    if (selectedFigures.get(view) !== figure) return;
    figure.classList.remove('is-selected');
    selectedFigures.delete(view);
  };
  doc.addEventListener('mousedown', onPress, true);
}

/**
 * A press on a figure of an editable editor, after the caret moved beside it: selects the
 * figure, or clears it when it was selected. The move may have redrawn the figure (a line
 * was inserted before it), so the figure is looked up again at its position `at`.
 */
export function pressFigure(view: EditorView, wasSelected: boolean, at: number): void {
  const figure = [...view.contentDOM.querySelectorAll<HTMLElement>('figure.md-image-figure')].find((f) => widgetPos(view, f) === at);
  selectFigure(view, wasSelected || !figure ? null : figure);
}

export const IMAGE_REMOVED_TEXT = () => pairText('已从笔记中移除图片（附件文件保留）', 'Image removed from the note (the attachment file is kept)');

function openViewer(view: EditorView, image: HTMLImageElement, alt: string, binding: ImageBinding | null, withDelete: boolean): void {
  if (!image.isConnected || !image.src) return;
  const onDelete = withDelete && binding && !view.state.readOnly
    ? () => {
      if (deleteImage(view, binding, 'delete.image')) view.state.facet(editorHostFacet).notify?.(IMAGE_REMOVED_TEXT(), 'success');
    }
    : undefined;
  openImageViewer([{ src: image.src, alt }], 0, onDelete ? { onDelete } : {});
}

/** Wires the clicks of a figure (or of an inline image, which only opens the viewer). */
export function figureClicks(view: EditorView, root: HTMLElement, image: HTMLImageElement, alt: string, binding: ImageBinding | null): void {
  const ownPart = (event: Event) => event.target instanceof Element && event.target.closest(FIGURE_PARTS) !== null;
  const figure = root.tagName === 'FIGURE';
  if (figure && view.state.facet(outlineDocumentFacet)) {
    outlinePresses(view, root, ownPart, () => openViewer(view, image, alt, binding, true));
    return;
  }
  if (view.state.readOnly || !figure) {
    root.addEventListener(view.state.readOnly ? 'click' : 'dblclick', (event) => {
      if (ownPart(event)) return;
      event.preventDefault();
      openViewer(view, image, alt, binding, false);
    });
    return;
  }
  // The press itself selects (see `pressFigure`): it moves the caret off the figure's line first.
  root.addEventListener('dblclick', (event) => {
    if (ownPart(event)) return;
    event.preventDefault();
    openViewer(view, image, alt, binding, false);
  });
}

/** A long press selects the figure; a click without one opens the viewer. */
function outlinePresses(view: EditorView, root: HTMLElement, ownPart: (event: Event) => boolean, open: () => void): void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let start = { x: 0, y: 0 };
  let pressed = false;
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  root.addEventListener('pointerdown', (event) => {
    if (ownPart(event) || event.button !== 0) return;
    cancel();
    pressed = false;
    start = { x: event.clientX, y: event.clientY };
    timer = setTimeout(() => {
      timer = null;
      pressed = true;
      selectFigure(view, root);
    }, LONG_PRESS_MS);
  });
  root.addEventListener('pointermove', (event) => {
    if (timer !== null && Math.hypot(event.clientX - start.x, event.clientY - start.y) > LONG_PRESS_SLOP) cancel();
  });
  for (const type of ['pointerup', 'pointercancel', 'pointerleave']) root.addEventListener(type, cancel);
  root.addEventListener('click', (event) => {
    if (ownPart(event)) return;
    event.preventDefault();
    if (pressed) {
      pressed = false;
      return;
    }
    open();
  });
}
