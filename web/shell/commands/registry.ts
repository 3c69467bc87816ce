// The one application command registry. Menus, toolbars, the palette, keys,
// native menu events and `velk-action:` links all start commands by id
// through `run`.

import type { CommandEntry, CommandRegistry as KeymapRegistry, KeymapHost } from '../../prefs/host';
import { pairText, uiText } from '../../i18n/texts';
import {
  applyKeymap,
  customCommandFor,
  effectiveKey,
  effectiveKeys,
  matchesShortcut,
  runEditorShortcut,
  suppressesDefault,
  syncNativeMenu,
} from '../../prefs/keymap';
import type { PluginCommand, RegistryHost } from './host';

/** What a command does; may finish later (a promise). */
export type CommandAction = () => unknown;

/** Neighbours told about new keys (the registry adds the native call itself). */
export type KeymapHostHooks = Omit<KeymapHost, 'invoke'>;

export interface CommandOptions {
  /** Default key in key notation. */
  key?: string;
  /** Fixed extra keys: always trigger the command, never remapped. */
  altKeys?: readonly string[];
  enabled?: () => boolean;
  visible?: () => boolean;
  checked?: () => boolean;
  danger?: boolean;
}

export interface CommandRecord extends CommandEntry {
  run: CommandAction;
  checked?: () => boolean;
  danger?: boolean;
}

/** Slow commands are recorded apart by the diagnostics recorder. */
export const SLOW_COMMAND_MS = 200;
const USAGE_ID_LIMIT = 80;
const ERROR_TOAST_MS = 5000;

// Toolbar buttons on phones that leave the focus on the toolbar even with an
// empty selection.
const TOOLBAR_KEEPS_FOCUS = new Set(['edit.undo', 'edit.redo', 'fmt.highlight', 'fmt.imageLocal']);

function isAbort(error: unknown): boolean {
  if (typeof error !== 'object' || error === null) return false;
  const { name, message } = error as { name?: unknown; message?: unknown };
  return name === 'AbortError' && typeof message === 'string' && /abort/i.test(message);
}

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message || String(error);
  if (typeof error === 'string') return error;
  return String(error);
}

function isThenable(value: unknown): value is PromiseLike<unknown> {
  return (typeof value === 'object' || typeof value === 'function') && value !== null && typeof (value as { then?: unknown }).then === 'function';
}

export class CommandRegistry implements KeymapRegistry {
  /** Id → record, in registration order (the application's `commands`). */
  readonly map = new Map<string, CommandRecord>();
  /** True while a toolbar-started command runs and the toolbar keeps the focus. */
  keepToolbarFocus = false;
  private readonly host: RegistryHost;

  constructor(host: RegistryHost) {
    this.host = host;
  }

  get apple(): boolean {
    return this.host.platform.apple;
  }

  /** Registers a command; an id added again replaces the record in place. */
  add(id: string, label: string, run: CommandAction, options: CommandOptions = {}): CommandRecord {
    const defaultKey = options.key ?? '';
    const keys = this.effectiveKeys(id, defaultKey);
    const record: CommandRecord = {
      id,
      label,
      run,
      defaultKey,
      keys,
      key: keys[0] ?? '',
      ...(options.altKeys?.length ? { altKeys: [...options.altKeys] } : {}),
      ...(options.enabled ? { enabled: options.enabled } : {}),
      ...(options.visible ? { visible: options.visible } : {}),
      ...(options.checked ? { checked: options.checked } : {}),
      ...(options.danger ? { danger: true } : {}),
    };
    this.map.set(id, record);
    return record;
  }

  /** Gives a registered command a new action, keeping its keys and conditions. */
  setAction(id: string, run: CommandAction): boolean {
    const record = this.map.get(id);
    if (!record) return false;
    record.run = run;
    return true;
  }

  delete(id: string): boolean {
    return this.map.delete(id);
  }

  commands(): IterableIterator<CommandRecord> {
    return this.map.values();
  }

  get(id: string): CommandRecord | undefined {
    return this.map.get(id);
  }

  has(id: string): boolean {
    return this.map.has(id);
  }

  pluginCommands(): readonly PluginCommand[] {
    try {
      return this.host.pluginCommands?.() ?? [];
    } catch (error) {
      console.warn('[commands] plugin commands', error);
      return [];
    }
  }

  /** The displayed title: the text table's entry under the id, else the registered title. */
  title(id: string): string {
    const record = this.map.get(id);
    if (!record) return id;
    return uiText(id, record.label);
  }

  effectiveKeys(id: string, defaultKey: string): string[] {
    return effectiveKeys(this.host.keymap(), id, defaultKey);
  }

  effectiveKey(id: string, defaultKey: string): string {
    return effectiveKey(this.host.keymap(), id, defaultKey);
  }

  customCommandFor(key: string): CommandEntry | undefined {
    return customCommandFor(this, this.host.keymap(), key);
  }

  suppressesDefault(key: string): boolean {
    return suppressesDefault(this, this.host.keymap(), key);
  }

  /** Whether a key (text or event) is taken; a plugin's own hotkeys do not count. */
  matchesShortcut(keyOrEvent: string | KeyboardEvent, pluginId?: string): boolean {
    return matchesShortcut(this, this.host.keymap(), keyOrEvent, pluginId, this.apple);
  }

  /** New keys everywhere after a keymap change. */
  applyKeymap(hooks: KeymapHostHooks = {}): Promise<void> {
    const invoke = this.nativeInvoke();
    return applyKeymap(this, this.host.keymap(), invoke ? { ...hooks, invoke } : hooks);
  }

  /** Sends every command's first key to the native menu (desktop only). */
  syncNativeMenu(): Promise<void> {
    return syncNativeMenu(this, this.nativeInvoke());
  }

  /** An editor shortcut name (`save`, `cycleList`, …); false lets the key pass. */
  shortcut(name: string): boolean {
    return runEditorShortcut(this, this.host.keymap(), name);
  }

  private nativeInvoke() {
    return this.host.platform.desktopApp ? this.host.invoke : undefined;
  }

  /**
   * Starts a command: a registry command when it exists and is enabled, else
   * a plugin command with this id. True when something was started.
   */
  run(id: string): boolean {
    const started = performance.now();
    const record = this.map.get(id);
    let action: CommandAction;
    if (!record || record.enabled?.() === false) {
      const plugin = this.pluginCommands().find((command) => command.id === id && (command.callback || command.checkCallback));
      if (!plugin) return false;
      action = () => runPluginCommand(plugin);
    } else {
      action = record.run;
    }
    this.closePopupMenu();
    let result: unknown;
    try {
      result = action();
    } catch (error) {
      this.recordUse(id, started, false);
      this.reportError(error);
      return true;
    }
    if (isThenable(result)) {
      result.then(undefined, (error: unknown) => {
        this.noteUsage('command_error', { command: id.slice(0, USAGE_ID_LIMIT) });
        this.reportError(error);
      });
    }
    this.recordUse(id, started, true);
    return true;
  }

  /** `run` for toolbar buttons: on phones the toolbar may keep the focus. */
  runFromToolbar(id: string): boolean {
    const previous = this.keepToolbarFocus;
    this.keepToolbarFocus = this.toolbarKeepsFocus(id);
    try {
      return this.run(id);
    } finally {
      this.keepToolbarFocus = previous;
    }
  }

  private toolbarKeepsFocus(id: string): boolean {
    const { host } = this;
    if (!host.platform.mobile || host.keyboardOpen?.()) return false;
    return host.selectionEmpty?.() === false || TOOLBAR_KEEPS_FOCUS.has(id);
  }

  /** Reports a command failure: logged, and shown unless it was an abort. */
  reportError(error: unknown): void {
    console.error('[commands]', error);
    if (isAbort(error)) return;
    this.host.toast(errorMessage(error), { kind: 'error', timeout: ERROR_TOAST_MS });
  }

  /**
   * Runs the command a `velk-action:` link names. Answers false when the
   * target is no such link.
   */
  runActionLink(target: string): boolean {
    const match = /^velk-action:/i.exec(target);
    if (!match) return false;
    const raw = target.slice(match[0].length);
    let id: string;
    try {
      id = decodeURIComponent(raw).trim();
    } catch {
      id = raw.trim();
    }
    const record = this.map.get(id);
    if (!record && !this.pluginCommands().some((command) => command.id === id && (command.callback || command.checkCallback))) {
      this.host.toast(pairText('这个操作不可用', "That action isn't available"), { kind: 'error' });
      return true;
    }
    if (record && record.enabled?.() === false) {
      this.host.toast(pairText('当前状态下不可用', "That action isn't available right now"), { kind: 'error' });
      return true;
    }
    this.run(id);
    return true;
  }

  /**
   * Follows the right panel's list of panels: `panel.` ids of panels that are
   * gone are removed, every current panel gets one.
   */
  syncPanelCommands(panels: readonly { id: string; name: string; open: () => unknown }[]): void {
    const wanted = new Set(panels.map((panel) => `panel.${panel.id}`));
    for (const id of [...this.map.keys()]) {
      if (id.startsWith('panel.') && !wanted.has(id)) this.map.delete(id);
    }
    for (const panel of panels) this.add(`panel.${panel.id}`, panel.name, () => panel.open());
  }

  private closePopupMenu(): void {
    try {
      this.host.closePopupMenu?.();
    } catch (error) {
      console.warn('[commands] close menu', error);
    }
  }

  private noteUsage(event: string, fields: Record<string, unknown>): void {
    try {
      this.host.noteUsage?.(event, fields);
    } catch (error) {
      console.warn('[usage]', error);
    }
  }

  private recordUse(id: string, started: number, ok: boolean): void {
    const ms = Math.max(0, Math.round(performance.now() - started));
    this.noteUsage('command_used', { command: id.slice(0, USAGE_ID_LIMIT), ok, ms });
    try {
      this.host.noteCommand?.({ kind: ms >= SLOW_COMMAND_MS ? 'slow-command' : 'command', command: id, ms, ok });
    } catch (error) {
      console.warn('[diag]', error);
    }
  }
}

/** A plugin command with only a check-callback runs when it answers yes to "checking". */
function runPluginCommand(command: PluginCommand): unknown {
  if (command.callback) return command.callback();
  if (!command.checkCallback) return undefined;
  if (!command.checkCallback(true)) return undefined;
  return command.checkCallback(false);
}
