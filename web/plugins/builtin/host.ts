// The built-in plugin host: the plugins that ship with the program, in their start order,
// their on/off state, the contexts of the running ones and the surfaces tied to them.
import type { SdkHostAdapter } from '../manager/native-loader';
import { contextManifest, type BuiltinPlugin, type BuiltinPluginDefinition } from './definition';
import type { SurfaceRegistry } from './surfaces';
import { isPlainObject } from '../../platform/decode';

/** Plugins that are on at every start, whatever the stored state says. */
export const FORCED_ON: readonly string[] = ['image-host'];

export type BuiltinState = Record<string, boolean>;

export interface BuiltinHostOptions {
  plugins: readonly BuiltinPluginDefinition[];
  adapter: SdkHostAdapter;
  /** The stored state (id → on); anything but booleans is dropped. */
  state?: unknown;
  surfaces: SurfaceRegistry;
  log?: Pick<Console, 'error'>;
}

export interface BuiltinListEntry {
  manifest: BuiltinPlugin['manifest'];
  enabled: boolean;
  source: BuiltinPlugin['source'];
}

/** The stored state with only boolean values, and the forced plugins on. */
export function normalizeState(value: unknown): BuiltinState {
  const state: BuiltinState = {};
  if (isPlainObject(value)) {
    for (const [id, on] of Object.entries(value)) if (typeof on === 'boolean') state[id] = on;
  }
  for (const id of FORCED_ON) state[id] = true;
  return state;
}

const asBuiltin = (plugin: BuiltinPluginDefinition): BuiltinPlugin =>
  'source' in plugin ? (plugin as BuiltinPlugin) : { manifest: plugin.manifest, activate: plugin.activate.bind(plugin), source: 'builtin' };

export class BuiltinPluginHost {
  private plugins: BuiltinPlugin[];
  /** The list as first built, for undoing overrides. */
  private readonly original: readonly BuiltinPlugin[];
  private readonly state: BuiltinState;
  private readonly running = new Map<string, { dispose(): void | Promise<void> }>();
  /** Starts in flight, so a stop or a second start waits for them. */
  private readonly pending = new Map<string, Promise<void>>();
  private readonly blocked = new Set<string>();
  private readonly log: Pick<Console, 'error'>;

  constructor(private readonly options: BuiltinHostOptions) {
    this.plugins = options.plugins.map(asBuiltin);
    this.original = [...this.plugins];
    this.state = normalizeState(options.state);
    this.log = options.log ?? console;
  }

  get surfaces(): SurfaceRegistry {
    return this.options.surfaces;
  }

  list(): BuiltinListEntry[] {
    return this.plugins.map((p) => ({ manifest: p.manifest, enabled: this.isEnabled(p.manifest.id), source: p.source }));
  }

  private find(id: string): BuiltinPlugin | undefined {
    return this.plugins.find((p) => p.manifest.id === id);
  }

  isEnabled(id: string): boolean {
    const plugin = this.find(id);
    if (!plugin || this.blocked.has(id)) return false;
    return this.state[id] ?? plugin.manifest.defaultEnabled ?? true;
  }

  /** Starts every enabled plugin in order and stops the surfaces of the others. */
  async startAll(): Promise<void> {
    for (const plugin of [...this.plugins]) {
      const id = plugin.manifest.id;
      if (this.isEnabled(id)) await this.start(id);
      else this.surfaces.disable(id);
    }
  }

  async start(id: string): Promise<void> {
    const busy = this.pending.get(id);
    if (busy) await busy;
    const plugin = this.find(id);
    if (!plugin || this.running.has(id) || !this.isEnabled(id)) return;
    const work = this.activate(plugin);
    this.pending.set(id, work);
    try {
      await work;
    } finally {
      if (this.pending.get(id) === work) this.pending.delete(id);
    }
  }

  private async activate(plugin: BuiltinPlugin): Promise<void> {
    const id = plugin.manifest.id;
    let handle: ReturnType<SdkHostAdapter['createPluginContext']> | null = null;
    try {
      handle = this.options.adapter.createPluginContext(contextManifest(plugin.manifest));
      await plugin.activate(handle.context);
      this.running.set(id, handle);
      this.surfaces.enable(id);
    } catch (error) {
      if (handle) await Promise.resolve().then(() => handle!.dispose()).catch(() => undefined);
      this.surfaces.disable(id);
      this.log.error(`[builtin] ${id} 启动失败`, error);
    }
  }

  async stop(id: string): Promise<void> {
    const busy = this.pending.get(id);
    if (busy) await busy;
    const handle = this.running.get(id);
    this.running.delete(id);
    if (handle) {
      try {
        await handle.dispose();
      } catch (error) {
        this.log.error(`[builtin] ${id} 停止失败`, error);
      }
    }
    this.surfaces.disable(id);
  }

  /** Stores the choice and starts (unless blocked) or stops the plugin. Forced plugins stay on. */
  async setEnabled(id: string, on: boolean): Promise<void> {
    if (!this.find(id)) return;
    this.state[id] = FORCED_ON.includes(id) ? true : on;
    if (this.state[id]) await this.start(id);
    else await this.stop(id);
  }

  /** Blocked plugins are never started; unblocking starts the enabled ones. */
  async setBlocked(ids: readonly string[], on: boolean): Promise<void> {
    for (const id of ids) {
      if (on) {
        this.blocked.add(id);
        await this.stop(id);
      } else if (this.blocked.delete(id)) {
        await this.start(id);
      }
    }
  }

  /**
   * Puts a folder override in place of the built-in plugin (or adds it); null restores the
   * built-in one (or removes an added one). The plugin restarts when it is enabled.
   */
  async replace(id: string, plugin: BuiltinPlugin | null): Promise<void> {
    const at = this.plugins.findIndex((p) => p.manifest.id === id);
    const builtin = this.original.find((p) => p.manifest.id === id);
    const next = plugin ?? builtin ?? null;
    await this.stop(id);
    if (next && at >= 0) this.plugins[at] = next;
    else if (next) this.plugins.push(next);
    else if (at >= 0) this.plugins.splice(at, 1);
    if (next) await this.start(id);
  }

  sourceOf(id: string): { source: BuiltinPlugin['source']; dir: string | null } | null {
    const plugin = this.find(id);
    return plugin ? { source: plugin.source, dir: plugin.dir ?? null } : null;
  }

  /** The stored choices (a copy). */
  stateSnapshot(): BuiltinState {
    return { ...this.state };
  }

  /** Every listed plugin's id with its `enabled` value, for early readers. */
  enabledMap(): BuiltinState {
    return Object.fromEntries(this.list().map((entry) => [entry.manifest.id, entry.enabled]));
  }

  /** The plugins built in, as first listed (overrides aside). */
  builtinIds(): string[] {
    return this.original.map((p) => p.manifest.id);
  }

  runningIds(): string[] {
    return [...this.running.keys()];
  }
}
