// The entries of the Plugins page, rebuilt on every refresh from the installed records, the
// loaded indexes, the update candidates, the plugin commands and the declared settings.
import { BUILTIN_PLUGIN_IDS, normalizeCategory, pluginDisplayName, type InstalledPluginRecord, type PluginCategory, type VelkManifest } from '../manager/manifest';
import type { PluginManager } from '../manager/manager';
import type { PluginMarket } from './market-state';
import { safeFieldCount, safeTabCount, settingsLayout, type SettingsChannel, type SettingsLayout } from './plugin-settings';

/** A plugin command as the page lists it. */
export interface PluginCommandItem {
  id: string;
  name: string;
  hotkey?: string;
}

export interface PluginEntry {
  id: string;
  source: 'builtin' | 'community';
  name: string;
  description: string;
  version: string;
  author: string;
  permissions: string[];
  tools: string[];
  category: PluginCategory;
  enabled: boolean;
  /** A built-in plugin's own (`builtin`) or a plugin-folder override (`folder`); a community plugin's source. */
  origin: 'builtin' | 'folder' | 'appfolder' | 'disk' | 'copy';
  icon?: string;
  /** The path of a built-in plugin's guide among the built-in documents. */
  guide?: string;
  repo?: string;
  ref?: string;
  latest?: string;
  changelog?: string;
  commands: PluginCommandItem[];
  /** The number of declared settings fields. */
  fields: number;
  hasSettings: boolean;
  settingsLayout: SettingsLayout;
  autoDisabled: boolean;
  /** The plugin's status-bar item is registered but hidden by the user. */
  statusItemHidden: boolean;
}

export interface EntrySources {
  manager: Pick<PluginManager, 'isLoaded'>;
  market: Pick<PluginMarket, 'entries' | 'candidateFor'>;
  language: string;
  /** The application's plugin commands that have a callback. */
  commands(): PluginCommandItem[];
  settings: SettingsChannel | null;
  autoDisabled(id: string): Promise<boolean>;
  /** Reads a plugin folder's `manifest.json` at the path (the desktop app); null when it cannot. */
  readFolderManifest?(path: string): Promise<Record<string, unknown> | null>;
  /** Whether a plugin's status-bar item is registered and hidden; absent where there is no list. */
  statusItemHidden?(id: string): boolean;
}

const FOLDER_FIELDS = ['name', 'nameI18n', 'descriptionI18n', 'description', 'author', 'repo'] as const;

/** A plugin-folder record whose manifest lacks its texts takes them from the folder's manifest. */
async function withFolderTexts(record: InstalledPluginRecord, from: EntrySources): Promise<VelkManifest> {
  const m = record.manifest;
  if (record.source.kind !== 'appfolder' || !from.readFolderManifest || (m.repo && m.nameI18n && m.descriptionI18n)) return m;
  const folder = await from.readFolderManifest(`${record.source.dir.replace(/\/+$/, '')}/manifest.json`).catch(() => null);
  if (!folder) return m;
  const merged: VelkManifest = { ...m };
  for (const field of FOLDER_FIELDS) if (folder[field] !== undefined && folder[field] !== null) merged[field] = folder[field] as never;
  return merged;
}

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string' && v.trim() !== '') : []);
const text = (value: unknown): string | undefined => (typeof value === 'string' && value.trim() ? value : undefined);

/** The texts of an entry that come from its manifest, in the interface language. */
export function manifestFields(m: { id: string } & Record<string, unknown>, language: string) {
  const descriptions = m.descriptionI18n && typeof m.descriptionI18n === 'object' ? m.descriptionI18n as Record<string, unknown> : {};
  const description = descriptions[language] ?? descriptions.en ?? m.description;
  return {
    name: pluginDisplayName(m as Pick<VelkManifest, 'id' | 'name' | 'nameI18n'>, language) || m.id,
    description: typeof description === 'string' ? description : '',
    version: typeof m.version === 'string' && m.version ? m.version : '?',
    author: typeof m.author === 'string' ? m.author : '',
    permissions: texts(m.permissions),
    tools: texts(m.tools),
    category: normalizeCategory(m.category) ?? 'other',
  };
}

/** Entries in the page's order: built-in first, then by name, then by id. */
export function sortEntries(entries: PluginEntry[], language: string): PluginEntry[] {
  const collator = new Intl.Collator(language === 'zh' ? 'zh-CN' : 'en');
  const rank = (e: PluginEntry) => (e.source === 'builtin' ? 0 : 1);
  return entries.sort((a, b) => rank(a) - rank(b) || collator.compare(a.name, b.name) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/** A command's label without the "<plugin name>: " its registration put in front. */
export function commandLabel(name: string, pluginName: string): string {
  const prefix = `${pluginName}: `;
  return name.startsWith(prefix) ? name.slice(prefix.length) : name;
}

export async function buildPluginEntries(records: readonly InstalledPluginRecord[], from: EntrySources): Promise<PluginEntry[]> {
  const indexEntries = from.market.entries();
  const commands = from.commands();
  const community = records.filter((r) => !BUILTIN_PLUGIN_IDS.includes(r.id));
  const entries = await Promise.all(community.map(async (record): Promise<PluginEntry> => {
    const m = await withFolderTexts(record, from);
    const candidate = from.market.candidateFor(record.id);
    const indexed = indexEntries.find((e) => e.id === record.id);
    const origin = record.origin;
    const fields = safeFieldCount(from.settings, record.id);
    const tabs = safeTabCount(from.settings, record.id);
    const entry: PluginEntry = {
      id: record.id,
      source: 'community',
      ...manifestFields(m, from.language),
      enabled: record.enabled && from.manager.isLoaded(record.id),
      origin: record.source.kind,
      commands: commands.filter((c) => c.id.startsWith(`${record.id}:`)),
      fields,
      hasSettings: fields > 0 || tabs > 0,
      // A setting tab draws a page of its own.
      settingsLayout: tabs > 0 ? 'page' : settingsLayout(record.id, false, fields),
      autoDisabled: await from.autoDisabled(record.id).catch(() => false),
      statusItemHidden: hiddenStatusItem(from, record.id),
    };
    const icon = text(candidate?.entry.icon) ?? text(origin?.icon) ?? text(indexed?.icon);
    if (icon) entry.icon = icon;
    const repo = candidate?.entry.repo ?? text(origin?.repo) ?? text(m.repo) ?? indexed?.repo;
    if (repo) entry.repo = repo;
    const ref = candidate ? candidate.entry.commit || candidate.entry.tag : (text(origin?.commit) ?? text(origin?.tag) ?? indexed?.commit ?? indexed?.tag);
    if (ref) entry.ref = ref;
    if (candidate) entry.latest = candidate.latest;
    if (candidate?.entry.changelog) entry.changelog = candidate.entry.changelog;
    return entry;
  }));
  return sortEntries(entries, from.language);
}

/** A failing status-item list leaves the line out. */
function hiddenStatusItem(from: Pick<EntrySources, 'statusItemHidden'>, id: string): boolean {
  try {
    return from.statusItemHidden?.(id) === true;
  } catch {
    return false;
  }
}
