// The daily usage report: the increase of the counters since the last successful report,
// at most once a local day, never on the first run, and only on an ok answer does the
// baseline move.
import type { StartupSummary } from '../diagnostics';
import type { TelemetryStorage, UsageStore } from './telemetry';
import { isPlainObject } from '../platform/decode';

export const BASELINE_KEY = 'telemetry:usage-baseline:v1';
export const DAY_KEY = 'telemetry:usage-day:v1';
export const DEVICE_KEY = 'velk.feedback.device';
const REPORT_KEY_LIMIT = 120;
const VALUE_CAP = 1_000_000;
const MAX_KEYS = 300;

export interface Identity {
  deviceId: string;
  platform: string;
  language: string;
  screen: { width: number; height: number; dpr: number };
}

const randomBase36 = (n: number) => Array.from({ length: n }, () => Math.floor(Math.random() * 36).toString(36)).join('');

/** The installation's random identifier in local storage (an ephemeral one where storage fails). */
export function deviceId(storage: Pick<Storage, 'getItem' | 'setItem'> | null, now: () => number = Date.now): string {
  try {
    if (!storage) throw new Error('no storage');
    const stored = storage.getItem(DEVICE_KEY);
    if (stored) return stored;
    const id = globalThis.crypto?.randomUUID?.() ?? `d-${now().toString(36)}-${randomBase36(8)}`;
    storage.setItem(DEVICE_KEY, id);
    return id;
  } catch {
    return `ephemeral-${randomBase36(8)}`;
  }
}

/** "YYYY-MM-DD" in local time. */
export function localDay(at: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

export interface ReportDeps {
  store: UsageStore;
  kv: TelemetryStorage;
  identity(): Identity;
  online(): boolean;
  now(): Date;
  startup(): StartupSummary | null;
  post(path: string, body: unknown): Promise<{ ok: boolean; status: number }>;
}

function counts(store: UsageStore): Record<string, number> {
  return Object.fromEntries(Object.entries(store.snapshot().counters).map(([key, c]) => [key, Math.trunc(c.count)]));
}

async function storeBaseline(deps: ReportDeps): Promise<void> {
  await deps.kv.set(BASELINE_KEY, counts(deps.store));
  await deps.kv.set(DAY_KEY, localDay(deps.now()));
}

/** The increases, keys cut to 120 characters and added up, capped, the 300 largest first. */
export function increases(current: Record<string, number>, baseline: Record<string, unknown>): Record<string, number> {
  const sums = new Map<string, number>();
  for (const [key, count] of Object.entries(current)) {
    const before = typeof baseline[key] === 'number' ? Math.trunc(baseline[key] as number) : 0;
    const increase = count - before;
    if (increase <= 0) continue;
    const cut = key.slice(0, REPORT_KEY_LIMIT);
    sums.set(cut, (sums.get(cut) ?? 0) + increase);
  }
  return Object.fromEntries(
    [...sums.entries()]
      .map(([key, value]) => [key, Math.min(VALUE_CAP, value)] as const)
      .sort((a, b) => b[1] - a[1])
      .slice(0, MAX_KEYS),
  );
}

/** Answers what happened: 'off', 'offline', 'baseline', 'reported-today', 'nothing', 'sent' or 'failed'. */
export async function reportUsage(deps: ReportDeps, options: { enabled: boolean; version: string }): Promise<string> {
  if (!options.enabled) return 'off';
  if (!deps.online()) return 'offline';
  await deps.store.load();
  const baseline = await deps.kv.get(BASELINE_KEY).catch(() => undefined);
  if (!isPlainObject(baseline)) {
    await storeBaseline(deps);
    return 'baseline';
  }
  const today = localDay(deps.now());
  if ((await deps.kv.get(DAY_KEY).catch(() => undefined)) === today) return 'reported-today';
  const current = counts(deps.store);
  const counters = increases(current, baseline as Record<string, unknown>);
  if (!Object.keys(counters).length) {
    await deps.kv.set(DAY_KEY, today);
    return 'nothing';
  }
  const identity = deps.identity();
  const startup = deps.startup();
  const report = {
    deviceId: identity.deviceId,
    appVersion: options.version,
    platform: identity.platform,
    language: identity.language,
    day: today,
    opens: counters.app_open ?? 0,
    counters,
    ...(startup ? { startup } : {}),
  };
  const answer = await deps.post('/v1/usage', report).catch(() => null);
  if (!answer?.ok) return 'failed';
  await deps.kv.set(BASELINE_KEY, current);
  await deps.kv.set(DAY_KEY, today);
  return 'sent';
}

/** The switch changed: what was counted until now is never sent. */
export async function resetUsageBaseline(deps: Pick<ReportDeps, 'store' | 'kv' | 'now'>): Promise<void> {
  await deps.store.load();
  await storeBaseline(deps as ReportDeps);
}
