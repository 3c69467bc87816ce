// What the parts of the application's SDK host share: the application, its plugin registry
// and window, and the workspace a plugin call means.
import type { Workspace } from '../../../workspace';
import type { VelkApp } from '../../../shell/app';
import type { OpenDocument } from '../../../documents';
import type { PluginRegistry } from '../../manager/registry';
import type { PanelRegistration } from '../types';

/** Members the application object gains as its parts mount. */
export interface MountedParts {
  rightPanel?: { addPanel(id: string, spec: PanelRegistration & { render(container: HTMLElement): void }): void; removePanel(id: string): void; openPanel(id: string): void };
  metaQueries?: {
    headings(path: string): Promise<unknown[]>;
    outgoing(path: string): unknown[];
    backlinks(path: string): unknown[];
    graph(options: { from?: string; depth?: number }): unknown;
    index(options: unknown): unknown[];
    pages(options: unknown): unknown[];
    tasks(options: unknown): unknown[];
    onChange(callback: () => void): () => void;
  };
  imageUploaders?: { name?: string; id?: string; upload: (...args: unknown[]) => unknown }[];
}

export interface HostScope {
  app: VelkApp;
  parts: VelkApp & MountedParts;
  registry: PluginRegistry;
  win: Window & typeof globalThis;
  doc: Document;
  /** The workspace of that id, else the active document's, else the open one or the library. */
  workspaceOf(workspaceId?: string): Workspace | null;
}

export function createHostScope(app: VelkApp, registry: PluginRegistry, win: Window & typeof globalThis): HostScope {
  return {
    app,
    parts: app as unknown as VelkApp & MountedParts,
    registry,
    win,
    doc: win.document,
    workspaceOf: (workspaceId) => {
      if (workspaceId) return app.docs.workspaces.get(workspaceId) ?? null;
      const doc = app.doc;
      if (doc?.location.kind === 'workspace') {
        const found = app.docs.workspaces.get(doc.location.workspaceId);
        if (found) return found;
      }
      return app.workspace ?? app.workspaces.registry.library ?? null;
    },
  };
}

/** The workspace-relative path of an open document, null for any other. */
export function workspacePathOf(doc: OpenDocument | null): string | null {
  const location = doc?.location;
  return location && 'path' in location && typeof location.path === 'string' ? location.path : null;
}
