// Puts the file operations on the application object: the operations under their names,
// the recent list and favourites, the trash dialog, the read-only rules for the built-in
// documents and the front-matter lock, and the actions of the file commands.
import type { OpenDocument } from '../documents';
import { REFRESH_INDEXES_EVENT } from '../documents';
import { pairText, uiText } from '../i18n/texts';
import { callNative, type Invoke } from '../platform/commands';
import { appDataDir, revealItemInDir } from '../platform/facilities';
import { nativeFiles } from '../platform/files';
import type { CommandState, RecentMenuEntry } from '../commands/host';
import type { HandlerTable } from '../shell/handlers';
import type { ToastOptions } from '../ui/toast';
import type { Workbench } from '../workbench';
import type { RecentEntry } from '../workbench/host';
import { DesktopWorkspace } from '../workspace/desktop';
import { isStorageUnavailable, kv } from '../workspace/idb';
import { baseName, parentPath } from '../workspace/paths';
import type { Workspace } from '../workspace/types';
import { FAVORITES_FILE, FAVORITES_KV_KEY, FavoritesStore, type FavoriteItem } from './favorites';
import { commonFolder, pickFolder } from './move-dialog';
import { joinPath, toItem, type ItemInput } from './names';
import { FileOperations, type FileOpsHost } from './operations';
import { isBuiltinDocPath, isProtectedDoc, isProtectedPath, isReadonlyValue, isUserLockedDoc, withoutReadonlyLines } from './protected';
import { RecentList, type RecentItem } from './recent';
import { WORKSPACE_FS_CHANGE_EVENT } from '../workspace/fs-events';
import type { FolderState, ListedEntry } from './trash';
import { openTrashDialog } from './trash-dialog';
import { copyText as copyPlainText } from '../platform/copy-text';
import { copyLink, type CopyLinkHost } from '../uri/copy';
import { documentUri, openLinkFor } from '../uri/parse';

/** What the installer needs of the application object. */
export interface FileOpsApp {
  readonly docs: Workbench['docs'];
  readonly workbench: Workbench;
  readonly invoke: Invoke | undefined;
  readonly platform: { isDesktopApp: boolean; isDesktopShell: boolean };
  readonly sidebar: { refresh(): void; showFiles(): void; revealEntryPath?(path: string): Promise<boolean> } | null;
  readonly workspace: Workspace | null;
  readonly prefs: { syncTitleOnRename: boolean; nameFields: string };
  readonly metadata?: { getFileCache(path: string): { frontmatter?: Record<string, unknown> } | null | undefined };
  toast(message: string, options?: ToastOptions): unknown;
  error(error: unknown): void;
  confirm(title: string, message: string, label?: string, danger?: boolean): Promise<boolean>;
  prompt(title: string, label: string, initial?: string): Promise<string | null>;
  switchWorkspace(id: string): Promise<void>;
  readonly handlers: HandlerTable;
}

export interface CommandSlots {
  setAction(id: string, run: () => unknown): boolean;
  state: CommandState;
  host: { recentFiles?(): readonly RecentMenuEntry[]; clearRecentFiles?(): void };
}

function desktopLister(invoke: Invoke | undefined) {
  return (workspace: Workspace) => {
    if (!invoke || !(workspace instanceof DesktopWorkspace)) return null;
    const files = nativeFiles(invoke);
    return {
      // Every entry, hidden folders included; names the page cannot reach come marked.
      complete: true,
      list: async (path: string): Promise<ListedEntry[]> =>
        (await files.listDir(workspace.absolutePath(path), { all: true })).map((row) => ({
          name: row.name,
          isDir: row.is_dir,
          size: row.size,
          ...(row.unreadable ? { unreadable: true } : {}),
        })),
    };
  };
}

/** A desktop folder whose real path (links resolved) lies below the workspace's real root. */
function insideDesktopWorkspace(invoke: Invoke) {
  return async (workspace: Workspace, folder: string): Promise<boolean> => {
    if (!(workspace instanceof DesktopWorkspace)) return true;
    try {
      const root = await callNative(invoke, 'canonicalize_path', { path: workspace.root });
      const real = await callNative(invoke, 'canonicalize_path', { path: workspace.absolutePath(folder) });
      if (!root || !real) return false;
      return real === root || real.startsWith(root.endsWith('/') ? root : `${root}/`);
    } catch {
      return false;
    }
  };
}

/**
 * What is at a desktop workspace path: a real folder is one whose real path is exactly the
 * root's real path and the folder path (so neither a link nor a file); a missing entry (or a
 * link that leads nowhere) is `missing`.
 */
function desktopFolderState(invoke: Invoke) {
  return async (workspace: Workspace, folder: string): Promise<FolderState> => {
    if (!(workspace instanceof DesktopWorkspace)) return 'folder';
    const path = workspace.absolutePath(folder);
    try {
      if ((await callNative(invoke, 'path_presence', { path })) === 'missing') return 'missing';
      const [root, real, stat] = await Promise.all([
        callNative(invoke, 'canonicalize_path', { path: workspace.root }),
        callNative(invoke, 'canonicalize_path', { path }),
        callNative(invoke, 'stat_file', { path }),
      ]);
      if (!root || !real || !stat?.is_dir) return 'elsewhere';
      return real === `${root.replace(/\/+$/, '')}/${folder}` ? 'folder' : 'elsewhere';
    } catch {
      return 'elsewhere';
    }
  };
}

function favoritesBackend(app: FileOpsApp) {
  const invoke = app.platform.isDesktopApp ? app.invoke : undefined;
  const file = async () => `${(await appDataDir()).replace(/\/+$/, '')}/${FAVORITES_FILE}`;
  const hasKv = typeof indexedDB !== 'undefined';
  return {
    readKv: () => (hasKv ? kv.get(FAVORITES_KV_KEY) : Promise.resolve(undefined)),
    writeKv: (text: string) => (hasKv ? kv.set(FAVORITES_KV_KEY, text) : Promise.resolve()),
    storageUnavailable: isStorageUnavailable,
    ...(invoke
      ? {
          readFile: async () => callNative(invoke, 'read_text_file', { path: await file() }),
          writeFile: async (text: string) => void (await callNative(invoke, 'write_text_file', { path: await file(), text })),
        }
      : {}),
  };
}

/** The file operations and lists, installed on the application object; returns the operations. */
export function installFileOperations(app: FileOpsApp, commands: CommandSlots): FileOperations {
  const bench = app.workbench;
  const win = bench.host.document.defaultView ?? new EventTarget();
  const recent = new RecentList(typeof indexedDB === 'undefined' ? { get: async () => undefined, set: async () => {} } : kv);
  const favorites = new FavoritesStore(favoritesBackend(app));
  const host: FileOpsHost = {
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
  const ops = new FileOperations(host);
  const target = app as unknown as Record<string, unknown>;
  // Built-in documents, and whatever the workbench's host already protects (a shared note
  // this page may not write).
  const hostProtects = bench.host.isProtected?.bind(bench.host);
  const protect = (doc: OpenDocument) => isProtectedDoc(doc) || hostProtects?.(doc) === true;

  // ---- read-only documents ----
  bench.host.isProtected = protect;
  const root = bench.host.document.documentElement;
  const markReadonly = () => {
    const doc = bench.doc;
    root.classList.toggle('protected-doc', doc !== null && bench.isReadonly(doc));
  };

  // The title above a note renames it through the same rules, so its recent entry and
  // favourite follow too.
  bench.commitInlineTitle = async (title: string) => {
    const location = bench.doc?.location;
    const renamed = location?.kind === 'workspace' ? await ops.renamePathTo(location.workspaceId, location.path, title, false) : false;
    if (!renamed) bench.pane?.resetTitle();
    bench.update();
    return renamed;
  };

  // ---- recent list ----
  let lastActive: string | null = null;
  const addRecent = (doc: OpenDocument) => {
    const location = doc.location;
    if (location.kind === 'desktop') recent.addExternal(location.path, doc.name);
    else if (location.kind === 'workspace' || location.kind === 'attachment') recent.addFile(location.workspaceId, location.path, doc.name);
  };
  const previousAfterUpdate = bench.afterUpdate;
  bench.afterUpdate = () => {
    previousAfterUpdate?.();
    markReadonly();
    const doc = bench.doc;
    const key = doc && doc.loaded ? app.docs.keyOf(doc.location) : null;
    if (key && key !== lastActive) addRecent(doc!);
    lastActive = key;
  };
  const openRecent = async (entry: RecentItem) => {
    if (entry.kind === 'file' && entry.external) return bench.openDesktopFile(entry.path);
    if (!app.docs.workspaces.has(entry.workspaceId)) {
      app.toast(uiText('perm.folderGone', 'That folder is no longer available.'), { kind: 'error' });
      return;
    }
    if (entry.kind === 'folder') return app.switchWorkspace(entry.workspaceId);
    await bench.openWorkspaceFile(entry.workspaceId, entry.path);
  };
  const placeOf = (entry: RecentItem) => (entry.kind === 'file' && entry.external ? parentPath(entry.path) : (app.docs.workspaces.get(entry.workspaceId)?.name ?? ''));
  commands.host.recentFiles = () =>
    recent.items.map((entry): RecentMenuEntry => {
      const item: RecentMenuEntry = { label: entry.kind === 'file' ? entry.path : entry.name, folder: entry.kind === 'folder', open: () => void openRecent(entry) };
      if (entry.kind !== 'file') return item;
      if (entry.external) return { ...item, location: { kind: 'desktop', path: entry.path }, place: uiText('recent.local', 'Local file') };
      const place = app.docs.workspaces.get(entry.workspaceId)?.name;
      return { ...item, location: { kind: 'workspace', workspaceId: entry.workspaceId, path: entry.path }, ...(place === undefined ? {} : { place }) };
    });
  commands.host.clearRecentFiles = () => recent.clear();
  bench.host.recentEntries = (): RecentEntry[] =>
    recent.items.map((entry) => ({ name: entry.name, place: placeOf(entry), at: entry.time, folder: entry.kind === 'folder', open: () => void openRecent(entry) }));
  // Files deleted outside the program (or while it was closed) leave the list: checked once
  // after start-up and after the folder watchers report changes.
  const pruneRecent = () =>
    recent.pruneMissing(async (workspaceId, path) => {
      const workspace = app.docs.workspaces.get(workspaceId);
      return workspace ? workspace.exists(path) : null;
    });
  let pruneTimer: ReturnType<typeof setTimeout> | null = null;
  const schedulePrune = (delay: number) => {
    if (pruneTimer !== null) clearTimeout(pruneTimer);
    pruneTimer = setTimeout(() => {
      pruneTimer = null;
      void pruneRecent();
    }, delay);
  };
  win.addEventListener(WORKSPACE_FS_CHANGE_EVENT, () => schedulePrune(400));
  void recent.load().then(() => schedulePrune(5000));
  void favorites.load().catch((error) => console.warn('[favorites] not loaded', error));

  // ---- favourites ----
  const addFavorite = async (workspaceId: string, path: string, name?: string): Promise<boolean> => {
    const item = ops.favoriteItem(workspaceId, path, name);
    if (!item) return false;
    try {
      const result = await favorites.add(item);
      if (result === 'full') app.toast(uiText('favorites.full', 'Favourites hold at most 10 items; remove one first'), { kind: 'info', timeout: 5000 });
      return result === 'added';
    } catch (error) {
      console.warn('[favorites] save', error);
      app.toast(uiText('favorites.saveFailed', 'Could not save favourites'), { kind: 'error' });
      return false;
    }
  };
  const removeFavorite = async (workspaceId: string, path: string): Promise<boolean> => {
    try {
      return await favorites.remove(workspaceId, path);
    } catch (error) {
      console.warn('[favorites] save', error);
      app.toast(uiText('favorites.saveFailed', 'Could not save favourites'), { kind: 'error' });
      return false;
    }
  };
  const toggleFavorite = (workspaceId: string, path: string, name?: string) =>
    favorites.has(workspaceId, path) ? removeFavorite(workspaceId, path) : addFavorite(workspaceId, path, name);
  const currentPlace = (): { workspaceId: string; path: string; name: string } | null => {
    const location = bench.doc?.location;
    return location && (location.kind === 'workspace' || location.kind === 'attachment') ? { workspaceId: location.workspaceId, path: location.path, name: bench.doc!.name } : null;
  };
  const openFavorite = async (item: FavoriteItem): Promise<boolean> => {
    const key = FavoritesStore.key(item.workspaceId, item.path);
    const workspace = app.docs.workspaces.get(item.workspaceId);
    if (!workspace) {
      favorites.missing.add(key);
      app.toast(uiText('favorites.workspaceGone', 'The workspace is not open'), { kind: 'info' });
      return false;
    }
    if (!(await workspace.exists(item.path))) {
      favorites.missing.add(key);
      app.toast(uiText('favorites.missing', 'The file no longer exists; click × to remove it'), { kind: 'info' });
      return false;
    }
    favorites.missing.delete(key);
    await bench.openWorkspaceFile(item.workspaceId, item.path);
    return true;
  };

  const bookmarkOpenTabs = async (): Promise<number> => {
    let added = 0;
    let full = false;
    for (const doc of app.docs.docs) {
      if (doc.location.kind !== 'workspace' || favorites.has(doc.location.workspaceId, doc.location.path)) continue;
      const item = ops.favoriteItem(doc.location.workspaceId, doc.location.path, doc.name);
      if (!item) continue;
      try {
        const result = await favorites.add(item);
        if (result === 'full') {
          full = true;
          break;
        }
        if (result === 'added') added++;
      } catch (error) {
        console.warn('[favorites] save', error);
        app.toast(uiText('favorites.saveFailed', 'Could not save favourites'), { kind: 'error' });
        return added;
      }
    }
    if (added) {
      const fullNote = full ? pairText('，收藏已满', '; favorites are full') : '';
      app.toast(pairText(`已收藏 ${added} 个标签页`, `Bookmarked ${added} tab${added > 1 ? 's' : ''}`) + fullNote, { kind: 'success' });
    } else if (full) app.toast(uiText('favorites.full', 'Favourites hold at most 10 items; remove one first'), { kind: 'info', timeout: 5000 });
    else app.toast(pairText('打开的标签页都已在收藏中', 'All open tabs are already bookmarked'), { kind: 'info' });
    return added;
  };

  // ---- paths ----
  const copyText = (text: string) => copyPlainText(text);
  const linkHost: CopyLinkHost = {
    copy: copyText,
    notice: (message, kind) => void app.toast(message, { kind }),
    log: (message, error) => console.warn(message, error),
  };
  const absoluteOf = (workspaceId: string, path: string): string | null => {
    const workspace = app.docs.workspaces.get(workspaceId);
    return workspace instanceof DesktopWorkspace ? workspace.absolutePath(path) : null;
  };
  const revealAbsolutePath = async (path: string) => {
    if (!app.platform.isDesktopApp) {
      app.toast(pairText('此功能只在桌面版可用。', 'This is only available in the desktop app.'), { kind: 'info' });
      return;
    }
    try {
      await revealItemInDir(path);
    } catch (error) {
      app.error(error);
    }
  };

  // ---- read-only: editable copies and the lock ----
  const copyProtectedDoc = async (workspaceId: string, path: string): Promise<OpenDocument | null> => {
    const source = app.docs.workspaces.get(workspaceId);
    if (!source) return null;
    let text: string;
    try {
      text = await source.readText(path);
    } catch {
      return null;
    }
    const current = app.workspace;
    const elsewhere = current && current.id !== source.id && current.kind !== 'library' && !current.ephemeral ? current : null;
    const targetWs = elsewhere ?? source;
    const folder = elsewhere ? '' : parentPath(path);
    const name = baseName(path);
    const dot = name.lastIndexOf('.');
    const stem = dot > 0 ? name.slice(0, dot) : name;
    const copyName = `${stem}${pairText('（副本）', ' (copy)')}${dot > 0 ? name.slice(dot) : '.md'}`;
    try {
      const copyPath = await app.docs.uniquePath(targetWs, folder, copyName);
      await targetWs.writeText(copyPath, text);
      if (elsewhere) await copyImages(source, parentPath(path), targetWs, text);
      win.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
      app.sidebar?.refresh();
      const doc = await bench.openWorkspaceFile(targetWs.id, copyPath, { newTab: true });
      app.toast(elsewhere ? pairText(`已复制到「${targetWs.name}」`, `Copied to “${targetWs.name}”`) : pairText('已复制为可编辑副本', 'Copied as an editable copy'), { kind: 'success' });
      return doc;
    } catch (error) {
      app.error(error);
      return null;
    }
  };
  const unlockReadonly = async (): Promise<boolean> => {
    const doc = bench.doc;
    if (!doc || !isUserLockedDoc(doc)) return false;
    if (doc.location.kind !== 'workspace') {
      app.toast(pairText('外部文件请在原编辑器里删掉 readonly: true。', 'Remove readonly: true from this file in its original editor.'), { kind: 'info' });
      return false;
    }
    const ok = await app.confirm(
      pairText('解除只读？', 'Remove the read-only lock?'),
      pairText('这份文档的 frontmatter 写了 readonly: true。移除标记后可以继续编辑。', "This document's frontmatter contains readonly: true. Remove it to edit the document again."),
      pairText('解除只读', 'Remove lock'),
    );
    if (!ok) return false;
    bench.stash();
    const before = { text: doc.text, marked: doc.readonlyMarked };
    doc.text = withoutReadonlyLines(doc.text);
    doc.readonlyMarked = false;
    delete doc.state;
    delete doc.states;
    if (!(await bench.save(doc))) {
      doc.text = before.text;
      doc.readonlyMarked = before.marked;
      return false;
    }
    doc.cursorPos = Math.min(doc.cursorPos ?? 0, doc.text.length);
    await bench.activate(doc, true);
    app.toast(pairText('已解除只读', 'Read-only lock removed'), { kind: 'success' });
    return true;
  };
  const isUserLockedPath = (path: string): boolean => !isProtectedPath(path) && isReadonlyValue(app.metadata?.getFileCache(path)?.frontmatter?.readonly);

  // ---- the operations on the application object ----
  const currentFolderOf = (paths: string[]) => commonFolder(paths);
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
      current: currentFolderOf(items.map((item) => item.path)),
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
  const methods: Record<string, (...args: never[]) => unknown> = {
    renamePathTo: (workspaceId: string, path: string, newName: string, isFolder: boolean) => ops.renamePathTo(workspaceId, path, newName, isFolder),
    renamePath: (workspaceId: string, path: string, isFolder: boolean) => ops.renamePath(workspaceId, path, isFolder),
    renamePathInline: async (workspaceId: string, path: string, isFolder: boolean) => {
      if (app.workspace?.id !== workspaceId) await app.switchWorkspace(workspaceId);
      app.sidebar?.showFiles();
      if (!startInlineRename(path)) return ops.renamePath(workspaceId, path, isFolder);
      return true;
    },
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
    duplicatePath: (workspaceId: string, path: string) => (isProtectedPath(path) ? copyProtectedDoc(workspaceId, path) : ops.duplicatePath(workspaceId, path)),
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
    copyProtectedDoc: (workspaceId: string, path: string) => copyProtectedDoc(workspaceId, path),
    unlockReadonly: () => unlockReadonly(),
    revealPath: (workspaceId: string, path: string) => {
      const absolute = absoluteOf(workspaceId, path);
      if (!absolute) {
        app.toast(uiText('file.revealUnavailable', 'This is only available in the desktop app with a folder on disk.'), { kind: 'info' });
        return;
      }
      return revealAbsolutePath(absolute);
    },
    revealAbsolutePath: (path: string) => revealAbsolutePath(path),
    copyPath: async (workspaceId: string, path: string) => {
      try {
        await copyText(absoluteOf(workspaceId, path) ?? path);
        app.toast(uiText('sidebar.pathCopied', 'Path copied'), { kind: 'success' });
      } catch {
        app.toast(uiText('sidebar.copyPathFailed', 'Could not copy the path'), { kind: 'error' });
      }
    },
    copyPathUri: (path: string) => copyLink(openLinkFor(path), linkHost, '[uri] copy path'),
    copyDocumentUri: () => copyLink(documentUri(bench.doc?.location), linkHost),
    addRecent: (doc: OpenDocument) => addRecent(doc),
    rememberRecentWorkspace: (id: string, name: string) => recent.addFolder(id, name),
    openRecent: (entry: RecentItem) => openRecent(entry),
    clearRecent: () => recent.clear(),
    addFavorite: (workspaceId: string, path: string, name?: string) => addFavorite(workspaceId, path, name),
    removeFavorite: (workspaceId: string, path: string) => removeFavorite(workspaceId, path),
    toggleFavorite: (workspaceId: string, path: string, name?: string) => toggleFavorite(workspaceId, path, name),
    toggleCurrentFavorite: () => {
      const place = currentPlace();
      return place ? toggleFavorite(place.workspaceId, place.path, place.name) : false;
    },
    openFavorite: (item: FavoriteItem) => openFavorite(item),
    favoriteHas: (workspaceId: string, path: string) => favorites.has(workspaceId, path),
    bookmarkOpenTabs: () => bookmarkOpenTabs(),
    isBuiltinDocPath: (path: string) => isBuiltinDocPath(path),
    isProtectedPath: (path: string) => isProtectedPath(path),
    isProtectedDoc: (doc: OpenDocument) => isProtectedDoc(doc),
    isUserLockedDoc: (doc: OpenDocument) => isUserLockedDoc(doc),
    isUserLockedPath: (path: string) => isUserLockedPath(path),
    isOpenUserLockedPath: (path: string) => app.docs.docs.some((doc) => doc.location.kind === 'workspace' && doc.location.path === path && doc.readonlyMarked === true),
    isReadonlyDoc: (doc: OpenDocument) => bench.isReadonly(doc),
    blockProtected: () => app.toast(uiText('readonly.blocked', 'Official documents are read-only; make an editable copy to change them.'), { kind: 'info' }),
    blockUserLocked: () => app.toast(uiText('readonly.markedBlocked', 'This document is marked readonly: true in its front matter; remove that before saving.'), { kind: 'info' }),
  };
  Object.assign(target, methods, { fileOps: ops, recent, favorites });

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

  // ---- commands ----
  const workspacePlace = () => {
    const location = bench.doc?.location;
    return location?.kind === 'workspace' ? location : null;
  };
  Object.assign(commands.state, {
    documentSource: () => {
      const kind = bench.doc?.location.kind;
      return kind === undefined ? null : kind === 'untitled' ? 'other' : kind;
    },
    documentProtected: () => bench.doc !== null && protect(bench.doc),
    documentUserLocked: () => bench.doc !== null && isUserLockedDoc(bench.doc),
    documentHasLink: () => documentUri(bench.doc?.location) !== null,
    isFavorite: () => {
      const place = currentPlace();
      return place !== null && favorites.has(place.workspaceId, place.path);
    },
  } satisfies Partial<CommandState>);
  const actions: Record<string, () => unknown> = {
    'file.rename': () => {
      const place = workspacePlace();
      return place && methods.renamePathInline!(...([place.workspaceId, place.path, false] as never[]));
    },
    'file.moveTo': () => {
      const place = workspacePlace();
      return place && moveWithDialog(place.workspaceId, [{ path: place.path }]);
    },
    'file.revealInSidebar': () => {
      const place = workspacePlace();
      if (!place) return;
      app.sidebar?.showFiles();
      return app.sidebar?.revealEntryPath?.(place.path);
    },
    'file.favorite': () => methods.toggleCurrentFavorite!(),
    'file.delete': () => {
      const place = workspacePlace();
      return place && ops.deletePath(place.workspaceId, place.path, false);
    },
    'doc.copyEditable': () => {
      const place = workspacePlace();
      return place && copyProtectedDoc(place.workspaceId, place.path);
    },
    'doc.unlockReadonly': () => unlockReadonly(),
    'file.trash': () => openTrash(),
    'file.copyUri': () => methods.copyDocumentUri!(),
  };
  for (const [id, run] of Object.entries(actions)) commands.setAction(id, run);
  // The lock in the status bar: an editable copy of a built-in document, or the unlock.
  bench.host.document.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target.closest('.save-state[data-state="readonly"]') : null;
    const doc = bench.doc;
    if (!target || !doc) return;
    if (isProtectedDoc(doc)) void actions['doc.copyEditable']!();
    else if (isUserLockedDoc(doc)) void unlockReadonly();
  });
  return ops;
}

const IMAGE_EXT = /\.(png|jpe?g|gif|webp|svg|avif)$/i;

/** The relative image paths a note embeds (wiki embeds and Markdown images), without schemes, "/" or ".." starts or ".." segments. */
export function embeddedImages(text: string): string[] {
  const found = new Set<string>();
  const add = (raw: string) => {
    let path = raw.trim();
    try {
      path = decodeURIComponent(path);
    } catch {
      // kept as written
    }
    if (!IMAGE_EXT.test(path) || /^[a-z][a-z0-9+.-]*:/i.test(path) || path.startsWith('/')) return;
    if (path.split(/[\\/]/).some((segment) => segment === '..')) return;
    found.add(path);
  };
  for (const match of text.matchAll(/!\[\[([^\]|\n]+)(?:\|[^\]\n]*)?\]\]/g)) add(match[1]!);
  for (const match of text.matchAll(/!\[[^\]\n]*\]\(\s*<?([^)\s>]+)>?(?:\s+["'][^"'\n]*["'])?\s*\)/g)) add(match[1]!);
  return [...found];
}

async function copyImages(source: Workspace, folder: string, target: Workspace, text: string): Promise<void> {
  for (const image of embeddedImages(text)) {
    try {
      if (await target.exists(image)) continue;
      const blob = await source.readBlob(joinPath(folder, image));
      if (blob && target.writeBlob) await target.writeBlob(image, blob);
    } catch {
      // An image that cannot be copied is left out.
    }
  }
}
