// Test doubles for the workspace registry: folder workspaces that only record what was done
// to them, a document manager over a memory store, and a host whose parts are spies.
import { vi } from 'vitest';
import { DocumentManager, type OpenDocument } from '../documents';
import { memoryStore } from '../documents/test-support';
import type { VaultIdentityResult } from './vault-identity';
import { desktopWorkspaceId, normalizeAbsPath } from './paths';
import type { TreeNode, Workspace } from './types';
import type { DesktopFolder, WorkspaceHost } from './workspaces';

const unused = () => Promise.reject(new Error('not used in this test'));

export class FakeFolder implements DesktopFolder {
  readonly id: string;
  readonly kind = 'folder' as const;
  readonly root: string;
  name: string;
  lazy: boolean;
  ephemeral: boolean;
  fullTreeWanted: boolean;
  vaultId: string | undefined;
  disposed = false;
  watched = 0;
  identity: Promise<VaultIdentityResult> | null = null;

  constructor(root: string, options: { lazy?: boolean; ephemeral?: boolean } = {}) {
    this.root = normalizeAbsPath(root);
    this.id = desktopWorkspaceId(this.root);
    this.name = this.root.slice(this.root.lastIndexOf('/') + 1);
    this.ephemeral = options.ephemeral === true;
    this.lazy = options.lazy ?? this.ephemeral;
    this.fullTreeWanted = !this.lazy;
  }

  setLazy(on: boolean): void {
    if (!on) this.fullTreeWanted = true;
    this.lazy = on;
  }
  setEphemeral(on: boolean): void {
    this.ephemeral = on;
    if (on) this.setLazy(true);
  }
  async startWatching(): Promise<void> {
    this.watched++;
  }
  resolveVaultIdentity(): Promise<VaultIdentityResult> {
    return this.identity ?? new Promise(() => {});
  }
  dispose(): void {
    this.disposed = true;
  }
  invalidate(): void {}
  tree = (): Promise<TreeNode> => Promise.resolve({ name: this.name, path: '', kind: 'directory', children: [] });
  readText: Workspace['readText'] = unused;
  readAllTexts: Workspace['readAllTexts'] = unused;
  writeText: Workspace['writeText'] = unused;
  readBlob: Workspace['readBlob'] = unused;
  exists: Workspace['exists'] = () => Promise.resolve(false);
  stat: Workspace['stat'] = () => Promise.resolve(null);
}

export function fakeLibrary(): Workspace {
  return { id: 'library', kind: 'library', name: 'Guides', tree: unused, readText: unused, readAllTexts: unused, writeText: unused, readBlob: unused, exists: unused, stat: unused };
}

export function registryHost(overrides: Partial<WorkspaceHost> = {}) {
  const store = memoryStore();
  const events = new EventTarget();
  const docs = new DocumentManager({ store, events, library: fakeLibrary(), folderHandles: async () => [], pathRules: { caseInsensitive: false } });
  const prefs = { mcpManifest: false, inboxWorkspaceId: '', restoreSession: true };
  const notices: string[] = [];
  const root = document.createElement('div');
  const flow = {
    activate: vi.fn(async (doc: OpenDocument) => void (docs.activeId = doc.id)),
    park: vi.fn(() => docs.deactivate()),
    showBlank: vi.fn(),
  };
  const choice = vi.fn(async (..._args: unknown[]): Promise<unknown> => null);
  const host = {
    docs,
    store,
    events,
    platform: { desktopApp: true, android: false, phone: false, windowsPaths: false },
    prefs: () => prefs,
    setInboxWorkspace: vi.fn((workspace: Workspace | null) => void (prefs.inboxWorkspaceId = workspace?.id ?? '')),
    notice: vi.fn((message: string) => void notices.push(message)),
    dialogs: { choice: choice as unknown as WorkspaceHost['dialogs']['choice'] },
    flow,
    surface: { root, storage: null },
    makeDesktopWorkspace: vi.fn((path: string, options: { lazy: boolean; ephemeral: boolean }) => new FakeFolder(path, options)),
    log: vi.fn(),
    ...overrides,
  } satisfies WorkspaceHost;
  return { host, docs, store, events, prefs, notices, flow, root, choice };
}

/** An open, loaded workspace note. */
export function openNote(docs: DocumentManager, workspaceId: string, path: string): OpenDocument {
  const doc: OpenDocument = { id: `${workspaceId}:${path}`, name: path, location: { kind: 'workspace', workspaceId, path }, savedText: '', text: '', bom: false, crlf: false, loaded: true };
  docs.docs.push(doc);
  return doc;
}
