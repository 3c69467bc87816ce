import { webcrypto } from 'node:crypto';
import { describe, expect, it, vi } from 'vitest';
import {
  PENDING_KEY, REQUEST_EXPIRED, SIGNED_OUT, STATE_MISMATCH, DESKTOP_ONLY,
  codeChallenge, completeDilmoAuth, loadDilmoAuth, logoutDilmo, startDilmoLogin, type DilmoAuthEnv,
} from './dilmo';

const STATUS = {
  signed_in: true,
  user: { sub: 'u1', name: 'Lin', email: 'lin@example.org', ai_token: null, ai_quota: null },
  expires_at: 1_800_000_000,
  reason: null,
};

function memoryStorage() {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    removeItem: (key: string) => void items.delete(key),
  };
}

function fixture(options: { shell?: boolean; answer?: (cmd: string, args: unknown) => unknown } = {}) {
  const storage = memoryStorage();
  const calls: [string, unknown][] = [];
  const opened: string[] = [];
  let now = 1_000_000;
  const invoke = vi.fn(async (cmd: string, args?: unknown) => {
    calls.push([cmd, args]);
    return options.answer ? options.answer(cmd, args) : STATUS;
  });
  const env: DilmoAuthEnv = {
    invoke: options.shell === false ? undefined : invoke,
    openUrl: async (url) => void opened.push(url),
    storage,
    now: () => now,
    crypto: webcrypto as unknown as Crypto,
    settings: { apiOrigin: 'https://account.test', clientId: 'velkd_0123456789abcdef0123456789abcdef' },
  };
  return { env, storage, calls, opened, invoke, advance: (ms: number) => void (now += ms) };
}

describe('PKCE', () => {
  it('derives the S256 challenge of RFC 7636 and of "abc"', async () => {
    const subtle = webcrypto.subtle as unknown as SubtleCrypto;
    expect(await codeChallenge('dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk', subtle)).toBe('E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM');
    expect(await codeChallenge('abc', subtle)).toBe('ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0');
  });
});

describe('startDilmoLogin', () => {
  it('stores a fresh request and opens the authorisation URL with its seven keys in order', async () => {
    const f = fixture();
    const url = await startDilmoLogin(f.env);
    expect(f.opened).toEqual([url]);
    const pending = JSON.parse(f.storage.items.get(PENDING_KEY)!);
    expect(pending.verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(pending.state).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(pending.at).toBe(1_000_000);
    const parsed = new URL(url);
    expect(`${parsed.origin}${parsed.pathname}`).toBe('https://account.test/api/v1/oauth/authorize');
    expect([...parsed.searchParams.keys()]).toEqual(['response_type', 'client_id', 'redirect_uri', 'scope', 'state', 'code_challenge', 'code_challenge_method']);
    expect(Object.fromEntries(parsed.searchParams)).toMatchObject({
      response_type: 'code',
      client_id: 'velkd_0123456789abcdef0123456789abcdef',
      redirect_uri: 'velk://auth',
      scope: 'openid profile email ai:token',
      state: pending.state,
      code_challenge: await codeChallenge(pending.verifier, webcrypto.subtle as unknown as SubtleCrypto),
      code_challenge_method: 'S256',
    });
    expect(f.calls).toEqual([]);
  });

  it('refuses outside the native shell, where status and sign-out call nothing', async () => {
    const f = fixture({ shell: false });
    await expect(startDilmoLogin(f.env)).rejects.toThrow(DESKTOP_ONLY);
    expect(await loadDilmoAuth(f.env)).toEqual(SIGNED_OUT);
    await logoutDilmo(f.env);
    expect(f.invoke).not.toHaveBeenCalled();
    expect(f.opened).toEqual([]);
  });

  it('opens nothing when the build names no https account service', async () => {
    for (const apiOrigin of ['', 'http://account.test']) {
      const f = fixture();
      f.env.settings = { ...f.env.settings, apiOrigin };
      await expect(startDilmoLogin(f.env)).rejects.toThrow('This build has no account service configured');
      expect(f.opened).toEqual([]);
      expect(f.storage.items.has(PENDING_KEY)).toBe(false);
    }
  });
});

describe('completeDilmoAuth', () => {
  async function started(options: Parameters<typeof fixture>[0] = {}) {
    const f = fixture(options);
    await startDilmoLogin(f.env);
    const pending = JSON.parse(f.storage.items.get(PENDING_KEY)!) as { verifier: string; state: string };
    return { ...f, pending };
  }

  it('accepts a link at exactly ten minutes and refuses (and removes) one a millisecond later', async () => {
    const a = await started();
    a.advance(600_000);
    expect(await completeDilmoAuth('c1', a.pending.state, a.env)).toEqual(STATUS);
    expect(a.calls).toEqual([['dilmo_oauth_exchange', { code: 'c1', verifier: a.pending.verifier }]]);
    expect(a.storage.items.has(PENDING_KEY)).toBe(false);

    const b = await started();
    b.advance(600_001);
    await expect(completeDilmoAuth('c1', b.pending.state, b.env)).rejects.toThrow(REQUEST_EXPIRED);
    expect(b.storage.items.has(PENDING_KEY)).toBe(false);
    expect(b.calls).toEqual([]);
  });

  it('refuses a state that differs without calling anything and keeps the request', async () => {
    const f = await started();
    await expect(completeDilmoAuth('c1', 'forged', f.env)).rejects.toThrow(STATE_MISMATCH);
    expect(f.calls).toEqual([]);
    expect(f.storage.items.has(PENDING_KEY)).toBe(true);
    // A second start replaces the request: the first tab's callback no longer matches.
    const first = f.pending.state;
    await startDilmoLogin(f.env);
    await expect(completeDilmoAuth('c1', first, f.env)).rejects.toThrow(STATE_MISMATCH);
  });

  it('keeps the request after a failed exchange, so the same link works again', async () => {
    let fail = true;
    const f = await started({
      answer: () => {
        if (fail) throw '换取登录凭证失败：error sending request';
        return STATUS;
      },
    });
    await expect(completeDilmoAuth('c1', f.pending.state, f.env)).rejects.toThrow('换取登录凭证失败：error sending request');
    expect(f.storage.items.has(PENDING_KEY)).toBe(true);
    fail = false;
    expect((await completeDilmoAuth('c1', f.pending.state, f.env)).user?.name).toBe('Lin');
  });

  it('treats a missing, unreadable or incomplete request as expired; an unreadable one stays', async () => {
    for (const stored of [null, '{not json', JSON.stringify({ verifier: '', state: 's', at: 1_000_000 }), JSON.stringify({ verifier: 'v', state: 's' })]) {
      const f = fixture();
      if (stored !== null) f.storage.setItem(PENDING_KEY, stored);
      await expect(completeDilmoAuth('c', 's', f.env)).rejects.toThrow(REQUEST_EXPIRED);
      if (stored === '{not json') expect(f.storage.items.get(PENDING_KEY)).toBe(stored);
      expect(f.calls).toEqual([]);
    }
  });
});

describe('loadDilmoAuth', () => {
  it('answers the native status, and signed out when the command fails', async () => {
    expect(await loadDilmoAuth(fixture().env)).toEqual(STATUS);
    const failing = fixture({
      answer: () => {
        throw '续期失败：error sending request';
      },
    });
    expect(await loadDilmoAuth(failing.env)).toEqual(SIGNED_OUT);
  });
});
