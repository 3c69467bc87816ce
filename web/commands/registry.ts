// The one application command registry. Menus, toolbars, the palette, keys,
// native menu events and `velk-action:` links all start commands by id
// through `run`.

import { callNative } from '../platform/commands';
import { pairText, uiText } from '../i18n/texts';
import { effectiveKey, effectiveKeys, keyFromEvent, keymapKeys, normalizeKey } from '../prefs';
import type { WindowReach } from './catalog';
import { BUILT_IN_BINDINGS, EDITOR_SHORTCUTS } from './editor-shortcuts';
import type { PluginCommand, RegistryHost } from './host';

/** What a command does; may finish later (a promise). */
export type CommandAction = () => unknown;

/** Neighbours told about new keys. */
export interface KeymapHostHooks {
  /** The find panel's next and previous keys. */
  setFindKeys?(next: readonly string[], previous: readonly string[]): void;
  renderMenuBar?(): void;
}

export interface CommandOptions {
  /** Default key in key notation. */
  key?: string;
  /** Fixed extra keys: always trigger the command, never remapped. */
  altKeys?: readonly string[];
  /** The keys also work inside editors, ahead of the editor's own bindings. */
  priority?: boolean;
  /** The keys work in the desktop app from anywhere outside dialogs and fields. */
  window?: WindowReach;
  enabled?: () => boolean;
  visible?: () => boolean;
  checked?: () => boolean;
  danger?: boolean;
}

export interface CommandRecord {
  id: string;
  /** English title (the text table holds the translation under `id`). */
  label: string;
  run: CommandAction;
  /** Default key in key notation, empty when none. */
  defaultKey: string;
  /** Effective keys: the user's keymap entry, else the default key. */
  keys: string[];
  /** First effective key, or empty. */
  key: string;
  altKeys?: readonly string[];
  priority?: true;
  window?: WindowReach;
  enabled?: () => boolean;
  visible?: () => boolean;
  checked?: () => boolean;
  danger?: boolean;
}

/** Whether a key (in key notation) is one of the command's keys or fixed extra keys. */
export function commandHasKey(record: CommandRecord, key: string): boolean {
  return [record.key, ...record.keys, ...(record.altKeys ?? [])].some((k) => k !== '' && normalizeKey(k) === key);
}

const FIND_NEXT_DEFAULT = 'Mod-g';
const FIND_PREVIOUS_DEFAULT = 'Mod-Shift-g';

// Tab keys are taken even though no command carries them.
const TAB_KEYS = new Set([
  'Mod-Tab',
  ...Array.from({ length: 9 }, (_, i) => `Mod-${i + 1}`),
  ...Array.from({ length: 9 }, (_, i) => `Alt-${i + 1}`),
]);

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

export class CommandRegistry {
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
      ...(options.priority ? { priority: true as const } : {}),
      ...(options.window ? { window: options.window } : {}),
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

  /** The first command whose keymap entry (not its default) holds the key. */
  customCommandFor(key: string): CommandRecord | undefined {
    const wanted = normalizeKey(key);
    if (!wanted) return undefined;
    const keymap = this.host.keymap();
    for (const record of this.map.values()) {
      if (keymapKeys(keymap, record.id)?.includes(wanted)) return record;
    }
    return undefined;
  }

  /**
   * True when the key is some command's default key that the user moved away:
   * the command has a keymap entry with at least one key, none of them this one.
   */
  suppressesDefault(key: string): boolean {
    const wanted = normalizeKey(key);
    if (!wanted) return false;
    const keymap = this.host.keymap();
    for (const record of this.map.values()) {
      if (!record.defaultKey || normalizeKey(record.defaultKey) !== wanted) continue;
      const custom = keymapKeys(keymap, record.id);
      if (custom && custom.length > 0 && !custom.includes(wanted)) return true;
    }
    return false;
  }

  /** Whether a key (text or event) is taken; a plugin's own hotkeys do not count. */
  matchesShortcut(keyOrEvent: string | KeyboardEvent, pluginId?: string): boolean {
    const key = typeof keyOrEvent === 'string' ? normalizeKey(keyOrEvent) : keyFromEvent(keyOrEvent, this.apple);
    if (!key) return false;
    for (const record of this.map.values()) if (commandHasKey(record, key)) return true;
    const own = pluginId ? `${pluginId}:` : undefined;
    for (const command of this.pluginCommands()) {
      if (own && command.id.startsWith(own)) continue;
      if (command.hotkey && normalizeKey(command.hotkey) === key) return true;
    }
    return this.suppressesDefault(key) || TAB_KEYS.has(key);
  }

  /** New keys everywhere after a keymap change: records, the find panel, the menu bar, the native menu. */
  applyKeymap(hooks: KeymapHostHooks = {}): Promise<void> {
    for (const record of this.map.values()) {
      record.keys = this.effectiveKeys(record.id, record.defaultKey);
      record.key = record.keys[0] ?? '';
    }
    const defaultOf = (id: string, fallback: string) => this.map.get(id)?.defaultKey || fallback;
    hooks.setFindKeys?.(
      this.effectiveKeys('edit.findNext', defaultOf('edit.findNext', FIND_NEXT_DEFAULT)),
      this.effectiveKeys('edit.findPrevious', defaultOf('edit.findPrevious', FIND_PREVIOUS_DEFAULT)),
    );
    hooks.renderMenuBar?.();
    return this.syncNativeMenu();
  }

  /** Sends every command's first key to the native menu (desktop only); a refusal is logged. */
  async syncNativeMenu(): Promise<void> {
    const invoke = this.host.platform.desktopApp ? this.host.invoke : undefined;
    if (!invoke) return;
    const shortcuts: Record<string, string> = {};
    for (const record of this.map.values()) shortcuts[record.id] = record.key || '';
    try {
      await callNative(invoke, 'set_menu_shortcuts', { shortcuts });
    } catch (error) {
      console.warn('[desktop] menu shortcuts', error);
    }
  }

  /**
   * Runs the command behind an editor shortcut name (`save`, `cycleList`, …).
   * Answers false (the key passes on) for an unknown name or a binding the user moved elsewhere.
   */
  shortcut(name: string): boolean {
    if (!Object.hasOwn(EDITOR_SHORTCUTS, name)) return false;
    const id = EDITOR_SHORTCUTS[name]!;
    const keys = this.effectiveKeys(id, this.map.get(id)?.defaultKey ?? '');
    const builtIn = BUILT_IN_BINDINGS[name];
    if (builtIn) return (builtIn.first ? keys[0] === builtIn.key : keys.includes(builtIn.key)) && this.run(id);
    // A key the user unbound is not the editor's to run any more.
    if (keymapKeys(this.host.keymap(), id)?.length === 0) return false;
    return this.run(id);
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
