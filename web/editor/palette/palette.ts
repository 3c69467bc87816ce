// The palette: a searchable list over an item source, shared by the command
// palette, quick open and plugins' quick picks. One palette is open at a time.

import { pairText } from '../../i18n/texts';
import { icon } from '../../ui/icons';
import { MAX_ROWS, PINNED_KEY, rankItems, readIdList, togglePin, type PaletteItem } from './ranking';
import { holdDialog } from '../../ui/modal';

export interface PaletteOptions {
  /** Text placed in the field when the palette opens. */
  initial?: string;
  footer?: string;
  /** Provider mode: called 80 ms after the last keystroke; the newest call wins. */
  onQuery?: (query: string, rawQuery: string) => readonly PaletteItem[] | Promise<readonly PaletteItem[]>;
  onCancel?: () => void;
  emptyText?: string;
  /** Sees keys first; true consumes the key. */
  onKeydown?: (event: KeyboardEvent, rawQuery: string) => boolean | void;
  doc?: Document;
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
}

export interface PaletteHandle {
  close(): void;
  setValue(value: string): void;
  getRawValue(): string;
}

export type ItemSource = () => readonly PaletteItem[] | Promise<readonly PaletteItem[]>;

export const PROVIDER_DELAY_MS = 80;
const LONG_PRESS_MS = 500;

let current: PaletteSession | null = null;

/** The palette open now, if any. */
export function openPaletteElement(): HTMLElement | null {
  return current?.root ?? null;
}

class PaletteSession implements PaletteHandle {
  readonly root: HTMLElement;
  private readonly input: HTMLInputElement;
  private readonly list: HTMLElement;
  private readonly release: () => void;
  private items: readonly PaletteItem[] = [];
  private rows: PaletteItem[] = [];
  private selected = 0;
  private loading = true;
  private closed = false;
  private queryTimer: ReturnType<typeof setTimeout> | undefined;
  private querySeq = 0;
  /** A long press just pinned a row: the click that follows it runs nothing. */
  private longPressed = false;

  constructor(placeholder: string, private readonly source: ItemSource, private readonly options: PaletteOptions) {
    const doc = options.doc ?? document;
    this.root = doc.createElement('div');
    this.root.className = 'palette-backdrop';
    const box = doc.createElement('div');
    box.className = 'palette';
    box.setAttribute('role', 'dialog');
    box.tabIndex = -1;
    this.input = doc.createElement('input');
    this.input.className = 'palette-input';
    this.input.type = 'text';
    this.input.placeholder = placeholder;
    this.input.spellcheck = false;
    this.input.value = options.initial ?? '';
    this.list = doc.createElement('div');
    this.list.className = 'palette-list';
    this.list.setAttribute('role', 'listbox');
    box.append(this.input, this.list);
    if (options.footer) {
      const footer = doc.createElement('div');
      footer.className = 'palette-footer';
      footer.textContent = options.footer;
      box.append(footer);
    }
    this.root.append(box);
    this.root.addEventListener('mousedown', (event) => {
      if (event.target === this.root) this.cancel();
    });
    this.input.addEventListener('input', () => this.refresh());
    this.input.addEventListener('compositionend', () => this.refresh());
    this.input.addEventListener('keydown', (event) => this.onKey(event));
    doc.body.append(this.root);
    this.release = holdDialog(box, { onEscape: () => this.cancel() }, doc);
    this.input.focus();
    this.input.select();
    this.load();
  }

  private load(): void {
    if (this.options.onQuery) {
      this.queryProvider();
      return;
    }
    let result: ReturnType<ItemSource>;
    try {
      result = this.source();
    } catch (error) {
      console.warn('[palette] item source', error);
      result = [];
    }
    Promise.resolve(result).then(
      (items) => this.setItems(items),
      (error: unknown) => {
        console.warn('[palette] item source', error);
        this.setItems([]);
      },
    );
    this.render();
  }

  private setItems(items: readonly PaletteItem[]): void {
    if (this.closed) return;
    this.items = items;
    this.loading = false;
    this.selected = 0;
    this.rerank();
  }

  private rerank(): void {
    this.rows = this.options.onQuery ? this.items.slice(0, MAX_ROWS) : rankItems(this.items, this.input.value, readIdList(PINNED_KEY, this.options.storage));
    this.render();
  }

  private refresh(): void {
    this.selected = 0;
    if (this.options.onQuery) {
      clearTimeout(this.queryTimer);
      this.queryTimer = setTimeout(() => this.queryProvider(), PROVIDER_DELAY_MS);
      return;
    }
    this.rerank();
  }

  private queryProvider(): void {
    const seq = ++this.querySeq;
    const raw = this.input.value;
    const answer = (items: readonly PaletteItem[]) => {
      if (seq === this.querySeq) this.setItems(items);
    };
    try {
      Promise.resolve(this.options.onQuery!(raw.trim(), raw)).then(answer, (error: unknown) => {
        console.warn('[palette] provider', error);
        answer([]);
      });
    } catch (error) {
      console.warn('[palette] provider', error);
      answer([]);
    }
  }

  private render(): void {
    const doc = this.list.ownerDocument;
    this.list.replaceChildren();
    if (this.loading || !this.rows.length) {
      const note = doc.createElement('div');
      note.className = 'palette-empty';
      note.textContent = this.loading ? pairText('加载中…', 'Loading…') : (this.options.emptyText ?? pairText('没有匹配项', 'No matches'));
      this.list.append(note);
      return;
    }
    const pins = readIdList(PINNED_KEY, this.options.storage);
    this.rows.forEach((item, index) => this.list.append(this.row(item, index, pins)));
    this.list.children[this.selected]?.scrollIntoView?.({ block: 'nearest' });
  }

  private row(item: PaletteItem, index: number, pins: readonly string[]): HTMLElement {
    const doc = this.list.ownerDocument;
    const row = doc.createElement('div');
    row.className = `palette-item${index === this.selected ? ' selected' : ''}`;
    row.setAttribute('role', 'option');
    row.append(icon(item.icon ?? '', 16));
    const label = doc.createElement('span');
    label.className = 'palette-label';
    label.textContent = item.label;
    row.append(label);
    if (item.detail) {
      const detail = doc.createElement('span');
      detail.className = 'palette-detail';
      detail.textContent = item.detail;
      row.append(detail);
    }
    if (item.hint) {
      const kbd = doc.createElement('kbd');
      kbd.className = 'palette-hint';
      kbd.textContent = item.hint;
      row.append(kbd);
    }
    const id = item.id;
    if (id !== undefined) {
      const pinned = pins.includes(id);
      const pin = doc.createElement('button');
      pin.type = 'button';
      pin.className = `palette-pin-btn${pinned ? ' is-pinned' : ''}`;
      pin.title = pinned ? pairText('取消置顶', 'Unpin from top') : pairText('置顶命令', 'Pin to top');
      pin.append(icon('pin', 14));
      pin.addEventListener('mousedown', (event) => event.preventDefault());
      pin.addEventListener('click', (event) => {
        event.stopPropagation();
        this.togglePin(id);
      });
      row.append(pin);
      row.addEventListener('contextmenu', (event) => {
        event.preventDefault();
        this.togglePin(id);
      });
      // A long press on a touch screen pins too (touch browsers may send no context menu).
      let press: ReturnType<typeof setTimeout> | undefined;
      const release = () => clearTimeout(press);
      row.addEventListener('touchstart', () => {
        release();
        this.longPressed = false;
        press = setTimeout(() => {
          press = undefined;
          this.longPressed = true;
          this.togglePin(id);
        }, LONG_PRESS_MS);
      }, { passive: true });
      row.addEventListener('touchmove', release, { passive: true });
      row.addEventListener('touchend', release);
    }
    row.addEventListener('mousedown', (event) => event.preventDefault());
    row.addEventListener('click', () => {
      if (this.longPressed) {
        this.longPressed = false;
        return;
      }
      this.runRow(index);
    });
    return row;
  }

  private togglePin(id: string): void {
    togglePin(id, this.options.storage);
    this.selected = 0;
    this.rerank();
    this.input.focus();
  }

  private onKey(event: KeyboardEvent): void {
    if (event.isComposing || event.keyCode === 229) return;
    if (this.options.onKeydown?.(event, this.input.value) === true) {
      event.preventDefault();
      return;
    }
    const step = event.key === 'ArrowDown' ? 1 : event.key === 'ArrowUp' ? -1 : 0;
    if (step && this.rows.length) {
      event.preventDefault();
      this.selected = (this.selected + step + this.rows.length) % this.rows.length;
      this.render();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      this.runRow(this.selected);
    }
  }

  private runRow(index: number): void {
    const item = this.rows[index];
    if (!item) return;
    const raw = this.input.value;
    this.close();
    try {
      const result = item.run(raw.trim(), raw);
      if (result instanceof Promise) result.catch((error: unknown) => console.error('[palette] run', error));
    } catch (error) {
      console.error('[palette] run', error);
    }
  }

  private cancel(): void {
    if (this.closed) return;
    this.close();
    try {
      this.options.onCancel?.();
    } catch (error) {
      console.error('[palette] cancel', error);
    }
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    clearTimeout(this.queryTimer);
    this.root.remove();
    if (current === this) current = null;
    this.release();
  }

  setValue(value: string): void {
    if (this.closed) return;
    this.input.value = value;
    this.refresh();
  }

  getRawValue(): string {
    return this.input.value;
  }
}

/**
 * Opens a palette over an item source (or, with `onQuery`, a provider);
 * opening one closes the previous palette without cancelling it.
 */
export function openPalette(placeholder: string, source: ItemSource, options: PaletteOptions = {}): PaletteHandle {
  current?.close();
  const session = new PaletteSession(placeholder, source, options);
  current = session;
  return session;
}
