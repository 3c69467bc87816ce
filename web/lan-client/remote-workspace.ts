// The shared folder of a LAN-share host, as a workspace of a paired browser. Folders are listed
// one level at a time; texts are read whole; a write goes under the device's edit lock and
// names the modification time it last saw, so the host can refuse it with a conflict copy when
// the note changed there. Locks are renewed every minute while held; the host lets an
// unrenewed lock lapse after two minutes, which is also how locks of a closed tab end.
import { pairText } from '../i18n/texts';
import type { DocumentText, FileStat, TreeNode, Workspace, WriteTextOptions } from '../workspace/types';
import { lanClientConfig, type LanClientConfig } from './config';
import { RemoteAuthError, RemoteConflictError, RemoteLockError, statusText } from './errors';
import { LAN_TEXTS } from './texts';

export const REMOTE_WORKSPACE_ID = 'remote';
export const ROOT_CACHE_MS = 1200;
export const LOCK_RENEW_MS = 60_000;
export const READ_BATCH = 6;

export type EditStart = 'readonly' | 'locked' | 'ok';

export interface RemoteWorkspaceOptions {
  fetch?: typeof fetch;
  config?: () => LanClientConfig | null;
  now?: () => number;
}

type Body = Record<string, unknown> | null;

const encode = (path: string) => encodeURIComponent(path);
const normaliseLineEnds = (text: string) => text.replace(/\r\n?/g, '\n');
const errorText = (body: Body): string | null => (typeof body?.error === 'string' ? body.error : null);

async function jsonBody(response: Response): Promise<Body> {
  try {
    const body: unknown = await response.json();
    return typeof body === 'object' && body !== null && !Array.isArray(body) ? (body as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

// The refusals every route shares: the device's cookie is gone, or the host is locked.
function authFailure(status: number): RemoteAuthError | null {
  if (status === 401) return new RemoteAuthError();
  if (status === 423) return new RemoteAuthError(pairText(LAN_TEXTS.hostLocked));
  return null;
}

function conflictOrLock(body: Body): Error {
  if (typeof body?.conflictPath === 'string') return new RemoteConflictError(body.conflictPath);
  const message = errorText(body);
  return message === null ? new RemoteLockError() : new RemoteLockError(message);
}

function toNode(entry: unknown): TreeNode | null {
  if (typeof entry !== 'object' || entry === null) return null;
  const { name, path, isDir, mtime, size } = entry as Record<string, unknown>;
  if (typeof name !== 'string' || typeof path !== 'string') return null;
  return {
    name,
    path,
    kind: isDir === true ? 'directory' : 'file',
    mtime: typeof mtime === 'number' ? mtime : 0,
    size: typeof size === 'number' ? size : 0,
  };
}

export class RemoteWorkspace implements Workspace {
  readonly id = REMOTE_WORKSPACE_ID;
  readonly kind = 'folder' as const;
  readonly lazy = true;
  readonly ephemeral = true;
  name: string;
  readonly api: string;
  readonly mtimes = new Map<string, number>();
  readonly locks = new Set<string>();
  renewTimer: ReturnType<typeof setInterval> | null = null;
  rootNode: TreeNode | null = null;
  rootAt = 0;
  rootPromise: Promise<TreeNode> | null = null;
  readonly childLoads = new Map<string, Promise<TreeNode[]>>();

  private readonly fetcher: typeof fetch;
  private readonly config: () => LanClientConfig | null;
  private readonly now: () => number;

  constructor(options: RemoteWorkspaceOptions = {}) {
    this.fetcher = options.fetch ?? ((input, init) => globalThis.fetch(input, init));
    this.config = options.config ?? (() => lanClientConfig());
    this.now = options.now ?? (() => Date.now());
    this.name = pairText(LAN_TEXTS.rootName);
    this.api = this.config()?.api ?? '/api';
  }

  private get mayWrite(): boolean {
    return this.config()?.permission === 'write';
  }

  // ---- requests ----

  /** A JSON route: the shared refusals become the client's errors, anything else its body. */
  async request(path: string, options: { method?: string; body?: unknown } = {}): Promise<Body> {
    const method = options.method ?? 'GET';
    const headers: Record<string, string> = { accept: 'application/json' };
    if (options.body !== undefined) headers['content-type'] = 'application/json';
    if (method !== 'GET') headers['x-velk-request'] = '1';
    const response = await this.fetcher(this.api + path, {
      method,
      headers,
      credentials: 'same-origin',
      cache: 'no-store',
      ...(options.body !== undefined ? { body: JSON.stringify(options.body) } : {}),
    });
    const refused = authFailure(response.status);
    if (refused) throw refused;
    const body = await jsonBody(response);
    if (response.status === 409) throw conflictOrLock(body);
    if (!response.ok) throw new Error(errorText(body) ?? statusText(LAN_TEXTS.requestFailed, response.status));
    return body;
  }

  // A POST of {path} to a lock route; the answer's status is the caller's business.
  private postLock(route: string, path: string): Promise<Response> {
    return this.fetcher(`${this.api}${route}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'x-velk-request': '1' },
      credentials: 'same-origin',
      body: JSON.stringify({ path }),
    });
  }

  // ---- the tree ----

  tree(): Promise<TreeNode> {
    if (this.rootNode && this.now() - this.rootAt < ROOT_CACHE_MS) return Promise.resolve(this.rootNode);
    if (this.rootPromise) return this.rootPromise;
    const loading = this.fetchRoot().finally(() => {
      if (this.rootPromise === loading) this.rootPromise = null;
    });
    this.rootPromise = loading;
    return loading;
  }

  private async fetchRoot(): Promise<TreeNode> {
    const children = await this.fetchChildren('');
    const earlier = this.rootNode;
    if (earlier?.children) {
      const expanded = new Map(earlier.children.filter((n) => n.kind === 'directory' && n.children).map((n) => [n.path, n]));
      for (const node of children) {
        const old = node.kind === 'directory' ? expanded.get(node.path) : undefined;
        if (!old) continue;
        node.children = old.children;
        if (old.truncated !== undefined) node.truncated = old.truncated;
        if (old.totalChildren !== undefined) node.totalChildren = old.totalChildren;
      }
    }
    const root: TreeNode = { name: this.name, path: '', kind: 'directory', children };
    this.rootNode = root;
    this.rootAt = this.now();
    return root;
  }

  async fetchChildren(dir: string): Promise<TreeNode[]> {
    const body = await this.request(`/tree?dir=${encode(dir)}`);
    const entries = Array.isArray(body?.entries) ? body.entries : [];
    return entries.map(toNode).filter((node): node is TreeNode => node !== null);
  }

  async loadChildren(path: string): Promise<TreeNode[]> {
    const node = findFolder(await this.tree(), path);
    if (!node || node.kind !== 'directory') return [];
    if (node.children) return node.children;
    const running = this.childLoads.get(path);
    if (running) return running;
    const loading = this.fetchChildren(path)
      .then((children) => {
        node.children = children;
        return children;
      })
      .finally(() => this.childLoads.delete(path));
    this.childLoads.set(path, loading);
    return loading;
  }

  /** The next `tree` lists the shared folder again; open folders stay open. */
  invalidate(): void {
    this.rootAt = Number.NEGATIVE_INFINITY;
  }

  // ---- reading ----

  private async readTextRecord(path: string): Promise<DocumentText> {
    const body = await this.request(`/text?path=${encode(path)}`);
    if (typeof body?.text !== 'string') throw new Error(statusText(LAN_TEXTS.readFailed, 200));
    const encoding = typeof body.encoding === 'string' ? body.encoding : 'UTF-8';
    if (typeof body.mtime !== 'number') return { text: body.text, encoding };
    this.mtimes.set(path, body.mtime);
    return { text: body.text, encoding, mtime: body.mtime };
  }

  async readText(path: string): Promise<string> {
    return normaliseLineEnds((await this.readTextRecord(path)).text);
  }

  async readDocument(path: string): Promise<DocumentText> {
    return this.readTextRecord(path);
  }

  async readTextSlice(path: string, n: number): Promise<string> {
    return (await this.readText(path)).slice(0, Math.max(0, n));
  }

  async readTextMany(paths: string[]): Promise<Map<string, string | null>> {
    const texts = new Map<string, string | null>();
    for (let start = 0; start < paths.length; start += READ_BATCH) {
      const batch = paths.slice(start, start + READ_BATCH);
      const results = await Promise.allSettled(batch.map((path) => this.readText(path)));
      batch.forEach((path, i) => {
        const result = results[i]!;
        texts.set(path, result.status === 'fulfilled' ? result.value : null);
      });
    }
    return texts;
  }

  /** Nothing reads the whole shared folder from a phone. */
  async readAllTexts(): Promise<Map<string, string>> {
    return new Map();
  }

  async readBlob(path: string): Promise<Blob | null> {
    const response = await this.fetcher(`${this.api}/blob?path=${encode(path)}`, { credentials: 'same-origin' });
    if (response.status === 401) throw new RemoteAuthError();
    if (!response.ok) return null;
    return response.blob();
  }

  /** The host has no stat route: this reads the whole text. Null only when the host says 404. */
  async stat(path: string): Promise<FileStat | null> {
    const response = await this.fetcher(`${this.api}/text?path=${encode(path)}`, {
      credentials: 'same-origin',
      cache: 'no-store',
    });
    if (response.status === 401) throw new RemoteAuthError();
    if (response.status === 404) return null;
    if (!response.ok) throw new Error(statusText(LAN_TEXTS.readFailed, response.status));
    const body = await jsonBody(response);
    const mtime = typeof body?.mtime === 'number' ? body.mtime : 0;
    const size = typeof body?.size === 'number' ? body.size : 0;
    this.mtimes.set(path, mtime);
    return { mtime, size };
  }

  // A missing file is the only "no": a dropped connection or a refusal is not an answer, and
  // taking it for one would let a unique-name search pick a name that is in fact taken.
  async exists(path: string): Promise<boolean> {
    return (await this.stat(path)) !== null;
  }

  // ---- writing ----

  /**
   * Saves under the edit lock. The host compares `expectedMtime` (the caller's, else the time
   * of this page's last read or write of the path) with its file: a file changed since keeps
   * the host's text and the browser's goes into a conflict copy (`RemoteConflictError`).
   */
  async writeText(path: string, text: string, options: WriteTextOptions = {}): Promise<void> {
    if (!this.mayWrite) throw new RemoteAuthError(pairText(LAN_TEXTS.readOnlyDevice));
    if (!this.locks.has(path)) await this.acquireLock(path);
    const expectedMtime = options.expectedMtime ?? this.mtimes.get(path) ?? 0;
    const response = await this.fetcher(`${this.api}/text`, {
      method: 'PUT',
      headers: { 'content-type': 'application/json', 'x-velk-request': '1' },
      credentials: 'same-origin',
      body: JSON.stringify({ path, text, expectedMtime }),
    });
    const refused = authFailure(response.status);
    if (refused) throw refused;
    const body = await jsonBody(response);
    if (response.status === 409) throw conflictOrLock(body);
    if (!response.ok) throw new Error(errorText(body) ?? statusText(LAN_TEXTS.saveFailed, response.status));
    if (typeof body?.mtime === 'number') this.mtimes.set(path, body.mtime);
  }

  writeBlob(): Promise<void> {
    return Promise.reject(new RemoteAuthError(pairText(LAN_TEXTS.noUpload)));
  }

  createFolder(): Promise<void> {
    return Promise.reject(new RemoteAuthError(pairText(LAN_TEXTS.noNewFolder)));
  }

  rename(): Promise<void> {
    return Promise.reject(new RemoteAuthError(pairText(LAN_TEXTS.noRename)));
  }

  remove(): Promise<void> {
    return Promise.reject(new RemoteAuthError(pairText(LAN_TEXTS.noRemove)));
  }

  // ---- edit locks ----

  async acquireLock(path: string): Promise<void> {
    if (this.locks.has(path)) return;
    const response = await this.postLock('/locks', path);
    if (response.status === 401) throw new RemoteAuthError();
    if (response.status === 403) throw new RemoteAuthError(pairText(LAN_TEXTS.readOnlyDevice));
    if (response.status === 409) throw new RemoteLockError();
    if (!response.ok) throw new Error(statusText(LAN_TEXTS.lockFailed, response.status));
    this.locks.add(path);
    this.renewTimer ??= setInterval(() => void this.renewLocks(), LOCK_RENEW_MS);
  }

  /** Extends every held lock; one the host no longer grants is dropped, so the next save asks again. */
  async renewLocks(): Promise<void> {
    await Promise.all(
      [...this.locks].map(async (path) => {
        try {
          const response = await this.postLock('/locks/renew', path);
          if (!response.ok && response.status !== 401) this.locks.delete(path);
        } catch {
          // A dropped connection: the next tick tries again.
        }
      }),
    );
  }

  async beginEdit(path: string): Promise<EditStart> {
    if (!this.mayWrite) return 'readonly';
    try {
      await this.acquireLock(path);
      return 'ok';
    } catch (error) {
      if (error instanceof RemoteLockError) return 'locked';
      throw error;
    }
  }

  endEdit(path: string): void {
    if (!this.locks.delete(path)) return;
    this.postLock('/locks/release', path).catch(() => {});
    if (this.locks.size === 0) this.stopRenewal();
  }

  private stopRenewal(): void {
    if (this.renewTimer !== null) clearInterval(this.renewTimer);
    this.renewTimer = null;
  }

  /** Forgets the held locks without releasing them: the host lets them lapse. */
  dispose(): void {
    this.stopRenewal();
    this.locks.clear();
  }
}

function findFolder(root: TreeNode, path: string): TreeNode | null {
  if (!path) return root;
  let node: TreeNode = root;
  for (;;) {
    const next = node.children?.find((child) => child.path === path || path.startsWith(`${child.path}/`));
    if (!next) return null;
    if (next.path === path) return next;
    if (next.kind !== 'directory') return null;
    node = next;
  }
}
