// The native and stored back ends of the file operations: the desktop folder lister and
// folder checks of the trash, and where favourites are kept.
import { callNative, type Invoke } from '../platform/commands';
import { appDataDir } from '../platform/facilities';
import { nativeFiles } from '../platform/files';
import { DesktopWorkspace } from '../workspace';
import { isStorageUnavailable, kv } from '../workspace';
import type { Workspace } from '../workspace';
import { FAVORITES_FILE, FAVORITES_KV_KEY } from './favorites';
import type { FolderState, ListedEntry } from './trash';
import type { FileOpsApp } from './install-context';

export function desktopLister(invoke: Invoke | undefined) {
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
export function insideDesktopWorkspace(invoke: Invoke) {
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
export function desktopFolderState(invoke: Invoke) {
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

export function favoritesBackend(app: FileOpsApp) {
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
