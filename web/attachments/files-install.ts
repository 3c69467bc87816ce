// Attachments, drops and imports on the application object: attaching files to the active note,
// files dropped from the desktop or from the file tree, importing outside notes, and opening a
// workspace file with the system's application.
import type { EditorView } from '@codemirror/view';
import type { DocLocation, OpenDocument } from '../documents';
import { REFRESH_INDEXES_EVENT } from '../documents';
import { pairText, uiText } from '../i18n/texts';
import { callNative, type Invoke } from '../platform/commands';
import { dialog } from '../platform/facilities';
import type { Preferences } from '../prefs/preferences';
import type { DroppedPath } from '../shell/drop-overlay';
import { chooseFiles } from '../ui/files';
import { modal } from '../ui/modal';
import type { ToastOptions } from '../ui/toast';
import { DesktopWorkspace } from '../workspace/desktop';
import { baseName, parentPath } from '../workspace/paths';
import type { TreeNode, Workspace } from '../workspace/types';
import { ATTACHABLE_EXTENSIONS, attachmentLinks, dropInsertion, type OutsideChoice } from './attach';
import type { ImageOperations } from './install';
import { treeItemKind, treeItemLink } from './links';
import { resolveImageFolder } from './naming';

type Point = { x: number; y: number };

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

function fileNames(tree: TreeNode): Map<string, number> {
  const counts = new Map<string, number>();
  const walk = (node: TreeNode) => {
    if (node.kind === 'file') counts.set(node.name, (counts.get(node.name) ?? 0) + 1);
    for (const child of node.children ?? []) walk(child);
  };
  walk(tree);
  return counts;
}

/** "Copy into attachments", "Link the original" or cancel, with "Remember my choice". */
async function askOutside(doc: Document, remember: (choice: OutsideChoice) => void): Promise<OutsideChoice | null> {
  const body = doc.createElement('div');
  const text = doc.createElement('p');
  text.textContent = pairText('这些文件在工作区外，怎么处理？', 'These files are outside the workspace. What should happen?');
  const label = doc.createElement('label');
  label.className = 'insert-dialog-check';
  const box = doc.createElement('input');
  box.type = 'checkbox';
  label.append(box, pairText('记住我的选择', 'Remember my choice'));
  body.append(text, label);
  const answer = await modal<OutsideChoice | null>(
    {
      title: pairText('插入附件', 'Insert attachment'),
      body,
      className: 'attach-outside-dialog',
      dismissValue: null,
      buttons: [
        { label: pairText('取消', 'Cancel'), value: null },
        { label: pairText('仅链接原文件', 'Link the original'), value: 'link' },
        { label: pairText('复制到附件目录', 'Copy into attachments'), value: 'copy', primary: true },
      ],
    },
    doc,
  );
  if (answer && box.checked) remember(answer);
  return answer ?? null;
}

export function installFiles(app: FilesApp, images: Pick<ImageOperations, 'storeImage' | 'insertImageAtCursor'>, commands: { setAction(id: string, run: () => unknown): boolean }, doc: Document): FilesOperations {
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
  const copyIn = async (workspace: Workspace, target: string, source: { name: string; path?: string; read(): Promise<Blob> | Blob }) => {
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
  const importFiles = async (workspace: Workspace, destination: string, files: readonly { name: string; path?: string; read(): Promise<Blob> | Blob }[]) => {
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

  const ops: FilesOperations = {
    async attachFiles(input) {
      const place = activeWorkspaceDoc();
      const view = app.view;
      if (!place || !view) {
        app.toast(pairText('先打开一篇文档再插入附件。', 'Open a document first.'), { kind: 'info' });
        return 0;
      }
      const { workspace, path } = place;
      const noteFolder = parentPath(path);
      const folder = resolveImageFolder(app.prefs.imageFolder.trim() || './assets', noteFolder, baseName(path).replace(/\.[^.]*$/, ''), new Date());
      let known = new Map<string, number>();
      try {
        known = fileNames(await workspace.tree());
      } catch {
        // names unknown: every name counts as unique
      }
      const links = await attachmentLinks(
        {
          workspace,
          docPath: path,
          folder,
          insideWorkspace: insideRoot(workspace),
          readOutside,
          ...(workspace instanceof DesktopWorkspace && app.invoke
            ? { copyOutside: (absolute: string, target: string) => copyIn(workspace, target, { name: baseName(absolute), path: absolute, read: () => readOutside(absolute) }) }
            : {}),
          knownNames: () => known,
          askOutside: () =>
            askOutside(doc, (choice) => {
              app.prefs.attachmentInsert = choice;
              app.savePrefs();
            }),
          setting: app.prefs.attachmentInsert,
          uniquePath: (inFolder, name) => app.docs.uniquePath(workspace, inFolder, name),
          error: (error) => app.error(error),
        },
        input,
      );
      if (!links?.length) return 0;
      const text = links.join('\n');
      if (input.at !== undefined) {
        const line = view.state.doc.lineAt(Math.min(input.at, view.state.doc.length));
        const change = dropInsertion(line.text, line.to, Math.min(input.at, view.state.doc.length), text);
        view.dispatch({ changes: change, selection: { anchor: change.from + change.insert.length }, userEvent: 'input.drop', scrollIntoView: true });
      } else {
        view.dispatch(view.state.replaceSelection(text), { userEvent: 'input', scrollIntoView: true });
      }
      app.workbench.focusEditor();
      refresh();
      return links.length;
    },
    async insertAttachment() {
      if (app.invoke && app.platform.isDesktopApp) {
        const picked = await dialog.open({ multiple: true, title: pairText('插入附件', 'Insert attachment') });
        const paths = picked === null ? [] : Array.isArray(picked) ? picked : [picked];
        return paths.length ? ops.attachFiles({ paths }) : 0;
      }
      const files = await chooseFiles(ATTACHABLE_EXTENSIONS.map((ext) => `.${ext}`).join(','), true, undefined, doc);
      return files.length ? ops.attachFiles({ files }) : 0;
    },
    async openPathInSystemApp(workspaceId, path, options = {}) {
      const workspace = app.docs.workspaces.get(workspaceId);
      if (!app.invoke || !(workspace instanceof DesktopWorkspace)) {
        app.toast(uiText('file.revealUnavailable', 'This is only available in the desktop app with a folder on disk.'), { kind: 'info' });
        return false;
      }
      try {
        await callNative(app.invoke, 'open_external_file', { path: workspace.absolutePath(path) });
        if (!options.silent) app.toast(pairText('已用系统默认程序打开。', 'Opened with the system default app.'), { kind: 'success' });
        return true;
      } catch (error) {
        app.error(error);
        return false;
      }
    },
    async openDroppedPaths(items, point) {
      const seen = new Set<string>();
      const unique = items.filter((item) => !seen.has(item.path) && seen.add(item.path));
      if (!unique.length) return;
      const workspace = app.workspace;
      const destination = workspace ? await dropDestination(point, workspace) : null;
      const folders = unique.filter((item) => item.kind === 'folder');
      if (destination !== null && workspace && !folders.length) {
        await importFiles(workspace, destination, unique.map((item) => ({ name: baseName(item.path), path: item.path, read: () => readOutside(item.path) })));
        return;
      }
      let handled = false;
      if (folders.length) {
        if (folders.length > 1) app.toast(uiText('drop.oneFolder', 'Only one folder opens at a time.'), { kind: 'info' });
        await app.openDesktopWorkspace(folders[0]!.path);
        handled = true;
      }
      for (const item of unique.filter((i) => i.kind === 'markdown')) {
        try {
          const inside = workspace ? insideRoot(workspace)(item.path) : null;
          if (workspace && inside !== null) await app.workbench.openWorkspaceFile(workspace.id, inside, { newTab: true });
          else await app.workbench.openDesktopFile(item.path);
          handled = true;
        } catch (error) {
          app.error(error);
        }
      }
      const rest = unique.filter((i) => i.kind !== 'folder' && i.kind !== 'markdown');
      const editor = overEditor(point);
      for (const item of rest.filter((i) => i.kind === 'image')) {
        if (!app.doc) {
          app.toast(uiText('drop.noDocument', 'Open a document first, then drag images into the editor.'), { kind: 'info' });
          break;
        }
        if (!editor || !app.view) {
          app.toast(uiText('drop.imageOnly', 'Drag images into the editor to insert them.'), { kind: 'info' });
          break;
        }
        try {
          const size = (await callNative(app.invoke!, 'stat_file', { path: item.path }))?.size ?? 0;
          if (size > IMAGE_INSERT_BYTES) {
            const name = baseName(item.path);
            app.toast(
              pairText(`「${name}」太大（超过 64 MB），不能作为图片插入；拖到文件树可以把它复制进工作区。`, `“${name}” is too large to insert as an image (over 64 MB). Drop it onto the file tree to copy it into the workspace.`),
              { kind: 'error', timeout: 8000 },
            );
            continue;
          }
          const blob = await readOutside(item.path);
          const file = new File([blob], baseName(item.path), { type: mimeOf(item.path) });
          const view = app.view;
          const at = editorPosAt(view, point);
          if (at !== null) view.dispatch({ selection: { anchor: at } });
          images.insertImageAtCursor(await images.storeImage(file, file.name), baseName(item.path).replace(/\.[^.]*$/, ''));
          handled = true;
        } catch (error) {
          app.error(error);
        }
      }
      const others = rest.filter((i) => i.kind !== 'image');
      if (others.length && editor && app.view && activeWorkspaceDoc()) {
        const at = editorPosAt(app.view, point);
        if ((await ops.attachFiles({ paths: others.map((i) => i.path), ...(at !== null ? { at } : {}) })) > 0) handled = true;
      } else if (others.length) {
        for (const item of others.filter((i) => i.kind === 'docx' || i.kind === 'office')) {
          const inside = workspace ? insideRoot(workspace)(item.path) : null;
          if (workspace && inside !== null) {
            await app.workbench.openLocation({ kind: 'attachment', workspaceId: workspace.id, path: inside });
            handled = true;
          } else {
            app.toast(uiText('docx.dropOutside', 'Drop Word/Office files into the editor to attach them, or open them from the file list.'), { kind: 'info' });
            handled = true;
          }
        }
      }
      if (!handled) app.toast(pairText('拖到编辑器内可插入为附件；拖到文件树会复制进当前目录。', 'Drop onto the editor to attach; drop onto the file tree to copy into that folder.'), { kind: 'info' });
    },
    async dropTreeItemAt(raw, point) {
      const item = raw as { path?: unknown; kind?: unknown; name?: unknown } | null;
      if (!item || typeof item.path !== 'string') return false;
      const workspace = app.workspace;
      const isFolder = item.kind === 'directory' || item.kind === 'folder';
      const kind = treeItemKind(item.path, isFolder);
      const element = point ? doc.elementFromPoint(point.x, point.y) : null;
      const location: DocLocation | null = workspace ? { kind: 'workspace', workspaceId: workspace.id, path: item.path } : null;
      if (location && kind === 'note' && point && app.workbench.split) {
        app.workbench.split.dragOver(point.x, point.y);
        const opened = await app.docs.openLocation(location).catch(() => null);
        if (opened && app.workbench.split.drop(opened, point.x, point.y)) return true;
        app.workbench.split.cancelDrag();
      }
      if (workspace && element?.closest('.tabbar') && !isFolder) {
        await app.workbench.openWorkspaceFile(workspace.id, item.path, { newTab: true });
        return true;
      }
      const view = app.view;
      if (!app.doc || !view || (point && !overEditor(point))) {
        app.toast(uiText('drop.noDocument', 'Open a document first, then drag images into the editor.'), { kind: 'info' });
        return false;
      }
      const pos = editorPosAt(view, point) ?? view.state.selection.main.head;
      const inserted = ops.insertTreeItemLink(view, { path: item.path, kind: isFolder ? 'directory' : 'file' }, pos);
      if (inserted) app.workbench.focusEditor();
      return inserted;
    },
    insertTreeItemLink(view, item, pos) {
      const location = app.doc?.location;
      if (location?.kind !== 'workspace') return false;
      const kind = treeItemKind(item.path, item.kind === 'directory');
      const name = baseName(item.path);
      const unique = (knownNames.get(name) ?? 1) <= 1;
      const link = treeItemLink(item.path, kind, location.path, app.prefs.linkFormat, unique);
      view.dispatch({ changes: { from: pos, insert: link }, selection: { anchor: pos + link.length }, userEvent: 'input.drop', scrollIntoView: true });
      return true;
    },
    async importIntoLibrary(file, converter) {
      const workspace = app.workspace;
      if (!workspace) {
        app.toast(uiText('backup.noWorkspace', 'No workspace is open.'), { kind: 'info' });
        return null;
      }
      try {
        let text = await file.text();
        let name = file.name || 'Untitled.md';
        if (converter) {
          text = await converter(text);
          name = `${name.replace(/\.[^.]*$/, '')}.md`;
        }
        const path = await app.docs.uniquePath(workspace, selectedFolder(), name);
        await workspace.writeText(path, text);
        refresh();
        app.toast(pairText(`已将「${name}」的副本保存到 ${workspace.name}。`, `Saved a copy of “${name}” to ${workspace.name}.`), { kind: 'success' });
        await app.workbench.openWorkspaceFile(workspace.id, path, { newTab: true });
        return path;
      } catch (error) {
        app.error(error);
        return null;
      }
    },
    async importFiles() {
      const files = await chooseFiles('.md,.markdown,.mdown,.txt,.html,.htm', true, undefined, doc);
      let imported = 0;
      for (const file of files) {
        const html = /\.html?$/i.test(file.name);
        if (await ops.importIntoLibrary(file, html ? await htmlConverter() : undefined)) imported++;
      }
      return imported;
    },
    async importExternalDoc(source = app.doc) {
      const workspace = app.workspace;
      if (!workspace) {
        app.toast(uiText('backup.noWorkspace', 'No workspace is open.'), { kind: 'info' });
        return false;
      }
      if (!source || source.location.kind !== 'desktop') return false;
      const absolute = source.location.path;
      if (insideRoot(workspace)(absolute) !== null) {
        app.toast(uiText('import.alreadyHere', 'The file is already in the current workspace.'), { kind: 'info' });
        return false;
      }
      try {
        const path = await app.docs.uniquePath(workspace, selectedFolder(), baseName(absolute));
        await workspace.writeText(path, source.text);
        refresh();
        await app.workbench.openWorkspaceFile(workspace.id, path, { newTab: true });
        app.toast(uiText('import.done', 'Imported into the current workspace'), { kind: 'success' });
        return true;
      } catch (error) {
        app.error(error);
        return false;
      }
    },
    async insertFiles(view, files, pos) {
      const notes = files.filter((file) => /\.(md|markdown|mdown|mkd|txt)$/i.test(file.name));
      const pictures = files.filter((file) => !notes.includes(file) && (file.type.startsWith('image/') || mimeOf(file.name) !== ''));
      if (!notes.length && !pictures.length) return false;
      for (const note of notes) await ops.importIntoLibrary(note);
      if (pictures.length && typeof pos === 'number') view.dispatch({ selection: { anchor: Math.min(pos, view.state.doc.length) } });
      for (const picture of pictures) {
        try {
          const file = picture.type ? picture : new File([picture], picture.name, { type: mimeOf(picture.name) });
          images.insertImageAtCursor(await images.storeImage(file, file.name), picture.name.replace(/\.[^.]*$/, ''));
        } catch (error) {
          app.error(error);
        }
      }
      return true;
    },
    async handleBrowserDrop(files, point) {
      const workspace = app.workspace;
      const destination = workspace ? await dropDestination(point, workspace) : null;
      if (destination !== null && workspace?.writeBlob) {
        await importFiles(workspace, destination, files.map((file) => ({ name: file.name, read: () => file })));
        return;
      }
      const editor = overEditor(point) && app.view !== null && app.doc !== null;
      const attach: File[] = [];
      for (const file of files) {
        const name = file.name;
        try {
          if (/\.(md|markdown|mdown|mkd|txt)$/i.test(name)) await ops.importIntoLibrary(file);
          else if (/\.html?$/i.test(name)) await ops.importIntoLibrary(file, await htmlConverter());
          else if (editor && (file.type.startsWith('image/') || mimeOf(name))) {
            const at = editorPosAt(app.view!, point);
            if (at !== null) app.view!.dispatch({ selection: { anchor: at } });
            images.insertImageAtCursor(await images.storeImage(file, name), name.replace(/\.[^.]*$/, ''));
          } else if (editor && /\.docx$/i.test(name) && activeWorkspaceDoc()) attach.push(file);
          else app.toast(uiText('drop.unsupported', "This kind of file can't be inserted in the web edition; the desktop app inserts it as an outside link."), { kind: 'info' });
        } catch (error) {
          app.error(error);
        }
      }
      if (attach.length) {
        const at = editorPosAt(app.view!, point);
        await ops.attachFiles({ files: attach, ...(at !== null ? { at } : {}) });
      }
    },
  };

  // Outside the desktop shell the page takes file drops itself.
  if (!app.platform.isDesktopShell) {
    const root = doc.documentElement;
    const hasFiles = (event: DragEvent) => event.dataTransfer?.types.includes('Files') === true;
    doc.addEventListener('dragover', (event) => {
      if (!hasFiles(event)) return;
      event.preventDefault();
      root.classList.add('is-file-dragging');
    });
    doc.addEventListener('dragleave', (event) => {
      if (event.relatedTarget === null) root.classList.remove('is-file-dragging');
    });
    doc.addEventListener('drop', (event) => {
      root.classList.remove('is-file-dragging');
      if (!hasFiles(event) || (event.target instanceof Element && event.target.closest('.cm-editor'))) return;
      event.preventDefault();
      void ops.handleBrowserDrop([...(event.dataTransfer?.files ?? [])], { x: event.clientX, y: event.clientY });
    });
  }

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

  commands.setAction('file.insertAttachment', () => ops.insertAttachment().catch((error) => app.error(error)));
  commands.setAction('file.import', () => ops.importFiles().catch((error) => app.error(error)));
  commands.setAction('file.importExternal', () => ops.importExternalDoc().catch((error) => app.error(error)));
  return ops;
}
