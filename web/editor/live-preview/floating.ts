// Small floating panels of the live editor (link popover, footnote editor,
// block backlinks): placed beside an anchor rectangle inside the window, one
// open at a time per kind, closed by a press outside, Escape, resizing and
// scrolling.

import './floating.css';
import { closeTooltips } from '../../ui/tooltip';

/** A rectangle in window coordinates. */
export interface AnchorRect {
  left: number;
  top: number;
  bottom: number;
}

/**
 * Where a panel of the given size goes: `gap` pixels above the anchor, or below
 * when there is no room above (or `below` asks for it), kept `margin` pixels
 * inside the window.
 */
export function floatingPosition(anchor: AnchorRect, size: { width: number; height: number },
  viewport: { width: number; height: number }, options: { gap: number; margin: number; below?: boolean }): { left: number; top: number } {
  const { gap, margin } = options;
  const roomAbove = anchor.top - gap - size.height >= margin;
  const top = !options.below && roomAbove ? anchor.top - gap - size.height : anchor.bottom + gap;
  const clamp = (value: number, max: number) => Math.max(margin, Math.min(value, max - margin));
  return {
    left: clamp(anchor.left, viewport.width - size.width),
    top: clamp(top, viewport.height - size.height),
  };
}

export interface FloatingOptions {
  className: string;
  /** Pixels between the anchor and the panel. */
  gap?: number;
  /** Whether to place below the anchor even when there is room above. */
  below?(rect: AnchorRect): boolean;
  /** Whether scrolling should leave the panel open right now (an input being edited). */
  keepOnScroll?(): boolean;
  /** Called on a press outside, before the panel closes. */
  onPressOutside?(): void;
  onClose?(): void;
}

/** A floating panel element attached to the page until `close`. */
export class FloatingPanel {
  readonly element: HTMLDivElement;
  private closed = false;
  private readonly cleanups: (() => void)[] = [];

  /** `anchor` is an element or a function answering the rectangle to place beside. */
  constructor(readonly anchor: Element | (() => AnchorRect), private readonly options: FloatingOptions) {
    this.element = document.createElement('div');
    this.element.className = options.className;
    const onPointer = (event: Event) => {
      if (this.element.contains(event.target as Node)) return;
      options.onPressOutside?.();
      this.close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      this.close();
    };
    const onResize = () => this.close();
    const onScroll = (event: Event) => {
      if (this.element.contains(event.target as Node) || options.keepOnScroll?.()) return;
      this.close();
    };
    this.listen(document, 'pointerdown', onPointer as EventListener, true);
    this.listen(document, 'mousedown', onPointer as EventListener, true);
    this.listen(document, 'keydown', onKey as EventListener, true);
    this.listen(window, 'resize', onResize);
    this.listen(window, 'scroll', onScroll, true);
  }

  private listen(target: EventTarget, type: string, fn: EventListener, capture = false): void {
    target.addEventListener(type, fn, capture);
    this.cleanups.push(() => target.removeEventListener(type, fn, capture));
  }

  get isOpen(): boolean {
    return !this.closed;
  }

  /** Attaches the panel and places it beside its anchor. */
  show(): void {
    closeTooltips(document);
    document.body.append(this.element);
    this.place();
  }

  place(): void {
    const rect = typeof this.anchor === 'function' ? this.anchor() : this.anchor.getBoundingClientRect();
    const size = { width: this.element.offsetWidth, height: this.element.offsetHeight };
    const viewport = { width: window.innerWidth, height: window.innerHeight };
    const { left, top } = floatingPosition(rect, size, viewport, { gap: this.options.gap ?? 6, margin: 8, below: this.options.below?.(rect) });
    this.element.style.position = 'fixed';
    this.element.style.left = `${Math.round(left)}px`;
    this.element.style.top = `${Math.round(top)}px`;
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.element.remove();
    this.options.onClose?.();
  }
}
