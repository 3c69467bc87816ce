// Folder overrides: a plugin in the user's plugin folder whose manifest takes a built-in id
// runs in place of the built-in one; deleting the folder brings the built-in one back.
import { normalizeCategory, type VelkManifest } from '../manager/manifest';
import type { ScannedPlugin } from '../manager/folder';
import type { BuiltinManifest, BuiltinPlugin } from './definition';
import type { BuiltinPluginHost } from './host';

/** Built-in plugins a folder copy may not replace. */
export const NOT_OVERRIDABLE: readonly string[] = ['image-host'];
/** Milliseconds after the last plugin-folder change before the overrides are scanned again. */
export const OVERRIDE_RESCAN_MS = 700;
/** The window event that carries change notices of the theme and plugin folders. */
export const AUX_FS_EVENT = 'velk:aux-fs';

export interface OverrideDeps {
  host: BuiltinPluginHost;
  scan(): Promise<{ ok: boolean; plugins: ScannedPlugin[] }>;
  document: Document;
  log?: Pick<Console, 'info' | 'warn' | 'error'>;
}

/** The manifest fields an override keeps. */
export function overrideManifest(manifest: VelkManifest): BuiltinManifest {
  const kept: Record<string, unknown> = {
    id: manifest.id,
    name: typeof manifest.name === 'string' && manifest.name ? manifest.name : manifest.id,
    version: typeof manifest.version === 'string' && manifest.version ? manifest.version : '0.0.0',
  };
  for (const key of ['nameI18n', 'description', 'descriptionI18n', 'author', 'permissions'] as const) {
    if (manifest[key] !== undefined) kept[key] = manifest[key];
  }
  const category = normalizeCategory(manifest.category);
  if (category) kept.category = category;
  return kept as unknown as BuiltinManifest;
}

/** Evaluates a folder's code as a function body with `module` and `exports`; its `activate(ctx)`. */
export function overrideActivate(id: string, code: string): (ctx: unknown) => unknown {
  const module: { exports: Record<string, unknown> } = { exports: {} };
  new Function('module', 'exports', code)(module, module.exports);
  const exported = module.exports;
  const main = (exported.default ?? exported) as Record<string, unknown>;
  const activate = typeof main.activate === 'function' ? main.activate : exported.activate;
  if (typeof activate !== 'function') throw new Error(`插件目录覆盖 ${id} 没有导出 activate(ctx)`);
  return (ctx) => (activate as (ctx: unknown) => unknown).call(main, ctx);
}

interface AppliedOverride {
  dir: string;
  code: string;
  styles: string;
}

const styleSelector = (id: string) => `style[data-plugin="${CSS.escape(id)}"]`;

export class FolderOverrides {
  private readonly applied = new Map<string, AppliedOverride>();
  private running: Promise<void> = Promise.resolve();

  constructor(private readonly deps: OverrideDeps) {}

  /** Scans the plugin folder and brings the overrides in line with it; scans never overlap. */
  apply(): Promise<void> {
    this.running = this.running.then(() => this.scanOnce(), () => this.scanOnce());
    return this.running;
  }

  /** Scans again 700 ms after the last change notice of the plugin folder; the function stops listening. */
  listen(target: EventTarget): () => void {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onChange = (event: Event) => {
      if ((event as CustomEvent<{ kind?: unknown }>).detail?.kind !== 'plugins') return;
      clearTimeout(timer);
      timer = setTimeout(() => void this.apply(), OVERRIDE_RESCAN_MS);
    };
    target.addEventListener(AUX_FS_EVENT, onChange);
    return () => {
      clearTimeout(timer);
      target.removeEventListener(AUX_FS_EVENT, onChange);
    };
  }

  private get log(): Pick<Console, 'info' | 'warn' | 'error'> {
    return this.deps.log ?? console;
  }

  private async scanOnce(): Promise<void> {
    const { host } = this.deps;
    let scan: { ok: boolean; plugins: ScannedPlugin[] };
    try {
      scan = await this.deps.scan();
    } catch {
      scan = { ok: false, plugins: [] };
    }
    if (!scan.ok) {
      this.log.warn('[plugins] 扫描插件目录失败');
      return;
    }
    const builtinIds = host.builtinIds();
    for (const id of builtinIds) {
      const source = host.sourceOf(id);
      if (source?.source !== 'folder') continue;
      if (scan.plugins.some((p) => p.manifest.id === id && p.path === source.dir)) continue;
      await host.replace(id, null);
      this.removeStyles(id);
      this.applied.delete(id);
      this.log.info(`[plugins] 内置 ${id} 的目录覆盖已删除，恢复内置实现`);
    }
    for (const scanned of scan.plugins) {
      const id = scanned.manifest.id;
      if (!builtinIds.includes(id) || NOT_OVERRIDABLE.includes(id)) continue;
      const before = this.applied.get(id);
      if (before && before.dir === scanned.path && before.code === scanned.mainJs && before.styles === scanned.styles) continue;
      try {
        const plugin: BuiltinPlugin = {
          manifest: overrideManifest(scanned.manifest),
          activate: overrideActivate(id, scanned.mainJs),
          source: 'folder',
          dir: scanned.path,
        };
        await host.replace(id, plugin);
        this.removeStyles(id);
        if (scanned.styles.trim()) {
          const style = this.deps.document.createElement('style');
          style.dataset.plugin = id;
          style.textContent = scanned.styles;
          this.deps.document.head.append(style);
        }
        this.applied.set(id, { dir: scanned.path, code: scanned.mainJs, styles: scanned.styles });
        this.log.info(`[plugins] 内置 ${id} 已被插件目录覆盖：${scanned.path}`);
      } catch (error) {
        this.log.warn(`[plugins] 插件目录覆盖 ${id} 失败，继续用内置版本`, error);
      }
    }
  }

  private removeStyles(id: string): void {
    for (const style of this.deps.document.querySelectorAll(styleSelector(id))) style.remove();
  }
}
