// The recent list and the favourites: keeping them, opening their entries, and the
// operations the application object offers for them.
import type { OpenDocument } from '../documents';
import { pairText, uiText } from '../i18n/texts';
import type { RecentMenuEntry } from '../commands';
import type { RecentEntry } from '../workbench';
import { parentPath } from '../workspace';
import { WORKSPACE_FS_CHANGE_EVENT } from '../workspace';
import { FavoritesStore, type FavoriteItem } from './favorites';
import type { RecentItem } from './recent';
import { currentPlace, type FileOpsContext, type MethodTable } from './install-context';

/** Keeps the recent list: the active document joins it, missing files leave it. */
export function installRecent(ctx: FileOpsContext) {
  const { app, bench, commands, recent, win } = ctx;
  let lastActive: string | null = null;
  const addRecent = (doc: OpenDocument) => {
    const location = doc.location;
    if (location.kind === 'desktop') recent.addExternal(location.path, doc.name);
    else if (location.kind === 'workspace' || location.kind === 'attachment') recent.addFile(location.workspaceId, location.path, doc.name);
  };
  const previousAfterUpdate = bench.afterUpdate;
  bench.afterUpdate = () => {
    previousAfterUpdate?.();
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
  return {
    addRecent,
    openRecent,
    methods: {
      addRecent: (doc: OpenDocument) => addRecent(doc),
      rememberRecentWorkspace: (id: string, name: string) => recent.addFolder(id, name),
      openRecent: (entry: RecentItem) => openRecent(entry),
      clearRecent: () => recent.clear(),
    } satisfies MethodTable,
  };
}

/** The favourites' operations: add, remove, toggle, open, and bookmark the open tabs. */
export function installFavorites(ctx: FileOpsContext) {
  const { app, bench, ops, favorites } = ctx;
  void favorites.load().catch((error) => console.warn('[favorites] not loaded', error));
  const saveFailed = (error: unknown) => {
    console.warn('[favorites] save', error);
    app.toast(uiText('favorites.saveFailed', 'Could not save favourites'), { kind: 'error' });
  };
  const addFavorite = async (workspaceId: string, path: string, name?: string): Promise<boolean> => {
    const item = ops.favoriteItem(workspaceId, path, name);
    if (!item) return false;
    try {
      const result = await favorites.add(item);
      if (result === 'full') app.toast(uiText('favorites.full', 'Favourites hold at most 10 items; remove one first'), { kind: 'info', timeout: 5000 });
      return result === 'added';
    } catch (error) {
      saveFailed(error);
      return false;
    }
  };
  const removeFavorite = async (workspaceId: string, path: string): Promise<boolean> => {
    try {
      return await favorites.remove(workspaceId, path);
    } catch (error) {
      saveFailed(error);
      return false;
    }
  };
  const toggleFavorite = (workspaceId: string, path: string, name?: string) =>
    favorites.has(workspaceId, path) ? removeFavorite(workspaceId, path) : addFavorite(workspaceId, path, name);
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
        saveFailed(error);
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
  return {
    addFavorite: (workspaceId: string, path: string, name?: string) => addFavorite(workspaceId, path, name),
    removeFavorite: (workspaceId: string, path: string) => removeFavorite(workspaceId, path),
    toggleFavorite: (workspaceId: string, path: string, name?: string) => toggleFavorite(workspaceId, path, name),
    toggleCurrentFavorite: () => {
      const place = currentPlace(bench);
      return place ? toggleFavorite(place.workspaceId, place.path, place.name) : false;
    },
    openFavorite: (item: FavoriteItem) => openFavorite(item),
    favoriteHas: (workspaceId: string, path: string) => favorites.has(workspaceId, path),
    bookmarkOpenTabs: () => bookmarkOpenTabs(),
  } satisfies MethodTable;
}
