// What the application lends the graph, the calendar and the folder browser beside their plugin
// contexts: the tree's file-type filter,
// saving a calendar preference and the folder browser over the application's workspaces, whose
// operations (`openFolderCards`, `mountSidebarCollection`, …) go onto the application object.
import { whenReady } from '../../platform/ready';
import type { VelkApp } from '../../shell/app';
import { uiLanguage } from '../../i18n/texts';
import { relativeTime } from '../../sidebar';
import { hideableType } from '../../sidebar';
import { provideBuiltinExtras, type BuiltinExtras } from './app-extras';
import { readBrowserPrefs } from './folder-cards/browser';
import type { FolderEntry } from './folder-cards/entries';
import { folderBrowserGlue, type FolderBrowserAppHost, type FolderBrowserOperations } from './folder-cards/plugin';

type Operation = (...args: unknown[]) => unknown;

function storageOf(win: Window, kind: 'localStorage' | 'sessionStorage'): Storage {
  try {
    return win[kind];
  } catch {
    const map = new Map<string, string>();
    return { getItem: (k) => map.get(k) ?? null, setItem: (k, v) => void map.set(k, String(v)), removeItem: (k) => void map.delete(k) } as Storage;
  }
}

/** The folder browser's host over the application. */
function folderAppHost(app: VelkApp, win: Window): FolderBrowserAppHost {
  const operation = (name: string): Operation | null => {
    const value = (app as unknown as Record<string, unknown>)[name];
    return typeof value === 'function' ? (value as Operation).bind(app) : null;
  };
  const items = (entries: FolderEntry[]) => entries.map((e) => ({ path: e.path, name: e.name, isFolder: e.kind === 'folder' }));
  const images = new Map<string, string>();
  const run = (name: string, args: unknown[]) => void Promise.resolve(operation(name)?.(...args)).catch((error: unknown) => console.warn(`[folder-cards] ${name}`, error));
  return {
    document: win.document,
    local: storageOf(win, 'localStorage'),
    session: storageOf(win, 'sessionStorage'),
    workspace: (id) => {
      const workspace = app.docs.workspaces.get(id);
      return workspace ? { workspace, name: workspace.name } : null;
    },
    currentWorkspaceId: () => app.workspace?.id ?? null,
    openEntry: (workspaceId, path) => void app.workbench.openWorkspaceFile(workspaceId, path).catch((error: unknown) => app.error(error)),
    reveal: (_workspaceId, folder) => {
      app.sidebar?.showFiles();
      void app.sidebar?.revealFolder(folder);
    },
    // The file tree's item menu for one card, its batch menu without grouping for several.
    menu: (workspaceId, entries, at) => {
      if (app.workspace?.id !== workspaceId) return;
      const tree = entries.map((e) => ({ path: e.path, name: e.name, kind: e.kind === 'folder' ? ('directory' as const) : ('file' as const) }));
      app.sidebar?.openEntriesMenu(tree, at, { grouping: false });
    },
    move: (workspaceId, entries) => run('movePathsTo', [workspaceId, items(entries)]),
    remove: (workspaceId, entries) => run('deletePaths', [workspaceId, items(entries)]),
    transfer: (workspaceId, paths, folder, copy) => run('transferDraggedItems', [workspaceId, paths.map((path) => ({ path })), folder, copy]),
    resolveImage: async (workspaceId, path) => {
      const key = `${workspaceId}\u0000${path}`;
      const known = images.get(key);
      if (known) return known;
      const blob = await app.docs.workspaces.get(workspaceId)?.readBlob(path).catch(() => null);
      if (!blob) return null;
      const url = URL.createObjectURL(blob);
      images.set(key, url);
      return url;
    },
    releaseImage: (workspaceId, path) => {
      const key = `${workspaceId}\u0000${path}`;
      const url = images.get(key);
      if (url) URL.revokeObjectURL(url);
      images.delete(key);
    },
    time: (ms) => relativeTime(ms, Date.now(), uiLanguage() === 'zh' ? 'zh' : 'en'),
    phone: () => app.platform.isPhone,
    touch: () => app.platform.isTouch,
    pointerDrag: () => app.platform.isDesktopShell,
  };
}

/** Builds the extras and hands them over with the folder browser's operations (members of the application). */
export function installBuiltinExtras(app: VelkApp, win: Window = window): BuiltinExtras & { folderOperations: FolderBrowserOperations; folderClickOpensCards(): boolean } {
  const glue = folderBrowserGlue(folderAppHost(app, win));
  const local = storageOf(win, 'localStorage');
  /** A click on a folder in the tree opens its cards (the folder browser's option). */
  const folderClickOpensCards = () => glue.operations.folderBrowserEnabled() && readBrowserPrefs(local).clickToOpen;
  // The status bar's path browses folders while the browser is on; it redraws when it switches.
  app.workbench.host.pathFolders = {
    browsing: () => glue.operations.folderBrowserEnabled(),
    browse: (workspaceId, folder) => glue.operations.openFolderCards(workspaceId, folder),
    reveal: (_workspaceId, folder) => {
      app.sidebar?.showFiles();
      void app.sidebar?.revealFolder(folder);
    },
  };
  const attach = glue.attach;
  glue.attach = (view) => {
    attach(view);
    app.workbench.update();
  };
  const extras: BuiltinExtras = {
    graph: {
      hidden: (path) => {
        const type = hideableType(path.slice(path.lastIndexOf('/') + 1));
        return type !== null && app.prefs.treeHiddenTypes.includes(type);
      },
    },
    calendar: {
      setPreference: (key, value) => {
        (app.prefs as unknown as Record<string, unknown>)[key] = value;
        app.savePrefs();
      },
      // Daily notes are written to the capture destination when one is set, not the open workspace.
      existsMany: async (paths) => {
        const target = whenReady(() => app.dailyNotes)?.resolveInboxWorkspace() ?? app.workspace ?? app.workspaces.registry.library;
        return Promise.all(paths.map((path) => Promise.resolve(target?.exists(path) ?? false).catch(() => false)));
      },
    },
    folderBrowser: glue,
  };
  provideBuiltinExtras(extras);
  return { ...extras, folderOperations: glue.operations, folderClickOpensCards };
}
