// The plugin context: everything a plugin may do, checked against the permissions of its
// manifest, with every registration remembered so that disposing the context undoes it.
// Each area of the context is built by its own module under context/; this one composes
// them and offers the page-wide entry points.
import { isPlainObject } from '../../platform/decode';
import { renderSettingsForm } from './settings-form';
import type { ContextOptions, SdkHost, SdkManifest } from './types';
import { activeMembers } from './context/active';
import { editorMembers } from './context/editor';
import { eventsMembers, lifecycleMembers } from './context/events';
import { i18nMembers } from './context/i18n';
import { imagesMembers, markdownMembers } from './context/markdown';
import { metaMembers } from './context/meta';
import { networkMembers } from './context/network';
import { sdkPage } from './context/page';
import { createScope, unsupported, type VelkPluginContext } from './context/scope';
import { searchMembers } from './context/search';
import { servicesMembers } from './context/services';
import { readSettings, settingsMembers, writeSettings } from './context/settings';
import { storageAt } from './context/storage';
import { themeMembers } from './context/theme';
import { timersMembers } from './context/timers';
import { uiMembers } from './context/ui';
import { vaultAccess, vaultMembers } from './context/vault';
import { dailyMembers, openFileMember, tabsMembers, viewsMembers, workspaceMembers } from './context/workspace';

export { changeSource, normalizeChanges, type TextChange } from './context/active';
export { translate } from './context/i18n';
export { sdkPage, type SdkPage } from './context/page';
export { grantedPermissions, unsupported, type VelkPluginContext } from './context/scope';
export { readSettings, writeSettings } from './context/settings';

export interface PluginContextHandle {
  context: VelkPluginContext;
  dispose(): Promise<void>;
}

export function createPluginContext(manifest: SdkManifest, host: SdkHost, options: ContextOptions = {}): PluginContextHandle {
  const handle = createScope(manifest, host, options);
  const { scope } = handle;
  // The vault's access comes first: its file watch is the first registration undone last.
  const access = vaultAccess(scope);
  const network = networkMembers(scope);
  const events = eventsMembers(scope);
  const timers = timersMembers(scope);
  const context: VelkPluginContext = {
    manifest: { ...manifest },
    i18n: i18nMembers(host),
    vault: vaultMembers(scope, access),
    active: activeMembers(scope),
    editor: editorMembers(scope),
    meta: metaMembers(scope),
    search: searchMembers(scope, access),
    services: servicesMembers(scope),
    daily: dailyMembers(scope),
    images: imagesMembers(scope),
    markdown: markdownMembers(scope),
    ui: uiMembers(scope),
    settings: settingsMembers(scope),
    storage: storageAt(host, `plugin-state:${scope.pluginId}:`),
    http: network.http,
    tools: network.tools,
    events: events.events,
    lifecycle: lifecycleMembers(scope),
    theme: themeMembers(scope),
    timers: timers.timers,
    workspace: workspaceMembers(scope),
    tabs: tabsMembers(scope),
    views: viewsMembers(scope),
    openFile: openFileMember(scope),
    onDispose: (fn: unknown) => scope.own(scope.callable(fn, 'disposer')),
  };
  handle.setContext(context);
  // Declarations for the native side; their revocation is undone with the rest.
  network.declare();

  const dispose = async () => {
    if (handle.isDisposed()) return;
    handle.markDisposed();
    handle.abort.abort();
    try {
      await host.revokeTools?.(scope.pluginId);
    } catch (error) {
      scope.log.error('[sdk] revoke tools', error);
    }
    timers.clearAll();
    await handle.undoAll();
    events.clear();
  };
  return { context, dispose };
}

/** The page-wide entry points other parts of the page (plugin manager, menus) use. */
export function installSdkGlobals(host: SdkHost, win: Record<string, unknown>): void {
  const page = sdkPage(host, win);
  const notice = (text: string, kind: 'info' | 'success' | 'error') => host.ui?.notice(text, { kind, timeout: 4000 });
  const pair = (zh: string, en: string) => (host.language() === 'zh' ? zh : en);
  win.__velkSdkContext = (manifest: SdkManifest, options?: ContextOptions) => createPluginContext(manifest, host, options);
  win.__sdkSettingsSchema = (pluginId: string) => [...(page.schemas.get(pluginId) ?? [])];
  win.__sdkSettingWrite = (pluginId: string, values: Record<string, unknown>) => writeSettings(host, page, pluginId, isPlainObject(values) ? values : {}, true);
  win.__sdkOpenSettings = async (pluginId: string) => {
    const fields = page.schemas.get(pluginId) ?? [];
    if (!fields.length) {
      notice('该插件没有声明设置项', 'info');
      return false;
    }
    if (!host.settingsDialog) throw unsupported('设置表单');
    const values = await host.settingsDialog(page.names.get(pluginId) ?? pluginId, fields, await readSettings(host, page, pluginId));
    if (!values) return false;
    await writeSettings(host, page, pluginId, values, true);
    notice('已保存插件设置', 'success');
    return true;
  };
  win.__sdkSettingsInto = async (pluginId: string, element: HTMLElement) => {
    const doc = element.ownerDocument;
    const form = renderSettingsForm(page.schemas.get(pluginId) ?? [], await readSettings(host, page, pluginId), {
      document: doc,
      onChange: (key, values) => {
        writeSettings(host, page, pluginId, { [key]: values[key] }, true).catch((error) => notice(error instanceof Error ? error.message : String(error), 'error'));
      },
      onError: (error) => notice(error instanceof Error ? error.message : String(error), 'error'),
    });
    const note = doc.createElement('div');
    note.className = 'sdk-settings-note';
    note.textContent = pair('修改后自动保存。', 'Changes are saved automatically.');
    element.replaceChildren(form.element, note);
    return form;
  };
  win.__sdkMenuItems = (hasSelection: boolean) =>
    page.menuItems
      .filter((item) => (item.when === 'editor' || hasSelection) && (item.enabled ? safeEnabled(item.enabled) : true))
      .map((item) => ({ pluginId: item.pluginId, label: item.label, icon: item.icon, run: item.run }));
}

function safeEnabled(enabled: () => boolean): boolean {
  try {
    return enabled() !== false;
  } catch {
    return false;
  }
}
