// Puts the file operations on the application object: the operations under their names,
// the recent list and favourites (install-lists), the read-only rules for the built-in
// documents and the front-matter lock (install-readonly), paths outside the program
// (install-paths), the operations on files and folders (install-items), and the actions of the file commands (install-commands).
import { kv } from '../workspace';
import { FavoritesStore } from './favorites';
import { FileOperations, type FileOpsHost } from './operations';
import { RecentList } from './recent';
import { desktopFolderState, desktopLister, favoritesBackend, insideDesktopWorkspace } from './install-backends';
import type { CommandSlots, FileOpsApp, FileOpsContext } from './install-context';
import { installItemOperations } from './install-items';
import { installFavorites, installRecent } from './install-lists';
import { installReadonly } from './install-readonly';
import { installPathActions } from './install-paths';
import { installFileCommands } from './install-commands';

export type { CommandSlots, FileOpsApp } from './install-context';
export { embeddedImages } from './install-readonly';

/** The file operations and lists with the application members they contribute. */
export type FileOpsMembers = ReturnType<typeof installFileOperations>['members'];

/** Installs the file operations, their lists and their commands; returns the operations and their application members. */
export function installFileOperations(app: FileOpsApp, commands: CommandSlots) {
  const bench = app.workbench;
  const win = bench.host.document.defaultView ?? new EventTarget();
  const recent = new RecentList(typeof indexedDB === 'undefined' ? { get: async () => undefined, set: async () => {} } : kv);
  const favorites = new FavoritesStore(favoritesBackend(app));
  const ops = new FileOperations(operationsHost(app, commands, win, recent, favorites));
  const ctx: FileOpsContext = { app, bench, commands, win, ops, recent, favorites };

  const readonly = installReadonly(ctx);
  // The title above a note renames it through the same rules, so its recent entry and
  // favourite follow too.
  bench.commitInlineTitle = async (title: string) => {
    const location = bench.doc?.location;
    const renamed = location?.kind === 'workspace' ? await ops.renamePathTo(location.workspaceId, location.path, title, false) : false;
    if (!renamed) bench.pane?.resetTitle();
    bench.update();
    return renamed;
  };
  const recentList = installRecent(ctx);
  const favoriteMethods = installFavorites(ctx);
  const pathMethods = installPathActions(ctx);

  const items = installItemOperations(ctx, readonly);
  const members = { ...items.methods, ...readonly.methods, ...pathMethods, ...recentList.methods, ...favoriteMethods, recent, favorites };

  installFileCommands(ctx, readonly, {
    rename: (workspaceId, path) => items.renamePathInline(workspaceId, path, false),
    moveWithDialog: (workspaceId, list) => items.moveWithDialog(workspaceId, list),
    toggleCurrentFavorite: () => favoriteMethods.toggleCurrentFavorite(),
    copyDocumentUri: () => pathMethods.copyDocumentUri(),
    openTrash: () => items.openTrash(),
  });
  return { operations: ops, members };
}

/** What the operations need of the application: its documents, dialogs, workbench and lists. */
function operationsHost(app: FileOpsApp, commands: CommandSlots, win: EventTarget, recent: RecentList, favorites: FavoritesStore): FileOpsHost {
  const bench = app.workbench;
  return {
    docs: app.docs,
    events: win,
    recent,
    favorites,
    toast: (message, options) => app.toast(message, options),
    error: (error) => app.error(error),
    confirm: (title, message, label, danger) => app.confirm(title, message, label, danger === true),
    prompt: (title, label, initial) => app.prompt(title, label, initial),
    stash: () => bench.stash(),
    isDirty: (doc) => bench.isDirty(doc),
    save: (doc) => bench.save(doc),
    closeDocuments: async (docs) => {
      if (!docs.length) return;
      await bench.closeDocList(docs);
      if (!app.docs.docs.length && commands.state.pluginViewShown?.() !== true) await bench.newDocument();
    },
    reshow: (doc) => bench.showReloaded(doc),
    renameWithLinks: () => app.handlers.get('renameWithLinks'),
    setFrontMatterProperty: () => app.handlers.get('setFrontMatterProperty'),
    redraw: () => bench.update(),
    refreshTree: () => app.sidebar?.refresh(),
    lister: desktopLister(app.invoke),
    ...(app.invoke ? { insideWorkspace: insideDesktopWorkspace(app.invoke), folderState: desktopFolderState(app.invoke) } : {}),
    prefs: () => app.prefs,
  };
}
