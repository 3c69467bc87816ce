// A small Preferences host for the tab tests: default preferences, recorded toasts, and
// confirmations that say yes.
import { vi } from 'vitest';
import { buildDefaultPreferences } from '../prefs/preferences';
import type { PrefsDialogHost } from '../prefs/pages/host';

export function prefsTestHost(overrides: Partial<PrefsDialogHost> = {}): PrefsDialogHost {
  return {
    document,
    prefs: buildDefaultPreferences('en'),
    savePrefs: vi.fn(),
    applyPreferences: vi.fn(),
    platform: { mobile: false, nativeShell: true, desktopApp: true, windows: false, apple: false },
    toast: vi.fn(),
    confirm: vi.fn(async () => true),
    prompt: vi.fn(async () => null),
    setZoom: vi.fn(),
    setAppearance: vi.fn(),
    ...overrides,
  };
}
