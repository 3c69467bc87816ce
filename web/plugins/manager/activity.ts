// Tells the native freeze watchdog which plugin's code the page's thread is inside, so that
// a page stuck in a plugin can be told apart and the next start can leave that plugin out.
// A posted message costs no request and no answer; only changes are posted.

export interface ActivitySignal {
  postMessage(text: string): void;
}

/** The native shell's signal channel of this page, or null outside it. */
export function nativeActivitySignal(win: Window): ActivitySignal | null {
  const handlers = (win as unknown as { webkit?: { messageHandlers?: { velkSignal?: ActivitySignal } } }).webkit?.messageHandlers;
  return handlers?.velkSignal ?? null;
}

export class PluginActivity {
  private readonly stack: string[] = [];
  private posted = '';

  constructor(private readonly signal: ActivitySignal | null) {}

  /** The plugin whose code runs now ("" outside plugin code). */
  current(): string {
    return this.stack.at(-1) ?? '';
  }

  /** Runs `fn` as code of `pluginId`; a nested call of another plugin is that plugin's time. */
  run<T>(pluginId: string, fn: () => T): T {
    this.stack.push(pluginId);
    this.post();
    try {
      return fn();
    } finally {
      this.stack.pop();
      this.post();
    }
  }

  private post(): void {
    const now = this.current();
    if (now === this.posted || !this.signal) return;
    this.posted = now;
    try {
      this.signal.postMessage(`plugin:${now}`);
    } catch {
      // no channel: no freeze attribution
    }
  }
}
