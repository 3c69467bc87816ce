// The application's side of the Preferences dialog: its host built from the application
// object, the on-demand loading of the dialog code and the preload when the page is idle.
import { setUiLanguage } from '../i18n/texts';
import type { Invoke } from '../platform/commands';
import type { PlatformFlags } from '../platform/flags';
import { normalizeZoom, type Preferences } from '../prefs';
import type { PrefsDialogHost, ToastLike } from '../prefs';
import type { Workspace } from '../workspace';
import type { PreferencesOpener, SettingsViews } from './open';
import type { ThemePanelHost } from './theme-panel';
import type { ThemeController } from '../themes';
import type { ThemeLibrary } from '../themes';

/** The dialog's view of the theme controller and the theme folder. */
export function themePanelHost(
  controller: ThemeController,
  library: ThemeLibrary,
  doc: Document,
  chooseFiles: (accept: string, multiple: boolean) => Promise<File[]>,
): ThemePanelHost {
  return {
    themes: () => controller.themes,
    currentTheme: () => controller.currentTheme(),
    mode: () => (doc.documentElement.dataset.appearance === 'dark' ? 'dark' : 'light'),
    selectTheme: (id) => controller.selectTheme(id),
    applyThemePreference: (force) => controller.applyThemePreference(force),
    setStyleSettingValue: (id, value) => controller.setStyleSettingValue(id, value),
    resetStyleSettings: (id) => controller.resetStyleSettings(id),
    library,
    chooseFiles,
  };
}

export interface PrefsAppSide {
  document: Document;
  /** The editor area's views, for Preferences opened as a tab; null until they exist. */
  views?(): SettingsViews | null;
  platform: PlatformFlags;
  invoke: Invoke | undefined;
  prefs(): Preferences;
  savePrefs(): void;
  applyPreferences(): void;
  toast: ToastLike;
  confirm(title: string, body: string, confirmLabel: string, danger?: boolean): Promise<boolean>;
  prompt(title: string, label: string, initial: string, options?: { placeholder?: string; confirmLabel?: string; password?: boolean }): Promise<string | null>;
  setAppearance(mode: string): void;
  applyKeymap(): void;
  /** The open workspace, when there is one. */
  openWorkspace?(): Workspace | null;
  /** Extra host members other subsystems provide (themes). */
  extend?(host: PrefsDialogHost): void;
}

export function prefsDialogHost(app: PrefsAppSide): PrefsDialogHost {
  const f = app.platform;
  const host: PrefsDialogHost = {
    document: app.document,
    get prefs() {
      return app.prefs();
    },
    savePrefs: () => app.savePrefs(),
    applyPreferences: () => app.applyPreferences(),
    platform: { mobile: f.isMobileUA, nativeShell: f.isDesktopShell, desktopApp: f.isDesktopApp, windows: f.isWindows, apple: f.isApple },
    invoke: f.isDesktopShell ? app.invoke : undefined,
    storage: app.document.defaultView?.localStorage,
    toast: app.toast,
    confirm: app.confirm,
    prompt: app.prompt,
    setZoom: (factor) => {
      app.prefs().zoom = normalizeZoom(factor);
      app.savePrefs();
      app.applyPreferences();
    },
    setAppearance: (mode) => app.setAppearance(mode),
    applyKeymap: () => app.applyKeymap(),
    openWorkspace: () => app.openWorkspace?.() ?? null,
    switchLanguage: (language) => {
      setUiLanguage(language);
      app.document.defaultView?.location.reload();
    },
  };
  app.extend?.(host);
  return host;
}

/** Loads the dialog code once and keeps the opener. */
export class PreferencesLoader {
  private opener: Promise<PreferencesOpener> | null = null;

  constructor(private readonly app: PrefsAppSide) {}

  private load(): Promise<PreferencesOpener> {
    this.opener ??= Promise.all([import('./open'), import('../ui/modal')]).then(
      ([{ PreferencesOpener, dialogTabs }, { modal }]) =>
        new PreferencesOpener(() => prefsDialogHost(this.app), modal, dialogTabs, () => this.app.views?.() ?? null),
    );
    return this.opener;
  }

  /** Resolves once the dialog is on screen (or switched to the tab). */
  async open(tab?: string): Promise<void> {
    const opener = await this.load();
    void opener.open(tab).catch((error) => console.error('[prefs] dialog failed', error));
  }

  /** Opens Preferences as a tab of the editor area (a dialog where there are no views yet). */
  async openInTab(tab?: string): Promise<void> {
    const opener = await this.load();
    if (!opener.openInTab(tab)) void opener.open(tab).catch((error) => console.error('[prefs] dialog failed', error));
  }

  /** The open dialog's opener, when the code was loaded. */
  async current(): Promise<PreferencesOpener> {
    return this.load();
  }

  /** Loads the code once the page is idle (6 s at the latest), or after 3 s without idle callbacks. */
  preloadWhenIdle(win: Window | null = this.app.document.defaultView): void {
    const idle = (win as (Window & { requestIdleCallback?: (cb: () => void, o?: { timeout: number }) => number }) | null)?.requestIdleCallback;
    const run = () => void this.load().catch((error) => console.warn('[prefs] preload failed', error));
    if (typeof idle === 'function') idle.call(win, run, { timeout: 6000 });
    else setTimeout(run, 3000);
  }
}
