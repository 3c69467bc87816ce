// The second column of the Tags tab in two-column mode: the notes of the selected tag (or a tag
// below it) from the workspace tree, sorted like the file list, as list rows or as cards.
import { pairText, uiLanguage } from '../i18n/texts';
import { el } from '../ui/dom';
import type { RowInfo } from '../sidebar';
import { CollectionMemory, relativeTime } from '../sidebar';
import { hideableType, noteStem, sortChildren } from '../sidebar';
import type { TreeNode } from '../workspace';
import type { SourceFilter, TagRow } from './tag-tree';

export type TagLens = 'list' | 'cards';

/** Notes carrying `tag` or a tag below it (ignoring case), from rows the source filter allows. */
export function notesOfTag(rows: readonly TagRow[], tag: string, filter: SourceFilter): Set<string> {
  const wanted = tag.replace(/^#/, '').toLowerCase();
  const paths = new Set<string>();
  if (!wanted) return paths;
  for (const row of rows) {
    const t = row.tag.replace(/^#/, '').toLowerCase();
    if (t !== wanted && !t.startsWith(`${wanted}/`)) continue;
    const sources = row.sources?.length ? row.sources : ['inline'];
    if (filter === 'all' || sources.includes(filter)) paths.add(row.path);
  }
  return paths;
}

export interface NoteOrder {
  fileSort: string;
  fileSortDirection: string;
  treeHiddenTypes: readonly string[];
}

/** The tree's files among `paths` that the type filter shows, in the file list's order. */
export function tagNoteFiles(tree: TreeNode | null, paths: ReadonlySet<string>, order: NoteOrder): TreeNode[] {
  const hidden = new Set(order.treeHiddenTypes);
  const files: TreeNode[] = [];
  const visit = (node: TreeNode) => {
    for (const child of node.children ?? []) {
      if (child.kind === 'directory') visit(child);
      else if (paths.has(child.path)) {
        const type = hideableType(child.name);
        if (!type || !hidden.has(type)) files.push(child);
      }
    }
  };
  if (tree) visit(tree);
  return sortChildren(files, '', { fileSort: order.fileSort, fileSortDirection: order.fileSortDirection, folderOrder: 'auto' });
}

export interface TagNotesHost {
  document: Document;
  tree(): TreeNode | null;
  prefs(): NoteOrder;
  info?(path: string): RowInfo | null;
  activePath?(): string | null;
  openNote(path: string): void;
  workspaceId(): string | null;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  /** The folder browser is on (it draws cards). */
  folderBrowser?(): boolean;
  /** Mounts the folder browser's card collection over these notes into `container`. */
  mountCards?(container: HTMLElement, paths: string[], key: string): Promise<unknown>;
  toast(message: string, kind: 'info' | 'success' | 'error'): void;
  /** A tag chip of a row was pressed. */
  selectTag(tag: string): void;
}

export class TagNotesColumn {
  readonly element: HTMLElement;
  readonly body: HTMLElement;
  private readonly head: HTMLElement;
  private readonly memory: CollectionMemory;
  /** The selected tag as displayed, or null. */
  tag: string | null = null;
  lens: TagLens = 'list';
  files: TreeNode[] = [];
  private mounts = 0;
  private paths: ReadonlySet<string> = new Set();

  constructor(private readonly host: TagNotesHost) {
    const doc = host.document;
    this.memory = new CollectionMemory(host.storage);
    this.element = el(doc, 'div', 'tag-notes');
    this.head = el(doc, 'div', 'tag-notes-head');
    this.body = el(doc, 'div', 'tag-notes-body');
    this.element.append(this.head, this.body);
    this.body.addEventListener('click', (event) => {
      const target = event.target instanceof Element ? event.target : null;
      const chip = target?.closest<HTMLElement>('.file-row-tag');
      if (chip?.dataset.tag) {
        event.stopPropagation();
        this.host.selectTag(chip.dataset.tag);
        return;
      }
      const row = target?.closest<HTMLElement>('.tag-note-item');
      if (row?.dataset.path && !row.classList.contains('is-drag-source')) this.host.openNote(row.dataset.path);
    });
  }

  private cardsAvailable(): boolean {
    return this.host.folderBrowser?.() === true && typeof this.host.mountCards === 'function';
  }

  /** The lens stored for a tag ("cards" only while the folder browser can draw them). */
  storedLens(tag: string): TagLens {
    const stored = this.memory.get(this.host.workspaceId(), 'tag', tag)?.lens;
    return stored === 'cards' && this.cardsAvailable() ? 'cards' : 'list';
  }

  select(tag: string | null): void {
    this.tag = tag;
    this.lens = tag ? this.storedLens(tag) : 'list';
  }

  setLens(lens: TagLens): void {
    if (lens === 'cards') {
      if (!this.tag) {
        this.host.toast(pairText('先选一个标签。', 'Select a tag first.'), 'info');
        return;
      }
      if (!this.cardsAvailable()) {
        this.host.toast(pairText('文件夹浏览插件未启用，仍使用列表。', 'The folder browser plugin is off; staying in the list.'), 'info');
        return;
      }
    }
    this.lens = lens;
    if (this.tag) this.memory.update(this.host.workspaceId(), 'tag', this.tag, { lens });
    this.render(this.paths, true);
  }

  /** Draws the head and the notes of `paths` (those of the selected tag). */
  render(paths: ReadonlySet<string>, scrollToTop = false): void {
    const doc = this.host.document;
    this.paths = paths;
    this.files = this.tag ? tagNoteFiles(this.host.tree(), paths, this.host.prefs()) : [];
    this.renderHead();
    if (!this.tag) {
      this.body.replaceChildren(el(doc, 'div', 'tag-notes-empty sidebar-empty', pairText('选一个标签查看笔记', 'Select a tag to see notes')));
      return;
    }
    if (!this.files.length) {
      this.body.replaceChildren(el(doc, 'div', 'tag-notes-empty sidebar-empty', pairText('这个标签下没有笔记', 'No notes with this tag')));
      return;
    }
    if (this.lens === 'cards') void this.mountCards();
    else {
      this.mounts++;
      const active = this.host.activePath?.() ?? null;
      this.body.replaceChildren(...this.files.map((file) => this.row(file, active)));
    }
    if (scrollToTop) this.body.scrollTop = 0;
  }

  private renderHead(): void {
    const doc = this.host.document;
    const title = el(doc, 'div', 'tag-notes-title');
    title.append(
      el(doc, 'span', 'tag-notes-name', this.tag ? `#${this.tag}` : pairText('标签下的笔记', 'Notes with this tag')),
      el(doc, 'span', 'tag-notes-count', String(this.files.length)),
    );
    const lenses = el(doc, 'div', 'tag-notes-lenses');
    for (const [lens, zh, en] of [['list', '列表', 'List'], ['cards', '卡片', 'Cards']] as const) {
      const button = el(doc, 'button', `tag-notes-lens lens-${lens}`, pairText(zh, en));
      button.type = 'button';
      button.classList.toggle('is-active', this.lens === lens);
      button.setAttribute('aria-pressed', String(this.lens === lens));
      button.addEventListener('click', () => this.setLens(lens));
      lenses.append(button);
    }
    this.head.replaceChildren(title, lenses);
  }

  private row(file: TreeNode, active: string | null): HTMLElement {
    const doc = this.host.document;
    const language = uiLanguage() === 'zh' ? 'zh' : 'en';
    const row = el(doc, 'div', 'tag-note-item');
    row.dataset.path = file.path;
    row.title = file.path;
    row.classList.toggle('active', file.path === active);
    const head = el(doc, 'div', 'file-row-head');
    head.append(el(doc, 'span', 'file-row-name', noteStem(file.name)));
    if (file.mtime) head.append(el(doc, 'span', 'file-row-time', relativeTime(file.mtime, Date.now(), language)));
    const meta = el(doc, 'div', 'file-row-meta');
    const tags = this.host.info?.(file.path)?.tags ?? [];
    for (const tag of tags.slice(0, 3)) {
      const chip = el(doc, 'button', 'file-row-tag', `#${tag}`);
      chip.type = 'button';
      chip.dataset.tag = tag;
      meta.append(chip);
    }
    if (tags.length > 3) meta.append(el(doc, 'span', 'file-row-more-tags', `+${tags.length - 3}`));
    const folder = file.path.includes('/') ? file.path.slice(0, file.path.lastIndexOf('/')) : '/';
    meta.append(el(doc, 'span', 'file-row-folder', folder));
    row.append(head, meta);
    return row;
  }

  /** The cards lens; a mount that finishes after a newer one is dropped. */
  private async mountCards(): Promise<void> {
    const doc = this.host.document;
    const seq = ++this.mounts;
    const tag = this.tag!;
    const message = el(doc, 'div', 'tag-notes-loading sidebar-empty', pairText('正在整理笔记…', 'Loading notes…'));
    const container = el(doc, 'div', 'tag-notes-cards');
    container.hidden = true;
    this.body.replaceChildren(message, container);
    try {
      await this.host.mountCards!(container, this.files.map((f) => f.path), `tag:${tag}`);
      if (seq !== this.mounts) return;
      message.remove();
      container.hidden = false;
    } catch (error) {
      if (seq !== this.mounts) return;
      console.warn('[tags] cards', error);
      this.body.replaceChildren(el(doc, 'div', 'tag-notes-empty sidebar-empty', pairText('无法读取这个标签。', "Couldn't read this tag.")));
    }
  }
}
