import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SHELL_PAINTED_EVENT } from './app';
import { PageStartup, type StartupApp, type StartupDeps } from './boot';
import { computePlatformFlags } from '../platform/flags';
import { StorageUnavailableError, isStorageUnavailable } from '../workspace/idb';
import { ToastHost } from '../ui/toast';

const desktop = computePlatformFlags({
  userAgent: 'Mozilla/5.0 (X11; Linux x86_64)',
  platform: 'Linux x86_64',
  maxTouchPoints: 0,
  hasBridge: true,
  matches: () => false,
  standalone: false,
});
const browser = { ...desktop, isDesktopShell: false, isDesktopApp: false };

function fakeApp(start: (root: HTMLElement) => Promise<void>) {
  const toasts = new ToastHost(document);
  const app: StartupApp & { marked: number; docLoading: boolean } = {
    marked: 0,
    docLoading: false,
    doc: null,
    start,
    markShellRevealed() {
      this.marked += 1;
    },
    isStartupDocLoading() {
      return this.docLoading;
    },
    toast: (content, options) => toasts.show(content, options),
  };
  return app;
}

const live: PageStartup[] = [];

function setup(over: Partial<StartupDeps> & { app: StartupApp }) {
  const invoke = vi.fn(async (_cmd: string, _args?: Record<string, unknown>) => null as unknown);
  const reload = vi.fn();
  let phase = 'idle';
  const startup = new PageStartup({
    doc: document,
    flags: desktop,
    invoke,
    storagePhaseNow: () => phase,
    isStorageUnavailable,
    reload,
    ...over,
  });
  live.push(startup);
  return { startup, invoke, reload, setPhase: (p: string) => (phase = p) };
}

const calls = (invoke: ReturnType<typeof vi.fn>, cmd: string) => invoke.mock.calls.filter((c) => c[0] === cmd).length;
const bootText = () => document.querySelector('#boot .boot-slow')?.textContent ?? null;
const toastTexts = () => Array.from(document.querySelectorAll('.toast-body')).map((el) => el.textContent);

describe('page start-up', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="boot"></div><div id="app"></div>';
  });
  afterEach(() => {
    for (const startup of live.splice(0)) startup.dispose();
    vi.useRealTimers();
  });

  it('reveals the desktop window exactly once although three triggers ask', async () => {
    const app = fakeApp(async () => {
      window.dispatchEvent(new Event(SHELL_PAINTED_EVENT));
    });
    const { startup, invoke } = setup({ app });
    const done = startup.run(document.getElementById('app')!);
    await vi.advanceTimersByTimeAsync(0);
    await done;
    await vi.advanceTimersByTimeAsync(2000); // the 1500 ms fallback
    expect(calls(invoke, 'reveal_main_window')).toBe(1);
    expect(document.getElementById('boot')).toBeNull(); // removed at once
    expect(app.marked).toBe(1);
    expect((window as Window & { __velkRevealed?: boolean }).__velkRevealed).toBe(true);
  });

  it('a failed reveal leaves the boot screen and the next trigger tries again', async () => {
    const app = fakeApp(async () => {});
    const { startup, invoke } = setup({ app });
    invoke.mockRejectedValueOnce('window gone');
    const done = startup.run(document.getElementById('app')!);
    await vi.advanceTimersByTimeAsync(0);
    await done;
    expect(startup.revealed).toBe(false);
    expect(document.getElementById('boot')).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1500);
    expect(calls(invoke, 'reveal_main_window')).toBe(2);
    expect(startup.revealed).toBe(true);
    expect(app.marked).toBe(1);
  });

  it('a start still running after 8 s shows the slow notice with a reload button, once', async () => {
    const app = fakeApp(() => new Promise(() => {}));
    const { startup, reload } = setup({ app });
    void startup.run(document.getElementById('app')!);
    await vi.advanceTimersByTimeAsync(7999);
    expect(bootText()).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(bootText()).toContain('Startup is taking longer');
    document.querySelector<HTMLButtonElement>('#boot .boot-actions .boot-button')!.click();
    expect(reload).toHaveBeenCalledOnce();
  });

  it('in the browser a start finished by 8 s only fades the boot screen', async () => {
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => setTimeout(() => cb(0), 16));
    const app = fakeApp(async () => {});
    const { startup, invoke } = setup({ app, flags: browser, invoke: undefined });
    await vi.advanceTimersByTimeAsync(0);
    void startup.run(document.getElementById('app')!);
    await vi.advanceTimersByTimeAsync(200);
    expect(document.getElementById('boot')!.classList.contains('is-hidden')).toBe(true);
    await vi.advanceTimersByTimeAsync(400);
    expect(document.getElementById('boot')).toBeNull();
    expect(invoke).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it('a start failure replaces the slow notice with one failure block', async () => {
    let fail!: (error: unknown) => void;
    const app = fakeApp(() => new Promise((_, reject) => (fail = reject)));
    const { startup } = setup({ app });
    const done = startup.run(document.getElementById('app')!);
    await vi.advanceTimersByTimeAsync(8000);
    fail(new Error('disk on fire'));
    await done;
    expect(document.querySelectorAll('#boot .boot-slow').length).toBe(1);
    expect(document.querySelector('#boot .boot-error')!.textContent).toContain("Velk couldn't start: disk on fire");
    startup.showStartFailure(new Error('again'));
    expect(document.querySelectorAll('#boot .boot-error').length).toBe(1);
    expect(startup.startFailed).toBe(true);
  });

  it('a storage failure after the boot screen is gone becomes a long error notice', async () => {
    const app = fakeApp(async () => {});
    const { startup } = setup({ app });
    document.getElementById('boot')!.remove();
    startup.showStartFailure(new StorageUnavailableError('blocked'));
    expect(toastTexts()[0]).toContain('Another Velk window is using the local library');
    expect(document.querySelector('.toast-action')!.textContent).toBe('Reload');
  });

  it('the status watch reports the storage phase, then a loading document, then stops', async () => {
    let finish!: () => void;
    const app = fakeApp(
      () =>
        new Promise((resolve) => {
          window.dispatchEvent(new Event(SHELL_PAINTED_EVENT));
          finish = resolve;
        }),
    );
    const { startup, setPhase } = setup({ app });
    setPhase('blocked');
    void startup.run(document.getElementById('app')!);
    await vi.advanceTimersByTimeAsync(11_999);
    expect(toastTexts()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(startup.statusNoticeKind).toBe('storage-blocked');
    setPhase('opening');
    await vi.advanceTimersByTimeAsync(3000);
    expect(startup.statusNoticeKind).toBe('storage-opening');
    expect(toastTexts().length).toBe(1);
    app.docLoading = true;
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(startup.statusNoticeKind).toBe('doc-loading');
    app.docLoading = false;
    window.dispatchEvent(new Event('velk:startup-doc-settled'));
    expect(startup.statusNoticeKind).toBeNull();
    await vi.advanceTimersByTimeAsync(400);
    expect(toastTexts()).toEqual([]);
    app.docLoading = true; // the watch has stopped: nothing is reported any more
    await vi.advanceTimersByTimeAsync(10_000);
    expect(startup.statusNoticeKind).toBeNull();
  });
});
