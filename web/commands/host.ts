// What the command registry needs from the rest of the page. The application
// object provides these; the registry never imports the application itself.

import type { Invoke } from '../platform/commands';

export type ToastKind = 'info' | 'success' | 'warning' | 'error';

export interface ToastOptions {
  kind?: ToastKind;
  /** Display time in milliseconds; 0 keeps the notice until dismissed. */
  timeout?: number;
  key?: string;
}

/** Where the page runs. Computed once by the bootstrap. */
export interface RegistryPlatform {
  /** The framework's page bridge exists (desktop app, Android app). */
  nativeShell: boolean;
  /** Native shell and not a phone or tablet. */
  desktopApp: boolean;
  linux: boolean;
  /** macOS, iPhone or iPad: Mod is Command. */
  apple: boolean;
  /** Phone or tablet. */
  mobile: boolean;
  iOS?: boolean;
  /** Running as an installed web app (browser edition). */
  standalone?: boolean;
  /** A folder can be opened here (desktop, Android storage bridge, browser folder picker). */
  canOpenFolder?: boolean;
  /** A folder can be written through the browser's directory picker (absent: asked of the page). */
  canWriteFolder?: boolean;
}

/** Where the current document comes from. */
export type DocumentSource = 'workspace' | 'attachment' | 'desktop' | 'handle' | 'other';

/** Kind of the block at the cursor, for the check marks of block commands. */
export type BlockKind =
  | 'h1' | 'h2' | 'h3' | 'h4' | 'h5' | 'h6' | 'paragraph'
  | 'quote' | 'orderedList' | 'bulletList' | 'taskList' | 'callout' | 'other';

/**
 * The state that command conditions read. Each subsystem fills in its own
 * answers as it arrives; an absent answer counts as "no" (false, none).
 */
export interface CommandState {
  hasDocument?(): boolean;
  documentSource?(): DocumentSource | null;
  /** The document is a protected built-in document. */
  documentProtected?(): boolean;
  /** The user marked the document read-only. */
  documentUserLocked?(): boolean;
  /** The document has a `velk://` link. */
  documentHasLink?(): boolean;
  isFavorite?(): boolean;
  editorViewShown?(): boolean;
  pluginViewShown?(): boolean;
  /** The editor view shows a document that can be edited. */
  editorEditable?(): boolean;
  hasClosedTab?(): boolean;
  openDocumentCount?(): number;
  blockAtCursor?(): BlockKind | null;
  cursorOnTask?(): boolean;
  inOrderedList?(): boolean;
  tableWidgetShown?(): boolean;
  hasRemoteImages?(): boolean;
  isOutlineNote?(): boolean;
  isDailyNote?(): boolean;
  /** The outline note holds items outside the outline structure. */
  outlineHasStrayItems?(): boolean;
  isSplit?(): boolean;
  canSplit?(): boolean;
  canGoBack?(): boolean;
  canGoForward?(): boolean;
  canFullscreen?(): boolean;
  /** Check mark of a view toggle (`view.source`, `view.sidebar`, …). */
  viewChecked?(id: string): boolean;
  /** Whether a row of the current toolbar profile is shown. */
  toolbarRowShown?(row: 'top' | 'fixed' | 'following'): boolean;
  pluginEnabled?(id: string): boolean;
  /** A preference value (`tableOverflow`, `appearance`). */
  preference?(key: string): unknown;
  canLock?(): boolean;
  isLocked?(): boolean;
  hasImportedTheme?(): boolean;
}

/** A theme as the `theme.list` menu expansion shows it. */
export interface ThemeMenuEntry {
  id: string;
  name: string;
  active: boolean;
}

/** A recent file or folder as the `file.recent` menu expansion shows it. */
export interface RecentMenuEntry {
  label: string;
  folder: boolean;
  open(): void;
  /** The file it opens (absent for folders), so other lists can tell it is the same file. */
  location?: { kind: 'workspace'; workspaceId: string; path: string } | { kind: 'desktop'; path: string };
  /** Where it lives: its workspace's name, or the local-file text; absent when its workspace is not loaded. */
  place?: string;
}

/** A plugin command (ids are "pluginId:name"); `checkCallback` is asked with "checking" first. */
export interface PluginCommand {
  id: string;
  name: string;
  hotkey?: string;
  callback?: () => unknown;
  checkCallback?: (checking: boolean) => unknown;
  icon?: string;
}

/** What the registry asks of the application object. Only `toast` is required. */
export interface RegistryHost {
  platform: RegistryPlatform;
  toast(message: string, options?: ToastOptions): void;
  /** Native command call; present only in the native shell. */
  invoke?: Invoke;
  /** The live `keymap` preference. */
  keymap(): unknown;
  state?: CommandState;
  pluginCommands?(): readonly PluginCommand[];
  /** Closes any open popup menu before a command runs. */
  closePopupMenu?(): void;
  /** Usage statistics: `command_used`, `command_error`. */
  noteUsage?(event: string, fields: Record<string, unknown>): void;
  /** Diagnostics recorder: one entry per command run. */
  noteCommand?(entry: { kind: 'command' | 'slow-command'; command: string; ms: number; ok: boolean }): void;

  // Keyboard routing.
  editorHasFocus?(): boolean;
  /** True when the element lies inside an editor or a table widget. */
  inEditorOrTable?(target: Element): boolean;
  /** True when the element lies in a dialog, an editor panel, a table widget or a form field. */
  isGuarded?(target: Element): boolean;
  clearComposition?(): void;
  /** Undo (or redo) in the current document; only called when one is open. */
  undo?(redo: boolean): void;
  /** Moves through the tab bar by one (forward +1, backward -1). */
  cycleTab?(step: 1 | -1): void;
  /** Jumps to tab number 1 to 9. */
  jumpToTab?(index: number): void;
  /** Changes the zoom by a step (0.1 per 100 wheel pixels; wheel up enlarges). */
  zoomBy?(step: number): void;

  // Editing commands.
  /** The active editor is read-only (reading mode, protected or locked document). */
  editorReadOnly?(): boolean;
  /** Puts the focus back into the active editor. */
  focusEditor?(): void;

  // Toolbar focus on phones.
  keyboardOpen?(): boolean;
  selectionEmpty?(): boolean;

  // Menu expansions.
  themes?(): readonly ThemeMenuEntry[];
  setTheme?(id: string): void;
  recentFiles?(): readonly RecentMenuEntry[];
  clearRecentFiles?(): void;
  /** The table-size grid offered as a fly-out beside `para.table`. */
  tableSizeFlyout?(): HTMLElement;

  // Actions owned by the shell.
  /** Stashes editor state into the open documents and persists the session. */
  persistSession?(): Promise<void> | void;
  /** The framework's process restart; absent when the framework has none. */
  restartProcess?(): Promise<void>;
  /** Reloads the page (defaults to `location.reload`). */
  reloadPage?(): void;
  /** Asks the current window to close (defaults to the framework's window close). */
  closeWindow?(): Promise<void> | void;
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
  document?: Document;
  /** Opens Preferences on a tab (the shortcut sheet points at Hotkeys). */
  openPreferences?(tab: string): void;
}
