import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { EventMessage } from '../platform';
import { VelkApp } from './app';
import { DesktopShell } from './desktop';
import { buildLayout } from './layout';
import { computePlatformFlags } from '../platform/flags';

const flags = computePlatformFlags({
  userAgent: 'Mozilla/5.0 (X11; Linux x86_64)',
  platform: 'Linux x86_64',
  maxTouchPoints: 0,
  hasBridge: true,
  matches: () => false,
  standalone: false,
});

// Each test gets its own document, so listeners of earlier tests cannot answer its keys.
let doc: Document;

function setup(answers: Record<string, unknown> = {}) {
  const calls: [string, unknown][] = [];
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push([cmd, args]);
    if (cmd in answers) {
      const answer = answers[cmd];
      return typeof answer === 'function' ? (answer as (a: unknown) => unknown)(args) : answer;
    }
    return null;
  });
  const handlers = new Map<string, (m: EventMessage) => void>();
  const listen = vi.fn(async (event: string, handler: (m: EventMessage) => void) => {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  });
  const app = new VelkApp({ flags, invoke, doc });
  const ran: string[] = [];
  vi.spyOn(app, 'run').mockImplementation((id) => {
    ran.push(id);
    return true;
  });
  buildLayout(doc.getElementById('app')!, { desktopApp: true });
  const shell = new DesktopShell(app, { invoke, listen, doc, log: () => {} });
  const emit = (event: string, payload: unknown) => handlers.get(event)?.({ event, payload });
  const names = () => calls.map(([cmd]) => cmd);
  return { app, shell, calls, names, ran, emit, invoke };
}

describe('desktop bootstrap', () => {
  beforeEach(() => {
    localStorage.clear();
    doc = document.implementation.createHTMLDocument('page');
    doc.body.innerHTML = '<div id="app"></div>';
  });

  it('registers the close handler and takes the pending path first, listens in order, then takes the link', async () => {
    // The native slot answers a path once: a second take finds it empty.
    let pending: string | null = '/home/u/notes';
    const { app, shell, names, calls } = setup({
      take_pending_path: () => [pending, (pending = null)][0],
      take_pending_uri: 'velk://open?path=a.md',
      stat_file: { is_dir: true, mtime: 0, size: 0 },
    });
    const folders: string[] = [];
    const links: string[] = [];
    app.handlers.register('openDesktopWorkspace', (p) => folders.push(p));
    app.handlers.register('runUri', (l) => links.push(l));
    app.prefs.captureShortcut = 'Ctrl+Alt+N';
    // The handed-over path counts as taken once it opened, without waiting for the listeners.
    let listeningWhenTaken = -1;
    vi.spyOn(app, 'markLaunchFilesTaken').mockImplementation(() => void (listeningWhenTaken = shell.listening.length));
    await shell.install();
    expect(names().slice(0, 2).sort()).toEqual(['plugin:window|intercept_close', 'take_pending_path']);
    expect(listeningWhenTaken).toBeGreaterThanOrEqual(0);
    expect(listeningWhenTaken).toBeLessThan(shell.listening.length);
    expect(shell.listening).toEqual([
      'velk:menu',
      'velk:open-path',
      'velk:open-uri',
      'velk:capture',
      'velk:capture-choose-workspace',
      'velk:capture-pref',
      'velk:capture-image',
      'velk:system-theme',
      'velk:drag-drop',
    ]);
    expect(folders).toEqual(['/home/u/notes']);
    expect(links).toEqual(['velk://open?path=a.md']);
    await vi.waitFor(() => expect(names()).toContain('set_capture_shortcut'));
    expect(calls.find(([c]) => c === 'set_capture_shortcut')![1]).toEqual({ shortcut: 'Ctrl+Alt+N' });
    expect(names()).not.toContain('set_summon_shortcut');
    expect(doc.querySelectorAll('.window-resize').length).toBe(8);
    expect(app.docs.desktopFS).not.toBeNull();
    expect(doc.documentElement.classList.contains('is-desktop')).toBe(true);
  });

  it('a path from a second launch opens as a file when it is no folder or cannot be read', async () => {
    const { app, shell, emit } = setup({ stat_file: () => Promise.reject('denied') });
    const files: string[] = [];
    app.handlers.register('openDesktopFile', (p) => files.push(p));
    await shell.install();
    emit('velk:open-path', 'notes/today.md');
    await vi.waitFor(() => expect(files).toEqual(['notes/today.md']));
  });

  it('a path that names nothing on disk is reported as not found and opens nothing', async () => {
    const { app, shell, emit } = setup({ stat_file: null });
    const opened: string[] = [];
    app.handlers.register('openDesktopFile', (p) => opened.push(p));
    app.handlers.register('openDesktopWorkspace', (p) => opened.push(p));
    const toasts: string[] = [];
    vi.spyOn(app, 'toast').mockImplementation((message) => (toasts.push(String(message)), { dismiss: () => {} }) as never);
    await shell.install();
    emit('velk:open-path', '/home/u/gone.md');
    await vi.waitFor(() => expect(toasts).toEqual(['“/home/u/gone.md” could not be found.']));
    expect(opened).toEqual([]);
  });

  it('menu events run commands; the system theme follows events; the editors follow the desktop caret', async () => {
    const { app, shell, emit, ran } = setup({ system_theme: 'dark', system_caret: { blink: false, timeout: 10 } });
    expect(app.workbench.caretBlinkMs).toBeGreaterThan(0);
    await shell.install();
    await vi.waitFor(() => expect(app.systemDark).toBe(true));
    await vi.waitFor(() => expect(app.workbench.caretBlinkMs).toBe(0));
    expect(doc.body.classList.contains('velk-caret-still')).toBe(true);
    emit('velk:menu', 'file.open');
    emit('velk:system-theme', 'light');
    await vi.waitFor(() => expect(ran).toEqual(['file.open']));
    expect(app.systemDark).toBe(false);
  });

  it('window controls and resize edges call the window operations', async () => {
    const { shell, calls } = setup({ 'plugin:window|is_maximized': true });
    await shell.install();
    await vi.waitFor(() => expect(doc.documentElement.classList.contains('is-maximized')).toBe(true));
    for (const action of ['minimize', 'maximize', 'close']) {
      doc.querySelector<HTMLElement>(`.window-control[data-action="${action}"] .velk-icon`)!.click();
    }
    doc.querySelector('.resize-se')!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0 }));
    const ops = calls.map(([c, a]) => [c, a]).filter(([c]) => /minimize|toggle_maximize|window\|close|resize/.test(String(c)));
    expect(ops).toEqual([
      ['plugin:window|minimize', {}],
      ['plugin:window|toggle_maximize', {}],
      ['plugin:window|close', {}],
      // The native operation reads the edge from `value`.
      ['plugin:window|start_resize_dragging', { value: 'SouthEast' }],
    ]);
  });

  it('the desktop file adapter answers bytes as a byte array and a missing stat as null', async () => {
    const { app, shell } = setup({ read_file_bytes: new Uint8Array([1, 2, 255]).buffer, stat_file: null });
    await shell.install();
    const bytes = await app.docs.desktopFS!.readBytes('/x.bin');
    expect([bytes instanceof Uint8Array, Array.from(bytes)]).toEqual([true, [1, 2, 255]]);
    await expect(app.docs.desktopFS!.stat('/gone')).resolves.toBeNull();
  });
});

describe('native events without a handler', () => {
  beforeEach(() => {
    doc = document.implementation.createHTMLDocument('page');
    doc.body.innerHTML = '<div id="app"></div>';
  });

  it('are logged once per handler, and reach the handler once one registers', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      const { app, shell, emit } = setup();
      await shell.install();
      emit('velk:open-uri', 'velk://a');
      emit('velk:open-uri', 'velk://b');
      emit('velk:capture-image', []);
      await vi.waitFor(() => expect(warn).toHaveBeenCalledTimes(2));
      expect(warn.mock.calls.map(([m]) => m)).toEqual([
        '[app] velk:open-uri: nothing handles it yet (runUri)',
        '[app] velk:capture-image: nothing handles it yet (receiveCaptureImages)',
      ]);
      const links: string[] = [];
      const unregister = app.handlers.register('runUri', (link) => links.push(link));
      emit('velk:open-uri', 'velk://c');
      await vi.waitFor(() => expect(links).toEqual(['velk://c']));
      unregister();
      expect(app.handlers.has('runUri')).toBe(false);
    } finally {
      warn.mockRestore();
    }
  });
});
