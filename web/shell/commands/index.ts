// The application command registry as the application object uses it.

import { keyFromEvent } from '../../prefs/keymap';
import { shortcutLabel } from '../../i18n/texts';
import type { CommandEntry } from '../../prefs/host';
import type { PluginCommand, RegistryHost } from './host';
import { commandMenuItem, menuItems, type IconChooser, type MenuItem, type MenuSpec } from './menus';
import { registerCommands } from './register';
import {
  CommandRegistry,
  type CommandAction,
  type CommandOptions,
  type CommandRecord,
  type KeymapHostHooks,
} from './registry';
import { bindGlobalEvents } from './routing';

export type { CommandState, RegistryHost, RegistryPlatform, PluginCommand, ThemeMenuEntry, RecentMenuEntry } from './host';
export type { CommandAction, CommandOptions, CommandRecord, KeymapHostHooks } from './registry';
export type { MenuItem, MenuSpec, IconChooser } from './menus';
export { CommandRegistry } from './registry';
export { editingAction } from './editing';
export { openShortcutSheet } from './shortcut-sheet';
export { registerCommands, notAvailableAction } from './register';
export { bindGlobalEvents } from './routing';

/** The registry members of the application object. */
export interface CommandMembers {
  /** Id → record, in registration order; `commands.delete(id)` removes one. */
  commands: Map<string, CommandRecord>;
  add(id: string, title: string, run: CommandAction, options?: CommandOptions): void;
  run(id: string): boolean;
  runFromToolbar(id: string): boolean;
  effectiveKey(id: string, defaultKey: string): string;
  effectiveKeys(id: string, defaultKey: string): string[];
  pluginCommands(): readonly PluginCommand[];
  applyKeymap(hooks?: KeymapHostHooks): Promise<void>;
  syncNativeMenu(): Promise<void>;
  customCommandFor(key: string): CommandEntry | undefined;
  suppressesDefault(key: string): boolean;
  matchesShortcut(keyOrEvent: string | KeyboardEvent, pluginId?: string): boolean;
  shortcut(name: string): boolean;
  syncPanelCommands(panels: readonly { id: string; name: string; open: () => unknown }[]): void;
  commandMenuItem(id: string, icon?: IconChooser, labelKey?: string, labelFallback?: string): MenuItem | undefined;
  menuItems(specs: readonly MenuSpec[], icon?: IconChooser): MenuItem[];
  /** Runs a `velk-action:` link; false when the target is no such link. */
  runActionLink(target: string): boolean;
  keyFromEvent(event: KeyboardEvent): string;
  shortcutLabel(key: string): string;
}

/** Binds the registry's operations as members for the application object. */
export function commandMembers(registry: CommandRegistry, host: RegistryHost): CommandMembers {
  return {
    commands: registry.map,
    add: (id, title, run, options) => void registry.add(id, title, run, options),
    run: (id) => registry.run(id),
    runFromToolbar: (id) => registry.runFromToolbar(id),
    effectiveKey: (id, defaultKey) => registry.effectiveKey(id, defaultKey),
    effectiveKeys: (id, defaultKey) => registry.effectiveKeys(id, defaultKey),
    pluginCommands: () => registry.pluginCommands(),
    applyKeymap: (hooks) => registry.applyKeymap(hooks),
    syncNativeMenu: () => registry.syncNativeMenu(),
    customCommandFor: (key) => registry.customCommandFor(key),
    suppressesDefault: (key) => registry.suppressesDefault(key),
    matchesShortcut: (keyOrEvent, pluginId) => registry.matchesShortcut(keyOrEvent, pluginId),
    shortcut: (name) => registry.shortcut(name),
    syncPanelCommands: (panels) => registry.syncPanelCommands(panels),
    commandMenuItem: (id, icon, labelKey, labelFallback) => commandMenuItem(registry, host, id, icon, labelKey, labelFallback),
    menuItems: (specs, icon) => menuItems(registry, host, specs, icon),
    runActionLink: (target) => registry.runActionLink(target),
    keyFromEvent: (event) => keyFromEvent(event, host.platform.apple),
    shortcutLabel: (key) => shortcutLabel(key, host.platform.apple),
  };
}

export interface InstalledCommands {
  registry: CommandRegistry;
  members: CommandMembers;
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
export function installCommands(host: RegistryHost): InstalledCommands {
  const registry = new CommandRegistry(host);
  const ready = registerCommands(registry, host);
  const unbind = bindGlobalEvents(registry, host);
  return { registry, members: commandMembers(registry, host), ready, unbind };
}
