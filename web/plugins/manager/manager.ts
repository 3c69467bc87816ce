// The installed plugins: the stored list, install, update with backup and rollback,
// uninstall, switching on and off, and the start-up load inside its time budgets with a
// safe mode after a start that never finished.
import {
  BUILTIN_PLUGIN_IDS,
  messageOf,
  pluginFolderName,
  pluginIdProblem,
  readInstalledRecord,
  type InstalledPluginRecord,
  type PluginBackupRecord,
  type PluginOrigin,
  type PluginPackage,
  type PluginSource,
  type VelkManifest,
} from './manifest';
import { isInsideFolder, joinPath, readPluginDir, scanPluginFolderDetailed, trimSlashes, writePluginDir, type PluginFs, type PluginFolder } from './folder';
import type { PluginRegistry } from './registry';
import { LinkedFolders, type DirHandle } from './linked';

export const INSTALLED_KEY = 'plugin-installed';
export const DIRS_KEY = 'plugin-dirs';
export const backupKey = (id: string) => `plugin-backup:${id}`;
export const dataKey = (id: string) => `plugin-data:${id}`;
export const autoDisabledKey = (id: string) => `plugin-autodisabled:${id}`;
export const BOOTING_MARKER = 'velk.plugins.booting';

/** Start-up spends at most this long loading plugins, and each load at most `LOAD_LIMIT_MS`. */
export const STARTUP_BUDGET_MS = 15_000;
export const LOAD_LIMIT_MS = 4_000;
export const LOAD_TIMEOUT_TEXT = '加载超时（>4s）';

export interface KvLike {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
}

export interface PluginManagerDeps {
  registry: PluginRegistry;
  kv: KvLike;
  /** The local storage holding the start-up marker; null where there is none. */
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
  /** The native file commands (desktop shell only). */
  fs: PluginFs | null;
  folder: PluginFolder;
  /** Makes the date library available to compatibility plugins (failures ignored). */
  ensureMoment?: () => Promise<void>;
  now?: () => number;
  log?: Pick<Console, 'info' | 'warn' | 'error'>;
}

export interface InstallOptions {
  enable?: boolean;
  source?: PluginSource;
  origin?: PluginOrigin;
}

export interface LoadReport {
  loaded: string[];
  failed: { id: string; error: string }[];
  safeMode: boolean;
}

class LimitError extends Error {}

/** Settles with the promise, or rejects with `text` after `ms` (the work itself goes on). */
export function withinLimit<T>(work: Promise<T>, ms: number, text: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new LimitError(text)), ms);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

export const nextMacrotask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export class PluginManager {
  readonly deps: PluginManagerDeps;
  safeMode = false;
  /** The plugin whose code the window froze in at the last start (community plugins stay off this start). */
  frozenPlugin: { id: string; name: string; builtin: boolean } | null = null;
  loadingInstalled: Promise<LoadReport> | null = null;
  readonly linked: LinkedFolders;
  private momentReady: Promise<void> | null = null;
  private readonly log: Pick<Console, 'info' | 'warn' | 'error'>;

  constructor(deps: PluginManagerDeps) {
    this.deps = deps;
    this.log = deps.log ?? console;
    this.linked = new LinkedFolders(this);
  }

  get sessionDirs(): Map<string, { id: string; name: string; handle: DirHandle }> {
    return this.linked.sessionDirs;
  }

  private now(): number {
    return (this.deps.now ?? Date.now)();
  }

  private get registry(): PluginRegistry {
    return this.deps.registry;
  }

  // ---- the stored list ----

  async list(): Promise<InstalledPluginRecord[]> {
    let stored: unknown;
    try {
      stored = await this.deps.kv.get(INSTALLED_KEY);
    } catch {
      return [];
    }
    if (!Array.isArray(stored)) return [];
    return stored.map(readInstalledRecord).filter((r): r is InstalledPluginRecord => r !== null);
  }

  async save(list: InstalledPluginRecord[]): Promise<void> {
    await this.deps.kv.set(INSTALLED_KEY, list);
  }

  async saveBackup(record: InstalledPluginRecord, reason: 'update'): Promise<void> {
    const backup: PluginBackupRecord = {
      id: record.id,
      manifest: record.manifest,
      mainJs: record.mainJs,
      styles: record.styles,
      enabled: record.enabled,
      source: record.source,
      ...(record.origin ? { origin: record.origin } : {}),
      fromVersion: typeof record.manifest.version === 'string' ? record.manifest.version : '?',
      savedAt: this.now(),
      reason,
    };
    await this.deps.kv.set(backupKey(record.id), backup);
  }

  async backupOf(id: string): Promise<PluginBackupRecord | null> {
    const value = await this.deps.kv.get(backupKey(id)).catch(() => undefined);
    const record = value && typeof value === 'object' ? readInstalledRecord(value) : null;
    return record ? (value as PluginBackupRecord) : null;
  }

  isLoaded(id: string): boolean {
    return this.registry.getLoaded(id) !== undefined;
  }

  loadedManifests(): VelkManifest[] {
    return this.registry.listLoaded();
  }

  async runtimeState(id: string): Promise<{ installed: boolean; enabled: boolean; loaded: boolean }> {
    const record = (await this.list()).find((r) => r.id === id);
    return { installed: record !== undefined, enabled: record?.enabled === true, loaded: this.isLoaded(id) };
  }

  private async loadRecord(record: Pick<InstalledPluginRecord, 'manifest' | 'mainJs' | 'styles'>): Promise<void> {
    await this.registry.load(record.manifest, record.mainJs, record.styles);
  }

  /** Loads the previous version again after a failed change (a failure is only logged). */
  private async restore(previous: InstalledPluginRecord | undefined): Promise<void> {
    await this.registry.unloadById(previous?.id ?? '');
    if (!previous?.enabled) return;
    const entry = await this.resolveEntry(previous, false);
    if (!entry) return;
    await this.loadRecord(entry).catch((error) => this.log.error('[plugin-manager] 恢复旧版本失败', previous.id, error));
  }

  // ---- install, update, uninstall ----

  async install(pkg: PluginPackage, options: InstallOptions | boolean = {}): Promise<InstalledPluginRecord> {
    const opts: InstallOptions = typeof options === 'boolean' ? { enable: options } : options;
    const id = pkg?.manifest?.id;
    if (!id || typeof pkg.mainJs !== 'string' || !pkg.mainJs.trim()) throw new Error('插件缺少 manifest.id 或 main.js');
    const problem = pluginIdProblem(id);
    if (problem) throw new Error(problem);
    const list = await this.list();
    const previous = list.find((r) => r.id === id);
    const record: InstalledPluginRecord = {
      id,
      manifest: pkg.manifest,
      mainJs: pkg.mainJs,
      styles: typeof pkg.styles === 'string' ? pkg.styles : previous?.styles ?? '',
      enabled: opts.enable ?? true,
      installedAt: previous?.installedAt ?? this.now(),
      source: opts.source ?? { kind: 'copy' },
    };
    if (previous?.updatedAt !== undefined) record.updatedAt = previous.updatedAt;
    const origin = opts.origin ?? previous?.origin;
    if (origin) record.origin = origin;

    await this.registry.unloadById(id);
    if (record.enabled) {
      try {
        await this.loadRecord(record);
      } catch (error) {
        await this.restore(previous);
        throw new Error(`安装失败：${messageOf(error)}`, { cause: error });
      }
    }
    const next = replaceRecord(list, record);
    try {
      await this.save(next);
    } catch (error) {
      await this.restore(previous);
      throw error;
    }
    if (record.source.kind !== 'disk') {
      const dir = await this.writeAppFolder(record).catch((error) => {
        this.log.warn('[plugins] 写入插件目录失败，改为保存到内置存储', error);
        return null;
      });
      if (dir) {
        record.source = { kind: 'appfolder', dir };
        await this.save(replaceRecord(next, record)).catch((error) => this.log.warn('[plugin-manager] 保存失败', error));
      }
    }
    return record;
  }

  async update(id: string, pkg: PluginPackage, origin: PluginOrigin = {}): Promise<InstalledPluginRecord> {
    if (pkg?.manifest?.id !== id) throw new Error('更新包的 manifest.id 与目标插件不一致');
    if (typeof pkg.mainJs !== 'string' || !pkg.mainJs.trim()) throw new Error('更新包缺少 main.js');
    const problem = pluginIdProblem(id);
    if (problem) throw new Error(problem);
    const list = await this.list();
    const old = list.find((r) => r.id === id);
    if (!old) throw new Error('插件未安装');
    if (!(old.source.kind === 'copy' || (old.source.kind === 'appfolder' && old.origin))) throw new Error('本地插件请用「重新扫描」更新');
    const record: InstalledPluginRecord = {
      ...old,
      manifest: pkg.manifest,
      mainJs: pkg.mainJs,
      styles: typeof pkg.styles === 'string' ? pkg.styles : old.styles,
      updatedAt: this.now(),
      origin: { ...old.origin, ...origin, type: origin.type ?? old.origin?.type ?? 'index' },
    };
    let wroteFolder = false;
    try {
      await this.saveBackup(old, 'update');
      await this.registry.unloadById(id);
      if (record.enabled) await this.loadRecord(record);
      const others = list.filter((r) => r.id !== id);
      if (this.deps.fs) {
        wroteFolder = true;
        const dir = await this.writeAppFolder(record).catch((error) => {
          this.log.error('[plugins] 更新后写入插件目录失败', error);
          throw error;
        });
        if (dir && record.source.kind !== 'appfolder') record.source = { kind: 'appfolder', dir };
      }
      await this.save([...others, record]);
    } catch (error) {
      await this.registry.unloadById(id);
      if (wroteFolder) await this.restoreFolder(old, record);
      await this.restore(old);
      throw new Error(`更新失败，已回滚到 v${old.manifest.version || '?'}：${messageOf(error)}`, { cause: error });
    }
    return record;
  }

  /** Puts the old package back into the plugin folder after a failed update (best effort). */
  private async restoreFolder(old: InstalledPluginRecord, attempted: InstalledPluginRecord): Promise<void> {
    try {
      if (old.source.kind === 'appfolder') {
        await this.writeAppFolder(old);
        return;
      }
      const folder = await this.deps.folder.path();
      const dir = attempted.source.kind === 'appfolder' ? attempted.source.dir : await this.folderFor(old.id);
      if (this.deps.fs && dir && isInsideFolder(dir, folder)) await this.deps.fs.remove(dir);
    } catch (error) {
      this.log.error('[plugins] 回滚插件目录失败', old.id, error);
    }
  }

  private async folderFor(id: string): Promise<string | null> {
    const folder = await this.deps.folder.path();
    return folder ? joinPath(folder, pluginFolderName(id)) : null;
  }

  async uninstall(id: string): Promise<void> {
    await this.registry.unloadById(id);
    const list = await this.list();
    const record = list.find((r) => r.id === id);
    if (record?.source.kind === 'appfolder' && this.deps.fs) {
      const folder = await this.deps.folder.path();
      if (isInsideFolder(record.source.dir, folder)) {
        await this.deps.fs.remove(trimSlashes(record.source.dir)).catch((error) => this.log.error('[plugins] 删除插件目录失败', error));
      } else {
        this.log.warn('[plugins] 插件目录不在插件文件夹内，保留不删', record.source.dir);
      }
    }
    await this.save(list.filter((r) => r.id !== id));
    await this.deps.kv.delete(dataKey(id)).catch(() => undefined);
    await this.deps.kv.delete(backupKey(id)).catch(() => undefined);
  }

  async writeAppFolder(record: Pick<InstalledPluginRecord, 'id' | 'manifest' | 'mainJs' | 'styles'>): Promise<string | null> {
    const folder = await this.deps.folder.path();
    if (!this.deps.fs || !folder) return null;
    return writePluginDir(this.deps.fs, folder, record);
  }

  // ---- reading a record's code ----

  async resolveEntry(record: InstalledPluginRecord, askPermission: boolean): Promise<PluginPackage & { styles: string } | null> {
    if (record.source.kind === 'disk') return this.readFromDisk(record, askPermission);
    if (record.source.kind === 'appfolder') {
      const fs = this.deps.fs;
      if (!fs) return null;
      const dir = trimSlashes(record.source.dir);
      try {
        const manifest = JSON.parse(await fs.readText(joinPath(dir, 'manifest.json'))) as VelkManifest;
        const mainJs = await fs.readText(joinPath(dir, 'main.js'));
        const styles = await fs.readText(joinPath(dir, 'styles.css')).catch(() => record.styles);
        return { manifest, mainJs, styles };
      } catch {
        return null;
      }
    }
    return record.mainJs ? { manifest: record.manifest, mainJs: record.mainJs, styles: record.styles } : null;
  }

  readFromDisk(record: InstalledPluginRecord, askPermission: boolean): Promise<(PluginPackage & { styles: string }) | null> {
    return this.linked.readFromDisk(record, askPermission);
  }

  // ---- switching ----

  /** Makes `moment` available once before the first compatibility plugin starts. */
  private ensureMoment(): Promise<void> {
    this.momentReady ??= Promise.resolve()
      .then(() => this.deps.ensureMoment?.())
      .catch(() => undefined);
    return this.momentReady;
  }

  async setEnabled(id: string, on: boolean): Promise<void> {
    if (on) await this.ensureMoment();
    const list = await this.list();
    const record = list.find((r) => r.id === id);
    if (!record) throw new Error('插件未安装');
    record.enabled = on;
    await this.save(list);
    if (!on) {
      await this.registry.unloadById(id);
      return;
    }
    await this.deps.kv.delete(autoDisabledKey(id)).catch(() => undefined);
    if (this.isLoaded(id)) return;
    const entry = await this.resolveEntry(record, true);
    if (!entry) throw new Error('插件内容不可用：请重新授权本地插件目录');
    if (this.isLoaded(id)) return;
    await withinLimit(this.loadRecord(entry), LOAD_LIMIT_MS, LOAD_TIMEOUT_TEXT);
  }

  async disableAll(): Promise<string[]> {
    const list = await this.list();
    const ids: string[] = [];
    for (const record of list) {
      if (!record.enabled) continue;
      record.enabled = false;
      ids.push(record.id);
      await this.registry.unloadById(record.id);
    }
    await this.save(list);
    return ids;
  }

  /** Disables and enables every enabled record again (their code is read anew); each load has its limit. */
  async reloadEnabled(): Promise<{ id: string; error?: string }[]> {
    const results: { id: string; error?: string }[] = [];
    for (const record of (await this.list()).filter((r) => r.enabled)) {
      try {
        await this.registry.unloadById(record.id);
        await this.setEnabled(record.id, true);
        results.push({ id: record.id });
      } catch (error) {
        this.log.error('[plugin-manager] 重新加载失败', record.id, error);
        results.push({ id: record.id, error: messageOf(error) });
      }
    }
    return results;
  }

  // ---- start-up ----

  /**
   * The start-up load. `skip` starts in safe mode whatever the marker says: after a freeze
   * inside plugin code, or when safe mode was asked for at launch.
   */
  loadInstalled(skip: 'freeze' | 'requested' | null = null): Promise<LoadReport> {
    this.loadingInstalled ??= this.runStartupLoad(skip).finally(() => {
      this.loadingInstalled = null;
    });
    return this.loadingInstalled;
  }

  private async runStartupLoad(skip: 'freeze' | 'requested' | null): Promise<LoadReport> {
    await this.ensureMoment();
    const storage = this.deps.storage;
    let interrupted = false;
    try {
      interrupted = storage?.getItem(BOOTING_MARKER) != null;
      if (interrupted || skip) storage?.removeItem(BOOTING_MARKER);
      else storage?.setItem(BOOTING_MARKER, String(this.now()));
    } catch {
      interrupted = false;
    }
    if (interrupted || skip) {
      this.safeMode = true;
      if (skip === 'freeze') this.log.warn('[plugin-manager] 上次窗口卡在插件代码里，本次不加载第三方插件', this.frozenPlugin?.id ?? '');
      else if (skip === 'requested') this.log.warn('[plugin-manager] 安全模式启动，不加载第三方插件');
      else this.log.warn('[plugin-manager] 上次启动未正常完成，进入安全模式（暂不加载第三方插件）');
      return { loaded: [], failed: [], safeMode: true };
    }
    const report: LoadReport = { loaded: [], failed: [], safeMode: false };
    const started = this.now();
    for (const record of (await this.list()).filter((r) => r.enabled)) {
      if (this.now() - started > STARTUP_BUDGET_MS) {
        this.log.warn('[plugin-manager] 启动加载超出时间预算，其余插件留待手动启用');
        break;
      }
      if (this.isLoaded(record.id)) continue;
      await nextMacrotask();
      const entry = await this.resolveEntry(record, false);
      if (!entry) {
        report.failed.push({ id: record.id, error: '内容不可用（可能需要重新授权插件目录）' });
        continue;
      }
      try {
        await withinLimit(this.loadRecord(entry), LOAD_LIMIT_MS, LOAD_TIMEOUT_TEXT);
        report.loaded.push(record.id);
      } catch (error) {
        report.failed.push({ id: record.id, error: messageOf(error) });
      }
    }
    try {
      storage?.removeItem(BOOTING_MARKER);
    } catch {
      // no marker, no safe mode
    }
    return report;
  }

  // ---- the plugin folder ----

  async scanPluginFolderDetailed() {
    return scanPluginFolderDetailed(this.deps.fs, await this.deps.folder.path());
  }

  /** Brings the list in line with the plugin folder: new folders come in disabled, deleted ones go. */
  async syncAppFolder(): Promise<{ added: string[]; updated: string[]; removed: string[] }> {
    const result = { added: [] as string[], updated: [] as string[], removed: [] as string[] };
    const scan = await this.scanPluginFolderDetailed();
    if (!scan.ok) return result;
    const present = new Set(scan.plugins.map((p) => trimSlashes(p.path)));
    const list: InstalledPluginRecord[] = [];
    for (const record of await this.list()) {
      if (record.source.kind === 'appfolder' && !present.has(trimSlashes(record.source.dir))) {
        await this.registry.unloadById(record.id);
        result.removed.push(record.id);
        continue;
      }
      list.push(record);
    }
    for (const scanned of scan.plugins) {
      const id = typeof scanned.manifest.id === 'string' && scanned.manifest.id ? scanned.manifest.id : scanned.dirName;
      if (pluginIdProblem(id) !== null) {
        if (!BUILTIN_PLUGIN_IDS.includes(id)) this.log.warn('[plugins] 插件目录里的 id 无效，已跳过', scanned.path);
        continue;
      }
      const old = list.find((r) => r.id === id);
      const record: InstalledPluginRecord = {
        id,
        manifest: scanned.manifest,
        mainJs: scanned.mainJs,
        styles: scanned.styles || old?.styles || '',
        enabled: old?.enabled ?? false,
        installedAt: old?.installedAt ?? this.now(),
        source: { kind: 'appfolder', dir: scanned.path },
      };
      if (old?.updatedAt !== undefined) record.updatedAt = old.updatedAt;
      if (old?.origin) record.origin = old.origin;
      if (!old) result.added.push(id);
      else if (
        JSON.stringify(old.manifest) !== JSON.stringify(record.manifest) ||
        old.source.kind !== 'appfolder' ||
        trimSlashes(old.source.dir) !== trimSlashes(scanned.path)
      ) result.updated.push(id);
      list.splice(0, list.length, ...replaceRecord(list, record));
    }
    await this.save(list);
    return result;
  }

  /** Installs the folder itself, or every plugin folder below it down to depth 2. */
  async installFromDesktopFolder(path: string): Promise<{ installed: string[] }> {
    return this.deps.fs ? this.installFromFolderTree(this.deps.fs, path) : { installed: [] };
  }

  /**
   * Installs the folder as a plugin, else every plugin folder up to two levels below it
   * (hidden folders skipped), read through `fs` (the desktop's files, Android's storage tree).
   */
  async installFromFolderTree(fs: Pick<PluginFs, 'list' | 'readText'>, path: string): Promise<{ installed: string[] }> {
    const installed: string[] = [];
    const visit = async (dir: string, depth: number): Promise<void> => {
      const found = await readPluginDir(fs, dir);
      if (found && found.manifest.id) {
        try {
          const record = await this.install({ manifest: found.manifest, mainJs: found.mainJs, styles: found.styles });
          installed.push(record.id);
        } catch (error) {
          this.log.error('[plugin-manager] 安装失败', dir, error);
        }
        return;
      }
      if (depth >= 2) return;
      let entries: { name: string; isDir: boolean }[];
      try {
        entries = await fs.list(dir);
      } catch {
        return;
      }
      for (const entry of entries) {
        if (entry.isDir && !entry.name.startsWith('.')) await visit(joinPath(dir, entry.name), depth + 1);
      }
    };
    await visit(trimSlashes(path), 0);
    return { installed };
  }

  // ---- linked browser folders ----

  dirs() {
    return this.linked.dirs();
  }

  listDirs() {
    return this.linked.listDirs();
  }

  linkDirectory(handle: DirHandle) {
    return this.linked.linkDirectory(handle);
  }

  refreshLinked() {
    return this.linked.refreshLinked();
  }

  unlinkDirectory(id: string) {
    return this.linked.unlinkDirectory(id);
  }

  installFromDirectory(handle: DirHandle) {
    return this.linked.installFromDirectory(handle);
  }
}

export function replaceRecord(list: InstalledPluginRecord[], record: InstalledPluginRecord): InstalledPluginRecord[] {
  const at = list.findIndex((r) => r.id === record.id);
  if (at < 0) return [...list, record];
  const next = [...list];
  next[at] = record;
  return next;
}
