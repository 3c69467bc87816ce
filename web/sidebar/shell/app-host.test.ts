import { describe, expect, it } from 'vitest';
import { buildDefaultPreferences } from '../../prefs/preferences';
import { moveSidePanel, outlineDocumentKey, reconcilePanelPlacement, type SidebarApp } from './app-host';

function fakeApp() {
  const prefs = buildDefaultPreferences('en');
  let saved = 0;
  const app = { prefs, savePrefs: () => void saved++ } as unknown as SidebarApp;
  return { app, prefs, saved: () => saved };
}

describe('side panel placement', () => {
  it('moves a panel and keeps the visibility mirrors', () => {
    const { app, prefs, saved } = fakeApp();
    moveSidePanel(app, null, 'outline', 'left');
    moveSidePanel(app, null, 'recent', 'hidden');
    expect([prefs.sidebarPanelPlacement, prefs.sidebarOutlineVisible, prefs.sidebarRecentVisible, saved()]).toEqual([{ outline: 'left', recent: 'hidden' }, true, false, 2]);
  });

  it('hands a panel placed on the right to the right panel and takes it back from there', () => {
    const { app } = fakeApp();
    const held = new Set<string>();
    Object.assign(app, { rightPanel: { show: (id: string) => held.add(id), close: (id: string) => held.delete(id), has: (id: string) => held.has(id) } });
    moveSidePanel(app, null, 'recent', 'right');
    expect([...held]).toEqual(['recent']);
    moveSidePanel(app, null, 'recent', 'left');
    expect([...held]).toEqual([]);
  });

  it('takes panels found in the right panel as right and hides those that left it', () => {
    const { app, prefs, saved } = fakeApp();
    prefs.sidebarPanelPlacement = { outline: 'right', recent: 'left' };
    reconcilePanelPlacement(app, null, ['recent']);
    expect(prefs.sidebarPanelPlacement).toEqual({ outline: 'hidden', recent: 'right' });
    expect([prefs.sidebarOutlineVisible, prefs.sidebarRecentVisible]).toEqual([false, false]);
    reconcilePanelPlacement(app, null, ['recent']);
    expect(saved()).toBe(1);
  });
});

describe('outline document keys', () => {
  it.each([
    [{ kind: 'workspace', workspaceId: 'w', path: 'a/b.md' }, 'workspace:w:a/b.md'],
    [{ kind: 'desktop', path: '/x/y.md' }, 'desktop:/x/y.md'],
    [{ kind: 'untitled' }, 'untitled:d1'],
  ])('%j', (location, key) => {
    expect(outlineDocumentKey({ id: 'd1', location } as never)).toBe(key);
  });
});
