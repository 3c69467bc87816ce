// Themes from the market where there is no theme folder: the theme is kept among the themes
// imported into the application's storage, with the same backup and install record as a
// folder install.
import type { ThemeIndexEntry } from '../../plugins';
import { cleanThemeCss } from '../css-tools';
import { IMPORTED_THEMES_KEY, readImportedThemes } from '../library';
import type { ThemeRecord } from '../theme-record';
import {
  installRecord, marketThemeId, marketThemeName, readInstalledThemes, themeBackupKey, themeTexts, THEME_INSTALLED_KEY,
  type ThemeInstallDeps, type ThemePackage,
} from './theme-market';

export type StorageInstallDeps = Pick<ThemeInstallDeps, 'kv' | 'reload' | 'now'>;

const textOf = (value: unknown) => (typeof value === 'string' && value.trim() ? value : undefined);

/** The stored theme record of a downloaded package. */
export function storedThemeOf(id: string, pkg: ThemePackage): ThemeRecord {
  const m = pkg.manifest;
  const name = textOf(m.name) ?? id;
  const theme: ThemeRecord = { id, name, nameEn: textOf(m.nameEn) ?? name, css: cleanThemeCss(pkg.files['theme.css'] ?? ''), builtin: false };
  const dark = pkg.files['theme-dark.css'];
  const light = pkg.files['theme-light.css'];
  const extra = pkg.files['export.css'];
  if (dark) theme.darkCss = cleanThemeCss(dark);
  if (light) theme.lightCss = cleanThemeCss(light);
  if (extra) theme.exportExtra = extra;
  if (Array.isArray(m.modes)) {
    const modes = m.modes.filter((x): x is 'light' | 'dark' => x === 'light' || x === 'dark');
    if (modes.length) theme.modes = modes;
  }
  return theme;
}

/** Stores a downloaded theme; on any failure the previous stored theme is put back. */
export async function installThemeToStorage(deps: StorageInstallDeps, entry: ThemeIndexEntry, pkg: ThemePackage): Promise<{ id: string; updated: boolean }> {
  const name = marketThemeName(entry.id);
  if (!name) throw new Error(themeTexts.badId(entry.id));
  const id = marketThemeId(name);
  const now = (deps.now ?? Date.now)();
  const stored = await deps.kv.get(IMPORTED_THEMES_KEY);
  const list = readImportedThemes(stored);
  const before = list.find((t) => t.id === id) ?? null;
  const installed = await readInstalledThemes(deps.kv);
  const previous = installed[id];
  if (before) await deps.kv.set(themeBackupKey(id), { theme: before, record: previous ?? null, savedAt: now });
  try {
    await deps.kv.set(IMPORTED_THEMES_KEY, [...list.filter((t) => t.id !== id), storedThemeOf(id, pkg)]);
    const themes = await deps.reload();
    if (!themes.some((t) => t.id === id)) throw new Error(themeTexts.unreadable());
    const record = installRecord({ id, name, entry, pkg, previous, now });
    await deps.kv.set(THEME_INSTALLED_KEY, { ...installed, [id]: record });
    return { id, updated: before !== null };
  } catch (error) {
    await deps.kv.set(IMPORTED_THEMES_KEY, stored === undefined ? [] : stored).catch(() => undefined);
    await deps.reload().catch(() => undefined);
    throw error;
  }
}
