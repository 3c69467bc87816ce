// Pointer features of an editable table: cell ranges by dragging or
// Shift-click, the add-row and add-column buttons, the fill handle, and the
// locked column widths that keep typing from re-laying out the table.

import { pairText } from '../../i18n/texts';
import { fillSeries } from './table-text';
import type { TableController } from './widget';

const MIN_LOCK_WIDTH = 8;
const HANDLE_SIZE = 14;

interface CellPos {
  row: number;
  col: number;
}

/** The width a cell needs to show its longest line unwrapped, padding and borders included. */
function naturalWidth(cell: HTMLElement): number {
  const style = getComputedStyle(cell);
  const probe = document.createElement('span');
  probe.style.cssText = 'position:fixed;visibility:hidden;white-space:pre;left:0;top:0;pointer-events:none';
  probe.style.font = style.font;
  probe.style.letterSpacing = style.letterSpacing;
  probe.style.fontFeatureSettings = style.fontFeatureSettings;
  const lines = (cell.textContent ?? '').split(/<br\s*\/?>|\n/i);
  probe.textContent = lines.reduce((a, b) => (b.length > a.length ? b : a), '');
  // Measured outside the cell: a node added to the edited cell would move its caret.
  document.body.append(probe);
  const text = probe.getBoundingClientRect().width;
  probe.remove();
  const px = (v: string) => Number.parseFloat(v) || 0;
  return text + px(style.paddingLeft) + px(style.paddingRight) + px(style.borderLeftWidth) + px(style.borderRightWidth);
}

function button(className: string, label: string, text: string): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = className;
  b.title = label;
  b.setAttribute('aria-label', label);
  b.textContent = text;
  b.addEventListener('mousedown', (e) => e.preventDefault());
  return b;
}

export function installPointer(table: TableController): { destroy(): void; refresh(): void; place(): void } {
  const wrap = table.wrap;
  const cleanups: Array<() => void> = [];
  const on = <K extends keyof DocumentEventMap>(target: Document | HTMLElement, type: K, fn: (e: DocumentEventMap[K]) => void) => {
    target.addEventListener(type, fn as EventListener);
    cleanups.push(() => target.removeEventListener(type, fn as EventListener));
  };

  // ---- ranges ----
  let dragAnchor: CellPos | null = null;
  on(wrap, 'mousedown', (e) => {
    if (e.button !== 0) return;
    const pos = table.posOf(e.target as Element);
    if (!pos) return;
    if (e.shiftKey) {
      e.preventDefault();
      table.selectRange(table.range?.anchor ?? table.active ?? pos, pos);
      return;
    }
    if (table.range) table.clearRange();
    dragAnchor = pos;
  });
  on(document, 'mousemove', (e) => {
    if (!dragAnchor || !(e.buttons & 1)) return;
    const pos = table.posOf(e.target as Element);
    if (!pos || (pos.row === dragAnchor.row && pos.col === dragAnchor.col && !table.range)) return;
    e.preventDefault();
    document.getSelection()?.removeAllRanges();
    table.selectRange(dragAnchor, pos);
  });
  on(document, 'mouseup', () => (dragAnchor = null));
  on(wrap, 'selectstart', (e) => {
    if (dragAnchor && table.range) e.preventDefault();
  });

  // ---- add buttons ----
  const addCol = button('md-table-add md-table-add-col', pairText('右侧插入列', 'Insert column right'), '+');
  addCol.addEventListener('click', () => {
    table.insertColumn(table.model.rows[0].length);
    table.focusCell(0, table.model.rows[0].length - 1);
  });
  const addRow = button('md-table-add md-table-add-row', pairText('下方插入行', 'Insert row below'), '+');
  addRow.addEventListener('click', () => table.insertRow(table.model.rows.length));
  wrap.append(addCol, addRow);

  // ---- grips: drag a row or a column to another place ----
  const colGrip = button('md-table-grip md-table-grip-col', pairText('拖动移动本列', 'Move column'), '⋯');
  const rowGrip = button('md-table-grip md-table-grip-row', pairText('拖动移动本行', 'Move row'), '⋮');
  colGrip.hidden = rowGrip.hidden = true;
  wrap.append(colGrip, rowGrip);
  let hovered: CellPos | null = null;
  on(wrap, 'mousemove', (e) => {
    if (gripDrag) return;
    const pos = table.posOf(e.target as Element);
    if (!pos) return;
    hovered = pos;
    const outer = wrap.getBoundingClientRect();
    const head = table.cellAt(0, pos.col)?.getBoundingClientRect();
    const cell = table.cellAt(pos.row, pos.col)?.getBoundingClientRect();
    if (!head || !cell) return;
    colGrip.hidden = false;
    const centre = Math.min(head.left + head.width / 2, outer.right - 36) - outer.left;
    colGrip.style.left = `${centre}px`;
    colGrip.style.top = `${head.top - outer.top}px`;
    rowGrip.hidden = pos.row === 0;
    rowGrip.style.top = `${cell.top + cell.height / 2 - outer.top}px`;
    rowGrip.style.left = '0px';
  });
  on(wrap, 'mouseleave', () => {
    if (!gripDrag) colGrip.hidden = rowGrip.hidden = true;
  });
  let gripDrag: { axis: 'row' | 'col'; from: number } | null = null;
  const startGrip = (axis: 'row' | 'col') => (e: PointerEvent) => {
    if (!hovered || e.button !== 0) return;
    e.preventDefault();
    gripDrag = { axis, from: axis === 'row' ? hovered.row : hovered.col };
    wrap.classList.add(axis === 'row' ? 'md-table-moving-row' : 'md-table-moving-col');
  };
  colGrip.addEventListener('pointerdown', startGrip('col'));
  rowGrip.addEventListener('pointerdown', startGrip('row'));
  on(document, 'pointerup', (e) => {
    const drag = gripDrag;
    if (!drag) return;
    gripDrag = null;
    wrap.classList.remove('md-table-moving-row', 'md-table-moving-col');
    const under = document.elementFromPoint?.(e.clientX, e.clientY) ?? null;
    const pos = table.posOf(under);
    if (!pos) return;
    const to = drag.axis === 'row' ? pos.row : pos.col;
    if (to === drag.from || (drag.axis === 'row' && to === 0)) return;
    if (drag.axis === 'row') table.moveRow(drag.from, to - drag.from);
    else table.moveColumn(drag.from, to - drag.from);
  });

  // ---- fill handle ----
  const handle = document.createElement('div');
  handle.className = 'md-table-fill-handle';
  handle.title = pairText('拖动填充', 'Drag to fill');
  handle.hidden = true;
  wrap.append(handle);
  const placeHandle = () => {
    const active = table.active;
    const cell = active && !table.range ? table.cellAt(active.row, active.col) : null;
    if (!cell) {
      handle.hidden = true;
      return;
    }
    const box = cell.getBoundingClientRect();
    const outer = wrap.getBoundingClientRect();
    const scroller = table.scroller.getBoundingClientRect();
    const hiddenByScroll = box.right > scroller.right + 1 || box.right < scroller.left;
    handle.hidden = hiddenByScroll;
    handle.style.left = `${box.right - outer.left - HANDLE_SIZE + 2}px`;
    handle.style.top = `${box.bottom - outer.top - HANDLE_SIZE + 2}px`;
  };
  on(wrap, 'focusin', () => {
    // A table laid out before it was shown could not be measured: lock its widths now, before typing.
    if (lockedFit === null && !frame) lock();
    requestAnimationFrame(placeHandle);
  });
  on(wrap, 'input', () => requestAnimationFrame(placeHandle));
  on(wrap, 'focusout', (e) => {
    if (!wrap.contains(e.relatedTarget as Node | null)) handle.hidden = true;
  });
  table.scroller.addEventListener('scroll', placeHandle, { passive: true });

  let fillDrag: { origin: CellPos; axis: 'row' | 'col'; to: number; preview: HTMLElement[] } | null = null;
  const clearPreview = () => {
    if (!fillDrag) return;
    for (const cell of fillDrag.preview) {
      cell.classList.remove('md-table-fill-target', 'md-table-fill-preview');
      const pos = table.posOf(cell);
      if (pos) cell.textContent = table.model.rows[pos.row][pos.col];
    }
    fillDrag.preview = [];
  };
  handle.addEventListener('pointerdown', (e) => {
    const origin = table.active;
    if (!origin || e.button !== 0) return;
    e.preventDefault();
    handle.setPointerCapture?.(e.pointerId);
    handle.classList.add('md-table-fill-dragging');
    fillDrag = { origin: { ...origin }, axis: 'row', to: origin.row, preview: [] };
  });
  handle.addEventListener('pointermove', (e) => {
    if (!fillDrag) return;
    const under = document.elementFromPoint?.(e.clientX, e.clientY) ?? null;
    const pos = table.posOf(under);
    if (!pos) return;
    const { origin } = fillDrag;
    const axis = Math.abs(pos.row - origin.row) >= Math.abs(pos.col - origin.col) ? 'row' : 'col';
    const to = axis === 'row' ? Math.max(1, pos.row) : pos.col;
    clearPreview();
    fillDrag.axis = axis;
    fillDrag.to = to;
    const start = axis === 'row' ? origin.row : origin.col;
    const step = to >= start ? 1 : -1;
    const values = fillSeries(table.model.rows[origin.row][origin.col], Math.abs(to - start), step);
    values.forEach((value, i) => {
      const n = start + step * (i + 1);
      const cell = axis === 'row' ? table.cellAt(n, origin.col) : table.cellAt(origin.row, n);
      if (!cell) return;
      cell.classList.add('md-table-fill-target', 'md-table-fill-preview');
      cell.textContent = value;
      fillDrag!.preview.push(cell);
    });
  });
  const endFill = (commit: boolean) => {
    if (!fillDrag) return;
    const drag = fillDrag;
    clearPreview();
    fillDrag = null;
    handle.classList.remove('md-table-fill-dragging');
    if (commit) table.fill(drag.origin, drag.axis, drag.to);
  };
  handle.addEventListener('pointerup', () => endFill(true));
  handle.addEventListener('pointercancel', () => endFill(false));

  // ---- column widths ----
  let frame = 0;
  let lockedFit: boolean | null = null;
  const fitMode = () => !!wrap.closest('.velk-table-fit');
  const unlock = () => {
    table.table.querySelector('colgroup')?.remove();
    table.table.style.tableLayout = '';
    table.table.style.width = '';
    lockedFit = null;
  };
  const lock = () => {
    frame = 0;
    if (!wrap.isConnected || table.virtual) return;
    unlock();
    const heads = [...table.table.querySelectorAll<HTMLElement>('thead th')];
    const widths = heads.map((th) => th.getBoundingClientRect().width);
    const total = widths.reduce((a, b) => a + b, 0);
    if (total < MIN_LOCK_WIDTH) return;
    const fit = fitMode();
    const group = document.createElement('colgroup');
    for (const w of widths) {
      const col = document.createElement('col');
      col.style.width = fit ? `${((w / total) * 100).toFixed(3)}%` : `${w.toFixed(2)}px`;
      group.append(col);
    }
    table.table.prepend(group);
    table.table.style.tableLayout = 'fixed';
    if (fit) table.table.style.width = '100%';
    lockedFit = fit;
  };
  const scheduleLock = () => {
    if (!frame) frame = requestAnimationFrame(lock);
  };
  // Widths locked while the cells were empty (a new table) would wrap what is typed into them:
  // a column whose edited text no longer fits on one line is measured again, until the table
  // has no more room to give it.
  const capped = new Set<number>();
  const fitTyped = (cell: HTMLElement) => {
    if (lockedFit !== false || !cell.isConnected) return;
    const col = Number(cell.dataset.col);
    const need = naturalWidth(cell);
    const have = cell.getBoundingClientRect().width;
    if (need <= have + 0.5) {
      capped.delete(col);
      return;
    }
    if (capped.has(col)) return;
    if (frame) cancelAnimationFrame(frame);
    lock();
    if (cell.getBoundingClientRect().width + 0.5 < need) capped.add(col);
  };
  on(wrap, 'input', (e) => {
    const cell = (e.target as Element | null)?.closest?.<HTMLElement>('td, th');
    if (cell && wrap.contains(cell)) fitTyped(cell);
  });
  const root = document.getElementById('velk') ?? document.body;
  const observer = typeof MutationObserver === 'undefined' ? null : new MutationObserver(() => {
    if (lockedFit !== null && lockedFit !== fitMode()) scheduleLock();
  });
  observer?.observe(root, { attributes: true, attributeFilter: ['class'] });
  if (root !== document.body) observer?.observe(document.body, { attributes: true, attributeFilter: ['class'] });
  scheduleLock();

  return {
    place() {
      requestAnimationFrame(placeHandle);
    },
    refresh() {
      placeHandle();
      if (lockedFit !== null || !table.table.querySelector('colgroup')) scheduleLock();
    },
    destroy() {
      for (const fn of cleanups) fn();
      observer?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    },
  };
}
