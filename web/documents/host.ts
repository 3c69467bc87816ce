// What the document layer needs from the rest of the page. The application object provides
// these when it starts; nothing here imports the application, the editor or the shell.
import type { NativeFiles } from '../platform/files';
import type { Workspace } from '../workspace';

/** The slice of the browser database's `kv` store that documents and history use. */
export interface DocumentStore {
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
  /** Every key that starts with the prefix. */
  keys(prefix: string): Promise<string[]>;
}

export type { DiskStat } from '../platform/decode';

/** Access to files by absolute path (desktop program only): the slice of the native file client the documents use. */
export type DesktopFS = Pick<NativeFiles, 'readDocument' | 'writeText' | 'stat' | 'readBytes'>;

/** Where the editor of the active pane stands, as plain data. */
export interface ScrollAnchor {
  /** Start offset of the line at the top of the editor. */
  pos: number;
  /** Its distance in pixels from the editor's top edge. */
  offset: number;
  x: number;
}

/** What the document layer asks of the active pane's editor. */
export interface EditorAccess {
  /** The editor's current text (LF line endings). */
  text(): string;
  /** Offset of the head of the main selection. */
  cursor(): number;
  scrollTop(): number;
  scrollAnchor?(): ScrollAnchor | null;
  /**
   * Replaces the whole text as one undoable change tagged with the user event, and puts the
   * cursor at `cursor`.
   */
  replaceAll(text: string, options: { userEvent: string; cursor: number }): void;
  focus(): void;
}

export type ToastKind = 'info' | 'success' | 'warning' | 'error';

export interface ConfirmOptions {
  title: string;
  body: string;
  confirmLabel: string;
  danger?: boolean;
}

export interface PromptOptions {
  title: string;
  label: string;
  placeholder?: string;
  confirmLabel: string;
  value?: string;
}

/** Registers or replaces an application command (the registry's `add`). */
export type AddCommand = (
  id: string,
  title: string,
  run: () => unknown,
  options?: { enabled?: () => boolean },
) => void;

/** The registry's `add`, and `setAction` where the registry offers it (it keeps keys and conditions). */
export interface CommandSink {
  add: AddCommand;
  setAction?(id: string, run: () => unknown): boolean;
}

/** What the version-history dialog and the document commands ask of the application. */
export interface DocumentsAppHost {
  toast(message: string, options?: { kind?: ToastKind; timeout?: number; key?: string }): void;
  /** Asks a yes/no question; true when confirmed. */
  confirm(options: ConfirmOptions): Promise<boolean>;
  /** Asks for a line of text; null when cancelled. */
  prompt(options: PromptOptions): Promise<string | null>;
  /** The editor of the active pane, or null when none shows a document. */
  editor(): EditorAccess | null;
  /** The current workspace (batch restores of files that are not open go through it). */
  workspace(): Workspace | null;
  /** Where the dialogs are built; the page's document by default. */
  document?: Document;
}
