import { beforeEach, describe, expect, it } from 'vitest';
import { AppLock } from './app-lock';
import { buildLockSettings } from './settings';

function storage() {
  const map = new Map<string, string>();
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v) };
}

/** Waits until the change handler has shown its outcome (key derivation may be slow under load). */
const until = async (done: () => boolean) => {
  for (let i = 0; i < 1000 && !done(); i += 1) await new Promise((r) => setTimeout(r, 5));
};

function setup(answers: (string | null)[]) {
  const lock = new AppLock({ document, storage: storage() });
  const toasts: string[] = [];
  const codes: string[] = [];
  const asked: string[] = [];
  const box = buildLockSettings({
    document,
    lock,
    toast: (m) => void toasts.push(m),
    prompt: async (title) => {
      asked.push(title);
      return answers.shift() ?? null;
    },
    closePreferences: () => {},
    showRecoveryCode: async (code) => void codes.push(code),
  });
  document.body.append(box);
  const enabled = box.querySelector<HTMLInputElement>('.velk-lock-enabled')!;
  // Every path of the handler ends with a toast or an unticked box.
  const toggle = async (checked: boolean) => {
    const before = toasts.length;
    enabled.checked = checked;
    enabled.dispatchEvent(new Event('change'));
    await until(() => toasts.length > before || (checked && !enabled.checked));
    await until(() => !checked || codes.length > 0 || !enabled.checked);
    await new Promise((r) => setTimeout(r, 5));
  };
  return { lock, box, toasts, codes, asked, enabled, toggle };
}

beforeEach(() => document.body.replaceChildren());

describe('app lock settings', () => {
  it.each([
    ['three digits', ['123'], 'PIN must be 4–6 digits'],
    ['a letter', ['12a4'], 'PIN must be 4–6 digits'],
    ['a different second entry', ['1234', '1243'], 'PINs do not match'],
    ['cancelled', [null], undefined],
  ])('set-up refused: %s', async (_name, answers, toast) => {
    const s = setup(answers);
    await s.toggle(true);
    expect(s.enabled.checked).toBe(false);
    expect(s.lock.status().enabled).toBe(false);
    expect(s.toasts[0]).toBe(toast);
  });

  it('turns on with a confirmed PIN, shows a recovery code once and reveals the other rows', async () => {
    const s = setup(['24680', '24680']);
    const hiddenRows = () => Array.from(s.box.querySelectorAll<HTMLElement>('.pref-row')).filter((r) => r.hidden).length;
    expect(hiddenRows()).toBe(5);
    await s.toggle(true);
    expect(s.asked).toEqual(['Set app lock', 'Confirm PIN']);
    expect(s.lock.status()).toMatchObject({ enabled: true, hasPin: true, recovery: true });
    expect(s.toasts).toEqual(['App lock is on']);
    expect(s.codes).toHaveLength(1);
    expect(await s.lock.verifyRecovery(s.codes[0]!)).toBe(true);
    expect(hiddenRows()).toBe(0);
    expect(s.box.querySelector('.velk-lock-bio-status')?.textContent).toBe('Platform biometrics unavailable in this browser');
  });

  it('turning off needs the current PIN', async () => {
    const s = setup(['1234', '1234', '9999', '1234']);
    await s.toggle(true);
    await s.toggle(false);
    expect(s.enabled.checked).toBe(true);
    expect(s.toasts.at(-1)).toBe('Wrong PIN — the app lock stays on');
    await s.toggle(false);
    expect(s.lock.status()).toMatchObject({ enabled: false, hasPin: false, recovery: false });
    expect(s.toasts.at(-1)).toBe('App lock is off');
  });
});
