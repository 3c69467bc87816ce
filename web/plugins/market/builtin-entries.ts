// The built-in plugins as the Plugins page lists them, read from the application's built-in
// plugin host: their switches, settings, commands and guide documents.
import type { VelkManifest } from '../manager/manifest';
import { manifestFields, sortEntries, type PluginCommandItem, type PluginEntry } from './plugin-entries';
import { safeFieldCount, settingsLayout, type SettingsChannel } from './plugin-settings';

/** What the page needs of the built-in plugin host (`builtinHost` of the application). */
export interface BuiltinHostView {
  list(): { manifest: Pick<VelkManifest, 'id'> & Record<string, unknown>; enabled: boolean; source?: string }[];
  isEnabled(id: string): boolean;
  setEnabled(id: string, on: boolean): unknown;
  sourceOf?(id: string): { source: string; dir?: string } | null | undefined;
}

/** The application's built-in plugin host, when it has one. */
export function builtinHostOf(app: object): BuiltinHostView | null {
  const host = (app as { builtinHost?: Partial<BuiltinHostView> | null }).builtinHost;
  return host && typeof host.list === 'function' && typeof host.setEnabled === 'function' && typeof host.isEnabled === 'function'
    ? host as BuiltinHostView
    : null;
}

/** Built-in plugins whose switch and settings live on other Preferences tabs. */
const LISTED_ELSEWHERE = new Set(['calendar', 'image-host']);

/** Built-in plugins that always have settings, whether or not they declared a form. */
const WITH_SETTINGS = new Set(['velk.editing-toolbar', 'velk.outline', 'velk.slash-commands', 'velk.folder-browser', 'velk.fold']);

/** The icon drawn for a built-in plugin (a name in the shell's icon table). */
export const BUILTIN_ICONS: Readonly<Record<string, string>> = {
  graph: 'waypoints',
  'velk.outline': 'list-tree',
  'velk.editing-toolbar': 'pencil-ruler',
  'velk.slash-commands': 'square-slash',
  'velk.folder-browser': 'folder-open',
  'velk.fold': 'chevrons-down-up',
};

export interface BuiltinEntrySources {
  language: string;
  /** The application's plugin commands that have a callback. */
  commands(): PluginCommandItem[];
  settings: SettingsChannel | null;
  /** The plugins whose settings body is one of our own pages. */
  ownBodies: ReadonlySet<string>;
  /** The guide document of a built-in plugin, or null. */
  guidePath?(id: string): string | null;
}

export function buildBuiltinEntries(host: BuiltinHostView | null, from: BuiltinEntrySources): PluginEntry[] {
  if (!host) return [];
  const commands = from.commands();
  const entries = host.list().filter((item) => !LISTED_ELSEWHERE.has(item.manifest.id)).map(({ manifest }): PluginEntry => {
    const id = manifest.id;
    const fields = safeFieldCount(from.settings, id);
    const own = from.ownBodies.has(id);
    const entry: PluginEntry = {
      id,
      source: 'builtin',
      ...manifestFields(manifest, from.language),
      enabled: enabledIn(host, id),
      origin: host.sourceOf?.(id)?.source === 'folder' ? 'folder' : 'builtin',
      commands: commands.filter((c) => c.id.startsWith(`${id}:`)),
      fields,
      hasSettings: WITH_SETTINGS.has(id) || fields > 0,
      settingsLayout: settingsLayout(id, own, fields),
      autoDisabled: false,
      statusItemHidden: false,
      icon: BUILTIN_ICONS[id] ?? 'puzzle',
    };
    const guide = from.guidePath?.(id);
    if (guide) entry.guide = guide;
    return entry;
  });
  return sortEntries(entries, from.language);
}

function enabledIn(host: BuiltinHostView, id: string): boolean {
  try {
    return host.isEnabled(id);
  } catch {
    return false;
  }
}
