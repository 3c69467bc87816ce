// Margin sidenotes: `^[…]` notes, `<span class="sidenote">` spans and footnotes labelled
// `mn-…`, `…-l` or `…-r` become numbered cards in the page margin with a reference mark in
// the text. Without room in the margin the cards hide and the mark opens a popover.
import { EditorSelection, type ChangeDesc, type EditorState, type Extension, type Range, type Text } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';
import { renderMarkdownInline } from '../markdown-renderer';
import { sanitizeHtml } from '../sanitize';
import { revealEnabled, selectionTouches } from '../live-preview/reveal';
import { closeTooltips } from '../../ui/tooltip';

export interface SidenoteItem {
  from: number;
  to: number;
  contentFrom: number;
  contentTo: number;
  text: string;
  kind: 'note' | 'margin';
  side: 'left' | 'right' | 'none';
  number: number | null;
  source: 'inline' | 'html' | 'footnote';
  definition?: { from: number; to: number };
}

export const TIGHT_ROOM = 140;

// The scan's patterns. Only the triple-backtick block reaches past a line.
const codeRe = /```[\s\S]*?(?:```|$)|`[^`\n]*`/g;
const spanRe = /<span\b([^>\n]*)>([^<\n]*)<\/span>/gi;
const definitionRe = /^\[\^([^\]\s]+)\]:[ \t]*(.*)$/gm;
const referenceRe = /\[\^([^\]\s]+)\](?!:)/g;

/** Ranges of triple-backtick blocks and backtick spans, by a plain text scan. */
function codeRanges(text: string): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  for (const m of text.matchAll(codeRe)) out.push({ from: m.index, to: m.index + m[0].length });
  return out;
}

/** The end of `^[…]` starting at `pos` (nested brackets counted, escapes skipped), or -1. */
export function inlineSidenoteEnd(text: string, pos: number): number {
  if (!text.startsWith('^[', pos) || text[pos - 1] === '\\') return -1;
  let depth = 0;
  for (let i = pos + 1; i < text.length; i++) {
    const c = text[i];
    if (c === '\n') return -1;
    if (c === '\\') { i++; continue; }
    if (c === '[') depth++;
    else if (c === ']' && --depth === 0) return i + 1 > pos + 3 ? i + 1 : -1;
  }
  return -1;
}

/** The sidenotes of a document in order, numbered. */
export function collectSidenotes(text: string): SidenoteItem[] {
  const found: SidenoteItem[] = [];
  for (let at = text.indexOf('^['); at >= 0; at = text.indexOf('^[', at + 1)) {
    const end = inlineSidenoteEnd(text, at);
    if (end < 0) continue;
    found.push({ from: at, to: end, contentFrom: at + 2, contentTo: end - 1, text: text.slice(at + 2, end - 1), kind: 'note', side: 'none', number: null, source: 'inline' });
  }
  for (const m of text.matchAll(spanRe)) {
    const classes = (/\bclass\s*=\s*["']([^"']*)["']/i.exec(m[1]!)?.[1] ?? '').split(/\s+/);
    if (!classes.includes('sidenote')) continue;
    const contentFrom = m.index + m[0].indexOf('>') + 1;
    found.push({
      from: m.index, to: m.index + m[0].length, contentFrom, contentTo: contentFrom + m[2]!.length, text: m[2]!,
      kind: classes.includes('margin-note') ? 'margin' : 'note', side: classes.includes('left') ? 'left' : classes.includes('right') ? 'right' : 'none',
      number: null, source: 'html',
    });
  }
  const definitions = new Map<string, { from: number; to: number; text: string }>();
  for (const m of text.matchAll(definitionRe)) {
    const from = m.index + m[0].length - m[2]!.length;
    definitions.set(m[1]!, { from, to: from + m[2]!.length, text: m[2]! });
  }
  for (const m of text.matchAll(referenceRe)) {
    const label = m[1]!;
    const margin = label.startsWith('mn-');
    const side = /-l$/.test(label) ? 'left' : /-r$/.test(label) ? 'right' : null;
    const definition = definitions.get(label);
    if ((!margin && !side) || !definition) continue;
    found.push({
      from: m.index, to: m.index + m[0].length, contentFrom: definition.from, contentTo: definition.to, text: definition.text,
      kind: margin ? 'margin' : 'note', side: side ?? 'none', number: null, source: 'footnote', definition: { from: definition.from, to: definition.to },
    });
  }
  found.sort((a, b) => a.from - b.from || (b.to - b.from) - (a.to - a.from));
  const code = codeRanges(text);
  const kept: SidenoteItem[] = [];
  let number = 0;
  for (const item of found) {
    const last = kept[kept.length - 1];
    if (last && item.from < last.to) continue;
    if (code.some((r) => item.from >= r.from && item.from < r.to)) continue;
    if (item.kind === 'note') item.number = ++number;
    kept.push(item);
  }
  return kept;
}

function renderInline(text: string): DocumentFragment {
  const template = document.createElement('template');
  template.innerHTML = sanitizeHtml(renderMarkdownInline(text));
  for (const link of template.content.querySelectorAll('a')) link.removeAttribute('href');
  return template.content;
}

/** Puts the source of an item up for editing: the definition text of footnote items, else the content start. */
function editItem(view: EditorView, item: SidenoteItem): void {
  const selection = item.definition ? EditorSelection.range(item.definition.from, item.definition.to) : EditorSelection.cursor(item.contentFrom);
  view.dispatch({ selection, scrollIntoView: true });
  view.focus();
}

class CardWidget extends WidgetType {
  constructor(readonly item: SidenoteItem) { super(); }

  override eq(other: CardWidget): boolean {
    return other.item.text === this.item.text && other.item.number === this.item.number && other.item.from === this.item.from && other.item.side === this.item.side;
  }

  toDOM(view: EditorView): HTMLElement {
    const item = this.item;
    const card = document.createElement('div');
    card.className = `md-sidenote-margin${item.kind === 'margin' ? ' is-margin' : ''}${item.side === 'left' ? ' is-left' : item.side === 'right' ? ' is-right' : ''}`;
    card.title = '点击编辑边注';
    card.dataset.sidenoteFrom = String(item.from);
    if (item.number !== null) {
      const num = document.createElement('span');
      num.className = 'md-sidenote-num';
      num.textContent = String(item.number);
      card.append(num);
    }
    const body = document.createElement('span');
    body.className = 'md-sidenote-body';
    body.append(renderInline(item.text));
    card.append(body);
    card.addEventListener('mousedown', (event) => {
      event.preventDefault();
      editItem(view, item);
    });
    return card;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

let popover: { element: HTMLElement; key: string; close: () => void } | null = null;

export function closeSidenotePopover(): void {
  popover?.close();
}

function openPopover(view: EditorView, anchor: HTMLElement, item: SidenoteItem): void {
  const key = `${item.from}:${item.text}`;
  const same = popover?.key === key;
  closeSidenotePopover();
  if (same) return;
  const element = document.createElement('div');
  element.className = 'md-sidenote-popover';
  element.contentEditable = 'false';
  element.setAttribute('role', 'dialog');
  element.setAttribute('aria-label', '边注');
  const head = document.createElement('div');
  head.className = 'md-sidenote-popover-head';
  const num = document.createElement('span');
  num.className = 'md-sidenote-popover-num';
  num.textContent = item.number === null ? '•' : String(item.number);
  const edit = document.createElement('button');
  edit.type = 'button';
  edit.className = 'md-sidenote-popover-edit';
  edit.textContent = '编辑';
  edit.addEventListener('click', () => {
    close();
    editItem(view, item);
  });
  head.append(num, edit);
  const body = document.createElement('div');
  body.className = 'md-sidenote-popover-body';
  body.append(renderInline(item.text));
  element.append(head, body);
  closeTooltips(document);
  document.body.append(element);
  const width = Math.min(320, window.innerWidth - 24);
  element.style.width = `${width}px`;
  const rect = anchor.getBoundingClientRect();
  const height = element.offsetHeight;
  const below = rect.bottom + 8;
  const top = below + height > window.innerHeight - 12 ? Math.max(12, rect.top - 8 - height) : below;
  element.style.position = 'fixed';
  element.style.top = `${top}px`;
  element.style.left = `${Math.max(12, Math.min(rect.left, window.innerWidth - 12 - width))}px`;
  const outside = (event: Event) => {
    if (!element.contains(event.target as Node) && event.target !== anchor) close();
  };
  const key2 = (event: KeyboardEvent) => {
    if (event.key === 'Escape') close();
  };
  const close = () => {
    element.remove();
    window.removeEventListener('mousedown', outside, true);
    window.removeEventListener('keydown', key2, true);
    window.removeEventListener('resize', close);
    window.removeEventListener('scroll', close, true);
    if (popover?.element === element) popover = null;
  };
  window.addEventListener('mousedown', outside, true);
  window.addEventListener('keydown', key2, true);
  window.addEventListener('resize', close);
  window.addEventListener('scroll', close, true);
  popover = { element, key, close };
}

class ReferenceWidget extends WidgetType {
  constructor(readonly item: SidenoteItem) { super(); }

  override eq(other: ReferenceWidget): boolean {
    return other.item.number === this.item.number && other.item.text === this.item.text && other.item.from === this.item.from;
  }

  toDOM(view: EditorView): HTMLElement {
    const item = this.item;
    const sup = document.createElement('sup');
    sup.className = `md-sidenote-ref${item.kind === 'margin' ? ' is-margin' : ''}`;
    sup.textContent = item.number === null ? '•' : String(item.number);
    sup.title = item.text;
    sup.addEventListener('mousedown', (event) => {
      event.preventDefault();
      const tight = view.dom.classList.contains('cm-sidenote-tight') || document.body.classList.contains('sidenote-margin-hidden')
        || window.matchMedia?.('(pointer: coarse)').matches;
      if (tight) openPopover(view, sup, item);
      else editItem(view, item);
    });
    return sup;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

function revealedItem(state: EditorState, item: SidenoteItem): boolean {
  return revealEnabled(state) && selectionTouches(state, item.from, item.to);
}

const codeLike = /^(?:FencedCode|CodeBlock|InlineCode|CodeText|InlineMath|BlockMath|HTMLBlock|CommentBlock|Comment|FrontMatter)$/;

function decorate(view: EditorView, items: readonly SidenoteItem[]): { decorations: DecorationSet; cards: number } {
  const state = view.state;
  const ranges: Range<Decoration>[] = [];
  let cards = 0;
  for (const item of items) {
    if (item.to > state.doc.length || state.doc.lineAt(item.from).number !== state.doc.lineAt(item.to).number) continue;
    if (revealedItem(state, item)) {
      if (item.source === 'inline') {
        ranges.push(Decoration.mark({ class: 'md-sidenote-mark' }).range(item.from, item.from + 2));
        if (item.contentTo > item.contentFrom) ranges.push(Decoration.mark({ class: 'md-sidenote-content' }).range(item.contentFrom, item.contentTo));
        ranges.push(Decoration.mark({ class: 'md-sidenote-mark' }).range(item.to - 1, item.to));
      } else if (item.source === 'footnote') ranges.push(Decoration.mark({ class: 'md-footnote-source' }).range(item.from, item.to));
      else if (item.contentTo > item.contentFrom) ranges.push(Decoration.mark({ class: 'md-sidenote-content' }).range(item.contentFrom, item.contentTo));
      continue;
    }
    if (!item.text.trim()) continue;
    const node = syntaxAt(view, item.from);
    if (node && codeLike.test(node)) continue;
    ranges.push(Decoration.line({ class: 'md-sidenote-line' }).range(state.doc.lineAt(item.from).from));
    ranges.push(Decoration.widget({ widget: new CardWidget(item), side: -1 }).range(item.from));
    ranges.push(Decoration.replace({ widget: new ReferenceWidget(item) }).range(item.from, item.to));
    cards++;
  }
  return { decorations: Decoration.set(ranges, true), cards };
}

function syntaxAt(view: EditorView, pos: number): string | null {
  return syntaxTree(view.state).resolveInner(pos, 1).name;
}

/**
 * Every match the scan makes in `text`, a run of whole lines starting at `base`:
 * start, end and source of each note, span, footnote reference and definition,
 * and of each code span. Outside triple-backtick blocks all of them lie within
 * a line, and the lines' matches decide the scan's items on those lines.
 */
function lineMatches(text: string, base: number): (string | number)[] {
  const out: (string | number)[] = [];
  for (let at = text.indexOf('^['); at >= 0; at = text.indexOf('^[', at + 1)) {
    const end = inlineSidenoteEnd(text, at);
    if (end >= 0) out.push(base + at, base + end, text.slice(at, end));
  }
  for (const re of [spanRe, definitionRe, referenceRe, codeRe]) {
    for (const m of text.matchAll(re)) out.push(base + m.index, base + m.index + m[0].length, m[0]);
  }
  return out;
}

// Starts move with text typed at them, ends stay before it.
const mapStart = (changes: ChangeDesc, pos: number) => changes.mapPos(pos, 1);
const mapEnd = (changes: ChangeDesc, pos: number) => changes.mapPos(pos, -1);

function mapItems(items: readonly SidenoteItem[], changes: ChangeDesc): SidenoteItem[] {
  return items.map((item) => ({
    ...item,
    from: mapStart(changes, item.from), to: mapEnd(changes, item.to),
    contentFrom: mapStart(changes, item.contentFrom), contentTo: mapEnd(changes, item.contentTo),
    ...(item.definition ? { definition: { from: mapStart(changes, item.definition.from), to: mapEnd(changes, item.definition.to) } } : {}),
  }));
}

/**
 * The sidenotes of `doc` from those of `startDoc` before `changes`: mapped when
 * the changed lines, before and after, make the same matches (mapped) and hold
 * no triple backticks, else scanned again. Either way the same as
 * `collectSidenotes(doc.toString())`.
 */
export function updateSidenotes(items: readonly SidenoteItem[], startDoc: Text, doc: Text, changes: ChangeDesc): SidenoteItem[] {
  let same = true;
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    if (!same) return;
    const oldFrom = startDoc.lineAt(fromA).from;
    const oldText = startDoc.sliceString(oldFrom, startDoc.lineAt(toA).to);
    const newFrom = doc.lineAt(fromB).from;
    const newText = doc.sliceString(newFrom, doc.lineAt(toB).to);
    if (oldText.includes('```') || newText.includes('```')) {
      same = false;
      return;
    }
    const before = lineMatches(oldText, oldFrom);
    const after = lineMatches(newText, newFrom);
    same = before.length === after.length && before.every((v, i) =>
      typeof v === 'string' ? v === after[i] : (i % 3 === 0 ? mapStart(changes, v) : mapEnd(changes, v)) === after[i]);
  });
  return same ? mapItems(items, changes) : collectSidenotes(doc.toString());
}

class SidenoteLayout {
  items: SidenoteItem[];
  decorations: DecorationSet;
  cards = 0;
  tight = false;

  constructor(readonly view: EditorView) {
    this.items = collectSidenotes(view.state.doc.toString());
    this.decorations = this.build();
  }

  private build(): DecorationSet {
    const { decorations, cards } = decorate(this.view, this.items);
    const hadCards = this.cards > 0;
    this.cards = cards;
    this.layout(hadCards);
    return decorations;
  }

  private layout(hadCards = true): void {
    // Nothing to place and nothing placed before: no style reads or writes.
    if (!this.cards && !hadCards) return;
    this.view.requestMeasure({ key: this, read: () => this.measure(), write: (plan) => this.apply(plan) });
  }

  update(update: ViewUpdate): void {
    if (update.docChanged) {
      this.items = updateSidenotes(this.items, update.startState.doc, update.state.doc, update.changes);
    }
    if (update.docChanged || update.selectionSet || update.viewportChanged || update.focusChanged || update.transactions.some((t) => t.effects.length)) {
      this.decorations = this.build();
    } else if (update.geometryChanged) this.layout(this.cards > 0);
  }

  private measure(): { tight: boolean; width: number; offsets: number[] } {
    const view = this.view;
    const style = getComputedStyle(view.dom);
    const configured = Number.parseFloat(style.getPropertyValue('--sidenote-width')) || 220;
    const left = document.body.classList.contains('sidenote-side-left');
    const content = view.contentDOM.getBoundingClientRect();
    const scroller = view.scrollDOM.getBoundingClientRect();
    const padding = Number.parseFloat(getComputedStyle(view.contentDOM)[left ? 'paddingLeft' : 'paddingRight']) || 0;
    const room = (left ? content.left - scroller.left : scroller.right - content.right) + padding - 8;
    const tight = room < TIGHT_ROOM;
    const width = Math.max(120, Math.min(configured, room - 20));
    const offsets: number[] = [];
    let previousBottom = -Infinity;
    for (const card of view.contentDOM.querySelectorAll<HTMLElement>('.md-sidenote-margin')) {
      const line = card.closest('.cm-line')?.getBoundingClientRect();
      if (!line) { offsets.push(0); continue; }
      const top = Math.max(line.top, previousBottom + 8);
      offsets.push(top - line.top);
      previousBottom = top + card.offsetHeight;
    }
    return { tight, width, offsets };
  }

  private apply(plan: { tight: boolean; width: number; offsets: number[] }): void {
    const view = this.view;
    this.tight = plan.tight;
    view.dom.classList.toggle('cm-sidenote-tight', plan.tight);
    if (plan.tight) return;
    view.dom.style.setProperty('--sidenote-card-width', `${plan.width}px`);
    view.contentDOM.querySelectorAll<HTMLElement>('.md-sidenote-margin').forEach((card, i) => {
      card.style.transform = `translateY(${plan.offsets[i] ?? 0}px)`;
    });
  }

  destroy(): void {
    this.view.dom.classList.remove('cm-has-sidenote', 'cm-sidenote-tight');
    closeSidenotePopover();
  }
}

/** The margin sidenote layout (installed in live mode while the sidenote preference is on). */
export function sidenoteLayout(): Extension {
  const plugin = ViewPlugin.fromClass(SidenoteLayout, { decorations: (p) => p.decorations });
  return [
    plugin,
    EditorView.editorAttributes.of((view) => {
      const layout = view.plugin(plugin);
      if (!layout?.cards) return null;
      return { class: layout.tight ? 'cm-has-sidenote cm-sidenote-tight' : 'cm-has-sidenote' };
    }),
  ];
}
