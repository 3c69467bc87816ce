// The theme subsystem's public face.
export { adaptTheme } from './adapt';
export { obsidianBridgeCss } from './bridge';
export { BUILTIN_THEMES, DEFAULT_THEME_ID } from './builtin';
export { currentTheme, preferredMode } from './choice';
export { ThemeController, type ThemeControllerHost } from './controller';
export { baseCss, caretBlinkRate, exportCss, supportsMode, themeModes, themeSwatch, ThemeEngine, type ThemeSwatch } from './engine';
export { themeFileName } from './theme-id';
export { modeCss, themeDisplayName, type ThemeMode, type ThemeRecord } from './theme-record';
export { appThemeLibrary, THEME_FILE_TYPES, themeMembers } from './app-library';
export { parseColor, toHex } from './colors';
export { djb2 } from './folder';
export { ThemeLibrary } from './library';
export { applyStyleSettings, settingCounts, settingItems, type StyleItem } from './style-settings';
