// The phone's full-screen notes list: a head with the breadcrumb, sub-folders first, then note
// cards newest first under month headings, sixty at a time.
import { pairText } from '../i18n/texts';
import { icon } from '../ui/icons';
import { baseName, stemOf } from '../workspace';
import type { TreeNode } from '../workspace';
import { markedPieces } from './list-source';
import { breadcrumb, cardDate, CARDS_PER_STEP, dayBlock, groupByMonth, LIST_TEXTS, monthHeading, notesCountText } from './list-rules';
import { el } from '../ui/dom';

export interface NoteCard {
  path: string;
  name: string;
  at: number;
  dated: boolean;
  mtime: number;
  title: string;
  excerpt: string;
  /** A workspace path of an image (or an address) shown as the card's thumbnail. */
  thumb?: string;
  /** The folder shown under the card ("workspace / folder" for other workspaces' results). */
  folderLabel?: string;
  /** The workspace of a search result from another workspace. */
  workspaceId?: string;
}

/** Cards of the note files directly in a folder node (`preview` gives a note's first heading and excerpt). */
export function cardsOf(folder: TreeNode, preview: (path: string) => { title?: string; excerpt?: string } = () => ({})): NoteCard[] {
  return (folder.children ?? [])
    .filter((child) => child.kind === 'file')
    .map((child) => {
      const date = cardDate(child.name, child.ctime, child.mtime);
      const shown = preview(child.path);
      return { path: child.path, name: child.name, ...date, mtime: child.mtime ?? 0, title: shown.title || stemOf(child.name), excerpt: shown.excerpt ?? '' };
    });
}

export interface NotesListOptions {
  doc?: Document;
  /** The listed folder's path parts (empty at the root), after the workspace name. */
  crumbs: string[];
  folders: TreeNode[];
  cards: NoteCard[];
  /** Shown when there is nothing to list. */
  emptyText: string;
  openFolder(path: string): void;
  openCard(card: NoteCard): void;
  /** Buttons before and after the title in the head. */
  headBefore?: Node[];
  headAfter?: Node[];
  /** Replaces the title (selection mode's "{n} selected"). */
  headTitle?: string;
  /** Words marked in titles and excerpts. */
  marks?: readonly string[];
  /** Paths shown as selected. */
  selected?: ReadonlySet<string>;
  /** Loads a card's thumbnail into the image once it comes near the view. */
  loadThumb?(img: HTMLImageElement, card: NoteCard): void;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** "YYYY-MM-DD" of a time in milliseconds. */
export function shortDate(at: number): string {
  const date = new Date(at);
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

export class MobileNotesList {
  readonly element: HTMLElement;
  private shownCards = CARDS_PER_STEP;
  private readonly collapsed = new Set<string>();
  private readonly doc: Document;
  private observer: IntersectionObserver | null = null;

  constructor(private options: NotesListOptions) {
    this.doc = options.doc ?? document;
    this.element = this.doc.createElement('div');
    this.element.className = 'mobile-notes';
    this.render();
  }

  /** What the list shows now. */
  get shown(): Readonly<NotesListOptions> {
    return this.options;
  }

  /** New entries (or head) for the same list; the scroll position and collapsed months stay. */
  update(options: NotesListOptions): void {
    this.options = options;
    this.render();
  }

  /** Shows a card: opens its month and the step it falls in. False when it is not listed. */
  reveal(path: string): HTMLElement | null {
    const groups = groupByMonth(this.options.cards);
    let index = 0;
    for (const group of groups) {
      const at = group.items.findIndex((card) => card.path === path);
      if (at >= 0) {
        this.collapsed.delete(group.key);
        index += at;
        while (this.shownCards <= index) this.shownCards += CARDS_PER_STEP;
        this.render();
        return this.element.querySelector<HTMLElement>(`.mobile-note-card[data-path="${CSS.escape(path)}"]`);
      }
      index += group.items.length;
    }
    return null;
  }

  private marked(className: string, text: string): HTMLElement {
    const node = el(this.doc, 'div', className);
    for (const piece of markedPieces(text, this.options.marks ?? [])) {
      if (!piece.mark) node.append(piece.text);
      else node.append(el(this.doc, 'mark', '', piece.text));
    }
    return node;
  }

  render(): void {
    const { options } = this;
    const scrollTop = this.element.scrollTop;
    this.observer?.disconnect();
    this.observer = null;
    const title = el(this.doc, 'div', 'mobile-notes-title');
    if (options.headTitle !== undefined) title.append(el(this.doc, 'span', 'mobile-notes-selected', options.headTitle));
    else for (const part of breadcrumb(options.crumbs)) title.append(el(this.doc, 'span', 'mobile-notes-crumb', part));
    const head = el(this.doc, 'div', 'mobile-notes-head');
    head.append(...(options.headBefore ?? []), title, ...(options.headAfter ?? []));
    const body = el(this.doc, 'div', 'mobile-notes-body');
    if (options.folders.length) {
      body.append(el(this.doc, 'h3', 'mobile-notes-section', pairText(LIST_TEXTS.folders)));
      for (const folder of options.folders) {
        const row = el(this.doc, 'button', 'mobile-notes-folder', folder.name || baseName(folder.path));
        row.dataset.path = folder.path;
        row.prepend(icon('folder', 18));
        row.addEventListener('click', () => options.openFolder(folder.path));
        body.append(row);
      }
    }
    const groups = groupByMonth(options.cards);
    let budget = this.shownCards;
    for (const group of groups) {
      if (budget <= 0) break;
      const heading = el(this.doc, 'button', 'mobile-notes-month');
      heading.dataset.month = group.key;
      heading.append(el(this.doc, 'span', '', monthHeading(group.items[0]!.at)), el(this.doc, 'span', 'mobile-notes-count', notesCountText(group.items.length)));
      heading.addEventListener('click', () => {
        if (!this.collapsed.delete(group.key)) this.collapsed.add(group.key);
        this.render();
      });
      body.append(heading);
      if (this.collapsed.has(group.key)) continue;
      for (const card of group.items.slice(0, budget)) body.append(this.card(card));
      budget -= group.items.length;
    }
    if (options.cards.length > this.shownCards) {
      const more = el(this.doc, 'button', 'mobile-notes-more', pairText(LIST_TEXTS.showMore));
      more.addEventListener('click', () => {
        this.shownCards += CARDS_PER_STEP;
        this.render();
      });
      body.append(more);
    }
    if (!options.folders.length && !options.cards.length) body.append(el(this.doc, 'p', 'mobile-notes-empty', options.emptyText));
    this.element.replaceChildren(head, body);
    this.element.scrollTop = scrollTop;
  }

  /** Loads thumbnails within 200 px of the view (all at once where observers are missing). */
  private watchThumb(img: HTMLImageElement, card: NoteCard): void {
    const load = this.options.loadThumb;
    if (!load) return;
    const View = this.doc.defaultView as (Window & { IntersectionObserver?: typeof IntersectionObserver }) | null;
    if (!View?.IntersectionObserver) {
      load(img, card);
      return;
    }
    this.observer ??= new View.IntersectionObserver((entries, observer) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        observer.unobserve(entry.target);
        const target = entry.target as HTMLImageElement;
        const shown = this.options.cards.find((c) => c.path === target.dataset.card);
        if (shown) load(target, shown);
      }
    }, { root: this.element, rootMargin: '200px 0px' });
    this.observer.observe(img);
  }

  private card(card: NoteCard): HTMLElement {
    const item = el(this.doc, 'div', 'mobile-note-card');
    item.dataset.path = card.path;
    if (card.workspaceId) item.dataset.workspace = card.workspaceId;
    if (this.options.selected?.has(card.path)) item.classList.add('is-selected');
    if (card.dated) {
      const day = dayBlock(card.at);
      const block = el(this.doc, 'div', 'mobile-note-day');
      block.append(el(this.doc, 'strong', '', day.day), el(this.doc, 'span', '', day.weekday), el(this.doc, 'span', '', day.stamp));
      item.append(block);
    }
    // A dated name is already shown by the day block.
    const text = el(this.doc, 'div', 'mobile-note-text');
    if (!card.dated || card.title !== stemOf(card.name)) text.append(this.marked('mobile-note-title', card.title));
    if (card.excerpt) text.append(this.marked('mobile-note-excerpt', card.excerpt));
    const meta = el(this.doc, 'div', 'mobile-note-meta', shortDate(card.mtime || card.at));
    if (card.folderLabel) meta.append(el(this.doc, 'span', 'mobile-note-folder', card.folderLabel));
    text.append(meta);
    item.append(text);
    if (card.thumb) {
      const img = this.doc.createElement('img');
      img.className = 'mobile-note-thumb';
      img.alt = '';
      img.dataset.card = card.path;
      item.append(img);
      this.watchThumb(img, card);
    }
    item.addEventListener('click', () => this.options.openCard(card));
    return item;
  }
}
