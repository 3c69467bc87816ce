// What the saving flow needs from the rest of the page: the document flow around the active
// document, the editor, the dialogs, and the places a save is reported to. The workbench
// provides these; nothing here imports the workbench, the editor or the shell.
import type { Workspace } from '../workspace';
import type { ToastKind } from './host';
import type { DocumentManager, OpenDocument } from './manager';
import type { TextChange } from './save-rules';

export interface SaveButton<T> {
  label: string;
  value: T;
  primary?: boolean;
  danger?: boolean;
}

export interface DialogOptions {
  /**
   * The program asks without a user action (the user may be typing): the dialog ignores
   * keys and clicks for a moment and has no default button for Enter.
   */
  unprompted?: boolean;
}

/** Where a save came from, as plugins hear it. */
export type SaveSource = 'manual' | 'auto';

export interface SaveHost {
  docs: DocumentManager;
  /** The page's document: its visibility, and the window behind it for focus events. */
  document: Document;
  /** The preferences read here; anything malformed counts as the default. */
  prefs(): { autoSave?: unknown; externalChange?: unknown };
  notice(message: string, options?: { kind?: ToastKind; timeout?: number }): void;
  /** Shows an error through the application's error display (never throws). */
  error(error: unknown): void;
  /** A dialog with the given buttons; null when dismissed. */
  choice<T>(title: string, message: string, buttons: SaveButton<T>[], options?: DialogOptions): Promise<T | null>;
  confirm(title: string, message: string, confirmLabel: string, danger?: boolean, options?: DialogOptions): Promise<boolean>;
  prompt(title: string, label: string, initial: string, options: { confirmLabel: string; selectStem?: boolean }): Promise<string | null>;
  /** Whether the document has unsaved edits, those typed but not yet copied into it included. */
  isDirty(doc: OpenDocument): boolean;
  /** Copies the editor's text and position into the active document. */
  stash(): void;
  isProtected(doc: OpenDocument): boolean;
  /** Marked `readonly: true` in its front matter. */
  isUserLocked(doc: OpenDocument): boolean;
  /**
   * Changes the document's text: in the editor as one change with the user event when the
   * editor shows it (then stashed), else in the document itself.
   */
  editDocument(doc: OpenDocument, change: TextChange, userEvent: string): void;
  /** An input-method composition is open in the editor. */
  composing(): boolean;
  /** A document switch or the start-up document load is in progress. */
  busy(): boolean;
  /** The document was read again: the editor takes its new text when it is the active one. */
  showReloaded(doc: OpenDocument): Promise<void>;
  /** Redraws the title and the save state. */
  updateTitle(): void;
  /** Re-reads the file tree. */
  refreshTree?(): void;
  /** The folder selected in the file tree (workspace path, "" for the root). */
  selectedFolder?(): string;
  /** The workspace a Save As into the workspace uses, or null. */
  currentWorkspace(): Workspace | null;
  /** The system's save dialog (desktop program): an absolute path, or null when cancelled. */
  pickSavePath?(suggestedFileName: string): Promise<string | null>;
  /** Downloads a Markdown copy of the document (where export is available). */
  downloadCopy?(doc: OpenDocument): Promise<void>;
  /** Puts the document on the recent list. */
  addRecent?(doc: OpenDocument): void;
  /** Plugins hear of a save, with the document's change counter. */
  onSaved?(doc: OpenDocument, source: SaveSource, version: number): void;
  /** Desktop paths compare without case (Windows). */
  caseInsensitivePaths?: boolean;
}
