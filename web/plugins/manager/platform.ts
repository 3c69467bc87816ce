// The plugin platform inside the application: the registry (`window.plugins`), the manager
// (`velkApp.pluginManager`), the watchdog (`window.__pluginWatchdog`), the start-up load and
// the plugin-folder watch. Loaded after the first paint.
import { pairText, uiLanguage } from '../../i18n/texts';
import type { Invoke } from '../../platform/commands';
import { nativeFiles } from '../../platform/files';
import { PluginFolder, trimSlashes, type PluginFs } from './folder';
import { autoDisabledKey, PluginManager, type KvLike, type LoadReport } from './manager';
import { pluginDisplayName } from './manifest';
import { compatModuleMap } from './modules';
import { pluginCommandsOf, PluginRegistry } from './registry';
import { countSlowFrames, PluginWatchdog, type WatchdogActions } from './watchdog';
import { StatusItemList } from '../sdk/status-items';
import { nativeActivitySignal, PluginActivity } from './activity';

/** Milliseconds after the last plugin-folder change before the enabled plugins reload. */
export const FOLDER_SETTLE_MS = 600;
const AUX_FS_EVENT = 'velk:aux-fs';

export interface PluginToastOptions {
  kind?: 'info' | 'success' | 'warning' | 'error';
  timeout?: number;
  action?: { label: string; run(): void };
}

export interface PluginPlatformHost {
  /** The application object, given to plugins as their host. */
  app: object;
  window: Window & typeof globalThis;
  /** Native commands (desktop shell only). */
  invoke?: Invoke;
  kv: KvLike;
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
  prefs(): { plugins: boolean; perfWatchdog: boolean; pluginFolder: string };
  dataDir?: () => Promise<string>;
  watchFolder?: (kind: string, path: string) => void;
  toast(message: string, options: PluginToastOptions): void;
  indexingActive(): boolean;
  openPlugins(): void;
  resetTheme(): void;
  /** The built-in plugins' watchdog information and switch, when their host provides them. */
  builtinInfo?: (id: string) => { name: string } | null;
  disableBuiltin?: (id: string) => void | Promise<void>;
  /** Runs before installed plugins load (removes retired installed copies). */
  beforeInstalledLoad?: () => Promise<void>;
  ensureMoment?: () => Promise<void>;
  /** The plugin the page froze in at an earlier start (taken once), from the native watchdog. */
  takePluginFreeze?: () => Promise<string | null>;
  /** True when the program was started in safe mode (`--safe-mode`). */
  safeModeRequested?: () => Promise<boolean>;
  /** Whether the previous run ended abnormally (the page's liveness record was never closed). */
  previousRunAbnormal?: () => boolean;
}

/** Local-storage records: community plugins were loaded in the last run; abnormal ends in a row with them loaded. */
export const PLUGINS_RAN_KEY = 'velk.plugins.ran';
export const UNCLEAN_ENDS_KEY = 'velk.plugins.uncleanEnds';
/** This many runs in a row that ended abnormally with community plugins loaded start the next one without them. */
export const UNCLEAN_ENDS_LIMIT = 2;

/** Counts the previous run when it ended abnormally with plugins loaded; true when the limit is reached (the count starts again). */
function uncleanEndsReached(storage: PluginPlatformHost['storage'], abnormal: boolean): boolean {
  try {
    const ran = storage?.getItem(PLUGINS_RAN_KEY) === '1';
    const count = abnormal && ran ? (Number(storage?.getItem(UNCLEAN_ENDS_KEY)) || 0) + 1 : 0;
    const reached = count >= UNCLEAN_ENDS_LIMIT;
    storage?.setItem(UNCLEAN_ENDS_KEY, String(reached ? 0 : count));
    return reached;
  } catch {
    return false;
  }
}

export interface PluginPlatform {
  registry: PluginRegistry;
  /** The plugin commands for the application's command surfaces. */
  commands(): ReturnType<typeof pluginCommandsOf>;
  manager: PluginManager;
  watchdog: PluginWatchdog;
  /** Plugin status-bar items, registered by the plugin contexts. */
  statusItems: StatusItemList;
  /** The start-up load: folder sync, the retirement hook and `loadInstalled`. */
  startup(): Promise<LoadReport>;
}

export function nativePluginFs(invoke: Invoke): PluginFs {
  const files = nativeFiles(invoke);
  return {
    list: async (path) => (await files.listDir(path)).map((e) => ({ name: e.name, isDir: e.is_dir })),
    readText: (path) => files.readText(path),
    writeText: (path, text) => files.writeText(path, text),
    makeDir: (path) => files.makeDir(path),
    remove: (path) => files.remove(path),
  };
}

type PluginGlobals = { plugins?: PluginRegistry; __cmModules?: Record<string, unknown>; __pluginWatchdog?: unknown };

export function createPluginPlatform(host: PluginPlatformHost, fs: PluginFs | null = host.invoke ? nativePluginFs(host.invoke) : null): PluginPlatform {
  const win = host.window;
  const english = () => uiLanguage() !== 'zh';
  let manager: PluginManager | null = null;
  const registry = new PluginRegistry({
    hostApp: host.app,
    document: win.document,
    modules: compatModuleMap(win as unknown as { moment?: unknown }),
    data: { get: (key) => host.kv.get(key), set: (key, value) => host.kv.set(key, value) },
    setEnabled: (id, on) => manager!.setEnabled(id, on),
    notice: (text, timeout) => host.toast(text, { kind: 'info', ...(timeout !== undefined ? { timeout } : {}) }),
    language: () => uiLanguage(),
  });
  const folder = new PluginFolder(() => host.prefs().pluginFolder, fs && host.dataDir ? host.dataDir : null);
  manager = new PluginManager({
    registry,
    kv: host.kv,
    storage: host.storage,
    fs,
    folder,
    ...(host.ensureMoment ? { ensureMoment: host.ensureMoment } : {}),
  });
  const activity = new PluginActivity(nativeActivitySignal(win));
  registry.activity = activity;
  const watchdog = new PluginWatchdog({
    activity,
    now: () => Date.now(),
    clock: () => win.performance.now(),
    toast: (message, options) => host.toast(message, options),
    english,
    kv: host.kv,
    countSlowFrames: (settle, watch, slow) => countSlowFrames(win, settle, watch, slow),
    visible: () => win.document.visibilityState !== 'hidden',
    log: console,
  });
  const pm = manager;
  const actions: WatchdogActions = {
    getPluginInfo: async (id) => {
      const builtin = host.builtinInfo?.(id);
      if (builtin) return { name: builtin.name, builtin: true };
      const record = (await pm.list()).find((r) => r.id === id);
      return record ? { name: pluginDisplayName(record.manifest, uiLanguage()), builtin: false } : null;
    },
    disableThirdParty: async (id) => {
      await pm.setEnabled(id, false);
      await host.kv.set(autoDisabledKey(id), { at: Date.now() });
    },
    disableBuiltin: (id) => host.disableBuiltin?.(id),
    openPlugins: () => host.openPlugins(),
    resetTheme: () => host.resetTheme(),
    indexingActive: () => host.indexingActive(),
  };
  watchdog.setActions(actions);
  watchdog.setEnabled(host.prefs().perfWatchdog);

  const globals = win as unknown as PluginGlobals;
  globals.plugins = registry;
  globals.__cmModules = registry.moduleMapAlias;
  globals.__pluginWatchdog = {
    report: () => watchdog.report(),
    thresholds: (partial: Record<string, number> = {}) => watchdog.setThresholds(partial),
    themeJank: (theme: { themeId: string; themeName?: string }) =>
      watchdog.themeJank({ themeId: theme.themeId, themeName: theme.themeName ?? theme.themeId }),
  };

  const startup = async (): Promise<LoadReport> => {
    if (fs) {
      await pm.syncAppFolder().catch((error) => console.warn('[plugin-manager] 同步插件目录失败', error));
      await watchPluginFolder(host, pm, folder);
    }
    await host.beforeInstalledLoad?.().catch((error) => console.warn('[plugin-manager]', error));
    const frozenId = (await host.takePluginFreeze?.().catch(() => null)) ?? null;
    const requested = (await host.safeModeRequested?.().catch(() => false)) ?? false;
    if (frozenId) {
      const info = await actions.getPluginInfo(frozenId);
      pm.frozenPlugin = { id: frozenId, name: info?.name ?? frozenId, builtin: info?.builtin ?? false };
    }
    const unclean = uncleanEndsReached(host.storage, host.previousRunAbnormal?.() ?? false);
    const report = await pm.loadInstalled(frozenId ? 'freeze' : requested || unclean ? 'requested' : null);
    try {
      host.storage?.setItem(PLUGINS_RAN_KEY, report.loaded.length ? '1' : '0');
    } catch {
      // no record, no count
    }
    const frozen = pm.frozenPlugin;
    if (frozen) {
      const quotedName = english() ? `"${frozen.name}"` : `「${frozen.name}」`;
      const disable = frozen.builtin
        ? { label: pairText('停用', 'Disable'), run: () => void host.disableBuiltin?.(frozen.id) }
        : { label: pairText('停用插件', 'Disable plugin'), run: () => void pm.setEnabled(frozen.id, false).then(() => (pm.frozenPlugin = null)) };
      host.toast(
        pairText(`本次启动未加载第三方插件：上次窗口卡在${quotedName}的代码里`, `Community plugins are off for this start: the window froze inside ${quotedName} last time`),
        { kind: 'error', timeout: 15_000, action: disable },
      );
    } else if (report.safeMode) {
      host.toast(pairText('安全模式：本次启动未加载第三方插件', 'Safe mode: third-party plugins were not loaded this launch'), { kind: 'info', timeout: 8000 });
    } else {
      console.info('[plugin-manager] loaded', report.loaded, report.failed.length ? report.failed : '');
    }
    return report;
  };
  return { registry, manager: pm, watchdog, statusItems: new StatusItemList(), startup, commands: () => pluginCommandsOf(registry) };
}

/** Watches the plugin folder; 600 ms after the last change the enabled plugins reload. */
async function watchPluginFolder(host: PluginPlatformHost, manager: PluginManager, folder: PluginFolder): Promise<void> {
  const path = await folder.path();
  if (!path || !host.watchFolder) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  host.window.addEventListener(AUX_FS_EVENT, (event) => {
    const detail = (event as CustomEvent<{ kind?: unknown; root?: unknown }>).detail;
    if (detail?.kind !== 'plugins') return;
    // The folder may have been switched on the Plugins page since the watch began.
    void folder.path().then((current) => {
      if (typeof detail.root === 'string' && trimSlashes(detail.root) !== trimSlashes(current)) return;
      clearTimeout(timer);
      timer = setTimeout(() => void manager.reloadEnabled(), FOLDER_SETTLE_MS);
    });
  });
  host.watchFolder('plugins', path);
}
