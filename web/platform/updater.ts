// The framework's self-update operations (`plugin:updater|…`): check the feed, download
// the package (its signature checked natively), install it.
import type { Invoke } from './commands';
import { Channel, invoke as pageInvoke } from './ipc';
import { isPlainObject } from './decode';

export interface DesktopUpdate {
  version: string;
  currentVersion?: string;
  body: string;
  date?: string;
  /** This copy may replace itself; otherwise the download page opens instead. */
  manageable: boolean;
  downloadPage: string;
  /** The configured manifest and release-notes addresses, when the native side names them. */
  manifests?: string[];
  notes?: string[];
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

const texts = (value: unknown): string[] | null => (Array.isArray(value) && value.every((v) => typeof v === 'string') ? (value as string[]) : null);

function decodeUpdate(answer: unknown): DesktopUpdate | null {
  if (!isPlainObject(answer)) return null;
  const a = answer as Record<string, unknown>;
  if (typeof a.version !== 'string' || !a.version) return null;
  return {
    version: a.version,
    ...(typeof a.currentVersion === 'string' ? { currentVersion: a.currentVersion } : {}),
    body: typeof a.body === 'string' ? a.body : '',
    ...(typeof a.date === 'string' ? { date: a.date } : {}),
    manageable: a.manageable === true,
    downloadPage: typeof a.downloadPage === 'string' ? a.downloadPage : '',
    ...(texts(a.manifests) ? { manifests: texts(a.manifests)! } : {}),
    ...(texts(a.notes) ? { notes: texts(a.notes)! } : {}),
  };
}

export function updaterOperations(invoke: Invoke = pageInvoke) {
  const withEvents = (op: 'download' | 'download_and_install', onEvent: (event: DownloadEvent) => void) => {
    const channel = new Channel<DownloadEvent>(onEvent);
    return invoke(`plugin:updater|${op}`, { onEvent: channel }).finally(() => channel.close());
  };
  return {
    check: async (): Promise<DesktopUpdate | null> => decodeUpdate(await invoke('plugin:updater|check', {})),
    download: (onEvent: (event: DownloadEvent) => void): Promise<void> => withEvents('download', onEvent).then(() => undefined),
    install: (): Promise<void> => invoke('plugin:updater|install', {}).then(() => undefined),
    downloadAndInstall: (onEvent: (event: DownloadEvent) => void): Promise<void> =>
      withEvents('download_and_install', onEvent).then(() => undefined),
  };
}

export type UpdaterOperations = ReturnType<typeof updaterOperations>;
