// Update candidates for installed plugins, and installing or updating a plugin from an index
// entry: the package is downloaded and checked before the plugin manager sees it.
import { pairText } from '../../i18n/texts';
import { pluginIdProblem, type InstalledPluginRecord, type PluginOrigin, type VelkManifest } from '../manager/manifest';
import type { PluginManager } from '../manager/manager';
import { fetchPluginRepo, type FetchedPlugin } from './repo-fetch';
import { TRUST_RANK, compareVersions, normaliseRepoText, validVersion, type PluginIndex, type PluginIndexEntry, type Trust } from './registry-index';
import { APP_VERSION } from '../../platform/version';
import type { DownloadSources, NetworkSetting } from './sources';

/** The version plugins are checked against (`minAppVersion`) and the one shown beside it. */
export const APP_COMPAT_VERSION = APP_VERSION;
export const APP_DISPLAY_VERSION = APP_VERSION;

export interface UpdateCandidate {
  installed: InstalledPluginRecord;
  entry: PluginIndexEntry;
  latest: string;
  trust: Trust;
}

function originRepo(record: InstalledPluginRecord): string {
  return normaliseRepoText(record.origin?.repo);
}

/** The best newer index entry for every installed plugin that can be updated from an index. */
export function findUpdates(installed: InstalledPluginRecord[], indexes: PluginIndex[]): UpdateCandidate[] {
  const entries = indexes.flatMap((index) => index.plugins);
  const out: UpdateCandidate[] = [];
  for (const record of installed) {
    const kind = record.source?.kind;
    const updatable = kind === undefined || kind === 'copy' || (kind === 'appfolder' && record.origin !== undefined);
    if (!updatable || !validVersion(record.manifest.version)) continue;
    const repo = originRepo(record);
    const candidates = entries.filter((entry) =>
      (entry.id === record.id || (repo !== '' && normaliseRepoText(entry.repo) === repo))
      && validVersion(entry.version) !== null
      && compareVersions(entry.version, record.manifest.version) > 0);
    if (!candidates.length) continue;
    const best = candidates.reduce((a, b) => {
      const byTrust = TRUST_RANK[b.trust] - TRUST_RANK[a.trust];
      if (byTrust) return byTrust > 0 ? b : a;
      return compareVersions(b.version, a.version) > 0 ? b : a;
    });
    out.push({ installed: record, entry: best, latest: best.version!, trust: best.trust });
  }
  return out;
}

export const texts = {
  noVersion: () => pairText('索引缺少可比较的版本号', 'The index entry has no comparable version'),
  needsApp: (need: string, current: string) => pairText(
    `需要更新 Velk 本体后才能安装此版本（需要 ≥ ${need}，当前 ${current}）`,
    `Update Velk before installing this version (requires ≥ ${need}, current ${current})`),
  idMismatch: () => pairText('更新包的 id 与已装插件不一致', 'The update package id does not match the installed plugin'),
  versionMismatch: (index: string, got: string) => pairText(`版本不一致：索引为 ${index}，下载到 ${got}`, `Version mismatch: index ${index}, downloaded ${got}`),
  cancelled: () => pairText('已取消更新', 'Update cancelled'),
  digestsMissing: () => pairText('索引给出的校验值不完整（需要 manifest 与 main）', 'The index digests are incomplete (manifest and main are required)'),
  packageIdMismatch: (want: string, got: string) => pairText(`下载包的 id（${got}）与索引条目（${want}）不一致`, `The package id (${got}) does not match the index entry (${want})`),
};

export interface MarketFetchOptions {
  network: NetworkSetting;
  onProgress?: (value: number) => void;
}

function compatText(): string {
  return APP_COMPAT_VERSION === APP_DISPLAY_VERSION ? APP_COMPAT_VERSION : `${APP_COMPAT_VERSION} / ${APP_DISPLAY_VERSION}`;
}

/** Downloads an entry's package with every check that does not depend on what is installed. */
export async function fetchEntryPackage(sources: DownloadSources, entry: PluginIndexEntry, options: MarketFetchOptions): Promise<FetchedPlugin> {
  if (entry.minAppVersion && validVersion(entry.minAppVersion) && compareVersions(APP_COMPAT_VERSION, entry.minAppVersion) < 0) {
    throw new Error(texts.needsApp(entry.minAppVersion, compatText()));
  }
  // A digest map must cover the manifest and the code; a partial one would let either through unchecked.
  if (entry.sha256) {
    const has = (role: string, fallback: string) => entry.sha256![role] !== undefined || entry.sha256![fallback] !== undefined;
    if (!has('manifest', 'manifest.json') || !has('main', 'main.js')) throw new Error(texts.digestsMissing());
  }
  options.onProgress?.(0.05);
  const pkg = await fetchPluginRepo(sources, entry.repo, entry.id, {
    ref: entry.commit || entry.tag || undefined, network: options.network, ...(entry.sha256 ? { sha256: entry.sha256 } : {}),
  });
  options.onProgress?.(0.6);
  return pkg;
}

function checkVersion(entry: PluginIndexEntry, manifest: VelkManifest): void {
  const got = manifest.version;
  if (typeof got === 'string' && got.trim() && entry.version && got !== entry.version) {
    throw new Error(texts.versionMismatch(entry.version, got));
  }
}

function indexOrigin(entry: PluginIndexEntry, now: number, extra: PluginOrigin = {}): PluginOrigin {
  const origin: PluginOrigin = {
    type: 'index', repo: entry.repo, indexUrl: entry.indexUrl, indexName: entry.indexName, version: entry.version,
    tag: entry.tag, commit: entry.commit, trust: entry.trust, updatedAt: now, checkedAt: now, latestVersion: entry.version, ...extra,
  };
  for (const key of Object.keys(origin)) if (origin[key] === undefined) delete origin[key];
  return origin;
}

export interface UpdateOptions extends MarketFetchOptions {
  confirmPermissions?: (added: string[]) => Promise<boolean>;
  confirmTools?: (added: string[]) => Promise<boolean>;
  now?: () => number;
}

const added = (next: unknown, old: unknown) => {
  const before = new Set(Array.isArray(old) ? old : []);
  return (Array.isArray(next) ? next : []).filter((p): p is string => typeof p === 'string' && !before.has(p));
};

/** Updates an installed plugin to its candidate; any failure leaves the installed plugin as it was. */
export async function updateInstalledPlugin(manager: PluginManager, sources: DownloadSources, candidate: UpdateCandidate, options: UpdateOptions): Promise<InstalledPluginRecord> {
  const { entry, installed } = candidate;
  options.onProgress?.(0.02);
  if (!validVersion(entry.version)) throw new Error(texts.noVersion());
  const pkg = await fetchEntryPackage(sources, entry, options);
  if (pkg.manifest.id !== installed.id) throw new Error(texts.idMismatch());
  checkVersion(entry, pkg.manifest);
  const newPermissions = added(pkg.manifest.permissions, installed.manifest.permissions);
  if (newPermissions.length && !(await (options.confirmPermissions?.(newPermissions) ?? Promise.resolve(false)))) throw new Error(texts.cancelled());
  const newTools = added(pkg.manifest.tools, installed.manifest.tools);
  if (newTools.length && !(await (options.confirmTools?.(newTools) ?? Promise.resolve(false)))) throw new Error(texts.cancelled());
  options.onProgress?.(0.7);
  const now = (options.now ?? Date.now)();
  const origin = indexOrigin(entry, now, { icon: entry.icon, sha256: pkg.sha256 });
  options.onProgress?.(0.85);
  const record = await manager.update(installed.id, { manifest: pkg.manifest, mainJs: pkg.mainJs, styles: pkg.styles }, origin);
  options.onProgress?.(1);
  return record;
}

/** Installs an index entry's plugin; the package must carry the entry's id. */
export async function installFromEntry(manager: PluginManager, sources: DownloadSources, entry: PluginIndexEntry, options: MarketFetchOptions & { now?: () => number }): Promise<InstalledPluginRecord> {
  options.onProgress?.(0.02);
  const problem = pluginIdProblem(entry.id);
  if (problem) throw new Error(problem);
  const pkg = await fetchEntryPackage(sources, entry, options);
  if (pkg.manifest.id !== entry.id) throw new Error(texts.packageIdMismatch(entry.id, String(pkg.manifest.id)));
  options.onProgress?.(0.9);
  const now = (options.now ?? Date.now)();
  const record = await manager.install({ manifest: pkg.manifest, mainJs: pkg.mainJs, styles: pkg.styles }, { origin: indexOrigin(entry, now, { sha256: pkg.sha256 }) });
  options.onProgress?.(1);
  return record;
}
