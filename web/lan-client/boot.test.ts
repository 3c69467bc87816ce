// A phone on a plain-http address has no secure-context features; the LAN client must still
// start, with the shared folder as its one workspace.
import 'fake-indexeddb/auto';
import { afterEach, expect, it, vi } from 'vitest';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete (window as { __VELK_LAN_CLIENT__?: unknown }).__VELK_LAN_CLIENT__;
});

const json = (body: unknown) => new Response(JSON.stringify(body), { status: 200, headers: { 'content-type': 'application/json' } });

async function until(test: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 1000 && !test(); i++) await new Promise((resolve) => setTimeout(resolve, 10));
  if (!test()) throw new Error(`timed out waiting for ${what}`);
}

it('starts in an insecure context: the shared folder is current, nothing secure-only is touched', async () => {
  (window as { __VELK_LAN_CLIENT__?: unknown }).__VELK_LAN_CLIENT__ = { api: '/api', permission: 'read', hostLocked: false };
  // No crypto.subtle, no randomUUID, no clipboard, no service workers.
  vi.stubGlobal('crypto', { getRandomValues: <T extends ArrayBufferView>(a: T) => a });
  vi.stubGlobal('isSecureContext', false);
  Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
  Object.defineProperty(navigator, 'serviceWorker', { value: undefined, configurable: true });
  const requests: string[] = [];
  vi.stubGlobal('fetch', async (input: RequestInfo | URL) => {
    const url = String(input);
    requests.push(url);
    if (url.startsWith('/api/tree')) return json({ entries: [{ path: 'n.md', name: 'n.md', isDir: false, mtime: 1, size: 1 }] });
    return new Response('', { status: 404 });
  });
  const errors: unknown[] = [];
  window.addEventListener('error', (event) => errors.push(event.error));
  window.addEventListener('unhandledrejection', (event) => errors.push(event.reason));
  document.body.innerHTML = '<div id="app"></div>';

  const { startDesktopPage } = await import('../shell/bootstrap');
  await startDesktopPage();
  expect(window.__velkStartError).toBeUndefined();
  const app = window.velkApp!;
  expect(app.lock).toBeFalsy();
  await until(() => app.workspace?.id === 'remote', 'the shared workspace');
  expect(app.workspace?.name).toBe('Shared vault');
  expect(document.documentElement.classList.contains('is-remote-share')).toBe(true);
  await until(() => document.body.textContent?.includes('Connected to LAN share (read-only).') === true, 'the notice');
  await until(() => requests.some((url) => url.startsWith('/api/tree')), 'the tree listing');

  // "Open Folder…" opens nothing and says why.
  expect(await app.openFolder()).toBeNull();
  await until(() => document.body.textContent?.includes('you can only browse the folder shared by the host') === true, 'the refusal');
  expect(errors).toEqual([]);
}, 90_000); // it loads the whole browser client: slow on a busy machine
