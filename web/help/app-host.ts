// The help centre as the application object builds it: the library workspace, the open
// documents, the document flow, the shell's dialogs and notices, and the page's storage.
import type { DocumentManager } from '../documents';
import { LIBRARY_ID } from '../workspace';
import { experimentalFlags } from '../editor';
import { pairText, uiLanguage } from '../i18n/texts';
import type { ModalOptions } from '../ui/modal';
import { buildAboutPage, type AboutHost, type AboutOptions } from './about';
import { openExperimentalFeatures } from './experimental';
import { fetchNotices, openNotices } from './notices';
import type { Workbench } from '../workbench';
import type { Workspace } from '../workspace';
import { shippedTexts } from './content';
import { HELP_SOURCES, HelpCenter } from './help-center';
import { GuideInstaller, imageSource, type MarkerStore } from './install';

export interface HelpAppSide {
  document: Document;
  docs: DocumentManager;
  workbench: Workbench;
  markers: MarkerStore;
  library(): Workspace;
  confirm(title: string, message: string, confirmLabel: string): Promise<boolean>;
  success(message: string): void;
  error(error: unknown): void;
  openExternal(address: string): void;
}

async function fetchShipped(name: string): Promise<Blob> {
  const response = await fetch(imageSource(name));
  if (!response.ok) throw new Error(`${name}: ${response.status}`);
  return response.blob();
}

export function createHelpCenter(app: HelpAppSide): HelpCenter {
  const texts = shippedTexts();
  const installer = new GuideInstaller({
    texts,
    markers: app.markers,
    language: () => uiLanguage(),
    fetchImage: fetchShipped,
    log: (message, detail) => console.warn(message, detail ?? ''),
  });
  return new HelpCenter(installer, texts, {
    docs: app.docs,
    library: () => app.library(),
    workspaceById: (id) => app.docs.workspaces.get(id) ?? null,
    language: () => uiLanguage(),
    events: app.document.defaultView ?? new EventTarget(),
    openLibraryPath: (path, newTab) => app.workbench.openWorkspaceFile(LIBRARY_ID, path, { newTab }),
    showAgain: (doc) => app.workbench.activate(doc, true),
    redrawTabs: () => app.workbench.update(),
    confirm: app.confirm,
    success: app.success,
    error: app.error,
    openExternal: app.openExternal,
    onlineDocs: () => HELP_SOURCES.onlineDocs,
  });
}

/** The application's part of the About page: the page's own needs, less what the dialogs add. */
export interface AboutAppSide extends Pick<AboutHost, 'document' | 'version' | 'buildTime' | 'run' | 'prefs' | 'savePrefs' | 'openExternal' | 'openFeedback' | 'routes'> {
  flags: { isDesktopApp: boolean; isDesktopShell: boolean };
  modal<T>(options: ModalOptions<T>): Promise<T | undefined>;
}

/** The About dialog, the page builder (also for the preferences) and the experimental features dialog. */
export class AboutDialogs {
  constructor(private readonly app: AboutAppSide) {}

  private host(): AboutHost {
    const { app } = this;
    return {
      document: app.document,
      desktopApp: app.flags.isDesktopApp,
      frameworkShell: app.flags.isDesktopShell,
      version: () => app.version(),
      buildTime: app.buildTime,
      run: (id) => app.run(id),
      prefs: () => app.prefs(),
      savePrefs: () => app.savePrefs(),
      openExternal: (address) => app.openExternal(address),
      openFeedback: (version) => app.openFeedback(version),
      openNotices: () => void this.notices(),
      toggleExperimentalMode: () => void this.toggleExperimentalMode(),
      ...(app.routes ? { routes: app.routes } : {}),
    };
  }

  buildPage(options: AboutOptions = {}): HTMLElement {
    return buildAboutPage(this.host(), options);
  }

  about(): Promise<unknown> {
    let close: (() => void) | null = null;
    const page = this.buildPage({ onClose: () => close?.() });
    return this.app.modal<null>({
      title: pairText('关于 Velk', 'About Velk'),
      className: 'modal-about',
      body: page,
      dismissValue: null,
      onOpen: (_dialog, done) => (close = () => done(null)),
    });
  }

  toggleExperimentalMode(): Promise<unknown> {
    return openExperimentalFeatures({
      document: this.app.document,
      active: () => experimentalFlags(),
      storage: localStorageOrUndefined(),
      reload: () => this.app.document.defaultView?.location.reload(),
      modal: (options) => this.app.modal(options),
    });
  }

  notices(): Promise<unknown> {
    return openNotices({ document: this.app.document, load: fetchNotices, modal: (options) => this.app.modal(options) });
  }
}

function localStorageOrUndefined(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}
