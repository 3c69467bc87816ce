// Puts the file operations on the application object: the operations under their names,
// the recent list and favourites (install-lists), the read-only rules for the built-in
// documents and the front-matter lock (install-readonly), paths outside the program
// (install-paths), the trash dialog, and the actions of the file commands (install-commands).
import { REFRESH_INDEXES_EVENT } from '../documents';
import { uiText } from '../i18n/texts';
import { kv } from '../workspace/idb';
import { FavoritesStore } from './favorites';
import { commonFolder, pickFolder } from './move-dialog';
import { toItem, type ItemInput } from './names';
import { FileOperations, type FileOpsHost } from './operations';
import { isProtectedPath } from './protected';
import { RecentList } from './recent';
import { openTrashDialog } from './trash-dialog';
import { desktopFolderState, desktopLister, favoritesBackend, insideDesktopWorkspace } from './install-backends';
import type { CommandSlots, FileOpsApp, FileOpsContext, MethodTable } from './install-context';
import { installFavorites, installRecent } from './install-lists';
import { installReadonly } from './install-readonly';
import { installPathActions } from './install-paths';
import { installFileCommands } from './install-commands';

export type { CommandSlots, FileOpsApp } from './install-context';
export { embeddedImages } from './install-readonly';

/** The file operations and lists, installed on the application object; returns the operations. */
export function installFileOperations(app: FileOpsApp, commands: CommandSlots): FileOperations {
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

  const openTrash = () => {
    const workspace = app.workspace;
    if (!workspace) return Promise.resolve(undefined);
    return openTrashDialog({
      trash: ops.trash(workspace),
      workspaceName: workspace.name,
      confirm: (title, message, label, danger) => app.confirm(title, message, label, danger === true),
      toast: (message, options) => app.toast(message, options),
      error: (error) => app.error(error),
      restored: () => {
        app.sidebar?.refresh();
        win.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
      },
      document: bench.host.document,
    });
  };
  const moveWithDialog = async (workspaceId: string, inputs: ItemInput[]) => {
    const workspace = app.docs.workspaces.get(workspaceId);
    const items = inputs.map(toItem);
    if (!workspace || !items.length) return [];
    if (items.some((item) => isProtectedPath(item.path))) {
      app.toast(uiText('readonly.blocked', 'Official documents are read-only; make an editable copy to change them.'), { kind: 'info' });
      return [];
    }
    const folder = await pickFolder({
      tree: await workspace.tree(),
      excluded: items.filter((item) => item.isFolder).map((item) => item.path),
      current: commonFolder(items.map((item) => item.path)),
      count: items.length,
      rootName: workspace.name,
      document: bench.host.document,
    });
    return folder === null ? [] : ops.moveItemsTo(workspaceId, items, folder);
  };
  const startInlineRename = (path: string): boolean => {
    const sidebar = app.sidebar as unknown as { startInlineRename?(path: string): unknown } | null;
    if (!sidebar?.startInlineRename) return false;
    sidebar.startInlineRename(path);
    return true;
  };
  const renamePathInline = async (workspaceId: string, path: string, isFolder: boolean) => {
    if (app.workspace?.id !== workspaceId) await app.switchWorkspace(workspaceId);
    app.sidebar?.showFiles();
    if (!startInlineRename(path)) return ops.renamePath(workspaceId, path, isFolder);
    return true;
  };
  const itemMethods: MethodTable = {
    renamePathTo: (workspaceId: string, path: string, newName: string, isFolder: boolean) => ops.renamePathTo(workspaceId, path, newName, isFolder),
    renamePath: (workspaceId: string, path: string, isFolder: boolean) => ops.renamePath(workspaceId, path, isFolder),
    renamePathInline,
    moveItemsTo: (workspaceId: string, items: ItemInput[], folder: string) => ops.moveItemsTo(workspaceId, items, folder),
    movePathTo: (workspaceId: string, path: string, isFolder: boolean) => moveWithDialog(workspaceId, [{ path, isFolder }]),
    movePathsTo: (workspaceId: string, items: ItemInput[]) => moveWithDialog(workspaceId, items),
    copyItemsTo: (workspaceId: string, items: ItemInput[], folder: string) => ops.copyItemsTo(workspaceId, items, folder),
    transferDraggedItems: (workspaceId: string, items: ItemInput[], folder: string, copy: boolean) => ops.transferDraggedItems(workspaceId, items, folder, copy === true),
    groupPathsIntoNewFolder: async (workspaceId: string, items: ItemInput[], parent: string) => {
      const folder = await ops.groupPathsIntoNewFolder(workspaceId, items, parent);
      if (folder) {
        app.sidebar?.showFiles();
        startInlineRename(folder);
      }
      return folder;
    },
    duplicatePath: (workspaceId: string, path: string) => (isProtectedPath(path) ? readonly.copyProtectedDoc(workspaceId, path) : ops.duplicatePath(workspaceId, path)),
    deletePath: (workspaceId: string, path: string, isFolder: boolean) => ops.deletePath(workspaceId, path, isFolder),
    deletePaths: (workspaceId: string, items: ItemInput[]) => ops.deletePaths(workspaceId, items),
    moveToTrash: (workspaceId: string, path: string, isFolder?: boolean) => ops.moveToTrash(workspaceId, path, isFolder),
    restoreFromTrash: (workspaceId: string, id: string) => ops.restoreFromTrash(workspaceId, id),
    openTrash: () => openTrash(),
    newFileIn: async (workspaceId: string, folder: string) => {
      try {
        const path = await ops.createNewFile(workspaceId, folder);
        if (!path) return null;
        await bench.openWorkspaceFile(workspaceId, path);
        startInlineRename(path);
        return path;
      } catch (error) {
        app.error(error);
        return null;
      }
    },
    newFolderIn: async (workspaceId: string, folder: string) => {
      try {
        const path = await ops.createNewFolder(workspaceId, folder);
        if (path && !startInlineRename(path)) await ops.renamePath(workspaceId, path, true);
        return path;
      } catch (error) {
        app.error(error);
        return null;
      }
    },
  };
  Object.assign(app as unknown as Record<string, unknown>, itemMethods, readonly.methods, pathMethods, recentList.methods, favoriteMethods, {
    fileOps: ops,
    recent,
    favorites,
  });

  installFileCommands(ctx, readonly, {
    rename: (workspaceId, path) => renamePathInline(workspaceId, path, false),
    moveWithDialog: (workspaceId, items) => moveWithDialog(workspaceId, items),
    toggleCurrentFavorite: () => favoriteMethods.toggleCurrentFavorite!(),
    copyDocumentUri: () => pathMethods.copyDocumentUri!(),
    openTrash: () => openTrash(),
  });
  return ops;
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
