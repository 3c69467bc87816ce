// Loads a native SDK plugin: evaluates its code, builds its context through the host
// adapter and runs `activate(ctx)`. Fetched as its own chunk when the first one loads.
import { messageOf, normalizeCategory, type VelkManifest } from './manifest';

/** The manifest fields a plugin context is built from. */
export type SdkManifest = Pick<
  VelkManifest,
  'id' | 'name' | 'nameI18n' | 'version' | 'description' | 'descriptionI18n' | 'category' | 'author' | 'main' | 'permissions' | 'network' | 'tools'
>;

/** A plugin context with the function that releases everything it handed out. */
export interface PluginContextHandle {
  context: unknown;
  dispose(): void | Promise<void>;
}

/** What the plugin platform gives the loader: one context per plugin. */
export interface SdkHostAdapter {
  createPluginContext(manifest: SdkManifest): PluginContextHandle;
}

export interface NativePlugin {
  id: string;
  instance: { activate: (ctx: unknown) => unknown; deactivate?: () => unknown };
  dispose(): Promise<void>;
}

type Exports = Record<string, unknown>;

export function sdkManifestOf(manifest: VelkManifest): SdkManifest {
  const copy: SdkManifest = { id: manifest.id, name: manifest.name, version: manifest.version };
  for (const key of ['nameI18n', 'description', 'descriptionI18n', 'author', 'main', 'permissions', 'network', 'tools'] as const) {
    if (manifest[key] !== undefined) (copy as Record<string, unknown>)[key] = manifest[key];
  }
  const category = normalizeCategory(manifest.category);
  if (category) copy.category = category;
  return copy;
}

export async function loadNativePlugin(manifest: VelkManifest, code: string, host: SdkHostAdapter): Promise<NativePlugin> {
  const module: { exports: Exports } = { exports: {} };
  new Function('module', 'exports', code)(module, module.exports);
  const exported = module.exports;
  const plugin = (exported.default ?? exported) as Exports;
  const activate = (typeof plugin.activate === 'function' ? plugin.activate : exported.activate) as ((ctx: unknown) => unknown) | undefined;
  if (typeof activate !== 'function') throw new Error(`SDK 插件 ${manifest.id} 没有导出 activate(ctx)`);
  const deactivateOf = (): (() => unknown) | undefined => {
    const fn = typeof plugin.deactivate === 'function' ? plugin.deactivate : exported.deactivate;
    return typeof fn === 'function' ? () => (fn as () => unknown).call(plugin) : undefined;
  };
  const handle = host.createPluginContext(sdkManifestOf(manifest));
  try {
    await activate.call(plugin, handle.context);
  } catch (error) {
    await Promise.resolve().then(() => handle.dispose()).catch(() => undefined);
    try {
      await deactivateOf()?.();
    } catch {
      // the plugin already failed; its deactivate may fail too
    }
    throw new Error(`插件「${manifest.name || manifest.id}」激活失败：${messageOf(error)}`, { cause: error });
  }
  const deactivate = deactivateOf();
  return {
    id: manifest.id,
    instance: deactivate ? { activate, deactivate } : { activate },
    dispose: async () => {
      try {
        await deactivate?.();
      } catch (error) {
        console.error('[sdk] deactivate', manifest.id, error);
      }
      await handle.dispose();
    },
  };
}
