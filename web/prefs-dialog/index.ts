// The prefs-dialog folder's public surface: what other folders use of it.
export { PreferencesLoader, themePanelHost } from './app-host';
export { type ThemePanelHost } from './theme-panel';
