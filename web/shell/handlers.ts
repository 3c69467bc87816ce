// Handlers that subsystems give the application object when they land: the
// shell calls them by name and never keeps an empty member waiting for them.
// A call for which nothing is registered yet is logged once per name.

import type { PendingUpdate } from './close';
import type { DroppedPath } from './drop-overlay';

export type Point = { x: number; y: number };

/** Every handler a subsystem may register, by name, with its type. */
export interface AppHandlers {
  /** A folder handed over by the native side opens as the workspace. */
  openDesktopWorkspace(path: string): unknown;
  /** A file handed over by the native side opens as a document. */
  openDesktopFile(path: string): unknown;
  /** Files dropped onto the window from outside. */
  openDroppedPaths(items: DroppedPath[], point: Point | null): unknown;
  /** A file-tree item dragged out of the tree and dropped onto the page. */
  dropTreeItemAt(item: unknown, point: Point | null): unknown;
  /** A `velk://` link. */
  runUri(link: string): unknown;
  /** Finishes a sign-in with a `velk://auth` link's code and state; answers the signed-in user. */
  completeDilmoAuth(code: string, state: string): Promise<{ name?: string | null; email?: string | null } | null>;
  /** A quick-capture record sent by the capture window. */
  receiveCapture(record: unknown): unknown;
  /** The capture window asks which workspace receives captures. */
  chooseCaptureWorkspace(): unknown;
  /** The capture window's task-mode preference. */
  setCaptureTaskPreference(payload: unknown): unknown;
  /** Images sent by the capture window. */
  receiveCaptureImages(images: unknown): unknown;
  /** Text shared with the browser edition (share target). */
  addSharedContent(text: string): unknown;
  /** Loads the preference dialog's modules ahead of use. */
  prefetchPreferences(): unknown;
  /** An update waiting to be installed when the window closes. */
  pendingUpdate(): PendingUpdate | undefined;
  /** Renames a workspace file or folder and rewrites the links to it (the link index's rename). */
  renameWithLinks(workspaceId: string, from: string, to: string, isFolder: boolean): Promise<void>;
  /** Sets a front-matter property of a workspace note that already holds it. */
  setFrontMatterProperty(workspaceId: string, path: string, key: string, value: string): Promise<unknown>;
}

export type HandlerName = keyof AppHandlers;

type Log = (message: string) => void;

export class HandlerTable {
  private readonly handlers = new Map<HandlerName, AppHandlers[HandlerName]>();
  private readonly reported = new Set<HandlerName>();

  constructor(private readonly log: Log = (message) => console.warn(message)) {}

  /** Registers a handler (replacing an earlier one); answers a function that removes it. */
  register<K extends HandlerName>(name: K, handler: AppHandlers[K]): () => void {
    this.handlers.set(name, handler);
    return () => {
      if (this.handlers.get(name) === handler) this.handlers.delete(name);
    };
  }

  has(name: HandlerName): boolean {
    return this.handlers.has(name);
  }

  get<K extends HandlerName>(name: K): AppHandlers[K] | undefined {
    return this.handlers.get(name) as AppHandlers[K] | undefined;
  }

  /**
   * Calls the handler; without one, logs (once per name, with `what` saying what
   * went unhandled) and answers undefined.
   */
  call<K extends HandlerName>(name: K, what: string, ...args: Parameters<AppHandlers[K]>): ReturnType<AppHandlers[K]> | undefined {
    const handler = this.get(name) as ((...a: Parameters<AppHandlers[K]>) => ReturnType<AppHandlers[K]>) | undefined;
    if (handler) return handler(...args);
    if (!this.reported.has(name)) {
      this.reported.add(name);
      this.log(`[app] ${what}: nothing handles it yet (${name})`);
    }
    return undefined;
  }
}
