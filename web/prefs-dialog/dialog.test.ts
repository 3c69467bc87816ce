import { beforeEach, describe, expect, it, vi } from 'vitest';
import { modal } from '../ui/modal';
import { buildDefaultPreferences, type Preferences } from '../prefs/preferences';
import { buildPreferencesDialog, PREFS_TAB_KEY, type TabSpec } from './dialog';
import type { PrefsDialogHost } from '../prefs/pages/host';
import {
  acceleratorFromKey,
  acceleratorLabel,
  fixedNotePathEntry,
  frontMatterKeyEntry,
  normalizeExcludedFormats,
  numberEntry,
  startTabIndex,
  vimConfirmed,
} from '../prefs/pages/normalize';
import { PreferencesOpener, type SettingsViews } from './open';
import { dialogTabs } from './tabs';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
}

function makeHost(overrides: Partial<PrefsDialogHost> = {}): PrefsDialogHost & { saved: number; applied: number } {
  const prefs: Preferences = buildDefaultPreferences('en');
  const host = {
    document,
    prefs,
    saved: 0,
    applied: 0,
    savePrefs() {
      host.saved += 1;
    },
    applyPreferences() {
      host.applied += 1;
    },
    platform: { mobile: false, nativeShell: true, desktopApp: true, windows: false, apple: false },
    storage: memoryStorage(),
    toast: vi.fn(),
    confirm: vi.fn(async () => true),
    prompt: vi.fn(async () => null),
    setZoom: vi.fn(),
    setAppearance: vi.fn(),
    ...overrides,
  };
  return host as typeof host & PrefsDialogHost;
}

const key = (k: string) => window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));

describe('row normalisations', () => {
  it.each([
    ['700', 500],
    ['', 50],
    ['abc', 50],
    ['2', 5],
    ['120', 120],
  ])('history snapshots typed as %j store %d', (typed, stored) => {
    expect(numberEntry(typed, { min: 5, max: 500, fallback: 50 })).toBe(stored);
  });

  it.each([
    ['.TIFF，gif gif', 'tiff, gif'],
    [' PNG、.webp, , j-p-g  Bmp ', 'png, webp, bmp'],
    ['', ''],
  ])('excluded formats %j → %j', (typed, stored) => {
    expect(normalizeExcludedFormats(typed)).toBe(stored);
  });

  it.each([
    [' "my-image-dir": ', 'my-image-dir'],
    ["'图片目录'", '图片目录'],
    ['_a.b-c', '_a.b-c'],
    ['', ''],
    ['9lives', null],
    ['a b', null],
  ])('front-matter field %j → %j', (typed, stored) => {
    expect(frontMatterKeyEntry(typed)).toBe(stored);
  });

  it('the Vim confirmation takes only :wq', () => {
    expect(vimConfirmed(' :wq ')).toBe(true);
    expect(vimConfirmed(':q')).toBe(false);
    expect(vimConfirmed(null)).toBe(false);
  });

  it.each([
    ['/Inbox/', 'Inbox.md'],
    ['', '收集箱.md'],
    ['notes/today.MD', 'notes/today.MD'],
    ['../outside', '收集箱.md'],
    ['C:/x', '收集箱.md'],
  ])('fixed capture note %j → %j', (typed, stored) => {
    expect(fixedNotePathEntry(typed)).toBe(stored);
  });

  it('accelerators need a modifier and a letter, digit, Space or F-key', () => {
    const chord = (key: string, code: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey', boolean>> = {}) =>
      acceleratorFromKey({ key, code, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });
    expect(chord('K', 'KeyK', { ctrlKey: true, shiftKey: true })).toBe('CommandOrControl+Shift+K');
    expect(chord('å', 'KeyA', { altKey: true })).toBe('Alt+A');
    expect(chord(' ', 'Space', { metaKey: true })).toBe('CommandOrControl+Space');
    expect(chord('F12', 'F12', { shiftKey: true })).toBe('Shift+F12');
    expect(chord('k', 'KeyK')).toBe('invalid');
    expect(chord('Tab', 'Tab', { ctrlKey: true })).toBe('invalid');
    expect(chord('Shift', 'ShiftLeft', { shiftKey: true })).toBe('modifier');
    expect(acceleratorLabel('CommandOrControl+Shift+K', false)).toBe('Ctrl+Shift+K');
    expect(acceleratorLabel('CommandOrControl+Shift+K', true)).toBe('⌘⇧K');
  });
});

describe('start tab', () => {
  const titles = ['General', 'Editor', 'Images', 'Appearance', 'Privacy & Secrets'];
  it.each([
    ['Secrets', undefined, 4],
    ['Privacy', undefined, 4],
    ['3', undefined, 3],
    ['99', undefined, 4],
    ['nonsense', undefined, 0],
    [null, undefined, 0],
    ['Editor', 'Images', 2],
    ['Editor', 'No such tab', 1],
  ])('stored %j, requested %j → tab %d', (stored, requested, index) => {
    expect(startTabIndex(titles, stored, requested)).toBe(index);
  });
});

describe('the dialog', () => {
  beforeEach(() => document.body.replaceChildren());

  const tabs: TabSpec[] = [
    { title: 'General', build: (h) => dialogTabs(h)[0]!.build(h, undefined as never) },
    { title: 'Editor', build: (h) => dialogTabs(h)[1]!.build(h, undefined as never) },
  ];

  it('starts on the stored tab and stores the tab it shows', () => {
    const host = makeHost({ storage: memoryStorage({ [PREFS_TAB_KEY]: 'Editor' }) });
    const dialog = buildPreferencesDialog(host, tabs);
    document.body.append(dialog.body);
    expect(dialog.currentTabTitle()).toBe('Editor');
    expect(dialog.body.querySelector<HTMLElement>('section[data-tab=General]')!.hidden).toBe(true);
    dialog.activateByTitle('General');
    expect(host.storage!.getItem(PREFS_TAB_KEY)).toBe('General');
    dialog.destroy();
  });

  it('searches rows across tabs and shows the empty text', () => {
    const host = makeHost();
    const dialog = buildPreferencesDialog(host, tabs);
    document.body.append(dialog.body);
    const search = dialog.body.querySelector<HTMLInputElement>('.prefs-search')!;
    search.value = 'vim';
    search.dispatchEvent(new Event('input'));
    const hits = Array.from(dialog.body.querySelectorAll('.prefs-search-hit')).map((b) => b.textContent);
    expect(hits).toEqual(['Editor › AdvancedVim keybindings (source mode only)']);
    expect(dialog.body.querySelector('.prefs-search-summary')!.textContent).toBe('1 result');
    // Values typed into text fields are searchable too.
    search.value = 'hh:mm';
    search.dispatchEvent(new Event('input'));
    expect(dialog.body.querySelectorAll('.prefs-search-hit')).toHaveLength(1);
    search.value = 'zzz-nothing';
    search.dispatchEvent(new Event('input'));
    expect(dialog.body.querySelector('.prefs-search-empty')!.textContent).toBe('No matching settings.');
    // Choosing a hit opens its tab.
    search.value = 'history';
    search.dispatchEvent(new Event('input'));
    (dialog.body.querySelector('.prefs-search-hit') as HTMLButtonElement).click();
    expect(dialog.currentTabTitle()).toBe('General');
    expect(search.value).toBe('');
    dialog.destroy();
  });

  it('Escape clears a search box with text and keeps the modal; a second Escape closes it', async () => {
    const host = makeHost();
    const opener = new PreferencesOpener(() => host, modal, () => tabs);
    const closed = opener.open('Editor');
    expect(document.querySelector('.modal.modal-wide.modal-prefs')).not.toBeNull();
    expect(document.querySelector<HTMLElement>('.modal-backdrop')!.dataset.velkPopup).toBe('settings');
    const search = document.querySelector<HTMLInputElement>('.prefs-search')!;
    search.focus();
    search.value = 'spell';
    search.dispatchEvent(new Event('input'));
    key('Escape');
    expect(search.value).toBe('');
    expect(document.querySelector('.modal-prefs')).not.toBeNull();
    search.blur();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await closed;
    expect(document.querySelector('.modal-prefs')).toBeNull();
    expect(opener.dialog).toBeNull();
  });

  it('"Open in tab" moves the dialog into a view on the tab that was showing; reopening focuses the view', async () => {
    const host = makeHost();
    const opened: string[] = [];
    const area = document.createElement('div');
    document.body.append(area);
    let spec: Parameters<SettingsViews['register']>[1] | null = null;
    let cleanup: void | (() => void);
    const views: SettingsViews = {
      register: (_key, s) => {
        spec = s;
        return () => undefined;
      },
      open: (key) => {
        opened.push(key);
        if (!area.firstChild) {
          const body = document.createElement('div');
          area.append(body);
          cleanup = spec!.render(body, {});
        }
        return 'tab-1';
      },
      close: () => {
        if (typeof cleanup === 'function') cleanup();
        area.replaceChildren();
      },
    };
    const opener = new PreferencesOpener(() => host, modal, () => tabs, () => views);
    const closed = opener.open('Editor');
    document.querySelector<HTMLButtonElement>('.prefs-open-in-tab')!.click();
    await closed;
    await vi.waitFor(() => expect(opened).toEqual(['velk.settings']));
    expect(document.querySelector('.modal-prefs')).toBeNull();
    expect(spec).toMatchObject({ id: 'velk.settings', name: 'Settings', headerless: true, restoreOnReload: false });
    expect(area.querySelector('.prefs-view-host .prefs-tab[aria-selected=true]')!.textContent).toBe('Editor');
    await opener.open('General');
    expect(opened).toEqual(['velk.settings', 'velk.settings']);
    expect(document.querySelector('.modal-prefs')).toBeNull();
    expect(opener.dialog!.currentTabTitle()).toBe('General');
    opener.close();
    expect(area.childElementCount).toBe(0);
    expect(opener.dialog).toBeNull();
    area.remove();
  });

  it('arrow keys move through the tabs and wrap around', () => {
    const dialog = buildPreferencesDialog(makeHost(), tabs);
    document.body.append(dialog.body);
    const buttons = dialog.body.querySelectorAll<HTMLButtonElement>('.prefs-tab');
    buttons[1]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
    expect(dialog.currentTabTitle()).toBe('General');
    expect(document.activeElement).toBe(buttons[0]);
    buttons[0]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true }));
    expect(dialog.currentTabTitle()).toBe('Editor');
    expect([buttons[0]!.tabIndex, buttons[1]!.getAttribute('aria-selected')]).toEqual([-1, 'true']);
    dialog.destroy();
  });

  it('on a narrow window a tab opens as a detail view that Escape leaves', () => {
    const matchMedia = vi.spyOn(window, 'matchMedia').mockImplementation((query: string) => ({ matches: query.includes('max-width: 700px') }) as MediaQueryList);
    const dialog = buildPreferencesDialog(makeHost(), tabs);
    document.body.append(dialog.body);
    expect(dialog.body.classList.contains('prefs-detail')).toBe(false);
    (dialog.body.querySelector('.prefs-tab[data-tab=Editor]') as HTMLButtonElement).click();
    expect(dialog.body.classList.contains('prefs-detail')).toBe(true);
    expect(dialog.body.querySelector('.prefs-detail-title')!.textContent).toBe('Editor');
    const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    window.dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(true);
    expect(dialog.body.classList.contains('prefs-detail')).toBe(false);
    dialog.destroy();
    matchMedia.mockRestore();
  });

  it('a number row clamps, takes the default when emptied and saves and applies', () => {
    const host = makeHost();
    const dialog = buildPreferencesDialog(host, tabs);
    const input = dialog.body.querySelector<HTMLInputElement>('input[data-key=historyLimit]')!;
    const reset = input.parentElement!.querySelector<HTMLButtonElement>('.pref-reset')!;
    expect(reset.disabled).toBe(true);
    input.value = '700';
    input.dispatchEvent(new Event('change'));
    expect(host.prefs.historyLimit).toBe(500);
    expect(reset.disabled).toBe(false);
    expect([host.saved, host.applied]).toEqual([1, 1]);
    input.value = '';
    input.dispatchEvent(new Event('change'));
    expect(host.prefs.historyLimit).toBe(50);
    dialog.destroy();
  });

  it('Vim keys turn on only after the confirmation', async () => {
    const answers = [':q', ' :wq '];
    const host = makeHost({ prompt: vi.fn(async () => answers.shift() ?? null) });
    const dialog = buildPreferencesDialog(host, tabs);
    const box = dialog.body.querySelector<HTMLInputElement>('input[data-key=vimMode]')!;
    box.checked = true;
    box.dispatchEvent(new Event('change'));
    await vi.waitFor(() => expect(host.toast).toHaveBeenCalled());
    expect([host.prefs.vimMode, box.checked]).toEqual([false, false]);
    box.checked = true;
    box.dispatchEvent(new Event('change'));
    await vi.waitFor(() => expect(host.prefs.vimMode).toBe(true));
    expect(box.checked).toBe(true);
    dialog.destroy();
  });

  it('reset to defaults empties the keymap, theme settings and slash commands', async () => {
    const host = makeHost();
    host.prefs.keymap = { 'file.save': 'Mod-Alt-s' };
    host.prefs.themeSettings = { fjord: { 'primary-color#light': '#000000' } };
    host.prefs.slashCommands = [{ id: 'x' } as never];
    host.prefs.historyLimit = 200;
    host.applyKeymap = vi.fn();
    const dialog = buildPreferencesDialog(host, tabs);
    dialog.activateByTitle('General');
    const button = Array.from(dialog.body.querySelectorAll<HTMLButtonElement>('.pref-button.is-danger')).find((b) => b.textContent === 'Reset to defaults…')!;
    button.click();
    await vi.waitFor(() => expect(host.applyKeymap).toHaveBeenCalled());
    expect(host.prefs).toMatchObject({ keymap: {}, themeSettings: {}, slashCommands: [], historyLimit: 50 });
    expect(host.toast).toHaveBeenCalledWith('Preferences were reset. Reopen this dialog to see them.', { kind: 'success' });
    // The open dialog keeps its old controls.
    expect(dialog.body.querySelector<HTMLInputElement>('input[data-key=historyLimit]')!.value).toBe('200');
    dialog.destroy();
  });
});
