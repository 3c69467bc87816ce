// The tab bar of one editor pane: the history button, the strip of document tabs (pinned
// ones first), the "more tabs" list when the strip overflows and the new-tab button. Tabs
// activate on click or Enter/Space, close on the "×" or a middle click, and reorder by
// dragging.
import type { OpenDocument } from '../documents';
import { uiText } from '../i18n/texts';
import { FileX, History, ListTree, Pin } from 'lucide';
import { icon, registerIcons } from '../ui/icons';
import type { MenuAnchor, MenuItem } from '../ui/menu';
import { relativeLabel } from '../documents';

registerIcons({ history: History, pin: Pin, 'list-tree': ListTree, 'file-x': FileX });

const DRAG_START_PX = 5;
const AUTO_SCROLL_EDGE_PX = 24;
const AUTO_SCROLL_STEP_PX = 12;
const OUTSIDE_SLACK_PX = 8;
const SCROLL_MARGIN_PX = 16;
const NARROW_WINDOW_PX = 760;

export interface TabDetail {
  label?: string;
  title?: string;
}

/** What the tab bar asks of the application. */
export interface TabBarOptions {
  getDocs(): OpenDocument[];
  getActiveId(): string | null;
  displayName(doc: OpenDocument): string;
  isDirty(doc: OpenDocument): boolean;
  activate(doc: OpenDocument): void;
  close(doc: OpenDocument): void;
  newTab(): void;
  reorder(doc: OpenDocument, index: number): void;
  contextMenu(doc: OpenDocument, anchor: MenuAnchor): void;
  stripMenu?(anchor: MenuAnchor): void;
  detail?(doc: OpenDocument): TabDetail | null;
  isOutline?(doc: OpenDocument): boolean;
  isLocked?(doc: OpenDocument): boolean;
  lockLabel?(doc: OpenDocument): string;
  /** Another program deleted the document's file; the tab says so. */
  isDeleted?(doc: OpenDocument): boolean;
  isPinned(doc: OpenDocument): boolean;
  onTogglePin?(doc: OpenDocument): void;
  openHistory?(anchor: HTMLElement): void;
  openMenu?(items: MenuItem[], anchor: MenuAnchor): void;
  /** A tab dragged outside its strip: the pointer position, for drop zones elsewhere. */
  onDragMove?(doc: OpenDocument, x: number, y: number): void;
  /** Drop outside the strip; true when someone else took it. */
  onDragEnd?(doc: OpenDocument, x: number, y: number): boolean;
  onDragCancel?(doc: OpenDocument): void;
  now?(): number;
}

/** The tab's name: the detail's label, else the note name without its extension. */
export function tabName(doc: OpenDocument, displayName: string, detail: TabDetail | null | undefined): string {
  if (detail?.label) return detail.label;
  if (doc.location.kind === 'attachment') return displayName;
  return displayName.replace(/\.(md|markdown|txt)$/i, '');
}

/** Pinned tabs first, the rest in their order. */
export function orderTabs(docs: readonly OpenDocument[], isPinned: (doc: OpenDocument) => boolean): OpenDocument[] {
  return [...docs.filter(isPinned), ...docs.filter((d) => !isPinned(d))];
}

export interface TabBox {
  left: number;
  width: number;
}

/**
 * Where a dragged tab lands among the boxes of the strip's tabs (the dragged one included at
 * `from`): before the tab under the pointer when left of its middle, else after it. Outside
 * the strip's span the first or last place. Answers the index in the list without the tab.
 */
export function dropIndex(boxes: readonly TabBox[], from: number, x: number): { index: number; target: number; after: boolean } | null {
  if (!boxes.length) return null;
  let target = boxes.findIndex((b) => x >= b.left && x < b.left + b.width);
  if (target < 0) target = x < boxes[0]!.left ? 0 : boxes.length - 1;
  const box = boxes[target]!;
  const after = x >= box.left + box.width / 2;
  let index = target + (after ? 1 : 0);
  if (from >= 0 && from < index) index--;
  return { index, target, after };
}

export class TabBar {
  readonly element: HTMLElement;
  readonly strip: HTMLElement;
  private readonly more: HTMLButtonElement;
  private readonly tabs = new Map<string, HTMLElement>();
  private swallowClick = false;
  private dragCleanup: (() => void) | null = null;

  constructor(
    private readonly doc: Document,
    private readonly options: TabBarOptions,
  ) {
    this.element = doc.createElement('div');
    this.element.className = 'tabbar';
    const history = this.button('tabbar-history', uiText('tab.history', 'History'), 'history');
    history.addEventListener('click', () => options.openHistory?.(history));
    if (!options.openHistory) history.hidden = true;
    this.strip = doc.createElement('div');
    this.strip.className = 'tabbar-strip';
    this.strip.setAttribute('role', 'tablist');
    this.strip.addEventListener('contextmenu', (event) => {
      if (event.target !== this.strip) return;
      event.preventDefault();
      options.stripMenu?.({ x: event.clientX, y: event.clientY });
    });
    this.more = this.button('tabbar-more', uiText('tab.more', 'More tabs'), 'chevron-down');
    this.more.hidden = true;
    this.more.addEventListener('click', () => this.openMoreList());
    const add = this.button('tabbar-add', uiText('tab.new', 'Blank page'), 'plus');
    add.addEventListener('click', () => options.newTab());
    this.element.append(history, this.strip, this.more, add);
    doc.defaultView?.addEventListener('resize', () => this.updateOverflow());
  }

  private button(className: string, label: string, iconName: string): HTMLButtonElement {
    const button = this.doc.createElement('button');
    button.type = 'button';
    button.className = className;
    button.title = label;
    button.setAttribute('aria-label', label);
    button.append(icon(iconName, 14));
    return button;
  }

  /** The tabs in display order. */
  ordered(): OpenDocument[] {
    return orderTabs(this.options.getDocs(), (d) => this.options.isPinned(d));
  }

  /** Draws the tabs again, reusing the elements of tabs still open. */
  render(): void {
    const list = this.ordered();
    const keep = new Set(list.map((d) => d.id));
    for (const [id, el] of this.tabs) {
      if (keep.has(id)) continue;
      el.remove();
      this.tabs.delete(id);
    }
    list.forEach((doc, i) => {
      let el = this.tabs.get(doc.id);
      if (!el) {
        el = this.createTab(doc);
        this.tabs.set(doc.id, el);
      }
      this.fill(el, doc);
      if (this.strip.children[i] !== el) this.strip.insertBefore(el, this.strip.children[i] ?? null);
    });
    this.setActive();
    this.updateOverflow();
  }

  /** Marks the active tab and scrolls it into view. */
  setActive(): void {
    const activeId = this.options.getActiveId();
    for (const [id, el] of this.tabs) {
      const on = id === activeId;
      el.classList.toggle('active', on);
      el.setAttribute('aria-selected', String(on));
      el.tabIndex = on ? 0 : -1;
    }
    const el = activeId ? this.tabs.get(activeId) : undefined;
    if (el) this.scrollIntoView(el);
  }

  /** Redraws one tab (its dirty mark, name, lock). */
  update(doc: OpenDocument): void {
    const el = this.tabs.get(doc.id);
    if (el) this.fill(el, doc);
    else this.render();
  }

  /** Activates the tab `step` places away, wrapping around. */
  cycle(step: number): void {
    const list = this.ordered();
    if (list.length < 2) return;
    const at = Math.max(0, list.findIndex((d) => d.id === this.options.getActiveId()));
    const next = list[(((at + step) % list.length) + list.length) % list.length]!;
    this.options.activate(next);
  }

  /** Activates the tab at the 0-based index (ignored when there is none). */
  jump(index: number): void {
    const doc = this.ordered()[index];
    if (doc) this.options.activate(doc);
  }

  private scrollIntoView(el: HTMLElement): void {
    const strip = this.strip;
    const width = this.doc.defaultView?.innerWidth ?? Infinity;
    if (width <= NARROW_WINDOW_PX) {
      strip.scrollLeft = 0;
      return;
    }
    const left = el.offsetLeft - strip.offsetLeft;
    if (left - SCROLL_MARGIN_PX < strip.scrollLeft) strip.scrollLeft = Math.max(0, left - SCROLL_MARGIN_PX);
    else if (left + el.offsetWidth + SCROLL_MARGIN_PX > strip.scrollLeft + strip.clientWidth) {
      strip.scrollLeft = left + el.offsetWidth + SCROLL_MARGIN_PX - strip.clientWidth;
    }
  }

  private updateOverflow(): void {
    // An empty strip cannot overflow: reading its widths would force a layout of the whole
    // page, the first one of the start, while the shell is still being built.
    const overflow = this.tabs.size > 0 && this.strip.scrollWidth > this.strip.clientWidth + 1;
    this.element.classList.toggle('compact', overflow);
    this.more.hidden = !overflow;
  }

  private openMoreList(): void {
    const activeId = this.options.getActiveId();
    const items: MenuItem[] = this.ordered().map((doc) => ({
      label: tabName(doc, this.options.displayName(doc), this.options.detail?.(doc)),
      checked: doc.id === activeId,
      run: () => this.options.activate(doc),
    }));
    this.options.openMenu?.(items, this.more);
  }

  private createTab(doc: OpenDocument): HTMLElement {
    const el = this.doc.createElement('div');
    el.className = 'tab';
    el.dataset.id = doc.id;
    el.setAttribute('role', 'tab');
    const find = () => this.options.getDocs().find((d) => d.id === el.dataset.id) ?? null;
    el.addEventListener('click', (event) => {
      if (this.swallowClick) {
        this.swallowClick = false;
        return;
      }
      const target = event.target as Element;
      const open = find();
      if (!open) return;
      if (target.closest('.tab-close')) this.options.close(open);
      else if (target.closest('.tab-pin')) this.options.onTogglePin?.(open);
      else this.options.activate(open);
    });
    el.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      const open = find();
      if (open) this.options.activate(open);
    });
    el.addEventListener('auxclick', (event) => {
      if (event.button !== 1) return;
      event.preventDefault();
      const open = find();
      if (open && !this.options.isPinned(open)) this.options.close(open);
    });
    el.addEventListener('mousedown', (event) => {
      if (event.button === 1) event.preventDefault();
      if (event.button !== 0 || (event.target as Element).closest('.tab-close')) return;
      const open = find();
      if (open && !this.options.isPinned(open)) this.startDrag(open, el, event);
    });
    el.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      const open = find();
      if (open) this.options.contextMenu(open, { x: event.clientX, y: event.clientY });
    });
    return el;
  }

  private fill(el: HTMLElement, doc: OpenDocument): void {
    const o = this.options;
    const detail = o.detail?.(doc) ?? null;
    const pinned = o.isPinned(doc);
    const outline = o.isOutline?.(doc) === true;
    const locked = o.isLocked?.(doc) === true;
    const dirty = o.isDirty(doc);
    const deleted = o.isDeleted?.(doc) === true;
    const name = tabName(doc, o.displayName(doc), detail);
    const place = detail?.title ?? (doc.location.kind === 'workspace' || doc.location.kind === 'desktop' ? doc.location.path : name);
    const where = deleted ? `${uiText('status.deletedOnDisk', 'Deleted on disk')} · ${place}` : place;
    const title = doc.touchedAt ? `${where} · ${relativeLabel(doc.touchedAt, o.now?.() ?? Date.now())}` : where;
    const key = [name, title, pinned, outline, locked, dirty, deleted].join('|');
    el.classList.toggle('tab-attachment', doc.location.kind === 'attachment');
    el.classList.toggle('tab-outline', outline);
    el.classList.toggle('tab-locked', locked);
    el.classList.toggle('is-pinned', pinned);
    el.classList.toggle('dirty', dirty);
    el.classList.toggle('tab-deleted', deleted);
    el.title = title;
    if (el.dataset.key === key) return;
    el.dataset.key = key;
    const parts: Node[] = [];
    const dot = this.doc.createElement('span');
    dot.className = 'tab-dirty';
    dot.textContent = '•';
    dot.hidden = !dirty;
    parts.push(dot);
    if (pinned) {
      const pin = icon('pin', 12);
      pin.classList.add('tab-pin');
      parts.push(pin);
    }
    if (outline) {
      const mark = icon('list-tree', 12);
      mark.classList.add('tab-outline-icon');
      mark.title = uiText('tab.outline', 'Outline note');
      parts.push(mark);
    }
    if (locked) {
      const lock = icon('lock', 12);
      lock.classList.add('tab-lock');
      lock.title = o.lockLabel?.(doc) ?? '';
      parts.push(lock);
    }
    if (deleted) {
      const gone = icon('file-x', 12);
      gone.classList.add('tab-deleted-icon');
      gone.setAttribute('aria-label', uiText('status.deletedOnDisk', 'Deleted on disk'));
      parts.push(gone);
    }
    const label = this.doc.createElement('span');
    label.className = 'tab-name';
    label.textContent = name;
    parts.push(label);
    const close = this.doc.createElement('button');
    close.type = 'button';
    close.className = 'tab-close';
    close.tabIndex = -1;
    close.textContent = '×';
    close.title = uiText('tab.close', 'Close');
    close.setAttribute('aria-label', close.title);
    parts.push(close);
    el.replaceChildren(...parts);
  }

  // ---- dragging ---------------------------------------------------------------------

  private clearMarks(): void {
    for (const el of this.tabs.values()) el.classList.remove('drop-before', 'drop-after');
  }

  private startDrag(doc: OpenDocument, el: HTMLElement, down: MouseEvent): void {
    this.dragCleanup?.();
    const win = this.doc.defaultView;
    if (!win) return;
    const startX = down.clientX;
    const startY = down.clientY;
    let dragging = false;
    let landing: number | null = null;
    let scrollTimer: ReturnType<typeof setInterval> | null = null;
    let lastX = startX;
    const boxes = () => this.ordered().map((d) => {
      const r = this.tabs.get(d.id)?.getBoundingClientRect();
      return { left: r?.left ?? 0, width: r?.width ?? 0 };
    });
    const overStrip = (x: number, y: number) => {
      const r = this.strip.getBoundingClientRect();
      return x >= r.left - OUTSIDE_SLACK_PX && x <= r.right + OUTSIDE_SLACK_PX && y >= r.top - OUTSIDE_SLACK_PX && y <= r.bottom + OUTSIDE_SLACK_PX;
    };
    const autoScroll = () => {
      const r = this.strip.getBoundingClientRect();
      if (lastX < r.left + AUTO_SCROLL_EDGE_PX) this.strip.scrollLeft -= AUTO_SCROLL_STEP_PX;
      else if (lastX > r.right - AUTO_SCROLL_EDGE_PX) this.strip.scrollLeft += AUTO_SCROLL_STEP_PX;
    };
    const move = (event: MouseEvent) => {
      lastX = event.clientX;
      if (!dragging) {
        if (Math.hypot(event.clientX - startX, event.clientY - startY) < DRAG_START_PX) return;
        dragging = true;
        el.classList.add('dragging');
        scrollTimer = setInterval(autoScroll, 50);
      }
      this.clearMarks();
      landing = null;
      if (overStrip(event.clientX, event.clientY)) {
        const list = this.ordered();
        const spot = dropIndex(boxes(), list.indexOf(doc), event.clientX);
        if (spot) {
          const target = this.tabs.get(list[spot.target]!.id);
          if (target && target !== el) target.classList.add(spot.after ? 'drop-after' : 'drop-before');
          landing = spot.index;
        }
      } else {
        this.options.onDragMove?.(doc, event.clientX, event.clientY);
      }
    };
    const finish = (commit: boolean, event?: MouseEvent) => {
      cleanup();
      if (!dragging) return;
      this.swallowClick = true;
      setTimeout(() => (this.swallowClick = false), 0);
      if (!commit) {
        this.options.onDragCancel?.(doc);
        return;
      }
      if (landing !== null) {
        const pinnedCount = this.ordered().filter((d) => this.options.isPinned(d)).length;
        this.options.reorder(doc, Math.max(landing, pinnedCount));
        this.options.onDragCancel?.(doc);
      } else if (event && this.options.onDragEnd?.(doc, event.clientX, event.clientY)) {
        return;
      } else this.options.onDragCancel?.(doc);
    };
    const up = (event: MouseEvent) => finish(true, event);
    const key = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      finish(false);
    };
    const cleanup = () => {
      win.removeEventListener('mousemove', move, true);
      win.removeEventListener('mouseup', up, true);
      win.removeEventListener('keydown', key, true);
      if (scrollTimer !== null) clearInterval(scrollTimer);
      el.classList.remove('dragging');
      this.clearMarks();
      this.dragCleanup = null;
    };
    win.addEventListener('mousemove', move, true);
    win.addEventListener('mouseup', up, true);
    win.addEventListener('keydown', key, true);
    this.dragCleanup = cleanup;
  }
}
