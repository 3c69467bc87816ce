// Attachments, drops and imports on the application object: attaching files to the active note
// (files-attach), files dropped from the desktop or from the file tree (files-drop), importing
// outside notes (files-import), and opening a workspace file with the system's application.
import type { ImageOperations } from './install';
import { filesContext, type FilesApp, type FilesOperations } from './files-context';
import { attachOperations } from './files-attach';
import { dropOperations } from './files-drop';
import { importOperations } from './files-import';

export { IMAGE_INSERT_BYTES, mimeOf, type FilesApp, type FilesOperations } from './files-context';

export function installFiles(app: FilesApp, images: Pick<ImageOperations, 'storeImage' | 'insertImageAtCursor'>, commands: { setAction(id: string, run: () => unknown): boolean }, doc: Document): FilesOperations {
  const ctx = filesContext(app, images, doc);
  // The sections call each other's operations through the finished object.
  const ops = {} as FilesOperations;
  Object.assign(ops, attachOperations(ctx, ops), dropOperations(ctx, ops), importOperations(ctx, ops));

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

  commands.setAction('file.insertAttachment', () => ops.insertAttachment().catch((error) => app.error(error)));
  commands.setAction('file.import', () => ops.importFiles().catch((error) => app.error(error)));
  commands.setAction('file.importExternal', () => ops.importExternalDoc().catch((error) => app.error(error)));
  return ops;
}
