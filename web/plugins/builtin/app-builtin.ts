// The built-in plugin host inside the application: its start-up, the surfaces tied to the
// plugins, the switch that stores the state, the folder overrides and their rescan.
import { EARLY_STATE_KEY } from '../../prefs';
import { pairText, uiLanguage } from '../../i18n/texts';
import type { VelkApp } from '../../shell/app';
import { pluginSecrets, type SecretSchema } from '../secrets';
import type { PluginPlatform } from '../manager/platform';
import type { SdkHostAdapter } from '../manager/native-loader';
import type { ScannedPlugin } from '../manager/folder';
import type { SettingField } from '../sdk/types';
import { pluginDisplayName } from '../manager/manifest';
import type { BuiltinPluginDefinition } from './definition';
import { BuiltinPluginHost } from './host';
import { FolderOverrides } from './overrides';
import { SurfaceRegistry } from './surfaces';
import { loadBuiltinPlugins } from './index';

export const STATE_KEY = 'builtin-plugins';
export { EARLY_STATE_KEY };

/** What the built-in host needs of the application beyond its public members. */
export interface BuiltinAppHost {
  kv: { get(key: string): Promise<unknown>; set(key: string, value: unknown): Promise<void> };
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  /** Adds an application command; the function removes it. */
  addCommand(id: string, title: string, run: () => unknown): () => void;
  runCommand(id: string): boolean;
  openPreferences(tab: string): void;
  reloadToolbars(): void;
  setFolderBrowserEnabled?(on: boolean): void;
  setSidenote(on: boolean): void;
  refreshEditor(): void;
  /** The plugin folder's scan (desktop only), for overrides. */
  scanPluginFolder?(): Promise<{ ok: boolean; plugins: ScannedPlugin[] }>;
  /** Asks for change notices of the plugin folder (the installed plugins may not have asked). */
  watchPluginFolder?(): void;
  /** The settings fields a plugin declared, for moving secrets into the keyring. */
  settingsSchema?(pluginId: string): SettingField[];
  migrateSecrets(schemas: SecretSchema[]): Promise<void>;
}

/** The surfaces of the built-in plugins, as the application registers them. */
export function registerSurfaces(surfaces: SurfaceRegistry, app: BuiltinAppHost): void {
  let outlineCommand: (() => void) | null = null;
  surfaces.register('velk.outline', {
    enable: () => {
      outlineCommand ??= app.addCommand('view.outlineFloat', pairText('浮动大纲', 'Floating Outline'), () => app.runCommand('velk.outline:toggle'));
    },
    disable: () => {
      outlineCommand?.();
      outlineCommand = null;
    },
  });
  let imageHostCommand: (() => void) | null = null;
  surfaces.register('image-host', {
    enable: () => {
      imageHostCommand ??= app.addCommand('imageHost.settings', pairText('图床设置…', 'Image Host Settings…'), () => app.openPreferences('Images'));
    },
    disable: () => {
      imageHostCommand?.();
      imageHostCommand = null;
    },
  });
  surfaces.register('velk.editing-toolbar', { enable: () => app.reloadToolbars(), disable: () => app.reloadToolbars() });
  surfaces.register('velk.folder-browser', {
    enable: () => app.setFolderBrowserEnabled?.(true),
    disable: () => app.setFolderBrowserEnabled?.(false),
  });
  surfaces.register('velk.sidenote', { enable: () => app.setSidenote(true), disable: () => app.setSidenote(false) });
}

export interface BuiltinStart {
  host: BuiltinPluginHost;
  surfaces: SurfaceRegistry;
  /** The application's switch: stores the whole state and refreshes the editor. */
  setEnabled(id: string, on: boolean): Promise<void>;
  rescanOverrides(): Promise<void>;
  /** The folder overrides (desktop only). */
  overrides: FolderOverrides | null;
}

/** Builds the host from the stored state and the plugin list, and wraps its switch. */
export function buildBuiltinHost(app: BuiltinAppHost, adapter: SdkHostAdapter, plugins: readonly BuiltinPluginDefinition[], stored: unknown, doc: Document): BuiltinStart {
  const surfaces = new SurfaceRegistry();
  registerSurfaces(surfaces, app);
  const host = new BuiltinPluginHost({ plugins, adapter, state: stored, surfaces });
  const writeEarly = () => {
    try {
      app.storage?.setItem(EARLY_STATE_KEY, JSON.stringify(host.enabledMap()));
    } catch {
      // early readers then fall back to their defaults
    }
  };
  writeEarly();
  const plainSetEnabled = host.setEnabled.bind(host);
  const setEnabled = async (id: string, on: boolean) => {
    await plainSetEnabled(id, on);
    writeEarly();
    try {
      await app.kv.set(STATE_KEY, host.stateSnapshot());
    } catch (error) {
      console.warn('[builtin] 保存开关失败', error);
    }
    app.refreshEditor();
  };
  host.setEnabled = setEnabled;
  const overrides = app.scanPluginFolder ? new FolderOverrides({ host, scan: app.scanPluginFolder, document: doc }) : null;
  return { host, surfaces, setEnabled, overrides, rescanOverrides: () => overrides?.apply() ?? Promise.resolve() };
}

/** The built-in plugins' start-up, after the plugin platform exists. */
export async function startBuiltinPlugins(adopt: (start: BuiltinStart) => void, platform: PluginPlatform, app: BuiltinAppHost, win: Window & typeof globalThis = window): Promise<BuiltinStart | null> {
  try {
    const [stored, plugins] = await Promise.all([app.kv.get(STATE_KEY).catch(() => null), loadBuiltinPlugins()]);
    const start = buildBuiltinHost(app, platform.registry.sdkHost!, plugins, stored, win.document);
    const { host } = start;
    adopt(start);
    app.reloadToolbars();
    app.setFolderBrowserEnabled?.(host.isEnabled('velk.folder-browser'));
    if (start.overrides) {
      app.watchPluginFolder?.();
      await start.overrides.apply();
      start.overrides.listen(win);
    }
    await host.startAll();
    app.refreshEditor();
    const schemas = host.list().map((entry) => ({
      pluginId: entry.manifest.id,
      pluginName: pluginDisplayName({ ...entry.manifest, nameI18n: { ...entry.manifest.nameI18n } }, uiLanguage()),
      fields: app.settingsSchema?.(entry.manifest.id) ?? [],
    }));
    await app.migrateSecrets(schemas);
    return start;
  } catch (error) {
    console.error('[builtin] 启动失败', error);
    return null;
  }
}

/** The application side of the host, over the application object. */
export function builtinAppHost(velk: VelkApp, platform: PluginPlatform, deps: {
  kv: BuiltinAppHost['kv'];
  storage: BuiltinAppHost['storage'];
  desktop: boolean;
  watchPluginFolder?: () => void;
}, win: Window & typeof globalThis): BuiltinAppHost {
  const app = velk as VelkApp & { setFolderBrowserEnabled?(on: boolean): void };
  const globals = win as unknown as { __sdkSettingsSchema?: (pluginId: string) => SettingField[] };
  return {
    kv: deps.kv,
    storage: deps.storage,
    addCommand: (id, title, run) => app.addSurfaceCommand(id, title, run),
    runCommand: (id) => app.run(id),
    openPreferences: (tab) => void app.openPreferences(tab),
    reloadToolbars: () => app.reloadToolbars(),
    ...(typeof app.setFolderBrowserEnabled === 'function' ? { setFolderBrowserEnabled: (on: boolean) => app.setFolderBrowserEnabled!(on) } : {}),
    setSidenote: (on) => {
      for (const pane of [app.workbench.pane, app.workbench.split?.pane]) pane?.editor.setSidenote(on);
    },
    refreshEditor: () => app.workbench.update(),
    ...(deps.desktop ? { scanPluginFolder: () => platform.manager.scanPluginFolderDetailed() } : {}),
    ...(deps.watchPluginFolder ? { watchPluginFolder: deps.watchPluginFolder } : {}),
    settingsSchema: (pluginId) => globals.__sdkSettingsSchema?.(pluginId) ?? [],
    migrateSecrets: (schemas) => pluginSecrets().migrateSecretSettings(schemas),
  };
}
