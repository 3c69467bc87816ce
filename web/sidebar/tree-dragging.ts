// Dragging in the file tree: the pointer drag (move into a folder or the root, copy with
// Ctrl/⌘, reorder sibling folders, add to favourites, drop outside the tree), the HTML5 drag
// of file rows other views read, and the touch long press that opens a row's menu.
import type { TreeRow } from './tree-model';
import { dropZone } from './tree-order';
import {
  FAVORITES_DROP_SELECTOR,
  ITEM_MIME,
  dragThreshold,
  ghostText,
  intoItself,
  isApplePlatform,
  parentOf,
  readDragData,
  writeDragData,
  type DragItem,
  type DropTarget,
} from './tree-drag';
import { isRenameField } from './tree-rename';
import type { Sidebar } from './sidebar';

export const LONG_PRESS_MS = 520;
const LONG_PRESS_SLOP = 8;

interface DragState {
  item: DragItem;
  start: { x: number; y: number };
  threshold: number;
  active: boolean;
  copy: boolean;
  ghost: HTMLElement | null;
  target: DropTarget | null;
}

export class TreeDragging {
  private drag: DragState | null = null;
  private suppressClick = false;
  private longPress: { timer: ReturnType<typeof setTimeout>; x: number; y: number } | null = null;
  private touchFirst: MediaQueryList | null | undefined;

  constructor(private readonly view: Sidebar) {}

  /** Listens on the tree, the window and the document. */
  bind(): void {
    const { scroller, win, host } = this.view;
    this.bindHtmlDrag();
    scroller.addEventListener('pointerdown', (event) => {
      this.suppressClick = false;
      if (event.button === 0 && event.pointerType === 'mouse') this.beginDrag(event);
      if (event.pointerType === 'touch') this.beginLongPress(event);
    });
    scroller.addEventListener('pointermove', (event) => {
      const press = this.longPress;
      if (press && Math.hypot(event.clientX - press.x, event.clientY - press.y) > LONG_PRESS_SLOP) this.cancelLongPress();
    });
    for (const type of ['pointerup', 'pointercancel'] as const) scroller.addEventListener(type, () => this.cancelLongPress());
    win?.addEventListener('pointermove', (event) => this.moveDrag(event));
    win?.addEventListener('pointerup', (event) => this.endDrag(event), true);
    win?.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && this.drag?.active) {
        event.preventDefault();
        this.cancelDrag();
      }
    }, true);
    win?.addEventListener('blur', () => this.cancelDrag());
    host.document.addEventListener('visibilitychange', () => this.cancelDrag());
  }

  /** True once after a drag or a long press ended: the click that follows is not a click on a row. */
  takeSuppressedClick(): boolean {
    const suppressed = this.suppressClick;
    this.suppressClick = false;
    return suppressed;
  }

  /** Whether file rows carry HTML5 drag data (not on touch-first devices). */
  html5Drag(): boolean {
    this.touchFirst ??= this.view.win?.matchMedia?.('(hover: none) and (pointer: coarse)') ?? null;
    return !this.touchFirst?.matches;
  }

  private dragItemFor(row: TreeRow): DragItem {
    const { selectedPaths, rows } = this.view;
    const selected = selectedPaths.has(row.entry.path) && selectedPaths.size > 1;
    const entries = selected ? rows.filter((r) => selectedPaths.has(r.entry.path)).map((r) => r.entry) : [row.entry];
    const items = entries.map((e) => ({ path: e.path, kind: e.kind, name: e.name }));
    return { path: row.entry.path, kind: row.entry.kind, name: row.entry.name, items };
  }

  private setDragRecord(item: DragItem | undefined): void {
    const win = this.view.win;
    if (win) (win as Window & { __velkTreeDrag?: unknown }).__velkTreeDrag = item ? { item, at: Date.now() } : undefined;
  }

  private beginDrag(event: PointerEvent): void {
    if (isRenameField(event.target) || (event.target as HTMLElement | null)?.closest?.('.tree-more')) return;
    const row = this.view.rowOf(event.target);
    if (!row) return;
    this.drag = {
      item: this.dragItemFor(row),
      start: { x: event.clientX, y: event.clientY },
      threshold: dragThreshold(row.entry.kind, isApplePlatform(this.view.win?.navigator)),
      active: false,
      copy: false,
      ghost: null,
      target: null,
    };
  }

  private moveDrag(event: PointerEvent): void {
    const drag = this.drag;
    if (!drag) return;
    if (!drag.active) {
      if (Math.hypot(event.clientX - drag.start.x, event.clientY - drag.start.y) < drag.threshold) return;
      drag.active = true;
      drag.ghost = this.view.host.document.createElement('div');
      drag.ghost.className = 'tree-drag-ghost';
      this.view.host.document.body.append(drag.ghost);
    }
    drag.copy = event.ctrlKey || event.metaKey;
    const at = { x: event.clientX, y: event.clientY };
    this.setDragRecord(drag.item);
    drag.target = this.dropTargetAt(at, drag.item);
    this.showDropTarget(drag.target);
    drag.ghost!.textContent = ghostText(drag.item, drag.target, drag.copy);
    drag.ghost!.style.transform = `translate(${at.x + 12}px, ${at.y + 8}px)`;
  }

  /** What a drop at a point does: favourites, reorder sibling folders, go into a folder, or go to the root. */
  private dropTargetAt(at: { x: number; y: number }, item: DragItem, reorder = true): DropTarget | null {
    const el = this.view.host.document.elementFromPoint(at.x, at.y) as HTMLElement | null;
    if (el?.closest(FAVORITES_DROP_SELECTOR)) return item.items.some((i) => i.kind === 'file') ? { kind: 'favorites', path: '' } : null;
    if (!el || !this.view.element.contains(el)) return null;
    const rowEl = el.closest<HTMLElement>('.tree-row');
    const row = rowEl ? this.view.rows[Number(rowEl.dataset.index)] : undefined;
    if (!row) return { kind: 'root', path: '' };
    if (row.entry.kind !== 'directory') return null;
    const target = row.entry.path;
    const siblingsOnly = item.items.every((i) => i.kind === 'directory' && parentOf(i.path) === parentOf(target) && i.path !== target);
    if (reorder && siblingsOnly) {
      const rect = rowEl!.getBoundingClientRect();
      const zone = dropZone(at.y - rect.top, rect.height);
      if (zone !== 'into') return { kind: 'reorder', path: target, before: zone === 'before' };
    }
    if (intoItself(item.items, target)) return null;
    return { kind: 'folder', path: target };
  }

  private showDropTarget(target: DropTarget | null): void {
    const doc = this.view.host.document;
    for (const el of doc.querySelectorAll('.drop-into, .drop-before, .drop-after')) el.classList.remove('drop-into', 'drop-before', 'drop-after');
    for (const el of doc.querySelectorAll(`${FAVORITES_DROP_SELECTOR}.is-drop-target`)) el.classList.remove('is-drop-target');
    this.view.scroller.classList.toggle('drop-root', target?.kind === 'root');
    if (!target || target.kind === 'root') return;
    if (target.kind === 'favorites') {
      for (const el of doc.querySelectorAll(FAVORITES_DROP_SELECTOR)) el.classList.add('is-drop-target');
      return;
    }
    const el = this.view.spacer.querySelector<HTMLElement>(`.tree-row[data-path="${CSS.escape(target.path)}"]`);
    el?.classList.add(target.kind === 'folder' ? 'drop-into' : target.before ? 'drop-before' : 'drop-after');
  }

  private endDrag(event: PointerEvent): void {
    const drag = this.drag;
    if (!drag) return;
    this.finishDrag();
    if (!drag.active) return;
    // The click that ends the drag may land on another row once the rows moved; the next
    // pointer press clears this.
    this.suppressClick = true;
    const target = drag.target;
    if (!target) {
      if (!this.view.element.contains(this.view.host.document.elementFromPoint(event.clientX, event.clientY))) {
        this.view.host.dropOutside?.(drag.item, { x: event.clientX, y: event.clientY });
      }
      return;
    }
    this.dropOn(target, drag.item, drag.copy);
  }

  /** Carries out a drop: reorder, favourites, or a move or copy into a folder or the root. */
  private dropOn(target: DropTarget, item: DragItem, copy: boolean): void {
    const view = this.view;
    const items = item.items;
    if (target.kind === 'reorder') {
      view.reorderFolders(items.map((i) => i.path), target.path, target.before);
      return;
    }
    if (target.kind === 'favorites') {
      for (const file of items.filter((i) => i.kind === 'file')) view.runOperation('addFavorite', [view.workspaceId, file.path, file.name]);
      return;
    }
    const moving = target.kind === 'root' ? items.filter((i) => i.path.includes('/')) : items;
    if (!moving.length) return;
    if (target.kind === 'folder') {
      view.expanded.add(target.path);
      view.saveExpanded();
    }
    const selection = moving.map((i) => ({ path: i.path, name: i.name, isFolder: i.kind === 'directory' }));
    view.runOperation('transferDraggedItems', [view.workspaceId, selection, target.path, copy]);
  }

  private finishDrag(): void {
    this.drag?.ghost?.remove();
    this.drag = null;
    this.showDropTarget(null);
    this.setDragRecord(undefined);
  }

  private cancelDrag(): void {
    if (!this.drag) return;
    const active = this.drag.active;
    this.finishDrag();
    if (active) this.suppressClick = true;
  }

  /** HTML5 drag of file rows: the drag data other views read; the pointer drag gives way to it. */
  private bindHtmlDrag(): void {
    const view = this.view;
    view.scroller.addEventListener('dragstart', (event) => {
      const row = view.rowOf(event.target);
      if (!row || row.entry.kind !== 'file' || !event.dataTransfer) return;
      this.drag?.ghost?.remove();
      this.drag = null;
      const item = this.dragItemFor(row);
      writeDragData(event.dataTransfer, item);
      this.setDragRecord(item);
      // The row alone as the drag image (the web view would take a picture of its surroundings).
      const ghost = view.host.document.createElement('div');
      ghost.className = 'tree-drag-ghost';
      ghost.textContent = ghostText(item, { kind: 'folder', path: '' }, false);
      view.host.document.body.append(ghost);
      event.dataTransfer.setDragImage?.(ghost, 8, 8);
      setTimeout(() => ghost.remove(), 0);
    });
    view.scroller.addEventListener('dragend', () => {
      this.showDropTarget(null);
      setTimeout(() => this.setDragRecord(undefined), 0);
    });
    const doc = view.host.document;
    const accepts = (event: DragEvent): boolean => event.dataTransfer?.types.includes(ITEM_MIME) === true;
    const targetOf = (event: DragEvent): DropTarget | null => {
      // Drag data is unreadable until the drop: judge by the record of the drag under way.
      const record = (view.win as (Window & { __velkTreeDrag?: { item: DragItem } }) | null)?.__velkTreeDrag;
      const item = record?.item ?? { path: '', kind: 'file' as const, name: '', items: [{ path: '', kind: 'file' as const, name: '' }] };
      return this.dropTargetAt({ x: event.clientX, y: event.clientY }, item, false);
    };
    doc.addEventListener('dragover', (event) => {
      if (!accepts(event)) return;
      const target = targetOf(event);
      this.showDropTarget(target);
      if (!target) return;
      event.preventDefault();
      event.dataTransfer!.dropEffect = event.ctrlKey || event.metaKey ? 'copy' : 'move';
    });
    doc.addEventListener('drop', (event) => {
      if (!accepts(event)) return;
      const target = targetOf(event);
      this.showDropTarget(null);
      if (!target) return;
      const item = readDragData(event.dataTransfer?.getData(ITEM_MIME));
      if (!item) return;
      event.preventDefault();
      this.dropOn(target, item, event.ctrlKey || event.metaKey);
    });
  }

  /** A touch held 520 ms on a row (moving less than 8 px) opens its menu. */
  private beginLongPress(event: PointerEvent): void {
    this.cancelLongPress();
    const row = this.view.rowOf(event.target);
    if (!row || isRenameField(event.target)) return;
    const at = { x: event.clientX, y: event.clientY };
    const timer = setTimeout(() => {
      this.longPress = null;
      this.suppressClick = true;
      this.view.openContextMenu(row, at);
    }, LONG_PRESS_MS);
    this.longPress = { timer, ...at };
  }

  private cancelLongPress(): void {
    if (this.longPress) clearTimeout(this.longPress.timer);
    this.longPress = null;
  }
}
