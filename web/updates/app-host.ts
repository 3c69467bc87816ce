// The application's side of the update client: the channel, the framework operations, the
// addresses (settings), the installation identifier in the data folder, and the commands.
import { pairText } from '../i18n/texts';
import { callNative, type Invoke } from '../platform/commands';
import { appDataDir } from '../platform/facilities';
import { desktopFetch } from '../platform/http';
import type { PlatformFlags } from '../platform/flags';
import { updaterOperations } from '../platform/updater';
import { process as processOps, appVersion } from '../platform/window';
import type { Preferences } from '../prefs';
import type { ModalOptions } from '../ui/modal';
import type { ToastHandle, ToastOptions } from '../ui/toast';
import { UpdateManager, type UpdateChannel, type UpdateTexts } from './manager';
import { UpdateUi } from './ui';

/** The update settings: where the manifest, the release notes and the pages are. */
export const UPDATE_SOURCES = {
  manifests: [
    'https://download.velk.app/updates/latest.json',
    'https://gh.velk.app/velk-editor/releases/main/latest.json',
    'https://cdn.jsdelivr.net/gh/velk-editor/releases@main/latest.json',
    'https://raw.githubusercontent.com/velk-editor/releases/main/latest.json',
  ],
  notes: [
    'https://download.velk.app/updates/notes.json',
    'https://gh.velk.app/velk-editor/releases/main/notes.json',
    'https://cdn.jsdelivr.net/gh/velk-editor/releases@main/notes.json',
  ],
  downloadPage: 'https://velk.app/download',
  releasesPage: 'https://velk.app/releases',
} as const;

export const INSTALLATION_ID_FILE = 'installation-id';
const ID_PATTERN = /^[0-9a-f-]{16,64}$/i;

/** A random identifier kept in the data folder; null where it cannot be read or made. */
export async function installationId(invoke: Invoke, dataDir: () => Promise<string> = appDataDir): Promise<string | null> {
  const path = `${(await dataDir()).replace(/\/+$/, '')}/${INSTALLATION_ID_FILE}`;
  const stored = await callNative(invoke, 'read_text_file', { path }).catch(() => null);
  const text = typeof stored === 'string' ? stored.trim() : '';
  if (ID_PATTERN.test(text)) return text;
  const id = globalThis.crypto?.randomUUID?.();
  if (!id) return null;
  await callNative(invoke, 'write_text_file', { path, text: `${id}\n` });
  return id;
}

export function updateChannel(flags: PlatformFlags): UpdateChannel {
  if (flags.isDesktopShell && flags.isAndroid) return 'android';
  if (flags.isDesktopShell && !flags.isMobileUA) return 'desktop';
  return 'web';
}

export function updateTexts(): UpdateTexts {
  return {
    offline: pairText('当前离线，无法检查更新', 'Offline — cannot check for updates'),
    unreachable: pairText('连不上更新服务器，请稍后重试或手动下载', 'Cannot reach the update server — try again later or download manually'),
    noPackage: pairText('没有可用的安装包地址', 'No package URL available'),
    downloadFailed: pairText('更新下载失败', 'Update download failed'),
    newVersion: pairText('新版本', 'new version'),
  };
}

/** The first address that answers with an ok status, parsed as JSON; caches bypassed. */
export async function fetchFirstJson(addresses: readonly string[], timeoutMs: number | undefined, fetcher = desktopFetch): Promise<unknown> {
  for (const address of addresses) {
    const abort = new AbortController();
    const timer = timeoutMs ? setTimeout(() => abort.abort(), timeoutMs) : undefined;
    try {
      const response = await fetcher(address, { headers: { 'Cache-Control': 'no-cache' }, signal: abort.signal });
      if (response.ok) return await response.json();
    } catch {
      // the next address
    } finally {
      clearTimeout(timer);
    }
  }
  throw new Error('manifest unreachable');
}

export interface UpdatesAppSide {
  document: Document;
  flags: PlatformFlags;
  invoke: Invoke | undefined;
  prefs(): Preferences;
  savePrefs(): void;
  toast(content: string | Node, options?: ToastOptions): ToastHandle;
  modal<T>(options: ModalOptions<T>, doc?: Document): Promise<T | undefined>;
  titlebar(): HTMLElement | null;
  openExternal(address: string): void;
  openNotesTab(title: string, body: string, activate: boolean): unknown;
  openReleasesHelp(): void;
  flushSession(): Promise<void>;
  hasUnsavedContent(): boolean;
  kv: { get(key: string): Promise<unknown>; set(key: string, value: unknown): Promise<unknown>; delete(key: string): Promise<unknown> };
}

export function createUpdates(app: UpdatesAppSide): { manager: UpdateManager; ui: UpdateUi } {
  const channel = updateChannel(app.flags);
  const invoke = app.invoke;
  const desktop = channel === 'desktop' && invoke ? updaterOperations(invoke) : undefined;
  let downloadPage: string = UPDATE_SOURCES.downloadPage;
  // The native side's configured addresses win once it named them.
  let manifests: readonly string[] = UPDATE_SOURCES.manifests;
  let notes: readonly string[] = UPDATE_SOURCES.notes;
  const win = app.document.defaultView;
  const manager = new UpdateManager({
    channel,
    prefs: () => app.prefs(),
    savePrefs: () => app.savePrefs(),
    texts: updateTexts,
    online: () => win?.navigator.onLine !== false,
    now: () => Date.now(),
    random: () => Math.random(),
    setTimeout: (run, ms) => setTimeout(run, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    ...(desktop
      ? {
          desktop: {
            ...desktop,
            check: async () => {
              const update = await desktop.check();
              if (update?.downloadPage) downloadPage = update.downloadPage;
              if (update?.manifests) manifests = update.manifests;
              if (update?.notes) notes = update.notes;
              return update;
            },
          },
          appVersion: () => appVersion(),
          restart: () => processOps.restart(),
        }
      : {}),
    fetchJson: (addresses, ms) => fetchFirstJson(addresses, ms, channel === 'web' ? (a, i) => fetch(a, { ...i, cache: 'no-store' } as RequestInit) : desktopFetch),
    manifestAddresses: () => manifests,
    notesAddresses: () => notes,
    installationId: () => (invoke && app.flags.isDesktopShell ? installationId(invoke) : Promise.resolve(null)),
    openDownloadPage: (address) => app.openExternal(address || downloadPage),
    flushSession: () => app.flushSession(),
    hasUnsavedContent: () => app.hasUnsavedContent(),
    reload: () => win?.location.reload(),
    log: (tag, detail) => console.warn(tag, detail ?? ''),
    document: app.document,
    androidBridge: () => ((win as (Window & { VelkUpdater?: object }) | null)?.VelkUpdater ?? null) as never,
    mock: (win as (Window & { __VELK_UPDATE_MOCK__?: never }) | null)?.__VELK_UPDATE_MOCK__ ?? null,
  });
  const ui = new UpdateUi({
    document: app.document,
    updates: manager,
    titlebar: app.titlebar,
    toast: app.toast,
    modal: app.modal,
    prefs: () => app.prefs(),
    savePrefs: () => app.savePrefs(),
    restart: () => processOps.restart(),
    openExternal: app.openExternal,
    downloadPage: () => downloadPage,
    releasesPage: () => UPDATE_SOURCES.releasesPage,
    openNotesTab: app.openNotesTab,
    openReleasesHelp: app.openReleasesHelp,
    kv: app.kv,
    log: (tag, detail) => console.warn(tag, detail ?? ''),
  });
  manager.subscribe((state) => ui.renderUpdateState(state));
  return { manager, ui };
}

interface CommandSetter {
  setAction(id: string, run: () => unknown): void;
}

export function installUpdateCommands(registry: CommandSetter, ui: UpdateUi): void {
  registry.setAction('app.checkUpdate', () => void ui.checkForUpdates());
  registry.setAction('app.whatsNew', () => void ui.openWhatsNew());
  registry.setAction('app.downloadSource', () => void ui.chooseDownloadSource());
}
