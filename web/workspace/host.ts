// What the workspace back ends need from the rest of the page. The platform module and the
// application object provide these; by default the back ends take the platform's `invoke`,
// the page's window, the database's `kv` and one shared folder-watch bridge.
import type { Invoke } from '../platform/commands';

/** The slice of the `kv` store the back ends use. */
export interface KeyValueStore {
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
}

/** Starts the native watcher of a folder (`FsWatchBridge` of fs-events.ts). */
export interface FolderWatcher {
  ensureWorkspaceWatch(root: string, recursive?: boolean): Promise<void>;
}

/** Everything a desktop workspace reaches outside itself. */
export interface DesktopWorkspaceHost {
  invoke: Invoke;
  /**
   * Where `velk:workspace-fs-change` arrives and `velk:workspace-tree-refreshed` is sent:
   * the page's window.
   */
  events: EventTarget;
  /** Stored tree snapshots live here. */
  store: KeyValueStore;
  watcher: FolderWatcher;
  /**
   * Windows file names: roots compare without case and absolute paths use "\". Elsewhere
   * two names that differ only in case are two files.
   */
  windowsPaths: boolean;
}

/** What the vault identity resolution reaches outside itself. */
export interface VaultIdentityHost {
  invoke: Invoke;
  store: KeyValueStore;
  now?: () => number;
  newId?: () => string;
}
