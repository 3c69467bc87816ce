// The preference record: defaults, typed loading with one-time migrations,
// and saving. The record is stored whole as JSON in local storage.

import { isPlainObject } from '../platform/decode';
import { isNativeShell } from '../platform/ipc';
import type { KeyValueStorage, LoadEnvironment } from './host';
import { uiLanguage, type UiLanguage } from '../i18n/texts';
import { normalizeSlashCommands, normalizeSlashTrigger, type SlashCommand } from './slash';
import {
  headingSubmenuItem,
  normalizeToolbarProfile,
  removeCommandEverywhere,
  rowHasCommand,
  type ToolbarItem,
  type ToolbarProfile,
} from './toolbar-profiles';

export const PREFERENCES_STORAGE_KEY = 'velk.preferences';

/** The five colour variables a user may override per theme. */
export const THEME_COLOR_VARS = [
  '--bg-color',
  '--text-color',
  '--primary-color',
  '--side-bar-bg-color',
  '--select-text-bg-color',
] as const;

export type PanelPlacement = 'left' | 'right' | 'hidden';
export type KeymapValue = string | string[] | null;

export interface PdfMargins {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export interface RightPanelLayout {
  ratio?: unknown;
  regions?: unknown;
  [field: string]: unknown;
}

export interface Preferences {
  // Appearance and typography
  theme: string;
  themeFolder: string;
  appearance: string;
  fontSize: number;
  bodyFont: string;
  codeFont: string;
  uiFont: string;
  lineWidth: string;
  lineHeight: number;
  zoom: number;
  firstLineIndent: boolean;
  customCss: string;
  themeSettings: Record<string, Record<string, unknown>>;
  themeColors: Record<string, Record<string, Record<string, string>>>;
  // Editor
  linkPreviewMode: string;
  spellcheck: boolean;
  autoPairBrackets: boolean;
  autoPairMarkdown: boolean;
  codeBlockLineNumbers: boolean;
  showLineNumbers: boolean;
  codeBlockWrap: boolean;
  headingEnterList: boolean;
  pasteTidy: boolean;
  blockHandle: boolean;
  blockHandleDrag: boolean;
  marqueeSelection: boolean;
  headingMarkers: boolean;
  inlineTitle: boolean;
  inlineTitleMeta: boolean;
  blockMenuRecent: unknown[];
  slashTrigger: string;
  slashCommands: SlashCommand[];
  tabSize: number;
  focusMode: boolean;
  viewMode: string;
  readingMode: boolean;
  readingHideImages: boolean;
  typewriterMode: boolean;
  highlightActiveLine: boolean;
  vimMode: boolean;
  typewriterLine: number;
  insertDateFormat: string;
  insertTimeFormat: string;
  propertiesCollapsed: boolean;
  propertiesHidden: boolean;
  showFormatBar: string;
  tableOverflow: string;
  diagramEngine: string;
  outlineCollapsed: string;
  outlinePosition: string;
  outlineTickLength: string;
  outlineHover: string;
  outlineWrapTitles: boolean;
  linkFormat: string;
  // Documents, history and start
  autoSave: boolean;
  historyLimit: number;
  historyDays: number;
  restoreSession: boolean;
  startupView: string;
  startupDashboardPath: string;
  blankView: string;
  blankDashboardPath: string;
  externalChange: string;
  pinnedTabs: Record<string, string[]>;
  mobileReaderPageTurn: boolean;
  // File tree, sidebar and status bar
  showStatusBar: boolean;
  statusbarPath: boolean;
  statusbarUnresolved: boolean;
  statusbarLayout: string;
  sidebarVisible: boolean;
  sidebarTab: string;
  sidebarPanelPlacement: { outline: PanelPlacement; recent: PanelPlacement };
  sidebarOutlineVisible: boolean;
  sidebarRecentVisible: boolean;
  showFileCounts: boolean;
  folderContextMenu: boolean;
  treeHiddenTypes: string[];
  fileSort: string;
  fileSortDirection: string;
  folderOrder: string;
  sidebarSplit: boolean;
  fileListSubfolders: boolean;
  nameFields: string;
  treeNameMode: string;
  syncTitleOnRename: boolean;
  treeWrapNames: boolean;
  htmlOpenWith: string;
  attachmentInsert: string;
  rightPanel: boolean;
  rightPanelTab: string;
  rightPanelWidth: number;
  rightPanelLayout: RightPanelLayout | null;
  outlinePanel: boolean;
  // Images
  imageInsert: string;
  imageFolder: string;
  imageOptimize: string;
  imageQuality: number;
  imageMaxEdge: number;
  imageOptimizeExclude: string;
  imageRename: string;
  imageRenameTemplate: string;
  imageCustomWidth: number;
  imageFrontMatterKey: string;
  // Reading statistics
  readingSpeed: number;
  // Export and print
  pdfPageSize: string;
  pdfMargin: number;
  pdfMargins: PdfMargins;
  pdfTheme: string;
  pdfAuthor: string;
  pdfHeader: string;
  pdfFooter: string;
  pdfPageBreakH1: boolean;
  pdfYamlOverride: boolean;
  pdfExtraHtml: string;
  pdfOpenAfterExport: boolean;
  exportIncludeTheme: boolean;
  exportHeadingNumbers: boolean;
  imageExportWidth: number;
  imageExportWatermark: boolean;
  docxLinkMode: string;
  exportTemplate: string;
  exportTemplatePdf: string;
  exportTemplateDocx: string;
  templateAgency: string;
  templateDocNumber: string;
  // Toolbars
  toolbar: ToolbarProfile;
  toolbarMobile: ToolbarProfile;
  toolbarOutline: ToolbarProfile;
  toolbarOutlineMobile: ToolbarProfile;
  // Plugins and downloads
  plugins: boolean;
  pluginStatusItems: Record<string, unknown>;
  perfWatchdog: boolean;
  pluginIndexes: unknown[];
  pluginFolder: string;
  pluginViewMode: string;
  downloadSource: string;
  customMirror: string;
  // Updates, privacy, shell
  autoCheckUpdates: boolean;
  autoDownloadUpdates: boolean;
  lastUpdateCheck: number;
  privacyStartupReport: boolean;
  privacyUsageStats: boolean;
  mcpManifest: boolean;
  uriWrite: boolean;
  captureShortcut: string;
  summonShortcut: string;
  captureTaskMode: boolean;
  runInBackground: boolean;
  // Keymap
  keymap: Record<string, KeymapValue>;
  // Daily notes, sharing and inbox
  dailyFolder: string;
  dailyFormat: string;
  dailyMode: string;
  shareTarget: string;
  dailyTemplate: string;
  inboxWorkspaceId: string;
  inboxWorkspaceRef: string;
  inboxWorkspaceName: string;
  inboxWorkspaceKind: string;
  inboxNoteMode: string;
  inboxNotePath: string;
  // Calendar
  calendarWeekStart: string;
  calendarShowWeekNumbers: boolean;
  calendarShowLunar: boolean;
  /** Only in stored records: the user chose the wide-table mode "scroll". */
  tableOverflowExplicit?: boolean;
}

export type PreferenceKey = Exclude<keyof Preferences, 'tableOverflowExplicit'>;

/** A fresh defaults record for an interface language. */
export function buildDefaultPreferences(language: UiLanguage): Preferences {
  return {
    theme: 'mistleaf',
    themeFolder: '',
    appearance: 'auto',
    fontSize: 16,
    bodyFont: '',
    codeFont: '',
    uiFont: '',
    lineWidth: 'normal',
    lineHeight: 0,
    zoom: 1,
    firstLineIndent: false,
    customCss: '',
    themeSettings: {},
    themeColors: {},

    linkPreviewMode: 'ctrl',
    spellcheck: language === 'en',
    autoPairBrackets: true,
    autoPairMarkdown: true,
    codeBlockLineNumbers: false,
    showLineNumbers: false,
    codeBlockWrap: true,
    headingEnterList: false,
    pasteTidy: true,
    blockHandle: false,
    blockHandleDrag: false,
    marqueeSelection: false,
    headingMarkers: false,
    inlineTitle: true,
    inlineTitleMeta: false,
    blockMenuRecent: [],
    slashTrigger: '/',
    slashCommands: [],
    tabSize: 2,
    focusMode: false,
    viewMode: 'live',
    readingMode: false,
    readingHideImages: false,
    typewriterMode: false,
    highlightActiveLine: false,
    vimMode: false,
    typewriterLine: 50,
    insertDateFormat: 'YYYY-MM-DD',
    insertTimeFormat: 'HH:mm',
    propertiesCollapsed: true,
    propertiesHidden: false,
    showFormatBar: 'auto',
    tableOverflow: 'wrap',
    diagramEngine: 'zeva',
    outlineCollapsed: 'auto',
    outlinePosition: 'left',
    outlineTickLength: 'uniform',
    outlineHover: 'tip',
    outlineWrapTitles: true,
    linkFormat: 'markdown',

    autoSave: true,
    historyLimit: 50,
    historyDays: 7,
    restoreSession: true,
    startupView: 'session',
    startupDashboardPath: '',
    blankView: 'default',
    blankDashboardPath: '',
    externalChange: 'ask',
    pinnedTabs: {},
    mobileReaderPageTurn: true,

    showStatusBar: true,
    statusbarPath: false,
    statusbarUnresolved: true,
    statusbarLayout: 'full',
    sidebarVisible: true,
    sidebarTab: 'files',
    sidebarPanelPlacement: { outline: 'right', recent: 'left' },
    sidebarOutlineVisible: false,
    sidebarRecentVisible: true,
    showFileCounts: false,
    folderContextMenu: true,
    treeHiddenTypes: [],
    fileSort: 'name',
    fileSortDirection: 'asc',
    folderOrder: 'auto',
    sidebarSplit: false,
    fileListSubfolders: false,
    nameFields: 'title',
    treeNameMode: 'filename',
    syncTitleOnRename: true,
    treeWrapNames: true,
    htmlOpenWith: 'preview',
    attachmentInsert: 'ask',
    rightPanel: false,
    rightPanelTab: 'calendar',
    rightPanelWidth: 260,
    rightPanelLayout: null,
    outlinePanel: false,

    imageInsert: 'assets',
    imageFolder: './assets',
    imageOptimize: 'auto',
    imageQuality: 82,
    imageMaxEdge: 2560,
    imageOptimizeExclude: 'tiff, gif',
    imageRename: 'keep',
    imageRenameTemplate: '{date}-{name}',
    imageCustomWidth: 0,
    imageFrontMatterKey: '',

    readingSpeed: 230,

    pdfPageSize: 'A4',
    pdfMargin: 18,
    pdfMargins: { top: 18, right: 18, bottom: 18, left: 18 },
    pdfTheme: '',
    pdfAuthor: '',
    pdfHeader: '',
    pdfFooter: '',
    pdfPageBreakH1: false,
    pdfYamlOverride: false,
    pdfExtraHtml: '',
    pdfOpenAfterExport: false,
    exportIncludeTheme: true,
    exportHeadingNumbers: false,
    imageExportWidth: 920,
    imageExportWatermark: true,
    docxLinkMode: 'relative',
    exportTemplate: 'default',
    exportTemplatePdf: '',
    exportTemplateDocx: '',
    templateAgency: '',
    templateDocNumber: '',

    toolbar: normalizeToolbarProfile(undefined, false, 'default'),
    toolbarMobile: normalizeToolbarProfile(undefined, true, 'default'),
    toolbarOutline: normalizeToolbarProfile(undefined, false, 'outline'),
    toolbarOutlineMobile: normalizeToolbarProfile(undefined, true, 'outline'),

    plugins: false,
    pluginStatusItems: {},
    perfWatchdog: true,
    pluginIndexes: [],
    pluginFolder: '',
    pluginViewMode: 'auto',
    downloadSource: 'auto',
    customMirror: '',

    autoCheckUpdates: true,
    autoDownloadUpdates: true,
    lastUpdateCheck: 0,
    privacyStartupReport: false,
    privacyUsageStats: true,
    mcpManifest: false,
    uriWrite: false,
    captureShortcut: '',
    summonShortcut: '',
    captureTaskMode: false,
    runInBackground: false,

    keymap: {},

    dailyFolder: 'Daily',
    dailyFormat: 'YYYY-MM-DD',
    dailyMode: 'outline',
    shareTarget: 'daily',
    dailyTemplate: '',
    inboxWorkspaceId: '',
    inboxWorkspaceRef: '',
    inboxWorkspaceName: '',
    inboxWorkspaceKind: '',
    inboxNoteMode: 'daily',
    inboxNotePath: '收集箱.md',

    calendarWeekStart: 'monday',
    calendarShowWeekNumbers: false,
    calendarShowLunar: true,
  };
}

/** The defaults of this page load (the `spellcheck` default follows its language). */
export const defaultPreferences: Readonly<Preferences> = buildDefaultPreferences(uiLanguage());

// ---------------------------------------------------------------------------
// Normalisers

/** The zoom factor rounded to one decimal and clamped to 0.6–2.0; 1 when not a number. */
export function normalizeZoom(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN;
  if (!Number.isFinite(n)) return 1;
  const rounded = Math.round(n * 10) / 10;
  return Math.min(2, Math.max(0.6, rounded));
}

/** Each side the stored number, else the fallback (else 18), whole and clamped to 0–50. */
export function normalizePdfMargins(margins: unknown, fallback: unknown): PdfMargins {
  const base = typeof fallback === 'number' && Number.isFinite(fallback) ? fallback : 18;
  const src = isPlainObject(margins) ? margins : {};
  const side = (name: keyof PdfMargins) => {
    const v = src[name];
    const n = typeof v === 'number' && Number.isFinite(v) ? v : base;
    return Math.min(50, Math.max(0, Math.round(n)));
  };
  return { top: side('top'), right: side('right'), bottom: side('bottom'), left: side('left') };
}

/**
 * A workspace path made safe: a wiki link is reduced to its target,
 * backslashes become slashes, empty and "." segments are dropped, and a ".."
 * or drive-letter segment empties the whole value. ".md" is appended to a
 * non-empty result that lacks it.
 */
export function normalizeNotePath(value: string): string {
  let text = value.trim();
  const wiki = /^\[\[([\s\S]*)\]\]$/.exec(text);
  if (wiki) text = wiki[1]!.split('|')[0]!.split('#')[0]!.trim();
  const segments: string[] = [];
  for (const segment of text.replace(/\\/g, '/').split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..' || /^[A-Za-z]:$/.test(segment)) return '';
    segments.push(segment);
  }
  const path = segments.join('/');
  if (!path) return '';
  return /\.md$/i.test(path) ? path : `${path}.md`;
}

// ---------------------------------------------------------------------------
// Loading

/** The kind of a JSON value, with arrays, null and objects told apart. */
function kindOf(v: unknown): string {
  if (v === null) return 'null';
  if (Array.isArray(v)) return 'array';
  return typeof v;
}

function acceptsStored(key: string, defaultValue: unknown, stored: unknown): boolean {
  if (stored === undefined) return false;
  if (key === 'rightPanelLayout') return stored === null || isPlainObject(stored);
  return kindOf(stored) === kindOf(defaultValue);
}

function forceOneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

function defaultStorage(): KeyValueStorage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

function detectNativeBridge(): boolean {
  return isNativeShell();
}

/** Local-storage marker keys of the one-time migrations. */
export const MIGRATION_MARKERS = {
  inlineTitle: 'velk.inlineTitle.default-on',
  rightPanel: 'velk.layout.rightPanelCollapsed',
  lineHeight: 'velk.layout.lineHeightFollowTheme',
  properties: 'velk.properties.default-collapsed',
  webTheme: 'velk.web-theme-default',
  mobileFollowing: 'velk.mobile-following-off',
  outlineHeading: 'velk.toolbar.outline-heading',
  outlineTools: 'velk.toolbar.outline-tools',
  mindmapTitlebar: 'velk.toolbar.mindmap-titlebar',
  outlineMerged: 'velk.outline.merged',
} as const;

const OUTLINE_RAIL_STATE_KEY = 'velk.outline.rail.state';
const RETIRED_THEMES: Record<string, string> = {
  github: 'fjord',
  whitey: 'fjord',
  pixyll: 'fjord',
  newsprint: 'broadsheet',
  cards: 'index',
};
const TREE_HIDDEN_TYPES = ['image', 'pdf', 'office', 'html'];
const HEADING_IDS = new Set(['para.h1', 'para.h2', 'para.h3', 'para.h4', 'para.h5', 'para.h6']);

class MarkerStore {
  constructor(private readonly storage: KeyValueStorage | undefined) {}

  has(key: string): boolean {
    try {
      return this.storage?.getItem(key) === '1';
    } catch {
      return false;
    }
  }

  set(key: string): void {
    try {
      this.storage?.setItem(key, '1');
    } catch {
      // A refused write only means the migration runs again next time.
    }
  }

  /** Runs the migration once: when the marker is absent, then writes it. */
  once(key: string, migrate: () => void): boolean {
    if (this.has(key)) return false;
    migrate();
    this.set(key);
    return true;
  }
}

function outlineRows(prefs: Preferences): ToolbarItem[][] {
  return [prefs.toolbarOutline, prefs.toolbarOutlineMobile].flatMap((p) => [p.top.items, p.fixed.items]);
}

function addMissingHeadingMenu(prefs: Preferences): void {
  for (const items of outlineRows(prefs)) {
    if (!rowHasCommand(items, (id) => HEADING_IDS.has(id))) items.push(headingSubmenuItem());
  }
}

function addOutlineTools(prefs: Preferences): void {
  for (const items of outlineRows(prefs)) {
    if (!rowHasCommand(items, 'para.quote')) {
      items.splice(Math.min(2, items.length), 0, { type: 'command', id: 'para.quote' });
    }
    if (!rowHasCommand(items, 'fmt.plain')) {
      const textMenu = items.find(
        (item) => item.type === 'submenu-item' && (item.submenu.name.includes('文字') || item.submenu.name.includes('Text')),
      );
      const target = textMenu?.type === 'submenu-item' ? textMenu.submenu.items : items;
      target.push({ type: 'command', id: 'fmt.plain' });
    }
  }
}

function removeMindmapButtons(prefs: Preferences): void {
  for (const profile of [prefs.toolbarOutline, prefs.toolbarOutlineMobile]) {
    profile.top.items = removeCommandEverywhere(profile.top.items, 'view.mindmap');
    profile.fixed.items = removeCommandEverywhere(profile.fixed.items, 'view.mindmap');
  }
}

function normalizePinnedTabs(stored: unknown): Record<string, string[]> {
  const result: Record<string, string[]> = {};
  if (!isPlainObject(stored)) return result;
  for (const [workspace, list] of Object.entries(stored)) {
    if (!workspace || !Array.isArray(list)) continue;
    const paths: string[] = [];
    for (const entry of list) {
      if (typeof entry !== 'string') continue;
      const path = normalizeNotePath(entry);
      if (path && !paths.includes(path)) paths.push(path);
    }
    if (paths.length) result[workspace] = paths;
  }
  return result;
}

function layoutHolds(layout: unknown, panel: string): boolean {
  if (!isPlainObject(layout) || !Array.isArray(layout.regions)) return false;
  return layout.regions.some((region) => isPlainObject(region) && Array.isArray(region.tabs) && region.tabs.includes(panel));
}

function placeSidePanels(prefs: Preferences, stored: Record<string, unknown>): void {
  const storedLayout = isPlainObject(stored.rightPanelLayout) ? stored.rightPanelLayout : undefined;
  const places: readonly PanelPlacement[] = ['left', 'right', 'hidden'];
  let outline: PanelPlacement;
  let recent: PanelPlacement;
  if (isPlainObject(stored.sidebarPanelPlacement)) {
    const placement = stored.sidebarPanelPlacement;
    outline = forceOneOf(placement.outline, places, 'right');
    recent = forceOneOf(placement.recent, places, 'left');
    if (storedLayout) {
      if (outline === 'right' && !layoutHolds(storedLayout, 'outline')) outline = 'hidden';
      if (recent === 'right' && !layoutHolds(storedLayout, 'recent')) recent = 'hidden';
    }
  } else {
    if (prefs.sidebarOutlineVisible) outline = 'left';
    else if (storedLayout) outline = layoutHolds(storedLayout, 'outline') ? 'right' : 'hidden';
    else outline = 'right';
    if (prefs.sidebarRecentVisible) recent = 'left';
    else recent = storedLayout && layoutHolds(storedLayout, 'recent') ? 'right' : 'hidden';
  }
  prefs.sidebarPanelPlacement = { outline, recent };
  prefs.sidebarOutlineVisible = outline === 'left';
  prefs.sidebarRecentVisible = recent === 'left';
}

function mergeOutlineRailState(storage: KeyValueStorage | undefined): void {
  let state: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(OUTLINE_RAIL_STATE_KEY) ?? '{}');
    if (isPlainObject(parsed)) state = parsed;
  } catch {
    state = {};
  }
  try {
    storage?.setItem(OUTLINE_RAIL_STATE_KEY, JSON.stringify({ ...state, pinned: true, closed: false, hidden: false }));
  } catch {
    // Ignored: the rail keeps its old state.
  }
}

function readStored(storage: KeyValueStorage | undefined): Record<string, unknown> {
  const text = storage?.getItem(PREFERENCES_STORAGE_KEY) ?? null;
  if (text === null) return {};
  const parsed: unknown = JSON.parse(text);
  return isPlainObject(parsed) ? parsed : {};
}

function freshDefaults(language: UiLanguage): Preferences {
  return buildDefaultPreferences(language);
}

/**
 * Loads the record: defaults, stored values of the right kind, forced
 * enumerations, one-time migrations and normalised structures. Never fails.
 */
export function loadPreferences(env: LoadEnvironment = {}): Preferences {
  const storage = env.storage ?? defaultStorage();
  const language = env.language ?? uiLanguage();
  const hasNativeBridge = env.hasNativeBridge ?? detectNativeBridge();
  try {
    return loadFrom(storage, language, hasNativeBridge);
  } catch {
    return freshDefaults(language);
  }
}

function loadFrom(storage: KeyValueStorage | undefined, language: UiLanguage, hasNativeBridge: boolean): Preferences {
  const stored = readStored(storage);
  const defaults = freshDefaults(language);
  const prefs = freshDefaults(language);
  const record = prefs as unknown as Record<string, unknown>;
  const markers = new MarkerStore(storage);
  const save = () => savePreferences(prefs, storage);

  for (const key of Object.keys(defaults)) {
    const value = stored[key];
    if (acceptsStored(key, (defaults as unknown as Record<string, unknown>)[key], value)) record[key] = structuredClone(value);
  }

  markers.once(MIGRATION_MARKERS.inlineTitle, () => {
    prefs.inlineTitle = true;
  });
  markers.once(MIGRATION_MARKERS.rightPanel, () => {
    prefs.rightPanel = false;
  });
  markers.once(MIGRATION_MARKERS.lineHeight, () => {
    if (prefs.lineHeight === 1.6) prefs.lineHeight = 0;
  });

  if (stored.fileSortDirection !== 'asc' && stored.fileSortDirection !== 'desc') {
    prefs.fileSortDirection = prefs.fileSort === 'name' ? 'asc' : 'desc';
  }

  prefs.folderOrder = forceOneOf(prefs.folderOrder, ['auto', 'manual'], 'auto');
  prefs.htmlOpenWith = forceOneOf(prefs.htmlOpenWith, ['preview', 'system'], 'preview');
  prefs.treeNameMode = forceOneOf(prefs.treeNameMode, ['filename', 'title', 'both'], 'filename');
  if (typeof prefs.nameFields !== 'string') prefs.nameFields = 'title';
  prefs.syncTitleOnRename = stored.syncTitleOnRename !== false;

  markers.once(MIGRATION_MARKERS.properties, () => {
    prefs.propertiesCollapsed = true;
  });

  prefs.viewMode = forceOneOf(prefs.viewMode, ['source', 'live'], 'live');
  prefs.readingMode = stored.readingMode === true;
  prefs.mobileReaderPageTurn = stored.mobileReaderPageTurn !== false;

  prefs.zoom = normalizeZoom(prefs.zoom);
  prefs.pdfMargins = normalizePdfMargins(prefs.pdfMargins, prefs.pdfMargin);

  markers.once(MIGRATION_MARKERS.webTheme, () => {
    if (!hasNativeBridge) prefs.theme = 'fjord';
  });

  prefs.treeHiddenTypes = Array.isArray(prefs.treeHiddenTypes)
    ? prefs.treeHiddenTypes.filter((t) => TREE_HIDDEN_TYPES.includes(t))
    : [];

  prefs.startupView = forceOneOf(prefs.startupView, ['session', 'dashboard'], 'session');
  prefs.blankView = forceOneOf(prefs.blankView, ['default', 'dashboard'], 'default');

  prefs.startupDashboardPath = normalizeNotePath(prefs.startupDashboardPath);
  prefs.blankDashboardPath = normalizeNotePath(prefs.blankDashboardPath);

  prefs.toolbar = normalizeToolbarProfile(prefs.toolbar, false, 'default');
  prefs.toolbarMobile = normalizeToolbarProfile(prefs.toolbarMobile, true, 'default');
  markers.once(MIGRATION_MARKERS.mobileFollowing, () => {
    prefs.toolbarMobile.following.enabled = false;
  });

  prefs.toolbarOutline = normalizeToolbarProfile(prefs.toolbarOutline, false, 'outline');
  prefs.toolbarOutlineMobile = normalizeToolbarProfile(prefs.toolbarOutlineMobile, true, 'outline');

  if (markers.once(MIGRATION_MARKERS.outlineHeading, () => addMissingHeadingMenu(prefs))) save();
  if (markers.once(MIGRATION_MARKERS.outlineTools, () => addOutlineTools(prefs))) save();
  if (markers.once(MIGRATION_MARKERS.mindmapTitlebar, () => removeMindmapButtons(prefs))) save();

  prefs.slashTrigger = normalizeSlashTrigger(prefs.slashTrigger);
  prefs.slashCommands = normalizeSlashCommands(prefs.slashCommands, prefs.slashTrigger);

  if (prefs.rightPanelTab === '' || prefs.rightPanelTab === 'backlinks') prefs.rightPanelTab = 'calendar';
  if (!Number.isFinite(prefs.rightPanelWidth) || prefs.rightPanelWidth < 120) prefs.rightPanelWidth = 260;

  prefs.statusbarLayout = forceOneOf(prefs.statusbarLayout, ['full', 'editor'], 'editor');
  prefs.outlineCollapsed = forceOneOf(prefs.outlineCollapsed, ['auto', 'rail', 'icon'], 'auto');
  prefs.outlineHover = forceOneOf(prefs.outlineHover, ['tip', 'panel'], 'tip');

  if ('outlineStyle' in stored) {
    if (stored.outlineStyle === 'floating' && !markers.has(MIGRATION_MARKERS.outlineMerged)) {
      prefs.outlineCollapsed = 'icon';
      mergeOutlineRailState(storage);
      save();
    }
    markers.set(MIGRATION_MARKERS.outlineMerged);
  }

  if (stored.inboxMode === 'current') {
    prefs.inboxWorkspaceId = '';
    prefs.inboxWorkspaceRef = '';
    prefs.inboxWorkspaceName = '';
    prefs.inboxWorkspaceKind = '';
  }

  prefs.inboxNoteMode = forceOneOf(prefs.inboxNoteMode, ['daily', 'fixed'], 'daily');
  prefs.linkPreviewMode = forceOneOf(prefs.linkPreviewMode, ['ctrl', 'off'], 'ctrl');
  prefs.inboxWorkspaceKind = forceOneOf(prefs.inboxWorkspaceKind, ['library', 'desktop', 'saf', 'browser', ''], '');
  prefs.inboxWorkspaceName = [...prefs.inboxWorkspaceName.trim()].slice(0, 120).join('');
  prefs.inboxNotePath = normalizeNotePath(prefs.inboxNotePath) || '收集箱.md';

  if (prefs.tableOverflow === 'scroll') {
    if (stored.tableOverflowExplicit === true) prefs.tableOverflowExplicit = true;
    else prefs.tableOverflow = 'wrap';
  }

  prefs.theme = RETIRED_THEMES[prefs.theme] ?? prefs.theme;

  prefs.pinnedTabs = normalizePinnedTabs(stored.pinnedTabs);

  placeSidePanels(prefs, stored);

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
