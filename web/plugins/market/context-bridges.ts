// What the Plugins page takes from the plugin context once it is loaded: the settings channel
// and the network and external-tool grants. Each is looked up when used, so the page works
// (without them) before the context exists.
import { pairText } from '../../i18n/texts';
import type { PluginGrants } from './plugin-detail';
import type { SettingTabLike, SettingsChannel } from './plugin-settings';

type ContextGlobals = {
  __sdkSettingsSchema?: (id: string) => unknown;
  __sdkSettingsInto?: (id: string, element: HTMLElement) => unknown;
  __sdkOpenSettings?: (id: string) => void;
  __velkPluginNet?: { list?(id: string): string[] | Promise<string[]>; set?(id: string, patterns: string[]): unknown };
  plugins?: { settingTabs?: { pluginId: string; tab: unknown }[] };
};

/** The setting tabs a compatibility plugin added (`addSettingTab`), in order. */
function settingTabsOf(g: ContextGlobals, id: string): SettingTabLike[] {
  const tabs = Array.isArray(g.plugins?.settingTabs) ? g.plugins!.settingTabs! : [];
  return tabs
    .filter((t) => t.pluginId === id)
    .map((t) => t.tab as SettingTabLike)
    .filter((tab) => tab && tab.containerEl instanceof HTMLElement && typeof tab.display === 'function');
}

/** The plugin context's settings channel, when the context has published it. */
export function settingsChannel(win: Window): SettingsChannel | null {
  const g = win as unknown as ContextGlobals;
  const tabs = (id: string) => settingTabsOf(g, id);
  if (typeof g.__sdkSettingsSchema !== 'function') return g.plugins ? { schema: () => [], tabs } : null;
  const schema = g.__sdkSettingsSchema;
  const into = g.__sdkSettingsInto;
  const open = g.__sdkOpenSettings;
  return {
    schema: (id) => schema(id),
    tabs,
    ...(typeof into === 'function' ? { into: (id: string, element: HTMLElement) => into(id, element) } : {}),
    ...(typeof open === 'function' ? { open: (id: string) => open(id) } : {}),
  };
}

// The tool grants live with the plugin context's external tools, which may not be built in.
const toolModules = import.meta.glob<{ revokeToolGrants?: (id: string) => unknown }>(['../sdk/tools*.ts', '!../sdk/*.test.ts']);

export async function toolGrantRevoker(): Promise<((id: string) => unknown) | null> {
  for (const load of Object.values(toolModules)) {
    const revoke = (await load().catch(() => null))?.revokeToolGrants;
    if (typeof revoke === 'function') return revoke;
  }
  return null;
}

type Revoker = () => Promise<((id: string) => unknown) | null>;

/**
 * The network grants of `window.__velkPluginNet` and, where the external tools are built in,
 * the revocation of tool grants.
 */
export function pluginGrants(win: Window, revoker: Revoker | null = Object.keys(toolModules).length ? toolGrantRevoker : null): PluginGrants {
  const net = (win as unknown as ContextGlobals).__velkPluginNet;
  const grants: PluginGrants = {};
  if (revoker) {
    grants.revokeTools = async (id) => {
      const revoke = await revoker();
      if (!revoke) throw new Error(pairText('外部工具模块没有加载。', 'The external tools module is not loaded.'));
      await revoke(id);
    };
  }
  if (net && typeof net.list === 'function') grants.networkList = (id) => net.list!(id);
  if (net && typeof net.set === 'function') grants.networkSet = (id, patterns) => net.set!(id, patterns);
  return grants;
}
