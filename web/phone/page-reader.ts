// Page turning while reading on a phone: taps on the sides and sideways swipes move the editor's
// scroller by a page, snapped to a line block, with a short slide unless motion is reduced.
import { classifyReaderGesture, turnTarget, type BlockAt } from './reader-rules';

const NOT_STARTED = 'input, textarea, [contenteditable="true"], .cm-panel, .cm-tooltip';
const NOT_A_TAP = 'a, button, input, .cm-internal-link, .cm-tag, .cm-footnote, .task-box, .inline-title, img, .embed, .gallery, table, .math, .diagram';
const SIDEWAYS = 'pre, .cm-code-block, .table-scroller, .gallery';
const SWALLOW_CLICK_MS = 420;

export interface PageReaderOptions {
  /** The editor element, which gets `mobile-reader-view`. */
  view: HTMLElement;
  scroller: HTMLElement;
  /** Page turning is on (the `mobileReaderPageTurn` preference). */
  enabled(): boolean;
  blockAt?: BlockAt;
  reducedMotion?(): boolean;
  now?(): number;
}

function scrollsSideways(target: Element, scroller: HTMLElement): boolean {
  for (let node: Element | null = target.closest(SIDEWAYS); node && scroller.contains(node); node = node.parentElement?.closest(SIDEWAYS) ?? null) {
    if (node.scrollWidth - node.clientWidth > 2) return true;
  }
  return false;
}

export class PageReader {
  private press: { id: number; x: number; y: number; at: number; onTarget: boolean } | null = null;
  private swallowUntil = 0;
  private readonly now: () => number;
  private readonly cleanup: (() => void)[] = [];

  constructor(private readonly options: PageReaderOptions) {
    this.now = options.now ?? (() => performance.now());
    options.view.classList.add('mobile-reader-view');
    const on = <K extends keyof HTMLElementEventMap>(type: K, fn: (event: HTMLElementEventMap[K]) => void, capture = false) => {
      options.scroller.addEventListener(type, fn, capture);
      this.cleanup.push(() => options.scroller.removeEventListener(type, fn, capture));
    };
    on('pointerdown', (event) => this.down(event));
    on('pointerup', (event) => this.up(event));
    on('click', (event) => {
      if (this.now() < this.swallowUntil) {
        event.preventDefault();
        event.stopPropagation();
      }
    }, true);
  }

  private selectedText(): boolean {
    const selection = this.options.scroller.ownerDocument.getSelection();
    return !!selection && !selection.isCollapsed && selection.toString().length > 0;
  }

  /** A field or editable element inside the note; the editor's own (read-only) content is not one. */
  private insideField(target: Element): boolean {
    const field = target.closest(NOT_STARTED);
    return field !== null && !field.classList.contains('cm-content');
  }

  private down(event: PointerEvent): void {
    this.press = null;
    if (event.pointerType === 'mouse' && event.button !== 0) return;
    if (!event.isPrimary) return;
    const target = event.target instanceof Element ? event.target : null;
    if (!target || this.insideField(target) || scrollsSideways(target, this.options.scroller) || this.selectedText()) return;
    this.press = { id: event.pointerId, x: event.clientX, y: event.clientY, at: this.now(), onTarget: !!target.closest(NOT_A_TAP) };
  }

  private up(event: PointerEvent): void {
    const press = this.press;
    this.press = null;
    if (!press || press.id !== event.pointerId || !this.options.enabled()) return;
    const rect = this.options.scroller.getBoundingClientRect();
    const gesture = classifyReaderGesture({
      dx: event.clientX - press.x,
      dy: event.clientY - press.y,
      ms: this.now() - press.at,
      xFraction: rect.width > 0 ? (event.clientX - rect.left) / rect.width : 0.5,
      onTarget: press.onTarget,
      textSelected: this.selectedText(),
    });
    if (gesture === 'none') return;
    if (Math.abs(event.clientX - press.x) > 10) {
      this.options.scroller.ownerDocument.getSelection()?.removeAllRanges();
      this.swallowUntil = this.now() + SWALLOW_CLICK_MS;
    }
    this.turn(gesture === 'forward');
  }

  /** Turns one page; false when already at that end. */
  turn(forward: boolean): boolean {
    const { scroller } = this.options;
    const target = turnTarget({ scrollTop: scroller.scrollTop, clientHeight: scroller.clientHeight, scrollHeight: scroller.scrollHeight }, forward, this.options.blockAt);
    if (target === null) return false;
    scroller.scrollTop = target;
    if (!this.options.reducedMotion?.() && typeof this.options.view.animate === 'function') {
      this.options.view.animate(
        [{ transform: `translateX(${forward ? 10 : -10}%)`, opacity: 0.45 }, { transform: 'translateX(0)', opacity: 1 }],
        { duration: 180, easing: 'ease-out' },
      );
    }
    return true;
  }

  dispose(): void {
    this.cleanup.forEach((fn) => fn());
    this.options.view.classList.remove('mobile-reader-view');
  }
}
