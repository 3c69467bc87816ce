// Registry index files: parsing into plugin and theme entries with their trust, merging
// several indexes, category guesses, market sorts and version comparison.
import { isPlainObject } from '../../platform/decode';
import { normalizeCategory, type PluginCategory } from '../manager/manifest';

export type Trust = 'official' | 'verified' | 'community';
export const TRUST_RANK: Record<Trust, number> = { official: 2, verified: 1, community: 0 };
/** Repositories vouched for by the maker (none yet). */
export const VERIFIED_REPOS: readonly string[] = [];

export const OFFICIAL_INDEX_NAME = 'Velk 官方索引';
export const COMMUNITY_INDEX_NAME = 'Velk 社区索引';

interface EntryCommon {
  repo: string;
  id: string;
  trust: Trust;
  indexUrl: string;
  indexName: string;
  sha256?: Record<string, string>;
  screenshots?: string[];
  version?: string;
  tag?: string;
  commit?: string;
  minAppVersion?: string;
  homepage?: string;
  changelog?: string;
  pushedAt?: string;
  updatedAt?: number;
  stars?: number;
  downloads?: number;
  /** Market install count, set from the statistics service. */
  installs?: number;
}

export interface PluginIndexEntry extends EntryCommon {
  name: string;
  nameI18n?: Record<string, string>;
  description: string;
  descriptionI18n?: Record<string, string>;
  category?: string;
  author: string;
  sdk?: number;
  permissions?: string[];
  tools?: string[];
  tags?: string[];
  size?: number;
  icon?: string;
}

export interface ThemeIndexEntry extends EntryCommon {
  version: string;
  name?: string;
  nameEn?: string;
  description?: string;
  author?: string;
  theme: string;
  manifest: string;
  preview?: string;
  modes?: ('light' | 'dark')[];
}

export interface PluginIndex {
  schemaVersion: number;
  name: string;
  url: string;
  plugins: PluginIndexEntry[];
  themes: ThemeIndexEntry[];
  updatedAt?: number;
  fetchedAt: number;
}

const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const blankless = (value: unknown): string | undefined => (typeof value === 'string' && value.trim() ? value.trim() : undefined);
const finite = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);

function textList(value: unknown): string[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const list = value.filter((v): v is string => typeof v === 'string' && v.trim() !== '').map((v) => v.trim());
  return list.length ? list : undefined;
}

function textMap(value: unknown, trimValues: boolean): Record<string, string> | undefined {
  if (!isPlainObject(value)) return undefined;
  const out: Record<string, string> = {};
  for (const [key, v] of Object.entries(value)) {
    if (typeof v === 'string' && v.trim()) out[key] = trimValues ? v.trim() : v;
  }
  return Object.keys(out).length ? out : undefined;
}

/** Sets only the fields that have a value. */
function assignDefined<T extends object>(target: T, fields: Partial<T>): T {
  for (const [key, value] of Object.entries(fields)) if (value !== undefined) (target as Record<string, unknown>)[key] = value;
  return target;
}

const defaultId = (repo: string) => repo.replace('/', '.');

function trustOf(repo: string, official: boolean): Trust {
  if (official) return 'official';
  return VERIFIED_REPOS.includes(repo.toLowerCase()) ? 'verified' : 'community';
}

function commonFields(raw: Record<string, unknown>) {
  return {
    sha256: textMap(raw.sha256, true),
    screenshots: textList(raw.screenshots),
    tag: text(raw.tag),
    commit: text(raw.commit),
    minAppVersion: text(raw.minAppVersion),
    homepage: text(raw.homepage),
    changelog: text(raw.changelog),
    pushedAt: text(raw.pushedAt),
    updatedAt: finite(raw.updatedAt),
    stars: finite(raw.stars),
    downloads: finite(raw.downloads),
  };
}

function parsePluginEntry(raw: unknown, base: { official: boolean; indexUrl: string; indexName: string }): PluginIndexEntry | null {
  if (!isPlainObject(raw)) return null;
  const repo = blankless(raw.repo);
  if (!repo) return null;
  const id = blankless(raw.id) ?? defaultId(repo);
  const entry: PluginIndexEntry = {
    repo, id, name: blankless(raw.name) ?? id,
    description: text(raw.description) ?? '', author: text(raw.author) ?? '',
    trust: trustOf(repo, base.official), indexUrl: base.indexUrl, indexName: base.indexName,
  };
  return assignDefined(entry, {
    ...commonFields(raw),
    nameI18n: textMap(raw.nameI18n, false),
    descriptionI18n: textMap(raw.descriptionI18n, false),
    category: text(raw.category),
    version: text(raw.version),
    sdk: finite(raw.sdk),
    permissions: textList(raw.permissions),
    tools: textList(raw.tools),
    tags: textList(raw.tags),
    size: finite(raw.size),
    icon: text(raw.icon),
  });
}

function parseThemeEntry(raw: unknown, base: { official: boolean; indexUrl: string; indexName: string }): ThemeIndexEntry | null {
  if (!isPlainObject(raw)) return null;
  const repo = blankless(raw.repo);
  const version = blankless(raw.version);
  if (!repo || !version) return null;
  const modes = Array.isArray(raw.modes) ? raw.modes.filter((m): m is 'light' | 'dark' => m === 'light' || m === 'dark') : undefined;
  const entry: ThemeIndexEntry = {
    repo, id: blankless(raw.id) ?? defaultId(repo), version,
    theme: blankless(raw.theme) ?? 'theme.css', manifest: blankless(raw.manifest) ?? 'manifest.json',
    trust: trustOf(repo, base.official), indexUrl: base.indexUrl, indexName: base.indexName,
  };
  return assignDefined(entry, {
    ...commonFields(raw),
    name: text(raw.name), nameEn: text(raw.nameEn), description: text(raw.description), author: text(raw.author),
    preview: text(raw.preview), modes: modes?.length ? modes : undefined,
  });
}

/** An index from its file (or a bare array of plugin entries); stores nothing. */
export function parseRegistryIndex(data: unknown, address: string, options: { official?: boolean; now?: number } = {}): PluginIndex {
  const record = Array.isArray(data) ? { plugins: data } : isPlainObject(data) ? data : {};
  const name = blankless(record.name) ?? address;
  const base = { official: options.official === true, indexUrl: address, indexName: name };
  const list = <T>(value: unknown, parse: (raw: unknown, b: typeof base) => T | null) =>
    (Array.isArray(value) ? value : []).map((raw) => parse(raw, base)).filter((e): e is T => e !== null);
  const index: PluginIndex = {
    schemaVersion: finite(record.schemaVersion) ?? 1,
    name,
    url: address,
    plugins: list(record.plugins, parsePluginEntry),
    themes: list(record.themes, parseThemeEntry),
    fetchedAt: options.now ?? Date.now(),
  };
  const updatedAt = finite(record.updatedAt);
  if (updatedAt !== undefined) index.updatedAt = updatedAt;
  return index;
}

export function emptyIndex(name: string, url: string, now = Date.now()): PluginIndex {
  return { schemaVersion: 1, name, url, plugins: [], themes: [], fetchedAt: now };
}

function mergeBy<T extends { id: string; repo: string }>(lists: T[][]): T[] {
  const ids = new Set<string>();
  const repos = new Set<string>();
  const out: T[] = [];
  for (const list of lists) {
    for (const entry of list) {
      const id = entry.id.toLowerCase();
      const repo = entry.repo.toLowerCase();
      if (!id || ids.has(id) || repos.has(repo)) continue;
      ids.add(id);
      repos.add(repo);
      out.push(entry);
    }
  }
  return out;
}

export const mergedPlugins = (indexes: PluginIndex[]) => mergeBy(indexes.map((i) => i.plugins));
export const mergedThemes = (indexes: PluginIndex[]) => mergeBy(indexes.map((i) => i.themes));

// ---- categories ----

const CATEGORY_WORDS: [PluginCategory, string[]][] = [
  ['files', ['文件', '文件夹', '附件', '媒体', '资源', '图床', 'folder', 'image', 'asset', 'file', 'media']],
  ['appearance', ['图标', '主题', '美化', '背景', '动效', 'icon', 'theme', 'appearance', 'color']],
  ['integration', ['同步', '集成', '导入', '导出', 'sync', 'integration', 'import', 'export', 'webhook']],
  ['visualization', ['图谱', '导图', '看板', '图表', 'drawio', 'plantuml', 'mermaid', 'graph', 'mindmap', 'visualisation', 'visualization']],
  ['data', ['数据', '任务', '表格', '查询', '筛选', 'dataview', 'task', 'table', 'query', 'filter', 'data']],
  ['navigation', ['日历', '大纲', '导航', '进度', '阅读', 'calendar', 'outline', 'navigation', 'progress', 'reading']],
  ['editing', ['工具栏', '折叠', '边注', '指令', '编辑', '写作', '摘出', 'toolbar', 'fold', 'sidenote', 'slash', 'edit', 'write', 'extract', 'note']],
  ['fun', ['桌宠', '宠物', '游戏', 'pet', 'game', 'fun']],
];

/** The entry's category, or a guess from its id, name, description and tags. */
export function entryCategory(entry: Pick<PluginIndexEntry, 'category' | 'id' | 'name' | 'description' | 'tags'>): PluginCategory {
  const given = normalizeCategory(entry.category);
  if (given) return given;
  const hay = [entry.id, entry.name, entry.description, ...(entry.tags ?? [])].join(' ').toLowerCase();
  if (/(^|[^a-z0-9])ai([^a-z0-9]|$)/.test(hay) || hay.includes('助手') || hay.includes('intelligence')) return 'ai';
  for (const [category, words] of CATEGORY_WORDS) if (words.some((w) => hay.includes(w))) return category;
  return 'other';
}

// ---- versions ----

export { compareVersions, validVersion } from '../../platform/version';

// ---- sorting ----

export type MarketSort = 'recommended' | 'trending' | 'installs' | 'updated' | 'stars' | 'name';
export const MARKET_SORTS: readonly MarketSort[] = ['recommended', 'trending', 'installs', 'updated', 'stars', 'name'];

/** The install count: the service's count, else the index's downloads, as a positive integer. */
export function installCount(entry: { installs?: number; downloads?: number }): number {
  const value = entry.installs ?? entry.downloads;
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
}

const collator = new Intl.Collator('zh-CN');
const pushedOf = (e: { pushedAt?: string }) => {
  const time = e.pushedAt ? Date.parse(e.pushedAt) : NaN;
  return Number.isFinite(time) ? time : 0;
};

/** What the market sorts look at, in plugin and theme entries alike. */
export interface SortableEntry {
  name?: string;
  stars?: number;
  pushedAt?: string;
  installs?: number;
  downloads?: number;
}

export function sortEntries<T extends SortableEntry>(entries: T[], sort: MarketSort, now = Date.now(), nameOf: (e: T) => string = (e) => e.name ?? ''): T[] {
  const stars = (e: T) => e.stars ?? 0;
  const desc = (f: (e: T) => number) => (a: T, b: T) => f(b) - f(a);
  const chain = (...cmps: ((a: T, b: T) => number)[]) => (a: T, b: T) => {
    for (const cmp of cmps) {
      const r = cmp(a, b);
      if (r) return r;
    }
    return 0;
  };
  const byName = (a: T, b: T) => collator.compare(nameOf(a), nameOf(b));
  const score = (e: T) => {
    const pushed = pushedOf(e);
    const days = pushed ? (now - pushed) / 86_400_000 : 3650;
    return (installCount(e) + 0.15 * stars(e) + 1) / Math.max(1, days);
  };
  const cmp = {
    name: byName,
    trending: chain(desc(score), desc(stars), desc(pushedOf)),
    updated: chain(desc(pushedOf), desc(stars)),
    stars: chain(desc(stars), desc(pushedOf)),
    installs: chain(desc(installCount), desc(stars), desc(pushedOf)),
    recommended: chain(desc(stars), desc(pushedOf), byName),
  }[sort];
  return [...entries].sort(cmp);
}

/** "owner/repo" lower-cased, without the code-hosting site's address, ".git" or slashes. */
export function normaliseRepoText(repo: unknown, codeHost = 'github.com'): string {
  if (typeof repo !== 'string') return '';
  const host = codeHost.replace(/^https?:\/\//i, '').replace(/\/+$/, '').toLowerCase();
  let t = repo.trim().toLowerCase().replace(/^https?:\/\//, '').replace(/^www\./, '');
  if (t.startsWith(`${host}/`)) t = t.slice(host.length + 1);
  return t.replace(/^\/+|\/+$/g, '').replace(/\.git$/, '').replace(/^\/+|\/+$/g, '');
}
