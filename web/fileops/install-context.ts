// What the pieces of the file-operations installer share: the application object's slice
// they use, the command slots, and the stores and operations built once.
import type { Invoke } from '../platform/commands';
import type { CommandState, RecentMenuEntry } from '../commands';
import type { HandlerTable } from '../shell/handlers';
import type { ToastOptions } from '../ui/toast';
import type { Workbench } from '../workbench';
import type { Workspace } from '../workspace';
import type { FavoritesStore } from './favorites';
import type { FileOperations } from './operations';
import type { RecentList } from './recent';

/** What the installer needs of the application object. */
export interface FileOpsApp {
  readonly docs: Workbench['docs'];
  readonly workbench: Workbench;
  readonly invoke: Invoke | undefined;
  readonly platform: { isDesktopApp: boolean; isDesktopShell: boolean };
  readonly sidebar: { refresh(): void; showFiles(): void; revealEntryPath?(path: string): Promise<boolean> } | null;
  readonly workspace: Workspace | null;
  readonly prefs: { syncTitleOnRename: boolean; nameFields: string };
  readonly metadata?: { getFileCache(path: string): { frontmatter?: Record<string, unknown> } | null | undefined };
  toast(message: string, options?: ToastOptions): unknown;
  error(error: unknown): void;
  confirm(title: string, message: string, label?: string, danger?: boolean): Promise<boolean>;
  prompt(title: string, label: string, initial?: string): Promise<string | null>;
  switchWorkspace(id: string): Promise<void>;
  readonly handlers: HandlerTable;
}

export interface CommandSlots {
  setAction(id: string, run: () => unknown): boolean;
  state: CommandState;
  host: { recentFiles?(): readonly RecentMenuEntry[]; clearRecentFiles?(): void };
}

export interface FileOpsContext {
  readonly app: FileOpsApp;
  readonly bench: Workbench;
  readonly commands: CommandSlots;
  /** Where the page's file events go (the window). */
  readonly win: EventTarget;
  readonly ops: FileOperations;
  readonly recent: RecentList;
  readonly favorites: FavoritesStore;
}

/** The application object's operations, by name. */
export type MethodTable = Record<string, (...args: never[]) => unknown>;

/** The current document's place in a workspace (attachments included), with its name. */
export function currentPlace(bench: Workbench): { workspaceId: string; path: string; name: string } | null {
  const location = bench.doc?.location;
  return location && (location.kind === 'workspace' || location.kind === 'attachment') ? { workspaceId: location.workspaceId, path: location.path, name: bench.doc!.name } : null;
}
