import { describe, expect, it } from 'vitest';
import { LEGACY_DATA_KEY, LEGACY_SETTINGS_KEY, moveLegacyFolds } from './legacy';

describe('folds kept by earlier versions', () => {
  it('move into the plugin storage without overwriting newer values, and the old keys go', async () => {
    const local = new Map<string, string>([
      [LEGACY_DATA_KEY, JSON.stringify({ 'a.md': { folded: [{ line: 1, text: '# A' }] }, 'b.md': { folded: [{ line: 2, text: 'old' }] }, 'c.md': 5 })],
      [LEGACY_SETTINGS_KEY, JSON.stringify({ foldFences: false, rememberFolds: false, junk: 'x' })],
    ]);
    const docs = new Map<string, unknown>([['b.md', [{ line: 9, text: 'new' }]]]);
    let settings: Record<string, unknown> = { rememberFolds: true };
    await moveLegacyFolds(
      { getItem: (k) => local.get(k) ?? null, removeItem: (k) => void local.delete(k) },
      {
        document: (path) => ({ get: async () => docs.get(path), set: async (_key, value) => void docs.set(path, value) }),
        settings: { get: async () => settings, set: async (patch) => void (settings = { ...settings, ...patch }) },
      },
    );
    expect(Object.fromEntries(docs)).toEqual({ 'a.md': [{ line: 1, text: '# A' }], 'b.md': [{ line: 9, text: 'new' }] });
    expect(settings).toEqual({ rememberFolds: true, foldFences: false });
    expect([...local.keys()]).toEqual([]);
  });
});
