import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ThemeController } from '../themes/controller';
import { ThemeLibrary } from '../themes/library';
import { buildDefaultPreferences } from '../prefs/preferences';
import { prefsDialogHost, themePanelHost } from './app-host';
import { buildPreferencesDialog } from './dialog';
import type { PrefsDialogHost } from '../prefs/pages/host';
import { buildAppearanceTab } from './tab-appearance';

function setup() {
  const prefs = buildDefaultPreferences('en');
  prefs.appearance = 'light';
  const savePrefs = vi.fn();
  const controller = new ThemeController(document, { prefs, savePrefs, english: () => true, confirm: async () => true });
  const library = new ThemeLibrary({
    prefs,
    savePrefs,
    fs: null,
    dataDir: async () => '',
    events: window,
    reloadThemes: () => controller.loadThemes(),
    themes: () => controller.themes,
    selectTheme: (id) => controller.selectTheme(id),
    english: () => true,
    confirm: async () => true,
    toast: () => {},
  });
  controller.applyThemePreference();
  const host: PrefsDialogHost = {
    document,
    prefs,
    savePrefs,
    applyPreferences: () => {},
    platform: { mobile: false, nativeShell: false, desktopApp: false, windows: false, apple: false },
    toast: vi.fn(),
    confirm: async () => true,
    prompt: async () => null,
    setZoom: vi.fn(),
    setAppearance: (mode) => controller.setAppearance(mode),
    themes: themePanelHost(controller, library, document, async () => []),
  };
  const dialog = buildPreferencesDialog(host, [{ title: 'Appearance', build: buildAppearanceTab }]);
  document.body.append(dialog.body);
  return { prefs, dialog, host };
}

describe('theme panel', () => {
  beforeEach(() => document.body.replaceChildren());

  it('a themed colour set on the settings page is stored for light only; Escape returns to the tab', () => {
    const { prefs, dialog } = setup();
    const card = dialog.body.querySelector<HTMLElement>('.theme-card[data-theme-id=mistleaf]')!;
    card.querySelector<HTMLButtonElement>('.theme-settings-badge')!.click();
    const page = dialog.body.querySelector<HTMLElement>('.prefs-page')!;
    expect(page.hidden).toBe(false);
    expect(dialog.body.querySelector<HTMLElement>('section[data-tab=Appearance]')!.hidden).toBe(true);
    expect(page.textContent).toContain('3 settings · changes apply immediately');
    const accentRow = [...page.querySelectorAll('.pref-row')].find((r) => r.textContent?.includes('Accent color'))!;
    const [lightField] = accentRow.querySelectorAll<HTMLInputElement>('input[type=text]');
    lightField!.value = '#112233';
    lightField!.dispatchEvent(new Event('change'));
    expect(prefs.themeSettings.mistleaf).toEqual({ 'primary-color#light': '#112233' });
    expect(document.body.style.getPropertyValue('--primary-color')).toBe('#112233');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    expect(page.hidden).toBe(true);
    expect(dialog.currentTabTitle()).toBe('Appearance');
    expect(dialog.body.querySelector<HTMLElement>('section[data-tab=Appearance]')!.hidden).toBe(false);
    dialog.destroy();
  });

  it('a colour override is kept per theme and mode and reset as a whole', () => {
    const { prefs, dialog } = setup();
    const well = dialog.body.querySelector<HTMLInputElement>('input[data-color-var="--bg-color"]')!;
    well.value = '#abcdef';
    well.dispatchEvent(new Event('input'));
    expect(prefs.themeColors).toEqual({ mistleaf: { light: { '--bg-color': '#abcdef' } } });
    expect(document.documentElement.style.getPropertyValue('--bg-color')).toBe('#abcdef');
    const reset = [...dialog.body.querySelectorAll<HTMLButtonElement>('.pref-button')].find((b) => b.textContent === 'Reset colors')!;
    reset.click();
    expect(prefs.themeColors).toEqual({});
    expect(document.documentElement.style.getPropertyValue('--bg-color')).toBe('');
    dialog.destroy();
  });

  it('zoom goes through setZoom as a factor, which the application normalises (1.25 → 1.3)', () => {
    const { dialog, host } = setup();
    const range = dialog.body.querySelector<HTMLInputElement>('input[type=range]')!;
    range.value = '125';
    range.dispatchEvent(new Event('input'));
    expect(host.setZoom).toHaveBeenCalledWith(1.25);
    dialog.destroy();

    const prefs = buildDefaultPreferences('en');
    const applied = vi.fn();
    const appHost = prefsDialogHost({
      document,
      platform: { isMobileUA: false, isDesktopShell: false, isDesktopApp: false, isWindows: false, isApple: false } as never,
      invoke: undefined,
      prefs: () => prefs,
      savePrefs: () => {},
      applyPreferences: applied,
      toast: () => {},
      confirm: async () => true,
      prompt: async () => null,
      setAppearance: () => {},
      applyKeymap: () => {},
    });
    appHost.setZoom(1.25);
    expect(prefs.zoom).toBe(1.3);
    appHost.setZoom(9);
    expect(prefs.zoom).toBe(2);
    expect(applied).toHaveBeenCalledTimes(2);
  });
});
