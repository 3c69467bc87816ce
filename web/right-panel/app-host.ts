// The right panel, the links source and the broken-link counter on the application object:
// commands, stored state, refreshes after edits, activation and index changes.
import type { VelkApp } from '../shell/app';
import type { CommandRegistry } from '../commands';
import { pairText, uiText } from '../i18n/texts';
import type { ModalOptions } from '../ui/modal';
import { kv } from '../workspace';
import { OutlinePane, recentViewOf, renderRecentPane } from '../sidebar';
import { sidebarShellHost, reconcilePanelPlacement, moveSidePanel, enforceLayoutBudget } from '../sidebar';
import { BrokenLinks } from './broken-links';
import { IgnoredTargets, backlinkRows, brokenLinkEntries, brokenTargetCount, cachedOutgoingRows, liveOutgoingRows, type LinkRow } from './link-rows';
import { LinksPanel, type LinkSource } from './links-panel';
import { RightPanel } from './panel';
import { bindOutlineDrag } from './outline-drag';
import { MetaQueries } from '../index';
import { openDocumentInfo } from '../phone';
import { documentInfoOf } from './phone-info';
import './right-panel.css';

const INDEX_REFRESH = 180;
const EDIT_REFRESH = 150;

export interface RightPanelHost {
  /** `backlinks`(path) and `outgoing`(path): the rows of the links panel. */
  rightPanelHost: { backlinks(path: string): LinkRow[]; outgoing(path: string): LinkRow[] };
  rightPanel: RightPanel;
  brokenLinks: BrokenLinks;
  /** The host side of the plugins' metadata queries. */
  metaQueries: MetaQueries;
}

function activeWorkspacePath(app: VelkApp): string | null {
  const location = app.doc?.location;
  return location?.kind === 'workspace' && location.workspaceId === app.workspace?.id ? location.path : null;
}

export function installRightPanel(
  app: VelkApp,
  column: HTMLElement,
  statusLeft: HTMLElement,
  registry: CommandRegistry,
  state: { viewChecked?(id: string): boolean },
  modal: (options: ModalOptions<boolean>) => Promise<unknown>,
): RightPanelHost {
  const doc = column.ownerDocument;
  const win = doc.defaultView;
  const storage = win?.localStorage ?? null;
  const metadata = app.metadata;
  const exists = (path: string) => app.indexer?.vault?.getFile(path) != null;
  const rows = {
    backlinks: (path: string) => backlinkRows(metadata, path),
    outgoing: (path: string) => {
      const view = app.view;
      if (view && path === activeWorkspacePath(app)) return liveOutgoingRows(metadata, path, view.state.doc.toString());
      return cachedOutgoingRows(metadata, path);
    },
  };
  const openAt = async (path: string, line: number) => {
    const workspaceId = app.workspace?.id;
    if (!workspaceId) return;
    await app.workbench.openWorkspaceFile(workspaceId, path);
    const view = app.view;
    if (!view || line <= 0) return;
    const target = view.state.doc.line(Math.min(line + 1, view.state.doc.lines));
    app.workbench.jumpTo(target.from);
  };
  const source: LinkSource = { activePath: () => activeWorkspacePath(app), ...rows, open: (path, line) => void openAt(path, line) };
  const links = new LinksPanel(doc, source, storage);
  const sidebarHost = sidebarShellHost(app, () => app.sidebar);
  const outline = new OutlinePane(doc);
  bindOutlineDrag(outline.element, () => app.view, (reason) => void app.toast(reason === 'inside'
    ? pairText('不能移到它自己的章节里', 'A section cannot move into itself.')
    : pairText('无法调整这一节的标题级别', 'The headings of this section cannot change level.'), { kind: 'info' }));
  const renderBuiltin = (id: string, container: HTMLElement) => {
    if (id === 'links') {
      if (links.element.parentElement !== container) container.replaceChildren(links.element);
      links.render();
    } else if (id === 'outline') {
      if (outline.element.parentElement !== container) container.replaceChildren(outline.element);
      const data = sidebarHost.outline?.() ?? null;
      outline.render({
        headings: data?.headings ?? null,
        documentKey: data?.documentKey ?? null,
        cursor: data?.cursor ?? null,
        storage,
        jump: (heading) => sidebarHost.jumpToHeading?.(heading),
      });
    } else if (id === 'recent') {
      renderRecentPane(container, recentViewOf(sidebarHost, app.workspace?.id ?? null, app.prefs.treeHiddenTypes));
    }
  };
  const panel = new RightPanel({
    document: doc,
    width: app.prefs.rightPanelWidth,
    tab: app.prefs.rightPanelTab,
    visible: app.prefs.rightPanel === true,
    layout: app.prefs.rightPanelLayout,
    renderBuiltin,
    openMenu: (items, at) => void app.menus.open(items, at),
    moveToSidebar: (id) => moveSidePanel(app, app.sidebar, id, 'left'),
    clearRecent: () => sidebarHost.clearRecent?.(),
    onPanelsChanged: (panels) => {
      registry.syncPanelCommands(panels.map((p) => ({ ...p, open: () => panel.show(p.id) })));
      reconcilePanelPlacement(app, app.sidebar, panel.panels());
    },
    onStateChange: (s) => {
      const autoHidden = doc.documentElement.classList.contains('right-panel-auto-hidden');
      if (!autoHidden) app.prefs.rightPanel = s.visible;
      app.prefs.rightPanelTab = s.tab;
      app.prefs.rightPanelWidth = s.width;
      app.prefs.rightPanelLayout = { ratio: s.layout.ratio, regions: s.layout.regions };
      app.savePrefs();
      enforceLayoutBudget(app, app.sidebar);
    },
  });
  column.replaceChildren(panel.element);
  registry.syncPanelCommands(panel.listPanels().map((p) => ({ ...p, open: () => panel.show(p.id) })));

  const ignored = new IgnoredTargets(typeof indexedDB === 'undefined' ? null : kv);
  const broken = new BrokenLinks(doc, {
    entries: (set) => brokenLinkEntries(metadata.unresolvedLinks, exists, set),
    count: (set) => brokenTargetCount(metadata.unresolvedLinks, exists, set),
    enabled: () => app.prefs.statusbarUnresolved !== false,
    open: (path) => void openAt(path, 0),
    modal,
  }, ignored);
  statusLeft.append(broken.counter);

  // Refreshes: after index changes, edits, activation and recent-list changes.
  let indexTimer: ReturnType<typeof setTimeout> | null = null;
  metadata.on('changed', () => {
    broken.scheduleUnresolved();
    if (indexTimer) clearTimeout(indexTimer);
    indexTimer = setTimeout(() => {
      indexTimer = null;
      panel.refresh();
    }, INDEX_REFRESH);
  });
  let editTimer: ReturnType<typeof setTimeout> | null = null;
  doc.addEventListener('input', (event) => {
    if (!(event.target instanceof Element) || !event.target.closest('.cm-editor')) return;
    if (editTimer) clearTimeout(editTimer);
    editTimer = setTimeout(() => {
      editTimer = null;
      panel.refresh();
    }, EDIT_REFRESH);
  }, true);
  const after = app.workbench.afterUpdate;
  app.workbench.afterUpdate = () => {
    after?.();
    panel.refresh();
  };

  // Each workspace keeps its own panel in its scene.
  const surface = app.workspaces.registry.host.surface;
  surface.rightPanel = () => {
    const layout = panel.layout();
    return { open: panel.visible(), tab: panel.tab(), regions: layout.regions, ratio: layout.ratio, width: panel.width() };
  };
  surface.applyRightPanel = (scene) => panel.applyScene(scene);

  const fits = () => enforceLayoutBudget(app, app.sidebar);
  const openInfoSheet = () => {
    const current = app.doc;
    if (!current) {
      void app.toast(uiText('ui.noDocument', 'No document is open'), { kind: 'info' });
      return;
    }
    const path = activeWorkspacePath(app);
    const info = documentInfoOf({
      text: app.view ? app.view.state.doc.toString() : current.text,
      path,
      name: current.name,
      headings: sidebarHost.outline?.()?.headings ?? [],
      backlinks: path === null ? [] : rows.backlinks(path),
      outgoing: path === null ? [] : rows.outgoing(path),
    });
    void openDocumentInfo(info, {
      goToHeading: (heading) => sidebarHost.jumpToHeading?.(heading),
      openLink: (link) => void openAt(link.path, link.line),
      openTag: (tag) => (app as unknown as { tagsPane?: { openTag(tag: string): void } }).tagsPane?.openTag(tag),
    }, 'outline', doc);
  };
  const toggle = (id?: string) => {
    if (!panel.visible()) {
      panel.show(id);
      if (!fits()) {
        panel.hide();
        doc.documentElement.classList.remove('right-panel-auto-hidden');
        void app.toast(pairText('窗口太窄，先收起侧栏或退出分屏', 'Not enough room. Close the sidebar or exit split view first.'), { kind: 'info' });
      }
      return;
    }
    panel.toggle(id);
  };
  registry.setAction('view.rightPanel', () => (app.platform.isPhone ? openInfoSheet() : toggle()));
  registry.setAction('view.backlinks', () => panel.show('links'));
  registry.setAction('view.links', () => panel.show('links'));
  registry.setAction('view.recent', () => panel.show('recent'));
  registry.setAction('view.outlinePanel', () => toggle('outline'));
  const previous = state.viewChecked?.bind(state);
  state.viewChecked = (id) => (id === 'view.rightPanel' ? panel.visible() : previous?.(id) ?? false);
  if (panel.visible()) fits();
  broken.scheduleUnresolved();
  const metaQueries = new MetaQueries({
    cache: metadata,
    vault: () => app.indexer?.vault ?? null,
    liveOutgoing: (path) => {
      const view = app.view;
      return view && path === activeWorkspacePath(app) ? liveOutgoingRows(metadata, path, view.state.doc.toString()) : null;
    },
    backlinks: rows.backlinks,
  });
  return { rightPanelHost: rows, rightPanel: panel, brokenLinks: broken, metaQueries };
}
