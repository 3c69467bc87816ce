// The page's liveness signal to the native UI-freeze watchdog: `heartbeat` at once and
// then every 5 s, each time with a fresh context (recent operations, the right panel's
// layout, the built-in plugins switched on, the number of errors).
import { isPlainObject } from '../platform/decode';
import type { KeyValueStorage } from '../prefs';
import { callNative, type Invoke } from '../platform/commands';

export const HEARTBEAT_MS = 5000;
export const CONTEXT_LIMIT = 1800;

export interface HeartbeatSources {
  storage?: KeyValueStorage;
  /** Recent operations as {name, ms?}, oldest first. */
  ops?(): readonly { name: string; ms?: number }[];
  errorCount?(): number;
}

function parse(text: string | null): unknown {
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function panelOf(prefs: unknown): unknown {
  if (!isPlainObject(prefs)) return null;
  const layout = isPlainObject(prefs.rightPanelLayout) ? prefs.rightPanelLayout : {};
  const regions = Array.isArray(layout.regions)
    ? layout.regions.filter(isPlainObject).map((r) => ({ active: r.active ?? null, tabs: Array.isArray(r.tabs) ? r.tabs : [] }))
    : [];
  return {
    open: prefs.rightPanel === true,
    tab: prefs.rightPanelTab ?? null,
    width: prefs.rightPanelWidth ?? null,
    ratio: layout.ratio ?? null,
    regions,
  };
}

/** The heartbeat context text, at most 1800 characters; empty when anything fails. */
export function heartbeatContext(sources: HeartbeatSources = {}): string {
  try {
    const storage = sources.storage ?? globalThis.localStorage;
    const ops = (sources.ops?.() ?? []).slice(-6).map((op) => (op.ms !== undefined ? `${op.name}:${op.ms}ms` : op.name));
    const builtin = parse(storage?.getItem('builtin-plugins') ?? null);
    const plugins = isPlainObject(builtin) ? Object.keys(builtin).filter((id) => builtin[id] === true) : [];
    const text = JSON.stringify({
      ops,
      panel: panelOf(parse(storage?.getItem('velk.preferences') ?? null)),
      plugins,
      errors: sources.errorCount?.() ?? 0,
    });
    return Array.from(text).slice(0, CONTEXT_LIMIT).join('');
  } catch {
    return '';
  }
}

export class Heartbeat {
  /** Heartbeats sent so far (answers and failures do not matter). */
  sent = 0;
  lastSentAt = 0;
  private timer: ReturnType<typeof setInterval> | undefined;

  constructor(
    private readonly invoke: Invoke,
    private readonly context: () => string,
  ) {}

  start(): void {
    if (this.timer !== undefined) return;
    this.beat();
    this.timer = setInterval(() => this.beat(), HEARTBEAT_MS);
  }

  stop(): void {
    clearInterval(this.timer);
    this.timer = undefined;
  }

  private beat(): void {
    this.sent += 1;
    this.lastSentAt = Date.now();
    callNative(this.invoke, 'heartbeat', { context: this.context() }).catch(() => {});
  }
}
