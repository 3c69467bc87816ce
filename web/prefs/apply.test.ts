import { afterEach, describe, expect, it, vi } from 'vitest';
import { changePreference, cleanFontStack, PreferenceApplier, PreferenceStore } from './apply';
import type { ApplyHost, KeyValueStorage } from './host';
import { buildDefaultPreferences, PREFERENCES_STORAGE_KEY } from './preferences';

class MemoryStorage implements KeyValueStorage {
  readonly map = new Map<string, string>();
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.map.set(key, value);
  }
}

const root = () => document.documentElement;
const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => {
  root().removeAttribute('style');
  document.body.removeAttribute('style');
  document.body.className = '';
});

describe('applying preferences', () => {
  it('sets attributes, variables and classes', () => {
    const prefs = { ...buildDefaultPreferences('en'), outlineWrapTitles: false, showLineNumbers: true, fontSize: 18, lineHeight: 1.8, lineWidth: 'wide', bodyFont: ' Georgia; } body{ ', firstLineIndent: true, showStatusBar: false, tableOverflow: 'scroll' };
    new PreferenceApplier({ document }).apply(prefs);
    expect(root().dataset).toMatchObject({ outlineWrap: '0', treeWrap: '1', lineNumbers: '1' });
    for (const el of [root(), document.body]) {
      expect(el.style.getPropertyValue('--write-font-size')).toBe('18px');
      expect(el.style.getPropertyValue('--write-line-height')).toBe('1.8');
      expect(el.style.getPropertyValue('--write-max-width')).toBe('min(1100px, 90%)');
      expect(el.style.getPropertyValue('--write-font')).toBe('Georgia  body');
    }
    expect([...document.body.classList].sort()).toEqual(['app-para-indent', 'hide-statusbar']);
    expect(root().style.getPropertyValue('--velk-zoom')).toBe('1');

    new PreferenceApplier({ document }).apply(buildDefaultPreferences('en'));
    expect(root().dataset.lineNumbers).toBeUndefined();
    expect(root().style.getPropertyValue('--write-font-size')).toBe('');
    expect(root().style.getPropertyValue('--write-font')).toBe('');
    expect(document.body.classList.contains('velk-table-fit')).toBe(true);
  });

  it('calls the native commands on the desktop and ignores their failures', async () => {
    const invoke = vi.fn().mockRejectedValue('unavailable');
    const prefs = { ...buildDefaultPreferences('en'), runInBackground: true };
    new PreferenceApplier({ document, invoke, setWebviewZoom: () => Promise.resolve() }).apply(prefs);
    await flush();
    expect(invoke.mock.calls).toEqual([
      ['set_background_mode', { enabled: true }],
      ['set_folder_context_menu', { enabled: true }],
    ]);
  });

  it('lets the latest zoom request win and falls back to the CSS variable on refusal', async () => {
    const pending: Array<{ resolve: () => void; reject: () => void }> = [];
    const host: ApplyHost = {
      document,
      invoke: () => Promise.resolve(null),
      setWebviewZoom: () => new Promise<void>((resolve, reject) => pending.push({ resolve, reject })),
    };
    const applier = new PreferenceApplier(host);
    applier.apply({ ...buildDefaultPreferences('en'), zoom: 1.2 });
    applier.apply({ ...buildDefaultPreferences('en'), zoom: 1.5 });
    pending[1]!.reject();
    await flush();
    expect(root().style.getPropertyValue('--velk-zoom')).toBe('1.5');
    pending[0]!.reject(); // an earlier answer arriving late changes nothing
    await flush();
    expect(root().style.getPropertyValue('--velk-zoom')).toBe('1.5');
  });

  it('sends editor settings and re-renders the tree only on change', () => {
    const setEditorSettings = vi.fn();
    const refreshEditors = vi.fn();
    const renderFileTree = vi.fn();
    const showSidebar = vi.fn();
    const placeStatusBar = vi.fn();
    const host: ApplyHost = {
      document,
      windowWidth: () => 700,
      editorSettings: (p) => ({ tabSize: (p as { tabSize: number }).tabSize }),
      setEditorSettings, refreshEditors, renderFileTree, showSidebar, placeStatusBar,
    };
    const applier = new PreferenceApplier(host);
    const prefs = buildDefaultPreferences('en');
    applier.apply(prefs);
    applier.apply(prefs);
    expect(setEditorSettings).toHaveBeenCalledOnce();
    expect(refreshEditors).not.toHaveBeenCalled();
    expect(renderFileTree).not.toHaveBeenCalled();
    applier.apply({ ...prefs, tabSize: 4, headingMarkers: true, showFileCounts: true });
    expect(setEditorSettings).toHaveBeenLastCalledWith({ tabSize: 4 });
    expect(refreshEditors).toHaveBeenCalledOnce();
    expect(renderFileTree).toHaveBeenCalledOnce();
    // A narrow window hides the sidebar and keeps the status bar under the editor.
    expect(showSidebar).toHaveBeenLastCalledWith(false);
    expect(placeStatusBar).toHaveBeenLastCalledWith(false);
  });

  it('strips declaration breakers from font stacks', () => {
    expect(cleanFontStack(' "A B", serif;}{ ')).toBe('"A B", serif');
  });
});

describe('the live record', () => {
  it('toggles a boolean key, saves and applies', () => {
    const storage = new MemoryStorage();
    const focusEditor = vi.fn();
    const onFocusModeChanged = vi.fn();
    const store = new PreferenceStore({ document }, { storage, focusEditor, onFocusModeChanged }, buildDefaultPreferences('en'));
    store.togglePref('focusMode');
    expect(store.prefs.focusMode).toBe(true);
    expect(JSON.parse(storage.getItem(PREFERENCES_STORAGE_KEY)!).focusMode).toBe(true);
    expect(document.body.classList.contains('is-focus-mode')).toBe(true);
    expect(onFocusModeChanged).toHaveBeenCalledWith(true);
    expect(focusEditor).toHaveBeenCalledOnce();
    store.togglePref('showStatusBar');
    expect(focusEditor).toHaveBeenCalledOnce();
  });

  it('changes one key from outside the application object', () => {
    const storage = new MemoryStorage();
    storage.setItem(PREFERENCES_STORAGE_KEY, JSON.stringify({ codeBlockWrap: true, fontSize: 20 }));
    const live = { prefs: buildDefaultPreferences('en'), savePrefs: vi.fn() };
    changePreference('codeBlockWrap', false, live, storage);
    expect(JSON.parse(storage.getItem(PREFERENCES_STORAGE_KEY)!)).toMatchObject({ codeBlockWrap: false, fontSize: 20 });
    expect(live.prefs.codeBlockWrap).toBe(false);
    expect(live.savePrefs).toHaveBeenCalledOnce();
  });
});
