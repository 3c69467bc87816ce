// The sidebar's Tags tab: a filter, source chips, the tag tree with counts and source marks,
// pins, and rename, move, copy and add-tag through the replace bridge while one is installed.
import { pairText, uiText } from '../i18n/texts';
import type { MenuItem } from '../shell/menu';
import {
  PINNED_KEY, RECENT_KEY, SOURCE_KEY, buildTagTree, exactNotes, readSourceFilter, readTagList, rememberedTags, tagDrop,
  visibleTags, type SourceFilter, type TagNode, type TagRow,
} from './tag-tree';
import { el } from '../sidebar/shell/dom';

const DRAG_START = 6;

export interface TagBridge {
  openPanel?(options: { mode: 'tag'; from: string; to?: string; includeChildren?: boolean }): void;
  addTag?(tag: string, paths: string[]): Promise<{ files: number; skipped?: number }> | { files: number; skipped?: number };
}

export interface TagsPaneHost {
  document: Document;
  rows(): TagRow[];
  storage: Storage | null;
  bridge(): TagBridge | null;
  openNote(path: string): void;
  openMenu(items: MenuItem[], at: { x: number; y: number }): void;
  confirm(title: string, body: string, label: string): Promise<boolean>;
  toast(message: string, kind: 'success' | 'error'): void;
}

export class TagsPane {
  readonly element: HTMLElement;
  private readonly filterInput: HTMLInputElement;
  private readonly chips: HTMLElement;
  private readonly list: HTMLElement;
  private source: SourceFilter;
  private expanded = new Set<string>();
  private tree: TagNode = buildTagTree([]);
  private suppressClick = false;

  constructor(private readonly host: TagsPaneHost) {
    const doc = host.document;
    this.element = el(doc, 'div', 'tags-pane');
    this.filterInput = el(doc, 'input', 'tags-filter');
    this.filterInput.type = 'search';
    this.filterInput.placeholder = uiText('tags.filter', 'Filter tags');
    this.filterInput.addEventListener('input', () => this.renderTags());
    this.chips = el(doc, 'div', 'tags-sources');
    this.chips.setAttribute('role', 'group');
    this.chips.setAttribute('aria-label', pairText('标签来源', 'Tag source'));
    this.list = el(doc, 'div', 'tags-list');
    this.list.addEventListener('contextmenu', (event) => event.preventDefault());
    this.source = readSourceFilter(this.read(SOURCE_KEY));
    this.element.append(this.filterInput, this.chips, this.list);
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

  setTagSourceFilter(source: SourceFilter): void {
    this.source = source;
    this.write(SOURCE_KEY, source);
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

  /** Resets the filter and the expansion (a new workspace). */
  reset(): void {
    this.filterInput.value = '';
    this.expanded.clear();
    this.renderTags();
  }

  renderTags(): void {
    const doc = this.host.document;
    this.renderChips();
    this.tree = buildTagTree(this.host.rows());
    const shown = visibleTags(this.tree, { filter: this.source, text: this.filterInput.value, expanded: this.expanded, pinned: new Set(this.pinned) });
    if (!shown.length) {
      this.list.replaceChildren(el(doc, 'div', 'tags-empty', uiText('tags.empty', 'No tags yet. Type #tag in a note, or add tags in the front matter.')));
      return;
    }
    const rows: HTMLElement[] = [];
    const bridge = this.host.bridge();
    for (const item of shown) {
      rows.push(this.tagRow(item.node, item.depth, item.count, item.expanded, item.hasChildren, bridge));
      if (item.expanded) {
        for (const path of exactNotes(item.node, this.source)) rows.push(this.noteRow(path, item.depth));
      }
    }
    this.list.replaceChildren(...rows);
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

  private tagRow(tag: TagNode, depth: number, count: number, expanded: boolean, hasChildren: boolean, bridge: TagBridge | null): HTMLElement {
    const doc = this.host.document;
    const row = el(doc, 'div', 'tag-row');
    row.tabIndex = 0;
    row.title = tag.display;
    row.dataset.tag = tag.display;
    row.style.paddingLeft = `${8 + 14 * depth}px`;
    const openable = hasChildren || tag.exact.size > 0;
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
    row.addEventListener('click', () => {
      if (this.suppressClick) return;
      this.toggle(tag);
    });
    row.addEventListener('keydown', (event) => {
      if (event.key === 'F2' && this.host.bridge()?.openPanel) {
        event.preventDefault();
        this.host.bridge()?.openPanel?.({ mode: 'tag', from: tag.display });
      } else if (event.key === 'Enter') {
        event.preventDefault();
        this.toggle(tag);
      }
    });
    row.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      event.stopPropagation();
      this.host.openMenu(this.tagMenu(tag), { x: event.clientX, y: event.clientY });
    });
    if (bridge) this.bindDrag(row, tag);
    return row;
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
    this.renderTags();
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

  private bindDrag(row: HTMLElement, tag: TagNode): void {
    row.addEventListener('pointerdown', (down) => {
      if (down.button !== 0 || (down.target as Element).closest('.tag-twisty, .tag-rename')) return;
      const doc = this.host.document;
      let ghost: HTMLElement | null = null;
      let over: HTMLElement | null = null;
      const targetAt = (x: number, y: number): HTMLElement | null => {
        const hit = doc.elementFromPoint(x, y)?.closest<HTMLElement>('.tag-row') ?? null;
        if (!hit || !this.list.contains(hit)) return null;
        const name = (hit.dataset.tag ?? '').toLowerCase();
        const own = tag.display.toLowerCase();
        return name === own || name.startsWith(`${own}/`) ? null : hit;
      };
      const move = (event: PointerEvent) => {
        if (!ghost && Math.hypot(event.clientX - down.clientX, event.clientY - down.clientY) < DRAG_START) return;
        if (!ghost) {
          ghost = el(doc, 'div', 'tag-drag-ghost', `#${tag.display}`);
          doc.body.append(ghost);
          row.classList.add('is-dragging');
        }
        ghost.style.left = `${event.clientX + 12}px`;
        ghost.style.top = `${event.clientY + 10}px`;
        const next = targetAt(event.clientX, event.clientY);
        if (next !== over) {
          over?.classList.remove('is-drop-target');
          next?.classList.add('is-drop-target');
          over = next;
        }
      };
      const up = (event: PointerEvent) => {
        doc.removeEventListener('pointermove', move);
        doc.removeEventListener('pointerup', up);
        if (!ghost) return;
        ghost.remove();
        row.classList.remove('is-dragging');
        over?.classList.remove('is-drop-target');
        this.suppressClick = true;
        setTimeout(() => (this.suppressClick = false), 0);
        const inList = this.list.contains(doc.elementFromPoint(event.clientX, event.clientY));
        const target = targetAt(event.clientX, event.clientY);
        if (target) void this.dropTag(tag.display, target.dataset.tag ?? '', event.ctrlKey || event.metaKey);
        else if (inList && !doc.elementFromPoint(event.clientX, event.clientY)?.closest('.tag-row')) void this.dropTag(tag.display, null, event.ctrlKey || event.metaKey);
      };
      doc.addEventListener('pointermove', move);
      doc.addEventListener('pointerup', up);
    });
  }
}
