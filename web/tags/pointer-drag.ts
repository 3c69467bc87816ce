// Pointer gestures of the Tags tab: a mouse drag with a ghost following the pointer (tags onto
// tags, notes onto tags) and a touch long press opening a row's menu.
import { el } from '../ui/dom';

const DRAG_START = 6;
const GHOST_DX = 12;
const GHOST_DY = 10;
export const LONG_PRESS = 520;
const LONG_PRESS_SLOP = 10;

/** Swallows the click that follows a finished gesture (one still held: after its release). */
function swallowNextClick(doc: Document, held = false): void {
  const swallow = (event: Event) => {
    event.stopPropagation();
    event.preventDefault();
  };
  doc.addEventListener('click', swallow, true);
  const release = () => setTimeout(() => doc.removeEventListener('click', swallow, true), 0);
  if (held) doc.addEventListener('pointerup', release, { once: true });
  else release();
}

export interface DragSpec {
  /** What a left press in the area drags (the ghost's text and the dragged row), or null. */
  begin(down: PointerEvent): { ghost: string; source: HTMLElement } | null;
  /** The drop target under the pointer, marked `is-drop-target` while over it. */
  targetAt(x: number, y: number): HTMLElement | null;
  /** The drag ended (target null when released elsewhere). */
  drop(target: HTMLElement | null, up: PointerEvent): void;
}

/** Mouse drags within `area`, starting after 6 px. */
export function bindPointerDrag(area: HTMLElement, spec: DragSpec): void {
  area.addEventListener('pointerdown', (down) => {
    if (down.button !== 0 || (down.pointerType && down.pointerType !== 'mouse')) return;
    const what = spec.begin(down);
    if (!what) return;
    const doc = area.ownerDocument;
    let ghost: HTMLElement | null = null;
    let over: HTMLElement | null = null;
    const move = (event: PointerEvent) => {
      if (!ghost && Math.hypot(event.clientX - down.clientX, event.clientY - down.clientY) < DRAG_START) return;
      if (!ghost) {
        ghost = el(doc, 'div', 'tag-drag-ghost', what.ghost);
        doc.body.append(ghost);
        what.source.classList.add('is-dragging');
      }
      ghost.style.left = `${event.clientX + GHOST_DX}px`;
      ghost.style.top = `${event.clientY + GHOST_DY}px`;
      const next = spec.targetAt(event.clientX, event.clientY);
      if (next === over) return;
      over?.classList.remove('is-drop-target');
      next?.classList.add('is-drop-target');
      over = next;
    };
    const up = (event: PointerEvent) => {
      doc.removeEventListener('pointermove', move);
      doc.removeEventListener('pointerup', up);
      if (!ghost) return;
      ghost.remove();
      what.source.classList.remove('is-dragging');
      over?.classList.remove('is-drop-target');
      swallowNextClick(doc);
      spec.drop(spec.targetAt(event.clientX, event.clientY), event);
    };
    doc.addEventListener('pointermove', move);
    doc.addEventListener('pointerup', up);
  });
}

/** A touch held still for 520 ms runs `run` at the touch point (and the click after it is dropped). */
export function bindLongPress(target: HTMLElement, run: (at: { x: number; y: number }) => void): void {
  target.addEventListener('pointerdown', (down) => {
    if (down.pointerType !== 'touch') return;
    const doc = target.ownerDocument;
    const cancel = () => {
      clearTimeout(timer);
      target.removeEventListener('pointermove', moved);
      doc.removeEventListener('pointerup', cancel);
      doc.removeEventListener('pointercancel', cancel);
    };
    const moved = (event: PointerEvent) => {
      if (Math.hypot(event.clientX - down.clientX, event.clientY - down.clientY) > LONG_PRESS_SLOP) cancel();
    };
    const timer = setTimeout(() => {
      cancel();
      swallowNextClick(doc, true);
      run({ x: down.clientX, y: down.clientY });
    }, LONG_PRESS);
    target.addEventListener('pointermove', moved);
    doc.addEventListener('pointerup', cancel);
    doc.addEventListener('pointercancel', cancel);
  });
}
