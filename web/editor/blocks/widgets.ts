// The block widgets of the live editor that belong to no other block kind:
// code header, HTML block, section marker, plugin block, table of contents,
// thematic break, the `$$` delimiter chip and the front-matter tail.
// Every change a widget makes is an ordinary transaction with a user event.

import { EditorSelection } from '@codemirror/state';
import { EditorView, WidgetType } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import { looseFenceLine } from '../../markdown/fences';
import { sanitizeHtml } from '../sanitize';
import { formatCodeInfo, parseCodeInfo } from '../../markdown/syntax';
import { editorHostFacet } from '../core/editor-host';
import { resolveRelativeImages } from '../live-preview/widgets';
import { codeBlockHandlers, countScroll, requestRemeasure, revealAt } from './runtime';
import { copyText } from '../../platform/copy-text';
import { el } from '../../ui/dom';

/** The document position of a widget's element, or null when it left the view. */
export function widgetPos(view: EditorView, dom: HTMLElement): number | null {
  if (!view.contentDOM.contains(dom)) return null;
  try {
    return view.posAtDOM(dom);
  } catch {
    return null;
  }
}

/** Quote context of a block widget standing inside a quote or callout. */
export interface QuoteContext {
  depth: number;
  callout?: string | null;
  folded?: boolean;
}

export function sameQuote(a: QuoteContext | null, b: QuoteContext | null): boolean {
  return (a?.depth ?? 0) === (b?.depth ?? 0) && (a?.callout ?? null) === (b?.callout ?? null) && !!a?.folded === !!b?.folded;
}

/** Adds the quote classes and padding of a block standing in a quote. */
export function applyQuote(element: HTMLElement, quote: QuoteContext | null): void {
  if (!quote || quote.depth <= 0) return;
  element.classList.add('md-quote', `md-quote-${Math.min(quote.depth, 4)}`);
  if (quote.callout) element.classList.add('md-alert', `md-alert-${quote.callout}`);
  if (quote.folded) element.classList.add('md-callout-folded');
  element.style.setProperty('--md-quote-pad', `${15 + 19 * (quote.depth - 1)}px`);
}

export function countedCreate(): void {
  countScroll('widgetCreate');
}

export function countedDestroy(): void {
  countScroll('widgetDestroy');
}

/** A widget that counts its life cycle for the scroll diagnostics. */
export abstract class CountedWidget extends WidgetType {
  override destroy(_dom: HTMLElement): void {
    countScroll('widgetDestroy');
  }

  protected created(): void {
    countScroll('widgetCreate');
  }
}

// ---------------------------------------------------------------------------
// Code header

export const codeLanguages = ['bash', 'c', 'c#', 'c++', 'cpp', 'csharp', 'css', 'dart', 'diff', 'dockerfile', 'go',
  'html', 'java', 'javascript', 'js', 'json', 'jsx', 'kotlin', 'less', 'lua', 'makefile', 'markdown', 'math', 'mermaid',
  'php', 'plaintext', 'powershell', 'python', 'r', 'ruby', 'rust', 'scss', 'shell', 'sql', 'svg', 'swift', 'text',
  'toml', 'tsx', 'typescript', 'xml', 'yaml'];

/** Menu entries for a typed language: all on an empty query, else those containing it. */
export function filterLanguages(query: string): string[] {
  const q = query.trim().toLowerCase();
  return q ? codeLanguages.filter((name) => name.includes(q)) : codeLanguages.slice();
}

/** The width of the language field in characters: 4 to 18 by its text, 8 when empty. */
export function languageFieldWidth(text: string): number {
  return text ? Math.max(4, Math.min(18, text.length + 1)) : 8;
}

export interface CodeHeaderSpec {
  /** Start of the opening fence line. */
  from: number;
  info: string;
  code: string;
  readOnly: boolean;
  lineNumbers: boolean;
  wrap: boolean;
}

/** The opening fence line of a fenced block, or null when the block moved away. */
function openingLine(view: EditorView, from: number): { from: number; to: number; text: string } | null {
  if (from > view.state.doc.length) return null;
  const line = view.state.doc.lineAt(from);
  return looseFenceLine(line.text) ? line : null;
}

/** Where the info string of a fence line starts. */
function infoStart(text: string): number {
  const run = looseFenceLine(text);
  return run ? run.start + run.length : 0;
}

/** Rewrites the info string of the fence at `from`; answers whether it changed. */
export function writeCodeInfo(view: EditorView, from: number, info: string, userEvent: string): boolean {
  const line = openingLine(view, from);
  if (!line) return false;
  const start = infoStart(line.text);
  const current = line.text.slice(start);
  if (current.trim() === info) return false;
  view.dispatch({ changes: { from: line.from + start, to: line.to, insert: info }, userEvent });
  return true;
}

export class CodeHeaderWidget extends CountedWidget {
  constructor(readonly spec: CodeHeaderSpec) { super(); }

  override eq(other: CodeHeaderWidget): boolean {
    const a = this.spec, b = other.spec;
    // Not the position: a line typed above moves the block, and its buttons find where it is when pressed.
    return a.info === b.info && a.code === b.code && a.readOnly === b.readOnly && a.lineNumbers === b.lineNumbers
      && a.wrap === b.wrap;
  }

  toDOM(view: EditorView): HTMLElement {
    this.created();
    const { info, readOnly } = this.spec;
    const parsed = parseCodeInfo(info);
    const header = el(document, 'span', 'md-code-header');
    const position = () => {
      const pos = widgetPos(view, header);
      return pos === null ? this.spec.from : view.state.doc.lineAt(pos).from;
    };

    const title = el(document, 'span', 'md-code-title', parsed.title);
    if (!parsed.title) title.dataset.placeholder = pairText('添加标题', 'Add title');
    if (readOnly) title.classList.add('is-readonly');
    else {
      title.tabIndex = 0;
      title.title = parsed.title ? `${parsed.title} · ${pairText('编辑标题', 'Edit title')}` : pairText('编辑标题', 'Edit title');
      const edit = () => this.editTitle(view, title, position);
      title.addEventListener('mousedown', (event) => { event.preventDefault(); event.stopPropagation(); });
      title.addEventListener('click', (event) => { event.preventDefault(); edit(); });
      title.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') { event.preventDefault(); edit(); }
      });
    }

    const left = el(document, 'span', 'md-code-actions md-code-actions-left');
    left.append(
      this.toggle(view, 'md-code-line-numbers', pairText('行号', 'Line numbers'), this.spec.lineNumbers, 'codeBlockLineNumbers'),
      this.toggle(view, 'md-code-wrap', pairText('自动换行', 'Wrap lines'), this.spec.wrap, 'codeBlockWrap'),
    );

    const language = this.languageField(view, parsed.language, position);

    const copy = el(document, 'button', 'md-code-copy', pairText('复制代码', 'Copy code'));
    copy.type = 'button';
    copy.addEventListener('mousedown', (event) => { event.preventDefault(); event.stopPropagation(); });
    copy.addEventListener('click', (event) => {
      event.preventDefault();
      void copyText(this.spec.code).catch(() => undefined);
      copy.textContent = pairText('已复制', 'Copied');
      copy.classList.add('is-copied');
      setTimeout(() => {
        copy.textContent = pairText('复制代码', 'Copy code');
        copy.classList.remove('is-copied');
      }, 2000);
    });
    const right = el(document, 'span', 'md-code-actions md-code-actions-right');
    right.append(copy);
    header.append(left, title, language.wrap, right);
    return header;
  }

  private toggle(view: EditorView, cls: string, label: string, active: boolean, key: 'codeBlockLineNumbers' | 'codeBlockWrap'): HTMLElement {
    const button = el(document, 'button', cls, label);
    button.type = 'button';
    button.classList.toggle('is-active', active);
    button.setAttribute('aria-pressed', String(active));
    button.addEventListener('mousedown', (event) => { event.preventDefault(); event.stopPropagation(); });
    button.addEventListener('click', (event) => {
      event.preventDefault();
      view.state.facet(editorHostFacet).setPreference?.(key, !active);
    });
    return button;
  }

  private editTitle(view: EditorView, title: HTMLElement, position: () => number): void {
    if (title.querySelector('input')) return;
    const parsed = parseCodeInfo(this.spec.info);
    const input = el(document, 'input', 'md-code-title-input');
    input.value = parsed.title;
    title.textContent = '';
    title.append(input);
    input.focus();
    let finished = false;
    const finish = (commit: boolean) => {
      if (finished) return;
      finished = true;
      const from = position();
      if (commit) {
        const line = openingLine(view, from);
        const current = line ? parseCodeInfo(line.text.slice(infoStart(line.text))) : parsed;
        writeCodeInfo(view, from, formatCodeInfo(current.language, input.value.trim(), current.extra), 'input.codeTitle');
      }
      input.remove();
      title.textContent = parsed.title;
    };
    input.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.key === 'Enter') { event.preventDefault(); finish(true); view.focus(); }
      else if (event.key === 'Escape') { event.preventDefault(); finish(false); view.focus(); }
    });
    input.addEventListener('blur', () => finish(true));
    input.addEventListener('mousedown', (event) => event.stopPropagation());
  }

  private languageField(view: EditorView, language: string, position: () => number): { wrap: HTMLElement } {
    const wrap = el(document, 'span', 'md-code-lang-wrap');
    const input = el(document, 'input', 'md-code-lang');
    input.value = language;
    input.placeholder = 'language';
    input.setAttribute('aria-label', 'Code language');
    input.spellcheck = false;
    input.readOnly = this.spec.readOnly;
    input.style.width = `${languageFieldWidth(language)}ch`;
    const menu = el(document, 'div', 'md-code-lang-menu');
    menu.hidden = true;
    let active = -1;
    let items: string[] = [];
    let closeTimer: ReturnType<typeof setTimeout> | null = null;
    const show = (query: string) => {
      items = filterLanguages(query);
      active = items.length && query ? 0 : -1;
      menu.textContent = '';
      items.forEach((name, i) => {
        const item = el(document, 'div', 'md-code-lang-item', name);
        item.classList.toggle('is-active', i === active);
        item.addEventListener('mousedown', (event) => {
          event.preventDefault();
          event.stopPropagation();
          commit(name);
        });
        menu.append(item);
      });
      menu.hidden = items.length === 0;
    };
    const close = () => { menu.hidden = true; active = -1; };
    const commit = (text: string) => {
      close();
      const word = text.trim().split(/\s+/, 1)[0] ?? '';
      const from = position();
      const line = openingLine(view, from);
      if (!line) return;
      const current = parseCodeInfo(line.text.slice(infoStart(line.text)));
      writeCodeInfo(view, from, formatCodeInfo(word, current.title, current.extra), 'input.codelang');
      const next = view.state.doc.lineAt(Math.min(view.state.doc.lineAt(from).to + 1, view.state.doc.length));
      view.dispatch({ selection: EditorSelection.cursor(next.from), userEvent: 'select' });
      view.focus();
    };
    if (!this.spec.readOnly) {
      input.addEventListener('focus', () => show(''));
      input.addEventListener('click', () => show(''));
      input.addEventListener('input', () => {
        input.style.width = `${languageFieldWidth(input.value)}ch`;
        show(input.value);
      });
      input.addEventListener('keydown', (event) => {
        event.stopPropagation();
        if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
          event.preventDefault();
          if (menu.hidden) show(input.value);
          if (!items.length) return;
          active = (active + (event.key === 'ArrowDown' ? 1 : -1) + items.length) % items.length;
          menu.querySelectorAll('.md-code-lang-item').forEach((node, i) => node.classList.toggle('is-active', i === active));
        } else if (event.key === 'Enter') {
          event.preventDefault();
          commit(!menu.hidden && active >= 0 ? items[active] : input.value);
        } else if (event.key === 'Escape') {
          event.preventDefault();
          if (!menu.hidden) close();
          else { input.value = language; view.focus(); }
        } else if (event.key === 'Tab') close();
      });
      input.addEventListener('blur', () => {
        if (closeTimer) clearTimeout(closeTimer);
        closeTimer = setTimeout(close, 120);
      });
    }
    input.addEventListener('mousedown', (event) => event.stopPropagation());
    wrap.append(input, menu);
    return { wrap };
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

// ---------------------------------------------------------------------------
// HTML block

const richHtmlRe = /<(?:video|iframe|img|table|svg|canvas)\b/i;

export class HtmlBlockWidget extends CountedWidget {
  constructor(readonly html: string, readonly from: number, readonly inline: boolean, readonly quote: QuoteContext | null) { super(); }

  override eq(other: HtmlBlockWidget): boolean {
    return other.html === this.html && other.inline === this.inline && sameQuote(other.quote, this.quote);
  }

  override get estimatedHeight(): number {
    if (richHtmlRe.test(this.html)) return 260;
    return Math.max(48, Math.min(600, 24 * this.html.split('\n').length + 16));
  }

  toDOM(view: EditorView): HTMLElement {
    this.created();
    const box = el(document, 'div', this.inline ? 'md-htmlblock md-htmlblock-inline' : 'md-htmlblock');
    applyQuote(box, this.quote);
    const body = el(document, 'div', 'md-htmlblock-body');
    const template = document.createElement('template');
    template.innerHTML = sanitizeHtml(this.html);
    const host = view.state.facet(editorHostFacet);
    for (const link of template.content.querySelectorAll('a[href]')) {
      link.setAttribute('data-inert-href', link.getAttribute('href') ?? '');
      link.removeAttribute('href');
    }
    resolveRelativeImages(template.content, host);
    body.append(template.content);
    body.addEventListener('load', () => requestRemeasure(view), true);
    const source = el(document, 'button', 'md-htmlblock-source', pairText('源码', 'Source'));
    source.type = 'button';
    source.addEventListener('mousedown', (event) => {
      event.preventDefault();
      event.stopPropagation();
      revealAt(view, widgetPos(view, box) ?? this.from, box);
    });
    box.append(body, source);
    return box;
  }

  override ignoreEvent(event: Event): boolean {
    return event.type !== 'mousedown' || !(event.target as HTMLElement).closest('.md-htmlblock-source');
  }
}

// ---------------------------------------------------------------------------
// Section marker, thematic break, `$$` chip, front-matter tail

const sectionNames: Record<string, [string, string]> = {
  front: ['前置', 'Front matter'], body: ['正文', 'Body'], appendix: ['附录', 'Appendix'],
};

export class SectionMarkerWidget extends CountedWidget {
  constructor(readonly section: string) { super(); }

  override eq(other: SectionMarkerWidget): boolean {
    return other.section === this.section;
  }

  toDOM(): HTMLElement {
    this.created();
    const names = sectionNames[this.section] ?? [this.section, this.section];
    const span = el(document, 'span', 'md-section-marker', `§ ${pairText(names[0], names[1])}`);
    span.setAttribute('aria-label', pairText('分节标记', 'Section marker'));
    return span;
  }
}

export class HrWidget extends CountedWidget {
  override eq(): boolean {
    return true;
  }

  toDOM(): HTMLElement {
    this.created();
    return el(document, 'hr', 'md-hr-widget');
  }
}

export class MathDelimWidget extends WidgetType {
  constructor(readonly text: string = '$$') { super(); }

  override eq(other: MathDelimWidget): boolean {
    return other.text === this.text;
  }

  toDOM(): HTMLElement {
    return el(document, 'span', 'md-math-delim', '$$');
  }
}

export class FrontMatterTailWidget extends CountedWidget {
  override eq(): boolean {
    return true;
  }

  override get estimatedHeight(): number {
    return 120;
  }

  toDOM(view: EditorView): HTMLElement {
    this.created();
    const tail = el(document, 'div', 'md-frontmatter-tail');
    tail.setAttribute('role', 'textbox');
    tail.setAttribute('aria-label', 'Start writing');
    tail.addEventListener('mousedown', (event) => {
      event.preventDefault();
      if (view.state.readOnly) return;
      const end = view.state.doc.length;
      view.dispatch({ changes: { from: end, insert: '\n' }, selection: { anchor: end + 1 }, userEvent: 'input' });
      view.focus();
    });
    return tail;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

// ---------------------------------------------------------------------------
// Plugin block

export class PluginBlockWidget extends CountedWidget {
  constructor(readonly tag: string, readonly code: string, readonly from: number, readonly to: number) { super(); }

  override eq(other: PluginBlockWidget): boolean {
    return other.tag === this.tag && other.code === this.code;
  }

  override get estimatedHeight(): number {
    return 80;
  }

  toDOM(view: EditorView): HTMLElement {
    this.created();
    const wrap = el(document, 'div', 'md-plugin-wrap md-plugin-has-source');
    wrap.dataset.pluginFrom = String(this.from);
    wrap.dataset.pluginTo = String(this.to);
    wrap.dataset.pluginTag = this.tag;
    const block = el(document, 'div', 'md-plugin-block');
    block.contentEditable = 'false';
    const source = el(document, 'button', 'md-math-source-toggle md-plugin-source-toggle', pairText('源码', 'Source'));
    source.type = 'button';
    source.addEventListener('mousedown', (event) => {
      event.preventDefault();
      event.stopPropagation();
      revealAt(view, widgetPos(view, wrap) ?? this.from, wrap);
    });
    wrap.append(block, source);
    void runPluginHandler(this.tag, this.code, block).then(() => requestRemeasure(view));
    return wrap;
  }

  override ignoreEvent(event: Event): boolean {
    return !(event.target as HTMLElement).closest('.md-plugin-source-toggle') || event.type !== 'mousedown';
  }
}

/** Calls the handler of `tag`; a failure shows "[tag] message" in the block. */
export async function runPluginHandler(tag: string, code: string, block: HTMLElement): Promise<void> {
  const handler = codeBlockHandlers().get(tag);
  try {
    if (!handler) throw new Error('no handler');
    await handler(code, block, { mode: 'editor' });
  } catch (error) {
    block.classList.add('md-plugin-block-error');
    block.textContent = `[${tag}] ${error instanceof Error ? error.message : String(error)}`;
  }
}

// ---------------------------------------------------------------------------
// Table of contents

export interface TocHeading {
  level: number;
  text: string;
  /** Start of the heading line. */
  pos: number;
}

export const tocLimit = 600;

export class TocWidget extends CountedWidget {
  constructor(readonly headings: readonly TocHeading[]) { super(); }

  override eq(other: TocWidget): boolean {
    const a = this.headings, b = other.headings;
    return a.length === b.length && a.every((h, i) => h.level === b[i].level && h.text === b[i].text && h.pos === b[i].pos);
  }

  override get estimatedHeight(): number {
    return 30 * Math.min(this.headings.length, tocLimit) + 32;
  }

  toDOM(view: EditorView): HTMLElement {
    this.created();
    const box = el(document, 'div', 'md-toc');
    const content = el(document, 'p', 'md-toc-content');
    box.append(content);
    if (!this.headings.length) {
      content.textContent = pairText('目录（添加标题后自动生成）', 'Table of contents (add headings to fill it)');
      return box;
    }
    const lowest = Math.min(...this.headings.map((h) => h.level));
    for (const heading of this.headings.slice(0, tocLimit)) {
      const item = el(document, 'span', `md-toc-item md-toc-h${heading.level - lowest + 1}`);
      const link = el(document, 'a', 'md-toc-inner');
      link.textContent = heading.text;
      void import('../markdown-renderer').then(({ renderMarkdownInline }) => {
        link.innerHTML = renderMarkdownInline(heading.text);
      });
      link.addEventListener('mousedown', (event) => {
        event.preventDefault();
        event.stopPropagation();
        const pos = Math.min(heading.pos, view.state.doc.length);
        const line = view.state.doc.lineAt(pos);
        view.dispatch({
          selection: { anchor: line.to },
          effects: EditorView.scrollIntoView(line.from, { y: 'start', yMargin: 40 }),
          userEvent: 'select',
        });
        view.focus();
      });
      item.append(link);
      content.append(item);
    }
    if (this.headings.length > tocLimit) {
      content.append(el(document, 'span', 'md-toc-item md-toc-note', pairText('标题过多，仅显示前 600 个', 'Only the first 600 headings are shown')));
    }
    return box;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}
