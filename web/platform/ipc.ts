// Commands, events and channels between the page and the native shell. Outside the desktop
// program (browser edition, LAN client) `isNativeShell()` is false and every call rejects,
// so callers take their browser paths.
import { nativeBridge, type EventHandler, type EventMessage } from './bridge';
import type { FrameworkOperation, NativeCommand } from './commands';

export type { EventHandler, EventMessage };

export const NOT_IN_NATIVE_SHELL = 'The desktop shell is not available in this page';

export function isNativeShell(): boolean {
  return nativeBridge() !== undefined;
}

/**
 * Calls a native command or framework operation. Raw-byte answers arrive as an ArrayBuffer;
 * failures reject with a string. Named commands are decoded by `callNative` (commands.ts),
 * framework operations by their wrappers (window.ts, facilities.ts).
 */
export function invoke(cmd: NativeCommand | FrameworkOperation, args: Record<string, unknown> | ArrayBuffer | Uint8Array = {}): Promise<unknown> {
  const bridge = nativeBridge();
  if (!bridge) return Promise.reject(NOT_IN_NATIVE_SHELL);
  return bridge.invoke(cmd, args);
}

/** A framework operation whose answer type its wrapper declares. */
export function operation<T>(name: FrameworkOperation, args: Record<string, unknown> = {}): Promise<T> {
  return invoke(name, args) as Promise<T>;
}

/**
 * Subscribes to a native event; answers a promise of the unsubscribe function. The
 * subscription is registered with the native side too (a window's grants decide whether
 * it may listen, and a listener for "velk:close-requested" takes over close requests).
 */
export async function listen<T = unknown>(event: string, handler: (message: EventMessage<T>) => void): Promise<() => void> {
  const bridge = nativeBridge();
  if (!bridge) return () => {};
  const eventId = await bridge.invoke('plugin:event|listen', { event });
  const off = bridge.listen(event, handler as EventHandler);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    off();
    void bridge.invoke('plugin:event|unlisten', { event, eventId }).catch(() => {});
  };
}

/** Sends an event to one window of the program. */
export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return operation<void>('plugin:event|emit_to', { target, event, payload: payload ?? null });
}

/** Sends an event to every window of the program (this one included). */
export function emit(event: string, payload?: unknown): Promise<void> {
  return operation<void>('plugin:event|emit', { event, payload: payload ?? null });
}

/**
 * A per-call message channel: pass it as a command argument (it serialises to its id),
 * and the native side sends messages to `onmessage` in order.
 */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    const bridge = nativeBridge();
    this.id = bridge ? bridge.channel((payload) => this.onmessage(payload as T)) : 0;
  }

  close(): void {
    if (this.id) nativeBridge()?.closeChannel(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

