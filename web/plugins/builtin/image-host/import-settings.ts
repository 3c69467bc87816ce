// Settings of the other note application's image-host plugin, read from its data file in the
// workspace: the active profile's provider, bucket, endpoint, region, public address and key
// template, the link style and whether sources are deleted. Keys are never imported.
import { translateTemplate } from './keys';
import type { ImageHostSettings, Provider } from './settings';
import { isPlainObject } from '../../../platform/decode';

export const IMPORT_PATHS = [
  '.obsidian/plugins/vanhe/data.json',
  '.obsidian/plugins/obsidian-Vanhe/data.json',
  '.obsidian/plugins/Vanhe/data.json',
] as const;

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

function activeProfile(data: Record<string, unknown>): Record<string, unknown> {
  const profiles = Array.isArray(data.profiles) ? data.profiles.filter(isPlainObject) : isPlainObject(data.profiles) ? Object.entries(data.profiles).map(([id, p]) => (isPlainObject(p) ? { id, ...p } : { id })) : [];
  const activeId = text(data.activeProfileId) || text(data.activeProfile) || text(data.currentProfile) || text(data.currentProfileId);
  return profiles.find((p) => activeId !== '' && (text(p.id) === activeId || text(p.name) === activeId)) ?? profiles[0] ?? {};
}

function providerOf(value: string): Provider | null {
  const name = value.toLowerCase();
  if (!name) return null;
  if (name.includes('picgo')) return 'picgo';
  if (name.includes('vanhe') || name.includes('dilmo')) return 'vanhe';
  return 's3';
}

/** The settings found in the data file's JSON; only what it holds is returned. */
export function importedSettings(json: string): Partial<ImageHostSettings> {
  let data: unknown;
  try {
    data = JSON.parse(json);
  } catch {
    throw new Error('配置文件不是有效的 JSON');
  }
  if (!isPlainObject(data)) throw new Error('配置文件不是有效的 JSON');
  const profile = activeProfile(data);
  const pick = (...keys: string[]) => {
    for (const source of [profile, data]) for (const key of keys) if (text(source[key])) return text(source[key]);
    return '';
  };
  const out: Partial<ImageHostSettings> = {};
  const provider = providerOf(pick('provider', 'type', 'service'));
  if (provider) out.provider = provider;
  const fields: [keyof ImageHostSettings, string[]][] = [
    ['bucket', ['bucket', 'bucketName']],
    ['endpoint', ['endpoint']],
    ['region', ['region']],
    ['publicBaseUrl', ['publicBaseUrl', 'publicUrl', 'customDomain', 'baseUrl']],
  ];
  for (const [key, names] of fields) {
    const value = pick(...names);
    if (value) (out as Record<string, unknown>)[key] = value;
  }
  const template = pick('objectKeyTemplate', 'keyTemplate', 'pathTemplate', 'keyFormat', 'objectKey');
  if (template) {
    // The other application's template is the whole key.
    out.keyTemplate = translateTemplate(template);
    out.prefix = '';
  }
  const linkStyle = pick('linkStyle');
  if (linkStyle) out.wikiLinks = linkStyle.toLowerCase() === 'wiki';
  const remove = [profile.deleteSourceAfterUpload, data.deleteSourceAfterUpload].find((v) => typeof v === 'boolean');
  if (typeof remove === 'boolean') out.deleteLocal = remove;
  return out;
}
