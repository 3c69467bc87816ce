// The floating outline's rail: heading ticks beside the text that open into a
// card, with its tool row, menus, states, dragging and section drag.

import { ArrowUpToLine, ListTree, Pin } from 'lucide';
import { pairText } from '../../../i18n/texts';
import { icon, registerIcons } from '../../../ui/icons';
import type { DocumentHeading, OutlineContext } from '../context';
import { PopupMenu, type MenuItem } from './menu';
import { itemLevel, moveSection, outlineCopyText, sampleIndices } from './sections';
import { clampPosition, initialRailState, openWidth, RAIL_STATE_KEY, readRailState, waveAt, type RailState } from './state';
import { el } from '../../../ui/dom';

export interface RailPreferences {
  position: 'left' | 'right';
  tickLevel: boolean;
  hover: 'panel' | 'tip';
  collapsed: string;
  wrap: boolean;
}

export interface RailOptions {
  ctx: OutlineContext;
  prefs: RailPreferences;
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
  coarse: boolean;
  /** Stores one outline preference in the application's preferences. */
  setPreference(key: string, value: unknown): void;
}


registerIcons({ pin: Pin, 'arrow-up-to-line': ArrowUpToLine, 'list-tree': ListTree });

const MENU_GAP_MS = 500;
const TIP_DELAY_MS = 100;
const TIP_HIDE_MS = 80;
const HOVER_OPEN_MS = 160;
const HOVER_CLOSE_MS = 180;
const DRAG_START_PX = 5;
const ICON_PREVIEW_MS = 360;
const ICON_PREVIEW_CLOSE_MS = 220;
const LONG_PRESS_MS = 550;
const TOUCH_SLOP_PX = 8;
const TOUCH_TIP_MS = 900;

export class OutlineRail {
  readonly element: HTMLElement;
  private readonly toolbar: HTMLElement;
  private readonly panel: HTMLElement;
  private readonly tip: HTMLElement;
  private readonly launcher: HTMLButtonElement;
  private readonly doc: Document;
  private state: RailState;
  private autoClosed: boolean;
  private hoverPanel = false;
  private iconPreview = false;
  private touching = false;
  private headings: DocumentHeading[] = [];
  private indices: number[] = [];
  private items: HTMLButtonElement[] = [];
  private readonly menu: PopupMenu;
  private lastMenu = 0;
  private timers = new Map<string, ReturnType<typeof setTimeout>>();
  private frame = 0;
  private pointerY: number | null = null;
  private readonly cleanup: (() => void)[] = [];

  constructor(readonly host: HTMLElement, readonly options: RailOptions) {
    this.doc = host.ownerDocument;
    this.menu = new PopupMenu(this.doc);
    const initial = initialRailState(readRailState(options.storage), options.prefs.collapsed, options.coarse);
    this.autoClosed = initial.autoClosed;
    this.state = { pinned: initial.pinned, closed: initial.closed, hidden: initial.hidden, left: initial.left, top: initial.top };

    this.element = el(this.doc, 'nav', 'outline-rail');
    this.element.setAttribute('aria-label', pairText('文档大纲', 'Document outline'));
    this.element.tabIndex = 0;
    this.toolbar = this.buildToolbar();
    this.panel = el(this.doc, 'div', 'outline-rail-panel');
    this.tip = el(this.doc, 'div', 'outline-rail-tip');
    this.tip.hidden = true;
    this.launcher = el(this.doc, 'button', 'outline-rail-launcher') as HTMLButtonElement;
    this.launcher.type = 'button';
    this.launcher.append(icon('list-tree', 16));
    this.launcher.title = pairText('展开大纲', 'Expand outline');
    this.launcher.setAttribute('aria-label', this.launcher.title);
    this.element.append(this.toolbar, this.panel, this.tip, this.launcher);
    host.append(this.element);
    this.bindEvents();
    this.applyClasses();
    this.applyPosition();
    // The work area moves and resizes with the window and the side panels; an unpinned rail follows.
    if (typeof ResizeObserver === 'function') {
      const observer = new ResizeObserver(() => {
        if (!this.state.pinned || this.state.left === null || this.state.top === null) this.applyPosition();
      });
      observer.observe(host);
      this.cleanup.push(() => observer.disconnect());
    }
  }

  /** A tool button showing a text, or the named icon (`icon:<name>`). */
  private button(className: string, text: string, title: string, run: () => void): HTMLButtonElement {
    const b = el(this.doc, 'button', className);
    b.type = 'button';
    if (text.startsWith('icon:')) b.append(icon(text.slice(5), 14));
    else b.textContent = text;
    b.title = title;
    b.setAttribute('aria-label', title);
    b.addEventListener('click', (event) => {
      event.stopPropagation();
      run();
    });
    return b;
  }

  private buildToolbar(): HTMLElement {
    const bar = el(this.doc, 'div', 'outline-toolbar');
    bar.setAttribute('role', 'toolbar');
    bar.setAttribute('aria-label', pairText('大纲操作', 'Outline actions'));
    const grip = this.button('outline-tool-grip', '⠿', pairText('拖动大纲', 'Drag outline'), () => {});
    grip.addEventListener('pointerdown', (event) => this.startDrag(event, 0));
    const form = this.button('outline-tool-form', pairText('形态', 'Form'), pairText('切换刻度 / 图标 / 面板', 'Switch ticks / icon / panel'), () => {
      const r = form.getBoundingClientRect();
      this.openMenu(r.left, r.bottom, this.formMenu());
    });
    bar.append(
      grip, form,
      this.button('outline-tool-pin', 'icon:pin', pairText('固定大纲', 'Pin outline'), () => this.pin(!this.state.pinned)),
      this.button('outline-tool-top', 'icon:arrow-up-to-line', pairText('滚动到顶部', 'Scroll to top'), () => this.options.ctx.active.scrollTo(0)),
      this.button('outline-tool-bottom', 'icon:arrow-down-to-line', pairText('滚动到底部', 'Scroll to bottom'), () => this.options.ctx.active.scrollTo(this.options.ctx.active.text().length)),
      this.button('outline-tool-copy', 'icon:copy', pairText('复制大纲', 'Copy outline'), () => void this.copyOutline()),
      this.button('outline-tool-close', 'icon:x', pairText('关闭大纲', 'Close outline'), () => this.close()),
    );
    return bar;
  }

  // ---- headings -------------------------------------------------------------------

  /** Rebuilds the items from the active note's headings. */
  rebuild(): void {
    // The editor may have appeared since the rail was placed: place it below the bars once.
    // A rail that could not be measured yet (an editor at no size) has no place of its own either.
    if (!this.watchedScroller?.isConnected || !this.element.style.top) this.applyPosition();
    this.headings = this.options.ctx.active.headings();
    this.indices = sampleIndices(this.headings.length);
    const lowest = Math.min(...this.headings.map((h) => h.level));
    this.items = this.indices.map((index, k) => {
      const h = this.headings[index]!;
      const { n, rank } = itemLevel(h.level, lowest);
      const item = el(this.doc, 'button', `outline-rail-item lv-${n}${h.level <= 2 ? ' strong' : ''}`);
      item.type = 'button';
      item.dataset.level = String(h.level);
      item.dataset.rank = String(rank);
      item.dataset.pos = String(h.pos);
      item.dataset.index = String(k);
      const label = h.text || pairText('（无标题）', '(untitled)');
      item.setAttribute('aria-label', label);
      const tick = el(this.doc, 'span', 'outline-rail-tick');
      const text = el(this.doc, 'span', 'outline-rail-text');
      text.textContent = label;
      const level = el(this.doc, 'span', 'outline-rail-level');
      level.textContent = `H${h.level}`;
      item.append(tick, text, level);
      return item;
    });
    this.panel.replaceChildren(...this.items);
    this.applyClasses();
    this.measureWidth();
    this.markActive();
  }

  private measureWidth(): void {
    const canvas = this.doc.createElement('canvas');
    const context = canvas.getContext?.('2d');
    const win = this.doc.defaultView;
    const widths = this.items.map((item) => {
      const text = item.querySelector('.outline-rail-text')!;
      let width = (text.textContent ?? '').length * 7;
      if (context && win) {
        context.font = win.getComputedStyle(text).font || '13px sans-serif';
        width = context.measureText(text.textContent ?? '').width;
      }
      return { width, n: Number(/lv-(\d)/.exec(item.className)![1]) };
    });
    this.element.style.setProperty('--outline-open-width', `${openWidth(widths, win?.innerWidth ?? 1280, this.options.coarse)}px`);
  }

  /** Marks the last heading at or before the scroll position. */
  markActive(): void {
    const pos = this.options.ctx.active.scrollPos();
    let active: HTMLButtonElement | null = null;
    for (const item of this.items) {
      if (Number(item.dataset.pos) <= pos) active = item;
      else break;
    }
    for (const item of this.items) {
      const on = item === active;
      item.classList.toggle('active', on);
      item.querySelector('.outline-rail-tick')!.classList.toggle('active', on);
      if (on) item.setAttribute('aria-current', 'location');
      else item.removeAttribute('aria-current');
    }
    if (active && this.isOpen()) {
      const top = active.offsetTop - this.panel.scrollTop;
      if (top < 0 || top > this.panel.clientHeight - active.offsetHeight) this.panel.scrollTop = active.offsetTop - this.panel.clientHeight / 2;
    }
  }

  async copyOutline(): Promise<void> {
    const all = this.options.ctx.active.headings();
    if (!all.length) {
      this.options.ctx.ui.notice(pairText('当前文档没有标题', 'No headings in this document'));
      return;
    }
    await this.options.ctx.ui.copy(outlineCopyText(all));
    this.options.ctx.ui.notice(pairText('大纲已复制', 'Outline copied'), { kind: 'success', timeout: 1500 });
  }

  // ---- states ---------------------------------------------------------------------

  isOpen(): boolean {
    return (this.state.pinned && !this.state.closed) || this.hoverPanel || this.iconPreview;
  }

  private save(): void {
    try {
      this.options.storage.setItem(RAIL_STATE_KEY, JSON.stringify(this.state));
    } catch {
      // the state only lives until the next start
    }
  }

  pin(on: boolean): void {
    this.autoClosed = false;
    this.hoverPanel = false;
    this.iconPreview = false;
    this.state.pinned = on;
    this.state.closed = false;
    if (!on) {
      this.state.left = null;
      this.state.top = null;
    }
    this.save();
    this.applyClasses();
    this.applyPosition();
  }

  close(): void {
    if (this.hoverPanel || this.iconPreview) {
      this.hoverPanel = false;
      this.iconPreview = false;
      this.applyClasses();
      return;
    }
    if (!this.state.pinned || this.state.closed) return;
    this.state.closed = true;
    this.save();
    this.applyClasses();
  }

  collapseToIcon(): void {
    if (!this.state.pinned) this.pin(true);
    this.close();
  }

  hide(): void {
    this.state.hidden = true;
    this.save();
    this.applyClasses();
  }

  show(): void {
    if (!this.state.hidden) return;
    this.state.hidden = false;
    this.save();
    this.rebuild();
  }

  get hidden(): boolean {
    return this.state.hidden;
  }

  get pinned(): boolean {
    return this.state.pinned;
  }

  reopen(): void {
    this.state.pinned = true;
    this.state.closed = false;
    this.autoClosed = false;
    this.save();
    this.applyClasses();
    this.applyPosition();
  }

  setViewHidden(hidden: boolean): void {
    this.element.classList.toggle('view-hidden', hidden);
  }

  private applyClasses(): void {
    const c = this.element.classList;
    c.toggle('is-left', this.options.prefs.position === 'left');
    c.toggle('is-right', this.options.prefs.position !== 'left');
    c.toggle('empty', this.headings.length === 0);
    c.toggle('too-few', this.headings.length <= 8);
    c.toggle('tick-level', this.options.prefs.tickLevel);
    c.toggle('open', this.isOpen());
    c.toggle('pinned', this.state.pinned);
    c.toggle('closed', this.state.pinned && this.state.closed);
    c.toggle('auto-closed', this.autoClosed);
    c.toggle('hidden', this.state.hidden);
    c.toggle('is-hover-panel', this.hoverPanel);
    c.toggle('is-icon-preview', this.iconPreview);
    c.toggle('no-wrap', !this.options.prefs.wrap);
  }

  private applyPosition(): void {
    const { left, top } = this.state;
    if (left === null || top === null || !this.state.pinned) {
      const place = this.besideText();
      this.element.style.top = place ? `${place.top}px` : '';
      this.element.style.left = place && this.options.prefs.position === 'left' ? `${place.left}px` : '';
      this.element.style.right = place && this.options.prefs.position !== 'left' ? `${place.right}px` : '';
      return;
    }
    const hostRect = this.host.getBoundingClientRect();
    const rect = this.element.getBoundingClientRect();
    const at = clampPosition(left, top, rect, hostRect);
    this.element.style.left = `${at.left}px`;
    this.element.style.top = `${at.top}px`;
  }

  private watchedScroller: HTMLElement | null = null;

  /**
   * Where an undragged rail sits: beside the text, a little below its top, so the bars over the
   * editor (toolbars, notices) and the side panels never cover it or are covered by it. Follows
   * the text as those come and go.
   */
  private besideText(): { top: number; left: number; right: number } | null {
    const scroller = this.host.querySelector<HTMLElement>('.cm-scroller');
    if (!scroller) return null;
    if (scroller !== this.watchedScroller && typeof ResizeObserver === 'function') {
      this.watchedScroller = scroller;
      const observer = new ResizeObserver(() => {
        if (!this.state.pinned || this.state.left === null || this.state.top === null) this.applyPosition();
      });
      observer.observe(scroller);
      this.cleanup.push(() => observer.disconnect());
    }
    const text = scroller.getBoundingClientRect();
    // Offsets count from the box the rail is positioned in, which may lie outside the host. A rail
    // not drawn at the moment (no headings yet, another view) has no offset parent: its box is then
    // the nearest positioned ancestor, the same one it will have once it shows.
    const frame = this.element.offsetParent instanceof HTMLElement ? this.element.offsetParent : positionedBox(this.host);
    const host = frame.getBoundingClientRect();
    if (text.width === 0 && text.height === 0) return null;
    return {
      top: Math.max(0, Math.round(text.top - host.top + 16)),
      left: Math.max(0, Math.round(text.left - host.left + 6)),
      right: Math.max(0, Math.round(host.right - text.right + 10)),
    };
  }

  // ---- pointer --------------------------------------------------------------------

  private later(name: string, ms: number, run: () => void): void {
    const old = this.timers.get(name);
    if (old) clearTimeout(old);
    this.timers.set(name, setTimeout(() => {
      this.timers.delete(name);
      run();
    }, ms));
  }

  private cancel(name: string): void {
    const old = this.timers.get(name);
    if (old) clearTimeout(old);
    this.timers.delete(name);
  }

  private itemOf(target: EventTarget | null): HTMLButtonElement | null {
    return target instanceof Element ? target.closest<HTMLButtonElement>('.outline-rail-item') : null;
  }

  private headingIndexOf(item: HTMLButtonElement): number {
    return this.indices[Number(item.dataset.index)]!;
  }

  private bindEvents(): void {
    const on = <K extends keyof HTMLElementEventMap>(target: HTMLElement | Document, type: K, listener: (event: HTMLElementEventMap[K]) => void) => {
      target.addEventListener(type, listener as EventListener);
      this.cleanup.push(() => target.removeEventListener(type, listener as EventListener));
    };
    on(this.panel, 'mousedown', (event) => {
      const item = this.itemOf(event.target);
      if (!item || event.button !== 0 || this.touching) return;
      event.preventDefault();
      this.options.ctx.active.jumpTo(Number(item.dataset.pos));
    });
    on(this.panel, 'pointerdown', (event) => (this.touching = event.pointerType === 'touch'));
    on(this.panel, 'pointerdown', (event) => {
      const item = this.itemOf(event.target);
      if (item && event.button === 0 && event.pointerType !== 'touch') this.watchSectionDrag(event, item);
    });
    on(this.panel, 'keydown', (event) => {
      const item = this.itemOf(event.target);
      if (!item || (event.key !== 'Enter' && event.key !== ' ')) return;
      event.preventDefault();
      event.stopPropagation();
      this.options.ctx.active.jumpTo(Number(item.dataset.pos));
    });
    on(this.panel, 'pointermove', (event) => {
      this.pointerY = event.clientY;
      if (!this.isOpen() && this.options.prefs.hover === 'tip') this.scheduleWave();
      const item = this.itemOf(event.target);
      this.cancel('tip-hide');
      if (!item || this.isOpen()) return;
      if (this.options.prefs.hover === 'panel') {
        if (!this.state.pinned && !this.state.hidden && this.headings.length) this.later('hover-open', HOVER_OPEN_MS, () => {
          this.hoverPanel = true;
          this.applyClasses();
        });
        return;
      }
      this.later('tip', TIP_DELAY_MS, () => this.showTip(item));
    });
    on(this.element, 'pointerleave', () => {
      this.pointerY = null;
      this.scheduleWave();
      this.cancel('tip');
      this.cancel('hover-open');
      this.later('tip-hide', TIP_HIDE_MS, () => (this.tip.hidden = true));
      if (this.hoverPanel) this.later('hover-close', HOVER_CLOSE_MS, () => {
        if (this.element.matches(':hover') || this.element.contains(this.doc.activeElement) || this.menu.isOpen()) return;
        this.hoverPanel = false;
        this.applyClasses();
      });
    });
    on(this.element, 'pointerenter', () => this.cancel('hover-close'));
    on(this.element, 'contextmenu', (event) => {
      event.preventDefault();
      this.openMenu(event.clientX, event.clientY, this.contextMenu());
    });
    on(this.element, 'keydown', (event) => {
      if (event.key === 'Escape') {
        if (this.iconPreview) this.iconPreview = false;
        else if (this.hoverPanel) this.hoverPanel = false;
        else if (this.state.pinned && !this.state.closed) this.pin(false);
        else this.close();
        this.applyClasses();
        this.element.blur();
      } else if (event.key === 'Enter' && event.target === this.element) {
        this.pin(!this.state.pinned);
      }
    });
    on(this.launcher, 'pointerenter', () => {
      if (!this.state.closed) return;
      this.later('icon-preview', ICON_PREVIEW_MS, () => {
        this.iconPreview = true;
        this.applyClasses();
      });
    });
    on(this.element, 'pointerleave', () => {
      this.cancel('icon-preview');
      if (this.iconPreview) this.later('icon-preview-close', ICON_PREVIEW_CLOSE_MS, () => {
        if (this.element.contains(this.doc.activeElement)) return;
        this.iconPreview = false;
        this.applyClasses();
      });
    });
    on(this.element, 'pointerenter', () => this.cancel('icon-preview-close'));
    this.bindTouch(on);
    let launcherDragged = 0;
    on(this.launcher, 'pointerdown', (event) => this.startDrag(event, 4, () => (launcherDragged = Date.now())));
    on(this.launcher, 'click', () => {
      if (Date.now() - launcherDragged < 400) return;
      this.reopen();
    });
    on(this.doc, 'mousedown', (event) => {
      if (!(event.target instanceof Node && this.menu.contains(event.target))) this.closeMenu();
      if (this.hoverPanel && !(event.target instanceof Node && this.element.contains(event.target))) {
        this.hoverPanel = false;
        this.applyClasses();
      }
    });
  }

  /**
   * Touch on the items: a press shows the item's tip, sliding shows another's, holding
   * opens the menu, and a release without a long press jumps there.
   */
  private bindTouch(on: <K extends keyof HTMLElementEventMap>(target: HTMLElement | Document, type: K, listener: (event: HTMLElementEventMap[K]) => void) => void): void {
    let start: { x: number; y: number; item: HTMLButtonElement } | null = null;
    let longPress = false;
    on(this.panel, 'pointerdown', (event) => {
      const item = this.itemOf(event.target);
      if (event.pointerType !== 'touch' || !item) return;
      start = { x: event.clientX, y: event.clientY, item };
      longPress = false;
      this.showTip(item);
      this.later('long-press', LONG_PRESS_MS, () => {
        longPress = true;
        this.openMenu(event.clientX, event.clientY, this.contextMenu());
      });
    });
    on(this.panel, 'pointermove', (event) => {
      if (event.pointerType !== 'touch' || !start) return;
      if (Math.hypot(event.clientX - start.x, event.clientY - start.y) > TOUCH_SLOP_PX) this.cancel('long-press');
      const item = this.itemOf(this.doc.elementFromPoint?.(event.clientX, event.clientY) ?? null);
      if (item && item !== start.item) {
        start.item = item;
        this.showTip(item);
      }
    });
    on(this.panel, 'pointerup', (event) => {
      if (event.pointerType !== 'touch' || !start) return;
      this.cancel('long-press');
      if (!longPress) this.options.ctx.active.jumpTo(Number(start.item.dataset.pos));
      start = null;
      this.later('tip-hide', TOUCH_TIP_MS, () => (this.tip.hidden = true));
    });
  }

  private showTip(item: HTMLButtonElement): void {
    this.tip.textContent = item.getAttribute('aria-label');
    this.tip.style.top = `${item.offsetTop - this.panel.scrollTop}px`;
    this.tip.hidden = false;
  }

  /** The tick wave: items near the pointer swell, by their centres assuming equal rows. */
  private scheduleWave(): void {
    if (this.frame) return;
    const win = this.doc.defaultView;
    const run = () => {
      this.frame = 0;
      const first = this.items[0];
      if (!first) return;
      const rowHeight = first.offsetHeight || 4;
      const top = this.panel.getBoundingClientRect().top - this.panel.scrollTop + first.offsetTop;
      this.items.forEach((item, i) => {
        const centre = top + rowHeight * (i + 0.5);
        const v = this.pointerY === null ? 0 : waveAt(Math.abs(centre - this.pointerY));
        const old = Number(item.style.getPropertyValue('--wave') || 0);
        if (Math.abs(old - v) < 0.002 && v !== 0) return;
        if (v === 0 && old === 0) return;
        item.style.setProperty('--wave', v.toFixed(3));
      });
    };
    this.frame = win?.requestAnimationFrame(run) ?? 0;
  }

  /** Drags the rail by the grip (while open and pinned) or the launcher (after `threshold` px). */
  private startDrag(event: PointerEvent, threshold: number, onMoved?: () => void): void {
    if (event.button !== 0) return;
    const byGrip = threshold === 0;
    if (byGrip && !(this.state.pinned && !this.state.closed)) return;
    const startX = event.clientX;
    const startY = event.clientY;
    const rect = this.element.getBoundingClientRect();
    const hostRect = this.host.getBoundingClientRect();
    let moved = false;
    const move = (e: PointerEvent) => {
      if (!moved && Math.hypot(e.clientX - startX, e.clientY - startY) < Math.max(threshold, 1)) return;
      moved = true;
      const at = clampPosition(rect.left - hostRect.left + e.clientX - startX, rect.top - hostRect.top + e.clientY - startY, rect, hostRect);
      this.state.left = at.left;
      this.state.top = at.top;
      this.element.style.left = `${at.left}px`;
      this.element.style.top = `${at.top}px`;
    };
    const up = () => {
      this.doc.removeEventListener('pointermove', move);
      this.doc.removeEventListener('pointerup', up);
      if (!moved) return;
      onMoved?.();
      this.save();
    };
    this.doc.addEventListener('pointermove', move);
    this.doc.addEventListener('pointerup', up);
  }

  /** Moves a whole section when an item is dragged onto another. */
  private watchSectionDrag(event: PointerEvent, source: HTMLButtonElement): void {
    const startY = event.clientY;
    let dragging = false;
    const move = (e: PointerEvent) => {
      if (!dragging && Math.abs(e.clientY - startY) < DRAG_START_PX) return;
      dragging = true;
      this.element.classList.add('is-dragging-section');
    };
    const up = (e: PointerEvent) => {
      this.doc.removeEventListener('pointermove', move);
      this.doc.removeEventListener('pointerup', up);
      this.element.classList.remove('is-dragging-section');
      if (!dragging) return;
      const target = this.itemOf(this.doc.elementFromPoint?.(e.clientX, e.clientY) ?? null);
      if (!target || target === source) return;
      const rect = target.getBoundingClientRect();
      this.dropSection(this.headingIndexOf(source), this.headingIndexOf(target), e.clientY > rect.top + rect.height / 2);
    };
    this.doc.addEventListener('pointermove', move);
    this.doc.addEventListener('pointerup', up);
  }

  /** Section drag over the full heading list (rail items only name their heading). */
  dropSection(from: number, target: number, after: boolean): boolean {
    const { ctx } = this.options;
    const text = ctx.active.text();
    const result = moveSection(text, ctx.active.headings(), from, target, after);
    if ('error' in result) {
      if (result.error === 'inside') ctx.ui.notice(pairText('无法移动到自身内部', 'Cannot move a section inside itself'));
      return false;
    }
    ctx.active.replaceRange(0, text.length, result.text);
    ctx.active.jumpTo(result.start);
    return true;
  }

  // ---- menus ----------------------------------------------------------------------

  private formMenu(): MenuItem[] {
    const current = this.state.pinned && this.state.closed ? 'icon' : this.state.pinned ? 'panel' : 'rail';
    return [
      { label: pairText('刻度', 'Ticks'), checked: current === 'rail', run: () => this.chooseForm('rail') },
      { label: pairText('图标', 'Icon'), checked: current === 'icon', run: () => this.chooseForm('icon') },
      { label: pairText('面板', 'Panel'), checked: current === 'panel', run: () => this.pin(true) },
    ];
  }

  private chooseForm(form: 'rail' | 'icon'): void {
    if (form === 'rail') this.pin(false);
    else this.collapseToIcon();
    try {
      this.options.storage.removeItem(RAIL_STATE_KEY);
    } catch {
      // nothing stored to remove
    }
    this.options.setPreference('outlineCollapsed', form);
  }

  private contextMenu(): MenuItem[] {
    const p = this.options.prefs;
    const wrap: MenuItem = { label: pairText('标题换行', 'Wrap headings'), checked: p.wrap, run: () => this.options.setPreference('outlineWrapTitles', !p.wrap) };
    const form: MenuItem = { label: pairText('形态', 'Form'), run: () => this.openMenu(this.lastX, this.lastY, this.formMenu(), true) };
    if (this.state.pinned && this.state.closed) {
      return [
        { label: pairText('展开卡片', 'Open card'), run: () => this.reopen() },
        { label: pairText('收成刻度条', 'Use ticks'), run: () => this.pin(false) },
        form, wrap, { label: '', separator: true },
        { label: pairText('关闭大纲', 'Close outline'), run: () => this.hide() },
      ];
    }
    const open = this.isOpen();
    const items: MenuItem[] = [
      { label: pairText('复制', 'Copy'), run: () => void this.copyOutline() },
      { label: open ? pairText('取消固定', 'Unpin') : pairText('固定', 'Pin'), run: () => this.pin(!open) },
    ];
    if (!open) {
      items.push(p.position === 'left'
        ? { label: pairText('移到右侧', 'Move right'), run: () => this.options.setPreference('outlinePosition', 'right') }
        : { label: pairText('移到左侧', 'Move left'), run: () => this.options.setPreference('outlinePosition', 'left') });
    } else {
      items.push({ label: pairText('收成刻度条', 'Use ticks'), run: () => this.pin(false) });
    }
    items.push({ label: pairText('收成悬浮', 'To floating'), run: () => this.collapseToIcon() }, form);
    if (!open) {
      items.push(
        { label: pairText('等长刻度', 'Uniform ticks'), checked: !p.tickLevel, run: () => this.options.setPreference('outlineTickLength', 'uniform') },
        { label: pairText('按标题层级', 'By heading level'), checked: p.tickLevel, run: () => this.options.setPreference('outlineTickLength', 'level') },
        { label: '', separator: true },
        { label: pairText('显示标题', 'Show heading'), checked: p.hover === 'tip', run: () => this.options.setPreference('outlineHover', 'tip') },
        { label: pairText('展开面板', 'Open panel'), checked: p.hover === 'panel', run: () => this.options.setPreference('outlineHover', 'panel') },
      );
    }
    items.push(
      wrap, { label: '', separator: true },
      { label: pairText('回到顶部', 'Top'), run: () => this.options.ctx.active.scrollTo(0) },
      { label: pairText('到底部', 'Bottom'), run: () => this.options.ctx.active.scrollTo(this.options.ctx.active.text().length) },
      { label: '', separator: true },
      { label: pairText('关闭', 'Close'), run: () => this.hide() },
    );
    return items;
  }

  private lastX = 0;
  private lastY = 0;

  private openMenu(x: number, y: number, items: MenuItem[], replacing = false): void {
    const now = Date.now();
    if (!replacing && now - this.lastMenu < MENU_GAP_MS) return;
    this.lastMenu = now;
    this.lastX = x;
    this.lastY = y;
    this.menu.open(x, y, items);
  }

  private closeMenu(): void {
    this.menu.close();
  }

  destroy(): void {
    for (const run of this.cleanup) run();
    for (const timer of this.timers.values()) clearTimeout(timer);
    if (this.frame) this.doc.defaultView?.cancelAnimationFrame(this.frame);
    this.closeMenu();
    this.element.remove();
  }
}

/** The box an absolutely positioned child of `element` is placed in. */
function positionedBox(element: HTMLElement): HTMLElement {
  const view = element.ownerDocument.defaultView;
  for (let node: HTMLElement | null = element; node; node = node.parentElement) {
    if (view?.getComputedStyle(node).position !== 'static') return node;
  }
  return element.ownerDocument.documentElement;
}
