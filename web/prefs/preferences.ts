// The preference record: one table states every key once (its type through
// its default, its clamp or normalisation, and its one-time migration); the
// defaults, the loader and the record's type all come from it. The record is
// stored whole as JSON in local storage.

import { isPlainObject } from '../platform/decode';
import { isNativeShell } from '../platform/ipc';
import type { KeyValueStorage, LoadEnvironment } from './host';
import { uiLanguage, type UiLanguage } from '../i18n/texts';
import { normalizeSlashCommands, normalizeSlashTrigger, type SlashCommand } from './slash';
import { normalizeToolbarProfile, type ToolbarProfile } from './toolbar-profiles';
import {
  forceOneOf,
  normalizeNotePath,
  normalizePdfMargins,
  normalizePinnedTabs,
  normalizeZoom,
  placeSidePanels,
  type PanelPlacement,
  type PdfMargins,
} from './normalize';
import {
  addMissingHeadingMenu,
  addOutlineTools,
  MarkerStore,
  mergeOutlineRailState,
  MIGRATION_MARKERS,
  removeMindmapButtons,
  RETIRED_THEMES,
} from './migrations';

export { normalizeNotePath, normalizePdfMargins, normalizeZoom, type PanelPlacement, type PdfMargins } from './normalize';
export { MIGRATION_MARKERS } from './migrations';

export const PREFERENCES_STORAGE_KEY = 'velk.preferences';

/** The five colour variables a user may override per theme. */
export const THEME_COLOR_VARS = [
  '--bg-color',
  '--text-color',
  '--primary-color',
  '--side-bar-bg-color',
  '--select-text-bg-color',
] as const;

export type KeymapValue = string | string[] | null;

export interface RightPanelLayout {
  ratio?: unknown;
  regions?: unknown;
  [field: string]: unknown;
}

/** What a key's rules see while the record loads. */
interface LoadContext {
  /** The stored record as read (legacy keys included). */
  readonly stored: Record<string, unknown>;
  /** The record so far: keys above the current one are final, the rest hold defaults. */
  readonly prefs: Record<string, unknown>;
  /** A fresh defaults record. */
  readonly defaults: Readonly<Record<string, unknown>>;
  readonly markers: MarkerStore;
  readonly storage: KeyValueStorage | undefined;
  readonly hasNativeBridge: boolean;
  /** Asks for the finished record to be written back once the load ends. */
  requestSave(): void;
}

interface PreferenceSpec<T> {
  /** The default; a function builds a fresh one (per interface language where it matters). */
  readonly default: T | ((language: UiLanguage) => T);
  /** Whether a stored value is taken; by default, when it has the default's JSON kind. */
  readonly accepts?: (stored: unknown) => boolean;
  /** Clamp, normalise and migrate the taken value (or the default); runs in table order. */
  readonly load?: (value: T, ctx: LoadContext) => T;
}

const key = <T,>(spec: PreferenceSpec<T>): PreferenceSpec<T> => spec;
const oneOf = <T extends string>(allowed: readonly T[], fallback: T) => (value: string): string => forceOneOf(value, allowed, fallback);
/** A one-time migration of this key, then its normalisation. */
const once =
  <T,>(marker: string, migrate: (value: T, ctx: LoadContext) => T, then?: (value: T, ctx: LoadContext) => T) =>
  (value: T, ctx: LoadContext): T => {
    let result = value;
    ctx.markers.once(marker, () => {
      result = migrate(result, ctx);
    });
    return then ? then(result, ctx) : result;
  };
/** The stored value when its kind is the default's, else the default. */
function storedOr<T>(ctx: LoadContext, name: string): T {
  const value = ctx.stored[name];
  const fallback = ctx.defaults[name];
  return (value !== undefined && kindOf(value) === kindOf(fallback) ? value : fallback) as T;
}
/** The legacy "current workspace" inbox mode empties the chosen inbox workspace. */
const inboxWorkspace = (value: string, ctx: LoadContext): string => (ctx.stored.inboxMode === 'current' ? '' : value);
const TREE_HIDDEN_TYPES = ['image', 'pdf', 'office', 'html'];

/** Every preference, in the order the stored record lists them. */
export const PREFERENCE_TABLE = {
  // Appearance and typography
  theme: key({
    default: 'mistleaf',
    // The web build's first load starts on its own default theme; retired themes are renamed.
    load: once<string>(MIGRATION_MARKERS.webTheme, (v, c) => (c.hasNativeBridge ? v : 'fjord'), (v) => RETIRED_THEMES[v] ?? v),
  }),
  themeFolder: key({ default: '' }),
  appearance: key({ default: 'auto' }),
  fontSize: key({ default: 16 }),
  bodyFont: key({ default: '' }),
  codeFont: key({ default: '' }),
  uiFont: key({ default: '' }),
  lineWidth: key({ default: 'normal' }),
  // 0 follows the theme; the old fixed 1.6 becomes that once.
  lineHeight: key({ default: 0, load: once<number>(MIGRATION_MARKERS.lineHeight, (v) => (v === 1.6 ? 0 : v)) }),
  zoom: key({ default: 1, load: normalizeZoom }),
  firstLineIndent: key({ default: false }),
  customCss: key({ default: '' }),
  themeSettings: key<Record<string, Record<string, unknown>>>({ default: {} }),
  themeColors: key<Record<string, Record<string, Record<string, string>>>>({ default: {} }),

  // Editor
  linkPreviewMode: key({ default: 'ctrl', load: oneOf(['ctrl', 'off'], 'ctrl') }),
  spellcheck: key({ default: (language: UiLanguage) => language === 'en' }),
  autoPairBrackets: key({ default: true }),
  autoPairMarkdown: key({ default: true }),
  codeBlockLineNumbers: key({ default: false }),
  showLineNumbers: key({ default: false }),
  codeBlockWrap: key({ default: true }),
  headingEnterList: key({ default: false }),
  pasteTidy: key({ default: true }),
  blockHandle: key({ default: false }),
  blockHandleDrag: key({ default: false }),
  marqueeSelection: key({ default: false }),
  headingMarkers: key({ default: false }),
  inlineTitle: key({ default: true, load: once<boolean>(MIGRATION_MARKERS.inlineTitle, () => true) }),
  inlineTitleMeta: key({ default: false }),
  blockMenuRecent: key<unknown[]>({ default: [] }),
  slashTrigger: key({ default: '/', load: normalizeSlashTrigger }),
  slashCommands: key<SlashCommand[]>({ default: [], load: (v, c) => normalizeSlashCommands(v, c.prefs.slashTrigger as string) }),
  tabSize: key({ default: 2 }),
  focusMode: key({ default: false }),
  viewMode: key({ default: 'live', load: oneOf(['source', 'live'], 'live') }),
  readingMode: key({ default: false }),
  readingHideImages: key({ default: false }),
  typewriterMode: key({ default: false }),
  highlightActiveLine: key({ default: false }),
  vimMode: key({ default: false }),
  typewriterLine: key({ default: 50 }),
  insertDateFormat: key({ default: 'YYYY-MM-DD' }),
  insertTimeFormat: key({ default: 'HH:mm' }),
  propertiesCollapsed: key({ default: true, load: once<boolean>(MIGRATION_MARKERS.properties, () => true) }),
  propertiesHidden: key({ default: false }),
  showFormatBar: key({ default: 'auto' }),
  // "scroll" holds only when the user chose it (the record then says so).
  tableOverflow: key({
    default: 'wrap',
    load: (v, c) => {
      if (v !== 'scroll') return v;
      if (c.stored.tableOverflowExplicit !== true) return 'wrap';
      c.prefs.tableOverflowExplicit = true;
      return v;
    },
  }),
  diagramEngine: key({ default: 'zeva' }),
  // The retired floating outline becomes the icon rail once.
  outlineCollapsed: key({
    default: 'auto',
    load: (v, c) => {
      let value = forceOneOf(v, ['auto', 'rail', 'icon'], 'auto');
      if ('outlineStyle' in c.stored) {
        if (c.stored.outlineStyle === 'floating' && !c.markers.has(MIGRATION_MARKERS.outlineMerged)) {
          value = 'icon';
          mergeOutlineRailState(c.storage);
          c.requestSave();
        }
        c.markers.set(MIGRATION_MARKERS.outlineMerged);
      }
      return value;
    },
  }),
  outlinePosition: key({ default: 'left' }),
  outlineTickLength: key({ default: 'uniform' }),
  outlineHover: key({ default: 'tip', load: oneOf(['tip', 'panel'], 'tip') }),
  outlineWrapTitles: key({ default: true }),
  linkFormat: key({ default: 'markdown' }),

  // Documents, history and start
  autoSave: key({ default: true }),
  historyLimit: key({ default: 50 }),
  historyDays: key({ default: 7 }),
  restoreSession: key({ default: true }),
  startupView: key({ default: 'session', load: oneOf(['session', 'dashboard'], 'session') }),
  startupDashboardPath: key({ default: '', load: normalizeNotePath }),
  blankView: key({ default: 'default', load: oneOf(['default', 'dashboard'], 'default') }),
  blankDashboardPath: key({ default: '', load: normalizeNotePath }),
  externalChange: key({ default: 'ask' }),
  pinnedTabs: key<Record<string, string[]>>({ default: {}, load: normalizePinnedTabs }),
  mobileReaderPageTurn: key({ default: true }),

  // File tree, sidebar and status bar
  showStatusBar: key({ default: true }),
  statusbarPath: key({ default: false }),
  statusbarUnresolved: key({ default: true }),
  statusbarLayout: key({ default: 'full', load: oneOf(['full', 'editor'], 'editor') }),
  sidebarVisible: key({ default: true }),
  sidebarTab: key({ default: 'files' }),
  // Placed from the stored placement, else from the older visibility flags below.
  sidebarPanelPlacement: key<{ outline: PanelPlacement; recent: PanelPlacement }>({
    default: { outline: 'right', recent: 'left' },
    load: (_v, c) =>
      placeSidePanels(
        c.stored.sidebarPanelPlacement,
        { outlineVisible: storedOr(c, 'sidebarOutlineVisible'), recentVisible: storedOr(c, 'sidebarRecentVisible') },
        c.stored.rightPanelLayout,
      ),
  }),
  sidebarOutlineVisible: key({ default: false, load: (_v, c) => placement(c).outline === 'left' }),
  sidebarRecentVisible: key({ default: true, load: (_v, c) => placement(c).recent === 'left' }),
  showFileCounts: key({ default: false }),
  folderContextMenu: key({ default: true }),
  treeHiddenTypes: key<string[]>({ default: [], load: (v) => v.filter((t) => TREE_HIDDEN_TYPES.includes(t)) }),
  fileSort: key({ default: 'name' }),
  // Without a stored direction, names sort A to Z and dates newest first.
  fileSortDirection: key({
    default: 'asc',
    load: (v, c) => (c.stored.fileSortDirection === 'asc' || c.stored.fileSortDirection === 'desc' ? v : c.prefs.fileSort === 'name' ? 'asc' : 'desc'),
  }),
  folderOrder: key({ default: 'auto', load: oneOf(['auto', 'manual'], 'auto') }),
  sidebarSplit: key({ default: false }),
  fileListSubfolders: key({ default: false }),
  nameFields: key({ default: 'title' }),
  treeNameMode: key({ default: 'filename', load: oneOf(['filename', 'title', 'both'], 'filename') }),
  syncTitleOnRename: key({ default: true }),
  treeWrapNames: key({ default: true }),
  htmlOpenWith: key({ default: 'preview', load: oneOf(['preview', 'system'], 'preview') }),
  attachmentInsert: key({ default: 'ask' }),
  rightPanel: key({ default: false, load: once<boolean>(MIGRATION_MARKERS.rightPanel, () => false) }),
  // The backlinks tab left the right panel.
  rightPanelTab: key({ default: 'calendar', load: (v) => (v === '' || v === 'backlinks' ? 'calendar' : v) }),
  rightPanelWidth: key({ default: 260, load: (v) => (!Number.isFinite(v) || v < 120 ? 260 : v) }),
  rightPanelLayout: key<RightPanelLayout | null>({ default: null, accepts: (v) => v === null || isPlainObject(v) }),
  outlinePanel: key({ default: false }),

  // Images
  imageInsert: key({ default: 'assets' }),
  imageFolder: key({ default: './assets' }),
  imageOptimize: key({ default: 'auto' }),
  imageQuality: key({ default: 82 }),
  imageMaxEdge: key({ default: 2560 }),
  imageOptimizeExclude: key({ default: 'tiff, gif' }),
  imageRename: key({ default: 'keep' }),
  imageRenameTemplate: key({ default: '{date}-{name}' }),
  imageCustomWidth: key({ default: 0 }),
  imageFrontMatterKey: key({ default: '' }),

  // Reading statistics
  readingSpeed: key({ default: 230 }),

  // Export and print
  pdfPageSize: key({ default: 'A4' }),
  pdfMargin: key({ default: 18 }),
  pdfMargins: key<PdfMargins>({
    default: { top: 18, right: 18, bottom: 18, left: 18 },
    load: (v, c) => normalizePdfMargins(v, c.prefs.pdfMargin),
  }),
  pdfTheme: key({ default: '' }),
  pdfAuthor: key({ default: '' }),
  pdfHeader: key({ default: '' }),
  pdfFooter: key({ default: '' }),
  pdfPageBreakH1: key({ default: false }),
  pdfYamlOverride: key({ default: false }),
  pdfExtraHtml: key({ default: '' }),
  pdfOpenAfterExport: key({ default: false }),
  exportIncludeTheme: key({ default: true }),
  exportHeadingNumbers: key({ default: false }),
  imageExportWidth: key({ default: 920 }),
  imageExportWatermark: key({ default: true }),
  docxLinkMode: key({ default: 'relative' }),
  exportTemplate: key({ default: 'default' }),
  exportTemplatePdf: key({ default: '' }),
  exportTemplateDocx: key({ default: '' }),
  templateAgency: key({ default: '' }),
  templateDocNumber: key({ default: '' }),

  // Toolbars
  toolbar: key<ToolbarProfile>({
    default: () => normalizeToolbarProfile(undefined, false, 'default'),
    load: (v) => normalizeToolbarProfile(v, false, 'default'),
  }),
  toolbarMobile: key<ToolbarProfile>({
    default: () => normalizeToolbarProfile(undefined, true, 'default'),
    load: (v, c) => {
      const profile = normalizeToolbarProfile(v, true, 'default');
      c.markers.once(MIGRATION_MARKERS.mobileFollowing, () => {
        profile.following.enabled = false;
      });
      return profile;
    },
  }),
  toolbarOutline: key<ToolbarProfile>({
    default: () => normalizeToolbarProfile(undefined, false, 'outline'),
    load: (v) => normalizeToolbarProfile(v, false, 'outline'),
  }),
  // The outline toolbars' one-time changes touch both profiles, so they run with the second.
  toolbarOutlineMobile: key<ToolbarProfile>({
    default: () => normalizeToolbarProfile(undefined, true, 'outline'),
    load: (v, c) => {
      const profiles = [c.prefs.toolbarOutline as ToolbarProfile, normalizeToolbarProfile(v, true, 'outline')] as const;
      if (c.markers.once(MIGRATION_MARKERS.outlineHeading, () => addMissingHeadingMenu(profiles))) c.requestSave();
      if (c.markers.once(MIGRATION_MARKERS.outlineTools, () => addOutlineTools(profiles))) c.requestSave();
      if (c.markers.once(MIGRATION_MARKERS.mindmapTitlebar, () => removeMindmapButtons(profiles))) c.requestSave();
      return profiles[1];
    },
  }),

  // Plugins and downloads
  plugins: key({ default: false }),
  pluginStatusItems: key<Record<string, unknown>>({ default: {} }),
  perfWatchdog: key({ default: true }),
  pluginIndexes: key<unknown[]>({ default: [] }),
  pluginFolder: key({ default: '' }),
  pluginViewMode: key({ default: 'auto' }),
  downloadSource: key({ default: 'auto' }),
  customMirror: key({ default: '' }),

  // Updates, privacy, shell
  autoCheckUpdates: key({ default: true }),
  autoDownloadUpdates: key({ default: true }),
  lastUpdateCheck: key({ default: 0 }),
  privacyStartupReport: key({ default: false }),
  privacyUsageStats: key({ default: true }),
  mcpManifest: key({ default: false }),
  uriWrite: key({ default: false }),
  captureShortcut: key({ default: '' }),
  summonShortcut: key({ default: '' }),
  captureTaskMode: key({ default: false }),
  runInBackground: key({ default: false }),

  // Keymap
  keymap: key<Record<string, KeymapValue>>({ default: {} }),

  // Daily notes, sharing and inbox
  dailyFolder: key({ default: 'Daily' }),
  dailyFormat: key({ default: 'YYYY-MM-DD' }),
  dailyMode: key({ default: 'outline' }),
  shareTarget: key({ default: 'daily' }),
  dailyTemplate: key({ default: '' }),
  inboxWorkspaceId: key({ default: '', load: inboxWorkspace }),
  inboxWorkspaceRef: key({ default: '', load: inboxWorkspace }),
  inboxWorkspaceName: key({ default: '', load: (v, c) => [...inboxWorkspace(v, c).trim()].slice(0, 120).join('') }),
  inboxWorkspaceKind: key({
    default: '',
    load: (v, c) => forceOneOf(inboxWorkspace(v, c), ['library', 'desktop', 'saf', 'browser', ''], ''),
  }),
  inboxNoteMode: key({ default: 'daily', load: oneOf(['daily', 'fixed'], 'daily') }),
  inboxNotePath: key({ default: '收集箱.md', load: (v) => normalizeNotePath(v) || '收集箱.md' }),

  // Calendar
  calendarWeekStart: key({ default: 'monday' }),
  calendarShowWeekNumbers: key({ default: false }),
  calendarShowLunar: key({ default: true }),
};

type SpecValue<S> = S extends PreferenceSpec<infer T> ? T : never;
type Table = typeof PREFERENCE_TABLE;

export type PreferenceKey = keyof Table;

export type Preferences = { [K in PreferenceKey]: SpecValue<Table[K]> } & {
  /** Only in stored records: the user chose the wide-table mode "scroll". */
  tableOverflowExplicit?: boolean;
};

const TABLE_ENTRIES = Object.entries(PREFERENCE_TABLE) as Array<[PreferenceKey, PreferenceSpec<unknown>]>;

function defaultOf(spec: PreferenceSpec<unknown>, language: UiLanguage): unknown {
  return typeof spec.default === 'function' ? (spec.default as (language: UiLanguage) => unknown)(language) : structuredClone(spec.default);
}

/** A fresh defaults record for an interface language. */
export function buildDefaultPreferences(language: UiLanguage): Preferences {
  const record: Record<string, unknown> = {};
  for (const [name, spec] of TABLE_ENTRIES) record[name] = defaultOf(spec, language);
  return record as Preferences;
}

/** The defaults of this page load (the `spellcheck` default follows its language). */
export const defaultPreferences: Readonly<Preferences> = buildDefaultPreferences(uiLanguage());

// ---------------------------------------------------------------------------
// Loading

/** The kind of a JSON value, with arrays, null and objects told apart. */
function kindOf(v: unknown): string {
  if (v === null) return 'null';
  if (Array.isArray(v)) return 'array';
  return typeof v;
}

function placement(ctx: LoadContext): { outline: PanelPlacement; recent: PanelPlacement } {
  return ctx.prefs.sidebarPanelPlacement as { outline: PanelPlacement; recent: PanelPlacement };
}

function defaultStorage(): KeyValueStorage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

function readStored(storage: KeyValueStorage | undefined): Record<string, unknown> {
  const text = storage?.getItem(PREFERENCES_STORAGE_KEY) ?? null;
  if (text === null) return {};
  const parsed: unknown = JSON.parse(text);
  return isPlainObject(parsed) ? parsed : {};
}

/**
 * Loads the record: per key in table order, the stored value when it is of
 * the right kind (else the default), then the key's normalisation and
 * one-time migration. Never fails.
 */
export function loadPreferences(env: LoadEnvironment = {}): Preferences {
  const storage = env.storage ?? defaultStorage();
  const language = env.language ?? uiLanguage();
  const hasNativeBridge = env.hasNativeBridge ?? isNativeShell();
  try {
    return loadFrom(storage, language, hasNativeBridge);
  } catch {
    return buildDefaultPreferences(language);
  }
}

function loadFrom(storage: KeyValueStorage | undefined, language: UiLanguage, hasNativeBridge: boolean): Preferences {
  const stored = readStored(storage);
  const defaults = buildDefaultPreferences(language) as unknown as Record<string, unknown>;
  // Every key is present from the start, so the saved record keeps the table's order.
  const prefs = buildDefaultPreferences(language);
  const record = prefs as unknown as Record<string, unknown>;
  let saveWanted = false;
  const ctx: LoadContext = {
    stored,
    prefs: record,
    defaults,
    markers: new MarkerStore(storage),
    storage,
    hasNativeBridge,
    requestSave: () => {
      saveWanted = true;
    },
  };
  for (const [name, spec] of TABLE_ENTRIES) {
    const value = stored[name];
    const accepts = spec.accepts ?? ((v: unknown) => kindOf(v) === kindOf(defaults[name]));
    if (value !== undefined && accepts(value)) record[name] = structuredClone(value);
    if (spec.load) record[name] = spec.load(record[name], ctx);
  }
  // Written once the whole record is loaded, so the stored copy loads the same again.
  if (saveWanted) savePreferences(prefs, storage);
  return prefs;
}

/** Writes the whole record; a storage failure is ignored. */
export function savePreferences(prefs: Preferences, storage: KeyValueStorage | undefined = defaultStorage()): void {
  try {
    storage?.setItem(PREFERENCES_STORAGE_KEY, JSON.stringify(prefs));
  } catch {
    // The live record keeps the change until the page reloads.
  }
}
