// What a built-in plugin is: a manifest and an `activate(ctx)` run on a plugin context. The
// built-in host starts them in the order of its list; a folder copy in the plugin folder may
// take a built-in plugin's place.
import { normalizeCategory } from '../manager/manifest';
import type { SdkManifest } from '../manager/native-loader';

export interface BuiltinManifest {
  readonly id: string;
  readonly name: string;
  readonly version: string;
  readonly nameI18n?: Readonly<Record<string, string>>;
  readonly description?: string;
  readonly descriptionI18n?: Readonly<Record<string, string>>;
  readonly category?: string;
  readonly author?: string;
  /** None listed: every permission. */
  readonly permissions?: readonly string[];
  /** On unless the stored state says otherwise (absent: on). */
  readonly defaultEnabled?: boolean;
}

/** The manifest a plugin context is built from. */
export function contextManifest(manifest: BuiltinManifest): SdkManifest {
  const copy: SdkManifest = { id: manifest.id, name: manifest.name, version: manifest.version };
  if (manifest.nameI18n) copy.nameI18n = { ...manifest.nameI18n };
  if (manifest.description !== undefined) copy.description = manifest.description;
  if (manifest.descriptionI18n) copy.descriptionI18n = { ...manifest.descriptionI18n };
  if (manifest.author !== undefined) copy.author = manifest.author;
  if (manifest.permissions) copy.permissions = [...manifest.permissions];
  const category = normalizeCategory(manifest.category);
  if (category) copy.category = category;
  return copy;
}

export interface BuiltinPluginDefinition {
  readonly manifest: BuiltinManifest;
  /**
   * Runs on the plugin's context. Each plugin types the context by the members it uses, so the
   * parameter is left open here; the host hands over the full context.
   */
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  activate(ctx: any): unknown;
}

/** A listed plugin: the built-in one, or a folder override (then `dir` is its folder). */
export interface BuiltinPlugin extends BuiltinPluginDefinition {
  source: 'builtin' | 'folder';
  dir?: string;
}
