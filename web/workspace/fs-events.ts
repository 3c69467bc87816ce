// Bridge between the native folder watchers and the page.
//
// The native side sends `velk:workspace-fs` ({root, paths}) for changes below a watched
// workspace and `velk:aux-fs` ({kind, root, paths}) for the theme and plugin folders. The
// page re-sends them as the window events `velk:workspace-fs-change` (root normalised) and
// `velk:aux-fs` (unchanged); consumers compare the root with their own folder and debounce.

import { asPlainObject } from '../platform/decode';
import { callNative, type Invoke } from '../platform/commands';
import { normalizeAbsPath } from './paths';

export { normalizeAbsPath };

export type Unlisten = () => void;
export type ListenFn = (
  event: string,
  handler: (event: { payload: unknown }) => void,
) => Promise<Unlisten>;

export interface WorkspaceFsChange {
  root: string;
  paths: string[];
}

export interface AuxFsChange {
  kind: string;
  root: string;
  paths: string[];
}

export const WORKSPACE_FS_EVENT = 'velk:workspace-fs';
export const WORKSPACE_FS_CHANGE_EVENT = 'velk:workspace-fs-change';
export const AUX_FS_EVENT = 'velk:aux-fs';

function isStringArray(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((item) => typeof item === 'string');
}

function parseWorkspaceFs(payload: unknown): WorkspaceFsChange | null {
  const record = asPlainObject(payload);
  if (!record || typeof record.root !== 'string' || !isStringArray(record.paths)) return null;
  return { root: record.root, paths: record.paths };
}

function parseAuxFs(payload: unknown): AuxFsChange | null {
  const record = asPlainObject(payload);
  if (!record || typeof record.kind !== 'string' || typeof record.root !== 'string') return null;
  if (!isStringArray(record.paths)) return null;
  return { kind: record.kind, root: record.root, paths: record.paths };
}

// Re-sends every native `velk:workspace-fs` as the window event `velk:workspace-fs-change`.
export function forwardWorkspaceFsEvents(
  listen: ListenFn,
  target: EventTarget = window,
): Promise<Unlisten> {
  return listen(WORKSPACE_FS_EVENT, ({ payload }) => {
    const change = parseWorkspaceFs(payload);
    if (!change) return;
    const detail: WorkspaceFsChange = { root: normalizeAbsPath(change.root), paths: change.paths };
    target.dispatchEvent(new CustomEvent(WORKSPACE_FS_CHANGE_EVENT, { detail }));
  });
}

// Re-sends every native `velk:aux-fs` unchanged as the window event `velk:aux-fs`.
export function forwardAuxFsEvents(listen: ListenFn, target: EventTarget = window): Promise<Unlisten> {
  return listen(AUX_FS_EVENT, ({ payload }) => {
    const change = parseAuxFs(payload);
    if (!change) return;
    target.dispatchEvent(new CustomEvent(AUX_FS_EVENT, { detail: change }));
  });
}

export interface FsWatchBridgeOptions {
  listen: ListenFn;
  invoke: Invoke;
  // Where the window events go; the page's window by default.
  target?: EventTarget;
  // The native shell on a computer (not a phone or tablet); aux folders are watched only there.
  isDesktopApp?: () => boolean;
  warn?: (...args: unknown[]) => void;
}

// Registers each native watch once and keeps one forwarding listener per native event,
// however many folders are watched.
export class FsWatchBridge {
  private readonly listen: ListenFn;
  private readonly invoke: Invoke;
  private readonly target: EventTarget | null;
  private readonly isDesktopApp: () => boolean;
  private readonly warn: (...args: unknown[]) => void;
  private readonly watches = new Map<string, Promise<void>>();
  private workspaceListener: Promise<Unlisten> | null = null;
  private auxListener: Promise<Unlisten> | null = null;

  constructor(options: FsWatchBridgeOptions) {
    this.listen = options.listen;
    this.invoke = options.invoke;
    this.target = options.target ?? (typeof window === 'undefined' ? null : window);
    this.isDesktopApp = options.isDesktopApp ?? (() => true);
    this.warn = options.warn ?? ((...args) => console.warn(...args));
  }

  // Watches a workspace folder once per mode and root as given; a failed watch is forgotten
  // so that a later call tries again.
  ensureWorkspaceWatch(root: string, recursive = true): Promise<void> {
    const target = this.target;
    if (!target) return Promise.resolve();
    const key = `${recursive ? 'recursive' : 'shallow'}:${root}`;
    const pending = this.watches.get(key);
    if (pending) return pending;
    const task = this.startWorkspaceWatch(key, root, recursive, target);
    this.watches.set(key, task);
    return task;
  }

  // For a document outside any workspace: watches its folder, one level deep.
  watchDocumentFolder(filePath: string): Promise<void> {
    const normalized = normalizeAbsPath(filePath);
    const slash = normalized.lastIndexOf('/');
    if (slash < 0) return Promise.resolve();
    let parent = slash === 0 ? '/' : normalized.slice(0, slash);
    if (/^[A-Za-z]:$/.test(parent)) parent += '/';
    if (!parent || parent === normalized) return Promise.resolve();
    return this.ensureWorkspaceWatch(parent, false);
  }

  // Watches the theme or plugin folder; a failure is logged and otherwise ignored.
  async watchAuxFolder(kind: string, path: string): Promise<void> {
    if (!this.isDesktopApp() || !path || !this.target) return;
    try {
      this.auxListener ??= forwardAuxFsEvents(this.listen, this.target);
      await this.auxListener;
    } catch (error) {
      this.auxListener = null;
      this.warn('[watch]', kind, path, error);
      return;
    }
    try {
      await callNative(this.invoke, 'watch_aux_dir', { kind, path });
    } catch (error) {
      this.warn('[watch]', kind, path, error);
    }
  }

  private async startWorkspaceWatch(
    key: string,
    root: string,
    recursive: boolean,
    target: EventTarget,
  ): Promise<void> {
    try {
      this.workspaceListener ??= forwardWorkspaceFsEvents(this.listen, target);
      await this.workspaceListener;
      await callNative(this.invoke, 'watch_workspace', { root, recursive });
    } catch {
      // Nothing is shown: the tree still works, only outside changes go unnoticed.
      this.watches.delete(key);
      if (this.watches.size === 0) await this.dropWorkspaceListener();
    }
  }

  private async dropWorkspaceListener(): Promise<void> {
    const listener = this.workspaceListener;
    this.workspaceListener = null;
    if (!listener) return;
    try {
      (await listener)();
    } catch {
      // The subscription never came about: nothing to remove.
    }
  }
}
