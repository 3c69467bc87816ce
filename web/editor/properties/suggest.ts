// The suggestion list of the properties card's key and value inputs: a
// floating listbox fed by a source that answers asynchronously; answers to
// older requests are dropped.

import { pairText } from '../../i18n/texts';

export interface Suggestion {
  value: string;
  hint: string;
}

export type SuggestSource = (query: string) => Promise<Suggestion[]> | Suggestion[];

const MAX_ITEMS = 10;
const INPUT_DELAY = 120;
const FOCUS_DELAY = 40;
const COMPOSE_DELAY = 60;
const BLUR_CLOSE = 120;
const HINTS: Record<string, [string, string]> = {
  doc: ['本文档', 'This note'],
  folder: ['本目录', 'This folder'],
  vault: ['全库', 'Workspace'],
  common: ['常用', 'Common'],
  boolean: ['布尔', 'Boolean'],
  today: ['今天', 'Today'],
};

let listCount = 0;

export class SuggestList {
  readonly element: HTMLElement;
  private items: Suggestion[] = [];
  private active = -1;
  private timer = 0;
  private request = 0;
  private composing = false;
  private blurTimer = 0;
  private readonly cleanups: Array<() => void> = [];

  constructor(
    readonly input: HTMLInputElement,
    private readonly source: SuggestSource,
    private readonly onPick: (value: string) => void = (value) => {
      input.value = value;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    },
  ) {
    this.element = document.createElement('div');
    this.element.className = 'md-suggest';
    this.element.id = `md-suggest-${++listCount}`;
    this.element.setAttribute('role', 'listbox');
    this.element.hidden = true;
    input.setAttribute('role', 'combobox');
    input.setAttribute('aria-expanded', 'false');
    input.setAttribute('aria-controls', this.element.id);
    input.setAttribute('autocomplete', 'off');
    const on = <K extends keyof HTMLElementEventMap>(target: HTMLElement | Window | Document, type: K, fn: (e: HTMLElementEventMap[K]) => void, capture = false) => {
      target.addEventListener(type, fn as EventListener, capture);
      this.cleanups.push(() => target.removeEventListener(type, fn as EventListener, capture));
    };
    on(input, 'input', () => {
      if (!this.composing) this.schedule(INPUT_DELAY);
    });
    on(input, 'focus', () => this.schedule(FOCUS_DELAY));
    on(input, 'compositionstart', () => (this.composing = true));
    on(input, 'compositionend', () => {
      this.composing = false;
      this.schedule(COMPOSE_DELAY);
    });
    on(input, 'blur', () => {
      this.blurTimer = window.setTimeout(() => this.close(), BLUR_CLOSE);
    });
    on(document, 'pointerdown', (e) => {
      if (!this.element.contains(e.target as Node) && e.target !== input) this.close();
    }, true);
    on(window, 'resize', () => this.place());
    on(document, 'scroll', () => this.place(), true);
    this.element.addEventListener('mousedown', (e) => e.preventDefault());
    document.body.append(this.element);
  }

  get open(): boolean {
    return !this.element.hidden;
  }

  /** Handles a key of the input; true when the list used it. */
  handleKey(e: KeyboardEvent, tabPicks = true): boolean {
    if (!this.open || !this.items.length) return false;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const n = this.items.length;
      this.setActive((this.active + (e.key === 'ArrowDown' ? 1 : -1) + n) % n);
      return true;
    }
    if ((e.key === 'Enter' || (e.key === 'Tab' && tabPicks)) && this.active >= 0) {
      e.preventDefault();
      this.pick(this.active);
      return true;
    }
    if (e.key === 'Escape') {
      e.preventDefault();
      this.close();
      return true;
    }
    return false;
  }

  private schedule(delay: number): void {
    window.clearTimeout(this.timer);
    window.clearTimeout(this.blurTimer);
    this.timer = window.setTimeout(() => void this.fetch(), delay);
  }

  /** Asks the source for the input's value (an empty query when all of it is selected). */
  async fetch(): Promise<void> {
    const input = this.input;
    const all = input.selectionStart === 0 && input.selectionEnd === input.value.length && input.value !== '';
    const query = all ? '' : input.value.trim();
    const id = ++this.request;
    const answer = await this.source(query);
    if (id !== this.request || !input.isConnected) return;
    this.show(answer.filter((s) => s.value !== '').slice(0, MAX_ITEMS), query);
  }

  private show(items: Suggestion[], query: string): void {
    this.items = items;
    this.active = items.length ? 0 : -1;
    this.element.replaceChildren(
      ...items.map((item, i) => {
        const row = document.createElement('div');
        row.className = 'md-suggest-item';
        row.id = `${this.element.id}-${i}`;
        row.setAttribute('role', 'option');
        const value = document.createElement('span');
        value.className = 'md-suggest-value';
        const at = query ? item.value.toLowerCase().indexOf(query.toLowerCase()) : -1;
        if (at >= 0) {
          const bold = document.createElement('b');
          bold.textContent = item.value.slice(at, at + query.length);
          value.append(item.value.slice(0, at), bold, item.value.slice(at + query.length));
        } else value.textContent = item.value;
        const hint = document.createElement('span');
        hint.className = 'md-suggest-hint';
        hint.textContent = HINTS[item.hint] ? pairText(...HINTS[item.hint]) : item.hint;
        row.append(value, hint);
        row.addEventListener('click', () => this.pick(i));
        return row;
      }),
    );
    this.element.hidden = !items.length;
    this.input.setAttribute('aria-expanded', String(!this.element.hidden));
    this.setActive(this.active);
    this.place();
  }

  private setActive(index: number): void {
    this.active = index;
    this.element.querySelectorAll('.md-suggest-item').forEach((el, i) => {
      el.classList.toggle('is-active', i === index);
      el.setAttribute('aria-selected', String(i === index));
    });
    if (index >= 0) this.input.setAttribute('aria-activedescendant', `${this.element.id}-${index}`);
    else this.input.removeAttribute('aria-activedescendant');
  }

  private pick(index: number): void {
    const item = this.items[index];
    this.close();
    if (item) this.onPick(item.value);
  }

  private place(): void {
    if (!this.open) return;
    const box = this.input.getBoundingClientRect();
    const width = Math.min(Math.max(box.width, 160), window.innerWidth - 16);
    const height = Math.min(240, this.element.scrollHeight || 240);
    let top = box.bottom + 6;
    if (top + height > window.innerHeight - 8) top = Math.max(8, box.top - 6 - height);
    const left = Math.min(Math.max(8, box.left), window.innerWidth - 8 - width);
    Object.assign(this.element.style, { width: `${width}px`, top: `${top}px`, left: `${left}px` });
  }

  close(): void {
    this.request++;
    window.clearTimeout(this.timer);
    this.element.hidden = true;
    this.input.setAttribute('aria-expanded', 'false');
    this.input.removeAttribute('aria-activedescendant');
  }

  destroy(): void {
    this.close();
    window.clearTimeout(this.blurTimer);
    for (const fn of this.cleanups) fn();
    this.element.remove();
  }
}
