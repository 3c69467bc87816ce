import { describe, expect, it } from 'vitest';

import { KV_KEYS, kvKeyOwner, workspaceTreeKey } from './kv-keys';

describe('kv key registry', () => {
  it.each([
    ['session', 'workspace'],
    [workspaceTreeKey('desktop:home/u/Notes'), 'workspace'],
    ['history-batch:7', 'workspace'],
    ['telemetry:usage-day:v1', 'shell'],
    ['index:vault-1:a.md', 'index'],
    ['plugin-state:calendar:view', 'plugins'],
    ['theme-jank:dark', 'plugins'],
    ['sessions', null],
  ])('%s belongs to %s', (key, owner) => {
    expect(kvKeyOwner(key)).toBe(owner);
  });

  it('registers every key once', () => {
    const keys = KV_KEYS.map((entry) => entry.key);
    expect(new Set(keys).size).toBe(keys.length);
  });
});
