// The operations on workspace files and folders: rename (in the tree when it can), move (with
// the folder chooser), copy, drag, group, duplicate, delete, the trash, and new files and folders.
import { REFRESH_INDEXES_EVENT } from '../documents';
import { blockedText } from './operations';
import { commonFolder, pickFolder } from './move-dialog';
import { toItem, type ItemInput } from './names';
import { isProtectedPath } from './protected';
import { openTrashDialog } from './trash-dialog';
import type { FileOpsContext, MethodTable } from './install-context';
import type { ReadonlyActions } from './install-readonly';

export function installItemOperations(ctx: FileOpsContext, readonly: ReadonlyActions) {
  const { app, bench, ops, win } = ctx;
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
      app.toast(blockedText(), { kind: 'info' });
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
  const methods = {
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
  } satisfies MethodTable;
  return { methods, renamePathInline, moveWithDialog, openTrash };
}
