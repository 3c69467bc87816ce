// Importing outside notes into the current workspace: chosen files, HTML converted to
// Markdown, and an open desktop file copied in.
import { pairText, uiText } from '../i18n/texts';
import { chooseFiles } from '../ui/files';
import { baseName } from '../workspace';
import type { FilesContext, FilesOperations } from './files-context';

export function importOperations(ctx: FilesContext, ops: FilesOperations): Pick<FilesOperations, 'importIntoLibrary' | 'importFiles' | 'importExternalDoc'> {
  const { app, doc, refresh, insideRoot, selectedFolder, htmlConverter } = ctx;
  return {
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
  };
}
