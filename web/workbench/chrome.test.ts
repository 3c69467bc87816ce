import { describe, expect, it } from 'vitest';
import type { OpenDocument } from '../documents';
import { buildDefaultPreferences } from '../prefs/preferences';
import { WorkbenchChrome } from './chrome';
import type { WorkbenchHost } from './host';

describe('status-bar path', () => {
  it('browses a folder while the folder browser is on, reveals it otherwise, and reveals on a right click', () => {
    const prefs = { ...buildDefaultPreferences('en'), statusbarPath: true };
    let browsing = true;
    const calls: string[] = [];
    const host = {
      document,
      prefs: () => prefs,
      docs: { workspaces: new Map([['w1', { name: 'Notes' }]]) },
      pathFolders: {
        browsing: () => browsing,
        browse: (id: string, folder: string) => void calls.push(`browse ${id} ${folder}`),
        reveal: (id: string, folder: string) => void calls.push(`reveal ${id} ${folder}`),
      },
    } as unknown as WorkbenchHost;
    const doc = { name: 'c.md', location: { kind: 'workspace', workspaceId: 'w1', path: 'a/b/c.md' } } as unknown as OpenDocument;
    const chrome = new WorkbenchChrome({ doc, isDirty: () => false, isProtected: () => false, isUserLocked: () => false }, host);
    const slots = { workArea: document.createElement('div'), titleText: document.createElement('div'), statusLeft: document.createElement('div'), statusRight: document.createElement('div') };
    chrome.mount(slots);
    chrome.update();
    const part = (folder: string) => slots.statusLeft.querySelector<HTMLElement>(`.status-path-breadcrumb .breadcrumb-part[data-folder="${folder}"]`)!;
    expect(slots.statusLeft.querySelector('.breadcrumb-current')?.textContent).toBe('c.md');
    part('a/b').click();
    part('a').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    browsing = false;
    chrome.update();
    expect(part('a/b').title).toBe('b · Reveal in Sidebar');
    part('a/b').click();
    expect(calls).toEqual(['browse w1 a/b', 'reveal w1 a', 'reveal w1 a/b']);
  });
});
