// External tools for plugins, page side (desktop program only). The native side keeps the
// policy of every running plugin (declared and granted tools, the chosen copy) and runs the
// processes; the page asks the user once per plugin and tool, stores the answer under
// `plugin-tool-grant:<id>` and `plugin-tool-choice:<id>`, rebuilds the native policy from it
// whenever a plugin starts, and gives plugins `ctx.tools`.
import { callNative, Channel, invoke as nativeInvoke, isNativeShell, type Invoke } from '../../platform';
import { isPlainObject } from '../../platform/decode';
import type { ToolInfo, ToolProbe, ToolSource } from '../../platform/decode-plugins';
import { kv } from '../../workspace';
import type { ToolRequester, ToolsHost } from './contract';
import type { NetKv } from './network';
import { askToolConsent, firstDownloadText } from './tools-dialog';
import { collectRun, toolError, ToolError, ToolProcessHandle, type ToolResult, type ToolRunOptions } from './tools-process';

export type { ToolInfo, ToolSource };
export { ToolError, ToolProcessHandle as ToolProcess };
export type { ToolResult, ToolRunOptions };

export const toolGrantKey = (pluginId: string): string => `plugin-tool-grant:${pluginId}`;
export const toolChoiceKey = (pluginId: string): string => `plugin-tool-choice:${pluginId}`;

/** How long the first-download notice stays. */
const FIRST_DOWNLOAD_TOAST_MS = 8000;

export interface ToolSpawnOptions {
  cwd?: string;
  env?: Record<string, string>;
}

/** A granted tool, ready to run. */
export interface ToolHandle {
  id: string;
  version: string;
  source: ToolSource;
  run(args: string[], options?: ToolRunOptions): Promise<ToolResult>;
  spawn(args: string[], options?: ToolSpawnOptions): Promise<ToolProcessHandle>;
}

/** `ctx.tools` of one plugin. */
export interface PluginToolsApi {
  list(): Promise<ToolInfo[]>;
  get(id: string): Promise<ToolHandle>;
}

/** The part of the key-value store this module uses. */
export type ToolsKv = NetKv;

export interface ToolChannel {
  /** Goes into `tool_spawn`'s arguments as `onEvent`. */
  ref: unknown;
  close(): void;
}

export interface ToolsOptions {
  invoke: Invoke;
  kv: ToolsKv;
  channel(handler: (message: unknown) => void): ToolChannel;
  /** Asks the user which copy to run; null when cancelled. */
  consent(probe: ToolProbe, requester: ToolRequester): Promise<ToolSource | null>;
  toast(message: string, timeoutMs: number): void;
  warn?: (...parts: unknown[]) => void;
}

const texts = (value: unknown): string[] => (Array.isArray(value) ? [...new Set(value.filter((v): v is string => typeof v === 'string'))] : []);

function choicesOf(value: unknown): Record<string, ToolSource> {
  const choices: Record<string, ToolSource> = {};
  if (!isPlainObject(value)) return choices;
  for (const [id, source] of Object.entries(value)) if (source === 'system' || source === 'bundled') choices[id] = source;
  return choices;
}

function checkTexts(value: unknown, what: string): string[] {
  if (!Array.isArray(value) || !value.every((item) => typeof item === 'string')) {
    throw new ToolError(`invalid_request: ${what} 必须是文本列表`, 'invalid_request');
  }
  return [...value];
}

function checkEnv(value: unknown): Record<string, string> {
  if (value === undefined) return {};
  if (!isPlainObject(value) || !Object.values(value).every((item) => typeof item === 'string')) {
    throw new ToolError('invalid_request: env 必须是文本表', 'invalid_request');
  }
  return { ...(value as Record<string, string>) };
}

/** The tool side of the plugin platform for one page. */
export class PluginTools implements ToolsHost {
  private readonly options: ToolsOptions;
  private readonly warn: (...parts: unknown[]) => void;
  /** One consent question at a time per plugin. */
  private readonly asking = new Map<string, Promise<unknown>>();

  constructor(options: ToolsOptions) {
    this.options = options;
    this.warn = options.warn ?? ((...parts) => console.warn(...parts));
  }

  private call<K extends Parameters<typeof callNative>[1]>(cmd: K, args: Parameters<typeof callNative<K>>[2]) {
    return callNative(this.options.invoke, cmd, args).catch((error) => Promise.reject(toolError(error)));
  }

  async storedGrants(pluginId: string): Promise<string[]> {
    return texts(await this.options.kv.get(toolGrantKey(pluginId)));
  }

  async storedChoices(pluginId: string): Promise<Record<string, ToolSource>> {
    return choicesOf(await this.options.kv.get(toolChoiceKey(pluginId)));
  }

  /** A plugin starts: its declared tools, and the stored grants and choices still declared. */
  async declare(pluginId: string, ids: readonly string[]): Promise<void> {
    try {
      const declared = texts(ids);
      await this.call('tool_declare', { pluginId, tools: declared });
      await this.pushGrants(pluginId, declared);
    } catch (error) {
      this.warn('[tools] declare', error);
    }
  }

  /** A plugin stops: its processes are killed and its native policy forgotten. */
  async revoke(pluginId: string): Promise<void> {
    try {
      await this.call('tool_revoke', { pluginId });
    } catch (error) {
      this.warn('[tools] revoke', error);
    }
  }

  /** The plugin manager withdraws every grant (and uninstalling does). */
  async revokeGrants(pluginId: string): Promise<void> {
    await this.options.kv.delete(toolGrantKey(pluginId));
    await this.options.kv.delete(toolChoiceKey(pluginId));
    await this.revoke(pluginId);
  }

  forPlugin(requester: ToolRequester): PluginToolsApi {
    const running = new Set<ToolProcessHandle>();
    requester.signal.addEventListener('abort', () => {
      for (const process of running) void process.kill('killed');
    });
    return {
      list: async () => {
        const tools = await this.call('tool_list', { pluginId: requester.pluginId });
        return tools.filter((tool) => requester.declared.includes(tool.id));
      },
      get: (id) => this.get(requester, String(id), running),
    };
  }

  private async pushGrants(pluginId: string, declared: readonly string[]): Promise<void> {
    const granted = (await this.storedGrants(pluginId)).filter((id) => declared.includes(id));
    if (!granted.length) return;
    await this.call('tool_grant', { pluginId, tools: granted });
    const choices = await this.storedChoices(pluginId);
    for (const toolId of granted) {
      const source = choices[toolId];
      if (source) await this.call('tool_set_source', { pluginId, toolId, source });
    }
  }

  private async get(requester: ToolRequester, id: string, running: Set<ToolProcessHandle>): Promise<ToolHandle> {
    const { pluginId } = requester;
    if (!requester.declared.includes(id)) throw new ToolError(`tool_not_declared: ${id}`, 'tool_not_declared');
    await this.consent(requester, id);
    const release = await this.call('tool_get', { pluginId, toolId: id });
    const spawn = async (args: string[], options: ToolSpawnOptions = {}): Promise<ToolProcessHandle> => {
      const process = await this.spawn(pluginId, id, checkTexts(args, 'args'), options);
      running.add(process);
      process.onExit(() => running.delete(process));
      if (requester.signal.aborted) void process.kill('killed');
      return process;
    };
    return {
      id: release.id,
      version: release.version,
      source: release.source,
      spawn,
      run: async (args, options = {}) => collectRun(await spawn(args, { cwd: options.cwd, env: options.env }), options, this.warn),
    };
  }

  /** Asks once per plugin and tool; a stored grant is pushed again instead. */
  private consent(requester: ToolRequester, id: string): Promise<void> {
    const { pluginId } = requester;
    const previous = this.asking.get(pluginId) ?? Promise.resolve();
    const turn = previous.catch(() => {}).then(async () => {
      const granted = await this.storedGrants(pluginId);
      if (granted.includes(id)) {
        await this.pushGrants(pluginId, requester.declared);
        return;
      }
      const probe = await this.call('tool_probe', { pluginId, toolId: id });
      if (probe.id !== id) throw new ToolError('tool_not_declared: 目录返回了错误的工具', 'tool_not_declared');
      // Nothing to offer: no system copy, and a download that could only fail its check.
      if (!probe.system && !probe.downloadable) throw new ToolError(`tool_unavailable: ${probe.reason || id}`, 'tool_unavailable');
      const source = await this.options.consent(probe, requester);
      if (!source) throw new ToolError('tool_denied: 用户取消', 'tool_denied');
      if (source === 'system' && !probe.system) throw new ToolError('tool_unavailable: 系统版本不可用', 'tool_unavailable');
      if (source === 'bundled' && !probe.downloadable) throw new ToolError(`tool_unavailable: ${probe.reason || id}`, 'tool_unavailable');
      const grants = [...granted, id];
      await this.call('tool_grant', { pluginId, tools: grants.filter((tool) => requester.declared.includes(tool)) });
      await this.options.kv.set(toolGrantKey(pluginId), grants);
      await this.call('tool_set_source', { pluginId, toolId: id, source });
      await this.options.kv.set(toolChoiceKey(pluginId), { ...(await this.storedChoices(pluginId)), [id]: source });
      if (source === 'bundled') this.options.toast(firstDownloadText(probe), FIRST_DOWNLOAD_TOAST_MS);
    });
    this.asking.set(pluginId, turn);
    void turn.catch(() => {}).finally(() => {
      if (this.asking.get(pluginId) === turn) this.asking.delete(pluginId);
    });
    return turn;
  }

  private async spawn(pluginId: string, toolId: string, args: string[], options: ToolSpawnOptions): Promise<ToolProcessHandle> {
    const env = checkEnv(options.env);
    // Events that come before the caller holds the process wait, so that a tool that ends at
    // once still reaches the callbacks registered right after `spawn` resolves.
    const early: unknown[] = [];
    let deliver: (message: unknown) => void = (message) => early.push(message);
    const channel = this.options.channel((message) => deliver(message));
    let handleId: number;
    try {
      handleId = await this.call('tool_spawn', {
        pluginId,
        toolId,
        args,
        ...(options.cwd !== undefined ? { cwd: options.cwd } : {}),
        env,
        onEvent: channel.ref,
      });
    } catch (error) {
      channel.close();
      throw error;
    }
    const created = new ToolProcessHandle(
      handleId,
      {
        write: (data) => this.call('tool_write', { pluginId, handleId, data }),
        end: () => this.call('tool_end', { pluginId, handleId }),
        kill: (reason) => this.call('tool_kill', { pluginId, handleId, reason }),
        closed: () => channel.close(),
      },
      this.warn,
    );
    setTimeout(() => {
      for (const message of early.splice(0)) created.handleEvent(message);
      deliver = (message) => created.handleEvent(message);
    }, 0);
    return created;
  }
}

export function createToolsHost(options: ToolsOptions): PluginTools {
  return new PluginTools(options);
}

let shared: PluginTools | null = null;

/** The application's tool host; null outside the desktop program. */
export function desktopToolsHost(win: Window = window): PluginTools | null {
  if (!isNativeShell()) return null;
  shared ??= new PluginTools({
    invoke: nativeInvoke,
    kv,
    channel: (handler) => {
      const channel = new Channel(handler);
      return { ref: channel, close: () => channel.close() };
    },
    consent: (probe) => askToolConsent(probe, win.document),
    toast: (message, timeout) => void win.velkApp?.toast(message, { kind: 'info', timeout }),
  });
  return shared;
}

export const declareTools = async (pluginId: string, ids: readonly string[]): Promise<void> => desktopToolsHost()?.declare(pluginId, ids);
export const revokeTools = async (pluginId: string): Promise<void> => desktopToolsHost()?.revoke(pluginId);
export const revokeToolGrants = async (pluginId: string): Promise<void> => {
  const host = desktopToolsHost();
  if (host) return host.revokeGrants(pluginId);
  await kv.delete(toolGrantKey(pluginId));
  await kv.delete(toolChoiceKey(pluginId));
};
