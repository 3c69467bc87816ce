// Dragging outline rows of the right panel: the heading's whole section moves before or after
// the row under the pointer; near the row's left edge it is raised a level, near its right
// edge lowered. A press without dragging stays a jump (the outline pane handles it).
import type { EditorView } from '@codemirror/view';
import { headingOutline } from '../markdown/syntax';
import { moveSection } from './section-move';

const DRAG_START = 5;
const RAISE_EDGE = 14;
const LOWER_EDGE = 10;

export function bindOutlineDrag(container: HTMLElement, view: () => EditorView | null, refused: (reason: string) => void): void {
  const doc = container.ownerDocument;
  let dragged = false;
  container.addEventListener('click', (event) => {
    if (!dragged) return;
    dragged = false;
    event.stopPropagation();
    event.preventDefault();
  }, true);
  container.addEventListener('pointerdown', (down) => {
    const row = (down.target as Element).closest<HTMLElement>('.outline-item');
    if (!row || down.button !== 0 || (down.target as Element).closest('.outline-chevron')) return;
    let line: HTMLElement | null = null;
    let moving = false;
    const place = (event: PointerEvent) => {
      const target = doc.elementFromPoint(event.clientX, event.clientY)?.closest<HTMLElement>('.outline-item') ?? null;
      if (!target || !container.contains(target)) return null;
      const rect = target.getBoundingClientRect();
      const after = event.clientY > rect.top + rect.height / 2;
      const levelDelta: -1 | 0 | 1 = event.clientX - rect.left <= RAISE_EDGE ? -1 : rect.right - event.clientX <= LOWER_EDGE ? 1 : 0;
      return { target, after, levelDelta, rect };
    };
    const move = (event: PointerEvent) => {
      if (!moving && Math.hypot(event.clientX - down.clientX, event.clientY - down.clientY) < DRAG_START) return;
      moving = true;
      const spot = place(event);
      if (!spot) return;
      line ??= Object.assign(doc.createElement('div'), { className: 'rp-outline-drop' });
      if (!line.isConnected) doc.body.append(line);
      line.style.left = `${spot.rect.left}px`;
      line.style.width = `${spot.rect.width}px`;
      line.style.top = `${spot.after ? spot.rect.bottom : spot.rect.top}px`;
    };
    const up = (event: PointerEvent) => {
      doc.removeEventListener('pointermove', move);
      doc.removeEventListener('pointerup', up);
      line?.remove();
      if (!moving) return;
      dragged = true;
      setTimeout(() => (dragged = false), 0);
      const spot = place(event);
      const editor = view();
      if (!spot || !editor) return;
      const text = editor.state.doc.toString();
      const headings = headingOutline(text.split('\n'));
      const indexOf = (el: HTMLElement) => headings.findIndex((h) => h.offset === Number(el.dataset.pos));
      const result = moveSection(text, { from: indexOf(row), to: indexOf(spot.target), after: spot.after, levelDelta: spot.levelDelta });
      if ('refused' in result) {
        if (result.refused !== 'none') refused(result.refused);
        return;
      }
      editor.dispatch({
        changes: { from: 0, to: editor.state.doc.length, insert: result.text },
        selection: { anchor: result.start },
        scrollIntoView: true,
        userEvent: 'move.outline',
      });
    };
    doc.addEventListener('pointermove', move);
    doc.addEventListener('pointerup', up);
  });
}
