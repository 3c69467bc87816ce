import { beforeEach, describe, expect, it } from 'vitest';
import { AppLock, LOCK_STATE_EVENT } from './app-lock';
import { deriveKey, isWellFormedRecoveryCode, LOCK_STORAGE_KEY, parseLockRecord, recoveryCodeFromBytes, toBase64 } from './record';

class MemoryStorage {
  readonly map = new Map<string, string>();
  getItem(key: string): string | null {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.map.set(key, value);
  }
}

const SALT = new Uint8Array(16).fill(7);
const FAST = 1000;

/** A stored record with a PIN (and optionally a recovery code) derived with few iterations. */
async function storedLock(pin: string, extra: Record<string, unknown> = {}, recovery?: string) {
  const storage = new MemoryStorage();
  const record: Record<string, unknown> = {
    enabled: true,
    salt: toBase64(SALT),
    hash: await deriveKey(pin, SALT, FAST, crypto.subtle),
    iterations: FAST,
    ...extra,
  };
  if (recovery) {
    record.recoverySalt = toBase64(SALT);
    record.recoveryHash = await deriveKey(recovery, SALT, FAST, crypto.subtle);
    record.recoveryIterations = FAST;
  }
  storage.setItem(LOCK_STORAGE_KEY, JSON.stringify(record));
  return storage;
}

function makeLock(storage: MemoryStorage, clock = { t: 1_000_000 }, toasts: string[] = []) {
  const lock = new AppLock({ document, storage, now: () => clock.t, toast: (m) => void toasts.push(m) });
  return { lock, clock, toasts };
}

function appRoot(): HTMLElement {
  return document.getElementById('app')!;
}

beforeEach(() => {
  document.body.replaceChildren();
  const app = document.createElement('div');
  app.id = 'app';
  document.body.append(app);
});

describe('lock record', () => {
  it.each([
    ['not JSON', '{oops', { enabled: false, autoLock: '1m', lockOnLaunch: true, iterations: 120000 }],
    ['an array', '[1]', { enabled: false, autoLock: '1m' }],
    ['unknown auto-lock', '{"enabled":true,"autoLock":"2m"}', { enabled: true, autoLock: '1m' }],
    ['enabled as text', '{"enabled":"true","lockOnLaunch":0}', { enabled: false, lockOnLaunch: true }],
    ['lock on launch off', '{"lockOnLaunch":false,"autoLock":"never"}', { lockOnLaunch: false, autoLock: 'never' }],
    ['bad types', '{"salt":5,"iterations":"9","webauthnId":null}', { salt: '', iterations: 120000, webauthnId: '' }],
  ])('%s', (_name, raw, expected) => {
    expect(parseLockRecord(raw)).toMatchObject(expected);
  });

  it('recovery codes: alphabet, grouping and normalisation', () => {
    const code = recoveryCodeFromBytes(Uint8Array.from({ length: 12 }, (_, i) => i * 31));
    expect(code).toMatch(/^[2-9A-HJ-NP-Z]{4}-[2-9A-HJ-NP-Z]{4}-[2-9A-HJ-NP-Z]{4}$/);
    expect(isWellFormedRecoveryCode(code.toLowerCase().replace(/-/g, ' '))).toBe(true);
    expect(isWellFormedRecoveryCode('ABCD-EFGH-JKLO')).toBe(false);
    expect(isWellFormedRecoveryCode('ABCD-EFGH-JKLI')).toBe(false);
    expect(isWellFormedRecoveryCode('ABCD-EFGH-JKL')).toBe(false);
  });
});

describe('AppLock', () => {
  it('accepts PINs of four to six digits only', async () => {
    const { lock } = makeLock(new MemoryStorage());
    for (const pin of ['123', '1234567', '12a4', '']) expect(await lock.enable(pin)).toBe(false);
    expect(lock.status().enabled).toBe(false);
    for (const pin of ['1234', '12345', '123456']) {
      expect(await lock.setPin(pin)).toBe(true);
      expect(await lock.verifyPin(pin)).toBe(true);
    }
    expect(lock.record.iterations).toBe(120000);
    expect(await lock.verifyPin('1234')).toBe(false);
  });

  it('locks on launch, makes the application inert and unlocks with the PIN', async () => {
    const { lock } = makeLock(await storedLock('2468'));
    const states: boolean[] = [];
    window.addEventListener(LOCK_STATE_EVENT, (e) => states.push((e as CustomEvent).detail.locked));
    lock.mount();
    expect(lock.locked()).toBe(true);
    expect(appRoot().hasAttribute('inert')).toBe(true);
    expect(appRoot().getAttribute('aria-hidden')).toBe('true');
    const layer = document.querySelector('.velk-lock')!;
    expect(appRoot().contains(layer)).toBe(false);
    expect(layer.querySelector('.velk-lock-recovery')?.textContent).toContain('no recovery code');

    // Application shortcuts never see a key while locked; Enter and Tab pass.
    const seen: string[] = [];
    document.addEventListener('keydown', (e) => seen.push(e.key), true);
    for (const key of ['p', 'Escape', 'Enter', 'Tab']) {
      layer.querySelector('input')!.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true, bubbles: true }));
    }
    expect(seen).toEqual(['Enter', 'Tab']);

    expect(await lock.unlock('1111')).toBe(false);
    expect(lock.errorText).toBe('Wrong PIN.');
    expect(await lock.unlock('2468')).toBe(true);
    expect(lock.locked()).toBe(false);
    expect(appRoot().hasAttribute('inert')).toBe(false);
    expect(document.querySelector('.velk-lock')).toBeNull();
    expect(states).toEqual([true, false]);
  });

  it('keeps the focus in the PIN field when a dialog behind the lock gives its focus back', async () => {
    const { lock } = makeLock(await storedLock('2468'));
    const behind = document.createElement('button');
    document.body.append(behind);
    lock.lockNow();
    const pin = document.querySelector<HTMLInputElement>('.velk-lock-pin')!;
    expect(document.activeElement).toBe(pin);
    behind.focus();
    expect(document.activeElement).toBe(pin);
    expect(await lock.unlock('2468')).toBe(true);
    behind.focus();
    expect(document.activeElement).toBe(behind);
    behind.remove();
  });

  it('waits longer after the fifth and every further failure', async () => {
    const { lock, clock } = makeLock(await storedLock('2468'));
    lock.lockNow();
    for (let i = 1; i <= 4; i += 1) {
      expect(await lock.unlock('0000')).toBe(false);
      expect(lock.errorText).toBe('Wrong PIN.');
    }
    expect(await lock.unlock('0000')).toBe(false);
    expect(lock.errorText).toBe('Too many attempts. Wait 30s.');
    clock.t += 10_500;
    expect(await lock.unlock('2468')).toBe(false);
    expect(lock.errorText).toBe('Too many attempts. Wait 20s.');
    expect(lock.status().retryInMs).toBe(19_500);
    const waits: number[] = [];
    for (let failure = 6; failure <= 10; failure += 1) {
      clock.t += 300_000;
      await lock.unlock('0000');
      waits.push(Number(/Wait (\d+)s/.exec(lock.errorText)?.[1]));
    }
    expect(waits).toEqual([60, 120, 240, 300, 300]);
    clock.t += 300_000;
    expect(await lock.unlock('2468')).toBe(true);
    expect(lock.failures).toBe(0);
    expect(lock.status().retryInMs).toBe(0);
  });

  it('a recovery code in any spelling turns the lock off entirely; a malformed one is a failure', async () => {
    const { lock, toasts } = makeLock(await storedLock('2468', { webauthnId: 'AAAA' }, 'ABCDEFGHJKLM'));
    lock.mount();
    expect(await lock.recoverWithCode('abcd-efgh-jklo')).toBe(false);
    expect(lock.failures).toBe(1);
    expect(lock.errorText).toBe('Wrong recovery code.');
    expect(await lock.recoverWithCode(' abcd efgh jklm ')).toBe(true);
    expect(lock.locked()).toBe(false);
    expect(lock.failures).toBe(0);
    expect(lock.record).toMatchObject({ enabled: false, hash: '', salt: '', recoveryHash: '', webauthnId: '' });
    expect(toasts).toEqual(['App lock turned off. Set a new PIN.']);
  });

  it('creates a recovery code only while enabled, and it verifies', async () => {
    const { lock } = makeLock(new MemoryStorage());
    expect(await lock.createRecoveryCode()).toBeNull();
    await lock.enable('1234');
    const code = (await lock.createRecoveryCode())!;
    expect(isWellFormedRecoveryCode(code)).toBe(true);
    expect(await lock.verifyRecovery(code.replace(/-/g, '').toLowerCase())).toBe(true);
    expect(lock.status().recovery).toBe(true);
  });

  it.each([
    ['never', 3_600_000, false],
    ['immediate', 1, true],
    ['1m', 59_999, false],
    ['1m', 60_000, true],
    ['5m', 300_000, true],
  ])('auto-lock %s after %i ms hidden → locked %s', async (autoLock, hiddenMs, expected) => {
    const { lock, clock } = makeLock(await storedLock('2468', { autoLock }));
    let state: DocumentVisibilityState = 'visible';
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
    try {
      state = 'hidden';
      document.dispatchEvent(new Event('visibilitychange'));
      clock.t += hiddenMs;
      state = 'visible';
      document.dispatchEvent(new Event('visibilitychange'));
      expect(lock.locked()).toBe(expected);
    } finally {
      delete (document as unknown as Record<string, unknown>).visibilityState;
    }
  });

  it('without a platform authenticator there is no biometric unlock', async () => {
    const { lock } = makeLock(await storedLock('2468'));
    expect(lock.canUseWebAuthn()).toBe(false);
    expect(await lock.enableWebAuthn()).toBe(false);
    expect(lock.status()).toMatchObject({ biometric: false, biometricKind: null });
  });
});
