import { webcrypto } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setUiLanguage } from '../i18n/texts';
import { HandlerTable } from '../shell/handlers';
import { UriRunner, type UriHost } from '../uri/run';
import { callbackLink, normaliseCallback } from './callback';
import { PENDING_KEY, type DilmoAuthEnv } from './dilmo';
import { AUTH_CHANGE_EVENT, installDilmoAuth } from './install';

const STATUS = { signed_in: true, user: { sub: 'u1', name: 'Lin', email: null, ai_token: null, ai_quota: null }, expires_at: 2e9, reason: null };

function fixture(answer: (cmd: string) => unknown = () => STATUS) {
  const items = new Map<string, string>();
  const calls: [string, unknown][] = [];
  const opened: string[] = [];
  const toasts: { message: string; kind?: string; timeout?: number; dismissed: boolean; action?: { label: string; run(): void } }[] = [];
  const env: DilmoAuthEnv = {
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      return answer(cmd);
    },
    openUrl: async (url) => void opened.push(url),
    storage: { getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, v), removeItem: (k) => void items.delete(k) },
    now: () => Date.now(),
    crypto: webcrypto as unknown as Crypto,
    settings: { apiOrigin: 'https://account.test', clientId: 'velkd_0123456789abcdef0123456789abcdef' },
  };
  const handlers = new HandlerTable(() => {});
  const actions = new Map<string, () => unknown>();
  const app = {
    handlers,
    toast(message: string | Node, options: { kind?: string; timeout?: number; action?: { label: string; run(): void } } = {}) {
      const record = { message: String(message), ...options, dismissed: false };
      toasts.push(record);
      return { dismiss: () => void (record.dismissed = true) };
    },
  };
  const methods = installDilmoAuth(app, { setAction: (id, run) => void actions.set(id, run) }, document, () => env);
  const authEvents: number[] = [];
  const onChange = () => authEvents.push(1);
  window.addEventListener(AUTH_CHANGE_EVENT, onChange);
  const host = {
    notice: (message: string, kind: string, timeout?: number) => void app.toast(message, { kind, ...(timeout ? { timeout } : {}) }),
    log: () => {},
    recordUsage: () => {},
    get completeAuth() {
      return handlers.get('completeDilmoAuth');
    },
    authChanged: () => window.dispatchEvent(new Event(AUTH_CHANGE_EVENT)),
  } as unknown as UriHost;
  const runner = new UriRunner(host);
  handlers.register('runUri', (link) => runner.run(link));
  const pending = () => JSON.parse(items.get(PENDING_KEY) ?? 'null') as { state: string; verifier: string } | null;
  const cleanup = () => window.removeEventListener(AUTH_CHANGE_EVENT, onChange);
  return { env, calls, opened, toasts, methods, actions, runner, pending, authEvents, items, cleanup };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => setUiLanguage('en', undefined));
afterEach(() => document.body.replaceChildren());

describe('sign-in through the browser and a velk://auth link', () => {
  it('opens the browser with a waiting notice, completes from the link and dismisses the notice', async () => {
    const f = fixture();
    f.actions.get('dilmo.signIn')!();
    await vi.waitFor(() => expect(f.toasts.length).toBe(1));
    expect(f.opened.length).toBe(1);
    const waiting = f.toasts[0]!;
    expect(waiting).toMatchObject({ kind: 'info', timeout: 120000, dismissed: false });
    expect(waiting.action?.label).toBe('No callback?');

    await f.runner.run(`velk://auth?code=abc&state=${f.pending()!.state}`);
    expect(f.calls).toEqual([['dilmo_oauth_exchange', { code: 'abc', verifier: expect.stringMatching(/^[\w-]{43}$/) }]]);
    expect(f.toasts[1]).toMatchObject({ message: 'Signed in to Dilmo: Lin', kind: 'success' });
    expect(f.authEvents.length).toBe(2);
    expect(waiting.dismissed).toBe(true);
    expect(f.pending()).toBeNull();
    f.cleanup();
  });

  it('shows a state mismatch as an error and exchanges nothing', async () => {
    const f = fixture();
    await f.methods.dilmoLogin();
    await f.runner.run('velk://auth?code=abc&state=forged');
    expect(f.calls).toEqual([]);
    expect(f.toasts.at(-1)).toMatchObject({ message: '登录状态校验失败，请重新登录', kind: 'error', timeout: 6000 });
    expect(f.authEvents.length).toBe(0);
    f.cleanup();
  });

  it('shows an error description as plain text', async () => {
    const f = fixture();
    await f.runner.run('velk://auth?error=server_error&error_description=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E');
    expect(f.toasts[0]).toMatchObject({ message: 'Dilmo sign-in failed: <img src=x onerror=alert(1)>', kind: 'error', timeout: 7000 });
    f.cleanup();
  });
});

describe('the fallback dialog', () => {
  it.each([
    ['code=a&state=b', 'velk://auth?code=a&state=b'],
    ['?code=a&state=b', 'velk://auth?code=a&state=b'],
    [' "velk:auth?code=a&state=b" ', 'velk://auth?code=a&state=b'],
    ["'velk://auth/?code=a&state=b'", 'velk://auth/?code=a&state=b'],
    ['VELK:///auth?code=a&state=b', 'velk://auth?code=a&state=b'],
    ['error=access_denied', 'velk://auth?error=access_denied'],
    ['https://x', null],
    ['velk://open?path=a.md', null],
    ['state=b', null],
  ])('reads %j as %j', (pasted, link) => {
    expect(callbackLink(pasted)).toBe(link);
  });

  it('normalises a leading velk: with any slashes and any case', () => {
    expect(normaliseCallback('Velk:auth?x=1')).toBe('velk://auth?x=1');
    expect(normaliseCallback('velk:////auth?x=1')).toBe('velk://auth?x=1');
  });

  async function openDialog(f: ReturnType<typeof fixture>) {
    const closed = f.methods.dilmoLoginFallback('https://account.test/api/v1/oauth/authorize?x=1');
    const dialog = document.querySelector<HTMLElement>('.modal-dilmo-fallback')!;
    const area = dialog.querySelector<HTMLTextAreaElement>('textarea')!;
    const complete = [...dialog.querySelectorAll<HTMLButtonElement>('.modal-buttons button')].find((b) => b.textContent === 'Complete sign-in')!;
    return { closed, dialog, area, complete };
  }

  it('keeps the dialog open on an address that is no callback, then completes a pasted query', async () => {
    const f = fixture();
    await f.methods.dilmoLogin();
    const d = await openDialog(f);
    expect(d.area.getAttribute('aria-label')).toBe('Dilmo sign-in callback address');
    expect(d.area.spellcheck).toBe(false);
    d.area.value = 'https://x';
    d.complete.click();
    await flush();
    expect(d.dialog.isConnected).toBe(true);
    expect(f.toasts.at(-1)).toMatchObject({ kind: 'error', message: "That isn't a valid Dilmo callback address. Paste the velk://auth link from your browser." });

    d.area.value = `code=zz&state=${f.pending()!.state}`;
    d.complete.click();
    await d.closed;
    expect(d.dialog.isConnected).toBe(false);
    expect(f.calls).toEqual([['dilmo_oauth_exchange', expect.objectContaining({ code: 'zz' })]]);
    expect(f.toasts.at(-1)).toMatchObject({ kind: 'success', message: 'Signed in to Dilmo: Lin' });
    f.cleanup();
  });

  it('shows the cancellation for a pasted access_denied and keeps the request', async () => {
    const f = fixture();
    await f.methods.dilmoLogin();
    const d = await openDialog(f);
    d.area.value = 'error=access_denied';
    d.complete.click();
    await d.closed;
    expect(f.toasts.at(-1)).toMatchObject({ kind: 'error', message: 'Dilmo sign-in was cancelled' });
    expect(f.pending()).not.toBeNull();
    expect(f.calls).toEqual([]);
    f.cleanup();
  });

  it('reopens the sign-in page', async () => {
    const f = fixture();
    const d = await openDialog(f);
    d.dialog.querySelector<HTMLButtonElement>('.dilmo-reopen')!.click();
    await flush();
    expect(f.opened).toEqual(['https://account.test/api/v1/oauth/authorize?x=1']);
    d.dialog.querySelector<HTMLButtonElement>('.modal-close')!.click();
    await d.closed;
    f.cleanup();
  });
});

describe('sign-out', () => {
  it('asks first, answers false when refused, and signs out when agreed', async () => {
    const f = fixture(() => null);
    const refused = f.methods.dilmoLogout();
    const buttons = () => [...document.querySelectorAll<HTMLButtonElement>('.modal-confirm .modal-buttons button')];
    expect(document.querySelector('.modal-confirm .modal-title')?.textContent).toBe('Sign out of Dilmo?');
    buttons().find((b) => b.textContent === 'Cancel')!.click();
    expect(await refused).toBe(false);
    expect(f.calls).toEqual([]);

    const agreed = f.methods.dilmoLogout();
    buttons().find((b) => b.textContent === 'Sign out')!.click();
    expect(await agreed).toBe(true);
    expect(f.calls).toEqual([['dilmo_logout', {}]]);
    expect(f.toasts.at(-1)).toMatchObject({ kind: 'success', message: 'Signed out of Dilmo' });
    f.cleanup();
  });

  it('toasts the failure text and answers false', async () => {
    const f = fixture(() => {
      throw '退出登录失败：Permission denied (os error 13)';
    });
    const done = f.methods.dilmoLogout();
    [...document.querySelectorAll<HTMLButtonElement>('.modal-confirm .modal-buttons button')].find((b) => b.textContent === 'Sign out')!.click();
    expect(await done).toBe(false);
    expect(f.toasts.at(-1)).toMatchObject({ kind: 'error', message: '退出登录失败：Permission denied (os error 13)' });
    f.cleanup();
  });
});
