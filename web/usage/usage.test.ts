import { describe, expect, it } from 'vitest';
import { BASELINE_KEY, DAY_KEY, increases, reportUsage, resetUsageBaseline, type ReportDeps } from './report';
import { cleanProps, counterKey, MAX_COUNTERS, parseTelemetry, UsageStore } from './telemetry';

function memoryKv() {
  const map = new Map<string, unknown>();
  return {
    map,
    get: async (k: string) => structuredClone(map.get(k)),
    set: async (k: string, v: unknown) => void map.set(k, structuredClone(v)),
    delete: async (k: string) => void map.delete(k),
  };
}

describe('usage props and counters', () => {
  it('drops keys naming user content, keeps hasSource, cuts texts to 40', () => {
    expect(
      cleanProps({
        fileCount: 3,
        workspaceKind: 'folder',
        noteTitle: 'x',
        hasSource: true,
        mode: ' append ',
        long: 'x'.repeat(60),
        empty: '  ',
        nan: Number.NaN,
        list: [1],
        ['k'.repeat(41)]: 1,
        ok: false,
      }),
    ).toEqual({ hasSource: true, mode: 'append', long: 'x'.repeat(40), ok: false });
    expect(cleanProps({ path: '/home/a' })).toBeUndefined();
  });

  it('keys counters by name and sorted props without ms', () => {
    expect(counterKey('command_used', { ok: true, command: 'file.save', ms: 12 })).toBe('command_used|command=file.save,ok=true');
    expect(counterKey('app_open', undefined)).toBe('app_open');
  });

  it('counts, sums ms and errors, and the 201st key pushes out the least recently used', async () => {
    let t = 1000;
    const store = new UsageStore(memoryKv(), () => t);
    store.recordCommand('file.save', true, 12.4);
    await store.load();
    store.recordCommand('file.save', true, 30);
    store.recordCommand('file.save', false, 5);
    const snap = store.snapshot();
    expect(snap.counters['command_used|command=file.save,ok=true']).toMatchObject({ count: 2, totalMs: 42, errors: 0 });
    expect(snap.counters['command_used|command=file.save,ok=false']).toMatchObject({ count: 1, errors: 1 });
    for (let i = 0; i < MAX_COUNTERS; i += 1) {
      t += 1;
      store.record('daily_open', { kind: `k${i}` });
    }
    t += 1;
    store.recordCommand('file.save', true, 1); // refreshes that key
    const keys = Object.keys(store.snapshot().counters);
    expect(keys).toHaveLength(MAX_COUNTERS);
    expect(keys).toContain('command_used|command=file.save,ok=true');
    expect(keys).not.toContain('command_used|command=file.save,ok=false');
    expect(keys).not.toContain('daily_open|kind=k0');
    expect(store.snapshot().events).toHaveLength(100);
  });

  it('reads stored values defensively', () => {
    expect(parseTelemetry({ counters: { a: { count: 2 }, b: { count: 'x' } }, events: [{ name: 'e', at: 1, session: 's'.repeat(50) }, { name: 1 }] })).toEqual({
      counters: { a: { count: 2, firstAt: 0, lastAt: 0, totalMs: 0, errors: 0 } },
      events: [{ name: 'e', at: 1, session: 's'.repeat(40) }],
    });
    expect(parseTelemetry('nonsense')).toEqual({ counters: {}, events: [] });
  });

  it('adds up keys that become equal when cut, caps and sorts increases', () => {
    const long = 'x'.repeat(130);
    expect(increases({ [`${long}a`]: 2, [`${long}b`]: 3, small: 1, same: 4, huge: 2_000_000 }, { same: 4 })).toEqual({
      huge: 1_000_000,
      ['x'.repeat(120)]: 5,
      small: 1,
    });
  });
});

describe('daily usage report', () => {
  async function scenario() {
    const kv = memoryKv();
    const store = new UsageStore(kv, () => 0);
    await store.start();
    const posts: unknown[] = [];
    let answer = { ok: true, status: 201 };
    let day = new Date(2026, 11, 1, 10);
    const deps: ReportDeps = {
      store,
      kv,
      identity: () => ({ deviceId: 'dev', platform: 'desktop-linux', language: 'en', screen: { width: 1, height: 1, dpr: 1 } }),
      online: () => true,
      now: () => day,
      startup: () => ({ totalMs: 900, slow: false, outlier: false }),
      post: async (_path, body) => {
        posts.push(body);
        return answer;
      },
    };
    return {
      kv,
      store,
      posts,
      deps,
      setDay: (d: number) => (day = new Date(2026, 11, d, 10)),
      fail: (status: number) => (answer = { ok: false, status }),
      succeed: () => (answer = { ok: true, status: 201 }),
    };
  }

  it('sends nothing on the first run, the increase on a later day, once a day, and retries after a failure', async () => {
    const s = await scenario();
    expect(await reportUsage(s.deps, { enabled: true, version: '0.1.17' })).toBe('baseline');
    expect(s.kv.map.get(DAY_KEY)).toBe('2026-12-01');
    s.store.recordCommand('file.save', true, 3);
    s.store.record('app_open');
    s.setDay(2);
    s.fail(500);
    expect(await reportUsage(s.deps, { enabled: true, version: '0.1.17' })).toBe('failed');
    expect(s.kv.map.get(DAY_KEY)).toBe('2026-12-01');
    s.succeed();
    expect(await reportUsage(s.deps, { enabled: true, version: '0.1.17' })).toBe('sent');
    expect(s.posts[1]).toEqual({
      deviceId: 'dev',
      appVersion: '0.1.17',
      platform: 'desktop-linux',
      language: 'en',
      day: '2026-12-02',
      opens: 1,
      counters: { 'command_used|command=file.save,ok=true': 1, app_open: 1 },
      startup: { totalMs: 900, slow: false, outlier: false },
    });
    s.store.record('app_open');
    expect(await reportUsage(s.deps, { enabled: true, version: '0.1.17' })).toBe('reported-today');
    s.setDay(3);
    expect(await reportUsage(s.deps, { enabled: false, version: '0.1.17' })).toBe('off');
    expect(s.posts).toHaveLength(2);
  });

  it('a day without increases is marked reported; switching off and on moves the baseline', async () => {
    const s = await scenario();
    await reportUsage(s.deps, { enabled: true, version: 'v' });
    s.setDay(2);
    expect(await reportUsage(s.deps, { enabled: true, version: 'v' })).toBe('nothing');
    expect(s.kv.map.get(DAY_KEY)).toBe('2026-12-02');
    s.store.record('app_open'); // counted while the switch was off
    await resetUsageBaseline(s.deps);
    s.setDay(3);
    expect(await reportUsage(s.deps, { enabled: true, version: 'v' })).toBe('nothing');
    expect(s.posts).toEqual([]);
    expect((s.kv.map.get(BASELINE_KEY) as Record<string, number>).app_open).toBe(2);
  });
});
