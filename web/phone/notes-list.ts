// The phone's full-screen notes list: a head with the breadcrumb, sub-folders first, then note
// cards newest first under month headings, sixty at a time.
import { pairText } from '../i18n/texts';
import { baseName, stemOf } from '../workspace/paths';
import type { TreeNode } from '../workspace/types';
import { breadcrumb, cardDate, CARDS_PER_STEP, dayBlock, groupByMonth, LIST_TEXTS, monthHeading, notesCountText } from './list-rules';

export interface NoteCard {
  path: string;
  name: string;
  at: number;
  dated: boolean;
  mtime: number;
  title: string;
  excerpt: string;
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
}

export class MobileNotesList {
  readonly element: HTMLElement;
  private shown = CARDS_PER_STEP;
  private readonly collapsed = new Set<string>();
  private readonly doc: Document;

  constructor(private readonly options: NotesListOptions) {
    this.doc = options.doc ?? document;
    this.element = this.doc.createElement('div');
    this.element.className = 'mobile-notes';
    this.render();
  }

  private node(tag: string, className: string, text?: string): HTMLElement {
    const node = this.doc.createElement(tag);
    node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  render(): void {
    const { options } = this;
    const title = this.node('div', 'mobile-notes-title');
    for (const part of breadcrumb(options.crumbs)) title.append(this.node('span', 'mobile-notes-crumb', part));
    const head = this.node('div', 'mobile-notes-head');
    head.append(title);
    const body = this.node('div', 'mobile-notes-body');
    if (options.folders.length) {
      body.append(this.node('h3', 'mobile-notes-section', pairText(LIST_TEXTS.folders)));
      for (const folder of options.folders) {
        const row = this.node('button', 'mobile-notes-folder', folder.name || baseName(folder.path));
        row.addEventListener('click', () => options.openFolder(folder.path));
        body.append(row);
      }
    }
    const groups = groupByMonth(options.cards);
    let budget = this.shown;
    for (const group of groups) {
      if (budget <= 0) break;
      const heading = this.node('button', 'mobile-notes-month');
      heading.dataset.month = group.key;
      heading.append(this.node('span', '', monthHeading(group.items[0]!.at)), this.node('span', 'mobile-notes-count', notesCountText(group.items.length)));
      heading.addEventListener('click', () => {
        if (!this.collapsed.delete(group.key)) this.collapsed.add(group.key);
        this.render();
      });
      body.append(heading);
      if (this.collapsed.has(group.key)) continue;
      for (const card of group.items.slice(0, budget)) body.append(this.card(card));
      budget -= group.items.length;
    }
    if (options.cards.length > this.shown) {
      const more = this.node('button', 'mobile-notes-more', pairText(LIST_TEXTS.showMore));
      more.addEventListener('click', () => {
        this.shown += CARDS_PER_STEP;
        this.render();
      });
      body.append(more);
    }
    if (!options.folders.length && !options.cards.length) body.append(this.node('p', 'mobile-notes-empty', options.emptyText));
    this.element.replaceChildren(head, body);
  }

  private card(card: NoteCard): HTMLElement {
    const item = this.node('div', 'mobile-note-card');
    item.dataset.path = card.path;
    if (card.dated) {
      const day = dayBlock(card.at);
      const block = this.node('div', 'mobile-note-day');
      block.append(this.node('strong', '', day.day), this.node('span', '', day.weekday), this.node('span', '', day.stamp));
      item.append(block);
    }
    // A dated name is already shown by the day block.
    if (!card.dated || card.title !== stemOf(card.name)) item.append(this.node('div', 'mobile-note-title', card.title));
    if (card.excerpt) item.append(this.node('div', 'mobile-note-excerpt', card.excerpt));
    item.addEventListener('click', () => this.options.openCard(card));
    return item;
  }
}
