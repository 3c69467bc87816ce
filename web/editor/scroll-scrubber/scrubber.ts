// A slim scrollbar over the editor's scroller: it shows while scrolling,
// fades 1100 ms later (700 ms after a drag, never during one), and a press or
// drag on its track scrolls to the matching place.

import './scrubber.css';

const MIN_THUMB = 28;
const HIDE_AFTER_SCROLL_MS = 1100;
const HIDE_AFTER_DRAG_MS = 700;

export interface ScrollMetrics {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

/** The thumb's height and offset on a track, or null when the content does not scroll. */
export function thumbGeometry(track: number, m: ScrollMetrics): { height: number; top: number } | null {
  const range = m.scrollHeight - m.clientHeight;
  if (range <= 0 || track <= 0) return null;
  const height = Math.min(track, Math.max(MIN_THUMB, (track * m.clientHeight) / m.scrollHeight));
  const top = ((track - height) * Math.min(Math.max(m.scrollTop, 0), range)) / range;
  return { height, top };
}

/** The scroll position for a pointer `y` pixels down a track of height `track`. */
export function scrollForPointer(y: number, track: number, m: ScrollMetrics): number {
  const fraction = track > 0 ? Math.min(Math.max(y / track, 0), 1) : 0;
  return fraction * Math.max(0, m.scrollHeight - m.clientHeight);
}

export class ScrollScrubber {
  readonly element: HTMLElement;
  private readonly thumb: HTMLElement;
  private hideTimer: ReturnType<typeof setTimeout> | undefined;
  private dragging = false;

  constructor(private readonly scroller: HTMLElement, parent: HTMLElement) {
    const doc = scroller.ownerDocument;
    this.element = doc.createElement('div');
    this.element.className = 'scroll-scrubber';
    this.element.hidden = true;
    this.thumb = doc.createElement('div');
    this.thumb.className = 'scroll-scrubber-thumb';
    this.element.append(this.thumb);
    parent.append(this.element);
    scroller.classList.add('has-scroll-scrubber');
    scroller.addEventListener('scroll', () => this.show(HIDE_AFTER_SCROLL_MS), { passive: true });
    this.element.addEventListener('pointerdown', (event) => this.startDrag(event));
  }

  private trackHeight(): number {
    return this.element.getBoundingClientRect().height || this.scroller.clientHeight;
  }

  /** Draws the thumb for the scroller's position; hides the bar when nothing scrolls. */
  draw(): boolean {
    // The track spans the scroller, below whatever sits above it in the pane.
    const parent = this.element.parentElement;
    const offset = parent ? this.scroller.getBoundingClientRect().top - parent.getBoundingClientRect().top : 0;
    this.element.style.top = `${offset + 4}px`;
    this.element.style.height = `${Math.max(0, this.scroller.clientHeight - 8)}px`;
    const geometry = thumbGeometry(this.trackHeight(), this.scroller);
    if (!geometry) {
      this.element.hidden = true;
      return false;
    }
    this.thumb.style.height = `${geometry.height}px`;
    this.thumb.style.transform = `translateY(${geometry.top}px)`;
    return true;
  }

  private show(hideAfter: number): void {
    this.element.hidden = !this.draw();
    clearTimeout(this.hideTimer);
    if (this.element.hidden || this.dragging) return;
    this.hideTimer = setTimeout(() => {
      if (!this.dragging) this.element.hidden = true;
    }, hideAfter);
  }

  private scrollTo(clientY: number): void {
    const box = this.element.getBoundingClientRect();
    this.scroller.scrollTop = scrollForPointer(clientY - box.top, this.trackHeight(), this.scroller);
  }

  private startDrag(event: PointerEvent): void {
    event.preventDefault();
    this.dragging = true;
    clearTimeout(this.hideTimer);
    this.scrollTo(event.clientY);
    const move = (e: PointerEvent) => this.scrollTo(e.clientY);
    const end = () => {
      this.dragging = false;
      this.element.ownerDocument.removeEventListener('pointermove', move);
      this.element.ownerDocument.removeEventListener('pointerup', end);
      this.show(HIDE_AFTER_DRAG_MS);
    };
    this.element.ownerDocument.addEventListener('pointermove', move);
    this.element.ownerDocument.addEventListener('pointerup', end);
  }
}
