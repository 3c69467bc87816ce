// The command bridge that the native side injects into our own top frame before any page
// script runs. Absent in the browser edition and in the LAN client. It calls through its own
// reference to `fetch`, so wrapping `window.fetch` later never sees the call token. No global
// name leads to it: this module asks for it once, with a receiver function as the detail of a
// "velk-bridge-request" event, and keeps it.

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
    /** Resolves once the page has started; the in-app test runner waits for it. */
    __velkStarted?: Promise<unknown>;
  }
}

/** The event this module sends once to take the bridge. */
export const BRIDGE_REQUEST_EVENT = 'velk-bridge-request';

let taken: { bridge: VelkIpcBridge | undefined } | undefined;

/** Asks the page's window for the bridge (the native side answers at once, or nobody does). */
export function requestBridge(target: Window): VelkIpcBridge | undefined {
  let bridge: VelkIpcBridge | undefined;
  if (typeof target.dispatchEvent !== 'function' || typeof CustomEvent !== 'function') return undefined;
  const receive = (b: unknown): void => {
    if (b && typeof (b as VelkIpcBridge).invoke === 'function') bridge = b as VelkIpcBridge;
  };
  target.dispatchEvent(new CustomEvent(BRIDGE_REQUEST_EVENT, { detail: receive }));
  return bridge;
}

export function nativeBridge(): VelkIpcBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  taken ??= { bridge: requestBridge(window) };
  return taken.bridge;
}

/** Forgets the bridge taken (page unit tests that install a stand-in bridge). */
export function resetNativeBridgeForTests(): void {
  taken = undefined;
}
