// Plugin folders linked through the browser's folder handles: the plugins in them are
// read from the folder each time they load.
import { messageOf, pluginIdProblem, readManifest, type InstalledPluginRecord, type PluginPackage } from './manifest';
import type { PluginManager } from './manager';
import { DIRS_KEY, LOAD_LIMIT_MS, LOAD_TIMEOUT_TEXT, nextMacrotask, replaceRecord, withinLimit } from './manager';

export interface FileHandleLike {
  kind: 'file';
  name: string;
  getFile(): Promise<{ text(): Promise<string> }>;
}

type Permission = 'granted' | 'denied' | 'prompt';

/** The part of a browser folder handle the plugin folders use. */
export interface DirHandle {
  kind: 'directory';
  name: string;
  getDirectoryHandle(name: string): Promise<DirHandle>;
  getFileHandle(name: string): Promise<FileHandleLike>;
  values(): AsyncIterable<DirHandle | FileHandleLike>;
  queryPermission?(descriptor: { mode: 'read' }): Promise<Permission>;
  requestPermission?(descriptor: { mode: 'read' }): Promise<Permission>;
  isSameEntry?(other: DirHandle): Promise<boolean>;
}

export interface LinkedDir {
  id: string;
  name: string;
  handle: DirHandle;
}

export const MAX_LINKED_DIRS = 12;
export const MAX_LINK_LOADS = 12;
export const READ_LIMIT_MS = 3_000;

type Package = PluginPackage & { styles: string };

async function readFile(dir: DirHandle, name: string): Promise<string> {
  return (await (await dir.getFileHandle(name)).getFile()).text();
}

/** The package in a folder handle: manifest, entry file (`manifest.main` or `main.js`), styles or "". */
export async function readHandlePackage(dir: DirHandle): Promise<Package | null> {
  try {
    const manifest = readManifest(JSON.parse(await readFile(dir, 'manifest.json')));
    if (!manifest) return null;
    const main = typeof manifest.main === 'string' && manifest.main ? manifest.main : 'main.js';
    const mainJs = await readFile(dir, main);
    if (!mainJs.trim()) return null;
    const styles = await readFile(dir, 'styles.css').catch(() => '');
    return { manifest, mainJs, styles };
  } catch {
    return null;
  }
}

async function hasPermission(handle: DirHandle, ask: boolean): Promise<boolean> {
  try {
    if (!handle.queryPermission || (await handle.queryPermission({ mode: 'read' })) === 'granted') return true;
    return ask && (await handle.requestPermission?.({ mode: 'read' })) === 'granted';
  } catch {
    return false;
  }
}

/** Plugin folders: the folder itself when it holds one, else sub-folders down to depth 2. */
async function findPlugins(root: DirHandle): Promise<{ handle: DirHandle; subdir: string; pkg: Package }[]> {
  const found: { handle: DirHandle; subdir: string; pkg: Package }[] = [];
  const visited = new Set<DirHandle>();
  const visit = async (dir: DirHandle, subdir: string, depth: number): Promise<void> => {
    if (visited.has(dir)) return;
    visited.add(dir);
    const pkg = await readHandlePackage(dir);
    if (pkg) {
      found.push({ handle: dir, subdir, pkg });
      return;
    }
    if (depth >= 2) return;
    try {
      for await (const child of dir.values()) {
        if (child.kind === 'directory' && !child.name.startsWith('.')) await visit(child, subdir ? `${subdir}/${child.name}` : child.name, depth + 1);
      }
    } catch {
      // an unreadable folder is skipped
    }
  };
  await visit(root, '', 0);
  return found;
}

function randomId(): string {
  return globalThis.crypto?.randomUUID?.() ?? `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

export class LinkedFolders {
  readonly sessionDirs = new Map<string, LinkedDir>();

  constructor(private readonly manager: PluginManager) {}

  private get kv() {
    return this.manager.deps.kv;
  }

  private async storedDirs(): Promise<LinkedDir[]> {
    const value = await this.kv.get(DIRS_KEY).catch(() => undefined);
    if (!Array.isArray(value)) return [];
    return value.filter((d): d is LinkedDir => !!d && typeof d === 'object' && typeof d.id === 'string' && typeof d.name === 'string' && !!d.handle);
  }

  /** The folders held in memory first, then the stored ones. */
  async dirs(): Promise<LinkedDir[]> {
    const all = [...this.sessionDirs.values()];
    for (const dir of await this.storedDirs()) if (!all.some((d) => d.id === dir.id)) all.push(dir);
    return all;
  }

  async listDirs(): Promise<{ id: string; name: string }[]> {
    return (await this.dirs()).map(({ id, name }) => ({ id, name }));
  }

  private async storeDirs(dirs: LinkedDir[]): Promise<void> {
    try {
      await this.kv.set(DIRS_KEY, dirs.slice(0, MAX_LINKED_DIRS));
    } catch {
      console.warn('[plugin-manager] 目录句柄无法持久化，仅本次会话有效');
    }
  }

  async linkDirectory(handle: DirHandle): Promise<{ linked: string[]; skipped: { id: string; error: string }[]; deferred: string[] }> {
    if (!(await hasPermission(handle, true))) throw new Error('没有读取该目录的权限');
    const known = await this.dirs();
    let dir: LinkedDir | undefined;
    for (const d of known) {
      if (d.handle === handle || (await d.handle.isSameEntry?.(handle).catch(() => false))) dir = d;
      if (dir) break;
    }
    if (!dir) {
      dir = { id: `pdir-${randomId()}`, name: handle.name, handle };
      this.sessionDirs.set(dir.id, dir);
      await this.storeDirs([dir, ...(await this.storedDirs())]);
    }
    const result = { linked: [] as string[], skipped: [] as { id: string; error: string }[], deferred: [] as string[] };
    let list = await this.manager.list();
    let loads = 0;
    for (const found of await findPlugins(handle)) {
      const id = found.pkg.manifest.id;
      const problem = pluginIdProblem(id);
      if (problem) {
        result.skipped.push({ id, error: problem });
        continue;
      }
      const old = list.find((r) => r.id === id);
      const record: InstalledPluginRecord = {
        id,
        manifest: found.pkg.manifest,
        mainJs: '',
        styles: '',
        enabled: old?.enabled ?? true,
        installedAt: old?.installedAt ?? Date.now(),
        source: { kind: 'disk', dirId: dir.id, subdir: found.subdir },
      };
      if (old?.origin) record.origin = old.origin;
      list = replaceRecord(list, record);
      await this.manager.deps.registry.unloadById(id);
      if (!record.enabled) {
        result.linked.push(id);
        continue;
      }
      if (loads >= MAX_LINK_LOADS) {
        result.deferred.push(id);
        continue;
      }
      loads += 1;
      await nextMacrotask();
      try {
        const pkg = await withinLimit(this.readFromDisk(record, false), READ_LIMIT_MS, '读取插件文件超时（>3s）');
        if (!pkg) throw new Error('无法从本地目录读取插件文件（权限或文件缺失）');
        await withinLimit(this.manager.deps.registry.load(pkg.manifest, pkg.mainJs, pkg.styles), LOAD_LIMIT_MS, LOAD_TIMEOUT_TEXT);
        result.linked.push(id);
      } catch (error) {
        record.enabled = false;
        result.skipped.push({ id, error: messageOf(error) });
      }
    }
    await this.manager.save(list);
    return result;
  }

  async readFromDisk(record: InstalledPluginRecord, askPermission: boolean): Promise<Package | null> {
    if (record.source.kind !== 'disk') return null;
    const { dirId, subdir } = record.source;
    const dir = (await this.dirs()).find((d) => d.id === dirId);
    if (!dir || !(await hasPermission(dir.handle, askPermission))) return null;
    try {
      let handle = dir.handle;
      for (const part of subdir.split('/').filter(Boolean)) handle = await handle.getDirectoryHandle(part);
      return await readHandlePackage(handle);
    } catch {
      return null;
    }
  }

  async refreshLinked(): Promise<string[]> {
    const list = await this.manager.list();
    const reloaded: string[] = [];
    let read = false;
    for (const record of list) {
      if (!record.enabled || record.source.kind !== 'disk') continue;
      const pkg = await this.readFromDisk(record, true);
      if (!pkg) continue;
      read = true;
      const changed = pkg.mainJs !== record.mainJs || pkg.styles !== record.styles || pkg.manifest.version !== record.manifest.version;
      Object.assign(record, { manifest: pkg.manifest, mainJs: pkg.mainJs, styles: pkg.styles });
      if (!changed) continue;
      const registry = this.manager.deps.registry;
      await registry.unloadById(record.id);
      try {
        await withinLimit(registry.load(pkg.manifest, pkg.mainJs, pkg.styles), LOAD_LIMIT_MS, LOAD_TIMEOUT_TEXT);
        reloaded.push(record.id);
      } catch (error) {
        console.error('[plugin-manager] 重新加载失败', record.id, error);
      }
    }
    if (read) await this.manager.save(list);
    return reloaded;
  }

  async unlinkDirectory(id: string): Promise<void> {
    const list = await this.manager.list();
    const kept: InstalledPluginRecord[] = [];
    for (const record of list) {
      if (record.source.kind === 'disk' && record.source.dirId === id) await this.manager.deps.registry.unloadById(record.id);
      else kept.push(record);
    }
    await this.manager.save(kept);
    this.sessionDirs.delete(id);
    await this.storeDirs((await this.storedDirs()).filter((d) => d.id !== id));
  }

  async installFromDirectory(handle: DirHandle): Promise<{ installed: string[]; skipped: { id: string; error: string }[] }> {
    const result = { installed: [] as string[], skipped: [] as { id: string; error: string }[] };
    for (const found of await findPlugins(handle)) {
      try {
        result.installed.push((await this.manager.install(found.pkg)).id);
      } catch (error) {
        result.skipped.push({ id: found.pkg.manifest.id, error: messageOf(error) });
      }
    }
    return result;
  }
}
