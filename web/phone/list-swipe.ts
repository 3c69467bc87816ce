// The notes list's sideways swipe while a document is open: the list follows the finger and, let
// go beyond 30 % of its width or flung leftwards, slides away (180 ms) revealing the editor;
// otherwise it snaps back.
import { listSwipeCompletes, listSwipeStarts } from './reader-rules';

export const SWIPE_FINISH_MS = 180;

export interface ListSwipeOptions {
  /** A swipe may start (a document is open, no selection mode). */
  allowed(): boolean;
  /** The drag became a swipe (a pending long press is off). */
  started(): void;
  /** A swipe was let go (whether it completes or not). */
  released(): void;
  /** The list slid away. */
  completed(): void;
  reducedMotion(): boolean;
  /** Milliseconds for the release speed (the page's clock unless given). */
  now?(): number;
}

export function bindListSwipe(el: HTMLElement, options: ListSwipeOptions): void {
  let start: { x: number; y: number; id: number } | null = null;
  let swiping = false;
  let last = { x: 0, at: 0, vx: 0 };
  const now = options.now ?? (() => performance.now());
  el.addEventListener('pointerdown', (event) => {
    if (event.pointerType === 'mouse' || !options.allowed()) return;
    start = { x: event.clientX, y: event.clientY, id: event.pointerId };
    last = { x: event.clientX, at: now(), vx: 0 };
    swiping = false;
  });
  el.addEventListener('pointermove', (event) => {
    if (!start || event.pointerId !== start.id) return;
    const dx = event.clientX - start.x;
    if (!swiping && listSwipeStarts(dx, event.clientY - start.y)) {
      swiping = true;
      options.started();
    }
    if (!swiping) return;
    const at = now();
    if (at > last.at) last = { x: event.clientX, at, vx: (event.clientX - last.x) / (at - last.at) };
    el.style.transform = `translateX(${dx}px)`;
  });
  const end = (event: PointerEvent) => {
    if (!start || event.pointerId !== start.id) return;
    const dx = event.clientX - start.x;
    const was = swiping;
    start = null;
    swiping = false;
    if (!was) return;
    options.released();
    const width = el.getBoundingClientRect().width || el.ownerDocument.defaultView?.innerWidth || 1;
    const done = event.type === 'pointerup' && listSwipeCompletes(dx, width, last.vx);
    const to = done ? `translateX(${dx < 0 ? -width : width}px)` : 'translateX(0)';
    const finish = () => {
      if (done) options.completed();
      el.style.transform = '';
    };
    if (options.reducedMotion() || typeof el.animate !== 'function') return finish();
    el.animate([{ transform: el.style.transform || 'translateX(0)' }, { transform: to }], { duration: SWIPE_FINISH_MS, easing: 'ease-out' }).finished.then(finish, finish);
  };
  el.addEventListener('pointerup', end);
  el.addEventListener('pointercancel', end);
}
