// The built-in plugin `velk.folder-browser`: registers the folder cards view and hands the
// application its folder-browser operations.
import type { VelkPluginContext } from '../../sdk/context';
import { builtinExtras } from '../app-extras';
import type { LifecycleMembers, Unsubscribe, VaultMembers, ViewsMembers } from '../sdk-members';
import { FOLDER_CARDS_VIEW, FolderBrowser, type BrowserHost } from './browser';
import type { FolderEntry } from './entries';
import type { BrowserLayout } from './layout';
import './folder-cards.css';

export const FOLDER_BROWSER_MANIFEST = {
  id: 'velk.folder-browser',
  name: 'Folder browsing',
  nameI18n: { zh: '文件夹浏览', en: 'Folder browsing' },
  version: '1.0.0',
  category: 'files',
  permissions: [],
  defaultEnabled: true,
} as const;

/** The operations the application publishes (`openFolderCards`, `mountSidebarCollection`, …). */
export interface FolderBrowserOperations {
  openFolderCards(workspaceId: string, folder: string): void;
  backFolderCards(): void;
  activateFolderCardsTarget(): void;
  renderFolderCards(host: HTMLElement, tools?: HTMLElement): Promise<void>;
  mountSidebarCollection(host: HTMLElement, folder: string, layout: 'cards' | 'gallery' | BrowserLayout, onNavigate: ((folder: string) => void) | null, entries?: FolderEntry[] | null, allowDrag?: boolean, options?: { key?: string }): Promise<{ destroy(): void } | null>;
  mountCardCollection(host: HTMLElement, paths: string[], options?: { key?: string; layout?: BrowserLayout; navigate?: boolean; drag?: boolean; keepSelection?: boolean }): Promise<{ destroy(): void } | null>;
  folderBrowserEnabled(): boolean;
  setFolderBrowserEnabled(on: boolean): void;
  syncFolderCardsWorkspace(workspaceId: string): void;
  remapFolderCardsPaths(workspaceId: string, from: string, to: string): void;
  refreshFolderCardsAfterMutation(workspaceId: string, paths: string[]): void;
  openFolderEntry(workspaceId: string, path: string): void;
}

export function folderBrowserOperations(browser: FolderBrowser, host: BrowserHost): FolderBrowserOperations {
  return {
    openFolderCards: (workspaceId, folder) => browser.open(workspaceId, folder),
    backFolderCards: () => browser.back(),
    activateFolderCardsTarget: () => {
      if (browser.current() && browser.enabled()) host.showView();
    },
    renderFolderCards: (el, tools) => browser.render(el, tools),
    mountSidebarCollection: (el, folder, layout, onNavigate, entries, allowDrag, options) => browser.mountSidebarCollection(el, folder, layout, onNavigate, entries ?? null, allowDrag ?? false, options ?? {}),
    mountCardCollection: (el, paths, options) => browser.mountCardCollection(el, paths, options ?? {}),
    folderBrowserEnabled: () => browser.enabled(),
    setFolderBrowserEnabled: (on) => browser.setEnabled(on),
    syncFolderCardsWorkspace: (id) => browser.syncWorkspace(id),
    remapFolderCardsPaths: (id, from, to) => browser.remapPaths(id, from, to),
    refreshFolderCardsAfterMutation: (id, paths) => browser.refreshAfterMutation(id, paths),
    openFolderEntry: (id, path) => host.openEntry(id, path),
  };
}

export interface FolderBrowserContext {
  manifest: { id: string };
  i18n: { language(): string };
  views: Pick<ViewsMembers, 'register' | 'open' | 'active' | 'close'>;
  vault: Pick<VaultMembers, 'on'>;
  workspace: { current(): { id: string } | null; onChange(callback: () => void): Unsubscribe };
  lifecycle: LifecycleMembers;
}

/** The plugin's view as the application's browser sees it. */
export interface FolderViewHandle {
  /** Opens the view tab, or renders it again when it is the one shown. */
  show(): void;
  shown(): boolean;
  close(): void;
}

/**
 * What the application lends the plugin: the browser over its workspaces (kept for the run, so a
 * target survives the plugin restarting) and the slot where the running plugin puts its view.
 */
export interface FolderBrowserGlue {
  browser: FolderBrowser;
  attach(view: FolderViewHandle | null): void;
}

/** The browser's host without the view members, which the running plugin supplies. */
export type FolderBrowserAppHost = Omit<BrowserHost, 'showView' | 'viewShown' | 'closeView' | 'pluginEnabled'>;

/**
 * The browser over the application with its operations. The browser is on while the plugin runs:
 * before it starts and after it stops nothing opens and no browse entry shows.
 */
export function folderBrowserGlue(appHost: FolderBrowserAppHost): FolderBrowserGlue & { operations: FolderBrowserOperations } {
  let view: FolderViewHandle | null = null;
  const host: BrowserHost = {
    ...appHost,
    showView: () => view?.show(),
    viewShown: () => view?.shown() ?? false,
    closeView: () => view?.close(),
    pluginEnabled: () => view !== null,
  };
  const browser = new FolderBrowser(host);
  return {
    browser,
    attach: (next) => {
      view = next;
    },
    operations: folderBrowserOperations(browser, host),
  };
}

/** Registers the folder cards view (the application's view tab `velk.folder-cards`) over a browser. */
export function activateFolderBrowser(ctx: FolderBrowserContext, glue: FolderBrowserGlue): void {
  const browser = glue.browser;
  const key = `${ctx.manifest.id}:${FOLDER_CARDS_VIEW}`;
  let mounted: { body: HTMLElement; tools: HTMLElement | undefined } | null = null;
  let tools: HTMLElement | undefined;
  ctx.views.register({
    id: FOLDER_CARDS_VIEW,
    name: ctx.i18n.language() === 'zh' ? '文件夹浏览' : 'Folder browser',
    icon: 'layout-grid',
    restoreOnReload: true,
    toolbar: (element) => {
      element.classList.add('folder-cards-toolbar');
      tools = element;
    },
    render: (body) => {
      const own = { body, tools };
      mounted = own;
      void browser.render(body, tools);
      return () => {
        if (mounted === own) mounted = null;
        browser.forgetView();
      };
    },
    onBack: () => browser.back(),
    canGoBack: () => browser.canGoBack(),
  });
  const shown = () => mounted !== null && ctx.views.active().key === key;
  glue.attach({
    show: () => {
      if (mounted && shown()) void browser.render(mounted.body, mounted.tools);
      else void ctx.views.open(FOLDER_CARDS_VIEW);
    },
    shown,
    close: () => {
      if (shown()) ctx.views.close();
    },
  });
  // Renamed folders are followed; file changes near the shown folder redraw it; another
  // workspace moves the view to that workspace's last folder.
  const changed = (path: string, oldPath: string | null) => {
    const id = ctx.workspace.current()?.id;
    if (!id) return;
    if (oldPath !== null) browser.remapPaths(id, oldPath, path);
    browser.refreshAfterMutation(id, oldPath === null ? [path] : [path, oldPath]);
  };
  for (const event of ['create', 'delete', 'rename'] as const) ctx.vault.on(event, changed);
  ctx.workspace.onChange(() => {
    const id = ctx.workspace.current()?.id;
    if (id) browser.syncWorkspace(id);
  });
  ctx.lifecycle.add(() => {
    glue.attach(null);
    browser.forget();
  });
}

export const folderBrowserPlugin = {
  manifest: FOLDER_BROWSER_MANIFEST,
  activate: (ctx: VelkPluginContext) => {
    const glue = builtinExtras().folderBrowser;
    if (!glue) throw new Error('当前宿主不支持文件夹浏览');
    activateFolderBrowser(ctx as unknown as FolderBrowserContext, glue);
  },
};

export { FOLDER_CARDS_VIEW };
