// The page-global bridge that the native side injects into our own top frame before any
// page script runs. Absent in the browser edition and in the LAN client. It calls through its
// own reference to `fetch`, so wrapping `window.fetch` later never sees the call token.

export interface EventMessage<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (message: EventMessage<T>) => void;

export interface VelkIpcBridge {
  /** Calls a native command or framework operation; rejects with the error text (a string). */
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  /** Subscribes to a native event; answers the unsubscribe function. */
  listen(event: string, handler: EventHandler): () => void;
  /** Registers a per-call channel; its id goes into a command's arguments. */
  channel(handler: (payload: unknown) => void): number;
  /** Drops a channel registered with `channel`. */
  closeChannel(id: number): void;
}

declare global {
  interface Window {
    __VELK_IPC__?: VelkIpcBridge;
    /** Resolves once the page has started; the in-app test runner waits for it. */
    __velkStarted?: Promise<unknown>;
  }
}

export function nativeBridge(): VelkIpcBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__VELK_IPC__;
}
