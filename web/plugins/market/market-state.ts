// The market state shared by the Plugins page and the market dialog: loaded indexes, update
// candidates, running installs and updates with their progress, and the status text.
import { pairText, uiLanguage } from '../../i18n/texts';
import { messageOf, pluginDisplayName, type InstalledPluginRecord } from '../manager/manifest';
import type { PluginManager } from '../manager/manager';
import type { IndexLoader } from './index-loader';
import { mergedPlugins, type PluginIndex, type PluginIndexEntry } from './registry-index';
import type { DownloadSources, NetworkSetting } from './sources';
import { withMarketStats, type MarketStats } from './stats';
import { findUpdates, installFromEntry, updateInstalledPlugin, type UpdateCandidate } from './updates';

export interface PluginMarketDeps {
  manager: () => PluginManager | null;
  sources: DownloadSources;
  loader: IndexLoader;
  stats: MarketStats;
  network: () => NetworkSetting;
  /** Asked before an update that adds permissions or external tools. */
  confirmPermissions: (name: string, added: string[]) => Promise<boolean>;
  confirmTools: (name: string, added: string[]) => Promise<boolean>;
}

export const marketTexts = {
  offline: () => pairText('当前离线：显示内置索引', 'Offline: showing the built-in index'),
  loading: () => pairText('正在读取插件商店…', 'Loading plugin store…'),
  updating: (done: number, total: number, name: string) => pairText(`正在更新 ${done}/${total}：${name}`, `Updating ${done}/${total}: ${name}`),
  updateFailedN: (names: string[]) => pairText(`更新失败 ${names.length} 个：${names.join('、')}`, `${names.length} update(s) failed: ${names.join(', ')}`),
  allUpdated: () => pairText('全部更新完成', 'All plugins updated'),
  notReleased: (latest: string) => pairText(
    `更新失败：找不到 v${latest} 的插件文件（发布者可能还没发布这个版本）`,
    `Update failed: files for v${latest} were not found (the publisher may not have released it yet)`),
};

export class PluginMarket {
  readonly deps: PluginMarketDeps;
  indexes: PluginIndex[] = [];
  candidates: UpdateCandidate[] = [];
  status = '';
  checking = false;
  updatingAll = false;
  loadedOnce = false;
  /** Per plugin id: the progress (0–1) of a running install or update. */
  readonly progress = new Map<string, number>();
  private readonly listeners = new Set<() => void>();

  constructor(deps: PluginMarketDeps) {
    this.deps = deps;
  }

  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  changed(): void {
    for (const listener of [...this.listeners]) listener();
  }

  /** The built-in index until something was loaded. */
  async ensureIndexes(): Promise<void> {
    if (!this.indexes.length) this.indexes = [await this.deps.loader.builtInIndex()];
  }

  entries(): PluginIndexEntry[] {
    return mergedPlugins(this.indexes).filter((e) => e.id !== 'image-host');
  }

  candidateFor(id: string): UpdateCandidate | undefined {
    return this.candidates.find((c) => c.installed.id === id);
  }

  async recomputeCandidates(): Promise<void> {
    const manager = this.deps.manager();
    this.candidates = manager ? findUpdates(await manager.list(), this.indexes) : [];
  }

  /** A new official index from a background refresh. */
  async officialRefreshed(index: PluginIndex): Promise<void> {
    this.indexes = [index, ...this.indexes.slice(1)];
    await this.recomputeCandidates();
    if (!this.checking && !this.updatingAll && this.progress.size === 0) this.status = '';
    this.changed();
    void this.mergeStats();
  }

  private async mergeStats(): Promise<void> {
    const counts = await this.deps.stats.fetchStats();
    if (!counts) return;
    this.indexes = withMarketStats(this.indexes, counts);
    this.changed();
  }

  /** Loads the indexes and recomputes the update candidates. */
  async check(options: { force: boolean; quiet: boolean }): Promise<void> {
    if (this.checking || this.updatingAll || !this.deps.manager()) return;
    this.checking = true;
    this.changed();
    try {
      void this.deps.stats.flush();
      if (this.deps.sources.isOffline()) {
        this.status = marketTexts.offline();
        await this.ensureIndexes();
      } else {
        if (!options.quiet) {
          this.status = marketTexts.loading();
          this.changed();
        }
        const { indexes } = await this.deps.loader.loadIndexes({ network: this.deps.network(), force: options.force });
        this.indexes = indexes;
        this.loadedOnce = true;
        await this.recomputeCandidates();
        this.status = '';
        void this.mergeStats();
      }
    } catch (error) {
      if (!options.quiet) this.status = messageOf(error);
    } finally {
      this.checking = false;
      this.changed();
    }
  }

  private failureText(error: unknown, latest: string): string {
    const text = messageOf(error);
    return /404/.test(text) ? marketTexts.notReleased(latest) : text;
  }

  /** Updates one plugin; null on success, else the failure text (also the status text). */
  async updateOne(id: string, options: { keepStatus?: boolean } = {}): Promise<{ record: InstalledPluginRecord } | { error: string } | null> {
    const manager = this.deps.manager();
    const candidate = this.candidateFor(id);
    if (!manager || !candidate || this.progress.has(id)) return null;
    const name = pluginDisplayName(candidate.installed.manifest, uiLanguage());
    this.progress.set(id, 0);
    this.changed();
    try {
      const record = await updateInstalledPlugin(manager, this.deps.sources, candidate, {
        network: this.deps.network(),
        onProgress: (value) => {
          this.progress.set(id, value);
          this.changed();
        },
        confirmPermissions: (added) => this.deps.confirmPermissions(name, added),
        confirmTools: (added) => this.deps.confirmTools(name, added),
      });
      return { record };
    } catch (error) {
      const text = this.failureText(error, candidate.latest);
      if (!options.keepStatus) this.status = text;
      return { error: text };
    } finally {
      this.progress.delete(id);
      await this.recomputeCandidates().catch(() => {});
      this.changed();
    }
  }

  /** Updates every candidate in turn, reporting the position in the status text. */
  async updateAll(): Promise<void> {
    if (this.checking || this.updatingAll) return;
    this.updatingAll = true;
    const snapshot = [...this.candidates];
    const failed: string[] = [];
    try {
      for (const [index, candidate] of snapshot.entries()) {
        const name = pluginDisplayName(candidate.installed.manifest, uiLanguage());
        this.status = marketTexts.updating(index + 1, snapshot.length, name);
        this.changed();
        const result = await this.updateOne(candidate.installed.id, { keepStatus: true });
        if (!result || 'error' in result) failed.push(name);
      }
      this.status = failed.length ? marketTexts.updateFailedN(failed) : marketTexts.allUpdated();
    } finally {
      this.updatingAll = false;
      await this.recomputeCandidates().catch(() => {});
      this.changed();
    }
  }

  /** Installs an entry from the market; the install event is recorded on success. */
  async install(entry: PluginIndexEntry): Promise<InstalledPluginRecord> {
    const manager = this.deps.manager();
    if (!manager) throw new Error('The plugin system is not initialized.');
    if (this.progress.has(entry.id)) throw new Error(pairText('正在安装', 'Already installing'));
    this.progress.set(entry.id, 0);
    this.changed();
    try {
      const record = await installFromEntry(manager, this.deps.sources, entry, {
        network: this.deps.network(),
        onProgress: (value) => {
          this.progress.set(entry.id, value);
          this.changed();
        },
      });
      this.deps.stats.recordInstall('plugin', entry.id, entry.version);
      return record;
    } finally {
      this.progress.delete(entry.id);
      await this.recomputeCandidates().catch(() => {});
      this.changed();
    }
  }
}
