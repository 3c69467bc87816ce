// The card component of the folder browser: folders as tiles above the items, then notes, images and
// other files as cards, list rows or a masonry wall; windowed, with selection, keyboard and dragging.
import { FileText, Folder, Table } from 'lucide';
import { icon, registerIcons } from '../../../ui/icons';
import { pairText } from '../../../i18n/texts';
import { charCount, fileSize, sizeClass, type FolderEntry, type PreviewBlock } from './entries';
import { CARD_SIZES, effectiveLayout, folderGrid, imageHeight, layoutItems, windowed, type Box, type BrowserLayout } from './layout';

registerIcons({ folder: Folder, 'file-text': FileText, table: Table });

export const DRAG_MIME = 'application/x-velk-item';

export interface CardCallbacks {
  onNavigate?(folder: string): void;
  onOpen?(entry: FolderEntry): void;
  onMenu?(entry: FolderEntry, at: { x: number; y: number }): void;
  onSelectionMenu?(entries: FolderEntry[], at: { x: number; y: number }): void;
  onMoveSelection?(entries: FolderEntry[]): void;
  onDeleteSelection?(entries: FolderEntry[]): void;
  onMoveItems?(paths: string[], folder: string, copy: boolean): void;
  resolveImage?(path: string): Promise<string | null>;
  releaseImage?(path: string): void;
  readBlocks?(entry: FolderEntry): Promise<PreviewBlock[]>;
  isViewNote?(entry: FolderEntry): boolean;
  onSelectionChange?(paths: string[]): void;
  onScrollChange?(scrollTop: number): void;
  onLayoutChange?(layout: BrowserLayout, size: number): void;
}

export interface CardViewOptions extends CardCallbacks {
  entries: FolderEntry[];
  layout: BrowserLayout;
  size: number;
  openOnSingleClick?: boolean;
  keepSelectionOnOpen?: boolean;
  initialSelection?: string[];
  initialScrollTop?: number;
  allowDrag?: boolean;
  /** Drag with the pointer (the desktop program) instead of the page's native drag and drop. */
  pointerDrag?: boolean;
  touch?: boolean;
  /** Relative times ("3 天前"). */
  time?(ms: number): string;
}

const LONG_PRESS_MS = 520;
const DRAG_THRESHOLD = 6;
const EDGE = 56;
const EDGE_STEP = 18;
/** Elements that take dropped items carry the folder they stand for. */
export const DROP_FOLDER_ATTR = 'data-drop-folder';

export class CardView {
  readonly element: HTMLElement;
  readonly toolbar: HTMLElement;
  private readonly scroller: HTMLElement;
  private readonly spacer: HTMLElement;
  private readonly folders: FolderEntry[];
  private readonly items: FolderEntry[];
  private folderBoxes: Box[] = [];
  private itemBoxes: Box[] = [];
  private itemsTop = 0;
  private readonly selected = new Set<string>();
  private anchor: string | null = null;
  private focused: string | null = null;
  private readonly mounted = new Map<string, HTMLElement>();
  private readonly blocks = new Map<string, PreviewBlock[]>();
  private readonly ratios = new Map<string, number>();
  private readonly images = new Map<string, string>();
  private layout: BrowserLayout;
  private size: number;
  private frame = 0;
  private scrollTimer: ReturnType<typeof setTimeout> | null = null;
  private reflowTimer: ReturnType<typeof setTimeout> | null = null;
  private selectionMode = false;
  private readonly win: Window;
  private resizeObserver: ResizeObserver | null = null;

  constructor(private readonly doc: Document, private readonly options: CardViewOptions) {
    this.win = doc.defaultView!;
    this.folders = options.entries.filter((e) => e.kind === 'folder');
    this.items = options.entries.filter((e) => e.kind !== 'folder');
    this.layout = options.layout;
    this.size = options.size;
    for (const p of options.initialSelection ?? []) if (options.entries.some((e) => e.path === p)) this.selected.add(p);
    this.element = doc.createElement('div');
    this.element.className = 'folder-cards';
    this.element.tabIndex = 0;
    this.toolbar = doc.createElement('div');
    this.toolbar.className = 'folder-cards-tools';
    this.scroller = doc.createElement('div');
    this.scroller.className = 'folder-cards-scroll';
    this.spacer = doc.createElement('div');
    this.spacer.className = 'folder-cards-spacer';
    this.scroller.append(this.spacer);
    this.element.append(this.scroller);
    this.scroller.addEventListener('scroll', () => this.scrolled());
    this.scroller.addEventListener('click', (event) => {
      if (event.target === this.scroller || event.target === this.spacer) this.setSelection([]);
    });
    this.element.addEventListener('keydown', (event) => this.key(event));
    if (typeof ResizeObserver === 'function') {
      this.resizeObserver = new ResizeObserver(() => this.relayout());
      this.resizeObserver.observe(this.element);
    }
    this.renderToolbar();
  }

  /** Lays the entries out; call once the element is in the page. */
  start(): void {
    this.relayout();
    const top = this.options.initialScrollTop ?? 0;
    const apply = () => {
      this.scroller.scrollTop = top;
      this.paint();
    };
    apply();
    this.win.requestAnimationFrame?.(apply);
    setTimeout(apply, 120);
    setTimeout(apply, 400);
  }

  getState(): { selected: string[]; scrollTop: number } {
    return { selected: [...this.selected], scrollTop: this.scroller.scrollTop };
  }

  /** Preview blocks loaded before the first paint. */
  preload(path: string, blocks: PreviewBlock[]): void {
    this.blocks.set(path, blocks);
  }

  destroy(): void {
    this.resizeObserver?.disconnect();
    if (this.frame) this.win.cancelAnimationFrame?.(this.frame);
    if (this.scrollTimer) clearTimeout(this.scrollTimer);
    if (this.reflowTimer) clearTimeout(this.reflowTimer);
    for (const path of this.images.keys()) this.options.releaseImage?.(path);
    this.images.clear();
    this.element.remove();
    this.toolbar.remove();
  }

  private width(): number {
    return Math.max(200, this.scroller.clientWidth || this.element.getBoundingClientRect().width || 800);
  }

  private windowWidth(): number {
    return this.win.innerWidth || 1200;
  }

  private relayout(): void {
    const width = this.width();
    const folders = this.folders.length ? folderGrid(this.folders.length, width) : { boxes: [], height: 0 };
    this.folderBoxes = folders.boxes;
    this.itemsTop = folders.height;
    const layout = effectiveLayout(this.layout, this.windowWidth());
    const columnWidth = layoutItems({ layout, width, windowWidth: this.windowWidth(), size: this.size, heights: [0] }).boxes[0]?.w ?? this.size;
    const heights = this.items.map((e) => (e.kind === 'note' ? sizeClass(e.size).height : e.kind === 'image' ? imageHeight(columnWidth, this.ratios.get(e.path) ?? null) : 160));
    const items = layoutItems({ layout, width, windowWidth: this.windowWidth(), size: this.size, heights });
    this.itemBoxes = items.boxes;
    this.spacer.style.height = `${this.itemsTop + items.height}px`;
    this.element.dataset.layout = layout;
    for (const card of this.mounted.values()) card.remove();
    this.mounted.clear();
    this.paint();
  }

  private scrolled(): void {
    if (!this.frame) this.frame = this.win.requestAnimationFrame?.(() => {
      this.frame = 0;
      this.paint();
    }) ?? 0;
    if (!this.frame) this.paint();
    if (this.scrollTimer) clearTimeout(this.scrollTimer);
    this.scrollTimer = setTimeout(() => this.options.onScrollChange?.(this.scroller.scrollTop), 200);
  }

  /** Creates the cards near the visible area and removes the others. */
  private paint(): void {
    const top = this.scroller.scrollTop;
    const viewport = this.scroller.clientHeight || 600;
    const wanted = new Map<string, [FolderEntry, Box]>();
    const folderIdx = this.folders.length > 120 ? windowed(this.folderBoxes, top, viewport) : this.folderBoxes.map((_, i) => i);
    for (const i of folderIdx) wanted.set(this.folders[i]!.path, [this.folders[i]!, this.folderBoxes[i]!]);
    for (const i of windowed(this.itemBoxes, top, viewport, this.itemsTop)) {
      const box = this.itemBoxes[i]!;
      wanted.set(this.items[i]!.path, [this.items[i]!, { ...box, y: box.y + this.itemsTop }]);
    }
    if (this.focused && !wanted.has(this.focused)) {
      const i = this.items.findIndex((e) => e.path === this.focused);
      if (i >= 0) wanted.set(this.focused, [this.items[i]!, { ...this.itemBoxes[i]!, y: this.itemBoxes[i]!.y + this.itemsTop }]);
    }
    for (const [path, card] of this.mounted) {
      if (wanted.has(path)) continue;
      card.remove();
      this.mounted.delete(path);
      if (this.images.delete(path)) this.options.releaseImage?.(path);
    }
    for (const [path, [entry, box]] of wanted) {
      let card = this.mounted.get(path);
      if (!card) {
        card = this.card(entry);
        this.mounted.set(path, card);
        this.scroller.append(card);
      }
      Object.assign(card.style, { left: `${box.x}px`, top: `${box.y}px`, width: `${box.w}px`, height: `${box.h}px` });
      card.classList.toggle('is-selected', this.selected.has(path));
      if (entry.kind === 'image' && box.y - top < viewport + 300 && box.y + box.h > top - 300) void this.loadImage(entry, card);
      if (entry.kind === 'note' && !this.blocks.has(path) && this.options.readBlocks) void this.loadBlocks(entry);
    }
  }

  private async loadImage(entry: FolderEntry, card: HTMLElement): Promise<void> {
    if (this.images.has(entry.path) || !this.options.resolveImage) return;
    this.images.set(entry.path, '');
    const url = await this.options.resolveImage(entry.path).catch(() => null);
    if (!this.mounted.has(entry.path)) {
      this.options.releaseImage?.(entry.path);
      this.images.delete(entry.path);
      return;
    }
    const thumb = card.querySelector('.fc-thumb') as HTMLElement | null;
    if (!url) {
      card.classList.add('is-missing');
      return;
    }
    this.images.set(entry.path, url);
    const img = this.doc.createElement('img');
    img.alt = entry.name;
    img.loading = 'lazy';
    img.addEventListener('error', () => card.classList.add('is-missing'));
    img.addEventListener('load', () => {
      const ratio = img.naturalWidth ? img.naturalHeight / img.naturalWidth : 0;
      if (!ratio || this.ratios.get(entry.path) === ratio) return;
      this.ratios.set(entry.path, ratio);
      if (effectiveLayout(this.layout, this.windowWidth()) === 'masonry') this.reflowSoon();
    });
    img.src = url;
    thumb?.replaceChildren(img);
  }

  /** Re-flows the masonry columns, keeping the item at the top of the view in place. */
  private reflowSoon(): void {
    if (this.reflowTimer) return;
    this.reflowTimer = setTimeout(() => {
      this.reflowTimer = null;
      const top = this.scroller.scrollTop;
      const index = this.itemBoxes.findIndex((b) => b.y + this.itemsTop + b.h > top);
      const before = index >= 0 ? this.itemBoxes[index]!.y : 0;
      this.relayout();
      if (index >= 0) this.scroller.scrollTop = top + (this.itemBoxes[index]!.y - before);
    }, 120);
  }

  private async loadBlocks(entry: FolderEntry): Promise<void> {
    this.blocks.set(entry.path, []);
    const blocks = await this.options.readBlocks!(entry).catch(() => []);
    this.blocks.set(entry.path, blocks);
    const card = this.mounted.get(entry.path);
    if (card) card.querySelector('.fc-preview')?.replaceWith(this.preview(entry));
  }

  private preview(entry: FolderEntry): HTMLElement {
    const box = this.doc.createElement('div');
    box.className = 'fc-preview';
    let blocks = this.blocks.get(entry.path) ?? [];
    const layout = effectiveLayout(this.layout, this.windowWidth());
    if (layout === 'list') {
      const others = blocks.filter((b) => b.kind !== 'heading');
      blocks = (others.length ? others : blocks).slice(0, 2);
    } else {
      blocks = blocks.slice(0, sizeClass(entry.size).blocks);
    }
    for (const b of blocks) {
      const line = this.doc.createElement('div');
      line.className = `fc-block fc-${b.kind}`;
      line.textContent = b.text;
      box.append(line);
    }
    return box;
  }

  private card(entry: FolderEntry): HTMLElement {
    const doc = this.doc;
    const t = pairText;
    const card = doc.createElement('div');
    card.className = `fc-card fc-${entry.kind}`;
    card.dataset.path = entry.path;
    card.tabIndex = -1;
    const time = entry.mtime && this.options.time ? this.options.time(entry.mtime) : '';
    const line = (cls: string, text: string) => Object.assign(doc.createElement('span'), { className: cls, textContent: text });
    const glyph = (name: string) => {
      const span = icon(name, 16);
      span.classList.add('fc-icon');
      return span;
    };
    const stem = entry.name.replace(/\.[^.]+$/, '');
    if (entry.kind === 'folder') {
      card.append(glyph('folder'), line('fc-name', entry.name), line('fc-meta', `${t(`${entry.children ?? 0} 项`, `${entry.children ?? 0} items`)}${time ? ` · ${time}` : ''}`));
    } else if (entry.kind === 'note') {
      const view = this.options.isViewNote?.(entry) === true;
      const head = doc.createElement('div');
      head.className = 'fc-head';
      head.append(glyph(view ? 'table' : 'file-text'), line('fc-name', stem));
      if (view) head.append(line('fc-badge', t('数据视图', 'Data view')));
      card.append(head, this.preview(entry), line('fc-meta', `${time}${time ? ' · ' : ''}${charCount(entry.size, t)}`));
    } else if (entry.kind === 'image') {
      card.append(Object.assign(doc.createElement('div'), { className: 'fc-thumb' }), line('fc-name', entry.name), line('fc-meta', `${time}${time ? ' · ' : ''}${fileSize(entry.size)}`));
    } else {
      const ext = entry.name.includes('.') ? entry.name.slice(entry.name.lastIndexOf('.') + 1).toUpperCase() : 'FILE';
      card.append(line(`fc-ext${ext === 'PDF' ? ' is-pdf' : ''}`, ext), line('fc-name', entry.name), line('fc-meta', `${time}${time ? ' · ' : ''}${fileSize(entry.size)}`));
    }
    card.addEventListener('click', (event) => this.clicked(entry, event));
    card.addEventListener('dblclick', () => this.open(entry));
    card.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      const at = { x: event.clientX, y: event.clientY };
      if (this.selected.has(entry.path) && this.selected.size > 1) this.options.onSelectionMenu?.(this.selectedEntries(), at);
      else this.options.onMenu?.(entry, at);
    });
    if (this.options.touch) {
      let timer: ReturnType<typeof setTimeout> | null = null;
      card.addEventListener('pointerdown', () => {
        timer = setTimeout(() => {
          this.selectionMode = true;
          this.toggle(entry.path);
        }, LONG_PRESS_MS);
      });
      const cancel = () => timer && clearTimeout(timer);
      card.addEventListener('pointerup', cancel);
      card.addEventListener('pointercancel', cancel);
    }
    if (this.options.allowDrag) this.bindDrag(card, entry);
    return card;
  }

  private dragPaths(entry: FolderEntry): string[] {
    return this.selected.has(entry.path) ? [...this.selected] : [entry.path];
  }

  /** Pointer dragging: a ghost saying move or copy, folder targets, auto-scroll near the edges, Escape cancels. */
  private bindPointerDrag(card: HTMLElement, entry: FolderEntry): void {
    card.addEventListener('pointerdown', (down) => {
      if (down.button !== 0) return;
      const doc = this.doc;
      let ghost: HTMLElement | null = null;
      let target: HTMLElement | null = null;
      let scroll = 0;
      let last = down;
      const paths = () => this.dragPaths(entry);
      const setTarget = (next: HTMLElement | null) => {
        if (next === target) return;
        target?.classList.remove('is-drop-target');
        target = next;
        target?.classList.add('is-drop-target');
      };
      const autoScroll = () => {
        scroll = 0;
        if (!ghost) return;
        const box = this.scroller.getBoundingClientRect();
        const step = last.clientY < box.top + EDGE ? -EDGE_STEP : last.clientY > box.bottom - EDGE ? EDGE_STEP : 0;
        if (!step) return;
        this.scroller.scrollTop += step;
        scroll = this.win.requestAnimationFrame?.(autoScroll) ?? 0;
      };
      const move = (event: PointerEvent) => {
        last = event;
        if (!ghost) {
          if (Math.hypot(event.clientX - down.clientX, event.clientY - down.clientY) < DRAG_THRESHOLD) return;
          ghost = doc.createElement('div');
          ghost.className = 'fc-drag-ghost';
          doc.body.append(ghost);
        }
        const copy = event.ctrlKey || event.metaKey;
        ghost.textContent = `${copy ? pairText('复制', 'Copy') : pairText('移动', 'Move')} · ${paths().length}`;
        Object.assign(ghost.style, { left: `${event.clientX + 12}px`, top: `${event.clientY + 12}px` });
        const under = doc.elementFromPoint?.(event.clientX, event.clientY) as HTMLElement | null;
        const drop = under?.closest<HTMLElement>(`[${DROP_FOLDER_ATTR}]`) ?? null;
        const folder = drop?.getAttribute(DROP_FOLDER_ATTR);
        setTarget(drop && folder !== null && !paths().includes(folder ?? '') && drop.dataset.current !== '1' ? drop : null);
        if (!scroll) autoScroll();
      };
      const finish = (commit: boolean) => {
        doc.removeEventListener('pointermove', move, true);
        doc.removeEventListener('pointerup', up, true);
        doc.removeEventListener('keydown', key, true);
        if (scroll) this.win.cancelAnimationFrame?.(scroll);
        const folder = target?.getAttribute(DROP_FOLDER_ATTR);
        setTarget(null);
        const dragged = ghost !== null;
        ghost?.remove();
        ghost = null;
        if (commit && dragged && folder !== null && folder !== undefined) this.options.onMoveItems?.(paths(), folder, last.ctrlKey || last.metaKey);
      };
      const up = (event: PointerEvent) => {
        last = event;
        finish(true);
      };
      const key = (event: KeyboardEvent) => {
        if (event.key === 'Escape') finish(false);
      };
      doc.addEventListener('pointermove', move, true);
      doc.addEventListener('pointerup', up, true);
      doc.addEventListener('keydown', key, true);
    });
  }

  private bindDrag(card: HTMLElement, entry: FolderEntry): void {
    if (entry.kind === 'folder') card.setAttribute(DROP_FOLDER_ATTR, entry.path);
    if (this.options.pointerDrag) {
      this.bindPointerDrag(card, entry);
      return;
    }
    card.draggable = true;
    card.addEventListener('dragstart', (event) => {
      const paths = this.dragPaths(entry);
      event.dataTransfer?.setData(DRAG_MIME, JSON.stringify(paths.map((path) => ({ path, kind: this.options.entries.find((e) => e.path === path)?.kind === 'folder' ? 'directory' : 'file' }))));
      event.dataTransfer?.setData('text/plain', paths.join('\n'));
    });
    if (entry.kind !== 'folder') return;
    card.addEventListener('dragover', (event) => {
      if (!event.dataTransfer?.types.includes(DRAG_MIME)) return;
      event.preventDefault();
      card.classList.add('is-drop-target');
    });
    card.addEventListener('dragleave', () => card.classList.remove('is-drop-target'));
    card.addEventListener('drop', (event) => {
      card.classList.remove('is-drop-target');
      const raw = event.dataTransfer?.getData(DRAG_MIME);
      if (!raw) return;
      event.preventDefault();
      try {
        const items = JSON.parse(raw) as { path: string }[];
        const paths = items.map((i) => i.path).filter((p) => typeof p === 'string' && p !== entry.path);
        if (paths.length) this.options.onMoveItems?.(paths, entry.path, event.ctrlKey || event.metaKey);
      } catch {
        // Not our drag data.
      }
    });
  }

  private open(entry: FolderEntry): void {
    if (!this.options.keepSelectionOnOpen) this.setSelection([]);
    if (entry.kind === 'folder') this.options.onNavigate?.(entry.path);
    else this.options.onOpen?.(entry);
  }

  private order(): FolderEntry[] {
    return [...this.folders, ...this.items];
  }

  private clicked(entry: FolderEntry, event: MouseEvent): void {
    this.focused = entry.path;
    if (event.shiftKey && this.anchor) {
      const order = this.order().map((e) => e.path);
      const a = order.indexOf(this.anchor), b = order.indexOf(entry.path);
      this.setSelection(order.slice(Math.min(a, b), Math.max(a, b) + 1));
      return;
    }
    if (event.ctrlKey || event.metaKey || event.altKey || this.selectionMode) {
      this.toggle(entry.path);
      return;
    }
    this.anchor = entry.path;
    if (this.options.openOnSingleClick) {
      if (this.options.keepSelectionOnOpen) this.setSelection([entry.path]);
      this.open(entry);
      return;
    }
    this.setSelection([entry.path]);
  }

  private toggle(path: string): void {
    const next = new Set(this.selected);
    if (next.has(path)) next.delete(path); else next.add(path);
    this.anchor = path;
    this.setSelection([...next]);
  }

  setSelection(paths: string[]): void {
    this.selected.clear();
    for (const p of paths) this.selected.add(p);
    if (!paths.length) this.selectionMode = false;
    for (const [path, card] of this.mounted) card.classList.toggle('is-selected', this.selected.has(path));
    this.renderToolbar();
    this.options.onSelectionChange?.([...this.selected]);
  }

  private selectedEntries(): FolderEntry[] {
    return this.options.entries.filter((e) => this.selected.has(e.path));
  }

  private key(event: KeyboardEvent): void {
    const mod = event.ctrlKey || event.metaKey;
    const focused = this.order().find((e) => e.path === this.focused) ?? null;
    if (mod && event.key.toLowerCase() === 'a') {
      event.preventDefault();
      this.setSelection(this.order().map((e) => e.path));
    } else if (event.key === 'Escape') {
      this.setSelection([]);
    } else if (event.key === 'Delete' || (event.metaKey && event.key === 'Backspace')) {
      if (this.selected.size) this.options.onDeleteSelection?.(this.selectedEntries());
    } else if (event.key === 'Enter' && focused) {
      this.open(focused);
    } else if (event.key === ' ' && focused) {
      event.preventDefault();
      this.toggle(focused.path);
    } else if (event.key === 'Tab') {
      const order = this.order();
      if (!order.length) return;
      event.preventDefault();
      const i = order.findIndex((e) => e.path === this.focused);
      const next = order[(i + (event.shiftKey ? order.length - 1 : 1)) % order.length]!;
      this.focus(next.path);
    }
  }

  /** Moves the focus to a card, scrolling it into existence. */
  focus(path: string): void {
    this.focused = path;
    const i = this.items.findIndex((e) => e.path === path);
    if (i >= 0) {
      const box = this.itemBoxes[i]!;
      const y = box.y + this.itemsTop;
      const view = this.scroller.clientHeight || 600;
      if (y < this.scroller.scrollTop || y + box.h > this.scroller.scrollTop + view) this.scroller.scrollTop = Math.max(0, y - 12);
    }
    this.paint();
    this.mounted.get(path)?.focus();
  }

  private renderToolbar(): void {
    const doc = this.doc;
    const t = pairText;
    const button = (cls: string, label: string, text: string, run: () => void, pressed?: boolean) => {
      const b = doc.createElement('button');
      b.type = 'button';
      b.className = `fc-tool ${cls}`;
      b.title = label;
      b.textContent = text;
      if (pressed !== undefined) {
        b.classList.toggle('is-active', pressed);
        b.setAttribute('aria-pressed', String(pressed));
      }
      b.addEventListener('click', run);
      return b;
    };
    const n = this.selected.size;
    if (n) {
      const hint = this.options.touch ? t('轻点切换，× 退出', 'Tap to toggle, × to exit') : n > 1 ? t('可拖到文件夹卡片', 'Drag onto a folder card') : t('双击或 Enter 打开', 'Double-click or Enter to open');
      this.toolbar.replaceChildren(
        Object.assign(doc.createElement('span'), { className: 'fc-count', textContent: t(`已选 ${n} 项`, `${n} selected`) }),
        Object.assign(doc.createElement('span'), { className: 'fc-hint', textContent: hint }),
        button('fc-move', t('移动', 'Move'), t('移动', 'Move'), () => this.options.onMoveSelection?.(this.selectedEntries())),
        button('fc-delete', t('删除', 'Delete'), t('删除', 'Delete'), () => this.options.onDeleteSelection?.(this.selectedEntries())),
        button('fc-more', t('更多操作', 'More actions'), '⋯', () => {
          const box = this.toolbar.getBoundingClientRect();
          const entries = this.selectedEntries();
          if (entries.length === 1) this.options.onMenu?.(entries[0]!, { x: box.right, y: box.bottom });
          else this.options.onSelectionMenu?.(entries, { x: box.right, y: box.bottom });
        }),
        button('fc-clear', t('取消选择', 'Clear selection'), '×', () => this.setSelection([])),
      );
      return;
    }
    const masonry = this.windowWidth() > 760;
    const layouts: [BrowserLayout, string][] = [['cards', t('卡片', 'Cards')], ['list', t('列表', 'List')]];
    if (masonry) layouts.push(['masonry', t('瀑布流', 'Masonry')]);
    const shown = effectiveLayout(this.layout, this.windowWidth());
    const parts: HTMLElement[] = layouts.map(([id, label]) => button(`fc-layout fc-layout-${id}`, label, label, () => this.setLayout(id, this.size), shown === id));
    if (shown !== 'list') {
      const index = CARD_SIZES.indexOf(this.size as (typeof CARD_SIZES)[number]);
      const names = [t('小', 'S'), t('中', 'M'), t('大', 'L'), t('特大', 'XL')];
      parts.push(button('fc-smaller', t('缩小卡片', 'Smaller cards'), '−', () => this.setLayout(this.layout, CARD_SIZES[Math.max(0, index - 1)]!)));
      CARD_SIZES.forEach((s, i) => parts.push(button(`fc-size fc-size-${s}`, names[i]!, names[i]!, () => this.setLayout(this.layout, s), s === this.size)));
      parts.push(button('fc-larger', t('放大卡片', 'Larger cards'), '+', () => this.setLayout(this.layout, CARD_SIZES[Math.min(CARD_SIZES.length - 1, index + 1)]!)));
    }
    this.toolbar.replaceChildren(...parts);
  }

  /** Changes layout or size (from the toolbar or another view's change). */
  setLayout(layout: BrowserLayout, size: number): void {
    const changed = layout !== this.layout || size !== this.size;
    this.layout = layout;
    this.size = size;
    this.renderToolbar();
    this.relayout();
    if (changed) this.options.onLayoutChange?.(layout, size);
  }
}
