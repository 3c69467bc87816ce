import { describe, expect, it } from 'vitest';
import { installFileOperations, type CommandSlots, type FileOpsApp } from './install';

// The installer against a minimal application: what it puts on the application object and on
// the command slots.
function install() {
  const actions = new Map<string, () => unknown>();
  const bench = {
    host: { document },
    docs: { docs: [], workspaces: new Map() },
    doc: null,
    afterUpdate: undefined,
    update: () => {},
    isReadonly: () => false,
  };
  const app = {
    workbench: bench,
    docs: bench.docs,
    invoke: undefined,
    platform: { isDesktopApp: false, isDesktopShell: false },
    sidebar: null,
    workspace: null,
    prefs: { syncTitleOnRename: true, nameFields: 'title' },
    handlers: { get: () => undefined },
    toast: () => undefined,
    error: () => {},
    confirm: async () => false,
    prompt: async () => null,
    switchWorkspace: async () => {},
  };
  const commands = {
    setAction: (id: string, run: () => unknown) => (actions.set(id, run), true),
    state: {},
    host: {},
  };
  const keysBefore = Object.keys(app);
  const installed = installFileOperations(app as unknown as FileOpsApp, commands as unknown as CommandSlots);
  return { app: app as unknown as Record<string, unknown>, keysBefore, installed, bench, commands, actions };
}

describe('installFileOperations', () => {
  it('contributes every file operation as an application member, adds none itself, and fills every file command slot', () => {
    const { app, keysBefore, installed, bench, commands, actions } = install();
    expect(Object.keys(installed.members).sort()).toEqual([
      'addFavorite', 'addRecent', 'blockProtected', 'blockUserLocked', 'bookmarkOpenTabs', 'clearRecent', 'copyDocumentUri',
      'copyItemsTo', 'copyPath', 'copyPathUri', 'copyProtectedDoc', 'deletePath', 'deletePaths', 'duplicatePath', 'favoriteHas',
      'favorites', 'groupPathsIntoNewFolder', 'isBuiltinDocPath', 'isOpenUserLockedPath', 'isProtectedDoc', 'isProtectedPath',
      'isReadonlyDoc', 'isUserLockedDoc', 'isUserLockedPath', 'moveItemsTo', 'movePathTo', 'movePathsTo', 'moveToTrash', 'newFileIn',
      'newFolderIn', 'openFavorite', 'openRecent', 'openTrash', 'recent', 'rememberRecentWorkspace', 'removeFavorite',
      'renamePath', 'renamePathInline', 'renamePathTo', 'restoreFromTrash', 'revealAbsolutePath', 'revealPath',
      'toggleCurrentFavorite', 'toggleFavorite', 'transferDraggedItems', 'unlockReadonly',
    ].sort());
    expect(installed.members.recent).toBe(installed.operations.host.recent);
    // The installer writes nothing onto the application object: the shell publishes the members.
    expect(Object.keys(app)).toEqual(keysBefore);
    expect([...actions.keys()].sort()).toEqual([
      'doc.copyEditable', 'doc.unlockReadonly', 'file.copyUri', 'file.delete', 'file.favorite', 'file.moveTo', 'file.rename',
      'file.revealInSidebar', 'file.trash',
    ]);
    expect(Object.keys(commands.state).sort()).toEqual(['documentHasLink', 'documentProtected', 'documentSource', 'documentUserLocked', 'isFavorite']);
    expect(Object.keys(commands.host).sort()).toEqual(['clearRecentFiles', 'recentFiles']);
    const host = bench.host as Record<string, unknown>;
    expect(typeof host.isProtected).toBe('function');
    expect(typeof host.recentEntries).toBe('function');
    expect(typeof bench.afterUpdate).toBe('function');
    expect(typeof (bench as Record<string, unknown>).commitInlineTitle).toBe('function');
  });

  it('marks the page while the active document is read-only, after the earlier update hooks', () => {
    const calls: string[] = [];
    const { bench } = install();
    const root = document.documentElement;
    (bench as Record<string, unknown>).doc = { location: { kind: 'untitled' }, loaded: false };
    bench.isReadonly = () => true;
    (bench.afterUpdate as unknown as () => void)();
    expect(root.classList.contains('protected-doc')).toBe(true);
    bench.isReadonly = () => (calls.push('readonly'), false);
    (bench.afterUpdate as unknown as () => void)();
    expect(root.classList.contains('protected-doc')).toBe(false);
    expect(calls).toEqual(['readonly']);
  });
});
