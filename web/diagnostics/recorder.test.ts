import { describe, expect, it } from 'vitest';
import { ErrorCapture } from './capture';
import { exportFileName, formatDuration, hashPath, maskPaths } from './mask';
import type { PerfEnvironment } from './perf';
import { browserPerfEnvironment, DiagnosticsRecorder, LAST_REPORT_KEY } from './recorder';
import { StartupStats } from './startup-stats';

function memoryStorage() {
  const map = new Map<string, string>();
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

/** A web view like WebKitGTK: frames but no main-thread task entries. */
function fakePerf(clock: { t: number }, withTasks = false) {
  const frames = new Set<(at: number, gap: number) => void>();
  const tasks = new Set<(at: number, ms: number) => void>();
  const timers: { at: number; run: () => void }[] = [];
  const env: PerfEnvironment = {
    now: () => clock.t,
    observeTasks: (report) => {
      if (!withTasks) return null;
      tasks.add(report);
      return () => tasks.delete(report);
    },
    watchFrames: (report) => {
      frames.add(report);
      return () => frames.delete(report);
    },
    memory: () => null,
    setTimeout: (run, ms) => timers.push({ at: clock.t + ms, run }),
    clearTimeout: () => {},
    setInterval: () => 0,
    clearInterval: () => {},
  };
  return {
    env,
    frame: (gap: number) => frames.forEach((f) => f(clock.t, gap)),
    task: (ms: number) => tasks.forEach((f) => f(clock.t, ms)),
    advance: (ms: number) => {
      clock.t += ms;
      for (const timer of timers.splice(0)) {
        if (timer.at <= clock.t) timer.run();
        else timers.push(timer);
      }
    },
  };
}

function makeRecorder(options: { withTasks?: boolean; window?: Window | null } = {}) {
  const clock = { t: Date.UTC(2026, 11, 13, 3, 43, 56, 624) };
  const storage = memoryStorage();
  const perf = fakePerf(clock, options.withTasks);
  const recorder = new DiagnosticsRecorder({ storage, now: () => clock.t, perf: perf.env, window: options.window ?? null });
  recorder.install();
  return { recorder, clock, storage, perf };
}

describe('masking and names', () => {
  it.each([
    ['Error reading /home/ana/notes/diary.md', 'Error reading <path>'],
    ['at "/Users/bo/Vault/x.md"', 'at "<path>"'],
    ['open /media/usb/private.md failed', 'open <path> failed'],
    ['(/srv/notes/a b.md)', '(<path> b.md)'],
    ['cannot stat ~/secret/plan.md', 'cannot stat <path>'],
    ['C:\\Users\\bo\\doc.md: denied', '<path> denied'],
    ['loaded file:///home/ana/a.png', 'loaded <file>'],
    ['at render@app://localhost/assets/index-x1.js:10:4', 'at render@app://localhost/assets/index-x1.js:10:4'],
    ['ratio 1/2 and https://example.org/a/b', 'ratio 1/2 and https://example.org/a/b'],
  ])('%s', (input, expected) => {
    expect(maskPaths(input)).toBe(expected);
  });

  it('names an export after the UTC second and hashes paths to 8 hex digits', () => {
    expect(exportFileName(new Date('2026-12-13T03:43:56.624Z'))).toBe('velk-diagnostics-2026-12-13T03-43-56.json');
    expect(hashPath('')).toBe('00001505');
    expect(hashPath('notes/a.md')).toMatch(/^[0-9a-f]{8}$/);
    expect(hashPath('notes/a.md')).not.toBe(hashPath('notes/b.md'));
  });

  it.each([
    [Number.NaN, '—'],
    [-1, '—'],
    [42.4, '42 ms'],
    [1234, '1.23 s'],
    [12_345, '12.3 s'],
  ])('duration %d → %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe('DiagnosticsRecorder', () => {
  it('drops the same error within 1500 ms, keeps it after; shows one toast per run; stores at once', () => {
    const { recorder, clock, storage } = makeRecorder();
    const toasts: string[] = [];
    const capture = new ErrorCapture(recorder, { toast: (m) => void toasts.push(m), reload: () => {}, log: () => {} });
    const error = new TypeError('x is /home/ana/secret.md');
    const fire = () => capture.onError({ message: 'Uncaught TypeError', error, filename: 'app://localhost/assets/a.js', lineno: 3, colno: 9 });
    fire();
    clock.t += 1000;
    fire();
    expect(recorder.errors).toHaveLength(1);
    clock.t += 2000;
    fire();
    expect(recorder.errors.map((e) => e.seq)).toEqual([1, 2]);
    expect(recorder.errors[0]).toMatchObject({ kind: 'error', message: 'TypeError: x is <path>', line: 3, col: 9 });
    expect(toasts).toEqual(['TypeError: x is /home/ana/secret.md']);
    const stored = JSON.parse(storage.getItem(LAST_REPORT_KEY)!);
    expect(stored.errors).toHaveLength(2);
    expect(JSON.stringify(stored)).not.toContain('/home/ana');
  });

  it('shows at most three distinct errors, and a module-load failure asks once for a reload', () => {
    const { recorder } = makeRecorder();
    const toasts: { message: string; action?: string }[] = [];
    const capture = new ErrorCapture(recorder, {
      toast: (message, options) => void toasts.push({ message, ...(options.action ? { action: options.action.label } : {}) }),
      reload: () => {},
      log: () => {},
    });
    for (const text of ['one', 'two', 'three', 'four']) capture.onRejection({ reason: new Error(text) });
    capture.onRejection({ reason: new TypeError('Failed to fetch dynamically imported module: app://localhost/assets/x.js') });
    capture.onRejection({ reason: new TypeError('Importing a module script failed.') });
    expect(toasts.map((t) => t.message)).toEqual(['Error: one', 'Error: two', 'Error: three', 'Page assets were updated — reload to use this feature.']);
    expect(toasts[3]!.action).toBe('Reload');
    expect(capture.onError({ message: 'ResizeObserver loop completed with undelivered notifications.', error: null, filename: '', lineno: 0, colno: 0 })).toBe(true);
    expect(recorder.errors).toHaveLength(6);
  });

  it('traces key names with modifier bits but never typed characters; counts repeated input', () => {
    const { recorder, clock } = makeRecorder({ window });
    const editor = document.createElement('div');
    editor.className = 'cm-content other';
    document.body.append(editor);
    editor.focus();
    const start = recorder.trace.length;
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Backspace', ctrlKey: true, shiftKey: true }));
    const keys = recorder.trace.slice(start);
    expect(keys).toHaveLength(1);
    expect(keys[0]).toMatchObject({ k: 'key', key: 'Backspace', m: 9 });
    for (const step of [0, 500, 500, 1600]) {
      clock.t += step;
      recorder.noteTraceEntry('type', { it: 'insertText', tg: 'div.cm-content' });
    }
    const typed = recorder.trace.filter((entry) => entry.k === 'type');
    expect(typed.map((entry) => entry.n ?? 1)).toEqual([3, 1]);
    recorder.setTracePaused(true);
    recorder.noteTraceEntry('type', { it: 'insertText' });
    expect(recorder.trace.filter((entry) => entry.k === 'type')).toHaveLength(2);
  });

  it('a recording runs on frame gaps where no task entries exist, once at a time, and ends by itself', () => {
    const { recorder, clock, perf } = makeRecorder();
    expect(recorder.startPerfRecording(60)).toBe(true);
    expect(recorder.startPerfRecording(60)).toBe(false);
    perf.frame(16);
    perf.frame(300);
    clock.t += 1000;
    perf.frame(180);
    perf.frame(250);
    perf.advance(60_000);
    expect(recorder.perfRecordingActive()).toBe(false);
    expect(recorder.lastRecording).toMatchObject({ longtaskCount: 0 });
    expect(recorder.lastRecording!.seconds.map((s) => [s.maxFrameGapMs, s.longtasks])).toEqual([
      [300, []],
      [250, []],
    ]);
    expect(recorder.trail.map((t) => t.text)).toEqual(['诊断记录开始（60s）', '诊断记录结束（长任务 0 次）']);
    expect(recorder.startPerfRecording(60)).toBe(true);
  });

  it('turns main-thread stalls into trace entries or host errors naming the last command', () => {
    const { recorder, perf } = makeRecorder({ withTasks: true });
    recorder.noteCommand('file.save', 12);
    perf.task(900);
    perf.task(1500);
    perf.task(2500);
    expect(recorder.liteOps.map((op) => op.name)).toEqual(['file.save', '主线程卡顿 1.5s（前一条 file.save）']);
    expect(recorder.errors.map((e) => [e.kind, e.message])).toEqual([['host', '主线程卡顿 2.5s（前一条 file.save）']]);
  });

  it('builds reports without note text or plain paths, with frames from 30 samples', () => {
    const { recorder, perf } = makeRecorder();
    recorder.snapshot = () => ({ docPath: hashPath('notes/a.md') });
    recorder.noteDocEvent('doc-open', '/home/ana/notes/a.md');
    for (let i = 0; i < 29; i += 1) perf.frame(16);
    expect(recorder.report().frames).toBeUndefined();
    perf.frame(200);
    const report = recorder.dump('slow table');
    expect(report).toMatchObject({ note: 'slow table', counts: { errors: 0, perf: 0, ops: 0 }, snapshot: { docPath: hashPath('notes/a.md') } });
    expect(report.frames).toMatchObject({ samples: 30, p50: 16, max: 200, longFrames: 1, fps: 62.5 });
    expect(JSON.stringify(report)).not.toContain('/home/');
    recorder.snapshot = () => {
      throw new Error('broken');
    };
    expect(recorder.report().snapshot).toEqual({});
  });
});

describe('StartupStats', () => {
  it('summarises process, boot and index times; unknown values are left out', () => {
    const stats = new StartupStats(10_000);
    stats.setProcessStart(0);
    stats.markReady(10_800);
    stats.recordIndex(300, 42, 0);
    expect(stats.summary()).toEqual({ totalMs: 800, bootMs: 800, indexMs: 300, notes: 42, slow: false, outlier: false });
    stats.setProcessStart(9_000);
    expect(stats.summary()).toMatchObject({ totalMs: 1800, processMs: 1000, slow: true });
    stats.recordStage('session', 3);
    stats.recordStage('session', 120);
    stats.recordStage('session', 40);
    stats.recordStage('index.load', 35);
    stats.recordTask(12_000, 400);
    const rows = stats.cardRows().map((r) => `${r.label}=${r.value}`);
    expect(rows).toEqual([
      'Startup=1.80 s',
      'Launch → page=1.00 s',
      'Page → ready=0.80 s',
      'Index=0.30 s',
      'Session restore=0.12 s',
      'Index load=35 ms',
      'Long tasks=2.0s +400ms',
      'Re-parsed=0 (index reused)',
      'Notes=42 notes',
    ]);
  });

  it('is not ready before the shell is revealed, and marks an outlier', () => {
    const stats = new StartupStats(0);
    expect(stats.ready).toBe(false);
    stats.markReady(130_000);
    stats.markReady(5);
    expect(stats.summary()).toMatchObject({ bootMs: 130_000, outlier: true });
  });
});


/** A window whose frames run when the test says, with the timers after each frame. */
function frameWindow() {
  let queue: FrameRequestCallback[] = [];
  let timers: (() => void)[] = [];
  const native: number[] = [];
  const doc = { visibilityState: 'visible', addEventListener: () => {} };
  const win = {
    performance: { timeOrigin: 1_000_000, now: () => 0 },
    document: doc,
    requestAnimationFrame: (callback: FrameRequestCallback) => {
      native.push(queue.length);
      queue.push(callback);
      return native.length;
    },
    setTimeout: (run: () => void) => timers.push(run),
  };
  const runFrame = (ts: number) => {
    const callbacks = queue;
    queue = [];
    for (const callback of callbacks) callback(ts);
    const after = timers;
    timers = [];
    for (const run of after) run();
  };
  return { win: win as unknown as Window, native, runFrame, pending: () => queue.length };
}

describe('frame gaps in the page', () => {
  it('asks for no frame while nothing else draws', () => {
    const { win, native, runFrame, pending } = frameWindow();
    const gaps: number[] = [];
    browserPerfEnvironment(win).watchFrames((_at, gap) => gaps.push(gap));
    expect(native).toHaveLength(0);
    // One redraw (a keystroke, a click) and then nothing: no gap, and no frame loop left behind.
    win.requestAnimationFrame(() => {});
    runFrame(100);
    runFrame(116);
    expect(pending()).toBe(0);
    expect(gaps).toEqual([]);
  });

  it('measures the gaps of an animation that asks for each frame from the one before', () => {
    const { win, runFrame, pending } = frameWindow();
    const gaps: { at: number; gap: number }[] = [];
    browserPerfEnvironment(win).watchFrames((at, gap) => gaps.push({ at, gap }));
    let frames = 3;
    const step = () => {
      if ((frames -= 1) > 0) win.requestAnimationFrame(step);
    };
    win.requestAnimationFrame(step);
    runFrame(100);
    runFrame(116);
    runFrame(316);
    runFrame(332);
    expect(gaps).toEqual([
      { at: 1_000_116, gap: 16 },
      { at: 1_000_316, gap: 200 },
    ]);
    expect(pending()).toBe(0);
    // Two separate redraws far apart are not one long frame.
    win.requestAnimationFrame(() => {});
    runFrame(2000);
    win.requestAnimationFrame(() => {});
    runFrame(5000);
    expect(gaps).toHaveLength(2);
  });

  it('keeps its own loop for a timed recording only while it runs', () => {
    const { win, runFrame, pending } = frameWindow();
    const gaps: number[] = [];
    const stop = browserPerfEnvironment(win).watchFrames((_at, gap) => gaps.push(gap), true);
    runFrame(0);
    runFrame(16);
    runFrame(300);
    expect(gaps).toEqual([16, 284]);
    stop();
    runFrame(316);
    expect(pending()).toBe(0);
  });
});
