// The application in LAN-client mode: the one shared workspace comes back at start-up, opening
// another folder is refused with a notice, and opening a note takes its edit lock (or shows it
// read-only while another device edits it).
import type { OpenDocument } from '../documents';
import { pairText } from '../i18n/texts';
import type { Workspace } from '../workspace/types';
import { lanClientConfig, type LanClientConfig } from './config';
import type { EditStart, RemoteWorkspace } from './remote-workspace';
import { LAN_TEXTS } from './texts';

export const REMOTE_SHARE_CLASS = 'is-remote-share';
export const CONNECTED_NOTICE_MS = 6000;
export const OPEN_FOLDER_NOTICE_MS = 7000;

type Notice = (message: string, options: { kind: 'info' | 'warning'; timeout?: number }) => void;

export interface RemoteRestoreHost {
  /** The registry's map of workspaces by id. */
  workspaces: Map<string, Workspace>;
  /** Makes the workspace current (no sidebar opening, no wait for the tree). */
  setCurrent(workspace: Workspace): void;
  showFilesTab(): void;
  root: HTMLElement;
  notice: Notice;
  config?(): LanClientConfig | null;
  /** Builds the workspace; loads its module by default. */
  create?(): Promise<RemoteWorkspace>;
}

/** Start-up of a paired browser: the host's shared folder is the workspace. */
export async function restoreRemoteWorkspace(host: RemoteRestoreHost): Promise<RemoteWorkspace> {
  const create = host.create ?? (async () => new (await import('./remote-workspace')).RemoteWorkspace());
  const workspace = await create();
  host.workspaces.set(workspace.id, workspace);
  host.setCurrent(workspace);
  host.showFilesTab();
  host.root.classList.add(REMOTE_SHARE_CLASS);
  const write = (host.config ?? (() => lanClientConfig()))()?.permission === 'write';
  host.notice(pairText(write ? LAN_TEXTS.connectedWrite : LAN_TEXTS.connectedRead), { kind: 'info', timeout: CONNECTED_NOTICE_MS });
  return workspace;
}

/** "Open Folder…" of a paired browser: only the shared folder is reachable. */
export function refuseOpenFolder(notice: Notice): null {
  notice(pairText(LAN_TEXTS.onlySharedFolder), { kind: 'info', timeout: OPEN_FOLDER_NOTICE_MS });
  return null;
}

interface EditLocking {
  readonly id: string;
  beginEdit(path: string): Promise<EditStart>;
  endEdit(path: string): void;
}

const isEditLocking = (workspace: Workspace | undefined): workspace is Workspace & EditLocking =>
  workspace !== undefined && 'beginEdit' in workspace && 'endEdit' in workspace;

/**
 * Which note this page edits under its lock, and which one another device holds. Documents
 * are read-only on a device without write permission, and the locked note everywhere.
 */
export class RemoteEditing {
  remoteEditPath: string | null = null;
  remoteLockedPath: string | null = null;

  constructor(
    private readonly host: {
      workspace(id: string): Workspace | undefined;
      notice: Notice;
      config?(): LanClientConfig | null;
      /** The document's read-only state changed: the editor follows. */
      changed?(): void;
    },
  ) {}

  private get mayWrite(): boolean {
    return (this.host.config ?? (() => lanClientConfig()))()?.permission === 'write';
  }

  /** A document is about to be shown: the previous note's lock goes, this one's is taken. */
  async activating(doc: OpenDocument): Promise<void> {
    const location = doc.location;
    if (location.kind !== 'workspace') return;
    const workspace = this.host.workspace(location.workspaceId);
    if (!isEditLocking(workspace)) return;
    const path = location.path;
    if (this.remoteEditPath !== null && this.remoteEditPath !== path) workspace.endEdit(this.remoteEditPath);
    this.remoteEditPath = null;
    const started = await workspace.beginEdit(path);
    if (started === 'locked') {
      this.remoteLockedPath = path;
      this.host.notice(pairText(LAN_TEXTS.lockedReadOnly), { kind: 'warning' });
    } else if (started === 'ok') {
      this.remoteEditPath = path;
      if (this.remoteLockedPath === path) this.remoteLockedPath = null;
    }
    this.host.changed?.();
  }

  /** The status bar's words for a read-only shared note; null when it is editable. */
  readonlyReason(doc: OpenDocument): { label: string; title: string } | null {
    if (!this.mayWrite) return { label: pairText(LAN_TEXTS.readOnlyDeviceLabel), title: pairText(LAN_TEXTS.readOnlyDevice) };
    if (!this.isReadonly(doc)) return null;
    return { label: pairText(LAN_TEXTS.lockedLabel), title: pairText(LAN_TEXTS.lockedReadOnly) };
  }

  isReadonly(doc: OpenDocument): boolean {
    if (!this.mayWrite) return true;
    return doc.location.kind === 'workspace' && doc.location.path === this.remoteLockedPath;
  }
}

/** The workbench hooks of LAN-client mode. */
export function remoteEditingHooks(editing: RemoteEditing) {
  return {
    isProtected: (doc: OpenDocument) => editing.isReadonly(doc),
    activating: (doc: OpenDocument) => editing.activating(doc),
    readonlyReason: (doc: OpenDocument) => editing.readonlyReason(doc),
  };
}

/** Takes every service worker of the origin away (the host serves the page fresh); failures are ignored. */
export async function unregisterServiceWorkers(nav: Pick<Navigator, 'serviceWorker'> | undefined = globalThis.navigator): Promise<void> {
  try {
    const registrations = await nav?.serviceWorker?.getRegistrations();
    await Promise.all((registrations ?? []).map((r) => r.unregister().catch(() => false)));
  } catch {
    // failures are ignored
  }
}
