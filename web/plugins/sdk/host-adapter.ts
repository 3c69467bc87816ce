// The application's host adapter for plugin contexts (`window.plugins.sdkHost`): it maps
// each operation a plugin context needs onto the application object and its subsystems.
// Each part of the host is built by its own module under host/; this one composes them.
import { uiLanguage } from '../../i18n/texts';
import { kv } from '../../workspace';
import type { VelkApp } from '../../shell/app';
import type { PluginRegistry } from '../manager/registry';
import type { SdkHostAdapter } from '../manager/native-loader';
import { StatusItemList } from './status-items';
import { createPluginContext, installSdkGlobals } from './context';
import type { SdkHost } from './types';
import { activeHost } from './host/active';
import { trackActiveDocument } from './host/active-events';
import { editorHost } from './host/editor';
import { filesHost } from './host/files';
import { indexHost } from './host/meta';
import { createHostScope } from './host/scope';
import { settingsHost } from './host/settings';
import { uiHost } from './host/ui';
import { pluginViews } from './host/views';
import { tabsHost, workspacesHost } from './host/workspaces';
import './sdk.css';

export { linkGraph } from './host/meta';
export { applyToolbarSettings, pluginPreferences, PLUGIN_PREFERENCE_KEYS } from './host/settings';

export interface AppSdkHostExtras {
  measure?: SdkHost['measure'];
  http?: SdkHost['http'];
  tools?: SdkHost['tools'];
  declareNetwork?: SdkHost['declareNetwork'];
  revokeNetwork?: SdkHost['revokeNetwork'];
  declareTools?: SdkHost['declareTools'];
  revokeTools?: SdkHost['revokeTools'];
  /** The application's status-item list, where plugin status-bar items are registered. */
  statusItems?: StatusItemList;
}

/** Builds the application's host adapter and the page-wide SDK entry points. */
export function createAppSdkHost(app: VelkApp, registry: PluginRegistry, extras: AppSdkHostExtras = {}, win: Window & typeof globalThis = window): { host: SdkHost; adapter: SdkHostAdapter } {
  const scope = createHostScope(app, registry, win);
  // Another document shown: the plugin view in front of the editor steps back.
  const events = trackActiveDocument(scope, () => views.deactivate());
  const files = filesHost(scope);
  const views = pluginViews(scope);
  const ui = uiHost(scope, extras.statusItems ?? new StatusItemList());
  const workspaces = workspacesHost(scope);

  const host: SdkHost = {
    language: () => (uiLanguage() === 'zh' ? 'zh' : 'en'),
    kv: { get: (key) => kv.get(key), set: (key, value) => kv.set(key, value), delete: (key) => kv.delete(key), keys: (prefix) => kv.keys(prefix) },
    ...(extras.measure ? { measure: extras.measure } : {}),
    log: console,
    document: scope.doc,
    ...files,
    active: activeHost(scope, events),
    editor: editorHost(scope, events),
    ...indexHost(scope),
    ui,
    workspaces,
    tabs: tabsHost(scope, events),
    views,
    ...settingsHost(scope),
    ...(extras.http ? { http: extras.http } : {}),
    ...(extras.tools ? { tools: extras.tools } : {}),
    ...(extras.declareNetwork ? { declareNetwork: extras.declareNetwork } : {}),
    ...(extras.revokeNetwork ? { revokeNetwork: extras.revokeNetwork } : {}),
    ...(extras.declareTools ? { declareTools: extras.declareTools } : {}),
    ...(extras.revokeTools ? { revokeTools: extras.revokeTools } : {}),
  };
  installSdkGlobals(host, win as unknown as Record<string, unknown>);
  const adapter: SdkHostAdapter = { createPluginContext: (manifest) => createPluginContext(manifest, host) };
  return { host, adapter };
}
