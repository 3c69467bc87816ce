// The built-in plugin `velk.folder-browser`: registers the folder cards view and hands the
// application its folder-browser operations.
import type { LifecycleMembers, ViewsMembers } from '../sdk-members';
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
  views: Pick<ViewsMembers, 'register' | 'open'>;
  lifecycle: LifecycleMembers;
}

/** Registers the folder cards view (the application's view tab `velk.folder-cards`) over a browser. */
export function activateFolderBrowser(ctx: FolderBrowserContext, browser: FolderBrowser): void {
  ctx.views.register({
    id: FOLDER_CARDS_VIEW,
    name: 'Folder cards',
    icon: 'layout-grid',
    restoreOnReload: true,
    render: (body) => {
      void browser.render(body, body.parentElement?.querySelector<HTMLElement>('.plugin-view-tools') ?? undefined);
      return () => browser.forgetView();
    },
    toolbar: () => {},
    onBack: () => browser.back(),
    canGoBack: () => browser.canGoBack(),
  });
  ctx.lifecycle.add(() => browser.forget());
}

export { FOLDER_CARDS_VIEW };

/** The plugin as the built-in host lists it; the application's folder-browser glue switches the browser. */
export const folderBrowserPlugin = {
  manifest: FOLDER_BROWSER_MANIFEST,
  activate: () => {},
};
