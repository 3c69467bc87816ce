// Applying the preference record to the page, and the live record the
// application object holds.

import { callNative } from '../platform/commands';
import type { ApplyHost, KeyValueStorage } from './host';
import { loadPreferences, normalizeZoom, savePreferences, type PreferenceKey, type Preferences } from './preferences';

export const LINE_WIDTHS: Readonly<Record<string, string>> = {
  narrow: 'min(720px, 60%)',
  normal: 'min(860px, 75%)',
  wide: 'min(1100px, 90%)',
  full: '100%',
};
const NARROW_WINDOW = 760;
export const DEFAULT_FONT_SIZE = 16;

/** A CSS font stack with the characters that could end a declaration removed. */
export function cleanFontStack(value: string): string {
  return value.replace(/[{};]/g, '').trim();
}

function setVar(targets: readonly HTMLElement[], name: string, value: string | null): void {
  for (const el of targets) {
    if (value === null || value === '') el.style.removeProperty(name);
    else el.style.setProperty(name, value);
  }
}

/**
 * Applies records to the page. It remembers what it applied last, so editor
 * settings are sent and the file tree re-rendered only when they changed.
 */
export class PreferenceApplier {
  private zoomRequest = 0;
  private lastEditorSettings: string | undefined;
  private lastHeadingMarkers: boolean | undefined;
  private lastTreeState: string | undefined;

  constructor(private readonly host: ApplyHost) {}

  apply(prefs: Preferences): void {
    const host = this.host;
    const doc = host.document ?? globalThis.document;
    const root = doc?.documentElement;
    const body = doc?.body;
    const width = host.windowWidth?.() ?? globalThis.innerWidth ?? 1024;

    if (root) {
      root.dataset.outlineWrap = prefs.outlineWrapTitles === false ? '0' : '1';
      root.dataset.treeWrap = prefs.treeWrapNames === false ? '0' : '1';
      if (prefs.showLineNumbers === true) root.dataset.lineNumbers = '1';
      else delete root.dataset.lineNumbers;
    }

    this.applyZoom(normalizeZoom(prefs.zoom), root);

    host.setTreeHiddenTypes?.(prefs.treeHiddenTypes);
    if (host.invoke) {
      callNative(host.invoke, 'set_background_mode', { enabled: prefs.runInBackground }).catch(() => {});
      callNative(host.invoke, 'set_folder_context_menu', { enabled: prefs.folderContextMenu !== false }).catch(() => {});
    }

    host.setHistoryLimits?.({ limit: prefs.historyLimit, ageDays: prefs.historyDays });

    const targets = [root, body].filter((el): el is HTMLElement => Boolean(el));
    setVar(targets, '--write-font-size', prefs.fontSize === DEFAULT_FONT_SIZE ? null : `${prefs.fontSize}px`);
    setVar(targets, '--write-line-height', prefs.lineHeight === 0 ? null : String(prefs.lineHeight));
    setVar(targets, '--write-max-width', LINE_WIDTHS[prefs.lineWidth] ?? LINE_WIDTHS.normal!);
    const bodyFont = cleanFontStack(prefs.bodyFont);
    setVar(targets, '--write-font', bodyFont);
    setVar(targets, '--text-font', bodyFont);
    setVar(targets, '--monospace', cleanFontStack(prefs.codeFont));
    setVar(targets, '--ui-font', cleanFontStack(prefs.uiFont));

    if (body) {
      body.classList.toggle('app-para-indent', prefs.firstLineIndent);
      body.classList.toggle('hide-statusbar', !prefs.showStatusBar);
      body.classList.toggle('velk-table-fit', prefs.tableOverflow === 'wrap');
      body.classList.toggle('is-focus-mode', prefs.focusMode);
    }
    host.placeStatusBar?.(prefs.statusbarLayout === 'full' && width > NARROW_WINDOW && !(host.isPhoneLayout?.() ?? false));

    if (host.editorSettings && host.setEditorSettings) {
      const settings = host.editorSettings(prefs);
      const json = JSON.stringify(settings);
      if (json !== this.lastEditorSettings) {
        this.lastEditorSettings = json;
        host.setEditorSettings(settings);
      }
    }
    if (this.lastHeadingMarkers !== undefined && this.lastHeadingMarkers !== prefs.headingMarkers) host.refreshEditors?.();
    this.lastHeadingMarkers = prefs.headingMarkers;

    host.showSidebar?.(prefs.sidebarVisible && width > NARROW_WINDOW);
    host.selectSidebarTab?.(prefs.sidebarTab);
    host.applyTheme?.();
    host.setPerfWatchdog?.(prefs.perfWatchdog);
    host.setLinkFormat?.(prefs.linkFormat);
    host.setHeadingEnterList?.(prefs.headingEnterList);
    host.updateToolbars?.();
    const treeState = JSON.stringify([prefs.showFileCounts, prefs.treeHiddenTypes]);
    if (this.lastTreeState !== undefined && treeState !== this.lastTreeState) host.renderFileTree?.();
    this.lastTreeState = treeState;
    host.applyReadingMode?.();
    host.applyOutlineMode?.();
  }

  /**
   * On the desktop the web view zooms itself; requests are sequenced so a
   * later one wins, and a refusal falls back to the CSS variable.
   */
  private applyZoom(factor: number, root: HTMLElement | undefined): void {
    const setCssZoom = (value: number | null) => {
      if (!root) return;
      if (value === null) root.style.removeProperty('--velk-zoom');
      else root.style.setProperty('--velk-zoom', String(value));
    };
    const setWebviewZoom = this.host.setWebviewZoom;
    if (!this.host.invoke || !setWebviewZoom) {
      setCssZoom(factor);
      return;
    }
    const request = ++this.zoomRequest;
    setWebviewZoom(factor).then(
      () => {
        if (request === this.zoomRequest) setCssZoom(null);
      },
      () => {
        if (request === this.zoomRequest) setCssZoom(factor);
      },
    );
  }
}

type BooleanKey = { [K in PreferenceKey]: Preferences[K] extends boolean ? K : never }[PreferenceKey];

export interface PreferenceStoreOptions {
  storage?: KeyValueStorage;
  /** Tells plugins' view-mode listeners that focus mode changed. */
  onFocusModeChanged?(enabled: boolean): void;
  /** Puts the focus back into the editor. */
  focusEditor?(): void;
}

/** The live record with the operations the application object exposes. */
export class PreferenceStore {
  readonly prefs: Preferences;
  private readonly applier: PreferenceApplier;

  constructor(
    host: ApplyHost,
    private readonly options: PreferenceStoreOptions = {},
    prefs?: Preferences,
  ) {
    this.prefs = prefs ?? loadPreferences({ storage: options.storage, hasNativeBridge: host.invoke !== undefined });
    this.applier = new PreferenceApplier(host);
  }

  savePrefs(): void {
    savePreferences(this.prefs, this.options.storage);
  }

  applyPreferences(): void {
    this.applier.apply(this.prefs);
  }

  /** Flips a boolean key, saves and applies. */
  togglePref(key: BooleanKey): void {
    this.prefs[key] = !this.prefs[key];
    this.savePrefs();
    this.applyPreferences();
    if (key === 'focusMode') this.options.onFocusModeChanged?.(this.prefs.focusMode);
    if (key !== 'showStatusBar') this.options.focusEditor?.();
  }
}

/** The live record as code without the application object reaches it. */
export interface LivePreferences {
  prefs: Preferences;
  savePrefs(): void;
}

/**
 * Changes one key from code that runs without the application object: loads
 * a fresh record, changes and saves it, then mirrors the change into the live
 * record when the application object exists.
 */
export function changePreference<K extends PreferenceKey>(
  key: K,
  value: Preferences[K],
  live: LivePreferences | undefined,
  storage?: KeyValueStorage,
): void {
  const fresh = loadPreferences({ storage });
  fresh[key] = value;
  savePreferences(fresh, storage);
  if (!live) return;
  live.prefs[key] = value;
  live.savePrefs();
}
