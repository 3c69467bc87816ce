// The properties card that stands in for a note's front matter in the live
// editor: one typed row per key, edited in place through the line-based edit
// functions, so the document text stays the only store of values.

import { EditorView, WidgetType } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import { editorHostFacet } from '../core/editor-host';
import type { PropertiesPlacement } from '../blocks/renderers';
import { countedCreate, countedDestroy, widgetPos } from '../blocks/widgets';
import { el } from '../../ui/dom';
import { revealAt } from '../blocks/runtime';
import {
  addTypedProperty,
  FrontmatterEditError,
  inferPropertyType,
  isValidPropertyKey,
  minimalChange,
  normalizeDate,
  PROPERTY_TYPES,
  moveProperty,
  renameProperty,
  setListProperty,
  setMultilineProperty,
  setProperty,
  type PropertyType,
} from './frontmatter-edit';
import { effectiveType, parseProperties, type PropertyRow } from './parse-properties';
import { convertProperty, shownValue } from './convert';
import { SuggestList, type Suggestion } from './suggest';
import { copyText } from '../../platform/copy-text';

export const TYPE_NAMES: Record<PropertyType, [string, string]> = {
  text: ['文本', 'Text'],
  number: ['数字', 'Number'],
  boolean: ['复选框', 'Checkbox'],
  date: ['日期', 'Date'],
  list: ['列表', 'List'],
  multiline: ['多行文本', 'Multi-line text'],
};
export const TYPE_ICONS: Record<PropertyType, string> = { text: 'T', number: '#', boolean: '✓', date: '◷', list: '≡', multiline: '¶' };

const PRESETS: Array<{ key: string; label: [string, string]; type: PropertyType; value: (card: PropertiesCard) => string }> = [
  { key: 'created', label: ['创建时间', 'Created'], type: 'date', value: () => nowText() },
  { key: 'updated', label: ['修改时间', 'Modified'], type: 'date', value: () => nowText() },
  { key: 'tags', label: ['标签', 'Tags'], type: 'list', value: () => '' },
  { key: 'aliases', label: ['别名', 'Aliases'], type: 'list', value: () => '' },
  { key: 'title', label: ['标题', 'Title'], type: 'text', value: (card) => card.host().noteName?.() ?? '' },
  { key: 'status', label: ['状态', 'Status'], type: 'text', value: () => '' },
  { key: 'cssclasses', label: ['样式类', 'CSS classes'], type: 'list', value: () => '' },
];

function nowText(date = new Date()): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** Splits a typed list value at line breaks, commas and full-width commas (tags also at spaces). */
export function splitListInput(text: string, tags = false): string[] {
  return text
    .split(tags ? /[\n,，\s]+/ : /[\n,，]+/)
    .map((v) => v.trim())
    .filter((v) => v !== '');
}

/** The value a typed text becomes for a row of the given type, or an error message. */
export function convertScalar(type: PropertyType, text: string): { value: string | number | boolean; date?: boolean } | { error: string } {
  const t = text.trim();
  if (t === '') return { value: '' };
  if (type === 'number') {
    if (!/^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/.test(t)) return { error: pairText('请输入有效数字', 'Enter a valid number') };
    return { value: Number(t) };
  }
  if (type === 'boolean') {
    if (t !== 'true' && t !== 'false') return { error: pairText('请输入 true 或 false', 'Enter true or false') };
    return { value: t === 'true' };
  }
  if (type === 'date') {
    const date = normalizeDate(t);
    if (date === null) {
      return { error: pairText('请输入有效日期或日期时间（YYYY-MM-DD 或 YYYY-MM-DD HH:mm）', 'Enter a valid date or date and time (YYYY-MM-DD or YYYY-MM-DD HH:mm)') };
    }
    return { value: date, date: true };
  }
  return { value: text };
}

const cards = new WeakMap<HTMLElement, PropertiesCard>();

export function propertiesCardOf(element: Element | null): PropertiesCard | null {
  const dom = element?.closest<HTMLElement>('.md-props');
  return dom ? (cards.get(dom) ?? null) : null;
}

export class PropertiesCard {
  readonly element: HTMLElement;
  readonly rows: PropertyRow[];
  private readonly ignored: number;
  private readonly duplicates: string[];
  private readonly newlyAdded: Set<string>;
  private formSuggest: SuggestList | null = null;
  private readonly lists = new Set<SuggestList>();

  constructor(
    readonly view: EditorView,
    readonly placement: PropertiesPlacement,
  ) {
    const parsed = parseProperties(`---\n${placement.yaml}---`, placement.types as Record<string, PropertyType>);
    this.rows = parsed.rows;
    this.ignored = parsed.ignored;
    this.duplicates = parsed.duplicates;
    this.newlyAdded = newlyAddedKeys(view);
    this.element = el(document, 'div', 'md-props');
    cards.set(this.element, this);
    this.build();
  }

  private track(list: SuggestList): SuggestList {
    this.lists.add(list);
    return list;
  }

  destroy(): void {
    for (const list of this.lists) list.destroy();
    this.lists.clear();
    cards.delete(this.element);
  }

  host() {
    return this.view.state.facet(editorHostFacet);
  }

  private build(): void {
    const { display } = this.placement;
    if (display === 'hidden') {
      this.element.className = 'md-props is-hidden';
      return;
    }
    const collapsed = display === 'collapsed' && this.rows.length > 0;
    this.element.classList.toggle('is-collapsed', collapsed);
    this.element.append(this.head(collapsed));
    if (collapsed) {
      this.element.addEventListener('click', (e) => {
        if (!(e.target as Element).closest('button')) this.host().togglePropertiesCollapsed?.();
      });
      return;
    }
    const list = el(document, 'div', 'md-props-rows');
    list.classList.toggle('is-multi-column', this.rows.length > 8);
    for (const row of this.rows) list.append(this.rowElement(row));
    this.element.append(list);
    const warning = this.warning();
    if (warning) this.element.append(warning);
    this.element.append(this.addButton());
  }

  private head(collapsed: boolean): HTMLElement {
    const head = el(document, 'div', 'md-props-head');
    const fold = el(document, 'button', 'md-props-fold', collapsed ? '▸' : '▾');
    fold.type = 'button';
    fold.title = collapsed ? pairText('展开属性', 'Expand properties') : pairText('折叠属性', 'Collapse properties');
    fold.setAttribute('aria-expanded', String(!collapsed));
    fold.hidden = this.rows.length === 0;
    fold.addEventListener('click', () => this.host().togglePropertiesCollapsed?.());
    const title = el(document, 'span', 'md-props-title', pairText('属性', 'Properties') + (collapsed ? ` · ${this.rows.length}` : ''));
    const source = el(document, 'button', 'md-props-source', '</>');
    source.type = 'button';
    source.title = pairText('编辑源码', 'Edit source');
    source.addEventListener('click', () => this.showSource(4));
    head.append(fold, title, source);
    return head;
  }

  /** Reveals the front matter as source with the cursor `offset` characters into it. */
  showSource(offset: number): void {
    const from = this.from();
    if (from === null) return;
    revealAt(this.view, from, this.element, Math.min(from + offset, this.view.state.doc.length));
  }

  private from(): number | null {
    const at = widgetPos(this.view, this.element) ?? this.placement.from;
    return this.view.state.sliceDoc(at, at + 3) === '---' ? at : null;
  }

  private warning(): HTMLElement | null {
    if (!this.duplicates.length && !this.ignored) return null;
    const text = this.duplicates.length
      ? pairText(`存在重复字段：${this.duplicates.join(', ')} · 编辑源码`, `Duplicate keys: ${this.duplicates.join(', ')} · Edit source`)
      : pairText('部分内容无法在卡片中显示 · 编辑源码', 'Some content cannot be shown in the card · Edit source');
    const button = el(document, 'button', 'md-props-warning', text);
    button.type = 'button';
    button.addEventListener('click', () => this.showSource(4));
    return button;
  }

  editable(row: PropertyRow): boolean {
    return isValidPropertyKey(row.key) && !row.complex && (!!row.scalar || !!row.list || !!row.multiline);
  }

  private rowElement(row: PropertyRow): HTMLElement {
    const element = el(document, 'div', 'md-props-row');
    if (row.multiline) element.classList.add('md-props-row-multiline');
    element.dataset.key = row.key;
    element.tabIndex = 0;
    const grip = el(document, 'span', 'md-props-grip', '⋮');
    grip.title = pairText('拖动排序', 'Drag to reorder');
    grip.hidden = this.duplicates.includes(row.key);
    const type = effectiveType(row);
    const key = el(document, isValidPropertyKey(row.key) ? 'button' : 'span', 'md-props-key');
    const kind = el(document, 'span', 'md-props-kind', TYPE_ICONS[type]);
    kind.title = TYPE_NAMES[type][0];
    key.append(kind, document.createTextNode(row.key));
    if (key instanceof HTMLButtonElement) {
      key.type = 'button';
      key.classList.add('md-props-key-edit');
      key.title = pairText('重命名属性', 'Rename property');
      key.addEventListener('click', () => this.openKeyEditor(row, element));
    }
    const value = el(document, 'div', 'md-props-value');
    this.fillValue(row, value);
    element.append(grip, key, value);
    if (!grip.hidden) grip.addEventListener('pointerdown', (e) => this.dragRow(e, row, element));
    element.addEventListener('keydown', (e) => {
      if (e.target !== element) return;
      if (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10')) {
        e.preventDefault();
        this.openRowMenu(row, element);
      } else if (e.key === 'Enter' || e.key === ' ' || e.key === 'ArrowRight') {
        e.preventDefault();
        if (this.editable(row)) this.openValueEditor(row, value);
        else this.showSource(row.offset);
      } else if (e.key === 'ArrowLeft' && isValidPropertyKey(row.key)) {
        e.preventDefault();
        this.openKeyEditor(row, element);
      } else if (e.altKey && e.key === 'ArrowDown') {
        e.preventDefault();
        this.view.focus();
      } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp' || e.key === 'Tab') {
        e.preventDefault();
        const down = e.key === 'ArrowDown' || (e.key === 'Tab' && !e.shiftKey);
        const next = (down ? element.nextElementSibling : element.previousElementSibling) as HTMLElement | null;
        if (!next) return;
        if (e.shiftKey && e.key !== 'Tab') {
          element.classList.add('is-selected');
          next.classList.add('is-selected');
          element.setAttribute('aria-selected', 'true');
          next.setAttribute('aria-selected', 'true');
        } else this.clearSelection();
        next.focus();
      } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'a') {
        e.preventDefault();
        this.element.querySelectorAll<HTMLElement>('.md-props-row').forEach((r) => {
          r.classList.add('is-selected');
          r.setAttribute('aria-selected', 'true');
        });
      } else if ((e.ctrlKey || e.metaKey) && (e.key === 'Backspace' || e.key === 'Delete')) {
        e.preventDefault();
        const selected = [...this.element.querySelectorAll<HTMLElement>('.md-props-row.is-selected')].map((r) => r.dataset.key!);
        const keys = (selected.length ? selected : [row.key]).filter((k) => isValidPropertyKey(k));
        this.edit((text) => keys.reduce((t, k) => setProperty(t, k, undefined), text));
      } else if (e.key === 'Escape') {
        this.clearSelection();
      }
    });
    element.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      this.openRowMenu(row, element);
    });
    return element;
  }

  private clearSelection(): void {
    this.element.querySelectorAll<HTMLElement>('.md-props-row.is-selected').forEach((r) => {
      r.classList.remove('is-selected');
      r.removeAttribute('aria-selected');
    });
  }

  /** Reorders rows by dragging a grip: the key moves before or after the row it is dropped on. */
  private dragRow(start: PointerEvent, row: PropertyRow, element: HTMLElement): void {
    if (start.button !== 0) return;
    start.preventDefault();
    const list = element.parentElement!;
    let dragging = false;
    let target: { key: string; before: boolean; el: HTMLElement } | null = null;
    const clearMarks = () => list.querySelectorAll('.is-drop-before, .is-drop-after').forEach((r) => r.classList.remove('is-drop-before', 'is-drop-after'));
    const move = (e: PointerEvent) => {
      if (!dragging && Math.hypot(e.clientX - start.clientX, e.clientY - start.clientY) <= 5) return;
      if (!dragging) {
        dragging = true;
        element.classList.add('is-dragging');
        list.classList.add('is-sorting');
      }
      const over = document.elementFromPoint?.(e.clientX, e.clientY)?.closest<HTMLElement>('.md-props-row') ?? null;
      clearMarks();
      target = null;
      if (!over || over === element || !list.contains(over)) return;
      const box = over.getBoundingClientRect();
      const before = e.clientY < box.top + box.height / 2;
      over.classList.add(before ? 'is-drop-before' : 'is-drop-after');
      target = { key: over.dataset.key!, before, el: over };
    };
    const up = () => {
      document.removeEventListener('pointermove', move);
      document.removeEventListener('pointerup', up);
      clearMarks();
      element.classList.remove('is-dragging');
      list.classList.remove('is-sorting');
      if (dragging && target) {
        const { key, before } = target;
        this.edit((text) => moveProperty(text, row.key, key, before));
      }
    };
    document.addEventListener('pointermove', move);
    document.addEventListener('pointerup', up);
  }

  /** The row menu: the type (with conversion), clipboard entries and removal. */
  openRowMenu(row: PropertyRow, rowElement: HTMLElement): void {
    this.element.querySelector('.md-props-menu')?.remove();
    const menu = el(document, 'div', 'md-props-menu');
    menu.setAttribute('role', 'menu');
    const validKey = isValidPropertyKey(row.key);
    const locked = !validKey || row.complex;
    const item = (label: string, run: () => void, disabled = false, checked?: boolean) => {
      const b = el(document, 'button', 'md-props-menu-item', label);
      b.type = 'button';
      b.setAttribute('role', checked === undefined ? 'menuitem' : 'menuitemradio');
      if (checked !== undefined) b.setAttribute('aria-checked', String(checked));
      b.disabled = disabled;
      b.addEventListener('mousedown', (e) => e.preventDefault());
      b.addEventListener('click', () => {
        close();
        run();
      });
      menu.append(b);
    };
    const current = effectiveType(row);
    menu.append(el(document, 'div', 'md-props-menu-label', pairText('属性类型', 'Property type')));
    for (const type of PROPERTY_TYPES) {
      item((type === current ? '✓ ' : '') + pairText(...TYPE_NAMES[type]), () => this.changeType(row, type), locked, type === current);
    }
    const copy = async (): Promise<boolean> => {
      try {
        await copyText(shownValue(row));
        return true;
      } catch {
        this.host().notify?.(pairText('无法访问剪贴板', 'Cannot access the clipboard'), 'error');
        return false;
      }
    };
    item(pairText('剪切', 'Cut'), () => void copy().then((ok) => ok && this.edit((t) => setProperty(t, row.key, undefined), row)), locked);
    item(pairText('复制', 'Copy'), () => void copy(), row.complex);
    // Reading the clipboard needs a secure context: without it there is no Paste.
    if (typeof navigator.clipboard?.readText === 'function') item(pairText('粘贴', 'Paste'), () => void this.pasteInto(row), locked);
    item(pairText('移除', 'Remove'), () => this.edit((t) => setProperty(t, row.key, undefined), row), !validKey);
    const close = () => {
      menu.remove();
      document.removeEventListener('mousedown', outside, true);
    };
    const outside = (e: MouseEvent) => {
      if (!menu.contains(e.target as Node)) close();
    };
    menu.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Escape') {
        close();
        rowElement.focus();
      }
    });
    document.addEventListener('mousedown', outside, true);
    rowElement.append(menu);
    menu.querySelector<HTMLButtonElement>('button:not(:disabled)')?.focus();
  }

  /** Declares a type and converts the value when the row was shown as another type. */
  changeType(row: PropertyRow, type: PropertyType): void {
    const before = effectiveType(row);
    this.host().setPropertyType?.(row.key, type);
    if (before === type) return;
    const index = this.rows.indexOf(row);
    const next = this.rows.slice(index + 1).find((r) => r.key !== row.key)?.key ?? null;
    this.edit((t) => convertProperty(t, row, type, next));
  }

  private async pasteInto(row: PropertyRow): Promise<void> {
    let text: string;
    try {
      text = await navigator.clipboard.readText();
    } catch {
      this.host().notify?.(pairText('无法访问剪贴板', 'Cannot access the clipboard'), 'error');
      return;
    }
    const type = effectiveType(row);
    if (type === 'multiline') this.edit((t) => setMultilineProperty(t, row.key, text, { keepEmpty: true }), row);
    else if (type === 'list') this.edit((t) => setListProperty(t, row.key, splitListInput(text, row.tags), { keepEmpty: true }), row);
    else {
      const converted = convertScalar(type, text);
      if ('error' in converted) this.host().notify?.(converted.error, 'error');
      else this.edit((t) => setProperty(t, row.key, converted.value, { date: converted.date }), row);
    }
  }

  private fillValue(row: PropertyRow, value: HTMLElement): void {
    const editable = this.editable(row);
    if (editable) {
      value.classList.add('md-props-editable-area');
      value.title = pairText('编辑属性值', 'Edit property value');
    }
    if (row.scalar?.kind === 'boolean' && !row.mismatch && row.scalar && editable) {
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.className = 'md-props-checkbox';
      box.title = pairText('点击切换 true / false', 'Click to switch true / false');
      box.checked = row.scalar.text === 'true';
      box.addEventListener('click', (e) => e.stopPropagation());
      box.addEventListener('change', () => this.edit((text) => setProperty(text, row.key, box.checked)));
      value.append(box);
    } else if (row.multiline) {
      value.append(el(document, 'div', 'md-props-multiline', row.multiline.text));
    } else if (row.values.length) {
      for (const v of row.values) {
        const chip = el(document, 'span', 'md-props-chip', v.text);
        if (row.tags) chip.classList.add('is-tag');
        if (v.href) {
          chip.classList.add('is-link');
          chip.title = v.href;
          chip.tabIndex = 0;
          chip.addEventListener('click', (e) => {
            e.stopPropagation();
            this.host().openLink?.(v.href!, this.view, { newTab: e.ctrlKey || e.metaKey });
          });
        }
        value.append(chip);
      }
    } else value.append(el(document, 'span', 'md-props-empty', '—'));
    if (row.mismatch) {
      const mismatch = el(document, 'button', 'md-props-mismatch', '!');
      mismatch.type = 'button';
      mismatch.title = pairText('值与声明的类型不匹配', 'The value does not match the declared type');
      mismatch.addEventListener('click', (e) => {
        e.stopPropagation();
        const rowElement = value.closest<HTMLElement>('.md-props-row');
        if (rowElement) this.openRowMenu(row, rowElement);
      });
      value.append(mismatch);
    }
    value.addEventListener('click', () => {
      if (editable) this.openValueEditor(row, value);
      else this.showSource(row.offset);
    });
  }

  /** Applies an edit function to the note and dispatches the minimal change; errors jump to the source. */
  edit(change: (text: string) => string, failAt?: PropertyRow): boolean {
    const doc = this.view.state.doc.toString();
    let next: string;
    try {
      next = change(doc);
    } catch (error) {
      if (!(error instanceof FrontmatterEditError)) throw error;
      this.host().notify?.(error.message, 'error');
      if (failAt) this.showSource(failAt.offset);
      return false;
    }
    if (next === doc) return true;
    const { from, to, insert } = minimalChange(doc, next);
    this.view.dispatch({ changes: { from, to, insert }, userEvent: 'input.frontmatter' });
    return true;
  }

  private openKeyEditor(row: PropertyRow, rowElement: HTMLElement): void {
    const key = rowElement.querySelector<HTMLElement>('.md-props-key')!;
    const input = document.createElement('input');
    input.className = 'md-props-input md-props-key-input';
    input.value = row.key;
    input.title = pairText('回车重命名，清空后回车删除，Esc 取消', 'Enter renames, empty and Enter deletes, Esc cancels');
    input.setAttribute('aria-label', pairText(`重命名属性：${row.key}`, `Rename property: ${row.key}`));
    key.replaceWith(input);
    const suggest = this.track(new SuggestList(input, this.suggestions('key', row.key, 'auto', row.key)));
    input.focus();
    input.select();
    let done = false;
    const close = () => {
      done = true;
      suggest.destroy();
      if (input.isConnected) input.replaceWith(key);
    };
    const commit = (onBlur: boolean) => {
      if (done) return;
      const name = input.value.trim();
      if (name === row.key) return close();
      if (name === '') {
        done = true;
        this.edit((text) => setProperty(text, row.key, undefined));
        return;
      }
      try {
        const next = renameProperty(this.view.state.doc.toString(), row.key, name);
        done = true;
        this.edit(() => next);
      } catch (error) {
        if (!(error instanceof FrontmatterEditError)) throw error;
        if (onBlur) {
          close();
          this.host().notify?.(error.message, 'error');
        } else {
          input.classList.add('is-invalid');
          input.title = error.message;
        }
      }
    };
    input.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (suggest.handleKey(e)) return;
      if (e.key === 'Enter' || e.key === 'Tab') {
        e.preventDefault();
        suggest.destroy();
        const name = input.value.trim();
        commit(false);
        // Tab goes on to the renamed row's value.
        if (e.key === 'Tab' && done && name) this.openEditorLater(name);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        close();
        rowElement.focus();
      }
    });
    input.addEventListener('blur', () => {
      if (!suggest.open) commit(true);
    });
  }

  openValueEditor(row: PropertyRow, value: HTMLElement): void {
    if (value.querySelector('.md-props-input')) return;
    const type = effectiveType(row);
    if (type === 'list') {
      this.openTokenEditor(row, value);
      return;
    }
    const multiline = type === 'multiline';
    const input = multiline ? document.createElement('textarea') : document.createElement('input');
    input.className = multiline ? 'md-props-input md-props-textarea' : 'md-props-input';
    const initial = row.multiline?.text ?? row.scalar?.text ?? '';
    input.value = initial;
    if (input instanceof HTMLTextAreaElement) {
      input.rows = Math.max(3, Math.min(8, initial.split('\n').length + 1));
      input.title = pairText('Ctrl/⌘+Enter 保存，Esc 取消；留空保留空块', 'Ctrl/⌘+Enter saves, Esc cancels; empty keeps an empty block');
    } else if (type === 'date') {
      input.inputMode = 'numeric';
      input.placeholder = 'YYYY-MM-DD 或 YYYY-MM-DD HH:mm';
      input.title = pairText(
        '选择日期，Esc 取消；清空保留空值 / 输入 19900501 或 1990-5-1 均可；带时间写「1990-5-1 9:30」。Enter 保存；Esc 取消',
        'Pick a date, Esc cancels; empty keeps an empty value / 19900501 or 1990-5-1 both work; with a time write "1990-5-1 9:30". Enter saves; Esc cancels',
      );
    } else {
      if (type === 'number') input.inputMode = 'decimal';
      input.title = pairText('Enter 保存，Esc 取消；留空保留空值', 'Enter saves, Esc cancels; empty keeps an empty value');
    }
    value.replaceChildren(input);
    if (type === 'date' && input instanceof HTMLInputElement) value.replaceChildren(this.dateEditor(input, () => commit(false)));
    const suggest =
      input instanceof HTMLInputElement
        ? this.track(new SuggestList(input, this.suggestions('value', row.key, type)))
        : null;
    input.focus();
    let done = false;
    const cancel = () => {
      done = true;
      suggest?.destroy();
      this.view.dispatch({});
      value.replaceChildren();
      this.fillValue(row, value);
    };
    const commit = (onBlur: boolean) => {
      if (done) return;
      const text = input.value;
      const isNew = this.newlyAdded.has(row.key);
      if (text === initial && !isNew) return cancel();
      if (text.trim() === '' && isNew) {
        done = true;
        this.newlyAdded.delete(row.key);
        this.edit((doc) => setProperty(doc, row.key, undefined), row);
        return;
      }
      let change: (doc: string) => string;
      if (type === 'multiline') change = (doc) => setMultilineProperty(doc, row.key, text, { keepEmpty: true });
      else {
        const converted = convertScalar(type, text);
        if ('error' in converted) {
          if (onBlur) return cancel();
          input.classList.add('is-invalid');
          input.setAttribute('aria-invalid', 'true');
          input.title = converted.error;
          this.host().notify?.(converted.error, 'error');
          return;
        }
        change = (doc) => setProperty(doc, row.key, converted.value, { date: converted.date });
      }
      done = true;
      suggest?.destroy();
      this.newlyAdded.delete(row.key);
      this.edit(change, row);
    };
    input.addEventListener('input', () => {
      input.classList.remove('is-invalid');
      input.removeAttribute('aria-invalid');
    });
    input.addEventListener('keydown', (e) => {
      const event = e as KeyboardEvent;
      event.stopPropagation();
      if (suggest?.handleKey(event)) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        cancel();
        value.closest<HTMLElement>('.md-props-row')?.focus();
      } else if (event.key === 'Enter' && (!multiline || event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        commit(false);
      } else if (event.key === 'Tab' && !multiline) {
        event.preventDefault();
        commit(false);
        if (!done) return;
        // Tab (Shift-Tab) goes on to the next (previous) editable row.
        const editable = this.rows.filter((r) => this.editable(r));
        const next = editable[editable.indexOf(row) + (event.shiftKey ? -1 : 1)];
        if (next) this.openEditorLater(next.key);
      }
    });
    input.addEventListener('blur', () => {
      if (!suggest?.open && !value.querySelector('[data-picking]')) commit(true);
    });
  }

  /** Opens the value editor of a key once the card rebuilt after an edit shows it. */
  private openEditorLater(key: string): void {
    whenRowShown(this.view, key, (card, rowElement) => {
      const found = card.rows.find((r) => r.key === key);
      const value = rowElement.querySelector<HTMLElement>('.md-props-value');
      if (found && value && card.editable(found)) card.openValueEditor(found, value);
    });
  }

  /** The date input with native date and date-time pickers where the web view can open them. */
  private dateEditor(input: HTMLInputElement, commit: () => void): HTMLElement {
    const editor = el(document, 'div', 'md-props-date-editor');
    editor.append(input);
    if (typeof HTMLInputElement.prototype.showPicker !== 'function') return editor;
    const picker = (kind: 'date' | 'datetime-local', className: string, label: string, write: (picked: string) => string) => {
      const b = el(document, 'button', className, kind === 'date' ? '📅' : '🕘');
      b.type = 'button';
      b.title = label;
      const hidden = el(document, 'input', 'md-props-date-native');
      hidden.type = kind;
      hidden.tabIndex = -1;
      hidden.style.cssText = 'position:absolute;opacity:0;width:1px;height:1px;pointer-events:none;';
      b.addEventListener('mousedown', (e) => e.preventDefault());
      b.addEventListener('click', () => {
        const current = normalizeDate(input.value) || '';
        const now = nowText();
        hidden.value = kind === 'date' ? current.slice(0, 10) || now.slice(0, 10) : (current.length > 10 ? current.slice(0, 16) : now).replace(' ', 'T');
        editor.dataset.picking = '1';
        try {
          hidden.showPicker();
        } catch {
          hidden.focus();
        }
      });
      hidden.addEventListener('blur', () => delete editor.dataset.picking);
      hidden.addEventListener('change', () => {
        delete editor.dataset.picking;
        if (!hidden.value) return;
        input.value = write(hidden.value);
        commit();
      });
      editor.append(b, hidden);
    };
    picker('date', 'md-props-date-pick', pairText('选择日期', 'Pick a date'), (picked) => {
      const time = /\s(\d{1,2}:\d{2}(?::\d{2})?)$/.exec(input.value.trim());
      return time ? `${picked} ${time[1]}` : picked;
    });
    picker('datetime-local', 'md-props-date-time-pick', pairText('选择日期和时间', 'Pick a date and time'), (picked) => picked.replace('T', ' ').slice(0, 16));
    return editor;
  }

  /** The list editor: one token per value, an input that adds more. */
  private openTokenEditor(row: PropertyRow, value: HTMLElement): void {
    const initial = row.list?.values ?? (row.scalar?.text ? splitListInput(row.scalar.text, row.tags) : []);
    const tokens = [...initial];
    const editor = el(document, 'div', 'md-props-token-editor');
    const input = el(document, 'input', 'md-props-input md-props-token-input');
    input.placeholder = row.tags ? pairText('输入标签后回车添加', 'Type a tag and press Enter') : pairText('输入值后回车添加', 'Type a value and press Enter');
    input.title = row.tags
      ? pairText('回车添加，失焦保存；逗号或空格分隔多个；清空只保留空列表', 'Enter adds, leaving saves; commas or spaces separate values; clearing keeps an empty list')
      : pairText('回车添加，失焦保存；逗号分隔多个；清空只保留空列表', 'Enter adds, leaving saves; commas separate values; clearing keeps an empty list');
    const paint = () => {
      editor.querySelectorAll('.md-props-token').forEach((t) => t.remove());
      tokens.forEach((text, i) => {
        const token = el(document, 'span', 'md-props-token', text);
        if (row.tags) token.classList.add('is-tag');
        const remove = el(document, 'button', 'md-props-token-remove', '×');
        remove.type = 'button';
        remove.title = pairText('删除这个值', 'Remove this value');
        remove.addEventListener('mousedown', (e) => e.preventDefault());
        remove.addEventListener('click', () => {
          tokens.splice(i, 1);
          paint();
          input.focus();
        });
        token.append(remove);
        editor.insertBefore(token, input);
      });
    };
    const addParts = (text: string) => {
      for (const part of splitListInput(text, row.tags)) if (!tokens.includes(part)) tokens.push(part);
      input.value = '';
      paint();
    };
    editor.append(input);
    paint();
    value.replaceChildren(editor);
    const suggest = this.track(new SuggestList(input, this.suggestions('value', row.key, 'list'), (picked) => addParts(picked)));
    input.focus();
    let done = false;
    const finish = () => {
      done = true;
      suggest.destroy();
    };
    const cancel = () => {
      finish();
      this.view.dispatch({});
      value.replaceChildren();
      this.fillValue(row, value);
    };
    const commit = () => {
      if (done) return;
      if (input.value.trim()) addParts(input.value);
      const isNew = this.newlyAdded.has(row.key);
      if (!isNew && tokens.length === initial.length && tokens.every((t, i) => t === initial[i])) return cancel();
      finish();
      this.newlyAdded.delete(row.key);
      if (!tokens.length && isNew) this.edit((t) => setProperty(t, row.key, undefined), row);
      else this.edit((t) => setListProperty(t, row.key, tokens, { keepEmpty: true }), row);
    };
    input.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (suggest.handleKey(e, false)) return;
      if (e.key === 'Enter') {
        e.preventDefault();
        if (input.value.trim()) addParts(input.value);
        else commit();
      } else if (e.key === 'Tab') {
        e.preventDefault();
        commit();
      } else if (e.key === 'Escape') {
        e.preventDefault();
        cancel();
        value.closest<HTMLElement>('.md-props-row')?.focus();
      } else if (e.key === 'Backspace' && input.value === '' && tokens.length) {
        tokens.pop();
        paint();
      }
    });
    input.addEventListener('paste', (e) => {
      const text = e.clipboardData?.getData('text/plain') ?? '';
      if (!/[\r\n]/.test(text)) return;
      e.preventDefault();
      for (const line of text.split(/\r?\n/)) if (line.trim() && !tokens.includes(line.trim())) tokens.push(line.trim());
      paint();
    });
    input.addEventListener('blur', () => {
      if (!suggest.open) commit();
    });
  }

  /** Suggestions from the open note, the presets, booleans and today. */
  suggestions(kind: 'key' | 'value', key: string, type: PropertyType | 'auto', exclude = ''): (query: string) => Suggestion[] {
    return (query) => {
      const indexed = this.host().propertySuggest?.({ kind, key, query, type, exclude });
      const q = query.toLowerCase();
      const out: Suggestion[] = [];
      const seen = new Set<string>();
      const add = (value: string, hint: string) => {
        if (!value || seen.has(value) || value === exclude || (q && !value.toLowerCase().includes(q))) return;
        seen.add(value);
        out.push({ value, hint });
      };
      if (indexed) {
        // The note's own text first (the index may not have seen the latest edit), then the index.
        if (kind === 'key') for (const row of this.rows) add(row.key, 'doc');
        else for (const row of this.rows) if (row.key === key) row.values.forEach((v) => add(v.text, 'doc'));
        for (const s of indexed) add(s.value, s.hint);
        return out.slice(0, 8);
      }
      if (kind === 'key') {
        for (const row of this.rows) add(row.key, 'doc');
        for (const preset of PRESETS) add(preset.key, 'common');
        return out;
      }
      if (type === 'boolean') ['true', 'false'].forEach((v) => add(v, 'boolean'));
      if (type === 'date') add(nowText().slice(0, 10), 'today');
      for (const row of this.rows) if (row.key === key) row.values.forEach((v) => add(v.text, 'doc'));
      return out;
    };
  }

  private addButton(): HTMLElement {
    const wrap = el(document, 'div', 'md-props-add-wrap');
    const button = el(document, 'button', 'md-props-add', pairText('+ 属性', '+ Properties'));
    button.type = 'button';
    button.title = pairText('添加属性', 'Add property');
    button.addEventListener('click', () => this.toggleAddForm(wrap));
    wrap.append(button);
    return wrap;
  }

  /** Opens (or closes) the add form; returns its key field when open. */
  toggleAddForm(wrap = this.element.querySelector<HTMLElement>('.md-props-add-wrap')!): HTMLInputElement | null {
    const open = wrap.querySelector('.md-props-add-form');
    if (open) {
      this.formSuggest?.destroy();
      open.remove();
      return null;
    }
    const form = el(document, 'div', 'md-props-add-form');
    const presets = el(document, 'div', 'md-props-presets');
    const key = el(document, 'input', 'md-props-input');
    key.placeholder = pairText('新属性', 'New property');
    const value = el(document, 'input', 'md-props-input');
    value.placeholder = pairText('值（可选）', 'Value (optional)');
    const select = el(document, 'select', 'md-props-select');
    const option = (label: string, v: string) => Object.assign(document.createElement('option'), { textContent: label, value: v });
    select.append(option(pairText('类型: 自动判断', 'Type: Auto-detect'), 'auto'));
    for (const type of PROPERTY_TYPES) select.append(option(pairText(...TYPE_NAMES[type]), type));
    const error = el(document, 'div', 'md-props-form-error');
    for (const preset of PRESETS) {
      const b = el(document, 'button', 'md-props-preset', pairText(...preset.label));
      b.type = 'button';
      b.addEventListener('click', () => {
        key.value = preset.key;
        select.value = preset.type;
        value.value = preset.value(this);
        value.focus();
      });
      presets.append(b);
    }
    const add = () => {
      const result = this.addProperty(key.value.trim(), value.value, select.value as PropertyType | 'auto');
      if (result) error.textContent = result;
    };
    const keySuggest = this.track(new SuggestList(key, this.suggestions('key', '', 'auto')));
    this.formSuggest = keySuggest;
    const closeForm = () => {
      keySuggest.destroy();
      form.remove();
    };
    key.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (keySuggest.handleKey(e, false)) return;
      if (e.key === 'Enter' || (e.key === 'Tab' && !e.shiftKey)) {
        e.preventDefault();
        value.focus();
      } else if (e.key === 'Escape') closeForm();
    });
    value.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Enter') {
        e.preventDefault();
        add();
      } else if (e.key === 'Escape') closeForm();
    });
    // Leaving the form adds a typed key, or closes an empty form.
    form.addEventListener('focusout', () => {
      window.setTimeout(() => {
        if (!form.isConnected || form.contains(document.activeElement) || keySuggest.open) return;
        if (key.value.trim()) add();
        else closeForm();
      }, 120);
    });
    form.append(presets, key, value, select, error);
    wrap.append(form);
    key.focus();
    return key;
  }

  /** Adds a property from the add form; returns an error message, or null when it was added. */
  addProperty(key: string, valueText: string, chosen: PropertyType | 'auto'): string | null {
    if (!isValidPropertyKey(key)) {
      return pairText('字段名只能用字母、数字、_ 和 -，不能包含空格或冒号', 'Keys may only use letters, digits, _ and -');
    }
    if (this.rows.some((r) => r.key === key)) return pairText('字段已存在', 'The key already exists');
    const type = chosen === 'auto' ? inferPropertyType(valueText) : chosen;
    let message: string | null = null;
    const ok = this.editOrMessage((doc) => {
      let text = addTypedProperty(doc, key, type);
      const v = valueText.trim();
      if (v === '') return text;
      if (type === 'list') text = setListProperty(text, key, splitListInput(v), { keepEmpty: true });
      else if (type === 'multiline') text = setMultilineProperty(text, key, valueText, { keepEmpty: true });
      else {
        const converted = convertScalar(type, v);
        text = setProperty(text, key, 'error' in converted ? v : converted.value, { date: type === 'date' });
      }
      return text;
    }, (m) => (message = m));
    if (!ok) return message;
    if (chosen !== 'auto') this.host().setPropertyType?.(key, chosen);
    if (valueText.trim() === '' && type !== 'boolean') {
      this.newlyAdded.add(key);
      this.openEditorLater(key);
    }
    return null;
  }

  private editOrMessage(change: (text: string) => string, fail: (message: string) => void): boolean {
    try {
      const doc = this.view.state.doc.toString();
      const next = change(doc);
      const { from, to, insert } = minimalChange(doc, next);
      if (from !== to || insert) this.view.dispatch({ changes: { from, to, insert }, userEvent: 'input.frontmatter' });
      return true;
    } catch (error) {
      if (!(error instanceof FrontmatterEditError)) throw error;
      fail(error.message);
      return false;
    }
  }
}

/** Runs `run` with the card and row element of `key` once the rebuilt card shows it (within a few frames). */
export function whenRowShown(view: EditorView, key: string, run: (card: PropertiesCard, row: HTMLElement) => void): void {
  let frames = 0;
  const attempt = () => {
    const row = view.dom.querySelector<HTMLElement>(`.md-props-row[data-key="${CSS.escape(key)}"]`);
    const card = propertiesCardOf(row);
    if (card && row) run(card, row);
    else if (++frames < 4) requestAnimationFrame(attempt);
  };
  requestAnimationFrame(attempt);
}

const newlyAddedByView = new WeakMap<EditorView, Set<string>>();

function newlyAddedKeys(view: EditorView): Set<string> {
  let keys = newlyAddedByView.get(view);
  if (!keys) newlyAddedByView.set(view, (keys = new Set()));
  return keys;
}

/** Marks a key just added (its value editor opens; leaving it empty removes the key). */
export function markNewlyAdded(view: EditorView, key: string): void {
  newlyAddedKeys(view).add(key);
}

export class PropertiesWidget extends WidgetType {
  constructor(readonly placement: PropertiesPlacement) {
    super();
  }

  override eq(other: PropertiesWidget): boolean {
    const a = this.placement;
    const b = other.placement;
    return a.yaml === b.yaml && a.display === b.display && a.from === b.from && JSON.stringify(a.types) === JSON.stringify(b.types);
  }

  override get estimatedHeight(): number {
    const { display, yaml } = this.placement;
    if (display === 'hidden') return 0;
    if (display === 'collapsed') return 36;
    const rows = parseProperties(`---\n${yaml}---`).rows;
    return rows.reduce((h, row) => h + (row.multiline ? Math.min(7, row.multiline.text.split('\n').length) * 20 + 8 : 23), 26);
  }

  toDOM(view: EditorView): HTMLElement {
    countedCreate();
    return new PropertiesCard(view, this.placement).element;
  }

  override destroy(dom: HTMLElement): void {
    countedDestroy();
    cards.get(dom)?.destroy();
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

export function propertiesWidget(placement: PropertiesPlacement): WidgetType {
  return new PropertiesWidget(placement);
}
