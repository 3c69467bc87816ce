// The small inline widgets of the live preview: footnote numbers, emoji,
// entities, line breaks, list bullets and numbers, fold toggles, task boxes,
// keyword buttons and chips, link-open buttons, callout titles and inline HTML.
// Every change a widget makes is an ordinary transaction with a user event.

import { foldEffect, foldedRanges, unfoldEffect } from '@codemirror/language';
import { EditorSelection, type ChangeSpec, type EditorState, type TransactionSpec } from '@codemirror/state';
import { EditorView, WidgetType } from '@codemirror/view';
import { pairText, uiText } from '../../i18n/texts';
import { sanitizeHtml } from '../sanitize';
import { calloutIconSvg } from '../../markdown/vocabulary';
import type { CalloutKind } from '../../markdown/syntax';
import { nextTaskState, setTaskState, taskKeywords, taskKeywordStates, type TaskState } from '../../markdown/tasks';
import { editorHostFacet, openInternal, setImageSource, type EditorHost } from '../core/editor-host';
import { footnoteDefinitionText } from './doc-indexes';
import { toggleLinkPopover } from './link-popover';
import { calloutTitleEditEffect, calloutTitleEditField, refreshEffect } from './reveal';
import { el } from '../../ui/dom';
import { closeTooltips } from '../../ui/tooltip';

/**
 * The document position of a widget's element, or null when it left the view.
 * Widgets whose handlers need document positions look them up here at event
 * time and leave positions out of `eq`: typing ahead of a widget then moves it
 * without drawing it again (its element keeps the listeners of the widget
 * first drawn).
 */
function widgetPos(view: EditorView, dom: HTMLElement): number | null {
  try {
    return view.posAtDOM(dom);
  } catch {
    return null;
  }
}

export class FootnoteWidget extends WidgetType {
  constructor(readonly label: string, readonly number: number | null, readonly definition: string | null) { super(); }

  override eq(other: FootnoteWidget): boolean {
    return other.label === this.label && other.number === this.number && other.definition === this.definition;
  }

  toDOM(view: EditorView): HTMLElement {
    const sup = el(document, 'sup', 'md-footnote', this.number === null ? `[${this.label}]` : `[${this.number}]`);
    sup.dataset.label = this.label;
    sup.title = this.definition === null
      ? pairText('这条脚注还没有定义；点击补充', 'This footnote has no definition yet; click to add one')
      : `${this.definition}\n${pairText('点击编辑', 'Click to edit')}`;
    sup.addEventListener('mousedown', (event) => event.preventDefault());
    sup.addEventListener('click', (event) => {
      event.preventDefault();
      if (event.ctrlKey || event.metaKey || event.altKey) {
        const target = footnoteDefinitionText(view.state.doc, this.label)?.from ?? null;
        if (target !== null) view.dispatch({ selection: { anchor: target }, scrollIntoView: true, userEvent: 'select' });
        view.focus();
        return;
      }
      window.dispatchEvent(new CustomEvent('velk:footnote-edit', { detail: { label: this.label, anchor: sup } }));
    });
    return sup;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

export class TextWidget extends WidgetType {
  constructor(readonly className: string, readonly text: string, readonly title: string) { super(); }

  override eq(other: TextWidget): boolean {
    return other.className === this.className && other.text === this.text && other.title === this.title;
  }

  toDOM(): HTMLElement {
    const span = el(document, 'span', this.className, this.text);
    span.title = this.title;
    return span;
  }
}

export const emojiWidget = (emoji: string, name: string) => new TextWidget('md-emoji', emoji, `:${name}:`);
export const entityWidget = (decoded: string, source: string) => new TextWidget('md-entity', decoded, source);

export class LineBreakWidget extends WidgetType {
  override eq(): boolean {
    return true;
  }

  toDOM(): HTMLElement {
    const span = el(document, 'span', 'md-inline-html');
    span.contentEditable = 'false';
    span.append(document.createElement('br'));
    return span;
  }
}

export class ListMarkerWidget extends WidgetType {
  constructor(readonly kind: 'bullet' | 'number', readonly text: string, readonly drillable: boolean) { super(); }

  override eq(other: ListMarkerWidget): boolean {
    return other.kind === this.kind && other.text === this.text && other.drillable === this.drillable;
  }

  toDOM(): HTMLElement {
    const span = el(document, 'span', this.kind === 'bullet' ? 'md-list-bullet' : 'md-list-number', this.text);
    if (this.drillable) {
      span.classList.add('is-drillable');
      span.setAttribute('role', 'button');
      span.title = '下钻';
    }
    return span;
  }
}

/** The bullet of a list depth: •, ◦, ▪ in turn. */
export function bulletFor(depth: number): string {
  return ['•', '◦', '▪'][((depth % 3) + 3) % 3];
}

/** A list item's fold toggle; it folds from the end of the item's line over the `length` characters after it. */
export class FoldToggleWidget extends WidgetType {
  constructor(readonly length: number, readonly folded: boolean) { super(); }

  override eq(other: FoldToggleWidget): boolean {
    return other.length === this.length && other.folded === this.folded;
  }

  toDOM(view: EditorView): HTMLElement {
    const span = el(document, 'span', 'md-list-fold', this.folded ? '▸' : '▾');
    span.classList.toggle('is-folded', this.folded);
    span.setAttribute('role', 'button');
    span.tabIndex = 0;
    span.title = this.folded ? uiText('list.unfold', 'Unfold List Item') : uiText('list.fold', 'Fold List Item');
    const toggle = (event: Event) => {
      event.preventDefault();
      const pos = widgetPos(view, span);
      if (pos === null) return;
      const from = view.state.doc.lineAt(pos).to;
      toggleListFold(view, from, Math.min(view.state.doc.length, from + this.length));
    };
    span.addEventListener('mousedown', (event) => event.preventDefault());
    span.addEventListener('click', toggle);
    span.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') toggle(event);
    });
    return span;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

/** Folds [from, to] or unfolds it when folded, keeping the item's line where it is on screen. */
export function toggleListFold(view: EditorView, from: number, to: number): void {
  let folded: { from: number; to: number } | null = null;
  foldedRanges(view.state).between(from, from, (a, b) => {
    if (a === from) folded = { from: a, to: b };
  });
  const top = view.lineBlockAt(from).top - view.scrollDOM.scrollTop;
  view.dispatch({ effects: folded ? unfoldEffect.of(folded) : foldEffect.of({ from, to }) });
  view.requestMeasure({
    read: () => view.lineBlockAt(from).top - top,
    write: (scrollTop) => { view.scrollDOM.scrollTop = scrollTop; },
  });
}

/** A task's box in place of its list mark; the `[ ]` begins `boxOffset` characters after the widget. */
export class CheckboxWidget extends WidgetType {
  constructor(readonly checked: boolean, readonly boxOffset: number) { super(); }

  override eq(other: CheckboxWidget): boolean {
    return other.checked === this.checked && other.boxOffset === this.boxOffset;
  }

  toDOM(view: EditorView): HTMLElement {
    const box = el(document, 'input', 'md-task-checkbox');
    box.type = 'checkbox';
    box.checked = this.checked;
    box.setAttribute('aria-label', this.checked ? 'Completed task' : 'Task');
    box.addEventListener('mousedown', (event) => event.preventDefault());
    box.addEventListener('click', (event) => {
      event.preventDefault();
      const start = widgetPos(view, box);
      if (view.state.readOnly || start === null) return;
      const boxFrom = start + this.boxOffset;
      const inside = boxFrom + 1;
      if (view.state.sliceDoc(boxFrom, boxFrom + 3).length !== 3) return;
      view.dispatch({ changes: { from: inside, to: inside + 1, insert: this.checked ? ' ' : 'x' }, userEvent: 'input.task' });
    });
    return box;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

export class TaskStateWidget extends WidgetType {
  constructor(readonly keyword: string) { super(); }

  get state(): TaskState {
    return taskKeywordStates[this.keyword] ?? 'open';
  }

  override eq(other: TaskStateWidget): boolean {
    return other.keyword === this.keyword;
  }

  toDOM(view: EditorView): HTMLElement {
    const button = el(document, 'button', `md-task-state is-${this.state}`, this.keyword);
    button.type = 'button';
    button.title = pairText('点击切换状态，右键选择', 'Click to cycle; right-click to choose');
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', (event) => {
      event.preventDefault();
      this.write(view, button, (line) => setTaskState(line, nextTaskState(this.state)));
    });
    button.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      this.openMenu(view, button);
    });
    return button;
  }

  private write(view: EditorView, button: HTMLElement, rewrite: (line: string) => string): void {
    const pos = widgetPos(view, button);
    if (view.state.readOnly || pos === null) return;
    const line = view.state.doc.lineAt(pos);
    const next = rewrite(line.text);
    if (next !== line.text) view.dispatch({ changes: { from: line.from, to: line.to, insert: next }, userEvent: 'input.task' });
  }

  private openMenu(view: EditorView, anchor: HTMLElement): void {
    const menu = el(document, 'div', 'md-task-state-menu');
    menu.setAttribute('role', 'menu');
    const close = () => {
      menu.remove();
      document.removeEventListener('mousedown', outside, true);
    };
    const outside = (event: MouseEvent) => {
      if (!menu.contains(event.target as Node)) close();
    };
    for (const keyword of taskKeywords) {
      const item = el(document, 'button', 'md-task-state-menu-item', keyword);
      item.type = 'button';
      item.setAttribute('role', 'menuitemradio');
      item.setAttribute('aria-checked', String(keyword === this.keyword));
      item.addEventListener('click', () => {
        close();
        this.write(view, anchor, (line) => line.replace(this.keyword, keyword));
      });
      menu.append(item);
    }
    const rect = anchor.getBoundingClientRect();
    menu.style.position = 'fixed';
    menu.style.left = `${rect.left}px`;
    menu.style.top = `${rect.bottom + 4}px`;
    closeTooltips(document);
    document.body.append(menu);
    document.addEventListener('mousedown', outside, true);
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

export type ChipKind = 'priority' | 'scheduled' | 'reminder' | 'deadline';

const chipLabels: Readonly<Record<ChipKind, [string, string]>> = {
  priority: ['优先级', 'Priority'],
  scheduled: ['计划日期', 'Scheduled'],
  reminder: ['提醒时间', 'Reminder'],
  deadline: ['截止日期', 'Deadline'],
};
const chipEmoji: Readonly<Record<Exclude<ChipKind, 'priority'>, string>> = { scheduled: '⏳', reminder: '🔔', deadline: '⏰' };
const priorityNames: Readonly<Record<string, [string, string]>> = { A: ['高', 'High'], B: ['中', 'Medium'], C: ['低', 'Low'] };

/** The text a task chip shows. */
export function chipText(kind: ChipKind, value: string): string {
  if (kind !== 'priority') return `${chipEmoji[kind]} ${value}`;
  const named = priorityNames[value.trim().toUpperCase()];
  return named ? pairText(named[0], named[1]) : value;
}

/** A task field's chip; its task's line lies `linesUp` lines above the chip's own (0: the same line). */
export class ChipWidget extends WidgetType {
  constructor(readonly kind: ChipKind, readonly value: string, readonly overdue: boolean, readonly linesUp: number) {
    super();
  }

  override eq(other: ChipWidget): boolean {
    return other.kind === this.kind && other.value === this.value && other.overdue === this.overdue
      && other.linesUp === this.linesUp;
  }

  toDOM(view: EditorView): HTMLElement {
    const chip = el(document, 'button', `md-task-chip is-${this.kind}`, chipText(this.kind, this.value));
    chip.type = 'button';
    chip.classList.toggle('is-overdue', this.overdue);
    const [zh, en] = chipLabels[this.kind];
    chip.title = `${pairText(zh, en)}: ${this.value}`;
    chip.addEventListener('mousedown', (event) => event.preventDefault());
    chip.addEventListener('click', (event) => {
      event.preventDefault();
      const pos = widgetPos(view, chip);
      if (pos === null) return;
      const number = view.state.doc.lineAt(pos).number - this.linesUp;
      if (number >= 1) view.state.facet(editorHostFacet).openTaskProperties?.(view.state.doc.line(number).from);
    });
    return chip;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

export class LinkOpenWidget extends WidgetType {
  constructor(readonly href: string, readonly wiki: { body: string } | null) { super(); }

  override eq(other: LinkOpenWidget): boolean {
    return other.href === this.href && !other.wiki === !this.wiki && other.wiki?.body === this.wiki?.body;
  }

  toDOM(view: EditorView): HTMLElement {
    const button = el(document, 'button', `md-link-open ${this.wiki ? 'is-wiki' : 'is-md'}`);
    button.type = 'button';
    button.title = pairText('打开', 'Open link');
    button.innerHTML = '<svg width="12" height="12" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2"'
      + ' stroke-linecap="round" stroke-linejoin="round"><path d="M15 3h6v6"/><path d="M10 14 21 3"/>'
      + '<path d="M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6"/></svg>';
    if (this.wiki) button.dataset.wikiBody = this.wiki.body;
    const open = (newTab: boolean) => {
      const host = view.state.facet(editorHostFacet);
      if (this.wiki) openInternal(host, this.href, view, { newTab });
      else host.openLink?.(this.href, view, { newTab });
    };
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', (event) => {
      event.preventDefault();
      open(event.ctrlKey || event.metaKey);
    });
    button.addEventListener('auxclick', (event) => {
      if (event.button !== 1) return;
      event.preventDefault();
      open(true);
    });
    if (!this.wiki) {
      button.addEventListener('contextmenu', (event) => {
        event.preventDefault();
        toggleLinkPopover(view, button, this.href);
      });
    }
    return button;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

/** A callout's title in place of its `[!kind]` marker and title text (the widget begins at the marker). */
type InlineRenderer = typeof import('../markdown-renderer');
let inlineRenderer: InlineRenderer | null = null;
let loadingInlineRenderer: Promise<InlineRenderer> | null = null;

/** Loads the Markdown renderer on first use (it stays out of the start-up bundle). */
function loadInlineRenderer(): Promise<InlineRenderer> {
  return (loadingInlineRenderer ??= import('../markdown-renderer').then((module) => (inlineRenderer = module)));
}

/** A title that renders as itself: no Markdown, HTML or entity characters. */
const isPlainTitle = (text: string) => !/[\\`*_[\]<>!~$&:=^%@]|https?:|www\./.test(text);

/**
 * The change that writes a callout line's new title (the line up to `]`, its fold mark and,
 * when the title is not empty, a space and the title) and where the cursor goes after it:
 * `down` to the start of the next line's text (a new quote line when the callout line is the
 * last), `up` to the end of the line above, `none` stays where it was.
 */
export function commitCalloutTitle(state: EditorState, markerFrom: number, title: string, move: 'none' | 'down' | 'up'): TransactionSpec | null {
  const line = state.doc.lineAt(markerFrom);
  const open = line.text.indexOf('[!');
  const close = open < 0 ? -1 : line.text.indexOf(']', open);
  if (close < 0) return null;
  const fold = /^[+-]/.exec(line.text.slice(close + 1))?.[0] ?? '';
  const clean = title.replace(/[\r\n]+/g, ' ').trim();
  const from = line.from + close + 1;
  const insert = fold + (clean ? ` ${clean}` : '');
  const changes: ChangeSpec[] = [];
  if (state.sliceDoc(from, line.to) !== insert) changes.push({ from, to: line.to, insert });
  const lineEnd = from + insert.length;
  let anchor: number | undefined;
  if (move === 'up') anchor = line.number > 1 ? state.doc.line(line.number - 1).to : line.from;
  else if (move === 'down') {
    const prefix = /^[ \t>]*>[ \t]?/.exec(line.text)?.[0] ?? '> ';
    if (line.number === state.doc.lines) {
      changes.push({ from: line.to, insert: `\n${prefix}` });
      anchor = lineEnd + 1 + prefix.length;
    } else {
      const next = state.doc.line(line.number + 1);
      const nextPrefix = /^[ \t>]*>[ \t]?/.exec(next.text)?.[0] ?? '';
      anchor = next.from + nextPrefix.length + (lineEnd - line.to);
    }
  }
  if (!changes.length && anchor === undefined) return null;
  return { changes, ...(anchor === undefined ? {} : { selection: { anchor } }), scrollIntoView: anchor !== undefined };
}

export class CalloutTitleWidget extends WidgetType {
  constructor(readonly kind: CalloutKind, readonly title: string, readonly fold: '' | '+' | '-',
    readonly hasBody: boolean, readonly canEdit: boolean, readonly editing = false) { super(); }

  // Whether the title is being edited is left out: the open editor keeps its element.
  override eq(other: CalloutTitleWidget): boolean {
    return other.kind.kind === this.kind.kind && other.kind.nameSlug === this.kind.nameSlug && other.title === this.title
      && other.fold === this.fold && other.hasBody === this.hasBody && other.canEdit === this.canEdit;
  }

  toDOM(view: EditorView): HTMLElement {
    const root = el(document, 'span', `md-alert-text md-alert-text-${this.kind.kind}`);
    root.style.color = `var(--md-alert-color, ${this.kind.color})`;
    const icon = el(document, 'span', 'md-alert-icon-wrap');
    icon.innerHTML = calloutIconSvg(this.kind.icon);
    root.append(icon);
    const label = this.titleLabel(view, root);
    root.append(label);
    if (this.fold) {
      root.classList.add('has-fold');
      const folded = this.fold === '-';
      const button = el(document, 'button', 'md-alert-fold', folded ? '▸' : '▾');
      button.type = 'button';
      button.title = folded ? 'Expand' : 'Collapse';
      button.setAttribute('aria-expanded', String(!folded));
      button.addEventListener('mousedown', (event) => event.preventDefault());
      button.addEventListener('click', (event) => {
        event.preventDefault();
        this.toggleFold(view, root);
      });
      root.append(button);
    }
    if (this.canEdit) {
      const edit = el(document, 'button', 'md-alert-title-edit');
      edit.type = 'button';
      edit.title = pairText('编辑标题源码', 'Edit title source');
      edit.textContent = '✎';
      edit.addEventListener('mousedown', (event) => event.preventDefault());
      edit.addEventListener('click', (event) => {
        event.preventDefault();
        const markerFrom = widgetPos(view, root);
        if (markerFrom === null) return;
        const line = view.state.doc.lineAt(markerFrom);
        view.dispatch({ selection: EditorSelection.cursor(Math.max(line.from, line.to - 1)), userEvent: 'select' });
        view.focus();
      });
      root.append(edit);
      if (!this.hasBody) root.append(this.addBodyButton(view, root));
    }
    if (this.editing && this.canEdit) queueMicrotask(() => this.openTitleEditor(view, root, label));
    return root;
  }

  /** The title as inline Markdown (links open through the host), or the kind's label. */
  private titleLabel(view: EditorView, root: HTMLElement): HTMLElement {
    const label = el(document, 'span', 'md-alert-text-label', this.title || pairText(this.kind.labelPair));
    if (this.title && !isPlainTitle(this.title)) {
      const show = (module: InlineRenderer) => {
        const template = document.createElement('template');
        template.innerHTML = module.renderMarkdownInline(this.title);
        for (const link of template.content.querySelectorAll('a[href]')) {
          (link as HTMLElement).dataset.href = link.getAttribute('href') ?? '';
          link.removeAttribute('href');
        }
        label.replaceChildren(template.content);
      };
      if (inlineRenderer) show(inlineRenderer);
      else void loadInlineRenderer().then(show);
    }
    if (!this.canEdit) return label;
    label.title = pairText('编辑标题', 'Edit title');
    label.addEventListener('mousedown', (event) => event.preventDefault());
    label.addEventListener('click', (event) => {
      event.preventDefault();
      event.stopPropagation();
      const link = (event.target as Element | null)?.closest<HTMLElement>('[data-href]');
      if (link && label.contains(link)) {
        const host = view.state.facet(editorHostFacet);
        host.openLink?.(link.dataset.href ?? '', view, { newTab: event.ctrlKey || event.metaKey });
        return;
      }
      this.openTitleEditor(view, root, label);
    });
    return label;
  }

  /** Replaces the label by an input; Enter, the arrows and blur commit, Escape cancels. */
  private openTitleEditor(view: EditorView, root: HTMLElement, label: HTMLElement): void {
    if (!label.isConnected || view.state.readOnly) return;
    const markerFrom = widgetPos(view, root);
    if (markerFrom === null) return;
    const lineFrom = view.state.doc.lineAt(markerFrom).from;
    const input = el(document, 'input', 'md-alert-title-input') as HTMLInputElement;
    input.type = 'text';
    input.value = this.title;
    input.placeholder = pairText(this.kind.labelPair);
    const measure = el(document, 'span', 'md-alert-title-measure');
    const fit = () => {
      measure.textContent = input.value || input.placeholder;
      const line = root.closest('.cm-line') ?? view.contentDOM;
      const room = line.getBoundingClientRect().right - input.getBoundingClientRect().left - 6;
      const width = Math.max(72, Math.min(measure.getBoundingClientRect().width + 12, room));
      input.style.width = `${width}px`;
    };
    label.replaceWith(input);
    root.append(measure);
    let done = false;
    const finish = (commit: boolean, move: 'none' | 'down' | 'up') => {
      if (done) return;
      done = true;
      const effects = calloutTitleEditEffect.of(null);
      const at = widgetPos(view, root) ?? markerFrom;
      const spec = commit ? commitCalloutTitle(view.state, at, input.value, move) : null;
      // A changed title draws the widget again; an unchanged one shows its label again.
      input.replaceWith(label);
      measure.remove();
      view.dispatch(spec ? { ...spec, effects, userEvent: 'input.callout' } : { effects });
      if (move !== 'none' || !commit) view.focus();
    };
    input.addEventListener('input', fit);
    input.addEventListener('keydown', (event) => {
      if (event.isComposing) return;
      const move = event.key === 'Enter' || event.key === 'ArrowDown' ? 'down' : event.key === 'ArrowUp' ? 'up' : null;
      if (move) {
        event.preventDefault();
        finish(true, move);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        finish(false, 'none');
      }
    });
    input.addEventListener('blur', () => finish(true, 'none'));
    if (view.state.field(calloutTitleEditField, false) !== lineFrom) view.dispatch({ effects: calloutTitleEditEffect.of(lineFrom) });
    fit();
    input.focus();
    input.select();
  }

  private addBodyButton(view: EditorView, root: HTMLElement): HTMLElement {
    const add = el(document, 'button', 'md-alert-add-body', pairText('添加内容', 'Add content'));
    add.type = 'button';
    add.addEventListener('mousedown', (event) => event.preventDefault());
    add.addEventListener('click', (event) => {
      event.preventDefault();
      const markerFrom = widgetPos(view, root);
      if (markerFrom === null) return;
      const line = view.state.doc.lineAt(markerFrom);
      const prefix = /^[ \t>]*>[ \t]?/.exec(line.text)?.[0] ?? '> ';
      const insert = `\n${prefix}`;
      view.dispatch({ changes: { from: line.to, insert }, selection: { anchor: line.to + insert.length }, userEvent: 'input' });
      view.focus();
    });
    return add;
  }

  private toggleFold(view: EditorView, root: HTMLElement): void {
    const markerFrom = widgetPos(view, root);
    if (view.state.readOnly || markerFrom === null) return;
    const close = view.state.doc.sliceString(markerFrom, view.state.doc.lineAt(markerFrom).to).indexOf(']');
    if (close < 0) return;
    const at = markerFrom + close + 1;
    const current = view.state.sliceDoc(at, at + 1);
    if (current !== '+' && current !== '-') return;
    view.dispatch({ changes: { from: at, to: at + 1, insert: current === '-' ? '+' : '-' }, userEvent: 'input.callout' });
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

export class InlineHtmlWidget extends WidgetType {
  constructor(readonly html: string, readonly sourceFrom: number) { super(); }

  override eq(other: InlineHtmlWidget): boolean {
    return other.html === this.html;
  }

  toDOM(view: EditorView): HTMLElement {
    const span = el(document, 'span', 'md-inline-html md-inline-html-editable');
    span.contentEditable = 'false';
    span.title = pairText('点击编辑 HTML 源码', 'Click to edit HTML source');
    const template = document.createElement('template');
    template.innerHTML = sanitizeHtml(this.html);
    const host = view.state.facet(editorHostFacet);
    for (const link of template.content.querySelectorAll('a')) link.removeAttribute('href');
    resolveRelativeImages(template.content, host);
    span.append(template.content);
    span.addEventListener('mousedown', (event) => {
      event.preventDefault();
      const pos = widgetPos(view, span) ?? this.sourceFrom;
      view.dispatch({ selection: { anchor: Math.min(pos + 1, view.state.doc.length) }, userEvent: 'select' });
      view.focus();
    });
    return span;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

export const inlineImageAttributeNames = ['src', 'alt', 'title', 'width', 'height', 'style', 'align'] as const;

export interface InlineImageAttributes {
  src?: string;
  alt?: string;
  title?: string;
  width?: string;
  height?: string;
  style?: string;
  align?: string;
}

/** An HTML `<img>` in running text: the image, or a broken label when it has no source or fails to load. */
export class InlineImageWidget extends WidgetType {
  constructor(readonly attrs: InlineImageAttributes) { super(); }

  override eq(other: InlineImageWidget): boolean {
    return inlineImageAttributeNames.every((key) => other.attrs[key] === this.attrs[key]);
  }

  toDOM(view: EditorView): HTMLElement {
    const span = el(document, 'span', 'md-image');
    const src = (this.attrs.src ?? '').trim();
    if (!src) {
      this.markBroken(span, '');
      return span;
    }
    const image = document.createElement('img');
    image.draggable = false;
    image.decoding = 'async';
    if (this.attrs.alt !== undefined) image.alt = this.attrs.alt;
    if (this.attrs.title) image.title = this.attrs.title;
    for (const key of ['width', 'height', 'align'] as const) {
      const value = this.attrs[key];
      if (value) image.setAttribute(key, value);
    }
    const style = (this.attrs.style ?? '').replace(/url\(|expression\(/gi, '');
    if (style) image.setAttribute('style', style);
    image.addEventListener('error', () => this.markBroken(span, src));
    image.addEventListener('load', () => view.requestMeasure());
    span.append(image);
    setImageSource(image, view.state.facet(editorHostFacet), src, () => this.markBroken(span, src));
    return span;
  }

  private markBroken(span: HTMLElement, src: string): void {
    span.classList.add('md-image-broken');
    span.querySelector('img')?.remove();
    const label = el(document, 'span', 'md-image-broken-label', this.attrs.alt || src || 'image');
    label.title = src ? `Image not found: ${src}` : 'Empty image path';
    span.append(label);
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

/** Rebuilds the decorations of a view (after a widget change that the document does not show). */
export function refreshView(view: EditorView): void {
  view.dispatch({ effects: refreshEffect.of(null) });
}

/** Points the relative `<img>` sources of rendered HTML at the host's image addresses; an image that cannot be resolved is marked missing. */
export function resolveRelativeImages(root: ParentNode, host: Pick<EditorHost, 'resolveImage'>): void {
  for (const image of root.querySelectorAll('img')) {
    const src = image.getAttribute('src') ?? '';
    image.loading = 'lazy';
    image.decoding = 'async';
    if (!src || /^[a-z][a-z0-9+.-]*:/i.test(src) || src.startsWith('//')) continue;
    image.dataset.source = src;
    image.removeAttribute('src');
    setImageSource(image, host, src, () => image.classList.add('is-missing'));
  }
}
