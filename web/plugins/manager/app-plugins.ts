// Connects the plugin platform to the application object: its storage, native files,
// toasts, preferences and index progress. Loaded lazily after the shell has painted.
import { uiLanguage } from '../../i18n/texts';
import { appDataDir } from '../../platform/facilities';
import { DEFAULT_THEME_ID } from '../../themes/builtin';
import { sharedFolderWatcher } from '../../workspace/desktop';
import { kv } from '../../workspace/idb';
import type { VelkApp } from '../../shell/app';
import { declareNetwork, httpHost, installPluginNetGlobal, revokeNetwork } from '../sdk/network';
import { declareTools, desktopToolsHost, revokeTools } from '../sdk/tools';
import { startCompat } from '../compat/app-host';
import { createPluginPlatform, type PluginPlatform } from './platform';
import { createAppSdkHost } from '../sdk/host-adapter';
import { installBuiltinExtras, startContextBuiltins } from '../builtin/app-builtins';

function localStorageOrNull(win: Window): Storage | null {
  try {
    return win.localStorage;
  } catch {
    return null;
  }
}

/** Builds the plugin platform for the application and, when plugins are on, runs the start-up load. */
export function startAppPlugins(app: VelkApp, win: Window & typeof globalThis = window): PluginPlatform {
  const desktop = app.platform.isDesktopShell && app.invoke !== undefined;
  const platform = createPluginPlatform({
    app,
    window: win,
    ...(desktop ? { invoke: app.invoke!, dataDir: () => appDataDir(), watchFolder: (kind: string, path: string) => void sharedFolderWatcher().watchAuxFolder(kind, path) } : {}),
    kv: { get: (key) => kv.get(key), set: (key, value) => kv.set(key, value), delete: (key) => kv.delete(key) },
    storage: localStorageOrNull(win),
    prefs: () => app.prefs,
    toast: (message, options) => void app.toast(message, options),
    indexingActive: () => app.metadata.indexProgress.active,
    openPlugins: () => void app.prefsDialog.open('plugins'),
    resetTheme: () => void app.selectTheme(DEFAULT_THEME_ID),
  });
  // Plugins written for another note application get their module, globals and `app`.
  startCompat(app, platform.registry, win);
  // The plugin manager page shows and withdraws network grants through this global.
  installPluginNetGlobal(win);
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
  }, win);
  platform.registry.sdkHost = sdk.adapter;
  // The graph, the calendar and the folder browser run on the same plugin contexts, whether
  // community plugins are on or off (the built-in plugin host takes this over when it lands).
  const extras = installBuiltinExtras(app, win);
  const builtins = startContextBuiltins(sdk.host, localStorageOrNull(win));
  // A folder cards target kept from before a reload is dropped while the browser is off.
  if (!builtins.isEnabled('velk.folder-browser')) extras.folderBrowser?.browser.forget();
  Object.assign(app, { contextBuiltins: builtins });
  // A user theme chosen in the preferences is watched for dropped frames.
  win.addEventListener('velk:themes-changed', () => {
    const theme = app.themes.currentTheme();
    const name = uiLanguage() === 'zh' ? theme.name : theme.nameEn ?? theme.name;
    void platform.watchdog.themeApplied({ themeId: theme.id, themeName: name, builtin: theme.builtin === true });
  });
  if (app.prefs.plugins) void app.runBackgroundTask('plugins', () => platform.startup());
  return platform;
}
