import { DB_STAMP_KEY } from './storage-check';
import { describe, expect, it, vi } from 'vitest';
import { DESKTOP_WORKSPACES_KEY, LAST_WORKSPACE_KEY, SAF_WORKSPACES_KEY } from './registry';
import { FakeFolder, openNote, registryHost } from './test-support';
import { INDEX_FORGET_EVENT, REFRESH_FILETABLE_EVENT, REFRESH_INDEXES_EVENT, WorkspaceRegistry } from './workspaces';
import { VAULT_IDENTITY_EVENT } from './vault-identity';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function setup(overrides: Parameters<typeof registryHost>[0] = {}) {
  const parts = registryHost(overrides);
  return { ...parts, registry: new WorkspaceRegistry(parts.host) };
}

describe('opening folders', () => {
  it('makes a folder current, watched and remembered', async () => {
    const { registry, docs, store } = setup();
    const workspace = await registry.openDesktopWorkspace('/home/u/Notes');
    await settle();
    expect(docs.currentWorkspaceId).toBe('desktop:home/u/Notes');
    expect((workspace as FakeFolder).watched).toBeGreaterThan(0);
    expect(store.data.get(DESKTOP_WORKSPACES_KEY)).toEqual([{ root: '/home/u/Notes', lazy: false, ephemeral: false }]);
    expect(store.data.get(LAST_WORKSPACE_KEY)).toBe('desktop:home/u/Notes');
  });

  it('says a folder cannot be opened (a link loop, say) and opens nothing', async () => {
    const { registry, docs, store, notices } = setup({ folderProblem: async (root) => (root === '/home/u/loop' ? 'Too many levels of symbolic links (os error 40)' : null) });
    expect(await registry.openDesktopWorkspace('/home/u/loop')).toBeNull();
    expect(notices).toEqual(['“/home/u/loop” cannot be opened: Too many levels of symbolic links (os error 40)']);
    expect(docs.workspaces.has('desktop:home/u/loop')).toBe(false);
    expect(store.data.get(DESKTOP_WORKSPACES_KEY)).toBeUndefined();
    expect(await registry.openDesktopWorkspace('/home/u/Notes')).not.toBeNull();
  });

  it('switches to an existing root without a question', async () => {
    const { registry, choice, docs } = setup();
    const notes = await registry.openDesktopWorkspace('/home/u/Notes');
    await registry.setWorkspace(registry.library);
    expect(await registry.openDesktopWorkspace('/home/u/Notes/', { askOverlap: true })).toBe(notes);
    expect(choice).not.toHaveBeenCalled();
    expect(docs.currentWorkspaceId).toBe(notes!.id);
  });

  it('a sub-folder can open its parent workspace and reveal the folder in it', async () => {
    const reveal = vi.fn();
    const { registry, choice, docs, notices } = setup({ sidebar: { reveal } });
    const notes = await registry.openDesktopWorkspace('/home/u/Notes');
    await registry.setWorkspace(registry.library);
    choice.mockResolvedValueOnce('parent');
    expect(await registry.openDesktopWorkspace('/home/u/Notes/Work/2024', { askOverlap: true })).toBe(notes);
    expect(docs.currentWorkspaceId).toBe(notes!.id);
    expect(reveal).toHaveBeenCalledWith('Work/2024');
    expect(notices.at(-1)).toBe('Opened the parent workspace “Notes”. Add a separate workspace from Manage Workspaces if needed.');
    expect(docs.workspaces.has('desktop:home/u/Notes/Work/2024')).toBe(false);
  });

  it('cancelling the question changes nothing', async () => {
    const { registry, docs } = setup();
    await registry.openDesktopWorkspace('/home/u/Notes');
    await registry.setWorkspace(registry.library);
    expect(await registry.openDesktopWorkspace('/home/u', { askOverlap: true })).toBeNull();
    expect(docs.currentWorkspaceId).toBe('library');
    expect(docs.workspaces.has('desktop:home/u')).toBe(false);
  });

  it('folders whose names differ only in case are two workspaces', async () => {
    const { registry } = setup();
    const a = await registry.openDesktopWorkspace('/home/u/Notes');
    const b = await registry.openDesktopWorkspace('/home/u/notes', { askOverlap: true });
    expect(b).not.toBe(a);
    expect(registry.formalDesktopWorkspaces()).toHaveLength(2);
  });
});

describe('the stored list', () => {
  it('brings back a lazy entry as a temporary view that can be promoted', async () => {
    const { registry, store, docs, notices } = setup();
    store.data.set(DESKTOP_WORKSPACES_KEY, [{ root: '/tmp/view', lazy: true }, '/home/u/Notes']);
    await registry.restoreDesktopWorkspaces();
    const view = docs.workspaces.get('desktop:tmp/view') as FakeFolder;
    expect([view.lazy, view.ephemeral]).toEqual([true, true]);
    expect(registry.formalDesktopWorkspaces().map((w) => w.root)).toEqual(['/home/u/Notes']);
    await registry.promoteWorkspace(view);
    expect([view.lazy, view.ephemeral, docs.currentWorkspaceId]).toEqual([false, false, view.id]);
    expect(store.data.get(DESKTOP_WORKSPACES_KEY)).toContainEqual({ root: '/tmp/view', lazy: false, ephemeral: false });
    expect(notices).toContain('Opened as a workspace');
  });

  it('keeps a temporary view only while it is current or has an open note', async () => {
    const { registry, docs } = setup();
    const view = new FakeFolder('/tmp/view', { ephemeral: true });
    docs.workspaces.set(view.id, view);
    expect(registry.desktopEntries()).toEqual([]);
    openNote(docs, view.id, 'a.md');
    expect(registry.desktopEntries()).toEqual([{ root: '/tmp/view', lazy: true, ephemeral: true }]);
  });

  it('a reset database is said out loud, and the folders come back from the manifest file', async () => {
    const manifestText = JSON.stringify({ version: 1, activeVault: null, vaults: [{ id: 'desktop:home/u/Notes', root: '/home/u/Notes', name: 'Notes' }] });
    const local = new Map([[DB_STAMP_KEY, 'stamp-of-the-lost-database']]);
    const localStore = { getItem: (key: string) => local.get(key) ?? null, setItem: (key: string, value: string) => void local.set(key, value) };
    const manifest = { dataDir: async () => '/data/', writeText: vi.fn(async () => {}), readText: vi.fn(async () => manifestText) };
    const { registry, notices } = setup({ manifest, localStore });
    await registry.restoreDesktopWorkspaces();
    expect(manifest.readText).toHaveBeenCalledWith('/data/velk.json');
    expect(registry.formalDesktopWorkspaces().map((w) => w.root)).toEqual(['/home/u/Notes']);
    expect(notices.some((text) => text.includes('could not be read; it was reset'))).toBe(true);
  });

  it('a first start with an empty database says nothing', async () => {
    const manifest = { dataDir: async () => '/data', writeText: vi.fn(async () => {}), readText: vi.fn(async () => '{}') };
    const { registry, notices, store } = setup({ manifest, localStore: { getItem: () => null, setItem: () => {} } });
    await registry.restoreDesktopWorkspaces();
    expect([notices, registry.desktopWorkspaces()]).toEqual([[], []]);
    expect(typeof store.data.get(DB_STAMP_KEY)).toBe('string');
  });

  it('leaves a list it could not read alone for the whole run', async () => {
    const { registry, store } = setup();
    store.data.set(DESKTOP_WORKSPACES_KEY, ['/kept']);
    const get = store.get;
    store.get = (async (key: string) => (key === DESKTOP_WORKSPACES_KEY ? Promise.reject(new Error('busy')) : get(key))) as typeof store.get;
    await registry.restoreDesktopWorkspaces();
    await registry.openDesktopWorkspace('/home/u/New');
    await settle();
    expect(store.data.get(DESKTOP_WORKSPACES_KEY)).toEqual(['/kept']);
  });
});

describe('switching', () => {
  it('takes the scene of the workspace left and puts it back on return', async () => {
    const tabs: string[] = [];
    let sidebarTab = 'files';
    const { registry, docs, flow, root, host } = setup();
    host.surface = { root, storage: null, sidebarTab: () => sidebarTab, setSidebarTab: (tab: string) => void tabs.push(tab) } as typeof host.surface;
    const a = await registry.openDesktopWorkspace('/home/u/A');
    const a1 = openNote(docs, a!.id, 'one.md');
    docs.activeId = a1.id;
    root.style.setProperty('--sidebar-width', '320px');
    sidebarTab = 'tags';

    const b = await registry.openDesktopWorkspace('/home/u/B');
    expect(flow.park).toHaveBeenCalled();
    expect(docs.activeId).toBeNull();
    const b1 = openNote(docs, b!.id, 'two.md');
    docs.activeId = b1.id;
    root.style.setProperty('--sidebar-width', '150px');
    sidebarTab = 'search';

    await registry.switchWorkspace(a!.id);
    expect(flow.activate).toHaveBeenLastCalledWith(a1);
    expect(root.style.getPropertyValue('--sidebar-width')).toBe('320px');
    expect(tabs.at(-1)).toBe('tags');
    // A width below the minimum was taken as the default.
    expect(docs.session.scenes.get(b!.id)).toMatchObject({ activeId: b1.id, sidebarTab: 'search', sidebarWidth: 260 });
  });

  it('an unknown id does nothing', async () => {
    const { registry, docs } = setup();
    await registry.switchWorkspace('desktop:nowhere');
    expect(docs.currentWorkspaceId).toBeNull();
  });

  it('a folder whose permission is gone stays registered and is not switched to', async () => {
    const { registry, docs, notices } = setup({ checkAccess: async () => 'needAgain' });
    const view = new FakeFolder('/x');
    docs.workspaces.set(view.id, view);
    await registry.switchWorkspace(view.id);
    expect(docs.currentWorkspaceId).toBeNull();
    expect(notices).toEqual(['Velk needs permission again to open the files in this folder.']);
  });

  it('a temporary view asks for the file table instead of the indexes', async () => {
    const { registry, docs, events } = setup();
    const seen: string[] = [];
    for (const name of [REFRESH_INDEXES_EVENT, REFRESH_FILETABLE_EVENT]) events.addEventListener(name, () => seen.push(name));
    const view = new FakeFolder('/tmp/view', { ephemeral: true });
    docs.workspaces.set(view.id, view);
    await registry.switchWorkspace(view.id);
    await registry.switchWorkspace('library');
    expect(seen).toEqual([REFRESH_FILETABLE_EVENT, REFRESH_INDEXES_EVENT]);
  });
});

describe('removing a workspace from the list', () => {
  it('parks its note, falls back to the library and the inbox, and keeps the files', async () => {
    const { registry, docs, prefs, notices, events, store, flow } = setup();
    const forgotten: unknown[] = [];
    events.addEventListener(INDEX_FORGET_EVENT, (event) => forgotten.push((event as CustomEvent).detail));
    const notes = (await registry.openDesktopWorkspace('/home/u/Notes')) as FakeFolder;
    prefs.inboxWorkspaceId = notes.id;
    docs.activeId = openNote(docs, notes.id, 'a.md').id;

    await registry.forgetWorkspace(notes.id);
    expect(flow.park).toHaveBeenCalled();
    expect(notes.disposed).toBe(true);
    expect(forgotten).toEqual([{ id: notes.id }]);
    expect(docs.currentWorkspaceId).toBe('library');
    expect(prefs.inboxWorkspaceId).toBe('');
    expect(notices).toContain('Inbox fell back to Guides; choose another in Settings.');
    expect(store.data.get(DESKTOP_WORKSPACES_KEY)).toEqual([]);
  });

  it('never removes the library', async () => {
    const { registry, docs } = setup();
    await registry.forgetWorkspace('library');
    expect(docs.workspaces.has('library')).toBe(true);
  });
});

describe('vault identity', () => {
  it('records the id, tells the page and copies the scene kept under the old key', async () => {
    const { registry, docs, events, store } = setup();
    const notes = new FakeFolder('/home/u/Notes');
    notes.identity = Promise.resolve({ vaultId: 'v-1', canonicalRoot: notes.root, legacyKey: notes.id, created: true });
    docs.workspaces.set(notes.id, notes);
    docs.session.scenes.set(notes.id, { activeId: null, sidebarTab: 'tags' });
    const told: unknown[] = [];
    events.addEventListener(VAULT_IDENTITY_EVENT, (event) => told.push((event as CustomEvent).detail));
    expect(await registry.adoptVaultIdentity(notes)).toBe('v-1');
    expect(told).toEqual([{ workspaceId: notes.id, vaultId: 'v-1' }]);
    expect(docs.session.scenes.get('v-1')).toEqual({ activeId: null, sidebarTab: 'tags' });
    expect(store.data.get(DESKTOP_WORKSPACES_KEY)).toEqual([{ root: notes.root, lazy: false, ephemeral: false, vaultId: 'v-1' }]);
  });

  it('drops a result for a workspace that was replaced meanwhile', async () => {
    const { registry, docs } = setup();
    const old = new FakeFolder('/home/u/Notes');
    let resolve!: (value: never) => void;
    old.identity = new Promise((r) => (resolve = r));
    docs.workspaces.set(old.id, old);
    const adopted = registry.adoptVaultIdentity(old);
    docs.workspaces.set(old.id, new FakeFolder('/home/u/Notes'));
    resolve({ vaultId: 'v-2', canonicalRoot: old.root, legacyKey: old.id, created: true } as never);
    expect(await adopted).toBeNull();
    expect(old.vaultId).toBeUndefined();
  });
});

describe('the default folder', () => {
  it('becomes a formal workspace, or null with a log line when it cannot be made', async () => {
    const good = setup({ defaultVaultDir: async () => ({ path: '/home/u/Documents/Velk', base: 'documents' }) });
    expect((await good.registry.createDefaultVault())?.root).toBe('/home/u/Documents/Velk');
    const bad = setup({ defaultVaultDir: async () => Promise.reject('no writable home directory') });
    expect(await bad.registry.createDefaultVault()).toBeNull();
    expect(bad.host.log).toHaveBeenCalled();
  });
});

describe('tab labels of other workspaces', () => {
  it.each([
    ['a note in a sub-folder', { kind: 'workspace', workspaceId: 'desktop:home/u/Notes', path: 'Projects/plan.md' }, { label: 'P../plan.md', title: 'Notes · Projects/plan.md' }],
    ['a note at the root', { kind: 'workspace', workspaceId: 'desktop:home/u/Notes', path: 'a.md' }, { label: 'N../a.md', title: 'Notes · a.md' }],
    ['a short folder name', { kind: 'workspace', workspaceId: 'desktop:home/u/Notes', path: 'dev/a.md' }, { label: 'dev/a.md', title: 'Notes · dev/a.md' }],
    ['a wide-character folder name', { kind: 'workspace', workspaceId: 'desktop:home/u/Notes', path: '读书笔记摘录/a.md' }, { label: '读../a.md', title: 'Notes · 读书笔记摘录/a.md' }],
    ['a desktop file', { kind: 'desktop', path: '/home/u/Downloads/x.md' }, { label: 'D../x.md', title: '/home/u/Downloads/x.md' }],
    ['a note of the current workspace', { kind: 'workspace', workspaceId: 'library', path: 'a/b.md' }, null],
    ['an untitled document', { kind: 'untitled' }, null],
  ] as const)('%s', async (_name, location, expected) => {
    const { registry, docs } = setup();
    await registry.openDesktopWorkspace('/home/u/Notes');
    await registry.setWorkspace(registry.library);
    const doc = openNote(docs, 'x', 'y.md');
    doc.location = location as typeof doc.location;
    expect(registry.tabDetail(doc)).toEqual(expected);
  });
});

describe('Android storage trees', () => {
  const bridgeGlobal = globalThis as { VelkSaf?: unknown };

  it('registers a picked tree, remembers it, and brings it back on the next start', async () => {
    bridgeGlobal.VelkSaf = { list: () => JSON.stringify([{ name: 'a.md', is_dir: false, mtime: 1, size: 1 }]) };
    try {
      const { registry, store, docs } = setup({ platform: { desktopApp: false, android: true, phone: true, windowsPaths: false } });
      const workspace = await registry.ensureSafWorkspace('content://tree/9', 'Phone notes');
      expect([workspace.id, workspace.name, docs.workspaces.get('saf:content://tree/9')]).toEqual(['saf:content://tree/9', 'Phone notes', workspace]);
      expect((await workspace.tree()).children?.map((child) => child.path)).toEqual(['a.md']);
      expect(await registry.ensureSafWorkspace('content://tree/9', 'Renamed')).toBe(workspace);
      expect(store.data.get(SAF_WORKSPACES_KEY)).toEqual([{ uri: 'content://tree/9', name: 'Renamed' }]);

      const next = setup({ platform: { desktopApp: false, android: true, phone: true, windowsPaths: false } });
      next.store.data.set(SAF_WORKSPACES_KEY, store.data.get(SAF_WORKSPACES_KEY));
      await next.registry.restoreDesktopWorkspaces();
      expect(next.docs.workspaces.get('saf:content://tree/9')?.name).toBe('Renamed');
    } finally {
      delete bridgeGlobal.VelkSaf;
    }
  });

  it('refuses a tree without the Android shell', async () => {
    const { registry, store } = setup();
    await expect(registry.ensureSafWorkspace('content://tree/9', 'X')).rejects.toThrow('SAF unavailable');
    expect(store.data.has(SAF_WORKSPACES_KEY)).toBe(false);
  });
});
