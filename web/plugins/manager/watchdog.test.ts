import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installDiagnostics, resetDiagnosticsForTests, diagnosticsRecorder } from '../../diagnostics/diagnostics';
import { PluginWatchdog, type WatchdogActions } from './watchdog';

const quiet = { info: vi.fn(), warn: vi.fn(), error: vi.fn() };

function setup(options: { builtin?: boolean; indexing?: () => boolean } = {}) {
  const toasts: { message: string; kind: string; timeout: number; label: string }[] = [];
  const kvMap = new Map<string, unknown>();
  const disabled: string[] = [];
  let clock = 0;
  const watchdog = new PluginWatchdog({
    now: () => Date.now(),
    clock: () => clock,
    toast: (message, o) => toasts.push({ message, kind: o.kind, timeout: o.timeout, label: o.action.label }),
    english: () => false,
    kv: { get: async (k) => kvMap.get(k), set: async (k, v) => void kvMap.set(k, v) },
    visible: () => true,
    log: quiet,
  });
  const actions: WatchdogActions = {
    getPluginInfo: (id) => (id === 'unknown' ? null : { name: `N-${id}`, builtin: options.builtin ?? false }),
    disableThirdParty: async (id) => {
      disabled.push(id);
      kvMap.set(`plugin-autodisabled:${id}`, { at: Date.now() });
    },
    disableBuiltin: () => {},
    openPlugins: () => {},
    resetTheme: () => {},
    indexingActive: options.indexing ?? (() => false),
  };
  watchdog.setActions(actions);
  watchdog.setEnabled(true);
  /** A plugin call that holds the thread for `ms`. */
  const block = (id: string, ms: number) => watchdog.measurePluginCall(id, 'command:x', () => (clock += ms));
  return { watchdog, toasts, kvMap, disabled, block };
}

describe('PluginWatchdog', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => {
    vi.useRealTimers();
    resetDiagnosticsForTests();
  });

  it('reminds once for one 450 ms call and records a plugin diagnostics event', async () => {
    installDiagnostics();
    const { toasts, disabled, block } = setup();
    await vi.advanceTimersByTimeAsync(16_000);
    block('slow', 450);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(toasts).toEqual([{ message: '「N-slow」拖慢了响应', kind: 'error', timeout: 8000, label: '停用插件' }]);
    expect(disabled).toEqual([]);
    const event = diagnosticsRecorder()!.errors.find((e) => e.kind === 'plugin');
    expect(event?.message).toMatch(/^提醒：「N-slow」拖慢响应（10s 内占用主线程 450ms） :: \{"pluginId":"slow"/);
  });

  it('a 450 ms command run twice reminds and is not switched off', async () => {
    const { toasts, disabled, block } = setup();
    await vi.advanceTimersByTimeAsync(16_000);
    block('slow', 450);
    await vi.advanceTimersByTimeAsync(6_000);
    block('slow', 450);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(toasts.map((t) => t.message)).toEqual(['「N-slow」拖慢了响应']);
    expect(disabled).toEqual([]);
  });

  it('disables an installed plugin after three violations within five minutes', async () => {
    const { toasts, disabled, kvMap, block } = setup();
    await vi.advanceTimersByTimeAsync(16_000);
    // A sample stays in the 10 s window for two checks, yet counts once: two slow episodes
    // remind and switch nothing off, the third does.
    block('hog', 700);
    await vi.advanceTimersByTimeAsync(11_000);
    expect(toasts.map((t) => t.message)).toEqual(['「N-hog」拖慢了响应']);
    block('hog', 700);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(disabled).toEqual([]);
    block('hog', 700);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(disabled).toEqual(['hog']);
    expect(kvMap.has('plugin-autodisabled:hog')).toBe(true);
    expect(toasts.map((t) => t.message)).toEqual(['「N-hog」拖慢了响应', '已自动停用「N-hog」— 持续占用主线程']);
    expect(toasts[1]).toMatchObject({ timeout: 10_000, label: '查看插件' });
  });

  it('never disables a built-in plugin, and escalates it at most every five minutes', async () => {
    const { toasts, disabled, block } = setup({ builtin: true });
    await vi.advanceTimersByTimeAsync(16_000);
    for (let i = 0; i < 8; i++) {
      block('velk.fold', 700);
      await vi.advanceTimersByTimeAsync(11_000);
    }
    expect(disabled).toEqual([]);
    expect(toasts.map((t) => t.message)).toEqual(['内置「N-velk.fold」可能拖慢响应', '内置「N-velk.fold」持续占用主线程']);
  });

  it('judges nothing in the first 15 s, while indexing, for unknown plugins, or when off', async () => {
    let indexing = false;
    const { watchdog, toasts, block } = setup({ indexing: () => indexing });
    block('early', 900);
    await vi.advanceTimersByTimeAsync(10_000);
    indexing = true;
    await vi.advanceTimersByTimeAsync(6_000);
    block('during', 900);
    await vi.advanceTimersByTimeAsync(10_000);
    indexing = false;
    block('unknown', 900);
    await vi.advanceTimersByTimeAsync(5_000);
    watchdog.setEnabled(false);
    block('off', 900);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(toasts).toEqual([]);
    expect(watchdog.report().plugins.map((p) => p.pluginId)).toEqual(['early', 'during', 'unknown']);
  });

  it('hints about a jank theme from its second episode, at most once a day', async () => {
    const { watchdog, toasts, kvMap } = setup();
    const theme = { themeId: 'neon', themeName: 'Neon' };
    expect(await watchdog.themeJank(theme)).toBe(false);
    expect(await watchdog.themeJank(theme)).toBe(true);
    expect(await watchdog.themeJank(theme)).toBe(false);
    vi.setSystemTime(Date.now() + 86_400_000);
    expect(await watchdog.themeJank(theme)).toBe(true);
    expect(toasts.map((t) => [t.message, t.label])).toEqual([
      ['「Neon」可能造成界面卡顿', '切回默认主题'],
      ['「Neon」可能造成界面卡顿', '切回默认主题'],
    ]);
    expect(kvMap.get('theme-jank:neon')).toMatchObject({ count: 4 });
  });

  it('watches only user themes, a minute after boot', async () => {
    const { watchdog } = setup();
    const counted: string[] = [];
    const env = (watchdog as unknown as { env: { countSlowFrames?: () => Promise<number> } }).env;
    env.countSlowFrames = async () => (counted.push('x'), 9);
    await watchdog.themeApplied({ themeId: 'u', themeName: 'U', builtin: false });
    vi.setSystemTime(Date.now() + 60_000);
    await watchdog.themeApplied({ themeId: 'mistleaf', themeName: 'M', builtin: true });
    await watchdog.themeApplied({ themeId: 'u', themeName: 'U', builtin: false });
    expect(counted).toEqual(['x']);
  });
});
