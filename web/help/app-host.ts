// The help centre as the application object builds it: the library workspace, the open
// documents, the document flow, the shell's dialogs and notices, and the page's storage.
import type { DocumentManager } from '../documents';
import { LIBRARY_ID } from '../documents/session';
import { uiLanguage } from '../i18n/texts';
import type { Workbench } from '../workbench';
import type { Workspace } from '../workspace/types';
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
