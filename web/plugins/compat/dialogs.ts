// Notices, modals, suggestion lists, confirmations and menus as plain DOM.
import { Component } from './component';
import { inOrder } from '../../editor';
import { holdDialog } from '../../ui/modal';

// ---- notices ----

let noticeHost: HTMLElement | null = null;

/** Sets where notices go; without one they go to the page's `notice-container`. */
export function setNoticeHost(el: HTMLElement | null): void {
  noticeHost = el;
}

function noticeContainer(doc: Document): HTMLElement {
  if (noticeHost?.isConnected) return noticeHost;
  let el = doc.querySelector<HTMLElement>('.notice-container');
  if (!el) {
    el = doc.createElement('div');
    el.className = 'notice-container';
    doc.body.append(el);
  }
  return el;
}

export const NOTICE_MS = 5000;

export class Notice {
  readonly noticeEl: HTMLElement;
  readonly containerEl: HTMLElement;
  readonly messageEl: HTMLElement;

  constructor(message: string | DocumentFragment | HTMLElement, timeout: number = NOTICE_MS) {
    const doc = document;
    this.noticeEl = doc.createElement('div');
    this.noticeEl.className = 'notice';
    this.messageEl = this.noticeEl;
    this.containerEl = this.noticeEl;
    if (typeof message === 'string') this.noticeEl.textContent = message;
    else this.noticeEl.append(message);
    noticeContainer(doc).append(this.noticeEl);
    const ms = typeof timeout === 'number' && timeout > 0 ? timeout : NOTICE_MS;
    setTimeout(() => this.noticeEl.remove(), ms);
  }

  setMessage(): this {
    return this;
  }

  hide(): void {}
}

// ---- modals ----

export class Scope {
  readonly keys: { modifiers: unknown; key: string | null; fn: (...args: unknown[]) => unknown }[] = [];
  constructor(readonly parent?: Scope) {}
  register(modifiers: unknown, key: string | null, fn: (...args: unknown[]) => unknown): unknown {
    const handler = { modifiers, key, fn };
    this.keys.push(handler);
    return handler;
  }
  unregister(handler: unknown): void {
    const at = this.keys.indexOf(handler as never);
    if (at >= 0) this.keys.splice(at, 1);
  }
}

export class Modal {
  app: unknown;
  readonly containerEl: HTMLElement;
  readonly modalEl: HTMLElement;
  readonly titleEl: HTMLElement;
  readonly contentEl: HTMLElement;
  readonly scope = new Scope();
  shouldRestoreSelection = false;
  private isOpen = false;
  private release: (() => void) | null = null;

  constructor(app?: unknown) {
    this.app = app;
    const doc = document;
    this.containerEl = doc.createElement('div');
    this.containerEl.className = 'modal-backdrop';
    this.modalEl = doc.createElement('div');
    this.modalEl.className = 'modal';
    this.modalEl.tabIndex = -1;
    const close = doc.createElement('button');
    close.className = 'modal-close-button';
    close.textContent = '×';
    close.addEventListener('click', () => this.close());
    this.titleEl = doc.createElement('div');
    this.titleEl.className = 'modal-title';
    this.contentEl = doc.createElement('div');
    this.contentEl.className = 'modal-content';
    this.modalEl.append(close, this.titleEl, this.contentEl);
    this.containerEl.append(this.modalEl);
    this.containerEl.addEventListener('mousedown', (event) => {
      if (event.target === this.containerEl) this.close();
    });
  }

  open(): void {
    if (this.isOpen) return;
    this.isOpen = true;
    document.body.append(this.containerEl);
    this.release = holdDialog(this.modalEl, { onEscape: () => this.close() });
    try {
      void this.onOpen();
    } catch (error) {
      console.error('[obsidian]', error);
    }
  }

  close(): void {
    if (!this.isOpen) return;
    this.isOpen = false;
    this.containerEl.remove();
    this.release?.();
    this.release = null;
    try {
      void this.onClose();
    } catch (error) {
      console.error('[obsidian]', error);
    }
  }

  onOpen(): unknown {
    return undefined;
  }

  onClose(): unknown {
    return undefined;
  }

  setTitle(title: string): this {
    this.titleEl.textContent = title;
    return this;
  }

  setContent(content: string | DocumentFragment): this {
    if (typeof content === 'string') this.contentEl.textContent = content;
    else this.contentEl.replaceChildren(content);
    return this;
  }
}

// ---- suggestion lists ----

export const SUGGEST_PLACEHOLDER = 'Type to search…';

export class SuggestModal<T> extends Modal {
  readonly inputEl: HTMLInputElement;
  readonly resultContainerEl: HTMLElement;
  limit = 100;
  emptyStateText = 'No results found.';
  private items: T[] = [];
  private selected = 0;

  constructor(app?: unknown) {
    super(app);
    this.modalEl.classList.add('prompt');
    this.inputEl = document.createElement('input');
    this.inputEl.className = 'prompt-input';
    this.inputEl.placeholder = SUGGEST_PLACEHOLDER;
    this.resultContainerEl = document.createElement('div');
    this.resultContainerEl.className = 'suggest-list';
    this.contentEl.append(this.inputEl, this.resultContainerEl);
    this.inputEl.addEventListener('input', () => void this.updateSuggestions());
    this.inputEl.addEventListener('keydown', (event) => this.onKey(event));
  }

  setPlaceholder(text: string): void {
    this.inputEl.placeholder = text;
  }

  setInstructions(): void {}

  override open(): void {
    super.open();
    void this.updateSuggestions();
    this.inputEl.focus();
  }

  getSuggestions(_query: string): T[] | Promise<T[]> {
    return [];
  }

  renderSuggestion(value: T, el: HTMLElement): void {
    el.textContent = String(value);
  }

  onChooseSuggestion(_item: T, _evt: MouseEvent | KeyboardEvent): unknown {
    return undefined;
  }

  async updateSuggestions(): Promise<void> {
    const items = await this.getSuggestions(this.inputEl.value);
    this.items = items.slice(0, this.limit);
    this.selected = 0;
    this.resultContainerEl.replaceChildren();
    if (this.items.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'suggest-empty';
      empty.textContent = this.emptyStateText;
      this.resultContainerEl.append(empty);
      return;
    }
    this.items.forEach((item, i) => {
      const el = document.createElement('div');
      el.className = i === 0 ? 'suggest-item is-selected' : 'suggest-item';
      this.renderSuggestion(item, el);
      el.addEventListener('click', (event) => this.choose(i, event));
      this.resultContainerEl.append(el);
    });
  }

  private onKey(event: KeyboardEvent): void {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const n = this.items.length;
      if (n === 0) return;
      this.selected = (this.selected + (event.key === 'ArrowDown' ? 1 : n - 1)) % n;
      [...this.resultContainerEl.children].forEach((el, i) => el.classList.toggle('is-selected', i === this.selected));
    } else if (event.key === 'Enter' && this.items.length > 0) {
      event.preventDefault();
      this.choose(this.selected, event);
    }
  }

  private choose(index: number, event: MouseEvent | KeyboardEvent): void {
    const item = this.items[index];
    if (item === undefined) return;
    this.close();
    void this.onChooseSuggestion(item, event);
  }
}

export class FuzzySuggestModal<T> extends SuggestModal<T> {
  getItems(): T[] {
    return [];
  }

  getItemText(item: T): string {
    return String(item);
  }

  override getSuggestions(query: string): T[] {
    const q = query.toLowerCase();
    return this.getItems().filter((item) => inOrder(q, this.getItemText(item).toLowerCase()));
  }

  override renderSuggestion(item: T, el: HTMLElement): void {
    el.textContent = this.getItemText(item);
  }

  override onChooseSuggestion(item: T, evt: MouseEvent | KeyboardEvent): unknown {
    return this.onChooseItem(item, evt);
  }

  onChooseItem(_item: T, _evt: MouseEvent | KeyboardEvent): unknown {
    return undefined;
  }
}


/** A suggestion list under a text input (`AbstractInputSuggest`, `PopoverSuggest`, `EditorSuggest`). */
export class PopoverSuggest<T> {
  app: unknown;
  readonly suggestEl: HTMLElement;
  readonly scope = new Scope();
  constructor(app?: unknown) {
    this.app = app;
    this.suggestEl = document.createElement('div');
    this.suggestEl.className = 'suggest-list';
  }
  open(): void {
    document.body.append(this.suggestEl);
  }
  close(): void {
    this.suggestEl.remove();
  }
  renderSuggestion(value: T, el: HTMLElement): void {
    el.textContent = String(value);
  }
  selectSuggestion(_value: T, _evt: MouseEvent | KeyboardEvent): void {}
}

export class AbstractInputSuggest<T> extends PopoverSuggest<T> {
  limit = 100;
  private readonly textInputEl: HTMLInputElement | HTMLElement;
  private chooseCallback: ((value: T, evt: MouseEvent | KeyboardEvent) => unknown) | null = null;

  constructor(app: unknown, inputEl: HTMLInputElement | HTMLElement) {
    super(app);
    this.textInputEl = inputEl;
    inputEl.addEventListener('input', () => void this.refresh());
    inputEl.addEventListener('blur', () => setTimeout(() => this.close(), 150));
  }

  getValue(): string {
    const el = this.textInputEl;
    return el instanceof HTMLInputElement ? el.value : el.textContent ?? '';
  }

  setValue(value: string): void {
    const el = this.textInputEl;
    if (el instanceof HTMLInputElement) el.value = value;
    else el.textContent = value;
  }

  getSuggestions(_query: string): T[] | Promise<T[]> {
    return [];
  }

  onSelect(fn: (value: T, evt: MouseEvent | KeyboardEvent) => unknown): this {
    this.chooseCallback = fn;
    return this;
  }

  override selectSuggestion(value: T, evt: MouseEvent | KeyboardEvent): void {
    this.chooseCallback?.(value, evt);
    this.close();
  }

  private async refresh(): Promise<void> {
    const items = (await this.getSuggestions(this.getValue())).slice(0, this.limit);
    this.suggestEl.replaceChildren();
    for (const item of items) {
      const el = document.createElement('div');
      el.className = 'suggest-item';
      this.renderSuggestion(item, el);
      el.addEventListener('mousedown', (event) => this.selectSuggestion(item, event));
      this.suggestEl.append(el);
    }
    if (items.length > 0) this.open();
    else this.close();
  }
}

export class EditorSuggest<T> extends PopoverSuggest<T> {
  context: unknown = null;
  limit = 100;
  onTrigger(): unknown {
    return null;
  }
  getSuggestions(): T[] | Promise<T[]> {
    return [];
  }
  setInstructions(): void {}
}

export class HoverPopover extends Component {
  readonly hoverEl: HTMLElement;
  state = 0;
  constructor(_parent?: unknown, _target?: HTMLElement | null, _wait?: number) {
    super();
    this.hoverEl = document.createElement('div');
    this.hoverEl.className = 'popover hover-popover';
  }
}

// ---- confirmations ----

export class ConfirmationModal extends Modal {
  constructor(app: unknown, title = '', message = '', onConfirm?: () => unknown, confirmText = 'Continue') {
    super(app);
    this.setTitle(title);
    const text = document.createElement('p');
    text.textContent = message;
    const buttons = document.createElement('div');
    buttons.className = 'modal-button-container';
    const ok = new ConfirmationButton(confirmText, () => {
      this.close();
      onConfirm?.();
    }).buttonEl;
    ok.classList.add('mod-cta');
    const cancel = new ConfirmationButton('Cancel', () => this.close()).buttonEl;
    buttons.append(ok, cancel);
    this.contentEl.append(text, buttons);
  }
}

export class ConfirmationButton {
  readonly buttonEl: HTMLButtonElement;
  constructor(text: string, onClick: () => unknown) {
    this.buttonEl = document.createElement('button');
    this.buttonEl.textContent = text;
    this.buttonEl.addEventListener('click', () => onClick());
  }
}

// ---- menus ----

export class MenuItem {
  readonly dom: HTMLElement;
  private callback: ((evt: MouseEvent | KeyboardEvent) => unknown) | null = null;
  constructor() {
    this.dom = document.createElement('div');
    this.dom.className = 'menu-item';
    this.dom.addEventListener('click', (event) => this.callback?.(event));
  }
  setTitle(title: string | DocumentFragment): this {
    if (typeof title === 'string') this.dom.textContent = title;
    else this.dom.replaceChildren(title);
    return this;
  }
  setIcon(): this {
    return this;
  }
  setChecked(checked: boolean | null): this {
    this.dom.classList.toggle('mod-checked', checked === true);
    return this;
  }
  setDisabled(disabled: boolean): this {
    this.dom.classList.toggle('is-disabled', disabled);
    return this;
  }
  setIsLabel(): this {
    return this;
  }
  setSection(): this {
    return this;
  }
  setWarning(warning: boolean): this {
    this.dom.classList.toggle('mod-warning', warning);
    return this;
  }
  onClick(fn: (evt: MouseEvent | KeyboardEvent) => unknown): this {
    this.callback = fn;
    return this;
  }
}

export class MenuSeparator {
  readonly dom: HTMLElement;
  constructor() {
    this.dom = document.createElement('div');
    this.dom.className = 'menu-separator';
  }
}

export class Menu extends Component {
  readonly dom: HTMLElement;
  private hideCallback: (() => unknown) | null = null;
  private readonly onOutside = (event: MouseEvent) => {
    if (!this.dom.contains(event.target as Node)) this.hide();
  };

  constructor() {
    super();
    this.dom = document.createElement('div');
    this.dom.className = 'menu';
    this.dom.addEventListener('click', (event) => {
      if ((event.target as HTMLElement).closest('.menu-item')) this.hide();
    });
  }

  addItem(fn: (item: MenuItem) => unknown): this {
    const item = new MenuItem();
    fn(item);
    this.dom.append(item.dom);
    return this;
  }

  addSeparator(): this {
    this.dom.append(new MenuSeparator().dom);
    return this;
  }

  showAtPosition(position: { x: number; y: number }): this {
    this.dom.style.position = 'fixed';
    this.dom.style.left = `${position.x}px`;
    this.dom.style.top = `${position.y}px`;
    document.body.append(this.dom);
    setTimeout(() => document.addEventListener('mousedown', this.onOutside, true), 0);
    return this;
  }

  showAtMouseEvent(event: MouseEvent): this {
    return this.showAtPosition({ x: event.clientX, y: event.clientY });
  }

  hide(): this {
    document.removeEventListener('mousedown', this.onOutside, true);
    if (this.dom.isConnected) {
      this.dom.remove();
      this.hideCallback?.();
    }
    return this;
  }

  close(): void {
    this.hide();
  }

  onHide(fn: () => unknown): void {
    this.hideCallback = fn;
  }

  setNoIcon(): this {
    return this;
  }

  setUseNativeMenu(): this {
    return this;
  }
}

export class Keymap {
  static isModEvent(event?: MouseEvent | KeyboardEvent | null): boolean {
    return !!event && (event.ctrlKey || event.metaKey);
  }
  static isModifier(event: MouseEvent | KeyboardEvent, modifier: string): boolean {
    if (modifier === 'Mod') return event.ctrlKey || event.metaKey;
    if (modifier === 'Shift') return event.shiftKey;
    if (modifier === 'Alt') return event.altKey;
    if (modifier === 'Ctrl') return event.ctrlKey;
    return event.metaKey;
  }
  pushScope(): void {}
  popScope(): void {}
}
