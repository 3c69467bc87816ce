// A registry host for tests: records toasts, usage and diagnostics entries.

import type { CommandState, PluginCommand, RegistryHost, RegistryPlatform, ToastOptions } from './host';

export const LINUX_DESKTOP: RegistryPlatform = { nativeShell: true, desktopApp: true, linux: true, apple: false, mobile: false };
export const BROWSER: RegistryPlatform = { nativeShell: false, desktopApp: false, linux: false, apple: false, mobile: false };
export const MAC_DESKTOP: RegistryPlatform = { nativeShell: true, desktopApp: true, linux: false, apple: true, mobile: false };

export interface TestHost extends RegistryHost {
  toasts: { message: string; options?: ToastOptions }[];
  usage: { event: string; fields: Record<string, unknown> }[];
  diagnostics: { kind: string; command: string; ms: number; ok: boolean }[];
  invoked: { cmd: string; args?: Record<string, unknown> }[];
  keymapValue: Record<string, unknown>;
  plugins: PluginCommand[];
  state: CommandState;
}

export function testHost(platform: RegistryPlatform = LINUX_DESKTOP, extra: Partial<RegistryHost> = {}): TestHost {
  const host: TestHost = {
    platform,
    toasts: [],
    usage: [],
    diagnostics: [],
    invoked: [],
    keymapValue: {},
    plugins: [],
    state: {},
    toast(message, options) {
      host.toasts.push({ message, ...(options ? { options } : {}) });
    },
    keymap: () => host.keymapValue,
    pluginCommands: () => host.plugins,
    noteUsage(event, fields) {
      host.usage.push({ event, fields });
    },
    noteCommand(entry) {
      host.diagnostics.push(entry);
    },
    invoke: async (cmd, args) => {
      host.invoked.push({ cmd, ...(args ? { args } : {}) });
      return null;
    },
    ...extra,
  };
  return host;
}
