// What the preference, language and keymap modules need from the rest of the
// page. The application object and the platform module provide these; the
// modules here never import them directly.
import type { Invoke } from '../platform/commands';

/** The slice of Web Storage the modules use (local storage by default). */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** Where the preference loader runs. */
export interface LoadEnvironment {
  storage?: KeyValueStorage;
  /** True inside the desktop shell (a native command bridge exists). */
  hasNativeBridge?: boolean;
  /** Interface language of this page load; decides the `spellcheck` default. */
  language?: 'zh' | 'en';
}

/**
 * Subsystems the apply step hands settings to. Every hook is optional: a
 * subsystem that is not mounted yet is simply skipped.
 */
export interface ApplyHost {
  /** Present only in the desktop shell. */
  invoke?: Invoke;
  /** Document whose root element and body receive attributes, variables and classes. */
  document?: Document;
  /** Window width in CSS pixels (defaults to `innerWidth`). */
  windowWidth?(): number;
  /** True while the page uses its phone layout. */
  isPhoneLayout?(): boolean;
  /** Sets the web view's own zoom (desktop); rejects when the web view refuses. */
  setWebviewZoom?(factor: number): Promise<void>;
  setTreeHiddenTypes?(types: readonly string[]): void;
  setHistoryLimits?(limits: { limit: number; ageDays: number }): void;
  placeStatusBar?(fullWidth: boolean): void;
  /** Builds the editor settings from the record (owned by the editor). */
  editorSettings?(prefs: unknown): unknown;
  /** Hands new editor settings to every pane editor. */
  setEditorSettings?(settings: unknown): void;
  refreshEditors?(): void;
  showSidebar?(visible: boolean): void;
  selectSidebarTab?(tab: string): void;
  applyTheme?(): void;
  setPerfWatchdog?(enabled: boolean): void;
  setLinkFormat?(format: string): void;
  setHeadingEnterList?(enabled: boolean): void;
  updateToolbars?(): void;
  renderFileTree?(): void;
  applyReadingMode?(): void;
  applyOutlineMode?(): void;
}

/**
 * One record of the application command registry, as far as the keymap reads
 * and writes it. The registry recomputes `keys` and `key` through the keymap.
 */
export interface CommandEntry {
  id: string;
  /** English title (the text table holds the translation under `id`). */
  label: string;
  /** Default key in key notation, empty when none. */
  defaultKey: string;
  /** Fixed alternate keys: always trigger the command, never remapped. */
  altKeys?: readonly string[];
  /** Effective keys. */
  keys: string[];
  /** First effective key, or empty. */
  key: string;
  enabled?(): boolean;
  visible?(): boolean;
}

/** A command registered by a plugin (ids are "pluginId:name"). */
export interface PluginCommandInfo {
  id: string;
  name: string;
  hotkey?: string;
  callback?: unknown;
}

/** The application command registry as the keymap uses it. */
export interface CommandRegistry {
  /** Every registered command, in registration order. */
  commands(): Iterable<CommandEntry>;
  get(id: string): CommandEntry | undefined;
  /** Runs a command; false when nothing ran. */
  run(id: string): boolean;
  pluginCommands?(): readonly PluginCommandInfo[];
}

/** Neighbours the keymap informs after the keys changed. */
export interface KeymapHost {
  /** Present only in the desktop shell. */
  invoke?: Invoke;
  /** The find panel's next and previous keys. */
  setFindKeys?(next: readonly string[], previous: readonly string[]): void;
  renderMenuBar?(): void;
}

/** How the page-level key handler sees the page. */
export interface KeyRoutingHost {
  registry: CommandRegistry;
  /** The live `keymap` preference. */
  keymap(): unknown;
  editorHasFocus?(): boolean;
  /** True when the element lies inside an editor or a table widget. */
  inEditorOrTable?(target: Element): boolean;
  /** True when the element lies in a dialog, an editor panel, a table widget or a form field. */
  isGuarded?(target: Element): boolean;
  /** Drops a stale input-method composition in the editor. */
  clearComposition?(): void;
  /** Apple platform (Mod is Command). */
  apple?: boolean;
}
