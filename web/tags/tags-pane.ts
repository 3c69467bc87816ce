// The sidebar's Tags tab: a filter, source chips, the tag tree with counts and source marks,
// pins, the notes of the selected tag in two-column mode, pinned and recent chips on phones,
// and rename, move, copy and add-tag through the replace bridge while one is installed.
import { pairText, uiText } from '../i18n/texts';
import type { MenuItem } from '../ui/menu';
import {
  PINNED_KEY, RECENT_KEY, SOURCE_KEY, buildTagTree, exactNotes, findTag, readSourceFilter, readTagList, rememberedTags, tagDrop,
  visibleTags, type SourceFilter, type TagNode, type TagRow,
} from './tag-tree';
import { TagNotesColumn, notesOfTag, type TagLens, type TagNotesHost } from './tag-notes';
import { bindLongPress, bindPointerDrag } from './pointer-drag';
import { el } from '../ui/dom';
import { icon, registerIcons } from '../ui/icons';
import { Star, Tag } from 'lucide';

registerIcons({ star: Star, tag: Tag });

const PHONE_CHIPS = 10;

export interface TagBridge {
  openPanel?(options: { mode: 'tag'; from: string; to?: string; includeChildren?: boolean }): void;
  addTag?(tag: string, paths: string[]): Promise<{ files: number; skipped?: number }> | { files: number; skipped?: number };
}

/** What the notes column reads besides what the pane gives it. */
export type TagNotesSource = Omit<TagNotesHost, 'document' | 'storage' | 'openNote' | 'toast' | 'selectTag'>;

export interface TagsPaneHost {
  document: Document;
  rows(): TagRow[];
  storage: Storage | null;
  bridge(): TagBridge | null;
  openNote(path: string): void;
  openMenu(items: MenuItem[], at: { x: number; y: number }): void;
  confirm(title: string, body: string, label: string): Promise<boolean>;
  toast(message: string, kind: 'info' | 'success' | 'error'): void;
  /** The sidebar shows two columns now. */
  split?(): boolean;
  /** The phone layout. */
  phone?(): boolean;
  /** Phones: opens the notes list for a tag; false when there is none. */
  showMobileNotes?(tag: string): boolean;
  /** Brings the Tags tab into view. */
  showPane?(): void;
  notes?: TagNotesSource;
}

export class TagsPane {
  readonly element: HTMLElement;
  private readonly treeColumn: HTMLElement;
  private readonly filterInput: HTMLInputElement;
  private readonly chips: HTMLElement;
  private readonly quick: HTMLElement;
  private readonly list: HTMLElement;
  readonly notes: TagNotesColumn;
  private source: SourceFilter;
  private expanded = new Set<string>();
  private tree: TagNode = buildTagTree([]);
  /** The selected tag in two-column mode: as displayed and its lower-case path. */
  private selected: { tag: string; path: string } | null = null;

  constructor(private readonly host: TagsPaneHost) {
    const doc = host.document;
    this.element = el(doc, 'div', 'tags-pane');
    this.treeColumn = el(doc, 'div', 'tags-tree-column');
    this.filterInput = el(doc, 'input', 'tags-filter');
    this.filterInput.type = 'search';
    this.filterInput.placeholder = uiText('tags.filter', 'Filter tags');
    this.filterInput.addEventListener('input', () => this.renderTags(false));
    this.chips = el(doc, 'div', 'tags-sources');
    this.chips.setAttribute('role', 'group');
    this.chips.setAttribute('aria-label', pairText('标签来源', 'Tag source'));
    this.quick = el(doc, 'div', 'tags-quick');
    this.list = el(doc, 'div', 'tags-list');
    this.list.addEventListener('contextmenu', (event) => event.preventDefault());
    this.source = readSourceFilter(this.read(SOURCE_KEY));
    this.notes = new TagNotesColumn({
      ...(host.notes ?? { tree: () => null, prefs: () => ({ fileSort: 'name', fileSortDirection: 'asc', treeHiddenTypes: [] }), workspaceId: () => null }),
      document: doc,
      storage: host.storage,
      openNote: (path) => host.openNote(path),
      toast: (message, kind) => host.toast(message, kind),
      selectTag: (tag) => this.selectTagNamed(tag),
    });
    this.notes.element.hidden = true;
    this.treeColumn.append(this.filterInput, this.chips, this.quick, this.list);
    this.element.append(this.treeColumn, this.notes.element);
    this.bindTagDrag();
    this.bindNoteDrag();
  }

  private read(key: string): string | null {
    try {
      return this.host.storage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }

  private write(key: string, value: string): void {
    try {
      this.host.storage?.setItem(key, value);
    } catch {
      // Not kept: the choice holds for this run.
    }
  }

  get pinned(): string[] {
    return readTagList(this.read(PINNED_KEY));
  }

  get selectedTag(): string | null {
    return this.selected?.tag ?? null;
  }

  private split(): boolean {
    return this.host.split?.() === true && !this.phone();
  }

  private phone(): boolean {
    return this.host.phone?.() === true;
  }

  setTagSourceFilter(source: SourceFilter): void {
    this.source = source;
    this.write(SOURCE_KEY, source);
    if (this.selected && !notesOfTag(this.host.rows(), this.selected.tag, source).size) {
      this.selected = null;
      this.notes.select(null);
    }
    this.renderTags();
  }

  togglePinnedTag(tag: string): void {
    const pinned = this.pinned;
    this.write(PINNED_KEY, JSON.stringify(pinned.includes(tag) ? pinned.filter((t) => t !== tag) : [...pinned, tag]));
    this.renderTags();
  }

  rememberTag(tag: string): void {
    this.write(RECENT_KEY, JSON.stringify(rememberedTags(readTagList(this.read(RECENT_KEY)), tag)));
  }

  /** Resets the filter, the expansion and the selection (a new workspace). */
  reset(): void {
    this.filterInput.value = '';
    this.expanded.clear();
    this.selected = null;
    this.notes.select(null);
    this.renderTags();
  }

  /** Selects a tag in two-column mode: its row marked, its stored lens, its notes from the top. */
  selectTag(tag: string, path: string): void {
    this.selected = { tag, path: path.toLowerCase() };
    this.expanded.add(this.selected.path);
    this.notes.select(tag);
    this.renderTags(false);
    this.renderTagNotes(true);
  }

  private selectTagNamed(tag: string): void {
    this.tree = buildTagTree(this.host.rows());
    const node = findTag(this.tree, tag);
    this.selectTag(node?.display ?? tag, node?.path ?? tag);
  }

  renderTagNotes(scrollToTop = false): void {
    const paths = this.selected ? notesOfTag(this.host.rows(), this.selected.tag, this.source) : new Set<string>();
    this.notes.render(paths, scrollToTop);
  }

  setTagLens(lens: TagLens): void {
    this.notes.setLens(lens);
  }

  /** Opens a tag from elsewhere: the phone notes list, else the tag selected or shown in the tree. */
  openTag(tag: string): void {
    if (this.openOnPhone(tag)) return;
    this.host.showPane?.();
    if (this.split()) {
      this.selectTagNamed(tag);
      return;
    }
    const segments = tag.toLowerCase().split('/').filter(Boolean);
    segments.forEach((_, i) => this.expanded.add(segments.slice(0, i + 1).join('/')));
    this.renderTags();
  }

  renderTags(renderNotes = true): void {
    const doc = this.host.document;
    const split = this.split();
    const phone = this.phone();
    this.element.classList.toggle('is-split', split);
    this.notes.element.hidden = !split;
    this.renderChips();
    this.tree = buildTagTree(this.host.rows());
    this.renderQuick(phone);
    const shown = visibleTags(this.tree, { filter: this.source, text: this.filterInput.value, expanded: this.expanded, pinned: new Set(this.pinned) });
    if (!shown.length) {
      this.list.replaceChildren(el(doc, 'div', 'tags-empty', uiText('tags.empty', 'No tags yet. Type #tag in a note, or add tags in the front matter.')));
    } else {
      const rows: HTMLElement[] = [];
      const bridge = this.host.bridge();
      const listsNotes = !split && !phone;
      for (const item of shown) {
        const openable = item.hasChildren || (listsNotes && item.node.exact.size > 0);
        const row = this.tagRow(item.node, item.depth, item.count, openable && item.expanded, openable, bridge);
        row.classList.toggle('is-selected', split && this.selected?.path === item.node.path);
        rows.push(row);
        if (listsNotes && item.expanded) {
          for (const path of exactNotes(item.node, this.source)) rows.push(this.noteRow(path, item.depth));
        }
      }
      this.list.replaceChildren(...rows);
    }
    if (split && renderNotes) this.renderTagNotes();
  }

  private renderChips(): void {
    const doc = this.host.document;
    const chips: [SourceFilter, string, string][] = [['all', '全部', 'All'], ['frontmatter', '属性', 'Properties'], ['inline', '行内', 'Inline']];
    this.chips.replaceChildren(...chips.map(([value, zh, en]) => {
      const chip = el(doc, 'button', 'tags-source-chip', pairText(zh, en));
      chip.type = 'button';
      chip.dataset.source = value;
      chip.classList.toggle('is-active', this.source === value);
      chip.setAttribute('aria-pressed', String(this.source === value));
      chip.addEventListener('click', () => this.setTagSourceFilter(value));
      return chip;
    }));
  }

  /** Phones: the pinned tags that still exist, then the recent ones not pinned, ten at most. */
  quickTags(): { tag: string; pinned: boolean }[] {
    const exists = (tag: string) => findTag(this.tree, tag) !== null;
    const pinned = this.pinned.filter(exists);
    const recent = readTagList(this.read(RECENT_KEY)).filter((t) => exists(t) && !pinned.includes(t));
    return [...pinned.map((tag) => ({ tag, pinned: true })), ...recent.map((tag) => ({ tag, pinned: false }))].slice(0, PHONE_CHIPS);
  }

  private renderQuick(phone: boolean): void {
    const doc = this.host.document;
    const chips = phone ? this.quickTags() : [];
    this.quick.hidden = !chips.length;
    if (!chips.length) {
      this.quick.replaceChildren();
      return;
    }
    const row = el(doc, 'div', 'tags-quick-chips');
    for (const { tag, pinned } of chips) {
      const chip = el(doc, 'button', `tags-quick-chip${pinned ? ' is-pinned' : ''}`);
      chip.type = 'button';
      chip.dataset.tag = tag;
      const mark = icon(pinned ? 'star' : 'tag', 12);
      mark.classList.add('tags-quick-mark');
      chip.append(mark, el(doc, 'span', 'tags-quick-label', `#${tag}`));
      chip.addEventListener('click', () => this.openTag(tag));
      row.append(chip);
    }
    this.quick.replaceChildren(el(doc, 'div', 'tags-quick-title', pairText('置顶 / 最近使用', 'Pinned / Recent')), row);
  }

  private tagRow(tag: TagNode, depth: number, count: number, expanded: boolean, openable: boolean, bridge: TagBridge | null): HTMLElement {
    const doc = this.host.document;
    const row = el(doc, 'div', 'tag-row');
    row.tabIndex = 0;
    row.title = tag.display;
    row.dataset.tag = tag.display;
    row.style.paddingLeft = `${8 + 14 * depth}px`;
    const twisty = el(doc, 'span', 'tag-twisty', openable ? (expanded ? '▾' : '▸') : '');
    twisty.addEventListener('click', (event) => {
      event.stopPropagation();
      this.toggle(tag);
    });
    row.append(twisty, el(doc, 'span', 'tag-label', `#${tag.label}`));
    if (tag.propertyPaths.size) {
      const mark = el(doc, 'span', 'tag-source-mark is-property', '≡');
      mark.title = pairText(`属性标签 · ${tag.propertyPaths.size} 篇`, `Properties · ${tag.propertyPaths.size} notes`);
      row.append(mark);
    }
    if (tag.inlinePaths.size) {
      const mark = el(doc, 'span', 'tag-source-mark is-inline', '#');
      mark.title = pairText(`行内 #标签 · ${tag.inlinePaths.size} 篇`, `Inline #tag · ${tag.inlinePaths.size} notes`);
      row.append(mark);
    }
    row.append(el(doc, 'span', 'tag-count', String(count)));
    if (bridge?.openPanel) {
      const pencil = el(doc, 'button', 'tag-rename', '✎');
      pencil.type = 'button';
      pencil.title = uiText('tags.rename', 'Rename tag…');
      pencil.addEventListener('click', (event) => {
        event.stopPropagation();
        this.host.bridge()?.openPanel?.({ mode: 'tag', from: tag.display });
      });
      row.append(pencil);
    }
    row.addEventListener('click', () => this.rowClicked(tag));
    row.addEventListener('keydown', (event) => {
      if (event.key === 'F2' && this.host.bridge()?.openPanel) {
        event.preventDefault();
        this.host.bridge()?.openPanel?.({ mode: 'tag', from: tag.display });
      } else if (event.key === 'Enter') {
        event.preventDefault();
        this.rowClicked(tag);
      }
    });
    row.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      event.stopPropagation();
      this.host.openMenu(this.tagMenu(tag), { x: event.clientX, y: event.clientY });
    });
    bindLongPress(row, (at) => this.host.openMenu(this.tagMenu(tag), at));
    return row;
  }

  /** Phones: the tag remembered and its notes list opened. */
  private openOnPhone(tag: string): boolean {
    if (!this.phone()) return false;
    this.rememberTag(tag);
    return this.host.showMobileNotes?.(tag) === true;
  }

  private rowClicked(tag: TagNode): void {
    if (this.openOnPhone(tag.display)) return;
    if (this.split()) this.selectTag(tag.display, tag.path);
    else this.toggle(tag);
  }

  tagMenu(tag: TagNode): MenuItem[] {
    const pinned = this.pinned.includes(tag.display);
    const items: MenuItem[] = [{ label: pinned ? pairText('取消置顶', 'Unpin tag') : pairText('置顶标签', 'Pin tag'), run: () => this.togglePinnedTag(tag.display) }];
    const bridge = this.host.bridge();
    if (bridge?.openPanel) items.push({ label: pairText('重命名 / 合并标签…', 'Rename / merge tag…'), run: () => bridge.openPanel?.({ mode: 'tag', from: tag.display }) });
    return items;
  }

  private noteRow(path: string, depth: number): HTMLElement {
    const doc = this.host.document;
    const row = el(doc, 'div', 'tag-note-row', path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/i, ''));
    row.title = path;
    row.dataset.path = path;
    row.style.paddingLeft = `${8 + 14 * (depth + 1) + 12}px`;
    row.addEventListener('click', () => this.host.openNote(path));
    return row;
  }

  private toggle(tag: TagNode): void {
    if (this.expanded.has(tag.path)) this.expanded.delete(tag.path);
    else this.expanded.add(tag.path);
    this.renderTags(false);
  }

  /** Carries out a tag dropped on a tag row (or the empty area when `target` is null). */
  async dropTag(from: string, target: string | null, copy: boolean): Promise<void> {
    const bridge = this.host.bridge();
    if (!bridge) return;
    const drop = tagDrop(this.tree, from, target, copy);
    if (drop.kind === 'move') bridge.openPanel?.({ mode: 'tag', from: drop.from, to: drop.to, includeChildren: true });
    if (drop.kind !== 'copy' || !bridge.addTag) return;
    const ok = await this.host.confirm(
      pairText('新增标签', 'Add tag'),
      pairText(`给使用 #${drop.from} 的 ${drop.paths.length} 篇笔记新增 #${drop.to}（保留原标签）？`, `Add #${drop.to} to ${drop.paths.length} notes using #${drop.from} (keep the old tag)?`),
      pairText('新增', 'Add'),
    );
    if (ok) await this.runAddTag(drop.to, drop.paths);
  }

  /** Tags notes (a note dragged onto a tag). */
  async addPathsToTag(paths: string[], tag: string): Promise<void> {
    const bridge = this.host.bridge();
    if (!bridge?.addTag || !paths.length) return;
    const ok = await this.host.confirm(
      pairText('加到标签', 'Add to tag'),
      pairText(`给 ${paths.length} 篇笔记新增 #${tag}（保留原有标签）？`, `Add #${tag} to ${paths.length} notes (keep existing tags)?`),
      pairText('添加', 'Add'),
    );
    if (ok) await this.runAddTag(tag, paths);
  }

  private async runAddTag(tag: string, paths: string[]): Promise<void> {
    try {
      const result = await this.host.bridge()!.addTag!(tag, paths);
      const files = result?.files ?? 0;
      const skipped = result?.skipped ?? 0;
      let message = pairText(`已为 ${files} 篇笔记新增 #${tag}`, `Added #${tag} to ${files} notes`);
      if (skipped > 0) message += pairText(`，跳过 ${skipped} 篇`, `, skipped ${skipped}`);
      this.host.toast(message, 'success');
      setTimeout(() => this.renderTags(), 500);
    } catch (error) {
      this.host.toast(error instanceof Error ? error.message : String(error), 'error');
    }
  }

  /** The tag row under a point, or null. */
  private tagRowAt(x: number, y: number): HTMLElement | null {
    const hit = this.host.document.elementFromPoint(x, y)?.closest<HTMLElement>('.tag-row') ?? null;
    return hit && this.list.contains(hit) ? hit : null;
  }

  /** Tags drag onto other tags (moved, or copied with Ctrl or Cmd) while the bridge is installed. */
  private bindTagDrag(): void {
    let dragged = '';
    bindPointerDrag(this.list, {
      begin: (down) => {
        const target = down.target instanceof Element ? down.target : null;
        const row = target?.closest<HTMLElement>('.tag-row');
        if (!row || !this.host.bridge() || target?.closest('.tag-twisty, .tag-rename')) return null;
        dragged = row.dataset.tag ?? '';
        return { ghost: `#${dragged}`, source: row };
      },
      targetAt: (x, y) => {
        const hit = this.tagRowAt(x, y);
        const name = (hit?.dataset.tag ?? '').toLowerCase();
        const own = dragged.toLowerCase();
        return !hit || name === own || name.startsWith(`${own}/`) ? null : hit;
      },
      drop: (target, up) => {
        const copy = up.ctrlKey || up.metaKey;
        if (target) {
          void this.dropTag(dragged, target.dataset.tag ?? '', copy);
          return;
        }
        const hit = this.host.document.elementFromPoint(up.clientX, up.clientY);
        if (hit && this.list.contains(hit) && !hit.closest('.tag-row')) void this.dropTag(dragged, null, copy);
      },
    });
  }

  /** Notes of the notes column drag onto tag rows while the bridge can add tags. */
  private bindNoteDrag(): void {
    let path = '';
    bindPointerDrag(this.notes.body, {
      begin: (down) => {
        const target = down.target instanceof Element ? down.target : null;
        const row = target?.closest<HTMLElement>('.tag-note-item');
        if (!row?.dataset.path || !this.host.bridge()?.addTag || target?.closest('.file-row-tag')) return null;
        path = row.dataset.path;
        return { ghost: path.slice(path.lastIndexOf('/') + 1), source: row };
      },
      targetAt: (x, y) => this.tagRowAt(x, y),
      drop: (target) => {
        if (target?.dataset.tag) void this.addPathsToTag([path], target.dataset.tag);
      },
    });
  }
}
