// The SDK's state shared by every plugin of the page: services, settings schemas, editor
// menu items, code-block renderers and editor extensions.
import type { Extension } from '@codemirror/state';
import { ServiceRegistry } from '../services';
import type { SdkHost, SettingField } from '../types';

export interface MenuEntry {
  pluginId: string;
  label: string;
  icon?: string;
  when: string;
  enabled?: () => boolean;
  run: () => unknown;
}

export interface SdkPage {
  services: ServiceRegistry;
  schemas: Map<string, SettingField[]>;
  names: Map<string, string>;
  settingsListeners: Set<(pluginId: string) => void>;
  menuItems: MenuEntry[];
  codeBlocks: Map<string, unknown>;
  extensions: Map<string, Extension[]>;
  /** Secret values kept for this page only when no secret store exists. */
  memorySecrets: Map<string, Map<string, string>>;
  /** The last settings write of each plugin: writes run one after another. */
  settingsWrites: Map<string, Promise<void>>;
}

const pages = new WeakMap<SdkHost, SdkPage>();

export function sdkPage(host: SdkHost, globals?: Record<string, unknown>): SdkPage {
  let page = pages.get(host);
  if (!page) {
    const store = globals ?? (globalThis as unknown as Record<string, unknown>);
    const codeBlocks = store.__sdkCodeBlocks instanceof Map ? (store.__sdkCodeBlocks as Map<string, unknown>) : new Map<string, unknown>();
    store.__sdkCodeBlocks = codeBlocks;
    page = {
      services: new ServiceRegistry(host.log ?? console),
      schemas: new Map(),
      names: new Map(),
      settingsListeners: new Set(),
      menuItems: [],
      codeBlocks,
      extensions: new Map(),
      memorySecrets: new Map(),
      settingsWrites: new Map(),
    };
    pages.set(host, page);
  }
  return page;
}
