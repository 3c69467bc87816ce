import { describe, expect, it, vi } from 'vitest';
import type { OpenDocument } from '../documents';
import { SESSION_KEY } from '../documents/session';
import { DESKTOP_WORKSPACES_KEY, LAST_WORKSPACE_KEY, WELCOMED_KEY } from './registry';
import { SessionStart, STARTUP_DOC_SETTLED_EVENT, type SessionStartHost } from './session-start';
import { FakeFolder, openNote, registryHost } from './test-support';
import { WorkspaceRegistry } from './workspaces';

const NOTES = 'desktop:home/u/Notes';
const noteEntry = (id: string, path: string) => ({ id, name: path, location: { kind: 'workspace', workspaceId: NOTES, path }, bom: false, crlf: false, panes: 1 });

// A folder whose files live in a map, so the welcome note can be written and found.
class DiskFolder extends FakeFolder {
  readonly files = new Map<string, string>();
  override exists = async (path: string) => this.files.has(path);
  override writeText = async (path: string, text: string) => void this.files.set(path, text);
}

function setup(options: { stored?: Record<string, unknown>; start?: Partial<SessionStartHost>; defaultVaultFails?: boolean } = {}) {
  const folders = new Map<string, DiskFolder>();
  const parts = registryHost({
    makeDesktopWorkspace: (root, o) => {
      const folder = new DiskFolder(root, o);
      folders.set(folder.root, folder);
      return folder;
    },
    defaultVaultDir: async () => (options.defaultVaultFails ? Promise.reject('no writable home directory') : { path: '/home/u/Documents/Velk', base: 'documents' }),
  });
  for (const [key, value] of Object.entries(options.stored ?? {})) parts.store.data.set(key, value);
  const registry = new WorkspaceRegistry(parts.host);
  let reveal!: () => void;
  const revealed = new Promise<void>((resolve) => (reveal = resolve));
  const opened: string[] = [];
  const host = {
    platform: { desktopApp: true, android: false, phone: false, lanClient: false },
    prefs: () => parts.prefs,
    startupFlags: vi.fn(async () => ({ safeMode: false, portable: false })),
    crashLoop: vi.fn(() => false),
    clearCrashLoop: vi.fn(),
    reload: vi.fn(),
    whenShellRevealed: () => revealed,
    loadNote: vi.fn(async (workspace: { id: string }, path: string) => {
      opened.push(`${workspace.id}/${path}`);
      return openNote(parts.docs, workspace.id, path);
    }),
    language: () => 'en' as const,
    ...options.start,
  } satisfies SessionStartHost;
  const start = new SessionStart(registry, host);
  return { ...parts, registry, start, host, reveal, opened, folders };
}

const returning = {
  [DESKTOP_WORKSPACES_KEY]: ['/home/u/Notes'],
  [LAST_WORKSPACE_KEY]: NOTES,
  [WELCOMED_KEY]: true,
  [SESSION_KEY]: { activeId: 'a', workspaceId: NOTES, scenes: {}, docs: [noteEntry('a', 'a.md'), noteEntry('b', 'b.md')] },
};

describe('the first start', () => {
  it('makes the default folder current, the capture workspace, and opens its welcome note', async () => {
    const { start, docs, prefs, opened, folders, store } = setup();
    const result = await start.restoreSession();
    expect(result?.source).toBe('default-vault');
    expect(docs.currentWorkspaceId).toBe('desktop:home/u/Documents/Velk');
    expect(prefs.inboxWorkspaceId).toBe('desktop:home/u/Documents/Velk');
    expect(folders.get('/home/u/Documents/Velk')!.files.get('Welcome to Velk.md')).toContain('plain `.md` files');
    expect(opened).toEqual(['desktop:home/u/Documents/Velk/Welcome to Velk.md']);
    expect(docs.active?.location).toEqual({ kind: 'workspace', workspaceId: 'desktop:home/u/Documents/Velk', path: 'Welcome to Velk.md' });
    expect(store.data.get(WELCOMED_KEY)).toBe(true);
  });

  it('falls back to the library with a log line when the default folder cannot be made', async () => {
    const { start, docs, host } = setup({ defaultVaultFails: true });
    const library = start['registry'].library;
    library.exists = async () => false;
    library.writeText = vi.fn(async () => {});
    const result = await start.restoreSession();
    expect(result?.source).toBe('library');
    expect(docs.currentWorkspaceId).toBe('library');
    expect(library.writeText).toHaveBeenCalledWith('Welcome to Velk.md', expect.stringContaining('## Links and embeds'));
    expect(host.loadNote).toHaveBeenCalledWith(library, 'Welcome to Velk.md');
    expect(docs.active?.name).toBe('Welcome to Velk.md');
  });

  it('writes the guides before the welcome note, and a returning start does not', async () => {
    const steps: string[] = [];
    const prepareFirstRun = vi.fn(async () => void steps.push('guides'));
    const first = setup({ start: { prepareFirstRun, loadNote: vi.fn(async (w: { id: string }, path: string) => (steps.push(path), openNote(first.docs, w.id, path))) } });
    await first.start.restoreSession();
    expect(steps).toEqual(['guides', 'Welcome to Velk.md']);
    const again = setup({ stored: returning, start: { prepareFirstRun } });
    await again.start.restoreSession();
    await again.start.firstRun(null);
    expect(prepareFirstRun).toHaveBeenCalledTimes(1);
  });

  it('a vanished or mistyped stored entry still starts, in the library', async () => {
    const { start, docs } = setup({ stored: { [DESKTOP_WORKSPACES_KEY]: [42, { root: 7 }], [LAST_WORKSPACE_KEY]: 'desktop:gone', [WELCOMED_KEY]: true } });
    expect((await start.restoreSession())?.source).toBe('library');
    expect(docs.currentWorkspaceId).toBe('library');
  });
});

describe('a returning start', () => {
  it('restores the folder and defers its note until the shell is shown', async () => {
    const { start, docs, flow, reveal, events } = setup({ stored: returning });
    const settled = vi.fn();
    events.addEventListener(STARTUP_DOC_SETTLED_EVENT, settled);
    expect((await start.restoreSession())?.source).toBe('last');
    expect(docs.currentWorkspaceId).toBe(NOTES);
    expect(docs.activeId).toBe('a');
    expect(flow.activate).not.toHaveBeenCalled();
    expect(start.loading).toBe(true);
    reveal();
    await vi.waitFor(() => expect(settled).toHaveBeenCalled());
    expect(flow.activate).toHaveBeenCalledWith(docs.docs[0]);
    expect(start.loading).toBe(false);
  });

  it('with session restore off opens the last workspace but no tabs', async () => {
    const { start, docs, prefs, host } = setup({ stored: returning });
    prefs.restoreSession = false;
    await start.restoreSession();
    expect(docs.currentWorkspaceId).toBe(NOTES);
    expect(docs.docs).toEqual([]);
    expect(host.loadNote).not.toHaveBeenCalled();
  });

  it.each([
    ['safe mode', { startupFlags: async () => ({ safeMode: true, portable: false }) }, 'Safe mode: the last workspace and session were skipped'],
    ['a crash loop', { crashLoop: () => true }, 'Last launch kept crashing: session restore was skipped. Your notes are still here — reopen them from the sidebar.'],
  ])('%s starts in the library and keeps the stored session', async (_name, start, message) => {
    const parts = setup({ stored: returning, start });
    await parts.start.restoreSession();
    expect(parts.docs.currentWorkspaceId).toBe('library');
    expect(parts.docs.docs).toEqual([]);
    expect(parts.docs.session.preserve).toBe(true);
    await parts.docs.persist();
    expect(parts.store.data.get(SESSION_KEY)).toEqual(returning[SESSION_KEY]);
    expect(parts.notices).toContain(message);
    expect(parts.flow.showBlank).toHaveBeenCalled();
  });

  it('the crash-loop notice offers to retry', async () => {
    const { start, host, registry } = setup({ stored: returning, start: { crashLoop: () => true } });
    await start.restoreSession();
    const [, options] = vi.mocked(registry.host.notice).mock.calls.at(-1)!;
    expect(options?.timeout).toBe(12_000);
    options?.action?.run();
    expect(host.clearCrashLoop).toHaveBeenCalled();
    expect(host.reload).toHaveBeenCalled();
  });

  it('a note that fails to open is offered again', async () => {
    const { start, docs, flow, notices, reveal } = setup({ stored: returning });
    flow.activate.mockRejectedValueOnce(new Error('a.md: Permission denied'));
    await start.restoreSession();
    reveal();
    await vi.waitFor(() => expect(notices).toContain("Couldn't open “a.md”: a.md: Permission denied"));
    expect(docs.activeId).toBe('a');
  });

  it('a note that became inactive meanwhile is not opened', async () => {
    const { start, docs, flow, reveal } = setup({ stored: returning });
    await start.restoreSession();
    docs.activeId = 'b';
    reveal();
    await vi.waitFor(() => expect(start.loading).toBe(false));
    expect(flow.activate).not.toHaveBeenCalled();
  });

  it('the opening guard can keep the note closed', async () => {
    const mayRestore = vi.fn((doc: OpenDocument) => doc.id !== 'a');
    const { start, flow } = setup({ stored: returning, start: { mayRestore } });
    await start.restoreSession();
    expect(mayRestore).toHaveBeenCalled();
    expect(flow.showBlank).toHaveBeenCalled();
    expect(start.loading).toBe(false);
  });

  it('a temporary folder view that was current is registered again but not made current', async () => {
    const { start, docs } = setup({ stored: { [DESKTOP_WORKSPACES_KEY]: [{ root: '/tmp/view', lazy: true }], [LAST_WORKSPACE_KEY]: 'library', [WELCOMED_KEY]: true } });
    await start.restoreSession();
    expect(docs.workspaces.get('desktop:tmp/view')?.ephemeral).toBe(true);
    expect(docs.currentWorkspaceId).toBe('library');
  });
});

describe('a file handed over at launch', () => {
  it('stays in front of the first-run welcome note, which is still written', async () => {
    const { start, docs, opened, registry } = setup();
    const vault = new DiskFolder('/home/u/Documents/Velk');
    docs.workspaces.set(vault.id, vault);
    await registry.setWorkspace(vault);
    const launched = openNote(docs, 'library', 'x.md');
    // The launch file becomes active while the welcome note is being written.
    vault.writeText = async (path, text) => {
      vault.files.set(path, text);
      docs.activeId = launched.id;
    };
    await start.firstRun(vault);
    expect(opened).toEqual([]);
    expect(vault.files.has('Welcome to Velk.md')).toBe(true);
    expect(docs.activeId).toBe(launched.id);
  });
});

describe('a folder handed over at launch', () => {
  it('on a first start takes the place of the default folder and its welcome note', async () => {
    const { start, docs, registry, store, opened, folders } = setup();
    registry.library.exists = async () => false;
    registry.library.writeText = async () => {};
    const get = store.get;
    store.get = (async (key: string) => {
      const value = await get(key);
      if (key === LAST_WORKSPACE_KEY) await registry.openDesktopWorkspace('/home/u/Launched');
      return value;
    }) as typeof store.get;
    await start.restoreSession();
    expect(docs.currentWorkspaceId).toBe('desktop:home/u/Launched');
    expect(folders.has('/home/u/Documents/Velk')).toBe(false);
    expect(opened).toEqual([]);
  });

  it('stays current when it opens while the session is restoring', async () => {
    const { start, docs, registry, store } = setup({ stored: returning });
    const get = store.get;
    // The folder opens while start-up reads the last workspace (and gets the earlier one).
    store.get = (async (key: string) => {
      const value = await get(key);
      if (key === LAST_WORKSPACE_KEY) await registry.openDesktopWorkspace('/home/u/Launched');
      return value;
    }) as typeof store.get;
    await start.restoreSession();
    expect(docs.currentWorkspaceId).toBe('desktop:home/u/Launched');
  });
});

describe('Android', () => {
  const phone = { platform: { desktopApp: false, android: true, phone: true, lanClient: false } };

  it('a phone starts in its draft folder, or in the library with a notice when it cannot be opened', async () => {
    const good = setup({ stored: { [WELCOMED_KEY]: true }, start: { ...phone, mobileNotesDir: async () => '/storage/emulated/0/Documents/Velk' } });
    expect((await good.start.restoreSession())?.source).toBe('draft');
    expect(good.docs.currentWorkspaceId).toBe('desktop:storage/emulated/0/Documents/Velk');
    const bad = setup({ stored: { [WELCOMED_KEY]: true }, start: { ...phone, mobileNotesDir: async () => Promise.reject('unknown path') } });
    expect((await bad.start.restoreSession())?.source).toBe('library');
    expect(bad.docs.currentWorkspaceId).toBe('library');
    expect(bad.notices).toContain('Could not open the Velk folder; using in-app storage for now.');
  });

  it('a crash loop still restores the session (only logged)', async () => {
    const { start, docs, notices, registry } = setup({ stored: returning, start: { ...phone, crashLoop: () => true } });
    const result = await start.restoreSession();
    expect(result?.skipped).toBe(false);
    expect(docs.currentWorkspaceId).toBe(NOTES);
    expect(docs.session.preserve).toBe(false);
    expect(notices).toEqual([]);
    expect(registry.host.log).toHaveBeenCalledWith('[startup] short-exit streak detected; restoring session anyway on Android', undefined);
  });

  it('safe mode after a crash loop keeps the last workspace and offers the tabs again', async () => {
    const { start, docs, notices } = setup({
      stored: returning,
      start: { ...phone, crashLoop: () => true, startupFlags: async () => ({ safeMode: true, portable: false }) },
    });
    expect((await start.restoreSession())?.source).toBe('safe');
    expect(docs.currentWorkspaceId).toBe(NOTES);
    expect(notices).toEqual(["Last launch didn't finish cleanly, so tabs weren't restored. Your notes are still here."]);
  });
});
