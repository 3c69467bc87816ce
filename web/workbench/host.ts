// What the document flow needs from the rest of the page. The application object gives
// these when it creates the workbench; nothing here imports the application or the shell.
import type { EditorPane } from './pane';
import type { TabDetail } from './tabbar';
import type { DocumentManager, OpenDocument } from '../documents';
import type { EditorCallbacks, EditorHost } from '../editor';
import type { EditorConfig, MarkdownEditor } from '../editor';
import type { Preferences } from '../prefs';
import type { FileHandleLike } from '../workspace';
import type { Workspace } from '../workspace';
import type { MenuAnchor, MenuItem } from '../ui/menu';
import type { CommandAccess } from './tab-menu';

export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface NoticeOptions {
  kind?: 'info' | 'success' | 'warning' | 'error';
  timeout?: number;
  key?: string;
  action?: { label: string; run(): void };
}

export interface DialogButton<T> {
  label: string;
  value: T;
  primary?: boolean;
  danger?: boolean;
}

/** Where the workbench draws: the work area and the title and status bar slots. */
export interface WorkbenchSlots {
  workArea: HTMLElement;
  titleText: HTMLElement;
  statusLeft: HTMLElement;
  statusRight: HTMLElement;
  /** The title bar's place for the tab bar. */
  tabStrip?: HTMLElement;
}

/** What one editor pane shows: its document and its current text. */
export interface ShownInPane {
  doc(): OpenDocument | null;
  text(): string | null;
}

export interface WorkbenchHost {
  docs: DocumentManager;
  /**
   * Folders of the status bar's path: browsed in the folder cards while the folder browser is on,
   * else revealed in the file tree (a right click always reveals).
   */
  pathFolders?: { browsing(): boolean; browse(workspaceId: string, folder: string): void; reveal(workspaceId: string, folder: string): void };
  /** Closes the plugin view shown in place of the document; false when none is shown. */
  closeActiveView?(): boolean;
  /** The page's document. */
  document: Document;
  prefs(): Preferences;
  savePrefs(): void;
  notice(message: string, options?: NoticeOptions): void;
  /** Shows an error through the application's error display (never throws). */
  error(error: unknown): void;
  /** `unprompted`: the program asks by itself, while the user may be typing (see the shell's modal). */
  choice<T>(title: string, message: string, buttons: DialogButton<T>[], options?: { unprompted?: boolean }): Promise<T | null>;
  confirm(title: string, message: string, confirmLabel: string, danger?: boolean, options?: { unprompted?: boolean }): Promise<boolean>;
  /** Asks for a line of text; null when cancelled. */
  prompt?(title: string, label: string, initial: string, options: { confirmLabel: string; selectStem?: boolean }): Promise<string | null>;
  /** The native command call, inside the desktop program. */
  invoke?: Invoke;
  /** Makes the workspace of a desktop folder (the page's file commands behind it). */
  desktopWorkspace?(folder: string): Workspace;
  /** Starts the watch of a desktop workspace's folder tree. */
  watchWorkspace?(root: string): void;
  /** Starts a one-level watch of the folder of a desktop note, so outside changes are noticed. */
  watchNoteFolder?(filePath: string): void;
  /** Told after the editor took a document's state (plugins follow the shown note). */
  documentShown?(editor: MarkdownEditor): void;
  /** Runs the command of an editor shortcut name (`save`, `cycleList`, …); false lets the key pass. */
  runShortcut?(name: string): boolean;
  /** More editor-host members for the panes (the properties card's display, types and notices). */
  editorHost?(pane: ShownInPane): EditorHost;
  /** Files and tree items dropped or pasted onto a pane's editor. */
  editorDrops?(): Pick<EditorCallbacks, 'onFiles' | 'onItemDrop'>;
  /** What the panes' editors are built with: their extension slots and experimental flags. */
  editorConfig?(): EditorConfig;
  /** The editor pane was built (toolbars mount into it). */
  paneCreated?(pane: EditorPane): void;
  /** Asks the user for files to open; paths in the desktop program. */
  pickNotes?(): Promise<string[] | null>;
  /** In a browser with file access: file handles the user picked. */
  pickHandles?(): Promise<FileHandleLike[] | null>;
  /** Asks where to save a new document; a desktop path or null. */
  pickSavePath?(suggestedName: string): Promise<string | null>;
  /** True when a document is protected (a built-in document, or one this page may not write). */
  isProtected?(doc: OpenDocument): boolean;
  /** Renames a workspace file in place through the application's file operations; true on success. */
  renamePath?(workspaceId: string, path: string, name: string): Promise<boolean>;
  /** The folder label and tooltip of a tab whose note lies outside the current workspace. */
  tabDetail?(doc: OpenDocument): TabDetail | null;
  /** Why a protected document that is not a built-in one is read-only (status bar and tab lock). */
  readonlyReason?(doc: OpenDocument): { label: string; title: string } | null;
  /** A read document is about to be shown (a shared note's edit lock is taken here). */
  activating?(doc: OpenDocument): Promise<void>;
  isPhone?: boolean;
  /** Opens a popup menu. */
  openMenu?(items: MenuItem[], anchor: MenuAnchor): void;
  /** The application's commands (menus and the blank page run them). */
  commands?(): CommandAccess | null;
  /** Recently opened files and folders, newest first. */
  recentEntries?(): RecentEntry[];
}

export interface RecentEntry {
  name: string;
  /** The workspace name or folder shown under the name. */
  place: string;
  at: number;
  folder: boolean;
  open(): void;
}
