import { describe, expect, it, vi } from 'vitest';
import type { OpenDocument } from '../documents';
import type { Workspace } from '../workspace/types';
import { RemoteEditing, restoreRemoteWorkspace, unregisterServiceWorkers } from './app-mode';
import type { LanClientConfig } from './config';
import { RemoteAuthError } from './errors';
import { RemoteWorkspace, type EditStart } from './remote-workspace';

const writer: LanClientConfig = { api: '/api', permission: 'write', hostLocked: false };
const reader: LanClientConfig = { ...writer, permission: 'read' };

const note = (path: string, workspaceId = 'remote') => ({ location: { kind: 'workspace', workspaceId, path } }) as unknown as OpenDocument;

function lockingWorkspace(answers: Record<string, EditStart | Error>) {
  const log: string[] = [];
  const workspace = {
    id: 'remote',
    beginEdit: vi.fn(async (path: string) => {
      log.push(`begin ${path}`);
      const answer = answers[path] ?? 'ok';
      if (answer instanceof Error) throw answer;
      return answer;
    }),
    endEdit: vi.fn((path: string) => void log.push(`end ${path}`)),
  } as unknown as Workspace;
  return { workspace, log };
}

describe('RemoteEditing', () => {
  it('releases the previous note before locking the next; a locked note turns read-only with a notice', async () => {
    const { workspace, log } = lockingWorkspace({ 'b.md': 'locked' });
    const notice = vi.fn();
    const editing = new RemoteEditing({ workspace: () => workspace, notice, config: () => writer });
    await editing.activating(note('a.md'));
    await editing.activating(note('a.md'));
    await editing.activating(note('b.md'));
    expect(log).toEqual(['begin a.md', 'begin a.md', 'end a.md', 'begin b.md']);
    expect(editing.remoteEditPath).toBeNull();
    expect(editing.remoteLockedPath).toBe('b.md');
    expect(editing.isReadonly(note('b.md'))).toBe(true);
    expect(editing.isReadonly(note('a.md'))).toBe(false);
    expect(notice).toHaveBeenCalledWith('Another device is editing this note; it is read-only here.', { kind: 'warning' });
    expect(editing.readonlyReason(note('b.md'))?.label).toBe('Read-only · Being edited on another device');
    expect(editing.readonlyReason(note('a.md'))).toBeNull();
    // The lock came free: the note is editable again, and nothing is released twice.
    const freed = lockingWorkspace({});
    const again = new RemoteEditing({ workspace: () => freed.workspace, notice, config: () => writer });
    again.remoteLockedPath = 'b.md';
    await again.activating(note('b.md'));
    expect(again.remoteLockedPath).toBeNull();
    expect(again.remoteEditPath).toBe('b.md');
  });

  it('a read-only device reads every document read-only; other documents are left alone', async () => {
    const { workspace, log } = lockingWorkspace({ 'a.md': 'readonly' });
    const editing = new RemoteEditing({ workspace: (id) => (id === 'remote' ? workspace : ({ id } as Workspace)), notice: vi.fn(), config: () => reader });
    await editing.activating(note('a.md'));
    await editing.activating(note('x.md', 'library'));
    await editing.activating({ location: { kind: 'untitled' } } as unknown as OpenDocument);
    expect(log).toEqual(['begin a.md']);
    expect(editing.isReadonly(note('a.md'))).toBe(true);
    expect(editing.isReadonly({ location: { kind: 'untitled' } } as unknown as OpenDocument)).toBe(true);
    expect(editing.readonlyReason(note('a.md'))?.label).toBe('Read-only · This device may only read');
  });

  it('a lost connection surfaces through the opening flow', async () => {
    const { workspace } = lockingWorkspace({ 'a.md': new RemoteAuthError() });
    const editing = new RemoteEditing({ workspace: () => workspace, notice: vi.fn(), config: () => writer });
    await expect(editing.activating(note('a.md'))).rejects.toBeInstanceOf(RemoteAuthError);
  });
});

describe('restoreRemoteWorkspace', () => {
  it.each([
    [writer, 'Connected to LAN share (editable). Full-vault search is not indexed in remote mode.'],
    [reader, 'Connected to LAN share (read-only). Full-vault search is not indexed in remote mode.'],
  ])('registers the shared folder as "remote" and says how it is connected', async (config, text) => {
    const workspaces = new Map<string, Workspace>();
    const steps: string[] = [];
    const notice = vi.fn();
    const root = document.createElement('html');
    const workspace = await restoreRemoteWorkspace({
      workspaces,
      setCurrent: (ws) => steps.push(`current ${ws.id}`),
      showFilesTab: () => steps.push('files'),
      root,
      notice,
      config: () => config,
      create: async () => new RemoteWorkspace({ config: () => config, fetch: vi.fn() }),
    });
    expect(workspaces.get('remote')).toBe(workspace);
    expect(steps).toEqual(['current remote', 'files']);
    expect(root.classList.contains('is-remote-share')).toBe(true);
    expect(notice).toHaveBeenCalledWith(text, { kind: 'info', timeout: 6000 });
  });
});

it('unregisters every service worker and ignores failures', async () => {
  const ok = { unregister: vi.fn(async () => true) };
  const failing = { unregister: vi.fn(async () => Promise.reject(new Error('no'))) };
  const serviceWorker = { getRegistrations: async () => [ok, failing] } as unknown as ServiceWorkerContainer;
  await unregisterServiceWorkers({ serviceWorker });
  expect(ok.unregister).toHaveBeenCalledOnce();
  expect(failing.unregister).toHaveBeenCalledOnce();
  await expect(unregisterServiceWorkers({ serviceWorker: undefined as unknown as ServiceWorkerContainer })).resolves.toBeUndefined();
});
