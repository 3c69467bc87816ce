// Drops: desktop paths and browser files dropped on the tree (copied into that folder) or the
// editor (images inserted, other files attached), and tree items dropped on the editor, the tab
// bar or a split zone.
import type { DocLocation } from '../documents';
import { pairText, uiText } from '../i18n/texts';
import { callNative } from '../platform/commands';
import { baseName } from '../workspace';
import { treeItemKind, treeItemLink } from './links';
import { IMAGE_INSERT_BYTES, mimeOf, type FilesContext, type FilesOperations } from './files-context';

export function dropOperations(ctx: FilesContext, ops: FilesOperations): Pick<FilesOperations, 'openDroppedPaths' | 'dropTreeItemAt' | 'insertTreeItemLink' | 'insertFiles' | 'handleBrowserDrop'> {
  const { app, images, doc, activeWorkspaceDoc, insideRoot, readOutside, copyFilesInto, editorPosAt, overEditor, knownNames, dropDestination, htmlConverter } = ctx;
  return {
    async openDroppedPaths(items, point) {
      const seen = new Set<string>();
      const unique = items.filter((item) => !seen.has(item.path) && seen.add(item.path));
      if (!unique.length) return;
      const workspace = app.workspace;
      const destination = workspace ? await dropDestination(point, workspace) : null;
      const folders = unique.filter((item) => item.kind === 'folder');
      if (destination !== null && workspace && !folders.length) {
        await copyFilesInto(workspace, destination, unique.map((item) => ({ name: baseName(item.path), path: item.path, read: () => readOutside(item.path) })));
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
      const unique = (knownNames().get(name) ?? 1) <= 1;
      const link = treeItemLink(item.path, kind, location.path, app.prefs.linkFormat, unique);
      view.dispatch({ changes: { from: pos, insert: link }, selection: { anchor: pos + link.length }, userEvent: 'input.drop', scrollIntoView: true });
      return true;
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
        await copyFilesInto(workspace, destination, files.map((file) => ({ name: file.name, read: () => file })));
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
}
