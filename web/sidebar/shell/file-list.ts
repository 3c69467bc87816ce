// The file list of the two-column sidebar: a virtualised list of the listed folder's files
// with excerpts, tags, task progress, sizes and thumbnails loaded as rows come near view.
import { pairText, uiLanguage } from '../../i18n/texts';
import type { Preferences } from '../../prefs';
import type { MenuItem } from '../../ui/menu';
import { icon } from '../../ui/icons';
import type { TreeNode, Workspace } from '../../workspace';
import { fileIconName, rowIcon } from '../row-layout';
import { writeDragData, type DragItem } from '../tree-drag';
import { hideableType, isNoteName, noteStem } from '../tree-model';
import {
  excerptOf,
  galleryOffered,
  listFiles,
  listRows,
  previewBlocks,
  PreviewCache,
  PREVIEW_READ_CHARS,
  sizeLabel,
  storedPreview,
  type ListRow,
  type PreviewBlock,
  type RowInfo,
} from './file-list-model';
import { el } from '../../ui/dom';
import { CollectionMemory, relativeTime } from './rules';

export const GROUP_ROW_HEIGHT = 42;
export const DEFAULT_ROW_HEIGHT = 100;
const OVERSCAN = 200;
const LOAD_MARGIN = 150;
const KEEP_OFFSCREEN = 40;
const THUMB_LIMIT = 120;
const INDEX_REDRAW_DELAY = 500;

export interface FileListHost {
  document: Document;
  prefs(): Preferences;
  savePrefs?(): void;
  workspace(): Workspace | null;
  tree(): TreeNode | null;
  /** The tree's name filter as typed. */
  nameFilter(): string;
  displayName?(node: TreeNode): string;
  activePath(): string | null;
  info?(path: string): RowInfo | null;
  /** The current text of an open document (previewed instead of the file). */
  openText?(path: string): string | null;
  kv?: { get(key: string): Promise<unknown>; set(key: string, value: unknown): Promise<void> };
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  openFile(path: string, newTab: boolean): unknown;
  contextMenu?(node: TreeNode, at: { x: number; y: number }): void;
  openMenu?(items: MenuItem[], at: { x: number; y: number }): void;
  toast?(message: string): void;
  /** Moves the listing to another folder (up one level). */
  listFolder(path: string): void;
  newNote?(folder: string): void;
  folderBrowser?(): boolean;
  /** The folder browser's card collection over a folder (the Cards and Gallery lenses). */
  mountCards?(container: HTMLElement, folder: string, lens: 'cards' | 'gallery', onNavigate: (folder: string) => void): Promise<{ destroy(): void } | null>;
  sortMenu?(): MenuItem[];
}

export class FileList {
  readonly element: HTMLElement;
  private readonly head: HTMLElement;
  private readonly scroller: HTMLElement;
  private readonly spacer: HTMLElement;
  folder = '';
  tagFilter = '';
  rows: ListRow[] = [];
  private offsets: number[] = [0];
  private drawn = new Map<number, HTMLElement>();
  private readonly previews = new PreviewCache();
  private readonly loading = new Set<string>();
  private readonly thumbs = new Map<string, string>();
  private readonly collapsedGroups = new Map<string, Set<string>>();
  private readonly memory: CollectionMemory;
  private focusIndex = -1;
  private redrawTimer: ReturnType<typeof setTimeout> | null = null;
  private waitingForBlur = false;
  private frame = 0;
  private readonly cards: HTMLElement;
  private collection: { destroy(): void } | null = null;
  private collectionSeq = 0;
  private collectionKey = '';

  constructor(private readonly host: FileListHost) {
    const doc = host.document;
    this.memory = new CollectionMemory(host.storage);
    this.element = el(doc, 'div', 'file-list');
    this.head = el(doc, 'div', 'file-list-head');
    this.scroller = el(doc, 'div', 'file-list-scroller');
    this.scroller.tabIndex = -1;
    this.scroller.setAttribute('role', 'list');
    this.spacer = el(doc, 'div', 'file-list-spacer');
    this.scroller.append(this.spacer);
    this.cards = el(doc, 'div', 'file-list-cards');
    this.cards.hidden = true;
    this.element.append(this.head, this.scroller, this.cards);
    this.scroller.addEventListener('scroll', () => this.scheduleDraw());
    this.scroller.addEventListener('click', (event) => this.onClick(event));
    this.scroller.addEventListener('keydown', (event) => this.onKey(event));
    this.bindDrag();
    this.scroller.addEventListener('contextmenu', (event) => {
      const row = this.rowAt(event.target);
      if (row?.kind !== 'file') return;
      event.preventDefault();
      this.host.contextMenu?.(row.node, { x: event.clientX, y: event.clientY });
    });
  }

  /**
   * Rows drag like tree rows: the same drag data, and the record of the drag under way that
   * the tree's drop targets (folders, the root, favourites) judge by.
   */
  private bindDrag(): void {
    const win = this.host.document.defaultView as (Window & { __velkTreeDrag?: unknown }) | null;
    this.scroller.addEventListener('dragstart', (event) => {
      const row = this.rowAt(event.target);
      if (row?.kind !== 'file' || !event.dataTransfer) return;
      const entry = { path: row.node.path, kind: 'file' as const, name: row.node.name };
      const item: DragItem = { ...entry, items: [entry] };
      writeDragData(event.dataTransfer, item);
      if (win) win.__velkTreeDrag = { item, at: Date.now() };
    });
    this.scroller.addEventListener('dragend', () => {
      setTimeout(() => {
        if (win) win.__velkTreeDrag = undefined;
      }, 0);
    });
  }

  private rowHeight(): number {
    const win = this.host.document.defaultView;
    const raw = win?.getComputedStyle?.(this.element).getPropertyValue('--files-row-h') ?? '';
    const value = Number.parseFloat(raw);
    return Number.isFinite(value) && value > 0 ? value : DEFAULT_ROW_HEIGHT;
  }

  /** Forgets everything of the previous workspace. */
  reset(): void {
    this.folder = '';
    this.tagFilter = '';
    this.rows = [];
    this.focusIndex = -1;
    for (const url of this.thumbs.values()) URL.revokeObjectURL?.(url);
    this.thumbs.clear();
    this.collapsedGroups.clear();
    this.clearDrawn();
  }

  private clearDrawn(): void {
    for (const row of this.drawn.values()) row.remove();
    this.drawn.clear();
  }

  /** Lists the folder (the root when it vanished from a fresh tree). */
  render(resetScroll = false): void {
    const tree = this.host.tree();
    const prefs = this.host.prefs();
    if (!tree) {
      this.rows = [];
      this.renderHead(0, []);
      this.layout();
      this.showMessage(pairText('正在整理文件…', 'Loading files…'));
      return;
    }
    const options = {
      folder: this.folder,
      subfolders: prefs.fileListSubfolders,
      hiddenTypes: prefs.treeHiddenTypes,
      nameFilter: this.host.nameFilter(),
      tagFilter: this.tagFilter,
      dailyFolder: prefs.dailyFolder,
      dailyFormat: prefs.dailyFormat,
      fileSort: prefs.fileSort,
      fileSortDirection: prefs.fileSortDirection,
      folderOrder: prefs.folderOrder,
      ...(this.host.displayName ? { displayName: this.host.displayName } : {}),
      ...(this.host.info ? { info: this.host.info } : {}),
    };
    this.rows = listRows(tree, options, this.collapsedFor());
    this.renderHead(this.rows.filter((r) => r.kind === 'file').length, listFiles(tree, { ...options, nameFilter: '', tagFilter: '' }));
    this.element.querySelector('.file-list-message')?.remove();
    this.clearDrawn();
    this.layout();
    if (resetScroll) this.scroller.scrollTop = 0;
    this.draw();
    this.renderCollection();
  }

  /** The Cards and Gallery lenses show the folder browser's cards in place of the rows. */
  private renderCollection(): void {
    const lens = this.lens();
    const mount = this.host.mountCards;
    const on = lens !== 'list' && mount !== undefined;
    this.scroller.hidden = on;
    this.cards.hidden = !on;
    const key = on ? `${this.host.workspace()?.id ?? ''}\n${this.folder}\n${lens}` : '';
    if (key === this.collectionKey) return;
    this.collectionKey = key;
    const seq = ++this.collectionSeq;
    this.collection?.destroy();
    this.collection = null;
    if (!on) {
      this.cards.replaceChildren();
      return;
    }
    const message = (text: string) => this.cards.replaceChildren(el(this.host.document, 'div', 'file-list-message sidebar-empty', text));
    message(pairText('正在整理文件…', 'Loading files…'));
    mount(this.cards, this.folder, lens, (folder) => this.host.listFolder(folder)).then(
      (mounted) => {
        if (seq !== this.collectionSeq) mounted?.destroy();
        else this.collection = mounted;
      },
      () => {
        if (seq === this.collectionSeq) message(pairText('无法读取这个文件夹。', "Couldn't read this folder."));
      },
    );
  }

  private collapsedFor(): Set<string> {
    const key = `${this.host.workspace()?.id ?? ''}\n${this.folder}`;
    let set = this.collapsedGroups.get(key);
    if (!set) {
      set = new Set();
      this.collapsedGroups.set(key, set);
    }
    return set;
  }

  showMessage(text: string): void {
    this.element.querySelector('.file-list-message')?.remove();
    const message = el(this.host.document, 'div', 'file-list-message sidebar-empty', text);
    this.element.insertBefore(message, this.scroller);
  }

  private lens(): 'list' | 'cards' | 'gallery' {
    const stored = this.memory.get(this.host.workspace()?.id ?? null, 'folder', this.folder)?.lens;
    return (stored === 'cards' || stored === 'gallery') && this.host.folderBrowser?.() === true ? stored : 'list';
  }

  private renderHead(count: number, allFiles: readonly TreeNode[]): void {
    const doc = this.host.document;
    const title = el(doc, 'div', 'file-list-title');
    const name = this.folder ? this.folder.slice(this.folder.lastIndexOf('/') + 1) : pairText('全部文件', 'All files');
    title.append(el(doc, 'span', 'file-list-name', name), el(doc, 'span', 'file-list-count', String(count)));
    title.title = this.folder || '/';
    const button = (cls: string, label: string, iconName: string, run: (event: MouseEvent) => void) => {
      const b = el(doc, 'button', `file-list-btn ${cls}`);
      b.type = 'button';
      b.title = label;
      b.setAttribute('aria-label', label);
      b.append(icon(iconName, 14));
      b.addEventListener('click', run);
      return b;
    };
    const tools = el(doc, 'div', 'file-list-tools');
    const up = button('file-list-up', pairText('上一级', 'Up one level'), 'arrow-up', () => {
      const parent = this.folder.includes('/') ? this.folder.slice(0, this.folder.lastIndexOf('/')) : '';
      this.host.listFolder(parent);
    });
    up.disabled = !this.folder;
    tools.append(up);
    const lens = this.lens();
    const lenses: ['list' | 'cards' | 'gallery', string, string][] = [
      ['list', pairText('列表', 'List'), 'list'],
      ['cards', pairText('卡片', 'Cards'), 'layout-grid'],
    ];
    if (galleryOffered(allFiles)) lenses.push(['gallery', pairText('画廊', 'Gallery'), 'image']);
    for (const [id, label, iconName] of lenses) {
      const b = button(`file-list-lens lens-${id}`, label, iconName, () => this.chooseLens(id));
      b.classList.toggle('is-active', id === lens);
      b.setAttribute('aria-pressed', String(id === lens));
      tools.append(b);
    }
    tools.append(
      button('file-list-more', pairText('更多视图与选项', 'More views and options'), 'ellipsis', (event) => {
        const prefs = this.host.prefs();
        this.host.openMenu?.(
          [
            {
              label: pairText('包含子文件夹', 'Include subfolders'),
              checked: prefs.fileListSubfolders,
              run: () => {
                prefs.fileListSubfolders = !prefs.fileListSubfolders;
                this.host.savePrefs?.();
                this.render(true);
              },
            },
          ],
          { x: event.clientX, y: event.clientY },
        );
      }),
      button('file-list-sort', pairText('排序', 'Sort'), 'arrow-up-down', (event) => this.host.openMenu?.(this.host.sortMenu?.() ?? [], { x: event.clientX, y: event.clientY })),
      button('file-list-new', pairText('新建', 'New'), 'file-plus', () => this.host.newNote?.(this.folder)),
    );
    const parts: HTMLElement[] = [title, tools];
    if (this.tagFilter) {
      const chip = el(doc, 'button', 'file-list-tag-filter', `#${this.tagFilter} ×`);
      chip.type = 'button';
      chip.addEventListener('click', () => {
        this.tagFilter = '';
        this.render(true);
      });
      parts.push(chip);
    }
    this.head.replaceChildren(...parts);
  }

  private chooseLens(lens: 'list' | 'cards' | 'gallery'): void {
    const workspaceId = this.host.workspace()?.id ?? null;
    if (lens !== 'list') {
      if (this.host.folderBrowser?.() !== true) {
        this.host.toast?.(pairText('文件夹浏览插件未启用，仍使用列表。', 'The folder browser plugin is off; staying in the list.'));
        return;
      }
      if (this.host.nameFilter().trim()) {
        this.host.toast?.(pairText('先清除筛选，再切换视图。', 'Clear the filter before switching views.'));
        return;
      }
    }
    this.memory.update(workspaceId, 'folder', this.folder, { lens });
    this.render();
  }

  private layout(): void {
    const fileHeight = this.rowHeight();
    const offsets = [0];
    for (const row of this.rows) offsets.push(offsets[offsets.length - 1]! + (row.kind === 'group' ? GROUP_ROW_HEIGHT : fileHeight));
    this.offsets = offsets;
    this.spacer.style.height = `${offsets[offsets.length - 1]}px`;
  }

  private scheduleDraw(): void {
    if (this.frame) return;
    const win = this.host.document.defaultView;
    const run = () => {
      this.frame = 0;
      this.draw();
    };
    this.frame = win?.requestAnimationFrame ? win.requestAnimationFrame(run) : (setTimeout(run, 16) as unknown as number);
  }

  /** The index range [start, end) of rows overlapping [top, bottom]. */
  private range(top: number, bottom: number): [number, number] {
    const o = this.offsets;
    let start = 0;
    while (start < this.rows.length && o[start + 1]! <= top) start++;
    let end = start;
    while (end < this.rows.length && o[end]! < bottom) end++;
    return [start, end];
  }

  /** Draws the rows within 200 px of the view; keeps up to 40 others; loads what is within 150 px. */
  draw(): void {
    const top = this.scroller.scrollTop;
    const height = this.scroller.clientHeight || 600;
    const [start, end] = this.range(top - OVERSCAN, top + height + OVERSCAN);
    const active = this.host.activePath();
    for (let i = start; i < end; i++) {
      const existing = this.drawn.get(i);
      if (existing) {
        existing.classList.toggle('active', this.rows[i]!.kind === 'file' && (this.rows[i] as { node: TreeNode }).node.path === active);
        continue;
      }
      const node = this.rowElement(this.rows[i]!, i, active);
      this.drawn.set(i, node);
      this.spacer.append(node);
    }
    const off = [...this.drawn.keys()].filter((i) => i < start || i >= end).sort((a, b) => Math.min(Math.abs(b - start), Math.abs(b - end)) - Math.min(Math.abs(a - start), Math.abs(a - end)));
    while (off.length > KEEP_OFFSCREEN) {
      const i = off.shift()!;
      this.drawn.get(i)?.remove();
      this.drawn.delete(i);
    }
    const [loadStart, loadEnd] = this.range(top - LOAD_MARGIN, top + height + LOAD_MARGIN);
    for (let i = loadStart; i < loadEnd; i++) {
      const row = this.rows[i];
      if (row?.kind === 'file') void this.loadDetails(row.node);
    }
  }

  private rowElement(row: ListRow, index: number, active: string | null): HTMLElement {
    const doc = this.host.document;
    const node = el(doc, 'div', row.kind === 'group' ? 'file-list-group' : 'file-list-row');
    node.style.top = `${this.offsets[index]}px`;
    node.dataset.index = String(index);
    if (row.kind === 'group') {
      const collapsed = this.collapsedFor().has(row.key);
      node.append(el(doc, 'span', 'file-list-group-chevron', collapsed ? '▸' : '▾'), el(doc, 'span', 'file-list-group-name', pairText(row.zh, row.en)), el(doc, 'span', 'file-list-group-count', String(row.count)));
      node.setAttribute('role', 'button');
      return node;
    }
    const file = row.node;
    node.dataset.path = file.path;
    node.draggable = true;
    node.tabIndex = -1;
    node.setAttribute('role', 'listitem');
    if (file.path === active) node.classList.add('active');
    const language = uiLanguage() === 'zh' ? 'zh' : 'en';
    const note = isNoteName(file.name);
    const head = el(doc, 'div', 'file-row-head');
    const label = this.host.displayName?.(file) ?? noteStem(file.name);
    head.append(el(doc, 'span', 'file-row-name', label));
    if (row.folderNote) head.append(el(doc, 'span', 'file-row-badge', pairText('文件夹笔记', 'Folder note')));
    if (file.mtime) head.append(el(doc, 'span', 'file-row-time', relativeTime(file.mtime, Date.now(), language)));
    node.append(head);
    if (note) {
      node.classList.add('is-note');
      node.append(el(doc, 'div', 'file-row-excerpt'));
      const meta = el(doc, 'div', 'file-row-meta');
      const info = this.host.info?.(file.path) ?? null;
      const tags = info?.tags ?? [];
      for (const tag of tags.slice(0, 3)) {
        const chip = el(doc, 'button', 'file-row-tag', `#${tag.replace(/^#/, '')}`);
        chip.type = 'button';
        chip.dataset.tag = tag.replace(/^#/, '');
        meta.append(chip);
      }
      if (tags.length > 3) meta.append(el(doc, 'span', 'file-row-more-tags', `+${tags.length - 3}`));
      if (info?.tasks && info.tasks.total > 0) meta.append(el(doc, 'span', 'file-row-tasks', `${info.tasks.done}/${info.tasks.total}`));
      const chars = info?.chars ?? (typeof file.size === 'number' ? Math.round(file.size / 3) : null);
      if (chars !== null) meta.append(el(doc, 'span', 'file-row-size', sizeLabel(chars, language)));
      const title = this.host.displayName?.(file);
      for (const [key, value] of info?.props ?? []) {
        if (title && title === value) continue;
        meta.append(el(doc, 'span', 'file-row-prop', `${key}: ${value}`));
      }
      if (this.host.prefs().fileListSubfolders && file.path.includes('/')) meta.append(el(doc, 'span', 'file-row-folder', file.path.slice(0, file.path.lastIndexOf('/'))));
      node.append(meta);
      const cached = file.mtime !== undefined ? this.previews.get(this.previewKey(file.path), file.mtime ?? 0) : null;
      if (cached) this.fillExcerpt(node, cached, file, info);
    } else {
      const image = hideableType(file.name) === 'image';
      const thumb = el(doc, 'div', image ? 'file-row-thumb' : 'file-row-tile');
      const ext = (file.name.includes('.') ? file.name.slice(file.name.lastIndexOf('.') + 1) : '').toUpperCase();
      if (image && this.thumbs.has(file.path)) thumb.append(this.thumbImage(file.path, node));
      else if (!image) thumb.append(rowIcon(doc, fileIconName(file.name)), el(doc, 'span', 'file-row-ext', ext));
      const meta = el(doc, 'div', 'file-row-meta');
      const parts = [ext, typeof file.size === 'number' ? byteSize(file.size) : '', file.mtime ? new Date(file.mtime).toLocaleDateString(language === 'zh' ? 'zh-CN' : 'en-US') : ''].filter(Boolean);
      meta.append(el(doc, 'span', 'file-row-filemeta', parts.join(' · ')));
      node.append(thumb, meta);
    }
    return node;
  }

  private thumbImage(path: string, row: HTMLElement): HTMLImageElement {
    const img = this.host.document.createElement('img');
    img.alt = '';
    img.src = this.thumbs.get(path)!;
    img.addEventListener('load', () => {
      const meta = row.querySelector('.file-row-filemeta');
      if (meta && img.naturalWidth && !meta.textContent?.includes('×')) meta.textContent += ` · ${img.naturalWidth}×${img.naturalHeight}`;
    });
    return img;
  }

  private previewKey(path: string): string {
    return `preview:${this.host.workspace()?.id ?? ''}:${path}`;
  }

  private fillExcerpt(row: HTMLElement, blocks: readonly PreviewBlock[], file: TreeNode, info: RowInfo | null): void {
    const box = row.querySelector<HTMLElement>('.file-row-excerpt');
    if (!box) return;
    if (info?.dataView) {
      box.textContent = pairText('数据视图', 'Data view');
      box.classList.add('is-placeholder');
      return;
    }
    const excerpt = excerptOf(blocks, file.size ?? 1);
    box.classList.toggle('is-placeholder', excerpt.kind !== 'text');
    if (excerpt.kind === 'text') box.textContent = excerpt.text;
    else if (excerpt.kind === 'titleOnly') box.textContent = pairText('只有标题 · 没有正文', 'Title only · no body');
    else if (excerpt.kind === 'noText') box.textContent = pairText('无文字摘要', 'No text preview');
    else box.textContent = pairText('空文档', 'Empty note');
  }

  /** The drawn row of a path now (rows are redrawn while details load). */
  private drawnRow(path: string): HTMLElement | null {
    for (const row of this.drawn.values()) if (row.dataset.path === path) return row;
    return null;
  }

  private async loadDetails(file: TreeNode): Promise<void> {
    const workspace = this.host.workspace();
    if (!workspace) return;
    const key = this.previewKey(file.path);
    if (this.loading.has(key)) return;
    const image = hideableType(file.name) === 'image';
    if (image) {
      if (this.thumbs.has(file.path)) return;
      this.loading.add(key);
      try {
        const blob = await workspace.readBlob(file.path);
        if (!blob || typeof URL.createObjectURL !== 'function') return;
        this.thumbs.set(file.path, URL.createObjectURL(blob));
        while (this.thumbs.size > THUMB_LIMIT) {
          const [oldest, url] = this.thumbs.entries().next().value as [string, string];
          URL.revokeObjectURL(url);
          this.thumbs.delete(oldest);
        }
        if (this.host.workspace() !== workspace) return;
        const row = this.drawnRow(file.path);
        if (row) row.querySelector('.file-row-thumb')?.replaceChildren(this.thumbImage(file.path, row));
      } catch {
        // No thumbnail: the row keeps its tile.
      } finally {
        this.loading.delete(key);
      }
      return;
    }
    if (!isNoteName(file.name)) return;
    const mtime = file.mtime ?? 0;
    const open = this.host.openText?.(file.path) ?? null;
    let blocks: PreviewBlock[] | null = open !== null ? previewBlocks(open) : this.previews.get(key, mtime);
    const info = this.host.info?.(file.path) ?? null;
    if (blocks) {
      const row = this.drawnRow(file.path);
      if (row && !row.querySelector('.file-row-excerpt')?.textContent) this.fillExcerpt(row, blocks, file, info);
      return;
    }
    this.loading.add(key);
    try {
      const stored = await this.host.kv?.get(key).catch(() => null);
      blocks = storedPreview(stored, mtime);
      if (!blocks) {
        const text = workspace.readTextSlice ? await workspace.readTextSlice(file.path, PREVIEW_READ_CHARS) : (await workspace.readText(file.path)).slice(0, PREVIEW_READ_CHARS);
        blocks = previewBlocks(text);
        void this.host.kv?.set(key, { v: 2, mtime, blocks }).catch(() => undefined);
      }
      this.previews.set(key, mtime, blocks);
      if (this.host.workspace() !== workspace) return;
      const row = this.drawnRow(file.path);
      if (row) this.fillExcerpt(row, blocks, file, info);
    } catch {
      const box = this.drawnRow(file.path)?.querySelector<HTMLElement>('.file-row-excerpt') ?? null;
      if (box) {
        box.textContent = pairText('无法读取', 'Unreadable');
        box.classList.add('is-placeholder');
      }
    } finally {
      this.loading.delete(key);
    }
  }

  private rowAt(target: EventTarget | null): ListRow | null {
    const node = target instanceof Element ? target.closest<HTMLElement>('[data-index]') : null;
    return node ? (this.rows[Number(node.dataset.index)] ?? null) : null;
  }

  private onClick(event: MouseEvent): void {
    const target = event.target instanceof Element ? event.target : null;
    const tag = target?.closest<HTMLElement>('.file-row-tag');
    if (tag?.dataset.tag) {
      event.stopPropagation();
      this.tagFilter = tag.dataset.tag;
      this.render(true);
      return;
    }
    const row = this.rowAt(target);
    if (!row) return;
    if (row.kind === 'group') {
      const set = this.collapsedFor();
      if (set.has(row.key)) set.delete(row.key);
      else set.add(row.key);
      this.render();
      return;
    }
    this.focusIndex = this.rows.indexOf(row);
    void this.host.openFile(row.node.path, event.ctrlKey || event.metaKey);
  }

  private onKey(event: KeyboardEvent): void {
    const notes = this.rows.map((row, i) => (row.kind === 'file' && isNoteName(row.node.name) ? i : -1)).filter((i) => i >= 0);
    if (!notes.length) return;
    const at = notes.indexOf(this.focusIndex);
    let next: number | undefined;
    if (event.key === 'ArrowDown') next = notes[at < 0 ? 0 : Math.min(notes.length - 1, at + 1)];
    else if (event.key === 'ArrowUp') next = notes[at < 0 ? 0 : Math.max(0, at - 1)];
    else if (event.key === 'Home') next = notes[0];
    else if (event.key === 'End') next = notes[notes.length - 1];
    else if (event.key === 'Enter' && at >= 0) {
      const row = this.rows[this.focusIndex];
      if (row?.kind === 'file') void this.host.openFile(row.node.path, event.ctrlKey || event.metaKey);
      return;
    } else return;
    event.preventDefault();
    if (next === undefined) return;
    this.focusIndex = next;
    const top = this.offsets[next]!;
    const bottom = this.offsets[next + 1]!;
    if (top < this.scroller.scrollTop) this.scroller.scrollTop = top;
    else if (bottom > this.scroller.scrollTop + this.scroller.clientHeight) this.scroller.scrollTop = bottom - this.scroller.clientHeight;
    this.draw();
    for (const row of this.drawn.values()) row.classList.toggle('is-focused', Number(row.dataset.index) === next);
    this.drawn.get(next)?.focus();
  }

  /**
   * After typing in a plain name-sorted list only the active note's row can have changed:
   * that row alone is drawn again. Answers false when the whole list must be drawn.
   */
  private refreshActiveRow(): boolean {
    const prefs = this.host.prefs();
    const active = this.host.activePath();
    if (!active || prefs.fileSort !== 'name' || this.tagFilter || this.rows.some((row) => row.kind === 'group')) return false;
    const index = this.rows.findIndex((row) => row.kind === 'file' && row.node.path === active);
    if (index < 0) return false;
    const old = this.drawn.get(index);
    if (!old) return true;
    const fresh = this.rowElement(this.rows[index]!, index, active);
    old.replaceWith(fresh);
    this.drawn.set(index, fresh);
    const row = this.rows[index]!;
    if (row.kind === 'file') void this.loadDetails(row.node);
    return true;
  }

  /** Redraws 500 ms after the index changed; while the editor has the focus, once it loses it. */
  indexChanged(): void {
    if (this.redrawTimer) clearTimeout(this.redrawTimer);
    this.redrawTimer = setTimeout(() => {
      this.redrawTimer = null;
      const doc = this.host.document;
      const typing = doc.activeElement?.closest?.('.cm-editor, .tree-rename-input') ?? null;
      if (!typing) {
        this.render();
        return;
      }
      if (this.waitingForBlur) return;
      this.waitingForBlur = true;
      typing.addEventListener(
        'focusout',
        () => {
          this.waitingForBlur = false;
          if (!this.refreshActiveRow()) this.render();
        },
        { once: true },
      );
    }, INDEX_REDRAW_DELAY);
  }
}

function byteSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}
