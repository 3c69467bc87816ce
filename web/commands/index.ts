// The application command registry as the application object uses it.

import type { RegistryHost } from './host';
import { registerCommands } from './register';
import { CommandRegistry } from './registry';
import { bindGlobalEvents } from './routing';

export type { CommandState, RegistryHost, RegistryPlatform, PluginCommand, ThemeMenuEntry, RecentMenuEntry } from './host';
export type { CommandAction, CommandOptions, CommandRecord, KeymapHostHooks } from './registry';
export type { MenuItem, MenuSpec, IconChooser } from './menus';
export { CommandRegistry } from './registry';
export { commandMenuItem, menuItems } from './menus';
export { editingAction } from './editing';
export { openShortcutSheet } from './shortcut-sheet';
export { registerCommands } from './register';
export { bindGlobalEvents } from './routing';

export interface InstalledCommands {
  registry: CommandRegistry;
  /** Settles once the native menu has its keys (a refusal is only logged). */
  ready: Promise<void>;
  /** Removes the page's input listeners. */
  unbind: () => void;
}

/**
 * Creates the registry, registers every command and installs the page's
 * input listeners. Called once while the application object starts, after
 * the window layout exists.
 */
export function installCommands(host: RegistryHost, registry: CommandRegistry = new CommandRegistry(host)): InstalledCommands {
  const ready = registerCommands(registry, host);
  const unbind = bindGlobalEvents(registry, host);
  return { registry, ready, unbind };
}
export { openDialog } from './dialog';
export { type BlockKind } from './host';
export { isUnboundAction } from './register';
