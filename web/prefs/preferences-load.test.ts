// Stored records against the record the loader gives back. The golden file
// holds, for every key, what a value of each JSON kind loads as; it pins the
// whole loader so that a change to one key's rule shows up as a diff there.
import { describe, expect, it } from 'vitest';
import { readFileSync, writeFileSync } from 'node:fs';
import type { KeyValueStorage } from './host';
import { buildDefaultPreferences, loadPreferences, MIGRATION_MARKERS, PREFERENCES_STORAGE_KEY, type Preferences } from './preferences';

class MemoryStorage implements KeyValueStorage {
  readonly map = new Map<string, string>();
  getItem(key: string): string | null {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.map.set(key, value);
  }
}

function loadWith(stored: Record<string, unknown>, markers: 'all' | 'none' = 'all', hasNativeBridge = true): Record<string, unknown> {
  const storage = new MemoryStorage();
  storage.map.set(PREFERENCES_STORAGE_KEY, JSON.stringify(stored));
  if (markers === 'all') for (const key of Object.values(MIGRATION_MARKERS)) storage.map.set(key, '1');
  return loadPreferences({ storage, language: 'en', hasNativeBridge }) as unknown as Record<string, unknown>;
}

/** One probe of each JSON kind, with a few values that sit outside a key's range. */
const PROBES: Record<string, unknown> = {
  string: 'zz',
  emptyString: '',
  number: 7,
  zero: 0,
  negative: -3,
  huge: 1e9,
  fraction: 1.55,
  true: true,
  false: false,
  null: null,
  array: ['pdf', 2],
  emptyArray: [],
  object: { a: 1 },
  emptyObject: {},
};

const GOLDEN_FILE = 'web/prefs/preferences-load.golden.json';

/** What each probe stored under `key` loads as: the keys that differ from an empty record's load. */
function loadRow(key: string, base: Record<string, unknown>): Record<string, unknown> {
  const row: Record<string, unknown> = {};
  for (const [probe, value] of Object.entries(PROBES)) {
    const loaded = loadWith({ [key]: value });
    // The key itself and whatever the loader derives from it elsewhere ({} = all defaults).
    const changed: Record<string, unknown> = {};
    for (const other of Object.keys(loaded)) {
      if (JSON.stringify(loaded[other]) !== JSON.stringify(base[other])) changed[other] = loaded[other];
    }
    row[probe] = changed;
  }
  return JSON.parse(JSON.stringify(row)) as Record<string, unknown>;
}

describe('every key against every kind of stored value', () => {
  const keys = Object.keys(buildDefaultPreferences('en'));
  const base = loadWith({});

  if (process.env.VELK_WRITE_GOLDEN === '1') {
    // Regenerate only on purpose, then read the diff before committing it.
    it('writes the golden file', () => {
      const rows = keys.map((key) => `${JSON.stringify(key)}: ${JSON.stringify(loadRow(key, base))}`);
      writeFileSync(GOLDEN_FILE, `{\n${rows.join(',\n')}\n}\n`);
    });
  }

  const golden = JSON.parse(readFileSync(GOLDEN_FILE, 'utf8')) as Record<string, unknown>;
  it('covers exactly the record\'s keys', () => {
    expect(keys.slice().sort()).toEqual(Object.keys(golden).sort());
  });
  it.each(keys)('%s loads as recorded', (key) => {
    expect(loadRow(key, base)).toEqual(golden[key]);
  });
});

describe('stored records', () => {
  type Case = [name: string, stored: Record<string, unknown>, expected: Partial<Preferences>, markers?: 'all' | 'none', native?: boolean];
  const cases: Case[] = [
    // Good values of each kind are kept as stored.
    ['good values', { theme: 'ink', fontSize: 18, spellcheck: false, tabSize: 4, historyLimit: 10, keymap: { 'edit.undo': ['Ctrl-Z'] }, blockMenuRecent: ['a'], pluginStatusItems: { p: 1 } },
      { theme: 'ink', fontSize: 18, spellcheck: false, tabSize: 4, historyLimit: 10, keymap: { 'edit.undo': ['Ctrl-Z'] }, blockMenuRecent: ['a'], pluginStatusItems: { p: 1 } }],
    ['good enumerations', { fileSort: 'modified', fileSortDirection: 'asc', folderOrder: 'manual', htmlOpenWith: 'system', outlineCollapsed: 'rail', outlineHover: 'panel', inboxNoteMode: 'fixed', linkPreviewMode: 'off', startupView: 'dashboard', blankView: 'dashboard' },
      { fileSort: 'modified', fileSortDirection: 'asc', folderOrder: 'manual', htmlOpenWith: 'system', outlineCollapsed: 'rail', outlineHover: 'panel', inboxNoteMode: 'fixed', linkPreviewMode: 'off', startupView: 'dashboard', blankView: 'dashboard' }],
    // Wrong types fall back to the default.
    ['wrong types', { fontSize: '18', spellcheck: 'yes', theme: 3, zoom: true, rightPanelWidth: '300', treeHiddenTypes: 'pdf', pinnedTabs: ['a'], inboxNotePath: 5, slashTrigger: 1 },
      { fontSize: 16, spellcheck: true, theme: 'mistleaf', zoom: 1, rightPanelWidth: 260, treeHiddenTypes: [], pinnedTabs: {}, inboxNotePath: '收集箱.md', slashTrigger: '/' }],
    // Out of range.
    ['out of range', { zoom: -1, rightPanelWidth: 119, pdfMargins: { top: -1, right: 51, bottom: 2.4, left: 2.5 }, inboxWorkspaceName: ' x ' },
      { zoom: 0.6, rightPanelWidth: 260, pdfMargins: { top: 0, right: 50, bottom: 2, left: 3 }, inboxWorkspaceName: 'x' }],
    ['in range edge', { zoom: 2, rightPanelWidth: 120 }, { zoom: 2, rightPanelWidth: 120 }],
    // Old forms that migrate.
    ['retired themes', { theme: 'github' }, { theme: 'fjord' }],
    ['legacy outline style', { outlineStyle: 'floating' }, { outlineCollapsed: 'icon' }, 'none'],
    ['legacy outline style once merged', { outlineStyle: 'floating', outlineCollapsed: 'rail' }, { outlineCollapsed: 'rail' }],
    ['first load on the web', { theme: 'ink' }, { theme: 'fjord', inlineTitle: true, rightPanel: false, propertiesCollapsed: true }, 'none', false],
    ['first load resets the old line height only', { lineHeight: 1.8 }, { lineHeight: 1.8 }, 'none'],
    ['legacy sidebar flags', { sidebarOutlineVisible: true, sidebarRecentVisible: true }, { sidebarPanelPlacement: { outline: 'left', recent: 'left' } }],
    ['slash commands keep the stored trigger', { slashTrigger: '、', slashCommands: [] }, { slashTrigger: '、', slashCommands: [] }],
    // null and arrays.
    ['null everywhere', { theme: null, zoom: null, toolbar: null, rightPanelLayout: null, treeHiddenTypes: null, fileSortDirection: null },
      { theme: 'mistleaf', zoom: 1, toolbar: buildDefaultPreferences('en').toolbar, rightPanelLayout: null, treeHiddenTypes: [], fileSortDirection: 'asc' }],
    ['arrays where scalars belong', { fontSize: [16], theme: ['ink'], autoSave: [false], inboxNotePath: ['a'] },
      { fontSize: 16, theme: 'mistleaf', autoSave: true, inboxNotePath: '收集箱.md' }],
  ];

  it.each(cases)('%s', (_name, stored, expected, markers = 'all', native = true) => {
    const prefs = loadWith(stored, markers, native);
    for (const [key, value] of Object.entries(expected)) expect(prefs[key], key).toEqual(value);
  });
});

describe('the record a first load writes back', () => {
  it('loads the same again, legacy fields included', () => {
    // No markers: the outline-toolbar migrations run and write the record.
    const storage = new MemoryStorage();
    storage.map.set(PREFERENCES_STORAGE_KEY, JSON.stringify({
      sidebarOutlineVisible: true, sidebarRecentVisible: false, theme: 'cards', tableOverflow: 'scroll', zoom: 5,
    }));
    const first = loadPreferences({ storage, language: 'en', hasNativeBridge: true });
    expect(first.sidebarPanelPlacement).toEqual({ outline: 'left', recent: 'hidden' });
    const second = loadPreferences({ storage, language: 'en', hasNativeBridge: true });
    expect(second).toEqual(first);
    expect(JSON.parse(storage.getItem(PREFERENCES_STORAGE_KEY)!)).toEqual(JSON.parse(JSON.stringify(first)));
  });
});
