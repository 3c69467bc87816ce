import { describe, expect, it } from 'vitest';
import type { KeyValueStorage } from './host';
import {
  buildDefaultPreferences,
  loadPreferences,
  MIGRATION_MARKERS,
  normalizeNotePath,
  normalizePdfMargins,
  normalizeZoom,
  PREFERENCES_STORAGE_KEY,
  savePreferences,
  type Preferences,
} from './preferences';

class MemoryStorage implements KeyValueStorage {
  readonly map = new Map<string, string>();
  failWrites = false;
  getItem(key: string): string | null {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    if (this.failWrites) throw new Error('quota');
    this.map.set(key, value);
  }
}

function storageWith(stored: unknown, markers: 'all' | 'none' = 'none'): MemoryStorage {
  const storage = new MemoryStorage();
  if (stored !== undefined) storage.map.set(PREFERENCES_STORAGE_KEY, typeof stored === 'string' ? stored : JSON.stringify(stored));
  if (markers === 'all') for (const key of Object.values(MIGRATION_MARKERS)) storage.map.set(key, '1');
  return storage;
}

function load(stored: unknown, markers: 'all' | 'none' = 'all', hasNativeBridge = true): Preferences {
  return loadPreferences({ storage: storageWith(stored, markers), language: 'en', hasNativeBridge });
}

describe('defaults', () => {
  it('holds the 163 keys and follows the language for spellcheck', () => {
    expect(Object.keys(buildDefaultPreferences('en'))).toHaveLength(163);
    expect(buildDefaultPreferences('en').spellcheck).toBe(true);
    expect(buildDefaultPreferences('zh').spellcheck).toBe(false);
  });

  it('gives the defaults for a missing record, with markers written', () => {
    const storage = storageWith(undefined);
    const prefs = loadPreferences({ storage, language: 'zh', hasNativeBridge: true });
    expect(prefs).toEqual(buildDefaultPreferences('zh'));
    for (const key of Object.values(MIGRATION_MARKERS).filter((k) => k !== MIGRATION_MARKERS.outlineMerged)) {
      expect(storage.getItem(key)).toBe('1');
    }
  });
});

describe('loadPreferences', () => {
  const cases: Array<[string, Record<string, unknown>, Partial<Preferences>]> = [
    ['zoom stored as a string is dropped', { zoom: '1.5' }, { zoom: 1 }],
    ['zoom 2.34 clamps to 2', { zoom: 2.34 }, { zoom: 2 }],
    ['zoom 0.55 rounds to 0.6', { zoom: 0.55 }, { zoom: 0.6 }],
    ['sort by modified without direction sorts descending', { fileSort: 'modified' }, { fileSortDirection: 'desc' }],
    ['sort by name with a bad direction sorts ascending', { fileSort: 'name', fileSortDirection: 'up' }, { fileSortDirection: 'asc' }],
    ['dashboard written as a wiki link with alias', { startupDashboardPath: ' [[Home/Dash#Top|My board]] ' }, { startupDashboardPath: 'Home/Dash.md' }],
    ['dashboard climbing with ..', { startupDashboardPath: 'notes/../../etc/x' }, { startupDashboardPath: '' }],
    ['blank dashboard with a drive letter', { blankDashboardPath: 'C:\\notes\\a.MD' }, { blankDashboardPath: '' }],
    ['scroll without the explicit flag becomes wrap', { tableOverflow: 'scroll' }, { tableOverflow: 'wrap' }],
    ['scroll chosen explicitly survives', { tableOverflow: 'scroll', tableOverflowExplicit: true }, { tableOverflow: 'scroll', tableOverflowExplicit: true }],
    ['right panel too narrow and retired tab', { rightPanelWidth: 80, rightPanelTab: 'backlinks' }, { rightPanelWidth: 260, rightPanelTab: 'calendar' }],
    ['pdf margins clamp and fall back to pdfMargin', { pdfMargin: 10, pdfMargins: { top: 60, left: 'x' } }, { pdfMargins: { top: 50, right: 10, bottom: 10, left: 10 } }],
    ['forced enumerations', { viewMode: 'wysiwyg', statusbarLayout: 'wide', outlineCollapsed: 'x', outlineHover: 'y', folderOrder: 'z', htmlOpenWith: 'w', treeNameMode: 'v', linkPreviewMode: 'always', inboxNoteMode: 'q', inboxWorkspaceKind: 'cloud', startupView: 'x', blankView: 'y' },
      { viewMode: 'live', statusbarLayout: 'editor', outlineCollapsed: 'auto', outlineHover: 'tip', folderOrder: 'auto', htmlOpenWith: 'preview', treeNameMode: 'filename', linkPreviewMode: 'ctrl', inboxNoteMode: 'daily', inboxWorkspaceKind: '', startupView: 'session', blankView: 'default' }],
    ['kept enumerations', { viewMode: 'source', statusbarLayout: 'full', treeNameMode: 'both', inboxWorkspaceKind: 'saf' }, { viewMode: 'source', statusbarLayout: 'full', treeNameMode: 'both', inboxWorkspaceKind: 'saf' }],
    ['a large font size is no load rule', { fontSize: 40 }, { fontSize: 40 }],
    ['hidden types keep only known entries', { treeHiddenTypes: ['pdf', 'exe', 3, 'html'] }, { treeHiddenTypes: ['pdf', 'html'] }],
    ['retired themes are renamed', { theme: 'newsprint' }, { theme: 'broadsheet' }],
    ['inbox note path made safe', { inboxNotePath: '  Inbox\\today ' }, { inboxNotePath: 'Inbox/today.md' }],
    ['inbox note path climbing becomes the default', { inboxNotePath: '../x.md' }, { inboxNotePath: '收集箱.md' }],
    ['inbox name trimmed and cut', { inboxWorkspaceName: `  ${'n'.repeat(130)} ` }, { inboxWorkspaceName: 'n'.repeat(120) }],
    ['legacy current inbox mode clears the workspace', { inboxMode: 'current', inboxWorkspaceId: 'w1', inboxWorkspaceRef: 'r', inboxWorkspaceName: 'N', inboxWorkspaceKind: 'desktop' },
      { inboxWorkspaceId: '', inboxWorkspaceRef: '', inboxWorkspaceName: '', inboxWorkspaceKind: '' }],
    ['pinned tabs rebuilt', { pinnedTabs: { w1: ['a', 'a.md', 5, '../x', 'b/c.md'], w2: 'nope', '': ['z'], w3: [] } }, { pinnedTabs: { w1: ['a.md', 'b/c.md'] } }],
    ['reading mode only when exactly true', { readingMode: true, mobileReaderPageTurn: false, syncTitleOnRename: false }, { readingMode: true, mobileReaderPageTurn: false, syncTitleOnRename: false }],
    ['unknown keys are dropped', { bogus: 1, outlineStyle: 'docked' }, {}],
    // Arrays, null and objects are different kinds.
    ['null where an object belongs', { themeSettings: null, keymap: null, pinnedTabs: null }, { themeSettings: {}, keymap: {}, pinnedTabs: {} }],
    ['an array where an object belongs', { pdfMargins: [1, 2], toolbar: [], themeColors: ['x'] }, { pdfMargins: { top: 18, right: 18, bottom: 18, left: 18 }, themeColors: {} }],
    ['an object where an array belongs', { blockMenuRecent: { a: 1 }, slashCommands: { trigger: 'x' } }, { blockMenuRecent: [], slashCommands: [] }],
    ['right panel layout may be null or an object', { rightPanelLayout: { ratio: 0.5, regions: [] } }, { rightPanelLayout: { ratio: 0.5, regions: [] } }],
    ['right panel layout as an array falls back', { rightPanelLayout: [1] }, { rightPanelLayout: null }],
  ];

  it.each(cases)('%s', (_name, stored, expected) => {
    const prefs = load(stored) as unknown as Record<string, unknown>;
    for (const [key, value] of Object.entries(expected)) expect(prefs[key], key).toEqual(value);
    expect(prefs).not.toHaveProperty('bogus');
    expect(prefs).not.toHaveProperty('outlineStyle');
  });

  it('an array toolbar loads as the default profile', () => {
    expect(load({ toolbar: [] }).toolbar).toEqual(buildDefaultPreferences('en').toolbar);
  });

  it.each([['not json{'], ['null'], ['[1,2]'], ['"text"']])('unreadable record %s gives the defaults', (text) => {
    expect(load(text)).toEqual(buildDefaultPreferences('en'));
  });

  it('a storage that throws on read gives the defaults', () => {
    const storage: KeyValueStorage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {},
    };
    expect(loadPreferences({ storage, language: 'en', hasNativeBridge: true })).toEqual(buildDefaultPreferences('en'));
  });

  it('a storage that refuses writes does not stop the load', () => {
    const storage = storageWith({ theme: 'github', inlineTitle: false });
    storage.failWrites = true;
    const prefs = loadPreferences({ storage, language: 'en', hasNativeBridge: true });
    expect(prefs.theme).toBe('fjord');
    expect(prefs.inlineTitle).toBe(true);
  });
});

describe('one-time migrations', () => {
  it('run once without markers and write them', () => {
    const storage = storageWith({ inlineTitle: false, rightPanel: true, lineHeight: 1.6, propertiesCollapsed: false, theme: 'mistleaf' });
    const prefs = loadPreferences({ storage, language: 'en', hasNativeBridge: false });
    expect(prefs).toMatchObject({ inlineTitle: true, rightPanel: false, lineHeight: 0, propertiesCollapsed: true, theme: 'fjord' });
    expect(prefs.toolbarMobile.following.enabled).toBe(false);
    expect(storage.getItem(MIGRATION_MARKERS.webTheme)).toBe('1');
  });

  it('leave the record alone once the markers exist', () => {
    const prefs = load({ inlineTitle: false, rightPanel: true, lineHeight: 1.6, propertiesCollapsed: false }, 'all', false);
    expect(prefs).toMatchObject({ inlineTitle: false, rightPanel: true, lineHeight: 1.6, propertiesCollapsed: false, theme: 'mistleaf' });
  });

  it('the desktop keeps its theme on the first load', () => {
    expect(load({ theme: 'mistleaf' }, 'none', true).theme).toBe('mistleaf');
  });

  it('fix up stored outline toolbars and save them', () => {
    const row = { enabled: true, items: [{ type: 'command', id: 'edit.undo' }, { type: 'command', id: 'view.mindmap' },
      { type: 'submenu-item', submenu: { name: 'Text', items: [{ type: 'command', id: 'fmt.strong' }, { type: 'command', id: 'view.mindmap' }] } }] };
    const storage = storageWith({ toolbarOutline: { top: row, fixed: { enabled: false, items: [] } } });
    const prefs = loadPreferences({ storage, language: 'en', hasNativeBridge: true });
    const top = prefs.toolbarOutline.top.items;
    expect(top.map((i) => (i.type === 'command' ? i.id : i.type))).toEqual(['edit.undo', 'para.quote', 'submenu-item', 'submenu-item']);
    const text = top[2]!;
    expect(text.type === 'submenu-item' && text.submenu.items.map((i) => (i.type === 'command' ? i.id : i.type))).toEqual(['fmt.strong', 'fmt.plain']);
    const heading = top[3]!;
    expect(heading.type === 'submenu-item' && heading.submenu.icon).toBe('heading');
    // An empty row gets the heading menu, then the quote after it and the plain-text command.
    expect(prefs.toolbarOutline.fixed.items.map((i) => (i.type === 'command' ? i.id : i.type))).toEqual(['submenu-item', 'para.quote', 'fmt.plain']);
    const saved = JSON.parse(storage.getItem(PREFERENCES_STORAGE_KEY)!);
    expect(saved.toolbarOutline).toEqual(prefs.toolbarOutline);
  });

  it('merge the floating outline into the rail once', () => {
    const storage = storageWith({ outlineStyle: 'floating' }, 'none');
    storage.map.set('velk.outline.rail.state', JSON.stringify({ width: 200, pinned: false, hidden: true }));
    const prefs = loadPreferences({ storage, language: 'en', hasNativeBridge: true });
    expect(prefs.outlineCollapsed).toBe('icon');
    expect(JSON.parse(storage.getItem('velk.outline.rail.state')!)).toEqual({ width: 200, pinned: true, closed: false, hidden: false });
    expect(storage.getItem(MIGRATION_MARKERS.outlineMerged)).toBe('1');
    // The saved record no longer carries the legacy key.
    expect(JSON.parse(storage.getItem(PREFERENCES_STORAGE_KEY)!)).not.toHaveProperty('outlineStyle');
  });

  it('a second load of the saved record changes nothing further', () => {
    const storage = storageWith({
      inlineTitle: false, lineHeight: 1.6, fileSort: 'created', tableOverflow: 'scroll', tableOverflowExplicit: true,
      outlineStyle: 'floating', theme: 'cards', zoom: 3, startupDashboardPath: '[[Dash]]', pinnedTabs: { w: ['a'] },
      sidebarOutlineVisible: true, rightPanelLayout: { regions: [{ active: 'recent', tabs: ['recent'] }] },
      slashCommands: [{ trigger: '//today', command: 'edit.insertDate' }],
    });
    const first = loadPreferences({ storage, language: 'en', hasNativeBridge: false });
    savePreferences(first, storage);
    const snapshot = new Map(storage.map);
    const second = loadPreferences({ storage, language: 'en', hasNativeBridge: false });
    expect(second).toEqual(first);
    expect(storage.map).toEqual(snapshot);
  });
});

describe('side panel placement', () => {
  const layout = (tabs: string[]) => ({ ratio: 0.5, regions: [{ active: tabs[0], tabs }] });
  const cases: Array<[string, Record<string, unknown>, { outline: string; recent: string }, boolean, boolean]> = [
    ['defaults', {}, { outline: 'right', recent: 'left' }, false, true],
    ['stored placement kept', { sidebarPanelPlacement: { outline: 'left', recent: 'hidden' } }, { outline: 'left', recent: 'hidden' }, true, false],
    ['bad values fall back', { sidebarPanelPlacement: { outline: 'top', recent: 5 } }, { outline: 'right', recent: 'left' }, false, true],
    ['right but missing from the stored layout', { sidebarPanelPlacement: { outline: 'right', recent: 'right' }, rightPanelLayout: layout(['recent']) }, { outline: 'hidden', recent: 'right' }, false, false],
    ['legacy flags with a layout', { sidebarOutlineVisible: false, sidebarRecentVisible: false, rightPanelLayout: layout(['outline']) }, { outline: 'right', recent: 'hidden' }, false, false],
    ['legacy flags without a layout', { sidebarOutlineVisible: true, sidebarRecentVisible: false }, { outline: 'left', recent: 'hidden' }, true, false],
  ];
  it.each(cases)('%s', (_name, stored, placement, outlineVisible, recentVisible) => {
    const prefs = load(stored);
    expect(prefs.sidebarPanelPlacement).toEqual(placement);
    expect(prefs.sidebarOutlineVisible).toBe(outlineVisible);
    expect(prefs.sidebarRecentVisible).toBe(recentVisible);
  });
});

describe('normalisers', () => {
  it.each([
    [1.26, 1.3], ['1.5', 1.5], [NaN, 1], [Infinity, 1], [null, 1], ['', 1], [0.1, 0.6], [9, 2],
  ] as const)('normalizeZoom(%s) = %s', (input, expected) => {
    expect(normalizeZoom(input)).toBe(expected);
  });

  it('normalizePdfMargins falls back to 18 without a finite fallback', () => {
    expect(normalizePdfMargins({ right: -4, bottom: 12.6 }, NaN)).toEqual({ top: 18, right: 0, bottom: 13, left: 18 });
    expect(normalizePdfMargins(null, 7)).toEqual({ top: 7, right: 7, bottom: 7, left: 7 });
  });

  it.each([
    ['', ''],
    ['./a//b/./c', 'a/b/c.md'],
    ['note.Md', 'note.Md'],
    ['[[Target|alias]]', 'Target.md'],
    ['[[ Folder/Target#Heading ]]', 'Folder/Target.md'],
    ['a:b/c', 'a:b/c.md'],
    ['D:/x', ''],
    ['a/../b', ''],
  ])('normalizeNotePath(%j) = %j', (input, expected) => {
    expect(normalizeNotePath(input)).toBe(expected);
  });
});

describe('savePreferences', () => {
  it('writes the record and swallows storage failures', () => {
    const storage = new MemoryStorage();
    const prefs = buildDefaultPreferences('en');
    savePreferences(prefs, storage);
    expect(JSON.parse(storage.getItem(PREFERENCES_STORAGE_KEY)!)).toEqual(prefs);
    storage.failWrites = true;
    expect(() => savePreferences(prefs, storage)).not.toThrow();
  });
});
