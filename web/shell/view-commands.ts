// The window-level view, appearance, theme-folder and plugin commands: zoom, full screen,
// the status bar, the editing mode, light/dark/system appearance, the theme folder's
// operations and the plugin manager.
import { normalizeZoom } from '../prefs';
import type { Preferences } from '../prefs';
import { uiText } from '../i18n/texts';
import type { ThemeLibrary } from '../themes';

/** One zoom step of the commands, the same step as the Preferences slider. */
export const ZOOM_STEP = 0.1;

/** Waited before the plugin manager is asked to check for updates, so that its page is built. */
export const PLUGIN_CHECK_DELAY_MS = 800;

export interface ViewCommandHost {
  readonly document: Document;
  prefs(): Preferences;
  savePrefs(): void;
  applyPreferences(): void;
  setAppearance(mode: 'auto' | 'light' | 'dark'): void;
  themeLibrary: ThemeLibrary;
  chooseThemeFiles(): Promise<File[]>;
  openPreferences(tab: string): Promise<void>;
  run(id: string): boolean;
  toast(message: string, options?: { kind?: 'info' | 'success' | 'error'; timeout?: number }): void;
  /** The source mode of the active editor, null without one. */
  editorMode(): 'live' | 'source' | null;
}

interface Registry {
  setAction(id: string, run: () => unknown): boolean;
}

/** The zoom factor after one step in or out (0 resets), clamped like the slider. */
export function steppedZoom(current: number, step: -1 | 0 | 1): number {
  if (step === 0) return 1;
  return normalizeZoom(Math.round((current + step * ZOOM_STEP) * 10) / 10);
}

function fullscreenShown(doc: Document): boolean {
  return doc.fullscreenElement != null;
}

async function toggleFullscreen(doc: Document): Promise<void> {
  if (fullscreenShown(doc)) await doc.exitFullscreen();
  else await doc.documentElement.requestFullscreen();
}

/** The check marks of the commands below, for the registry's `viewChecked`. */
export function viewCommandChecked(host: ViewCommandHost, id: string): boolean | undefined {
  switch (id) {
    case 'view.statusBar':
      return host.prefs().showStatusBar;
    case 'view.fullscreen':
      return fullscreenShown(host.document);
    case 'view.mode':
    case 'view.source':
      return !host.prefs().readingMode && host.editorMode() === 'source';
    case 'view.readingMode':
      return host.prefs().readingMode;
    case 'view.focus':
      return host.prefs().focusMode;
    case 'view.typewriter':
      return host.prefs().typewriterMode;
    case 'view.activeLine':
      return host.prefs().highlightActiveLine;
    default:
      return undefined;
  }
}

export function installViewCommands(registry: Registry, host: ViewCommandHost): void {
  const zoom = (step: -1 | 0 | 1) => () => {
    const prefs = host.prefs();
    prefs.zoom = steppedZoom(prefs.zoom, step);
    host.savePrefs();
    host.applyPreferences();
  };
  const library = host.themeLibrary;
  const announce = (result: { count: number; error?: string }) => {
    if (result.error) host.toast(result.error, { kind: 'error', timeout: 7000 });
    else host.toast(uiText('theme.folderLoaded', 'Theme folder read: {n} themes').replace('{n}', String(result.count)), { kind: 'success' });
  };
  const actions: Record<string, () => unknown> = {
    'view.zoomIn': zoom(1),
    'view.zoomOut': zoom(-1),
    'view.zoomReset': zoom(0),
    'view.fullscreen': () => toggleFullscreen(host.document),
    'view.statusBar': () => {
      const prefs = host.prefs();
      prefs.showStatusBar = !prefs.showStatusBar;
      host.savePrefs();
      host.applyPreferences();
    },
    // Leaves reading mode first; otherwise switches between live preview and source.
    'view.mode': () => (host.prefs().readingMode ? host.run('view.readingMode') : host.run('view.source')),
    'theme.appearanceAuto': () => host.setAppearance('auto'),
    'theme.appearanceLight': () => host.setAppearance('light'),
    'theme.appearanceDark': () => host.setAppearance('dark'),
    'theme.folder': () => library.pickThemeFolder(),
    'theme.openFolder': () => library.openThemeFolder(),
    'theme.refreshFolder': async () => announce(await library.refreshThemeFolder()),
    'theme.duplicate': () => library.createThemeFromBuiltin(),
    'theme.import': async () => {
      const files = await host.chooseThemeFiles();
      if (files.length) await library.importThemeFiles(files);
    },
    'theme.manage': () => host.openPreferences('Third-party Themes'),
    'app.plugins': () => host.openPreferences('Plugins'),
    'app.checkPluginUpdates': async () => {
      await host.openPreferences('Plugins');
      const win = host.document.defaultView;
      win?.setTimeout(() => win.dispatchEvent(new Event('velk:check-plugin-updates')), PLUGIN_CHECK_DELAY_MS);
    },
  };
  for (const [id, run] of Object.entries(actions)) registry.setAction(id, run);
}

/** Whether the page may ask for full screen at all. */
export function canFullscreen(doc: Document): boolean {
  return doc.fullscreenEnabled === true;
}

