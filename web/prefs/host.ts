// What the preference and language modules need from the rest of the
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
