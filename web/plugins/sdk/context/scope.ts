// What every area of a plugin context shares: the plugin, its host and page, its granted
// permissions, and the helpers that check a permission, own a registration or run a plugin
// callback in isolation.
import { pluginDisplayName } from '../../manager/manifest';
import type { GuardedCall } from '../tree-hooks';
import { PERMISSIONS, type ContextOptions, type PluginPermission, type SdkHost, type SdkManifest, type Unsubscribe } from '../types';
import { sdkPage, type SdkPage } from './page';

export const NO_WORKSPACE = '当前没有可用的工作区（请先打开文档或文件夹）';
export const NO_DOCUMENT = '当前没有打开的文档';

export const unsupported = (what: string): Error => new Error(`当前宿主不支持${what}`);

export type AnyFn = (...args: unknown[]) => unknown;

export type VelkPluginContext = Record<string, unknown> & { manifest: SdkManifest };

/**
 * The permissions a manifest grants: all ten when it lists none. Reading workspace files
 * is open to every plugin (a plugin that lists only `http` still reads notes); writing,
 * like everything else, needs its name in the list.
 */
export function grantedPermissions(manifest: Pick<SdkManifest, 'permissions'>): Set<PluginPermission> {
  const listed = Array.isArray(manifest.permissions) ? manifest.permissions.filter((p) => typeof p === 'string') : [];
  if (listed.length === 0) return new Set(PERMISSIONS);
  return new Set(PERMISSIONS.filter((p) => p === 'vault:read' || listed.includes(p)));
}

export interface ContextScope {
  manifest: SdkManifest;
  pluginId: string;
  host: SdkHost;
  page: SdkPage;
  options: ContextOptions;
  log: Pick<Console, 'error' | 'warn'>;
  granted: Set<PluginPermission>;
  doc: Document | null;
  displayName(): string;
  later: typeof setTimeout;
  cancelLater: typeof clearTimeout;
  every: typeof setInterval;
  cancelEvery: typeof clearInterval;
  now: () => number;
  /** Aborted when the context is disposed. */
  signal: AbortSignal;
  /** Throws unless the manifest grants the permission. */
  need(permission: PluginPermission): void;
  /** Registers a disposer and hands back an idempotent unsubscribe function. */
  own(undo: () => unknown): Unsubscribe;
  measure<T>(label: string, fn: () => T): T;
  /** A plugin callback run under measurement; a throw is logged and goes no further. */
  isolated<A extends unknown[]>(label: string, fn: (...args: A) => unknown, tag?: string): (...args: A) => void;
  guarded: GuardedCall;
  callable(value: unknown, what: string): AnyFn;
  /** The context the plugin holds (set once it is built). */
  context(): VelkPluginContext;
}

/** The scope with what disposing it needs: the abort controller and the disposers in order. */
export interface ScopeHandle {
  scope: ContextScope;
  abort: AbortController;
  setContext(context: VelkPluginContext): void;
  isDisposed(): boolean;
  /** Marks the scope disposed: later registrations are undone at once. */
  markDisposed(): void;
  /** Runs the disposers, newest first, logging each that throws. */
  undoAll(): Promise<void>;
}

export function createScope(manifest: SdkManifest, host: SdkHost, options: ContextOptions): ScopeHandle {
  const pluginId = manifest.id;
  const log = host.log ?? console;
  const page = sdkPage(host, options.globals);
  const granted = grantedPermissions(manifest);
  const displayName = () => pluginDisplayName(manifest, host.language());
  page.names.set(pluginId, displayName());
  const abort = new AbortController();
  const disposers: (() => unknown)[] = [];
  let disposed = false;
  let context: VelkPluginContext | null = null;

  const own = (undo: () => unknown): Unsubscribe => {
    let done = false;
    const once = () => {
      if (done) return;
      done = true;
      const at = disposers.indexOf(once);
      if (at >= 0) disposers.splice(at, 1);
      undo();
    };
    if (disposed) {
      once();
      return once;
    }
    disposers.push(once);
    return once;
  };
  const measure = <T>(label: string, fn: () => T): T => (host.measure ? host.measure(pluginId, label, fn) : fn());
  const scope: ContextScope = {
    manifest,
    pluginId,
    host,
    page,
    options,
    log,
    granted,
    doc: host.document ?? (typeof document === 'undefined' ? null : document),
    displayName,
    later: options.setTimeout ?? setTimeout,
    cancelLater: options.clearTimeout ?? clearTimeout,
    every: options.setInterval ?? setInterval,
    cancelEvery: options.clearInterval ?? clearInterval,
    now: options.now ?? Date.now,
    signal: abort.signal,
    need: (permission) => {
      if (!granted.has(permission)) throw new Error(`插件未声明 ${permission} 权限`);
    },
    own,
    measure,
    isolated: (label, fn, tag = '[sdk]') => (...args) => {
      try {
        const result = measure(label, () => fn(...args));
        if (result instanceof Promise) result.catch((error) => log.error(tag, label, error));
      } catch (error) {
        log.error(tag, label, error);
      }
    },
    guarded: (label, fn) => {
      try {
        return measure(label, fn);
      } catch (error) {
        log.error('[sdk]', label, error);
        return undefined;
      }
    },
    callable: (value, what) => {
      if (typeof value !== 'function') throw new TypeError(`${what} 必须是函数`);
      return value as AnyFn;
    },
    context: () => {
      if (!context) throw new Error('plugin context used before it was built');
      return context;
    },
  };
  return {
    scope,
    abort,
    setContext: (built) => {
      context = built;
    },
    isDisposed: () => disposed,
    markDisposed: () => {
      disposed = true;
    },
    undoAll: async () => {
      while (disposers.length) {
        const undo = disposers.pop()!;
        try {
          await undo();
        } catch (error) {
          log.error('[sdk] dispose', error);
        }
      }
    },
  };
}
