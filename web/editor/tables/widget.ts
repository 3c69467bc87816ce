// The table widget of the live editor: a grid of editable cells that rewrites
// the table's aligned Markdown after every input. The controller holds the
// model (always re-derived from the raw text) and the operations the table
// commands and menu call.

import { EditorSelection, Transaction } from '@codemirror/state';
import { EditorView, WidgetType } from '@codemirror/view';
import { isolateHistory, redo, undo } from '@codemirror/commands';
import { pairText } from '../../i18n/texts';
import { editorHostFacet, setImageSource } from '../core/editor-host';
import { toggleLinkPopover } from '../live-preview/link-popover';
import type { TablePlacement } from '../blocks/renderers';
import { applyQuote, countedCreate, countedDestroy, sameQuote, widgetPos } from '../blocks/widgets';
import { installPointer } from './pointer';
import {
  cellToMarkdown,
  fillSeries,
  evaluateFormula,
  formatTable,
  isFormula,
  parsePastedTable,
  parseTable,
  sortTableRows,
  stripPrefix,
  type Align,
  type TableModel,
} from './table-text';

export const VIRTUAL_THRESHOLD = 200;
const FIRST_WINDOW = 40;
const ROW_HEIGHT = 32;
const OVERSCAN_ABOVE = 12;
const OVERSCAN_TOTAL = 24;
const RENDER_CACHE_SIZE = 2048;

const renderCache = new Map<string, string>();
type Renderer = typeof import('../markdown-renderer');
let renderer: Renderer | null = null;
let loadingRenderer: Promise<Renderer> | null = null;

/** Loads the Markdown renderer on first use (it stays out of the start-up bundle). */
function loadRenderer(): Promise<Renderer> {
  return (loadingRenderer ??= import('../markdown-renderer').then((module) => (renderer = module)));
}

const escapeHtml = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

/** A cell's inline rendering, or null while the renderer is still loading. */
function renderInline(text: string): string | null {
  const hit = renderCache.get(text);
  if (hit !== undefined) return hit;
  if (!renderer) return null;
  const html = renderer.renderMarkdownInline(text);
  renderCache.set(text, html);
  if (renderCache.size > RENDER_CACHE_SIZE) renderCache.delete(renderCache.keys().next().value as string);
  return html;
}

/** Text that renders as itself: no Markdown, HTML, entity or address characters. */
export function isPlainCell(text: string): boolean {
  return !/[\\`*_[\]<>!~$&:|@^%]|==|https?:|www\./.test(text);
}

const controllers = new WeakMap<HTMLElement, TableController>();

/** The controller of a table element (the wrap or anything inside it). */
export function tableControllerOf(element: Element | null): TableController | null {
  const wrap = element?.closest<HTMLElement>('.md-table-wrap');
  return wrap ? (controllers.get(wrap) ?? null) : null;
}

interface CellPos {
  row: number;
  col: number;
}

export class TableController {
  readonly wrap: HTMLElement;
  readonly scroller: HTMLElement;
  table: HTMLTableElement;
  raw: string;
  prefix: string;
  model: TableModel;
  readOnly: boolean;
  from: number;
  active: CellPos | null = null;
  lastActive: CellPos | null = null;
  private snapshot: { row: number; col: number; text: string; dirty: boolean } | null = null;
  private lastCommit: { row: number; col: number; event: string } | null = null;
  private composing = false;
  virtual: { count: number; start: number; end: number; rowHeight: number } | null = null;
  private frame = 0;
  private readonly onScroll = () => this.scheduleWindow();
  private destroyed = false;
  private pointer: { destroy(): void; refresh(): void; place(): void } | null = null;
  /** The selected cell range (inclusive, normalised), or null. */
  range: { anchor: CellPos; edge: CellPos; r1: number; c1: number; r2: number; c2: number } | null = null;

  constructor(
    readonly view: EditorView,
    placement: TablePlacement,
  ) {
    this.readOnly = placement.readOnly;
    this.from = placement.from;
    this.raw = placement.lines.join('\n');
    this.prefix = /^(?:[ \t>]*>[ ]?)?/.exec(placement.lines[0])![0];
    this.model = this.parse();
    this.wrap = document.createElement('div');
    this.wrap.className = 'md-table-wrap';
    applyQuote(this.wrap, placement.quote);
    this.setPlacement(placement);
    this.scroller = document.createElement('div');
    this.scroller.className = 'md-table-scroll';
    this.table = document.createElement('table');
    this.wrap.append(this.scroller);
    this.scroller.append(this.table);
    const preview = document.createElement('button');
    preview.type = 'button';
    preview.className = 'md-table-preview-btn';
    preview.textContent = pairText('预览表格', 'Preview table');
    preview.addEventListener('mousedown', (e) => e.preventDefault());
    preview.addEventListener('click', () => {
      preview.dispatchEvent(new CustomEvent('velk:table-preview', { bubbles: true, detail: this }));
    });
    this.wrap.append(preview);
    controllers.set(this.wrap, this);
    this.listen();
    this.render();
    if (!this.readOnly) this.pointer = installPointer(this);
  }

  private parse(): TableModel {
    return parseTable(this.raw.split('\n').map((line) => stripPrefix(line, this.prefix)));
  }

  private setPlacement(placement: TablePlacement): void {
    this.wrap.dataset.tableFrom = String(placement.from);
    this.wrap.dataset.tableTo = String(placement.to);
  }

  // ---- Rendering ----------------------------------------------------------

  private bodyCount(): number {
    return this.model.rows.length - 1;
  }

  render(): void {
    const table = document.createElement('table');
    table.className = 'md-table';
    const head = table.createTHead().insertRow();
    this.model.rows[0].forEach((_, c) => head.append(this.cellElement('th', 0, c)));
    const body = table.createTBody();
    if (this.readOnly && this.bodyCount() > VIRTUAL_THRESHOLD) {
      this.virtual ??= { count: this.bodyCount(), start: 0, end: Math.min(FIRST_WINDOW, this.bodyCount()), rowHeight: ROW_HEIGHT };
      this.virtual.count = this.bodyCount();
      this.virtual.end = Math.min(this.virtual.end, this.virtual.count);
      this.fillWindow(body);
      this.view.scrollDOM.addEventListener('scroll', this.onScroll, { passive: true });
    } else {
      this.virtual = null;
      for (let r = 1; r < this.model.rows.length; r++) body.append(this.bodyRow(r));
    }
    this.table.replaceWith(table);
    this.table = table;
    this.paintRange();
    this.pointer?.refresh();
  }

  private bodyRow(r: number, editable = !this.readOnly): HTMLTableRowElement {
    const tr = document.createElement('tr');
    this.model.rows[r].forEach((_, c) => tr.append(this.cellElement('td', r, c, editable)));
    return tr;
  }

  private spacer(rows: number): HTMLTableRowElement {
    const tr = document.createElement('tr');
    tr.className = 'md-table-spacer';
    const td = document.createElement('td');
    td.colSpan = this.model.rows[0].length;
    td.style.height = `${rows * (this.virtual?.rowHeight ?? ROW_HEIGHT)}px`;
    tr.append(td);
    return tr;
  }

  private fillWindow(body: HTMLTableSectionElement): void {
    const v = this.virtual!;
    const rows: HTMLTableRowElement[] = [];
    if (v.start > 0) rows.push(this.spacer(v.start));
    for (let i = v.start; i < v.end; i++) rows.push(this.bodyRow(i + 1));
    if (v.end < v.count) rows.push(this.spacer(v.count - v.end));
    body.replaceChildren(...rows);
  }

  private scheduleWindow(): void {
    if (this.frame || this.destroyed) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.updateWindow();
    });
  }

  /** Recomputes the rendered rows of a virtual table from the editor's scroll position. */
  updateWindow(): void {
    const v = this.virtual;
    if (!v) return;
    const sample = this.table.tBodies[0]?.querySelector<HTMLElement>('tr:not(.md-table-spacer)');
    const measured = sample?.getBoundingClientRect().height ?? 0;
    if (measured > 8 && Math.abs(measured - v.rowHeight) > 0.5) v.rowHeight = measured;
    const editor = this.view.scrollDOM.getBoundingClientRect();
    const bodyTop = this.table.tBodies[0].getBoundingClientRect().top;
    const first = Math.max(0, Math.floor((editor.top - bodyTop) / v.rowHeight));
    const span = Math.ceil(editor.height / v.rowHeight) + OVERSCAN_TOTAL;
    let start = Math.max(0, first - OVERSCAN_ABOVE);
    const end = Math.min(v.count, start + span);
    start = Math.max(0, Math.min(start, end - span));
    if (start === v.start && end === v.end) return;
    v.start = start;
    v.end = end;
    this.fillWindow(this.table.tBodies[0]);
  }

  private cellElement(tag: 'th' | 'td', r: number, c: number, editable = !this.readOnly): HTMLTableCellElement {
    const cell = document.createElement(tag);
    if (tag === 'td') cell.dataset.row = String(r);
    cell.dataset.col = String(c);
    if (editable) {
      cell.setAttribute('contenteditable', 'plaintext-only');
      cell.spellcheck = this.view.contentDOM.spellcheck;
    }
    const align = this.model.align[c];
    if (align && align !== 'none') cell.style.textAlign = align;
    this.showCell(cell, r, c);
    return cell;
  }

  private showCell(cell: HTMLElement, r: number, c: number): void {
    const text = this.model.rows[r]?.[c] ?? '';
    const focused = this.active?.row === r && this.active.col === c && cell.contains(document.activeElement);
    if (focused) cell.textContent = text;
    else if (isFormula(text)) cell.textContent = evaluateFormula(this.model.rows, text);
    else if (isPlainCell(text)) cell.textContent = text;
    else {
      const html = renderInline(text);
      if (html !== null) {
        cell.innerHTML = html;
        this.prepareRendered(cell);
      }
      else {
        cell.textContent = text;
        void loadRenderer().then(() => {
          if (cell.isConnected && this.model.rows[r]?.[c] === text && !cell.contains(document.activeElement)) this.showCell(cell, r, c);
        });
      }
    }
  }

  /** Links keep their target in `data-href` (a click opens them, not the web view); images resolve through the host. */
  private prepareRendered(cell: HTMLElement): void {
    for (const link of cell.querySelectorAll<HTMLAnchorElement>('a[href]')) {
      link.dataset.href = link.getAttribute('href') ?? '';
      link.removeAttribute('href');
    }
    const host = this.view.state.facet(editorHostFacet);
    for (const img of cell.querySelectorAll<HTMLImageElement>('img[src]')) {
      const src = img.getAttribute('src') ?? '';
      if (host.resolveImage && !/^(?:data|blob|https?):/i.test(src)) setImageSource(img, host, src, () => img.classList.add('is-missing'));
    }
  }

  cellAt(row: number, col: number): HTMLElement | null {
    if (row === 0) return this.table.querySelector<HTMLElement>(`th[data-col="${col}"]`);
    return this.table.querySelector<HTMLElement>(`td[data-row="${row}"][data-col="${col}"]`);
  }

  posOf(cell: Element | null): CellPos | null {
    const el = cell?.closest<HTMLElement>('th, td');
    if (!el || !this.table.contains(el) || el.parentElement?.classList.contains('md-table-spacer')) return null;
    return { row: el.tagName === 'TH' ? 0 : Number(el.dataset.row), col: Number(el.dataset.col) };
  }

  private refreshFormulas(except: CellPos | null): void {
    this.model.rows.forEach((row, r) =>
      row.forEach((text, c) => {
        if (!isFormula(text) || (except && except.row === r && except.col === c)) return;
        const cell = this.cellAt(r, c);
        if (cell) this.showCell(cell, r, c);
      }),
    );
  }

  /** New raw text from the document for the same table. */
  update(placement: TablePlacement): void {
    this.from = placement.from;
    this.setPlacement(placement);
    const raw = placement.lines.join('\n');
    if (raw === this.raw) return;
    const old = this.model;
    this.raw = raw;
    this.model = this.parse();
    // The same shape: the cells whose text changed are shown again in place
    // (typing in a cell, undo, a replace), the rest stay as they are.
    const same =
      old.rows.length === this.model.rows.length &&
      old.rows[0].length === this.model.rows[0].length &&
      !this.virtual;
    if (same) {
      for (let r = 0; r < old.rows.length; r++) {
        for (let c = 0; c < old.rows[0].length; c++) {
          const changed = old.rows[r][c] !== this.model.rows[r][c];
          const cell = this.cellAt(r, c);
          if (!cell) continue;
          if (old.align[c] !== this.model.align[c]) cell.style.textAlign = this.model.align[c] === 'none' ? '' : this.model.align[c];
          if (changed || isFormula(this.model.rows[r][c])) this.showCell(cell, r, c);
        }
      }
      // While a cell is edited its widths stay locked; the fill handle still follows the
      // cell when its text changes without typing (undo, redo, a replace).
      if (!this.active) this.pointer?.refresh();
      else this.pointer?.place();
      return;
    }
    const active = this.active ?? this.lastActive;
    const hadFocus = this.wrap.contains(document.activeElement);
    this.render();
    if (active && hadFocus) this.focusCell(Math.min(active.row, this.model.rows.length - 1), Math.min(active.col, this.model.rows[0].length - 1));
  }

  /** Re-reads the table from the document at its position (after an undo). */
  private readBack(): void {
    const doc = this.view.state.doc;
    if (this.from > doc.length) return;
    const lines: string[] = [];
    for (let line = doc.lineAt(this.from); line.text.includes('|'); line = doc.line(line.number + 1)) {
      lines.push(line.text);
      if (line.number === doc.lines) break;
    }
    if (lines.length < 2) return;
    const from = doc.lineAt(this.from).from;
    this.update({ from, to: from + lines.join('\n').length, lines, quote: null, readOnly: this.readOnly });
  }

  // ---- Committing ---------------------------------------------------------

  /** Where the raw text stands in the document now, or null when it cannot be found. */
  private locate(): number | null {
    const doc = this.view.state.doc;
    const guess = Math.min(widgetPos(this.view, this.wrap) ?? this.from, doc.length);
    if (doc.sliceString(guess, guess + this.raw.length) === this.raw) return guess;
    // Positions drifted: look for the raw text near the widget, nearest first.
    const reach = 4096 + this.raw.length;
    const start = Math.max(0, guess - reach);
    const around = doc.sliceString(start, Math.min(doc.length, guess + reach));
    let best: number | null = null;
    for (let i = around.indexOf(this.raw); i >= 0; i = around.indexOf(this.raw, i + 1)) {
      const at = start + i;
      const lineStart = at === 0 || doc.sliceString(at - 1, at) === '\n';
      if (lineStart && (best === null || Math.abs(at - guess) < Math.abs(best - guess))) best = at;
    }
    return best;
  }

  /** Writes the model back as aligned Markdown; false when the table could not be found. */
  commit(event = 'input.table', cell: CellPos | null = this.active): boolean {
    if (this.readOnly || this.destroyed) return false;
    const text = formatTable(this.model, this.prefix);
    if (text === this.raw) return true;
    const at = this.locate();
    if (at === null) return false;
    const joins =
      event === 'input.table' &&
      this.lastCommit?.event === event &&
      cell !== null &&
      this.lastCommit.row === cell.row &&
      this.lastCommit.col === cell.col;
    const annotations = [Transaction.userEvent.of(event)];
    if (!joins) annotations.push(isolateHistory.of(event === 'input.table' ? 'before' : 'full'));
    const oldRaw = this.raw;
    this.raw = text;
    this.from = at;
    this.lastCommit = cell ? { row: cell.row, col: cell.col, event } : null;
    this.view.dispatch({ changes: { from: at, to: at + oldRaw.length, insert: text }, annotations });
    this.refreshFormulas(this.active);
    return true;
  }

  /** Re-renders after a structural change, commits it and focuses a cell. */
  private structural(event: string, focus: CellPos | null): void {
    const top = this.wrap.getBoundingClientRect().top;
    this.render();
    this.commit(event, null);
    if (focus) this.focusCell(focus.row, focus.col);
    // Keep the table where it was on screen.
    const shift = this.wrap.isConnected ? this.wrap.getBoundingClientRect().top - top : 0;
    if (Math.abs(shift) > 0.5) this.view.scrollDOM.scrollTop += shift;
  }

  // ---- Events -------------------------------------------------------------

  private listen(): void {
    this.wrap.addEventListener('focusin', (e) => {
      const pos = this.posOf(e.target as Element);
      if (!pos) return;
      this.active = pos;
      this.lastActive = pos;
      const text = this.model.rows[pos.row][pos.col];
      this.snapshot = { ...pos, text, dirty: false };
      this.wrap.classList.add('md-table-focused');
      const cell = e.target as HTMLElement;
      if (cell.textContent !== text) cell.textContent = text;
    });
    this.wrap.addEventListener('focusout', (e) => {
      const pos = this.posOf(e.target as Element);
      const next = e.relatedTarget as Element | null;
      if (!next || !this.wrap.contains(next)) this.wrap.classList.remove('md-table-focused');
      if (!pos) return;
      if (this.active && this.active.row === pos.row && this.active.col === pos.col) this.active = null;
      this.showCell(e.target as HTMLElement, pos.row, pos.col);
    });
    this.wrap.addEventListener('compositionstart', () => (this.composing = true));
    this.wrap.addEventListener('compositionend', (e) => {
      this.composing = false;
      this.onInput(e.target as Element);
    });
    this.wrap.addEventListener('input', (e) => {
      if (!this.composing) this.onInput(e.target as Element);
    });
    this.wrap.addEventListener('keydown', (e) => this.onKey(e));
    this.wrap.addEventListener('paste', (e) => this.onPaste(e));
    this.wrap.addEventListener('mousedown', (e) => {
      const link = (e.target as Element).closest<HTMLElement>('a[data-href]');
      if (link && e.button === 0 && !link.closest('[contenteditable]')?.contains(document.activeElement)) {
        e.preventDefault();
        const href = link.dataset.href!;
        const host = this.view.state.facet(editorHostFacet);
        if (/^[a-z][a-z0-9+.-]*:/i.test(href)) toggleLinkPopover(this.view, link, href);
        else host.openInternalLink?.(safeDecode(href), this.view, { newTab: e.ctrlKey || e.metaKey });
        return;
      }
      if (e.target === this.wrap) {
        e.preventDefault();
        this.exit(1);
      }
    });
    this.scroller.addEventListener('scroll', () => this.updateOverflow(), { passive: true });
  }

  private updateOverflow(): void {
    const s = this.scroller;
    this.wrap.classList.toggle('md-table-overflow-left', s.scrollLeft > 1);
    this.wrap.classList.toggle('md-table-overflow-right', s.scrollWidth - s.clientWidth - s.scrollLeft > 1);
  }

  private onInput(target: Element): void {
    const pos = this.posOf(target);
    if (!pos || this.readOnly) return;
    const cell = target.closest<HTMLElement>('th, td')!;
    const text = (cell.textContent ?? '').replace(/\u00a0/g, ' ');
    this.model.rows[pos.row][pos.col] = cellToMarkdown(text);
    if (this.snapshot && this.snapshot.row === pos.row && this.snapshot.col === pos.col) this.snapshot.dirty = true;
    this.commit('input.table', pos);
  }

  /** Inserts text at the caret of the active cell, as typing would. */
  insertInCell(text: string): void {
    const pos = this.active;
    const cell = pos && this.cellAt(pos.row, pos.col);
    if (!cell) return;
    const selection = document.getSelection();
    const current = cell.textContent ?? '';
    let start = current.length;
    let end = current.length;
    if (selection && selection.rangeCount && cell.contains(selection.anchorNode)) {
      const range = selection.getRangeAt(0);
      start = offsetIn(cell, range.startContainer, range.startOffset);
      end = offsetIn(cell, range.endContainer, range.endOffset);
    }
    cell.textContent = current.slice(0, start) + text + current.slice(end);
    placeCaret(cell, start + text.length);
    this.onInput(cell);
  }

  private onKey(e: KeyboardEvent): void {
    if (e.isComposing || this.composing) return;
    const pos = this.posOf(e.target as Element);
    if (!pos) return;
    const mod = e.metaKey || e.ctrlKey;
    const host = this.view.state.facet(editorHostFacet);
    const key = e.key;
    const handled = (): void => {
      e.preventDefault();
      e.stopPropagation();
    };
    const lower = key.toLowerCase();
    if ((mod && lower === 'p' && !e.shiftKey) || key === 'F1') return handled(), void host.runShortcut?.('commandPalette');
    if (mod && key === '/') return handled(), void host.runShortcut?.('toggleSource');
    if (mod && lower === 'e') return handled(), void host.runShortcut?.('readingMode');
    if (mod && lower === 'z' && !e.shiftKey) return handled(), this.undoCell(pos);
    if (mod && ((lower === 'z' && e.shiftKey) || lower === 'y')) return handled(), void redo(this.view);
    if (mod && (lower === 'c' || lower === 'x') && !e.shiftKey) {
      const selected = document.getSelection()?.toString() ?? '';
      if (this.range || selected === '') {
        handled();
        this.copySelection(lower === 'x' && !this.readOnly);
      }
      return;
    }
    if (mod && lower === 'a' && !e.shiftKey) {
      handled();
      this.selectAllStep(pos);
      return;
    }
    if (this.readOnly) return;
    if (this.range && (key === 'Backspace' || key === 'Delete') && !mod) {
      handled();
      this.deleteSelection();
      return;
    }
    if (this.range && e.shiftKey && key.startsWith('Arrow')) {
      handled();
      const edge = { ...this.range.edge };
      if (key === 'ArrowUp') edge.row = Math.max(0, edge.row - 1);
      if (key === 'ArrowDown') edge.row = Math.min(this.model.rows.length - 1, edge.row + 1);
      if (key === 'ArrowLeft') edge.col = Math.max(0, edge.col - 1);
      if (key === 'ArrowRight') edge.col = Math.min(this.model.rows[0].length - 1, edge.col + 1);
      this.selectRange(this.range.anchor, edge);
      return;
    }
    if (mod && ['b', 'i', 'u'].includes(lower) && !e.shiftKey) {
      handled();
      const [open, close] = lower === 'b' ? ['**', '**'] : lower === 'i' ? ['*', '*'] : ['<u>', '</u>'];
      const selected = document.getSelection()?.toString() ?? '';
      this.insertInCell(open + selected + close);
      return;
    }
    const rows = this.model.rows.length;
    const cols = this.model.rows[0].length;
    if (mod && key === 'Enter') return handled(), this.insertRow(pos.row + 1);
    if (mod && e.shiftKey && key === 'Backspace') return handled(), this.deleteRow(pos.row);
    if (mod || e.altKey) return;
    if (key === 'Tab') {
      handled();
      const index = pos.row * cols + pos.col + (e.shiftKey ? -1 : 1);
      if (index < 0) return;
      if (index >= rows * cols) {
        // Tab past the last cell adds a row and goes on to its first cell.
        this.insertRow(rows, 0);
        return;
      }
      this.focusCell(Math.floor(index / cols), index % cols);
      return;
    }
    if (key === 'Enter' && e.shiftKey) return handled(), this.insertInCell('<br>');
    if (key === 'Enter') {
      handled();
      if (pos.row + 1 >= rows) this.insertRow(rows);
      else this.focusCell(pos.row + 1, pos.col);
      return;
    }
    if (key === 'ArrowUp' || key === 'ArrowDown') {
      handled();
      const row = pos.row + (key === 'ArrowUp' ? -1 : 1);
      if (row < 0 || row >= rows) this.exit(key === 'ArrowUp' ? -1 : 1);
      else this.focusCell(row, pos.col);
      return;
    }
    if (key === 'ArrowLeft' || key === 'ArrowRight') {
      const cell = this.cellAt(pos.row, pos.col)!;
      const caret = caretOffset(cell);
      const length = cell.textContent?.length ?? 0;
      if (caret === null || (key === 'ArrowLeft' ? caret > 0 : caret < length)) return;
      handled();
      const index = pos.row * cols + pos.col + (key === 'ArrowLeft' ? -1 : 1);
      if (index < 0) this.exit(-1);
      else if (index >= rows * cols) this.exit(1);
      else this.focusCell(Math.floor(index / cols), index % cols, key === 'ArrowLeft' ? 'end' : 'start');
      return;
    }
    if (key === 'Escape') {
      handled();
      if (this.range) this.clearRange();
      else this.exit(1);
    }
  }

  // ---- Ranges and clipboard ----------------------------------------------

  selectRange(anchor: CellPos, edge: CellPos): void {
    this.range = {
      anchor,
      edge,
      r1: Math.min(anchor.row, edge.row),
      c1: Math.min(anchor.col, edge.col),
      r2: Math.max(anchor.row, edge.row),
      c2: Math.max(anchor.col, edge.col),
    };
    this.paintRange();
    this.pointer?.refresh();
  }

  clearRange(): void {
    this.range = null;
    this.paintRange();
    this.pointer?.refresh();
  }

  private paintRange(): void {
    const r = this.range;
    for (const cell of this.table.querySelectorAll<HTMLElement>('th, td')) {
      const pos = this.posOf(cell);
      const inside = !!r && !!pos && pos.row >= r.r1 && pos.row <= r.r2 && pos.col >= r.c1 && pos.col <= r.c2;
      cell.classList.toggle('md-table-selected', inside);
    }
  }

  private selectAllStep(pos: CellPos): void {
    const cell = this.cellAt(pos.row, pos.col);
    const selection = document.getSelection();
    const all = this.range && this.range.r1 === 0 && this.range.c1 === 0 && this.range.r2 === this.model.rows.length - 1 && this.range.c2 === this.model.rows[0].length - 1;
    if (all) {
      this.clearRange();
      this.view.dispatch({ selection: EditorSelection.range(0, this.view.state.doc.length) });
      this.view.focus();
      return;
    }
    const whole = !!cell && !!selection && selection.toString() === (cell.textContent ?? '') && (cell.textContent ?? '') !== '';
    if (cell && !whole && !this.range) {
      const range = document.createRange();
      range.selectNodeContents(cell);
      selection?.removeAllRanges();
      selection?.addRange(range);
      return;
    }
    this.selectRange({ row: 0, col: 0 }, { row: this.model.rows.length - 1, col: this.model.rows[0].length - 1 });
  }

  /** The cells of the range (or the active cell) as rows of source texts. */
  private selectedRows(): { rows: string[][]; align: Align[]; header: boolean } | null {
    const r = this.range ?? (this.active ? { r1: this.active.row, c1: this.active.col, r2: this.active.row, c2: this.active.col } : null);
    if (!r) return null;
    const rows = this.model.rows.slice(r.r1, r.r2 + 1).map((row) => row.slice(r.c1, r.c2 + 1));
    return { rows, align: this.model.align.slice(r.c1, r.c2 + 1), header: r.r1 === 0 };
  }

  /** Copies the range (or the active cell) as Markdown and HTML; cutting empties the cells. */
  copySelection(cut = false): boolean {
    const picked = this.selectedRows();
    if (!picked) return false;
    const single = picked.rows.length === 1 && picked.rows[0].length === 1;
    const plain = single ? picked.rows[0][0] : formatTable({ rows: picked.rows, align: picked.align });
    const cellHtml = (text: string, tag: string) => `<${tag}>${isFormula(text) ? evaluateFormula(this.model.rows, text) : (renderInline(text) ?? escapeHtml(text))}</${tag}>`;
    const body = picked.rows.map((row, i) => `<tr>${row.map((t) => cellHtml(t, picked.header && i === 0 ? 'th' : 'td')).join('')}</tr>`);
    const html = picked.header
      ? `<table><thead>${body[0]}</thead><tbody>${body.slice(1).join('')}</tbody></table>`
      : `<table><tbody>${body.join('')}</tbody></table>`;
    const focused = document.activeElement as HTMLElement | null;
    let written = false;
    const onCopy = (event: ClipboardEvent) => {
      if (!event.clipboardData) return;
      event.clipboardData.setData('text/plain', plain);
      event.clipboardData.setData('text/html', html);
      event.preventDefault();
      written = true;
    };
    document.addEventListener('copy', onCopy);
    try {
      document.execCommand?.('copy');
    } catch {
      // Falls back below.
    } finally {
      document.removeEventListener('copy', onCopy);
    }
    if (!written) void globalThis.navigator?.clipboard?.writeText(plain).catch(() => {});
    focused?.focus?.();
    if (cut) this.emptySelection();
    return true;
  }

  private emptySelection(): void {
    const r = this.range ?? (this.active ? { r1: this.active.row, c1: this.active.col, r2: this.active.row, c2: this.active.col } : null);
    if (!r) return;
    for (let row = r.r1; row <= r.r2; row++) for (let col = r.c1; col <= r.c2; col++) this.model.rows[row][col] = '';
    this.render();
    this.commit('delete.table.selection', null);
  }

  /** Backspace or Delete on a range: the whole, empty table goes; else the cells are emptied. */
  deleteSelection(): void {
    const r = this.range;
    if (!r) return;
    const whole = r.r1 === 0 && r.c1 === 0 && r.r2 === this.model.rows.length - 1 && r.c2 === this.model.rows[0].length - 1;
    if (whole && this.model.rows.every((row) => row.every((c) => c.trim() === ''))) this.deleteTable();
    else this.emptySelection();
  }

  /** Writes the fill series from an origin cell over the cells passed. */
  fill(origin: CellPos, axis: 'row' | 'col', to: number): void {
    const start = axis === 'row' ? origin.row : origin.col;
    const step = to >= start ? 1 : -1;
    const count = Math.abs(to - start);
    if (!count) return;
    const values = fillSeries(this.model.rows[origin.row][origin.col], count, step);
    values.forEach((value, i) => {
      const n = start + step * (i + 1);
      const row = axis === 'row' ? n : origin.row;
      const col = axis === 'col' ? n : origin.col;
      if (row < 0 || col < 0 || row >= this.model.rows.length || col >= this.model.rows[0].length) return;
      if (axis === 'row' && row === 0) return;
      this.model.rows[row][col] = cellToMarkdown(value);
    });
    this.render();
    this.commit('input.table.fill', null);
    this.focusCell(origin.row, origin.col);
  }

  private undoCell(pos: CellPos): void {
    const snap = this.snapshot;
    if (!snap || !snap.dirty || snap.row !== pos.row || snap.col !== pos.col) {
      undo(this.view);
      return;
    }
    for (let step = 0; step < 200; step++) {
      if (!undo(this.view)) break;
      this.readBack();
      if ((this.model.rows[pos.row]?.[pos.col] ?? '') === snap.text) break;
    }
    snap.dirty = false;
    const cell = this.cellAt(pos.row, pos.col);
    if (cell) {
      cell.textContent = this.model.rows[pos.row]?.[pos.col] ?? '';
      placeCaret(cell, cell.textContent.length);
    }
  }

  private onPaste(e: ClipboardEvent): void {
    if (this.readOnly || !this.active) return;
    const text = e.clipboardData?.getData('text/plain') ?? '';
    e.preventDefault();
    const grid = parsePastedTable(text);
    if (grid) this.pasteGrid(grid, this.active);
    else this.insertInCell(text.replace(/\r\n|\r|\n/g, ' '));
  }

  // ---- Operations ---------------------------------------------------------

  private emptyRow(): string[] {
    return this.model.rows[0].map(() => '');
  }

  insertRow(index: number, col = this.active?.col ?? 0): void {
    const at = Math.max(1, Math.min(index, this.model.rows.length));
    this.model.rows.splice(at, 0, this.emptyRow());
    this.structural('input.table.row', { row: at, col });
  }

  deleteRow(index: number): void {
    this.deleteRows(index, index);
  }

  deleteRows(from: number, to: number): void {
    const rows = this.model.rows;
    const a = Math.max(0, Math.min(from, to));
    const b = Math.min(rows.length - 1, Math.max(from, to));
    if (a > b) return;
    if (a === 0) {
      // The header cannot go: the first remaining body row moves up into it.
      rows.splice(0, b + 1);
      rows.unshift(rows.shift() ?? this.emptyRowOf(this.model.align.length));
    } else rows.splice(a, b - a + 1);
    if (rows.length < 2) rows.push(this.emptyRow());
    this.structural('delete.table.row', { row: Math.min(a, rows.length - 1) || (a === 0 ? 0 : 1), col: this.active?.col ?? 0 });
  }

  private emptyRowOf(columns: number): string[] {
    return Array.from({ length: columns }, () => '');
  }

  insertColumn(index: number): void {
    const at = Math.max(0, Math.min(index, this.model.rows[0].length));
    for (const row of this.model.rows) row.splice(at, 0, '');
    this.model.align.splice(at, 0, 'none');
    this.structural('input.table.column', { row: this.active?.row ?? 0, col: at });
  }

  deleteColumn(index: number): void {
    if (this.model.rows[0].length <= 1) {
      this.deleteTable();
      return;
    }
    for (const row of this.model.rows) row.splice(index, 1);
    this.model.align.splice(index, 1);
    this.structural('delete.table.column', { row: this.active?.row ?? 0, col: Math.min(index, this.model.rows[0].length - 1) });
  }

  moveRow(index: number, offset: number): void {
    const to = index + offset;
    if (index < 1 || to < 1 || to >= this.model.rows.length) return;
    const [row] = this.model.rows.splice(index, 1);
    this.model.rows.splice(to, 0, row);
    this.structural('move.table.row', { row: to, col: this.active?.col ?? 0 });
  }

  moveColumn(index: number, offset: number): void {
    const to = index + offset;
    const cols = this.model.rows[0].length;
    if (index < 0 || to < 0 || index >= cols || to >= cols) return;
    for (const row of this.model.rows) row.splice(to, 0, row.splice(index, 1)[0]);
    this.model.align.splice(to, 0, this.model.align.splice(index, 1)[0]);
    this.structural('move.table.column', { row: this.active?.row ?? 0, col: to });
  }

  setAlign(column: number, align: Align): void {
    if (column < 0 || column >= this.model.align.length) return;
    this.model.align[column] = this.model.align[column] === align ? 'none' : align;
    this.structural('input.table.align', this.active);
  }

  hasFormula(): boolean {
    return this.model.rows.some((row) => row.some(isFormula));
  }

  /** Sorts the body rows by a column; false when refused (formulas, no such column). */
  sortRows(column: number, direction: 1 | -1): boolean {
    const sorted = sortTableRows(this.model.rows.slice(1), column, direction);
    if (!sorted) return false;
    this.model.rows = [this.model.rows[0], ...sorted];
    this.structural('move.table.row', this.active);
    return true;
  }

  pasteGrid(grid: string[][], at: CellPos): void {
    const rows = this.model.rows;
    const width = Math.max(rows[0].length, at.col + Math.max(...grid.map((r) => r.length)));
    while (this.model.align.length < width) this.model.align.push('none');
    for (const row of rows) while (row.length < width) row.push('');
    grid.forEach((values, i) => {
      const r = at.row + i;
      while (rows.length <= r) rows.push(this.emptyRowOf(width));
      values.forEach((value, j) => (rows[r][at.col + j] = cellToMarkdown(value)));
    });
    this.structural('input.table.paste', at);
  }

  deleteTable(): void {
    const at = this.locate();
    if (at === null || this.readOnly) return;
    const doc = this.view.state.doc;
    let from = at;
    for (let n = 0; n < 2 && from > 0 && doc.sliceString(from - 1, from) === '\n'; n++) from--;
    let to = at + this.raw.length;
    if (doc.sliceString(to, to + 1) === '\n') to++;
    this.view.dispatch({
      changes: { from, to },
      selection: EditorSelection.cursor(from),
      annotations: [Transaction.userEvent.of('delete.table'), isolateHistory.of('full')],
    });
    this.view.focus();
  }

  focusCell(row: number, col: number, caret: 'start' | 'end' = 'end'): void {
    if (this.virtual && row > 0 && (row - 1 < this.virtual.start || row - 1 >= this.virtual.end)) return;
    const cell = this.cellAt(row, col);
    if (!cell) return;
    cell.focus();
    placeCaret(cell, caret === 'start' ? 0 : (cell.textContent?.length ?? 0));
  }

  setPosition(row: number, col: number): void {
    this.active = { row, col };
    this.lastActive = this.active;
  }

  /** A complete, non-editable table element built from the model. */
  fullTableClone(): HTMLTableElement {
    const table = document.createElement('table');
    table.className = 'md-table';
    const head = table.createTHead().insertRow();
    this.model.rows[0].forEach((_, c) => head.append(this.cellElement('th', 0, c, false)));
    const body = table.createTBody();
    for (let r = 1; r < this.model.rows.length; r++) body.append(this.bodyRow(r, false));
    return table;
  }

  /** Leaves the table: -1 to the end of the line above, 1 to the start of the line below. */
  exit(direction: -1 | 1): void {
    const at = this.locate() ?? this.from;
    const doc = this.view.state.doc;
    if (direction < 0) {
      if (at === 0) this.view.dispatch({ changes: { from: 0, insert: '\n' }, selection: EditorSelection.cursor(0), userEvent: 'input' });
      else this.view.dispatch({ selection: EditorSelection.cursor(at - 1), userEvent: 'select' });
    } else {
      const end = at + this.raw.length;
      if (end >= doc.length) {
        this.view.dispatch({ changes: { from: doc.length, insert: '\n' }, selection: EditorSelection.cursor(doc.length + 1), userEvent: 'input' });
      } else this.view.dispatch({ selection: EditorSelection.cursor(end + 1), userEvent: 'select' });
    }
    this.active = null;
    this.view.focus();
  }

  destroy(): void {
    this.destroyed = true;
    this.pointer?.destroy();
    if (this.frame) cancelAnimationFrame(this.frame);
    this.view.scrollDOM.removeEventListener('scroll', this.onScroll);
    controllers.delete(this.wrap);
  }
}

function safeDecode(text: string): string {
  try {
    return decodeURI(text);
  } catch {
    return text;
  }
}

function offsetIn(root: Node, node: Node, offset: number): number {
  const range = document.createRange();
  range.selectNodeContents(root);
  range.setEnd(node, offset);
  return range.toString().length;
}

function caretOffset(cell: HTMLElement): number | null {
  const selection = document.getSelection();
  if (!selection || !selection.rangeCount || !cell.contains(selection.anchorNode)) return null;
  if (!selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  return offsetIn(cell, range.startContainer, range.startOffset);
}

function placeCaret(cell: HTMLElement, offset: number): void {
  const selection = document.getSelection();
  if (!selection) return;
  const text = cell.firstChild;
  const range = document.createRange();
  if (text && text.nodeType === Node.TEXT_NODE) range.setStart(text, Math.min(offset, text.textContent?.length ?? 0));
  else range.selectNodeContents(cell);
  range.collapse(offset === 0 && !text);
  selection.removeAllRanges();
  selection.addRange(range);
}

export class TableWidget extends WidgetType {
  constructor(readonly placement: TablePlacement) {
    super();
  }

  override eq(other: TableWidget): boolean {
    const a = this.placement;
    const b = other.placement;
    return a.from === b.from && a.readOnly === b.readOnly && sameQuote(a.quote, b.quote) && a.lines.join('\n') === b.lines.join('\n');
  }

  override updateDOM(dom: HTMLElement, _view: EditorView, from: this): boolean {
    const controller = controllers.get(dom);
    if (!controller || controller.readOnly !== this.placement.readOnly) return false;
    if (from && !sameQuote(from.placement.quote, this.placement.quote)) return false;
    controller.update(this.placement);
    return true;
  }

  override get estimatedHeight(): number {
    return 34 * Math.max(1, this.placement.lines.length - 1);
  }

  toDOM(view: EditorView): HTMLElement {
    countedCreate();
    return new TableController(view, this.placement).wrap;
  }

  override destroy(dom: HTMLElement): void {
    countedDestroy();
    controllers.get(dom)?.destroy();
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

/**
 * Puts the focus into the first body cell (the header cell of a table without body rows) of the
 * table widget standing for the table that holds the cursor. The block engine may draw the
 * widget a little after the insertion, so this looks again for a few frames.
 */
export function focusTableAtCursor(view: EditorView, tries = 12): void {
  const head = view.state.selection.main.head;
  for (const wrap of view.contentDOM.querySelectorAll<HTMLElement>('.md-table-wrap')) {
    const controller = controllers.get(wrap);
    if (!controller || Number(wrap.dataset.tableFrom) > head || Number(wrap.dataset.tableTo) < head) continue;
    controller.focusCell(controller.model.rows.length > 1 ? 1 : 0, 0);
    return;
  }
  if (tries <= 0 || view.state.readOnly) return;
  const again = () => focusTableAtCursor(view, tries - 1);
  // A hidden window runs no animation frames.
  if (typeof requestAnimationFrame === 'function' && document.visibilityState !== 'hidden') requestAnimationFrame(again);
  else setTimeout(again, 16);
}

export function tableWidget(placement: TablePlacement): WidgetType {
  return new TableWidget(placement);
}
