// What the Preferences dialog needs from the application. The shell builds one of these;
// tests build small ones.
import type { Invoke } from '../../platform/commands';
import type { KeyValueStorage } from '../host';
import type { Preferences } from '../preferences';
import type { ThemePanelHost } from '../../prefs-dialog';
import type { Workspace } from '../../workspace';
import type { AppLock } from '../../lock';

export interface DialogPlatform {
  mobile: boolean;
  nativeShell: boolean;
  desktopApp: boolean;
  windows: boolean;
  apple: boolean;
}

export interface ToastLike {
  (message: string, options?: { kind?: 'info' | 'success' | 'error'; timeout?: number }): void;
}

/** A command as the Hotkeys tab lists it. */
export interface HotkeyCommand {
  id: string;
  /** The title in the interface language. */
  title: string;
  defaultKey: string;
  /** Fixed extra keys, never editable. */
  altKeys: readonly string[];
}

export interface PrefsDialogHost {
  document: Document;
  prefs: Preferences;
  savePrefs(): void;
  applyPreferences(): void;
  platform: DialogPlatform;
  /** Present only inside the desktop shell. */
  invoke?: Invoke;
  storage?: KeyValueStorage;
  toast: ToastLike;
  confirm(title: string, body: string, confirmLabel: string, danger?: boolean): Promise<boolean>;
  prompt(title: string, label: string, initial: string, options?: { placeholder?: string; confirmLabel?: string; password?: boolean }): Promise<string | null>;
  /** Stores, normalises and applies the zoom factor. */
  setZoom(factor: number): void;
  setAppearance(mode: string): void;
  /** Applies the keymap after a reset. */
  applyKeymap?(): void;
  /** Stores the language and reloads the page. */
  switchLanguage?(language: 'zh' | 'en'): void;
  /** Redraws the tab bar and refreshes the side bar after a name-field change. */
  refreshNames?(): void;
  /** The open workspace, whose folders the daily-note folder row suggests. */
  openWorkspace?(): Workspace | null;
  /** The app lock whose settings the Privacy page edits; absent where no lock is mounted. */
  lock?: AppLock;
  /** The usage switch changed: what was counted until now is never sent. */
  resetUsageBaseline?(): void;
  /** Closes the dialog (Lock Now). */
  closePreferences?(): void;
  /** Theme lists, the theme folder and style settings; absent where themes are not mounted. */
  themes?: ThemePanelHost;
  /** The About page with the update switches; absent where the application has none. */
  aboutPage?(): HTMLElement;
  /** The switches of the built-in plugins (the calendar's row); null until they run. */
  builtinPlugins?(): { isEnabled(id: string): boolean; setEnabled(id: string, on: boolean): unknown } | null;
  /** The Plugins tab's page; absent where the plugin market is not mounted. */
  plugins?: () => Promise<{ root: HTMLElement; destroy(): void }>;
  /** Runs a plugin command by its id; false when no such command is registered. */
  runCommand?(id: string): boolean;
  /** The registered commands for the Hotkeys tab; absent where no registry is mounted. */
  hotkeys?: { commands(): HotkeyCommand[] };
  /** The capture destination's workspace (daily-note templates are picked from it); null when none is set. */
  captureWorkspace?(): Workspace | null;
  /** Asks the user for the capture destination (the default workspace); absent where capture is not mounted. */
  chooseCaptureDestination?(): Promise<unknown> | unknown;
  /** Makes the default notes folder and sends captures there; false when it could not be made. */
  createCaptureDestination?(): Promise<boolean>;
  /** Opens the theme market; absent where it is not mounted. */
  themeMarket?: () => void;
}
