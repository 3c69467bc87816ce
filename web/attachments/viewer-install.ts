// The attachment viewer on the application object: it follows the active document and takes
// the editor's place while an attachment tab is active.
import type { OpenDocument } from '../documents';
import type { ToastOptions } from '../ui/toast';
import type { TreeNode, Workspace } from '../workspace';
import { AttachmentViewer, type WordReader } from './viewer';

export interface ViewerApp {
  readonly docs: { workspaces: Map<string, Workspace> };
  readonly workbench: {
    readonly doc: OpenDocument | null;
    readonly pane: { element: HTMLElement } | null;
    afterUpdate: (() => void) | null;
    /** The attachment a pane shows in its editor's place, and the pane's element. */
    paneAttachment(pane: 0 | 1): { doc: OpenDocument; element: HTMLElement } | null;
  };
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
  const makeViewer = () => new AttachmentViewer({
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
  // One viewer per pane, each placed right after the editor it stands in for.
  const viewers: [AttachmentViewer, AttachmentViewer | null] = [makeViewer(), null];
  const viewer = viewers[0];
  const place = (target: AttachmentViewer, after: HTMLElement | null) => {
    const parent = after?.parentElement ?? app.layout?.workArea ?? null;
    if (!parent) return;
    if (after) {
      if (after.nextElementSibling !== target.element) after.after(target.element);
    } else if (target.element.parentElement !== parent) parent.append(target.element);
  };
  const showIn = async (pane: 0 | 1, shown: OpenDocument, after: HTMLElement | null) => {
    const location = shown.location;
    if (location.kind !== 'attachment') return;
    let target = viewers[pane];
    if (!target) {
      target = viewers[pane] = makeViewer();
      target.element.classList.add('is-second-pane');
    }
    place(target, after);
    await target.show(shown.id, location.workspaceId, location.path);
  };
  const showAttachment = (shown: OpenDocument) => {
    const inSecond = app.workbench.paneAttachment(1);
    if (inSecond?.doc === shown) return showIn(1, shown, inSecond.element);
    return showIn(0, shown, app.workbench.paneAttachment(0)?.element ?? app.workbench.pane?.element ?? null);
  };
  const previous = app.workbench.afterUpdate;
  app.workbench.afterUpdate = () => {
    previous?.();
    for (const pane of [0, 1] as const) {
      const shown = app.workbench.paneAttachment(pane);
      const target = viewers[pane];
      if (shown) {
        if (target?.shownDocId !== shown.doc.id || target.element.previousElementSibling !== shown.element) void showIn(pane, shown.doc, shown.element);
      } else if (target && target.shownDocId !== null) target.hide();
    }
  };
  return { viewer, showAttachment };
}
