// The prefs folder's public surface: what other folders use of it.
export { cleanFontStack, DEFAULT_FONT_SIZE, LINE_WIDTHS, PreferenceStore } from './apply';
export { EARLY_STATE_KEY, earlyBuiltinEnabled } from './builtin-switches';
export { type ApplyHost, type KeyValueStorage } from './host';
export { effectiveKey, effectiveKeys, keyFromEvent, keymapKeys, normalizeKey, writeCommandKeys } from './keymap';
export { type PickableCommand } from './pages/command-picker';
export { type HotkeyCommand, type PrefsDialogHost, type ToastLike } from './pages/host';
export {
  acceleratorFromKey,
  acceleratorLabel,
  canonicalTabTitle,
  fixedNotePathEntry,
  frontMatterKeyEntry,
  normalizeExcludedFormats,
  startTabIndex,
  vimConfirmed,
} from './pages/normalize';
export {
  type Choice,
  commit,
  group,
  note,
  numberRow,
  row,
  segment,
  segmentRow,
  selectRow,
  showWhile,
  switchRow,
  text,
  textRow,
  whileShown,
} from './pages/rows';
export { SlashSettingsPage } from './pages/slash-page';
export { ToolbarSettingsPage } from './pages/toolbar-page';
export {
  buildDefaultPreferences,
  defaultPreferences,
  loadPreferences,
  normalizeZoom,
  type PanelPlacement,
  type PdfMargins,
  type Preferences,
  THEME_COLOR_VARS,
} from './preferences';
export { findSlashTrigger, normalizeSlashTrigger, type SlashCommand } from './slash';
export { toggleToolbarRow, type ToolbarItem, type ToolbarProfile, type ToolbarRowName } from './toolbar-profiles';
