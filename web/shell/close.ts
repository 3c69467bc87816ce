// The main window's close handler: while it is registered the native side hands every
// close request to the page, which finishes its work (a waiting update, the session)
// and then closes the window itself. A native watchdog destroys a window whose page
// does not finish within 1.5 s unless the page holds the close.
import { callNative, type Invoke } from '../platform/commands';
import { windowOperations } from '../platform/window';

export const CLOSE_REQUESTED_EVENT = 'velk:close-requested';

export interface PendingUpdate {
  hasPendingInstall(): boolean | Promise<boolean>;
  installPending(): Promise<unknown>;
}

export interface CloseHost {
  invoke: Invoke;
  listen(event: string, handler: () => void): Promise<() => void>;
  runInBackground(): boolean;
  /** The update client's hook; absent until one exists. */
  updates?(): PendingUpdate | undefined;
  flushSession(): Promise<void>;
  /** The run ends normally: the next start counts no crash. */
  markCleanExit?(): void;
  log?(tag: string, error: unknown): void;
}

export class CloseHandler {
  /** True once the page started finishing its work; never reset. */
  closing = false;
  /** True while the native side hands close requests to this page. */
  installed = false;
  private unlisten: (() => void) | null = null;

  constructor(private readonly host: CloseHost) {}

  async install(): Promise<void> {
    this.unlisten = await this.host.listen(CLOSE_REQUESTED_EVENT, () => void this.onCloseRequested());
    await windowOperations(this.host.invoke).interceptClose(true);
    this.installed = true;
  }

  /** One close request. Answers when the page has done what it does for it. */
  async onCloseRequested(): Promise<void> {
    if (this.closing) return;
    if (this.host.runInBackground()) return; // the native side hides the window
    this.closing = true;
    const { invoke } = this.host;
    const window = windowOperations(invoke);
    const log = this.host.log ?? ((tag, error) => console.error(tag, error));

    const updates = this.host.updates?.();
    let pending = false;
    try {
      pending = updates ? await updates.hasPendingInstall() : false;
    } catch (error) {
      log('[update] install on close', error);
    }
    if (updates && pending) {
      await callNative(invoke, 'hold_close', { hold: true }).catch(() => {});
      try {
        await updates.installPending();
      } catch (error) {
        log('[update] install on close', error);
      }
      await callNative(invoke, 'hold_close', { hold: false }).catch(() => {});
    }

    try {
      await this.host.flushSession();
    } catch (error) {
      log('[session] flush on close', error);
    }

    this.host.markCleanExit?.();
    this.unlisten?.();
    this.unlisten = null;
    this.installed = false;
    await window.interceptClose(false).catch(() => {});
    await window.close().catch(() => {});
  }
}
