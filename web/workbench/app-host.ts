// The workbench's host as the application object builds it: notices and dialogs of the
// shell, and inside the desktop program the native file dialogs, folder workspaces and
// folder watches.
import type { EditorPane } from './pane';
import type { DocumentManager } from '../documents';
import { dialog } from '../platform';
import type { Preferences } from '../prefs/preferences';
import { choice, confirm, prompt } from '../ui/modal';
import type { ToastOptions } from '../ui/toast';
import { DesktopWorkspace, sharedFolderWatcher } from '../workspace/desktop';
import { desktopWorkspaceId } from '../workspace/paths';
import type { FileHandleLike } from '../workspace/folder-handle';
import type { WorkbenchHost } from './host';
import type { CommandRegistry } from '../commands/registry';
import { isNotAvailableAction } from '../commands/register';
import type { CommandAccess } from './tab-menu';

const NOTE_FILTER = [{ name: 'Markdown', extensions: ['md', 'markdown', 'txt'] }];

export interface AppParts {
  docs: DocumentManager;
  document: Document;
  prefs(): Preferences;
  savePrefs(): void;
  toast(message: string, options?: ToastOptions): unknown;
  error(error: unknown): void;
  shortcut(name: string): boolean;
  /** Inside the desktop program: native dialogs, folders and watches. */
  desktop: boolean;
  isPhone: boolean;
  openMenu?: WorkbenchHost['openMenu'];
  commands?: WorkbenchHost['commands'];
  editorHost?: WorkbenchHost['editorHost'];
  editorDrops?: WorkbenchHost['editorDrops'];
  editorConfig?: WorkbenchHost['editorConfig'];
  paneCreated?(pane: EditorPane): void;
  isProtected?: WorkbenchHost['isProtected'];
  activating?: WorkbenchHost['activating'];
  readonlyReason?: WorkbenchHost['readonlyReason'];
}

type OpenFilePicker = (options: { multiple: boolean; types: { description: string; accept: Record<string, string[]> }[] }) => Promise<FileHandleLike[]>;

// The browser's file picker where the browser has one; a cancelled pick is no error.
function browserPicker(): Pick<WorkbenchHost, 'pickHandles'> {
  const picker = (globalThis as { showOpenFilePicker?: OpenFilePicker }).showOpenFilePicker;
  if (typeof picker !== 'function') return {};
  return {
    pickHandles: async () => {
      try {
        return await picker({ multiple: true, types: [{ description: 'Markdown', accept: { 'text/markdown': ['.md', '.markdown', '.txt'] } }] });
      } catch (error) {
        if (error instanceof DOMException && error.name === 'AbortError') return null;
        throw error;
      }
    },
  };
}

export function appWorkbenchHost(app: AppParts): WorkbenchHost {
  const host: WorkbenchHost = {
    docs: app.docs,
    document: app.document,
    prefs: () => app.prefs(),
    savePrefs: () => app.savePrefs(),
    notice: (message, options) => void app.toast(message, options),
    error: (error) => app.error(error),
    choice: (title, message, buttons, options) => choice(title, message, buttons, options),
    confirm: (title, message, label, danger, options) => confirm(title, message, label, danger === true, options),
    prompt: (title, label, initial, options) => prompt(title, label, initial, options),
    runShortcut: (name) => app.shortcut(name),
    isPhone: app.isPhone,
    ...(app.openMenu ? { openMenu: app.openMenu } : {}),
    ...(app.commands ? { commands: app.commands } : {}),
    editorHost: app.editorHost,
    ...(app.editorDrops ? { editorDrops: app.editorDrops } : {}),
    ...(app.editorConfig ? { editorConfig: app.editorConfig } : {}),
    paneCreated: (pane) => app.paneCreated?.(pane),
    ...(app.isProtected ? { isProtected: app.isProtected } : {}),
    ...(app.activating ? { activating: app.activating } : {}),
    ...(app.readonlyReason ? { readonlyReason: app.readonlyReason } : {}),
  };
  if (!app.desktop) return { ...host, ...browserPicker() };
  const watcher = () => sharedFolderWatcher();
  return {
    ...host,
    desktopWorkspace: (folder) => new DesktopWorkspace(desktopWorkspaceId(folder), folder),
    watchWorkspace: (root) => void watcher().ensureWorkspaceWatch(root).catch((error) => console.warn('[workbench] watch', error)),
    watchNoteFolder: (path) => void watcher().watchDocumentFolder(path).catch((error) => console.warn('[workbench] watch', error)),
    pickNotes: async () => {
      const picked = await dialog.open({ multiple: true, filters: NOTE_FILTER });
      if (picked === null) return null;
      return Array.isArray(picked) ? picked : [picked];
    },
    pickSavePath: (name) => dialog.save({ defaultPath: name, filters: NOTE_FILTER }),
  };
}

/** The registry as menus and the blank page use it: a command still to come counts as missing. */
export function commandAccess(registry: CommandRegistry, label: (key: string) => string): CommandAccess {
  const real = (id: string) => {
    const record = registry.get(id);
    return record && !isNotAvailableAction(record.run) ? record : undefined;
  };
  return {
    has: (id) => real(id) !== undefined,
    enabled: (id) => {
      const record = real(id);
      return record !== undefined && record.enabled?.() !== false;
    },
    run: (id) => registry.run(id),
    keyLabel: (id) => {
      const key = real(id)?.key;
      return key ? label(key) : '';
    },
  };
}
