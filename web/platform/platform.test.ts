import { afterEach, describe, expect, it, vi } from 'vitest';
import { BRIDGE_REQUEST_EVENT, resetNativeBridgeForTests, type VelkIpcBridge } from './bridge';
import { invoke, isNativeShell } from './ipc';
import { desktopFetch, linkDecision, listen, openExternalLink, join, dialog } from './index';
import { appDataDir } from './facilities';

type Call = { cmd: string; args: unknown };

function installBridge(answer: (cmd: string, args: any) => unknown): Call[] {
  const calls: Call[] = [];
  const handlers = new Map<string, Set<(m: any) => void>>();
  const bridge: VelkIpcBridge = {
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      const value = answer(cmd, args);
      if (value instanceof Error) throw value.message;
      return value;
    },
    listen: (event, handler) => {
      const set = handlers.get(event) ?? new Set();
      handlers.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
    channel: () => 1,
    closeChannel: () => {},
  };
  offer = (event) => (event as CustomEvent).detail(bridge);
  window.addEventListener(BRIDGE_REQUEST_EVENT, offer);
  resetNativeBridgeForTests();
  return calls;
}

let offer: ((event: Event) => void) | undefined;

afterEach(() => {
  if (offer) window.removeEventListener(BRIDGE_REQUEST_EVENT, offer);
  offer = undefined;
  resetNativeBridgeForTests();
  vi.restoreAllMocks();
});

describe('the native bridge', () => {
  it('is taken once through the request event, and no global name leads to it', async () => {
    let requests = 0;
    const count = (): void => { requests++; };
    window.addEventListener(BRIDGE_REQUEST_EVENT, count);
    const calls = installBridge(() => 'answer');
    expect(isNativeShell()).toBe(true);
    expect(await invoke('startup_flags')).toBe('answer');
    expect(await invoke('startup_flags')).toBe('answer');
    window.removeEventListener(BRIDGE_REQUEST_EVENT, count);
    expect(requests).toBe(1);
    expect(calls).toHaveLength(2);
    expect(Object.getOwnPropertyNames(window).filter((name) => /velk/i.test(name) && name !== '__velkStarted')).toEqual([]);
  });

  it('is absent when nobody answers the request (browser edition, LAN client)', async () => {
    resetNativeBridgeForTests();
    expect(isNativeShell()).toBe(false);
    await expect(invoke('startup_flags')).rejects.toBe('The desktop shell is not available in this page');
  });
});

describe('desktopFetch', () => {
  it('creates, sends and reads a request through the native operations', async () => {
    const calls = installBridge((cmd) => {
      if (cmd === 'plugin:http|fetch') return 7;
      if (cmd === 'plugin:http|fetch_send') {
        return { status: 201, statusText: 'Created', url: 'https://api.velk.app/v1/x', headers: [['content-type', 'application/json']], rid: 7 };
      }
      if (cmd === 'plugin:http|fetch_read_body') return new TextEncoder().encode('{"ok":true}').buffer;
      return null;
    });
    const response = await desktopFetch('https://api.velk.app/v1/x', {
      method: 'post', headers: { 'X-A': '1' }, body: new Uint8Array([104, 105]),
    });
    expect(response.status).toBe(201);
    expect(response.ok).toBe(true);
    expect(response.url).toBe('https://api.velk.app/v1/x');
    expect(response.headers.get('content-type')).toBe('application/json');
    expect(await response.json()).toEqual({ ok: true });
    const created = calls[0].args as { headers: [string, string][] };
    created.headers = created.headers.map(([k, v]) => [k.toLowerCase(), v]);
    expect(calls[0]).toEqual({
      cmd: 'plugin:http|fetch',
      args: { method: 'POST', url: 'https://api.velk.app/v1/x', headers: [['x-a', '1']], bodyBase64: 'aGk=' },
    });
    expect(calls.map((c) => c.cmd)).toEqual(['plugin:http|fetch', 'plugin:http|fetch_send', 'plugin:http|fetch_read_body']);
  });

  it('turns a refusal into a failed request', async () => {
    installBridge(() => new Error('url not allowed on the configured scope: https://x.example/'));
    await expect(desktopFetch('https://x.example/')).rejects.toThrow(TypeError);
    await expect(desktopFetch('https://x.example/')).rejects.toThrow('url not allowed on the configured scope');
  });

  it('an aborted request is cancelled natively and rejects with AbortError', async () => {
    const controller = new AbortController();
    let release: () => void = () => {};
    const calls = installBridge((cmd) => {
      if (cmd === 'plugin:http|fetch') return 3;
      if (cmd === 'plugin:http|fetch_send') {
        controller.abort();
        return new Promise((resolve) => { release = () => resolve({ status: 200, statusText: 'OK', url: 'u', headers: [], rid: 3 }); });
      }
      return null;
    });
    const pending = desktopFetch('https://api.velk.app/', { signal: controller.signal });
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    release();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(calls.some((c) => c.cmd === 'plugin:http|fetch_cancel')).toBe(true);
  });

  it('uses the browser fetch outside the desktop program', async () => {
    const spy = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('x'));
    await desktopFetch('https://anything.example/');
    expect(spy).toHaveBeenCalledOnce();
  });
});

describe('links', () => {
  it('decides by scheme', () => {
    const cases: [string, string][] = [
      ['https://a', 'open-with-fallback'], ['HTTP://a', 'open-with-fallback'], ['mailto:a@b', 'open-with-fallback'],
      ['tel:1', 'open-with-fallback'], ['obsidian://x', 'open-quietly'], ['javascript:alert(1)', 'never'],
      [' JavaScript:alert(1)', 'never'], ['data:text/html,x', 'never'], ['vbscript:x', 'never'],
      ['blob:https://a/1', 'never'], ['about:blank', 'never'], ['relative/path', 'never'],
    ];
    for (const [href, decision] of cases) expect(linkDecision(href), href).toBe(decision);
  });

  it('falls back to a new browsing context only for web addresses', async () => {
    installBridge(() => new Error('Not allowed to open url x'));
    const fallback = vi.fn();
    expect(await openExternalLink('HTTPS://example.com', fallback)).toBe(false);
    expect(fallback).toHaveBeenCalledWith('HTTPS://example.com');
    fallback.mockClear();
    expect(await openExternalLink('zotero://select', fallback)).toBe(false);
    expect(await openExternalLink('javascript:alert(1)', fallback)).toBe(false);
    expect(fallback).not.toHaveBeenCalled();
  });
});

describe('listen and the facilities', () => {
  it('registers and drops the native listener', async () => {
    const calls = installBridge((cmd) => (cmd === 'plugin:event|listen' ? 5 : null));
    const unlisten = await listen('velk:close-requested', () => {});
    unlisten();
    unlisten();
    expect(calls).toEqual([
      { cmd: 'plugin:event|listen', args: { event: 'velk:close-requested' } },
      { cmd: 'plugin:event|unlisten', args: { event: 'velk:close-requested', eventId: 5 } },
    ]);
  });

  it('a refused listen rejects with the refusal', async () => {
    installBridge(() => new Error('Command plugin:event|listen not allowed by ACL'));
    await expect(listen('velk:x', () => {})).rejects.toBe('Command plugin:event|listen not allowed by ACL');
  });

  it('passes dialog options and path parts as the native side reads them', async () => {
    const calls = installBridge((cmd) => (cmd === 'plugin:path|join' ? '/a/b' : null));
    expect(await join('/a', 'b')).toBe('/a/b');
    await dialog.open({ directory: true, title: 'T' });
    expect(calls).toEqual([
      { cmd: 'plugin:path|join', args: { paths: ['/a', 'b'] } },
      { cmd: 'plugin:dialog|open', args: { options: { directory: true, title: 'T' } } },
    ]);
  });
});

describe('appDataDir', () => {
  it('asks the native side once, and again after a failure', async () => {
    let fail = true;
    const calls = installBridge((cmd) => (cmd !== 'plugin:path|resolve_directory' ? null : fail ? new Error('no folder') : '/data/velk'));
    await expect(appDataDir()).rejects.toBe('no folder');
    fail = false;
    expect(await Promise.all([appDataDir(), appDataDir()])).toEqual(['/data/velk', '/data/velk']);
    expect(await appDataDir()).toBe('/data/velk');
    expect(calls.map((c) => c.cmd)).toEqual(['plugin:path|resolve_directory', 'plugin:path|resolve_directory']);
  });
});
