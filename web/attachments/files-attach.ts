// Attaching files to the active note: copied into its attachment folder (or, for files outside
// the workspace, linked where they are, as the user chooses) and linked at the cursor or the drop
// point; and opening a workspace file with the system's application.
import { pairText, uiText } from '../i18n/texts';
import { callNative } from '../platform/commands';
import { dialog } from '../platform/facilities';
import { chooseFiles } from '../ui/files';
import { modal } from '../ui/modal';
import { DesktopWorkspace } from '../workspace';
import { baseName, parentPath } from '../workspace';
import { ATTACHABLE_EXTENSIONS, attachmentLinks, dropInsertion, type OutsideChoice } from './attach';
import { resolveImageFolder } from './naming';
import { fileNames, type FilesContext, type FilesOperations } from './files-context';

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

export function attachOperations(ctx: FilesContext, ops: FilesOperations): Pick<FilesOperations, 'attachFiles' | 'insertAttachment' | 'openPathInSystemApp'> {
  const { app, doc, refresh, activeWorkspaceDoc, insideRoot, readOutside, copyIn } = ctx;
  return {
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
  };
}
