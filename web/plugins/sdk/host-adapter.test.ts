import { describe, expect, it } from 'vitest';
import { normalizeToolbarProfile } from '../../prefs/toolbar-profiles';
import { applyToolbarSettings, linkGraph, pluginPreferences } from './host-adapter';
import { createPluginContext } from './context';
import type { SdkHost } from './types';

describe('plugin graph', () => {
  const links = { 'a.md': { 'b.md': 2 }, 'b.md': { 'c.md': 1 }, 'c.md': { 'gone.md': 1 }, 'd.md': { 'e.md': 1 } };
  const exists = (path: string) => path !== 'gone.md';

  it('lists every resolved link between existing notes without a start', () => {
    const graph = linkGraph(links, exists);
    expect(graph.edges).toEqual([{ from: 'a.md', to: 'b.md', count: 2 }, { from: 'b.md', to: 'c.md', count: 1 }, { from: 'd.md', to: 'e.md', count: 1 }]);
    expect(graph.nodes.find((n) => n.path === 'a.md')?.label).toBe('a');
  });

  it('walks outgoing and incoming links for depth rounds (at least one)', () => {
    expect(linkGraph(links, exists, { from: 'b.md', depth: 0 }).nodes.map((n) => n.path).sort()).toEqual(['a.md', 'b.md', 'c.md']);
    expect(linkGraph(links, exists, { from: 'a.md', depth: 2 }).nodes.map((n) => n.path).sort()).toEqual(['a.md', 'b.md', 'c.md']);
    expect(linkGraph(links, exists, { from: 'a.md', depth: 1 }).edges).toEqual([{ from: 'a.md', to: 'b.md', count: 2 }]);
  });
});

describe('editing toolbar settings', () => {
  it.each([
    [{ top: false, following: true }, (p: ReturnType<typeof normalizeToolbarProfile>) => [p.top.enabled, p.following.enabled], [false, true]],
    [{ iconSize: 99 }, (p: ReturnType<typeof normalizeToolbarProfile>) => p.iconSize, 28],
    [{ layout: 'full' }, (p: ReturnType<typeof normalizeToolbarProfile>) => p.layout, 'full'],
    [{ centered: true }, (p: ReturnType<typeof normalizeToolbarProfile>) => p.layout, 'center'],
  ] as const)('maps %j onto the profile', (values, read, expected) => {
    const profile = normalizeToolbarProfile(undefined, false, 'default');
    expect(applyToolbarSettings(profile, values)).toBe(true);
    expect(read(profile)).toEqual(expected);
  });

  it('reports no change for unrelated or equal values', () => {
    const profile = normalizeToolbarProfile(undefined, false, 'default');
    expect(applyToolbarSettings(profile, { other: 1, layout: profile.layout, iconSize: 'big' })).toBe(false);
  });
});

describe('plugin preferences', () => {
  it('lets a plugin read and write only the preferences it owns, saving after each write', () => {
    const prefs: Record<string, unknown> = { outlinePosition: 'right', theme: 'dark' };
    let saves = 0;
    const host: SdkHost = {
      language: () => 'en',
      kv: { get: async () => undefined, set: async () => {}, delete: async () => {}, keys: async () => [] },
      preferences: pluginPreferences(() => prefs, () => saves++),
    };
    const settings = (id: string) => createPluginContext({ id, name: id, version: '1' }, host).context.settings as {
      preference(key: string): unknown;
      setPreference(key: string, value: unknown): void;
    };
    const outline = settings('velk.outline');
    expect([outline.preference('outlinePosition'), outline.preference('theme')]).toEqual(['right', undefined]);
    outline.setPreference('outlinePosition', 'left');
    expect([prefs.outlinePosition, saves]).toEqual(['left', 1]);
    expect(() => outline.setPreference('theme', 'light')).toThrow('插件不能修改偏好设置 theme');
    expect(() => settings('someone.else').setPreference('outlinePosition', 'right')).toThrow();
    expect([prefs.theme, prefs.outlinePosition, saves]).toEqual(['dark', 'left', 1]);
  });
});
