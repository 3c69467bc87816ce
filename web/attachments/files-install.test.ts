import { describe, expect, it } from 'vitest';
import { installFiles, type FilesApp } from './files-install';

describe('installFiles', () => {
  it('returns every attachment, drop and import operation and fills the file commands', async () => {
    const actions = new Map<string, () => unknown>();
    const toasts: string[] = [];
    const app = {
      prefs: {}, doc: null, view: null, workspace: null, invoke: undefined, sidebar: null,
      platform: { isDesktopApp: false, isDesktopShell: true },
      docs: { workspaces: new Map(), docs: [] },
      workbench: {},
      toast: (message: string) => void toasts.push(message),
      error: () => {},
    } as unknown as FilesApp;
    const images = { storeImage: async () => '', insertImageAtCursor: () => true };
    const ops = installFiles(app, images, { setAction: (id, run) => (actions.set(id, run), true) }, document);
    expect(Object.keys(ops).sort()).toEqual([
      'attachFiles', 'dropTreeItemAt', 'handleBrowserDrop', 'importExternalDoc', 'importFiles', 'importIntoLibrary', 'insertAttachment',
      'insertFiles', 'insertTreeItemLink', 'openDroppedPaths', 'openPathInSystemApp',
    ]);
    expect([...actions.keys()].sort()).toEqual(['file.import', 'file.importExternal', 'file.insertAttachment']);
    // Without a document the attachment is refused with a notice, through the finished object.
    expect(await ops.attachFiles({ paths: ['/tmp/a.pdf'] })).toBe(0);
    expect(await ops.importExternalDoc()).toBe(false);
    expect(toasts).toEqual(['Open a document first.', 'No workspace is open.']);
  });
});
