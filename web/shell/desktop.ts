// The desktop bootstrap: what the page adds inside the framework shell once the
// application has started — the close handler, the frameless window's controls, drag
// region and resize edges, the desktop file adapter, native events, the
// drop overlay, the intake of a path or link that waits natively and the global shortcuts.
import { pairText } from '../i18n/texts';
import type { EventMessage } from '../platform';
import { callNative, type Invoke } from '../platform/commands';
import { nativeFiles } from '../platform/files';
import { windowOperations, type ResizeDirection, type WindowOperations } from '../platform/window';
import type { VelkApp } from './app';
import { CloseHandler } from './close';
import { markCleanExit } from '../diagnostics';
import { DRAG_DROP_EVENT, DropOverlay, type DragDropPayload } from './drop-overlay';
import { DRAG_REGION_ATTRIBUTE } from './layout';

export type Listen = (event: string, handler: (message: EventMessage) => void) => Promise<() => void>;

export interface DesktopDeps {
  invoke: Invoke;
  listen: Listen;
  doc?: Document;
  log?(tag: string, error: unknown): void;
}

export const RESIZE_EDGES: readonly (readonly [string, ResizeDirection])[] = [
  ['n', 'North'],
  ['s', 'South'],
  ['e', 'East'],
  ['w', 'West'],
  ['ne', 'NorthEast'],
  ['nw', 'NorthWest'],
  ['se', 'SouthEast'],
  ['sw', 'SouthWest'],
];

const INTERACTIVE = 'button, a, input, textarea, select, [contenteditable="true"], [data-no-drag]';

export class DesktopShell {
  readonly close: CloseHandler;
  dropOverlay: DropOverlay | null = null;
  /** Native event subscriptions, in the order they were made. */
  readonly listening: string[] = [];
  private readonly doc: Document;
  private readonly log: (tag: string, error: unknown) => void;
  private readonly window: WindowOperations;

  constructor(
    private readonly app: VelkApp,
    private readonly deps: DesktopDeps,
  ) {
    this.doc = deps.doc ?? document;
    this.log = deps.log ?? ((tag, error) => console.error(tag, error));
    this.window = windowOperations(deps.invoke);
    this.close = new CloseHandler({
      invoke: deps.invoke,
      listen: (event, handler) => deps.listen(event, () => handler()),
      runInBackground: () => app.prefs.runInBackground === true,
      updates: () => app.handlers.get('pendingUpdate')?.(),
      flushSession: () => app.flushSession(),
      markCleanExit: () => markCleanExit(),
      log: this.log,
    });
  }

  /** Runs every step; a failure ends the bootstrap with the steps after it undone. */
  async install(): Promise<void> {
    try {
      await this.installSteps();
    } catch (error) {
      this.log('[desktop]', error);
    }
  }

  private async installSteps(): Promise<void> {
    const { invoke } = this.deps;
    const app = this.app;
    const root = this.doc.documentElement;
    root.classList.add('is-desktop');
    if (app.platform.isMac) root.classList.add('is-desktop-mac');
    app.docs.desktopFS = nativeFiles(invoke);
    const closing = this.close.install();
    // The path handed over at launch opens beside the steps below, not after their round trips.
    const launchPath = this.takePendingPath().then(() => app.markLaunchFilesTaken());
    await closing;
    this.watchMaximized();
    this.installWindowControls();
    this.installDragRegions();
    if (!app.platform.isMac) this.installResizeEdges();
    await this.listenToNative();
    this.followSystemTheme();
    await this.installDropOverlay();
    await launchPath;
    await this.takePending();
    this.restoreShortcuts();
  }

  // ---- Window chrome ----------------------------------------------------------------

  private watchMaximized(): void {
    const check = () => {
      this.window
        .isMaximized()
        .then((maximized) => this.doc.documentElement.classList.toggle('is-maximized', maximized === true))
        .catch(() => {});
    };
    check();
    this.doc.defaultView?.addEventListener('resize', check);
  }

  private windowOp(op: 'minimize' | 'toggleMaximize' | 'close' | 'startDragging'): void {
    this.window[op]().catch((error) => this.log(`[desktop] window ${op}`, error));
  }

  private installWindowControls(): void {
    const controls = this.doc.querySelector('.window-controls');
    controls?.addEventListener('click', (event) => {
      const target = event.target instanceof Element ? event.target.closest<HTMLElement>('[data-action]') : null;
      if (!target) return;
      event.preventDefault();
      switch (target.dataset.action) {
        case 'minimize':
          this.windowOp('minimize');
          break;
        case 'maximize':
          this.windowOp('toggleMaximize');
          break;
        case 'close':
          this.windowOp('close');
          break;
      }
    });
  }

  /** A press on the title bar (not on its buttons) moves the window; a double click maximizes. */
  private installDragRegions(): void {
    const inRegion = (target: EventTarget | null) =>
      target instanceof Element &&
      target.closest(`[${DRAG_REGION_ATTRIBUTE}]`) !== null &&
      target.closest(INTERACTIVE) === null &&
      target.closest('.window-controls') === null;
    this.doc.addEventListener('mousedown', (event) => {
      if (event.button !== 0 || event.detail > 1 || !inRegion(event.target)) return;
      event.preventDefault();
      this.windowOp('startDragging');
    });
    this.doc.addEventListener('dblclick', (event) => {
      if (event.button !== 0 || !inRegion(event.target)) return;
      event.preventDefault();
      this.windowOp('toggleMaximize');
    });
  }

  private installResizeEdges(): void {
    for (const [edge, direction] of RESIZE_EDGES) {
      const strip = this.doc.createElement('div');
      strip.className = `window-resize resize-${edge}`;
      strip.addEventListener('pointerdown', (event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        this.window.startResizeDragging(direction).catch((error) => this.log('[desktop] window resize', error));
      });
      this.doc.body.append(strip);
    }
  }

  // ---- Native events ------------------------------------------------------------------

  private async listenToNative(): Promise<void> {
    const app = this.app;
    const { handlers } = app;
    const table: [string, (payload: unknown) => unknown][] = [
      ['velk:menu', (id) => typeof id === 'string' && app.run(id)],
      ['velk:open-path', (path) => typeof path === 'string' && this.openDesktopPath(path)],
      ['velk:open-uri', (link) => typeof link === 'string' && handlers.call('runUri', 'velk:open-uri', link)],
      ['velk:capture', (record) => handlers.call('receiveCapture', 'velk:capture', record)],
      [
        'velk:capture-choose-workspace',
        async () => {
          await callNative(this.deps.invoke, 'show_main_window', {}).catch(() => {});
          return handlers.call('chooseCaptureWorkspace', 'velk:capture-choose-workspace');
        },
      ],
      ['velk:capture-pref', (payload) => handlers.call('setCaptureTaskPreference', 'velk:capture-pref', payload)],
      ['velk:capture-image', (images) => handlers.call('receiveCaptureImages', 'velk:capture-image', images)],
      ['velk:system-theme', (theme) => (theme === 'dark' || theme === 'light') && app.setSystemDark(theme === 'dark')],
    ];
    for (const [event, action] of table) {
      await this.deps.listen(event, (message) => {
        Promise.resolve()
          .then(() => action(message.payload))
          .catch((error) => this.log(`[desktop] ${event}`, error));
      });
      this.listening.push(event);
    }
  }

  private followSystemTheme(): void {
    const ask = () => {
      callNative(this.deps.invoke, 'system_theme', {})
        .then((theme) => {
          if (theme) this.app.setSystemDark(theme === 'dark');
        })
        .catch(() => {});
      callNative(this.deps.invoke, 'system_caret', {})
        .then((caret) => this.app.caret.setDesktop(caret))
        .catch(() => {});
    };
    ask();
    this.doc.defaultView?.addEventListener('focus', ask);
  }

  private async installDropOverlay(): Promise<void> {
    const app = this.app;
    const overlay = new DropOverlay(
      {
        stat: (path) => app.docs.desktopFS?.stat(path) ?? Promise.resolve(null),
        openDroppedPaths: (items, point) => app.handlers.call('openDroppedPaths', 'dropped files', items, point),
        dropTreeItemAt: (item, point) => app.handlers.call('dropTreeItemAt', 'dropped tree item', item, point),
        treeDrag: () => (this.doc.defaultView as (Window & { __velkTreeDrag?: { item: unknown; at: number } }) | null)?.__velkTreeDrag,
        devicePixelRatio: () => this.doc.defaultView?.devicePixelRatio ?? 1,
        log: this.log,
      },
      this.doc,
    );
    this.dropOverlay = overlay;
    await this.deps.listen(DRAG_DROP_EVENT, (message) => void overlay.handle(message.payload as DragDropPayload));
    this.listening.push(DRAG_DROP_EVENT);
  }

  // ---- Paths and links handed over by the native side ---------------------------------

  /** A folder opens as the workspace, anything else (a failed stat included) as a file. */
  async openDesktopPath(path: string): Promise<void> {
    // A stat that fails (not allowed, say) still tries to open the path as a file; null
    // means nothing is there.
    const stat = await callNative(this.deps.invoke, 'stat_file', { path }).catch(() => undefined);
    if (stat === null) {
      this.app.toast(pathNotFoundText(path), { kind: 'error', timeout: 6000 });
      return;
    }
    const isDir = stat?.is_dir === true;
    if (isDir) await this.app.handlers.call('openDesktopWorkspace', 'a folder from the system', path);
    else await this.app.handlers.call('openDesktopFile', 'a file from the system', path);
  }

  private async takePendingPath(): Promise<void> {
    const path = await callNative(this.deps.invoke, 'take_pending_path', {}).catch(() => null);
    if (path) await this.openDesktopPath(path).catch((error) => this.log('[desktop] open path', error));
  }

  /** Takes what waits natively; a path stored after the first take (a second launch meanwhile) opens here too. */
  private async takePending(): Promise<void> {
    await this.takePendingPath();
    const link = await callNative(this.deps.invoke, 'take_pending_uri', {}).catch(() => null);
    if (link) {
      await Promise.resolve(this.app.handlers.call('runUri', 'velk:open-uri', link)).catch((error) => this.log('[desktop] open link', error));
    }
  }

  private restoreShortcuts(): void {
    const prefs = this.app.prefs;
    const restore = (command: 'set_capture_shortcut' | 'set_summon_shortcut', shortcut: string, tag: string) => {
      if (!shortcut) return Promise.resolve();
      return callNative(this.deps.invoke, command, { shortcut }).then(
        () => {},
        (error) => this.log(tag, error),
      );
    };
    void restore('set_capture_shortcut', prefs.captureShortcut, '[capture] restore shortcut').then(() =>
      restore('set_summon_shortcut', prefs.summonShortcut, '[summon] restore shortcut'),
    );
  }
}

/** The notice for a path from the command line or a second launch that names nothing on disk. */
export function pathNotFoundText(path: string): string {
  return pairText(`找不到“${path}”。`, `“${path}” could not be found.`);
}
