import { afterEach, describe, expect, it, vi } from 'vitest';
import { CONTEXT_LIMIT, Heartbeat, heartbeatContext } from './heartbeat';

const storage = (items: Record<string, string>) => ({
  getItem: (key: string) => items[key] ?? null,
  setItem: () => {},
});

describe('heartbeat', () => {
  afterEach(() => vi.useRealTimers());

  it('builds its context from the last operations, the stored panel layout and the plugins', () => {
    const text = heartbeatContext({
      storage: storage({
        'velk.preferences': JSON.stringify({
          rightPanel: true,
          rightPanelTab: 'outline',
          rightPanelWidth: 280,
          rightPanelLayout: { ratio: 0.5, regions: [{ active: 'outline', tabs: ['outline', 'backlinks'] }, 'junk'] },
        }),
        'builtin-plugins': JSON.stringify({ 'word-count': true, graph: false }),
      }),
      ops: () => ['a', 'b', 'c', 'd', 'e', 'f', 'g'].map((name, i) => (i % 2 ? { name, ms: i } : { name })),
      errorCount: () => 2,
    });
    expect(JSON.parse(text)).toEqual({
      ops: ['b:1ms', 'c', 'd:3ms', 'e', 'f:5ms', 'g'],
      panel: { open: true, tab: 'outline', width: 280, ratio: 0.5, regions: [{ active: 'outline', tabs: ['outline', 'backlinks'] }] },
      plugins: ['word-count'],
      errors: 2,
    });
  });

  it('survives broken storage and cuts long contexts to 1800 characters', () => {
    const broken = heartbeatContext({ storage: storage({ 'velk.preferences': '[1,', 'builtin-plugins': 'null' }) });
    expect(JSON.parse(broken)).toEqual({ ops: [], panel: null, plugins: [], errors: 0 });
    const long = heartbeatContext({ storage: storage({}), ops: () => [{ name: '字'.repeat(3000) }] });
    expect(Array.from(long)).toHaveLength(CONTEXT_LIMIT);
  });

  it('beats at once and every 5 s, ignoring failures', async () => {
    vi.useFakeTimers();
    const invoke = vi.fn().mockRejectedValue('frozen');
    const beat = new Heartbeat(invoke, () => 'ctx');
    beat.start();
    expect(invoke).toHaveBeenCalledWith('heartbeat', { context: 'ctx' });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(invoke).toHaveBeenCalledTimes(3);
    expect(beat.sent).toBe(3);
    beat.stop();
  });
});
