// The attachment viewer on the application object: it follows the active document and takes
// the editor's place while an attachment tab is active.
import type { OpenDocument } from '../documents';
import type { ToastOptions } from '../ui/toast';
import type { TreeNode, Workspace } from '../workspace';
import { AttachmentViewer, type WordReader } from './viewer';

export interface ViewerApp {
  readonly docs: { workspaces: Map<string, Workspace> };
  readonly workbench: { readonly doc: OpenDocument | null; readonly pane: { element: HTMLElement } | null; afterUpdate: (() => void) | null };
  readonly platform: { isDesktopApp: boolean };
  readonly prefs: { htmlOpenWith: string };
  readonly sidebar: { showFiles(): void; revealFolder?(path: string): Promise<boolean> } | null;
  readonly layout: { workArea: HTMLElement } | null;
  readonly invoke: unknown;
  /** The Word reader, once installed. */
  readonly word?: WordReader | null;
  toast(message: string, options?: ToastOptions): unknown;
}

function findFolder(node: TreeNode, path: string): TreeNode | null {
  if (node.path === path) return node;
  for (const child of node.children ?? []) if (child.kind === 'directory' && (path === child.path || path.startsWith(`${child.path}/`))) return findFolder(child, path);
  return null;
}

/** An operation another part put on the application object, when it is there. */
function operation(app: ViewerApp, name: string): ((...args: unknown[]) => unknown) | null {
  const value = (app as unknown as Record<string, unknown>)[name];
  return typeof value === 'function' ? (value as (...args: unknown[]) => unknown).bind(app) : null;
}

export function installAttachmentViewer(app: ViewerApp, files: { openPathInSystemApp(workspaceId: string, path: string, options?: { silent?: boolean }): Promise<boolean> }, doc: Document): { viewer: AttachmentViewer; showAttachment(doc: OpenDocument): Promise<void> } {
  const viewer = new AttachmentViewer({
    document: doc,
    readBlob: async (workspaceId, path) => app.docs.workspaces.get(workspaceId)?.readBlob(path) ?? null,
    listFolder: async (workspaceId, folder) => {
      const workspace = app.docs.workspaces.get(workspaceId);
      if (!workspace) return [];
      const children = workspace.loadChildren ? await workspace.loadChildren(folder) : (findFolder(await workspace.tree(), folder)?.children ?? []);
      return children.filter((child) => child.kind === 'file').map((child) => child.name);
    },
    desktop: app.platform.isDesktopApp && app.invoke !== undefined,
    htmlOpenWith: () => app.prefs.htmlOpenWith,
    openInSystemApp: (workspaceId, path, silent) => files.openPathInSystemApp(workspaceId, path, { silent: silent === true }),
    revealFolder: (_workspaceId, folder) => {
      app.sidebar?.showFiles();
      void app.sidebar?.revealFolder?.(folder);
    },
    folderBrowser: {
      enabled: () => operation(app, 'folderBrowserEnabled')?.() === true,
      browse: (workspaceId, folder) => void operation(app, 'openFolderCards')?.(workspaceId, folder),
    },
    copy: async (text) => {
      if (!navigator.clipboard?.writeText) throw new Error('no clipboard');
      await navigator.clipboard.writeText(text);
    },
    toast: (message, kind) => void app.toast(message, kind ? { kind } : {}),
    word: () => app.word ?? null,
  });
  const place = () => {
    const parent = app.workbench.pane?.element.parentElement ?? app.layout?.workArea ?? null;
    if (parent && viewer.element.parentElement !== parent) parent.append(viewer.element);
  };
  const showAttachment = async (shown: OpenDocument) => {
    const location = shown.location;
    if (location.kind !== 'attachment') return;
    place();
    await viewer.show(shown.id, location.workspaceId, location.path);
  };
  const previous = app.workbench.afterUpdate;
  app.workbench.afterUpdate = () => {
    previous?.();
    const active = app.workbench.doc;
    if (active?.location.kind === 'attachment') {
      if (viewer.shownDocId !== active.id) void showAttachment(active);
    } else if (viewer.shownDocId !== null) viewer.hide();
  };
  return { viewer, showAttachment };
}
