// What the attachment, drop and import operations share: the application object's slice they
// use, and the helpers for copying outside files in, finding the drop place and the editor
// position under the pointer.
import type { EditorView } from '@codemirror/view';
import type { DocLocation, OpenDocument } from '../documents';
import { REFRESH_INDEXES_EVENT } from '../documents';
import { pairText } from '../i18n/texts';
import { callNative, type Invoke } from '../platform/commands';
import type { Preferences } from '../prefs';
import type { DroppedPath } from '../shell/drop-overlay';
import type { ToastOptions } from '../ui/toast';
import { DesktopWorkspace } from '../workspace';
import { parentPath } from '../workspace';
import type { TreeNode, Workspace } from '../workspace';
import type { ImageOperations } from './install';

export type Point = { x: number; y: number };

export interface FilesApp {
  readonly prefs: Preferences;
  readonly doc: OpenDocument | null;
  readonly view: EditorView | null;
  readonly workspace: Workspace | null;
  readonly invoke: Invoke | undefined;
  readonly platform: { isDesktopApp: boolean; isDesktopShell: boolean };
  readonly docs: { workspaces: Map<string, Workspace>; docs: readonly OpenDocument[]; openLocation(location: DocLocation): Promise<OpenDocument>; uniquePath(workspace: Pick<Workspace, 'exists'>, folder: string, name: string): Promise<string> };
  readonly workbench: {
    openLocation(location: DocLocation, options?: { newTab?: boolean }): Promise<OpenDocument>;
    openWorkspaceFile(workspaceId: string, path: string, options?: { newTab?: boolean }): Promise<OpenDocument | null>;
    openDesktopFile(path: string): Promise<void>;
    focusEditor(): void;
    readonly split: { drop(doc: OpenDocument, x: number, y: number): boolean; dragOver(x: number, y: number): unknown; cancelDrag(): void } | null;
  };
  readonly sidebar: { refresh(): void; readonly selectedPaths?: ReadonlySet<string> } | null;
  savePrefs(): void;
  toast(message: string, options?: ToastOptions): unknown;
  error(error: unknown): void;
  openDesktopWorkspace(path: string): Promise<unknown>;
}

export interface FilesOperations {
  attachFiles(input: { paths?: readonly string[]; files?: readonly File[]; at?: number }): Promise<number>;
  insertAttachment(): Promise<number>;
  openPathInSystemApp(workspaceId: string, path: string, options?: { silent?: boolean }): Promise<boolean>;
  openDroppedPaths(items: readonly DroppedPath[], point: Point | null): Promise<void>;
  dropTreeItemAt(item: unknown, point: Point | null): Promise<boolean>;
  insertTreeItemLink(view: EditorView, item: { path: string; kind?: string }, pos: number): boolean;
  importIntoLibrary(file: File, converter?: (html: string) => string | Promise<string>): Promise<string | null>;
  importFiles(): Promise<number>;
  importExternalDoc(doc?: OpenDocument | null): Promise<boolean>;
  insertFiles(view: EditorView, files: readonly File[], pos?: number | null, mode?: string): Promise<boolean>;
  handleBrowserDrop(files: readonly File[], point: Point | null): Promise<void>;
}

/** Copies at least this large show their progress. */
const LARGE_COPY_BYTES = 32 * 1024 * 1024;
/** Images are read into the page to be optimised and inserted: larger ones are refused. */
export const IMAGE_INSERT_BYTES = 64 * 1024 * 1024;

const MIME_BY_EXT: Record<string, string> = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp', svg: 'image/svg+xml', bmp: 'image/bmp',
  avif: 'image/avif', ico: 'image/x-icon', tif: 'image/tiff', tiff: 'image/tiff', heic: 'image/heic',
};
export const mimeOf = (name: string) => MIME_BY_EXT[name.slice(name.lastIndexOf('.') + 1).toLowerCase()] ?? '';

/** How many files of each name the tree holds. */
export function fileNames(tree: TreeNode): Map<string, number> {
  const counts = new Map<string, number>();
  const walk = (node: TreeNode) => {
    if (node.kind === 'file') counts.set(node.name, (counts.get(node.name) ?? 0) + 1);
    for (const child of node.children ?? []) walk(child);
  };
  walk(tree);
  return counts;
}

/** An outside file to copy in: its name, its path on disk when it has one, and its bytes. */
export type IncomingFile = { name: string; path?: string; read(): Promise<Blob> | Blob };

export type FilesContext = ReturnType<typeof filesContext>;

export function filesContext(app: FilesApp, images: Pick<ImageOperations, 'storeImage' | 'insertImageAtCursor'>, doc: Document) {
  const win = doc.defaultView;
  const refresh = () => {
    win?.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
    app.sidebar?.refresh();
  };
  const activeWorkspaceDoc = () => {
    const location = app.doc?.location;
    if (location?.kind !== 'workspace') return null;
    const workspace = app.docs.workspaces.get(location.workspaceId);
    return workspace ? { workspace, path: location.path } : null;
  };
  const insideRoot = (workspace: Workspace) => (absolute: string) => {
    if (!(workspace instanceof DesktopWorkspace) || !workspace.root) return null;
    const root = workspace.root.replace(/\/+$/, '');
    return absolute.startsWith(`${root}/`) ? absolute.slice(root.length + 1) : null;
  };
  const readOutside = async (absolute: string) => {
    if (!app.invoke) throw new Error(`${absolute}: files outside the workspace can only be read in the desktop app`);
    return new Blob([await callNative(app.invoke, 'read_file_bytes', { path: absolute })]);
  };
  /** A notice with the percentage while a large file is copied; gone when it ends. */
  const copyProgress = (name: string) => {
    let notice: unknown = null;
    let last = 0;
    return {
      update(copied: number, total: number) {
        if (total < LARGE_COPY_BYTES || (Date.now() - last < 250 && copied < total)) return;
        last = Date.now();
        const percent = Math.floor((copied * 100) / Math.max(total, 1));
        notice = app.toast(pairText(`正在复制「${name}」… ${percent}%`, `Copying “${name}”… ${percent}%`), { kind: 'info', key: `copy:${name}`, timeout: 0 });
      },
      done() {
        (notice as { dismiss?(): void } | null)?.dismiss?.();
      },
    };
  };
  /**
   * Copies an outside file to a workspace path: on the desktop path to path in the
   * background (the bytes never reach the page), elsewhere through its bytes.
   */
  const copyIn = async (workspace: Workspace, target: string, source: IncomingFile) => {
    if (source.path !== undefined && workspace instanceof DesktopWorkspace && app.invoke) {
      const progress = copyProgress(source.name);
      try {
        await workspace.importFile(source.path, target, (copied, total) => progress.update(copied, total));
      } finally {
        progress.done();
      }
      return;
    }
    if (!workspace.writeBlob) throw new Error(`${workspace.name}: this workspace cannot store files`);
    await workspace.writeBlob(target, await source.read());
  };
  /**
   * Copies files into a workspace folder under free names: an error per file that fails, one
   * summary toast for those that arrived, then the tree and indexes refresh.
   */
  const copyFilesInto = async (workspace: Workspace, destination: string, files: readonly IncomingFile[]) => {
    let copied = 0;
    for (const file of files) {
      try {
        const target = await app.docs.uniquePath(workspace, destination, file.name);
        await copyIn(workspace, target, file);
        copied++;
      } catch (error) {
        app.error(error);
      }
    }
    const place = destination ? `${workspace.name} / ${destination}` : workspace.name;
    if (copied) app.toast(pairText(`已导入 ${copied} 个文件到 ${place}`, `${copied} file(s) imported to ${place}`), { kind: 'success' });
    refresh();
  };
  /** The line under a point in the editor: its end when it has text, else its start. */
  const editorPosAt = (view: EditorView, point: Point | null): number | null => {
    if (!point) return null;
    const pos = view.posAtCoords(point, false);
    const line = view.state.doc.lineAt(pos);
    return line.text.trim() ? line.to : line.from;
  };
  const overEditor = (point: Point | null) => {
    if (!point) return app.view !== null;
    const element = doc.elementFromPoint(point.x, point.y);
    return element !== null && app.view !== null && app.view.dom.contains(element);
  };

  // The names of the workspace's files, for "the name alone is unique" when linking tree items.
  let knownNames = new Map<string, number>();
  const learnNames = () => {
    const workspace = app.workspace;
    if (workspace) void workspace.tree().then((tree) => (knownNames = fileNames(tree)), () => {});
  };
  win?.addEventListener(REFRESH_INDEXES_EVENT, learnNames);
  learnNames();

  /** The tree's selected folder (a selected file's folder), or the root. */
  function selectedFolder(): string {
    const selected = [...(app.sidebar?.selectedPaths ?? [])][0];
    if (!selected) return '';
    const row = doc.querySelector<HTMLElement>(`.tree-row[data-path="${CSS.escape(selected)}"]`);
    return row?.querySelector('.tree-chevron')?.textContent ? selected : parentPath(selected);
  }

  /** The folder under the pointer in the file tree; null when the pointer is not over the tree. */
  async function dropDestination(point: Point | null, workspace: Workspace): Promise<string | null> {
    if (!point) return null;
    const element = doc.elementFromPoint(point.x, point.y);
    if (!element?.closest('.file-tree')) return null;
    const row = element.closest<HTMLElement>('.tree-row');
    const path = row?.dataset.path;
    if (path === undefined) return selectedFolder();
    const stat = await workspace.stat(path).catch(() => null);
    return stat?.is_dir ? path : parentPath(path);
  }

  async function htmlConverter(): Promise<(html: string) => string> {
    const { htmlToMarkdown } = await import('./html-import');
    return (html) => htmlToMarkdown(html);
  }

  return {
    app,
    images,
    doc,
    win,
    refresh,
    activeWorkspaceDoc,
    insideRoot,
    readOutside,
    copyIn,
    copyFilesInto,
    editorPosAt,
    overEditor,
    knownNames: () => knownNames,
    selectedFolder,
    dropDestination,
    htmlConverter,
  };
}
