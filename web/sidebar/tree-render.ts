// Drawing the file tree: the rows of the visible window, each row's parts, and the notice
// above the list.
import { pairText, uiText } from '../i18n/texts';
import type { TreeNode } from '../workspace';
import { isNoteName, noteStem, visibleWindow, type TreeRow } from './tree-model';
import { decorateTreeRow, treeBadges } from './tree-extensions';
import { WRAPPED_ROW_HEIGHT, fileIconName, isAssetFolder, rowIcon } from './row-layout';
import type { Sidebar } from './sidebar';

/** Draws the rows of the visible window (rows changed: always; scrolling: when it moved). */
export function drawRows(view: Sidebar, force: boolean): void {
  if (view.pointerDown && !force) return;
  // An empty tree reads no sizes: that would force a layout of the whole page.
  const span = view.rows.length ? visibleWindow(view.offsets, view.scroller.scrollTop, view.scroller.clientHeight || 800) : { start: 0, end: 0 };
  const start = span.start;
  const end = Math.min(span.end, view.rows.length);
  if (!force && start === view.drawn.start && end === view.drawn.end) return;
  view.drawn = { start, end };
  const active = view.host.activePath();
  // The rename field moves into its new row: it must not count as left while that happens.
  const input = view.renaming.input;
  const hadFocus = !!input && view.host.document.activeElement === input;
  view.redrawing = true;
  try {
    // Scrolling keeps the rows still in the window (nothing about them changed); any other
    // redraw builds every row again.
    const kept = force ? new Map<number, HTMLElement>() : view.drawnRows;
    const next = new Map<number, HTMLElement>();
    const before: HTMLElement[] = [];
    const after: HTMLElement[] = [];
    let firstKept = -1;
    for (let i = start; i < end; i++) {
      const old = kept.get(i);
      if (old) {
        if (firstKept < 0) firstKept = i;
        next.set(i, old);
        continue;
      }
      const el = rowElement(view, view.rows[i]!, i, active);
      next.set(i, el);
      (firstKept < 0 ? before : after).push(el);
    }
    if (firstKept < 0) view.spacer.replaceChildren(...before);
    else {
      for (const [i, el] of kept) if (!next.has(i)) el.remove();
      view.spacer.prepend(...before);
      view.spacer.append(...after);
    }
    view.drawnRows = next;
    if (hadFocus && input?.isConnected) input.focus();
  } finally {
    view.redrawing = false;
  }
}

function rowElement(view: Sidebar, row: TreeRow, index: number, active: string | null): HTMLElement {
  const doc = view.host.document;
  const { entry, depth } = row;
  const prefs = view.host.prefs();
  const el = doc.createElement('div');
  el.className = 'tree-row';
  el.dataset.path = entry.path;
  el.dataset.index = String(index);
  el.setAttribute('role', 'treeitem');
  el.tabIndex = entry.path === view.focusedPath ? 0 : -1;
  const top = view.offsets[index]!;
  el.style.top = `${top}px`;
  if (view.offsets[index + 1]! - top === WRAPPED_ROW_HEIGHT) el.classList.add('is-wrapped');
  el.style.paddingLeft = `${8 + 16 * depth}px`;
  const tone = view.tones[index];
  if (tone !== null && tone !== undefined) el.style.setProperty('--tone', String(tone));
  const isFolder = entry.kind === 'directory';
  const open = isFolder && (view.expanded.has(entry.path) || (view.fileFilter.trim() !== '' && !!entry.children));
  const state = view.host.itemState?.(entry.path) ?? {};
  const chevron = doc.createElement('span');
  chevron.className = 'tree-chevron';
  if (isFolder) chevron.textContent = open ? '▾' : '▸';
  const iconName = isFolder ? (isAssetFolder(entry.name, prefs.imageFolder ?? '') ? 'folder-assets' : open ? 'folder-open' : 'folder') : fileIconName(entry.name);
  const iconEl = rowIcon(doc, iconName);
  iconEl.classList.add('tree-icon');
  el.append(chevron, iconEl);
  const decorations = view.extensions.decorate({ path: entry.path, name: entry.name, kind: entry.kind });
  if (decorations.length) decorateTreeRow(el, iconEl, decorations);
  if (!isFolder && (state.protected || state.locked)) el.append(rowIcon(doc, 'lock', 12));
  const name = doc.createElement('span');
  name.className = 'tree-name';
  let alias = '';
  if (isFolder) {
    name.textContent = entry.name;
    el.classList.add('is-folder');
    el.setAttribute('aria-expanded', String(open));
  } else if (isNoteName(entry.name)) {
    const label = noteLabel(view, entry);
    name.textContent = label.text;
    alias = label.alias;
  } else {
    const dot = entry.name.lastIndexOf('.');
    name.textContent = dot > 0 ? entry.name.slice(0, dot) : entry.name;
    const badge = doc.createElement('span');
    badge.className = 'tree-ext';
    badge.textContent = dot > 0 ? entry.name.slice(dot + 1).toUpperCase() : '';
    name.append(' ', badge);
  }
  el.title = entry.path;
  const renaming = view.renaming.state;
  el.append(renaming?.path === entry.path ? view.renaming.field(renaming) : name);
  if (alias) {
    const line = doc.createElement('span');
    line.className = 'tree-alias';
    line.textContent = alias;
    el.append(line);
  }
  const extra = (className: string, text: string): void => {
    const span = doc.createElement('span');
    span.className = className;
    span.textContent = text;
    el.append(span);
  };
  const count = isFolder ? view.dirCounts?.get(entry.path) : undefined;
  if (count) extra('tree-count', String(count));
  el.append(...treeBadges(doc, decorations));
  if (isFolder && entry.truncated) extra('tree-truncated', '…');
  if (entry.path === active && state.dirty) extra('tree-dirty', '●');
  if (state.favorite) el.append(rowIcon(doc, 'star', 12));
  const more = doc.createElement('button');
  more.type = 'button';
  more.className = 'tree-more';
  more.tabIndex = -1;
  more.title = pairText('更多', 'More');
  more.append(rowIcon(doc, 'more', 14));
  el.append(more);
  if (!isFolder && view.dragging.html5Drag()) el.draggable = true;
  if (entry.path === active) el.classList.add('active');
  if (isFolder && entry.path === view.selectedDir) el.classList.add('selected');
  if (view.selectedPaths.has(entry.path)) el.classList.add('is-multi-selected');
  return el;
}

/** A note's label by the name mode: its file name, its front-matter name, or both (names beside). */
export function noteLabel(view: Sidebar, entry: TreeNode): { text: string; alias: string } {
  const stem = noteStem(entry.name);
  const mode = view.host.prefs().treeNameMode;
  if (mode !== 'title' && mode !== 'both') return { text: stem, alias: '' };
  const names = view.host.noteNames?.(entry.path);
  const title = names?.title?.trim() || stem;
  if (mode === 'title') return { text: title, alias: '' };
  const others = [stem, ...(names?.aliases ?? [])].filter((n, i, all) => n && n !== title && all.indexOf(n) === i);
  return { text: title, alias: others.join(', ') };
}

/** Shows a line above the list, with an optional button. */
export function showNotice(view: Sidebar, text: string, action?: { label: string; run(): void }): void {
  const doc = view.host.document;
  const span = doc.createElement('span');
  span.textContent = text;
  view.notice.replaceChildren(span);
  if (action) {
    const button = doc.createElement('button');
    button.type = 'button';
    button.textContent = action.label;
    button.addEventListener('click', () => action.run());
    view.notice.append(button);
  }
  view.notice.hidden = false;
}

/** The notice for the rows just listed: no match, all hidden by type, empty, some hidden, or cut short. */
export function updateNotice(view: Sidebar, hidden: number, actions: { showAllTypes(): void; closeFilter(): void }): void {
  const filter = view.fileFilter.trim();
  const tree = view.tree;
  const truncated = tree?.truncated && tree.totalChildren !== undefined;
  const showAll = { label: pairText('显示全部', 'Show all'), run: () => actions.showAllTypes() };
  if (!view.rows.length && filter) {
    showNotice(view, pairText(`没有匹配“${filter}”的文件`, `No files match “${filter}”`), {
      label: pairText('清除筛选', 'Clear filter'),
      run: () => actions.closeFilter(),
    });
  } else if (!view.rows.length && hidden) {
    showNotice(view, pairText(`当前类型过滤下没有文件（已隐藏 ${hidden} 个）。`, `No files match the current type filter (${hidden} hidden).`), {
      label: pairText('显示全部文件', 'Show all files'),
      run: () => actions.showAllTypes(),
    });
  } else if (!view.rows.length && tree) {
    const library = view.host.workspace()?.kind === 'library';
    showNotice(view, library ? uiText('sidebar.emptyLibrary', 'No notes here yet.') : uiText('sidebar.emptyFolder', 'This folder has no Markdown files.'));
  } else if (hidden && !filter) {
    showNotice(view, pairText(`已按类型隐藏 ${hidden} 个文件`, `${hidden} file(s) hidden by type filter`), showAll);
  } else if (truncated) {
    const n = tree!.children?.length ?? 0;
    const m = tree!.totalChildren!;
    showNotice(view, uiText('sidebar.truncated', 'Only the first {n} of {m} items are shown.').replace('{n}', String(n)).replace('{m}', String(m)));
  } else {
    view.notice.hidden = true;
  }
}
