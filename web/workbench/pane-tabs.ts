// The tab bar of a pane as the workbench builds it: which documents it lists, what its
// tabs do and the menus behind them.
import type { OpenDocument } from '../documents';
import { pairText, uiText } from '../i18n/texts';
import type { RecentEntry } from './host';
import type { MenuAnchor } from '../ui/menu';
import { stripMenuItems, tabMenuItems, type SplitMenuContext, type TabMenuContext } from './tab-menu';
import { TabBar } from './tabbar';
import type { HistoryPopoverHost } from './history-popover';
import type { Workbench } from './workbench';

/** The documents with a tab in the pane (0 or 1), in the order of the open documents. */
export function paneDocs(docs: readonly OpenDocument[], pane: number): OpenDocument[] {
  const bit = 1 << pane;
  return docs.filter((d) => ((d.panes ?? 1) & bit) !== 0);
}

export interface PaneTabHooks {
  /** The active document of the pane. */
  activeId(): string | null;
  activate(doc: OpenDocument): void;
  newTab(): void;
  split(): SplitMenuContext | null;
  openHistory?(anchor: HTMLElement): void;
  onDragMove?(doc: OpenDocument, x: number, y: number): void;
  onDragEnd?(doc: OpenDocument, x: number, y: number): boolean;
  onDragCancel?(doc: OpenDocument): void;
}

function menuContext(bench: Workbench, bar: TabBar, pane: number, hooks: PaneTabHooks): TabMenuContext {
  return {
    commands: bench.host.commands?.() ?? null,
    paneDocs: bar.ordered(),
    isPinned: (d) => bench.isPinned(d),
    isProtected: (d) => bench.isProtected(d),
    activate: async (d) => hooks.activate(d),
    togglePin: (d) => {
      bench.togglePinnedTab(d);
      bench.update();
    },
    close: (d) => void bench.closeDocument(d),
    closeOthers: (d) => {
      const others = paneDocs(bench.docs.docs, pane).filter((o) => o !== d && !bench.isPinned(o));
      void bench.closeDocList(others).then((done) => done && hooks.activate(d));
    },
    closeRight: (d) => {
      const list = bar.ordered();
      const right = list.slice(list.indexOf(d) + 1).filter((o) => !bench.isPinned(o));
      void bench.closeDocList(right).then((done) => done && hooks.activate(d));
    },
    newTab: () => hooks.newTab(),
    hasClosedTab: bench.closedTabs.last !== null,
    reopenClosed: () => void bench.reopenClosedTab(),
    split: hooks.split(),
  };
}

export function createPaneTabBar(bench: Workbench, pane: number, hooks: PaneTabHooks): TabBar {
  const openMenu = (items: Parameters<NonNullable<Workbench['host']['openMenu']>>[0], anchor: MenuAnchor) => bench.host.openMenu?.(items, anchor);
  const bar: TabBar = new TabBar(bench.host.document, {
    getDocs: () => paneDocs(bench.docs.docs, pane),
    getActiveId: () => hooks.activeId(),
    displayName: (d) => d.name,
    detail: (d) => bench.host.tabDetail?.(d) ?? null,
    isDirty: (d) => bench.isDirty(d),
    activate: (d) => hooks.activate(d),
    close: (d) => void bench.closeDocument(d),
    newTab: () => hooks.newTab(),
    reorder: (d, index) => {
      bench.reorderTabInPane(pane, d, index);
    },
    contextMenu: (d, anchor) => openMenu(tabMenuItems(menuContext(bench, bar, pane, hooks), d), anchor),
    stripMenu: (anchor) => openMenu(stripMenuItems(menuContext(bench, bar, pane, hooks), bench.doc !== null), anchor),
    isLocked: (d) => bench.isReadonly(d),
    isDeleted: (d) => d.deletedOnDisk === true,
    lockLabel: (d) => bench.readonlyReason(d)?.label ?? (bench.isProtected(d) ? uiText('status.protected', 'Read-only · built-in document') : uiText('status.readonlyMarked', 'Read-only · locked')),
    isPinned: (d) => bench.isPinned(d),
    onTogglePin: (d) => {
      bench.togglePinnedTab(d);
      bench.update();
    },
    ...(hooks.openHistory ? { openHistory: hooks.openHistory } : {}),
    ...(hooks.onDragMove ? { onDragMove: hooks.onDragMove } : {}),
    ...(hooks.onDragEnd ? { onDragEnd: hooks.onDragEnd } : {}),
    ...(hooks.onDragCancel ? { onDragCancel: hooks.onDragCancel } : {}),
    openMenu,
  });
  return bar;
}

/**
 * The open documents with `doc` moved to `index` of a pane's tab list (`paneList`, in
 * display order): just before the tab that will follow it there, else after the pane's last.
 */
export function reorderInPane(docs: readonly OpenDocument[], paneList: readonly OpenDocument[], doc: OpenDocument, index: number): OpenDocument[] {
  const list = paneList.filter((d) => d !== doc);
  const others = docs.filter((d) => d !== doc);
  const next = list[Math.max(0, index)];
  const last = list[list.length - 1];
  const at = next ? others.indexOf(next) : last ? others.indexOf(last) + 1 : others.length;
  return [...others.slice(0, at), doc, ...others.slice(at)];
}

/** Recently closed tabs as entries of the blank page's recent list (one per location). */
export function recentFromClosed(bench: Workbench): RecentEntry[] {
  const seen = new Set<string>();
  const entries: RecentEntry[] = [];
  for (const record of bench.closedTabs.entries) {
    const location = record.location;
    if (location.kind === 'untitled') continue;
    const key = JSON.stringify(location);
    if (seen.has(key)) continue;
    seen.add(key);
    const place =
      location.kind === 'workspace' || location.kind === 'attachment'
        ? (bench.docs.workspaces.get(location.workspaceId)?.name ?? location.workspaceId)
        : pairText('本地文件', 'Local file');
    entries.push({ name: record.name.replace(/\.(md|markdown|txt)$/i, ''), place, at: record.closedAt, folder: false, open: () => void bench.reopenClosedTab(record) });
  }
  return entries;
}

/** The history popover's view of the workbench. */
export function historyHost(bench: Workbench, pane: number, storage: HistoryPopoverHost['storage']): HistoryPopoverHost {
  return {
    storage,
    source: () => ({
      visited: bench.history.entries,
      open: paneDocs(bench.docs.docs, pane),
      closed: bench.closedTabs.entries,
      activeId: bench.docs.activeId,
      keyOf: (location) => bench.docs.keyOf(location) ?? JSON.stringify(location),
      workspaceName: (id) => bench.docs.workspaces.get(id)?.name ?? null,
      isPinned: (d) => bench.isPinned(d),
      isLocked: (d) => bench.isReadonly(d),
    }),
    run: (action) => {
      const done =
        action.kind === 'activate'
          ? pane === 1 && bench.split?.enabled
            ? bench.split.activateInSecond(action.doc)
            : bench.activateInFirst(action.doc)
          : action.kind === 'reopen'
            ? bench.reopenClosedTab(action.record)
            : bench.openLocation(action.location);
      void Promise.resolve(done).catch((error) => bench.host.error(error));
    },
    closeOthers: () => {
      const doc = bench.doc;
      if (doc) void bench.closeOtherTabs(doc);
    },
    clear: async () => {
      const ok = await bench.host.confirm(
        pairText('清除历史记录', 'Clear history'),
        pairText('清除访问记录和最近关闭的标签？打开的标签不受影响。', 'Clear visited history and recently closed tabs? Open tabs are kept.'),
        pairText('清除', 'Clear'),
      );
      if (!ok) return false;
      bench.history.clear();
      bench.inner.reset();
      bench.closedTabs.clear();
      bench.update();
      return true;
    },
  };
}
