// The plugin view tabs and the plugin hosts as members of the application object. The plugin
// platform loads after the first paint: until then the views answer "none" and the operations
// that need it throw a `NotReadyError` (this module imports types only, so the platform's code
// stays out of the start-up chunk).
import type { OpenDocument } from '../documents';
import { ready } from '../platform/ready';
import type { PluginViewRegistry } from './sdk/views';
import type { ViewSpec } from './sdk/types';
import type { SdkHostAdapter } from './manager/native-loader';
import type { FolderBrowserOperations } from './builtin/folder-cards/plugin';
import type { FolderEntry } from './builtin/folder-cards/entries';
import type { BrowserLayout } from './builtin/folder-cards/layout';

export interface PluginMemberParts {
  /** The plugin view registry, once the plugin platform started. */
  views(): PluginViewRegistry | null;
  /** The host adapter that native SDK plugins get their contexts from, once started. */
  sdkHost(): SdkHostAdapter | null;
  /** The active document of the active pane. */
  doc(): OpenDocument | null;
}

const PLATFORM = 'the plugin platform';

export function pluginViewMembers(parts: PluginMemberParts) {
  const views = (member: string) => ready(parts.views(), member, PLATFORM);
  const activePlugin = () => {
    const active = parts.views()?.active();
    return active?.kind === 'plugin' ? active : null;
  };
  return {
    registerPluginView: (key: string, spec: ViewSpec) => views('registerPluginView').register(key, spec),
    openPluginView: (key: string, options: { instanceId?: string; title?: string } = {}) => views('openPluginView').open(key, options),
    activateViewTab: (tabId: string) => views('activateViewTab').activate(tabId),
    closeViewTab: (tabId?: string) => views('closeViewTab').close(tabId),
    get viewTabs() {
      return parts.views()?.list() ?? [];
    },
    get activePluginView() {
      return activePlugin();
    },
    /** What the main area shows: "plugin", "attachment", "editor" or "blank". */
    get viewKind(): 'editor' | 'attachment' | 'plugin' | 'blank' {
      if (activePlugin()) return 'plugin';
      const doc = parts.doc();
      if (!doc) return 'blank';
      return doc.location.kind === 'attachment' ? 'attachment' : 'editor';
    },
    get sdkHost() {
      return parts.sdkHost();
    },
  };
}

/**
 * The folder browser (the built-in folder cards) as members of the application object. Its
 * switch reads off until the plugin platform has started; its operations need the platform.
 */
export function folderCardMembers(parts: { folderCards(): FolderBrowserOperations | null; folderClickOpensCards(): boolean }) {
  const cards = (member: string) => ready(parts.folderCards(), member, PLATFORM);
  return {
    openFolderCards: (workspaceId: string, folder: string) => cards('openFolderCards').openFolderCards(workspaceId, folder),
    backFolderCards: () => cards('backFolderCards').backFolderCards(),
    activateFolderCardsTarget: () => cards('activateFolderCardsTarget').activateFolderCardsTarget(),
    renderFolderCards: (host: HTMLElement, tools?: HTMLElement) => cards('renderFolderCards').renderFolderCards(host, tools),
    mountSidebarCollection: (host: HTMLElement, folder: string, layout: 'cards' | 'gallery' | BrowserLayout, onNavigate: ((folder: string) => void) | null, entries?: FolderEntry[] | null, allowDrag?: boolean, options?: { key?: string }) =>
      cards('mountSidebarCollection').mountSidebarCollection(host, folder, layout, onNavigate, entries, allowDrag, options),
    mountCardCollection: (host: HTMLElement, paths: string[], options?: Parameters<FolderBrowserOperations['mountCardCollection']>[2]) =>
      cards('mountCardCollection').mountCardCollection(host, paths, options),
    folderBrowserEnabled: () => parts.folderCards()?.folderBrowserEnabled() ?? false,
    setFolderBrowserEnabled: (on: boolean) => cards('setFolderBrowserEnabled').setFolderBrowserEnabled(on),
    syncFolderCardsWorkspace: (workspaceId: string) => cards('syncFolderCardsWorkspace').syncFolderCardsWorkspace(workspaceId),
    remapFolderCardsPaths: (workspaceId: string, from: string, to: string) => cards('remapFolderCardsPaths').remapFolderCardsPaths(workspaceId, from, to),
    refreshFolderCardsAfterMutation: (workspaceId: string, paths: string[]) => cards('refreshFolderCardsAfterMutation').refreshFolderCardsAfterMutation(workspaceId, paths),
    openFolderEntry: (workspaceId: string, path: string) => cards('openFolderEntry').openFolderEntry(workspaceId, path),
    /** Whether a click on a folder in the tree opens its cards; false until the folder browser is there. */
    folderClickOpensCards: () => parts.folderClickOpensCards(),
  };
}
