// Workspaces and tabs for plugins: the open workspace and switching it, the open documents
// as tabs and their renames.
import type { SdkHost } from '../types';
import type { ActiveEvents } from './active-events';
import { Listeners } from './listeners';
import { workspacePathOf, type HostScope } from './scope';

/** `workspaces`; plugins hear of a switch after the application announced it. */
export function workspacesHost({ app }: HostScope): NonNullable<SdkHost['workspaces']> {
  const workspaceChanged = new Listeners<[]>();
  const workspaceHost = app.workspaces.registry.host;
  const announced = workspaceHost.workspaceChanged;
  workspaceHost.workspaceChanged = (info) => {
    announced?.(info);
    workspaceChanged.emit();
  };
  return {
    current: () => {
      const workspace = app.workspace;
      return workspace ? { id: workspace.id, name: workspace.name, kind: workspace.kind } : null;
    },
    list: async () => [app.workspaces.registry.library, ...app.workspaces.registry.desktopWorkspaces()].map((w) => ({ id: w.id, name: w.name, kind: w.kind })),
    switch: (id) => app.switchWorkspace(id),
    openFolder: () => app.openFolder(),
    onChange: (listener) => workspaceChanged.add(listener),
  };
}

export function tabsHost({ app, win }: HostScope, events: ActiveEvents): NonNullable<SdkHost['tabs']> {
  return {
    list: () => app.docs.docs.map((d) => ({ id: d.id, name: d.name, path: workspacePathOf(d), active: d.id === app.doc?.id, dirty: app.workbench.isDirty(d) })),
    activate: async (id) => {
      const doc = app.docs.docs.find((d) => d.id === id);
      if (doc) await app.activate(doc);
    },
    close: async (id) => {
      const doc = app.docs.docs.find((d) => d.id === id);
      if (doc) await app.workbench.closeDocument(doc);
    },
    create: async (options) => {
      const doc = await app.workbench.newDocument(options.text ?? '');
      return { id: doc.id, name: doc.name };
    },
    onChange: (listener) => {
      const closed = () => listener();
      app.docs.closeListeners.add(closed);
      const off = events.viewChanged.add(listener);
      return () => {
        off();
        app.docs.closeListeners.delete(closed);
      };
    },
    onRename: (listener) => {
      const handler = (event: Event) => {
        const detail = (event as CustomEvent<{ from?: string; to?: string }>).detail;
        if (typeof detail?.from === 'string' && typeof detail.to === 'string') listener(detail.from, detail.to);
      };
      win.addEventListener('velk:path-renamed', handler);
      return () => win.removeEventListener('velk:path-renamed', handler);
    },
  };
}
