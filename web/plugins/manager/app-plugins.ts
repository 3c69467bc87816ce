// Connects the plugin platform to the application object: its storage, native files,
// toasts, preferences and index progress. Loaded lazily after the shell has painted.
import { uiLanguage } from '../../i18n/texts';
import { appDataDir } from '../../platform/facilities';
import { callNative } from '../../platform/commands';
import { previousRunEndedAbnormally } from '../../diagnostics';
import { defaultPreferences } from '../../prefs';
import { sharedFolderWatcher } from '../../workspace';
import { kv } from '../../workspace';
import type { VelkApp } from '../../shell/app';
import { declareNetwork, httpHost, installPluginNetGlobal, revokeNetwork, setPublicStandIns } from '../sdk/network';
import { declareTools, desktopToolsHost, revokeTools } from '../sdk/tools';
// Our own menus and dialogs share some of these rules: they apply from the platform's start.
import '../compat/compat.css';
import { PluginFolder } from './folder';
import { createPluginPlatform, type PluginPlatform } from './platform';
import { createAppSdkHost } from '../sdk/host-adapter';
import { builtinAppHost, startBuiltinPlugins, type BuiltinStart } from '../builtin/app-builtin';
import { installBuiltinExtras } from '../builtin/app-builtins';
import { imageHostRetirement } from '../builtin/retirement';
import type { PluginViewRegistry } from '../sdk/views';
import type { FolderBrowserOperations } from '../builtin/folder-cards/plugin';

function localStorageOrNull(win: Window): Storage | null {
  try {
    return win.localStorage;
  } catch {
    return null;
  }
}

/** The plugin platform with the plugin view tabs of the application. */
export interface AppPluginPlatform extends PluginPlatform {
  views: PluginViewRegistry | null;
  /** The folder browser's operations (`openFolderCards`, …), answered through the application. */
  folderCards: FolderBrowserOperations;
  /** Whether a click on a folder in the tree opens its cards (the folder browser's option). */
  folderClickOpensCards(): boolean;
}

/** Builds the plugin platform for the application and, when plugins are on, runs the start-up load. */
export function startAppPlugins(app: VelkApp, adoptBuiltins: (start: BuiltinStart) => void, win: Window & typeof globalThis = window): AppPluginPlatform {
  const desktop = app.platform.isDesktopShell && app.invoke !== undefined;
  const storage = localStorageOrNull(win);
  const pluginKv = { get: (key: string) => kv.get(key), set: (key: string, value: unknown) => kv.set(key, value), delete: (key: string) => kv.delete(key) };
  const platform = createPluginPlatform({
    app,
    window: win,
    ...(desktop ? { invoke: app.invoke!, dataDir: () => appDataDir(), watchFolder: (kind: string, path: string) => void sharedFolderWatcher().watchAuxFolder(kind, path) } : {}),
    kv: pluginKv,
    storage,
    prefs: () => app.prefs,
    toast: (message, options) => void app.toast(message, options),
    indexingActive: () => app.metadata.indexProgress.active,
    openPlugins: () => void app.prefsDialog.open('Plugins'),
    resetTheme: () => void app.selectTheme(defaultPreferences.theme),
    // The built-in plugins: the watchdog names and switches them; the image host retires installed copies.
    builtinInfo: (id) => {
      const entry = app.builtinHost?.list().find((e) => e.manifest.id === id);
      return entry ? { name: uiLanguage() === 'zh' ? entry.manifest.nameI18n?.zh ?? entry.manifest.name : entry.manifest.name } : null;
    },
    disableBuiltin: (id) => app.builtinHost?.setEnabled(id, false),
    beforeInstalledLoad: imageHostRetirement({ kv: pluginKv, storage, window: win }),
    previousRunAbnormal: () => previousRunEndedAbnormally(),
    ...(desktop
      ? {
          takePluginFreeze: () => callNative(app.invoke!, 'take_plugin_freeze', {}),
          safeModeRequested: async () => (await callNative(app.invoke!, 'startup_flags', {})).safeMode,
        }
      : {}),
  });
  // Plugins written for another note application get their module, globals and `app`: the
  // layer (with its date library) loads with the first such plugin, which waits for it.
  let compat: Promise<unknown> | null = null;
  platform.registry.beforeCompatLoad = () => {
    const loading = (compat ??= import('../compat/app-host').then((layer) => layer.startCompat(app, platform.registry, win)));
    loading.catch(() => {
      if (compat === loading) compat = null;
    });
    return loading.then(() => undefined);
  };
  // The plugin manager page shows and withdraws network grants through this global.
  installPluginNetGlobal(win);
  // The test program's stand-in public hosts count as public here as they do natively.
  if (desktop) void callNative(app.invoke!, 'startup_flags', {}).then((flags) => setPublicStandIns(flags.publicHosts ?? [])).catch(() => {});
  // Native SDK plugins get their contexts from the application's host adapter, with guarded
  // network requests and, in the desktop program, external tools.
  const sdk = createAppSdkHost(app, platform.registry, {
    measure: (pluginId, label, fn) => platform.watchdog.measurePluginCall(pluginId, label, fn),
    http: httpHost,
    tools: desktopToolsHost(win) ?? undefined,
    declareNetwork,
    revokeNetwork,
    declareTools,
    revokeTools,
    statusItems: platform.statusItems,
  }, win);
  platform.registry.sdkHost = sdk.adapter;
  // Status-bar items of compatibility plugins go into the application's status bar.
  platform.registry.statusBarHost = {
    element: () => app.layout?.statusRight ?? null,
    visible: (key) => app.prefs.pluginStatusItems?.[key] !== false,
    register: (key, name, element) => platform.statusItems.register(key, name, element),
  };
  // What the graph, the calendar and the folder browser get beside their plugin contexts; the
  // folder browser's operations go onto the application before the built-in host is built.
  const extras = installBuiltinExtras(app, win);
  // A user theme chosen in the preferences is watched for dropped frames.
  win.addEventListener('velk:themes-changed', () => {
    const theme = app.themes.currentTheme();
    const name = uiLanguage() === 'zh' ? theme.name : theme.nameEn ?? theme.name;
    void platform.watchdog.themeApplied({ themeId: theme.id, themeName: name, builtin: theme.builtin === true });
  });
  // The built-in plugins start whether or not installed plugins are on.
  void app.runBackgroundTask('built-in plugins', () => startBuiltinPlugins(adoptBuiltins, platform, builtinAppHost(app, platform, {
    kv: pluginKv,
    storage,
    desktop,
    ...(desktop ? { watchPluginFolder: () => void new PluginFolder(() => app.prefs.pluginFolder, () => appDataDir()).path().then((path) => sharedFolderWatcher().watchAuxFolder('plugins', path)) } : {}),
  }, win), win).then(() => {
    // A folder cards target kept from before a reload is dropped while the browser is off.
    if (app.builtinHost && !app.builtinHost.isEnabled('velk.folder-browser')) extras.folderBrowser?.browser.forget();
  }));
  if (app.prefs.plugins) void app.runBackgroundTask('plugins', () => platform.startup());
  return { ...platform, views: sdk.host.views ?? null, folderCards: extras.folderOperations, folderClickOpensCards: extras.folderClickOpensCards };
}
