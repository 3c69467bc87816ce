// Plugin packages and their manifests: the shapes, the checks every id passes before it
// becomes a folder name or a record, and the display name.
import { isPlainObject } from '../../platform/decode';

export const PLUGIN_CATEGORIES = [
  'editing', 'navigation', 'data', 'files', 'visualization', 'ai', 'appearance', 'integration', 'fun', 'other',
] as const;
export type PluginCategory = (typeof PLUGIN_CATEGORIES)[number];

/** The ids of the plugins that ship with the program; an installed package may not take one. */
export const BUILTIN_PLUGIN_IDS: readonly string[] = [
  'graph', 'velk.outline', 'velk.editing-toolbar', 'velk.slash-commands', 'velk.folder-browser', 'velk.fold',
  'calendar', 'image-host',
];

export interface VelkManifest {
  id: string;
  name: string;
  version: string;
  description?: string;
  nameI18n?: Record<string, string>;
  descriptionI18n?: Record<string, string>;
  category?: PluginCategory;
  icon?: string;
  author?: string;
  main?: string;
  permissions?: string[];
  network?: string[];
  tools?: string[];
  defaultEnabled?: boolean;
  beta?: boolean;
  sdk?: number;
  styles?: string;
  [key: string]: unknown;
}

/** A package in memory: the manifest, the entry file's code and the style text. */
export interface PluginPackage {
  manifest: VelkManifest;
  mainJs: string;
  styles?: string;
}

export type PluginSource =
  | { kind: 'copy' }
  | { kind: 'appfolder'; dir: string }
  | { kind: 'disk'; dirId: string; subdir: string };

export interface PluginOrigin {
  type?: string;
  [key: string]: unknown;
}

export interface InstalledPluginRecord {
  id: string;
  manifest: VelkManifest;
  mainJs: string;
  styles: string;
  enabled: boolean;
  installedAt: number;
  updatedAt?: number;
  source: PluginSource;
  origin?: PluginOrigin;
}

export interface PluginBackupRecord {
  id: string;
  manifest: VelkManifest;
  mainJs: string;
  styles: string;
  enabled: boolean;
  source: PluginSource;
  origin?: PluginOrigin;
  fromVersion: string;
  savedAt: number;
  reason: 'update';
}

export function normalizeCategory(value: unknown): PluginCategory | undefined {
  return (PLUGIN_CATEGORIES as readonly unknown[]).includes(value) ? (value as PluginCategory) : undefined;
}

/** The manifest's name in the interface language, else English, else its canonical name. */
export function pluginDisplayName(manifest: Pick<VelkManifest, 'name' | 'nameI18n' | 'id'>, language: string): string {
  const names = isPlainObject(manifest.nameI18n) ? (manifest.nameI18n as Record<string, unknown>) : {};
  for (const key of [language, 'en']) if (typeof names[key] === 'string' && names[key]) return names[key] as string;
  return typeof manifest.name === 'string' && manifest.name ? manifest.name : manifest.id;
}

/** True for a manifest loaded through the native SDK path. */
export function isSdkManifest(manifest: VelkManifest): boolean {
  return manifest.sdk === 1;
}

/**
 * Why an id may not be installed, or null. Ids become folder names, so empty, ".", ".." and
 * hidden names are refused, and a built-in id would let the package run as a built-in.
 */
export function pluginIdProblem(id: unknown): string | null {
  if (typeof id !== 'string' || !id.trim()) return '插件缺少 manifest.id 或 main.js';
  if (id === '.' || id === '..' || id.startsWith('.')) return `插件 id 无效：${id}`;
  if (BUILTIN_PLUGIN_IDS.includes(id)) return `插件 id 与内置插件冲突：${id}`;
  return null;
}

/** The plugin's folder name: runs of other characters than letters, digits, "_", "." and "-" become "_". */
export function pluginFolderName(id: string): string {
  const name = id.replace(/[^A-Za-z0-9_.-]+/g, '_');
  return name && name !== '.' && name !== '..' ? name : 'plugin';
}

/** A manifest read from outside: an object with a string id, or null. */
export function readManifest(value: unknown): VelkManifest | null {
  if (!isPlainObject(value)) return null;
  const manifest = value as Record<string, unknown>;
  if (typeof manifest.id !== 'string') return null;
  return manifest as VelkManifest;
}

function isSource(value: unknown): value is PluginSource {
  if (!isPlainObject(value)) return false;
  const source = value as Record<string, unknown>;
  if (source.kind === 'copy') return true;
  if (source.kind === 'appfolder') return typeof source.dir === 'string';
  return source.kind === 'disk' && typeof source.dirId === 'string' && typeof source.subdir === 'string';
}

/** A stored record checked field by field; null when it cannot be used. */
export function readInstalledRecord(value: unknown): InstalledPluginRecord | null {
  if (!isPlainObject(value)) return null;
  const r = value as Record<string, unknown>;
  const manifest = readManifest(r.manifest);
  if (typeof r.id !== 'string' || !manifest) return null;
  const record: InstalledPluginRecord = {
    id: r.id,
    manifest,
    mainJs: typeof r.mainJs === 'string' ? r.mainJs : '',
    styles: typeof r.styles === 'string' ? r.styles : '',
    enabled: r.enabled === true,
    installedAt: typeof r.installedAt === 'number' ? r.installedAt : 0,
    source: isSource(r.source) ? r.source : { kind: 'copy' },
  };
  if (typeof r.updatedAt === 'number') record.updatedAt = r.updatedAt;
  if (isPlainObject(r.origin)) record.origin = r.origin as PluginOrigin;
  return record;
}

/** The text of a caught error. */
export function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
