import { describe, expect, it, vi } from 'vitest';

import {
  FsWatchBridge,
  forwardWorkspaceFsEvents,
  normalizeAbsPath,
  type ListenFn,
} from './fs-events';
import type { Invoke } from '../platform/commands';

// A stand-in for the native event channel: handlers by event name, and a way to fire them.
function fakeChannel() {
  const handlers = new Map<string, Set<(event: { payload: unknown }) => void>>();
  const listen: ListenFn = async (event, handler) => {
    if (!handlers.has(event)) handlers.set(event, new Set());
    handlers.get(event)!.add(handler);
    return () => handlers.get(event)!.delete(handler);
  };
  const fire = (event: string, payload: unknown) => {
    for (const handler of handlers.get(event) ?? []) handler({ payload });
  };
  const count = (event: string) => handlers.get(event)?.size ?? 0;
  return { listen, fire, count };
}

function collect(target: EventTarget, name: string): unknown[] {
  const seen: unknown[] = [];
  target.addEventListener(name, (event) => seen.push((event as CustomEvent).detail));
  return seen;
}

describe('normalizeAbsPath', () => {
  it.each([
    ['/home/u/notes/', '/home/u/notes'],
    ['/home/u/./a/../notes', '/home/u/notes'],
    ['C:\\Users\\u\\notes\\', 'C:/Users/u/notes'],
    ['//server/share/x', '//server/share/x'],
    ['/home/u/10:30', '/home/u/10:30'],
  ])('%s → %s', (input, expected) => {
    expect(normalizeAbsPath(input)).toBe(expected);
  });
});

describe('forwardWorkspaceFsEvents', () => {
  it('re-sends native changes as a window event with the root normalised', async () => {
    const channel = fakeChannel();
    const target = new EventTarget();
    const seen = collect(target, 'velk:workspace-fs-change');
    const unlisten = await forwardWorkspaceFsEvents(channel.listen, target);
    channel.fire('velk:workspace-fs', { root: '/home/u/notes/', paths: ['a.md', 'sub'] });
    channel.fire('velk:workspace-fs', { root: 5, paths: [] });
    channel.fire('velk:workspace-fs', { root: '/x', paths: [1] });
    channel.fire('velk:workspace-fs', null);
    expect(seen).toEqual([{ root: '/home/u/notes', paths: ['a.md', 'sub'] }]);
    unlisten();
    channel.fire('velk:workspace-fs', { root: '/x', paths: [] });
    expect(seen).toHaveLength(1);
  });
});

describe('FsWatchBridge', () => {
  it('registers each watch once and forwards each change once', async () => {
    const channel = fakeChannel();
    const target = new EventTarget();
    const invoke = vi.fn<Invoke>(async () => null);
    const bridge = new FsWatchBridge({ listen: channel.listen, invoke, target });
    await Promise.all([
      bridge.ensureWorkspaceWatch('/notes'),
      bridge.ensureWorkspaceWatch('/notes', true),
      bridge.ensureWorkspaceWatch('/notes', false),
      bridge.ensureWorkspaceWatch('/other'),
    ]);
    expect(invoke.mock.calls).toEqual([
      ['watch_workspace', { root: '/notes', recursive: true }],
      ['watch_workspace', { root: '/notes', recursive: false }],
      ['watch_workspace', { root: '/other', recursive: true }],
    ]);
    const seen = collect(target, 'velk:workspace-fs-change');
    channel.fire('velk:workspace-fs', { root: '/notes', paths: ['a.md'] });
    expect(seen).toEqual([{ root: '/notes', paths: ['a.md'] }]);
  });

  it('forgets a failed watch so that a later call tries again', async () => {
    const channel = fakeChannel();
    const invoke = vi
      .fn<Invoke>()
      .mockRejectedValueOnce('No such file or directory (os error 2)')
      .mockResolvedValue(null);
    const bridge = new FsWatchBridge({ listen: channel.listen, invoke, target: new EventTarget() });
    await expect(bridge.ensureWorkspaceWatch('/gone')).resolves.toBeUndefined();
    expect(channel.count('velk:workspace-fs')).toBe(0);
    await bridge.ensureWorkspaceWatch('/gone');
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(channel.count('velk:workspace-fs')).toBe(1);
  });

  it('watches the folder of an outside document one level deep', async () => {
    const channel = fakeChannel();
    const invoke = vi.fn<Invoke>(async () => null);
    const bridge = new FsWatchBridge({ listen: channel.listen, invoke, target: new EventTarget() });
    await bridge.watchDocumentFolder('/home/u/Downloads/./read me.md');
    await bridge.watchDocumentFolder('/top.md');
    await bridge.watchDocumentFolder('relative.md');
    expect(invoke.mock.calls).toEqual([
      ['watch_workspace', { root: '/home/u/Downloads', recursive: false }],
      ['watch_workspace', { root: '/', recursive: false }],
    ]);
  });

  it('forwards aux changes unchanged and only logs a failed aux watch', async () => {
    const channel = fakeChannel();
    const target = new EventTarget();
    const warn = vi.fn();
    const invoke = vi
      .fn<Invoke>()
      .mockResolvedValueOnce(null)
      .mockRejectedValueOnce('Permission denied (os error 13)');
    const bridge = new FsWatchBridge({ listen: channel.listen, invoke, target, warn });
    const seen = collect(target, 'velk:aux-fs');
    await bridge.watchAuxFolder('plugins', '/cfg/plugins/');
    await bridge.watchAuxFolder('themes', '/cfg/themes');
    await bridge.watchAuxFolder('themes', '');
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(warn).toHaveBeenCalledWith(
      '[watch]',
      'themes',
      '/cfg/themes',
      'Permission denied (os error 13)',
    );
    expect(channel.count('velk:aux-fs')).toBe(1);
    const payload = { kind: 'plugins', root: '/cfg/plugins/', paths: ['one/main.js'] };
    channel.fire('velk:aux-fs', payload);
    expect(seen).toEqual([payload]);
  });

  it('watches no aux folder outside the desktop application', async () => {
    const channel = fakeChannel();
    const invoke = vi.fn<Invoke>(async () => null);
    const bridge = new FsWatchBridge({
      listen: channel.listen,
      invoke,
      target: new EventTarget(),
      isDesktopApp: () => false,
    });
    await bridge.watchAuxFolder('plugins', '/cfg/plugins');
    expect(invoke).not.toHaveBeenCalled();
    expect(channel.count('velk:aux-fs')).toBe(0);
  });
});
