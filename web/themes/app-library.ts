// The theme library over the desktop's native file commands.
import { dialog, appDataDir } from '../platform/facilities';
import { callNative, type Invoke } from '../platform/commands';
import { nativeFiles } from '../platform/files';
import { sharedFolderWatcher } from '../workspace';
import { kv } from '../workspace';
import type { ThemeFs } from './folder';
import { ThemeLibrary, type ThemeLibraryHost } from './library';
import type { ThemeController } from './controller';
import { styleSettingBlocks } from './style-settings';
import type { ThemeMode, ThemeRecord } from './theme-record';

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

/** What the theme members need beyond the controller and the library. */
export interface ThemeMemberParts {
  chooseFiles(accept: string, multiple: boolean): Promise<File[]>;
  openPreferences(page: string): Promise<void>;
}

export const THEME_FILE_TYPES = '.css,text/css,font/*,.woff,.woff2,.ttf,.otf,image/*';

/** The theme, appearance and theme-folder operations of the application object. */
export function themeMembers(controller: ThemeController, library: ThemeLibrary, parts: ThemeMemberParts) {
  return {
    preferredMode: () => controller.preferredMode(),
    currentTheme: (mode?: ThemeMode) => controller.currentTheme(mode),
    applyThemePreference: (force = false) => controller.applyThemePreference(force),
    setTheme: (id: string) => controller.setTheme(id),
    selectTheme: (id: string) => controller.selectTheme(id),
    setAppearance: (mode: string) => controller.setAppearance(mode),
    toggleThemeMode: () => controller.toggleThemeMode(),
    loadThemes: () => controller.loadThemes(),
    refreshThemeFolder: (_askPermission = false) => library.refreshThemeFolder(),
    resolveThemeFolder: (create = false) => library.resolveThemeFolder(create),
    pickThemeFolder: () => library.pickThemeFolder(),
    clearThemeFolder: () => library.clearThemeFolder(),
    openThemeFolder: () => library.openThemeFolder(),
    /** The file chooser for theme files, imported when any were chosen. */
    importThemeDialog: async () => {
      const files = await parts.chooseFiles(THEME_FILE_TYPES, true);
      if (files.length) await library.importThemeFiles(files);
    },
    importThemeFiles: (files: readonly File[]) => library.importThemeFiles(files),
    exportThemeToFolder: (theme: ThemeRecord) => library.exportThemeToFolder(theme),
    createThemeFromBuiltin: () => library.createThemeFromBuiltin(),
    /** Selects the editable copy of a built-in theme (making it when missing) and opens the theme folder. */
    editBuiltinTheme: async (theme: ThemeRecord) => {
      const known = library.themeCopyOf(theme);
      const copy = known ?? (await library.exportThemeToFolder(theme));
      if (known) await controller.selectTheme(known.id);
      if (copy) await library.openThemeFolder();
    },
    resetBuiltinTheme: (theme: ThemeRecord) => library.resetBuiltinTheme(theme),
    themeCopyOf: (theme: ThemeRecord) => library.themeCopyOf(theme),
    manageThemes: () => parts.openPreferences('Third-party Themes'),
    deleteTheme: (theme: ThemeRecord) => library.deleteTheme(theme),
    styleSettingBlocks: (theme: ThemeRecord) => styleSettingBlocks(theme),
    setStyleSettingValue: (id: string, value: string) => controller.setStyleSettingValue(id, value),
    resetStyleSettings: (themeId?: string) => controller.resetStyleSettings(themeId),
  };
}
