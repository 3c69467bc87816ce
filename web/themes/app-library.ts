// The theme library over the desktop's native file commands.
import { dialog, appDataDir } from '../platform/facilities';
import { callNative, type Invoke } from '../platform/commands';
import { nativeFiles } from '../platform/files';
import { sharedFolderWatcher } from '../workspace/desktop';
import { kv } from '../workspace/idb';
import type { ThemeFs } from './folder';
import { ThemeLibrary, type ThemeLibraryHost } from './library';

export function nativeThemeFs(invoke: Invoke): ThemeFs {
  const files = nativeFiles(invoke);
  return {
    list: async (path) => (await files.listDir(path)).map((e) => ({ name: e.name, isDir: e.is_dir })),
    readText: (path) => files.readText(path),
    readBytes: (path) => files.readBytes(path),
    size: async (path) => {
      const stat = await files.stat(path);
      if (!stat || stat.is_dir) throw new Error(`${path}: not a file`);
      return stat.size;
    },
    realPath: (path) => files.realPath(path),
    writeText: (path, text) => files.writeText(path, text),
    makeDir: (path) => files.makeDir(path),
    remove: (path) => files.remove(path),
  };
}

type AppSide = Omit<ThemeLibraryHost, 'fs' | 'dataDir' | 'watch' | 'openFolder' | 'pickFolder'>;

/** The library with the desktop's files, data folder, watcher and folder dialogs (none in the browser). */
export function appThemeLibrary(app: AppSide, invoke: Invoke | undefined): ThemeLibrary {
  if (!invoke) return new ThemeLibrary({ ...app, fs: null, dataDir: async () => '', store: kv });
  return new ThemeLibrary({
    ...app,
    fs: nativeThemeFs(invoke),
    dataDir: () => appDataDir(),
    watch: (path) => void sharedFolderWatcher().watchAuxFolder('themes', path),
    openFolder: async (path) => {
      await callNative(invoke, 'open_folder', { path });
    },
    pickFolder: async () => {
      const picked = await dialog.open({ directory: true, title: 'Choose theme folder' });
      return typeof picked === 'string' ? picked : null;
    },
  });
}
