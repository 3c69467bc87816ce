// Themes from the market: downloading a theme's files with their digest checks, writing it
// into the theme folder with a backup that is written back on any failure, the install
// records, and update candidates.
import { isPlainObject } from '../../platform/decode';
import { pairText } from '../../i18n/texts';
import { checkDigest, expectedDigest, normaliseRepo } from '../../plugins';
import { TRUST_RANK, compareVersions, mergedThemes, normaliseRepoText, validVersion, type PluginIndex, type ThemeIndexEntry } from '../../plugins';
import type { DownloadSources, NetworkSetting } from '../../plugins';
import { APP_COMPAT_VERSION } from '../../plugins';
import { joinPath, parseManifest, type ThemeFs } from '../folder';
import { themeFileName } from '../theme-id';
import type { ThemeRecord } from '../theme-record';

export const THEME_INSTALLED_KEY = 'theme-installed';
export const themeBackupKey = (id: string) => `theme-backup:${id}`;
export const THEME_MAX_BYTES = 4 * 1024 * 1024;
export const PREVIEW_MAX_BYTES = 3 * 1024 * 1024;

export const themeTexts = {
  needsApp: (min: string, current: string) => pairText(`需要更新 Velk 本体后才能安装此主题（需要 ≥ ${min}，当前 ${current}）`, `Update Velk before installing this theme (requires ≥ ${min}, current ${current})`),
  empty: () => pairText('主题文件为空', 'The theme file is empty'),
  checksum: () => pairText('主题文件校验失败', 'Theme file checksum mismatch'),
  unreadable: () => pairText('主题写入后无法读取', 'The theme could not be read after writing'),
  badId: (id: string) => pairText(`主题 id 无效：${id}`, `Invalid theme id: ${id}`),
  badRepo: (repo: string) => pairText(`仓库格式应为 owner/repo：${repo}`, `The repository must be owner/repo: ${repo}`),
  noFolder: () => pairText('请先在设置 → 外观里选择主题文件夹。', 'Choose a theme folder in Settings → Appearance first.'),
};

/** The index id as used in theme ids and folder names; null when it is not a plain name. */
export function marketThemeName(indexId: string): string | null {
  return themeFileName(indexId.trim().replace(/[^A-Za-z0-9._-]/g, '-'));
}

export const marketThemeId = (name: string) => `theme:${name}`;

export interface ThemePackage {
  /** File name → text, as written into the theme's folder (the manifest included). */
  files: Record<string, string>;
  manifest: Record<string, unknown>;
}

export interface InstalledThemeRecord {
  id: string;
  name: string;
  version: string;
  repo: string;
  indexUrl: string;
  tag?: string;
  commit?: string;
  trust: string;
  preview?: string;
  changelog?: string;
  source?: string;
  installedAt: number;
  updatedAt: number;
}

const dirOf = (path: string) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/') + 1) : '');

function relativePreview(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const path = value.trim().replace(/\\/g, '/');
  if (!path || /^[a-z][a-z0-9+.-]*:/i.test(path) || path.startsWith('/') || path.split('/').includes('..')) return null;
  return path;
}

function toBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

/** Downloads a theme entry's files; every file the entry's digest map names must match. */
export async function fetchThemePackage(sources: DownloadSources, entry: ThemeIndexEntry, network: NetworkSetting, onProgress?: (value: number) => void): Promise<ThemePackage> {
  onProgress?.(0.02);
  if (entry.minAppVersion && validVersion(entry.minAppVersion) && compareVersions(APP_COMPAT_VERSION, entry.minAppVersion) < 0) {
    throw new Error(themeTexts.needsApp(entry.minAppVersion, APP_COMPAT_VERSION));
  }
  const name = marketThemeName(entry.id);
  if (!name) throw new Error(themeTexts.badId(entry.id));
  const repo = normaliseRepo(entry.repo, sources.hosts.codeHost);
  if (!repo) throw new Error(themeTexts.badRepo(entry.repo));
  const ref = entry.commit || entry.tag || undefined;
  const key = `theme:${repo.owner}/${repo.repo}`;
  const list = (file: string) => sources.repoFileSources(network, repo, ref, file);
  const digests = entry.sha256;
  const check = async (text: string, role: string, file: string) => {
    try {
      await checkDigest(text, expectedDigest(digests, role, file), file);
    } catch {
      throw new Error(themeTexts.checksum());
    }
  };
  onProgress?.(0.05);

  const themePath = entry.theme || 'theme.css';
  const css = (await sources.fetchText(key, list(themePath), { timeoutMs: 15_000, maxBytes: THEME_MAX_BYTES })).value;
  if (!css.trim()) throw new Error(themeTexts.empty());
  await check(css, 'theme', themePath.split('/').pop()!);
  onProgress?.(0.45);

  // An optional file: required (and checked) when the digest map names it.
  const optional = async (role: string, path: string): Promise<string | null> => {
    const file = path.split('/').pop()!;
    const wanted = expectedDigest(digests, role, file) !== undefined;
    try {
      const text = (await sources.fetchText(key, list(path).slice(0, 3), { timeoutMs: 4_000, maxBytes: THEME_MAX_BYTES, quiet: true, stopOnNotFound: true })).value;
      await check(text, role, file);
      return text;
    } catch (error) {
      if (wanted) throw error instanceof Error && error.message === themeTexts.checksum() ? error : new Error(themeTexts.checksum());
      return null;
    }
  };
  const base = dirOf(themePath);
  const manifestText = await optional('manifest', entry.manifest || 'manifest.json');
  const parsed = manifestText ? parseManifest(manifestText) : null;
  const rawManifest: Record<string, unknown> = parsed ? { ...parsed } : {};
  onProgress?.(0.55);
  const darkName = parsed?.dark ?? 'theme-dark.css';
  const lightName = parsed?.light ?? 'theme-light.css';
  const dark = await optional('dark', base + darkName);
  onProgress?.(0.65);
  const light = await optional('light', base + lightName);
  onProgress?.(0.72);
  const exportName = parsed?.export;
  const exportCss = exportName ? await optional('export', base + exportName) : null;
  onProgress?.(0.8);
  let preview: string | undefined;
  const previewPath = relativePreview(entry.preview ?? parsed?.preview);
  if (previewPath) {
    try {
      const bytes = (await sources.fetchBytes(key, list(base + previewPath).slice(0, 3), { timeoutMs: 6_000, maxBytes: PREVIEW_MAX_BYTES, quiet: true, stopOnNotFound: true })).value;
      const ext = previewPath.split('.').pop()!.toLowerCase();
      const type = ext === 'jpg' || ext === 'jpeg' ? 'image/jpeg' : ext === 'svg' ? 'image/svg+xml' : ext === 'webp' ? 'image/webp' : ext === 'gif' ? 'image/gif' : 'image/png';
      preview = `data:${type};base64,${toBase64(bytes)}`;
    } catch {
      // The list draws a miniature instead.
    }
  }
  onProgress?.(0.95);

  const files: Record<string, string> = { 'theme.css': css };
  const manifest: Record<string, unknown> = {
    id: name, name: entry.name ?? rawManifest.name ?? name, nameEn: entry.nameEn ?? rawManifest.nameEn ?? entry.name ?? name,
    version: entry.version, author: entry.author ?? rawManifest.author, description: entry.description ?? rawManifest.description,
    repo: entry.repo, homepage: entry.homepage ?? rawManifest.homepage, preview, changelog: entry.changelog ?? rawManifest.changelog,
    modes: entry.modes ?? rawManifest.modes,
  };
  if (dark) {
    files['theme-dark.css'] = dark;
    manifest.dark = 'theme-dark.css';
  }
  if (light) {
    files['theme-light.css'] = light;
    manifest.light = 'theme-light.css';
  }
  if (exportCss) {
    files['export.css'] = exportCss;
    manifest.export = 'export.css';
  }
  for (const k of Object.keys(manifest)) if (manifest[k] === undefined) delete manifest[k];
  files['manifest.json'] = `${JSON.stringify(manifest, null, 2)}\n`;
  return { files, manifest };
}

export interface ThemeInstallDeps {
  fs: ThemeFs;
  /** The theme folder (created when missing). */
  folder(): Promise<string | null>;
  kv: { get(key: string): Promise<unknown>; set(key: string, value: unknown): Promise<void>; delete(key: string): Promise<void> };
  /** Reloads the theme list; answers the themes now known. */
  reload(): Promise<readonly ThemeRecord[]>;
  now?: () => number;
}

export async function readInstalledThemes(kv: ThemeInstallDeps['kv']): Promise<Record<string, InstalledThemeRecord>> {
  const value = await kv.get(THEME_INSTALLED_KEY).catch(() => null);
  if (!isPlainObject(value)) return {};
  const out: Record<string, InstalledThemeRecord> = {};
  for (const [id, record] of Object.entries(value)) {
    if (isPlainObject(record) && typeof record.version === 'string' && typeof record.repo === 'string') out[id] = record as unknown as InstalledThemeRecord;
  }
  return out;
}

async function snapshotFolder(fs: ThemeFs, dir: string): Promise<Record<string, string> | null> {
  let entries;
  try {
    entries = await fs.list(dir);
  } catch {
    return null;
  }
  const files: Record<string, string> = {};
  for (const entry of entries) if (!entry.isDir) files[entry.name] = await fs.readText(joinPath(dir, entry.name));
  return files;
}

async function writeFolder(fs: ThemeFs, dir: string, files: Record<string, string>): Promise<void> {
  await fs.remove(dir).catch(() => undefined);
  await fs.makeDir(dir);
  for (const [name, text] of Object.entries(files)) await fs.writeText(joinPath(dir, name), text);
}

/** The install record of a theme written from an index entry (the first `installedAt` kept). */
export function installRecord(from: { id: string; name: string; entry: ThemeIndexEntry; pkg: ThemePackage; previous: InstalledThemeRecord | undefined; now: number }): InstalledThemeRecord {
  const { entry, pkg, now } = from;
  const record: InstalledThemeRecord = {
    id: from.id, name: String(pkg.manifest.name ?? from.name), version: entry.version, repo: entry.repo, indexUrl: entry.indexUrl, trust: entry.trust,
    installedAt: from.previous?.installedAt ?? now, updatedAt: now,
  };
  if (entry.tag) record.tag = entry.tag;
  if (entry.commit) record.commit = entry.commit;
  if (typeof pkg.manifest.preview === 'string') record.preview = pkg.manifest.preview;
  if (entry.changelog) record.changelog = entry.changelog;
  return record;
}

/** Writes a downloaded theme into the folder; on any failure the previous files are written back. */
export async function installThemePackage(deps: ThemeInstallDeps, entry: ThemeIndexEntry, pkg: ThemePackage): Promise<{ id: string; updated: boolean }> {
  const name = marketThemeName(entry.id);
  if (!name) throw new Error(themeTexts.badId(entry.id));
  const id = marketThemeId(name);
  const root = await deps.folder();
  if (!root) throw new Error(themeTexts.noFolder());
  const dir = joinPath(root, name);
  const now = (deps.now ?? Date.now)();
  const before = await snapshotFolder(deps.fs, dir);
  const installed = await readInstalledThemes(deps.kv);
  const previous = installed[id];
  if (before) await deps.kv.set(themeBackupKey(id), { files: before, record: previous ?? null, savedAt: now });
  try {
    await writeFolder(deps.fs, dir, pkg.files);
    const themes = await deps.reload();
    if (!themes.some((t) => t.id === id)) throw new Error(themeTexts.unreadable());
    const record = installRecord({ id, name, entry, pkg, previous, now });
    record.source = joinPath(dir, 'theme.css');
    await deps.kv.set(THEME_INSTALLED_KEY, { ...installed, [id]: record });
    return { id, updated: before !== null };
  } catch (error) {
    if (before) await writeFolder(deps.fs, dir, before).catch(() => undefined);
    else await deps.fs.remove(dir).catch(() => undefined);
    await deps.reload().catch(() => undefined);
    throw error;
  }
}

export interface ThemeUpdate {
  id: string;
  entry: ThemeIndexEntry;
  latest: string;
}

/** For each installed market theme that is present with a valid version: the best newer entry. */
export function findThemeUpdates(installed: Record<string, InstalledThemeRecord>, themes: readonly ThemeRecord[], indexes: PluginIndex[]): ThemeUpdate[] {
  const entries = indexes.flatMap((index) => index.themes);
  const out: ThemeUpdate[] = [];
  for (const record of Object.values(installed)) {
    if (!themes.some((t) => t.id === record.id) || !validVersion(record.version)) continue;
    const repo = normaliseRepoText(record.repo);
    const candidates = entries.filter((e) => {
      const name = marketThemeName(e.id);
      const sameId = name !== null && marketThemeId(name) === record.id;
      return (sameId || normaliseRepoText(e.repo) === repo) && validVersion(e.version) && compareVersions(e.version, record.version) > 0;
    });
    if (!candidates.length) continue;
    const best = candidates.reduce((a, b) => {
      const byTrust = TRUST_RANK[b.trust] - TRUST_RANK[a.trust];
      if (byTrust) return byTrust > 0 ? b : a;
      return compareVersions(b.version, a.version) > 0 ? b : a;
    });
    out.push({ id: record.id, entry: best, latest: best.version });
  }
  return out;
}

export const themeUpdatesText = (n: number) => (n > 0
  ? pairText(`${n} 个主题可更新`, `${n} theme update(s) available`)
  : pairText('主题已是最新', 'Themes are up to date'));

export { mergedThemes };
