// Plugin network access, page side. A plugin may request only URLs that match a pattern of
// its manifest's `network` list. In the desktop program the native side makes the request
// and checks the same policy itself; the page asks the user before a request that needs a
// grant, stores the grants under `plugin-net-allow:<id>` and pushes them to the native side
// once per page load. Outside the desktop program only the declaration is checked and the
// page's own fetch is used.
import { fromBase64 } from '../../lock';
import { callNative, invoke as nativeInvoke, isNativeShell, type Invoke } from '../../platform';
import { kv } from '../../workspace';
import type { HttpHost, HttpRequestInit, HttpResponse } from './contract';
import { askNetworkConsent, type NetConsentRequest } from './network-dialog';

/** The account service's domains: requests to them (and their subdomains) need no grant. */
export const ACCOUNT_DOMAINS: readonly string[] = ['dilmo.app', 'dilmo.com'];

export const netAllowKey = (pluginId: string): string => `plugin-net-allow:${pluginId}`;

/** `*` stands for any run of characters (also none); everything else is literal; the whole URL must match. */
export function urlPatternMatches(pattern: string, url: string): boolean {
  const pieces = pattern.split('*');
  if (pieces.length === 1) return url === pattern;
  const first = pieces[0]!;
  const last = pieces[pieces.length - 1]!;
  if (url.length < first.length + last.length || !url.startsWith(first) || !url.endsWith(last)) return false;
  const end = url.length - last.length;
  let position = first.length;
  for (const piece of pieces.slice(1, -1)) {
    if (!piece) continue;
    const found = url.indexOf(piece, position);
    if (found < 0 || found + piece.length > end) return false;
    position = found + piece.length;
  }
  return true;
}

/** A request's target: the URL text patterns are matched against, its bare host and "host[:port]". */
export interface NetTarget {
  href: string;
  scheme: string;
  host: string;
  label: string;
}

export function netTarget(url: string): NetTarget {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch (error) {
    throw new Error(`URL 无效: ${error instanceof Error ? error.message : String(error)}`);
  }
  const host = parsed.hostname.replace(/^\[(.*)\]$/, '$1').toLowerCase();
  return {
    href: parsed.href,
    scheme: parsed.protocol.replace(/:$/, ''),
    host,
    label: parsed.port ? `${host}:${parsed.port}` : host,
  };
}

export type HostClass = 'metadata' | 'private' | 'public';

function ipv4Parts(host: string): number[] | null {
  const parts = host.split('.');
  if (parts.length !== 4 || !parts.every((part) => /^\d{1,3}$/.test(part))) return null;
  const numbers = parts.map(Number);
  return numbers.every((n) => n <= 255) ? numbers : null;
}

function privateIpv4([a, b]: number[]): boolean {
  return a === 0 || a === 10 || a === 127 || (a === 169 && b === 254) || (a === 172 && b! >= 16 && b! <= 31) || (a === 192 && b === 168);
}

/** The IPv4 address inside an IPv4-mapped IPv6 literal as the URL parser writes it (::ffff:c0a8:101). */
function mappedIpv4(host: string): number[] | null {
  const match = /^::ffff:([0-9a-f]{1,4}):([0-9a-f]{1,4})$/.exec(host);
  if (!match) return null;
  const high = parseInt(match[1]!, 16);
  const low = parseInt(match[2]!, 16);
  return [high >> 8, high & 255, low >> 8, low & 255];
}

/** Test builds: loopback addresses the native guard takes for public hosts, taken alike here. */
const publicStandIns = new Set<string>();

export function setPublicStandIns(addresses: readonly string[]): void {
  publicStandIns.clear();
  for (const address of addresses) if (/^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(address)) publicStandIns.add(address);
}

/** The class of a host as `netTarget` gives it (lower case, IPv4 dotted, IPv6 without brackets). */
export function classifyHost(host: string): HostClass {
  const bare = host.endsWith('.') ? host.slice(0, -1) : host;
  const v4 = ipv4Parts(bare) ?? mappedIpv4(bare);
  if (v4) {
    if (v4.join('.') === '169.254.169.254') return 'metadata';
    if (publicStandIns.has(v4.join('.'))) return 'public';
    return privateIpv4(v4) ? 'private' : 'public';
  }
  if (bare.includes(':')) {
    if (bare === 'fd00:ec2::254') return 'metadata';
    if (bare === '::' || bare === '::1') return 'private';
    const head = parseInt(bare.split(':')[0] || '0', 16);
    return (head & 0xfe00) === 0xfc00 || (head & 0xffc0) === 0xfe80 ? 'private' : 'public';
  }
  if (bare === 'localhost' || /\.(localhost|local|internal)$/.test(bare)) return 'private';
  return 'public';
}

function isAccountHost(host: string, domains: readonly string[]): boolean {
  return domains.some((domain) => host === domain || host.endsWith(`.${domain}`));
}

export const undeclaredMessage = (label: string): string => `插件未声明访问 ${label} 的权限（检查 manifest.network）`;

/** The part of the key-value store this module uses. */
export interface NetKv {
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
}

export interface NetworkOptions {
  kv: NetKv;
  /** Null outside the desktop program. */
  invoke: Invoke | null;
  /** Asks the user; true when allowed. */
  consent(request: NetConsentRequest): Promise<boolean>;
  fetch?: typeof fetch;
  accountDomains?: readonly string[];
  warn?: (...parts: unknown[]) => void;
}

const unique = (patterns: readonly string[]): string[] => [...new Set(patterns.filter((p) => typeof p === 'string' && p !== ''))];

function bodyText(body: HttpRequestInit['body']): string | undefined {
  if (body === undefined || typeof body === 'string') return body;
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(body);
  } catch {
    throw new Error('请求体必须是 UTF-8 文本');
  }
}

/** Rejects when the caller's signal aborts or its time limit passes first. */
function bounded<T>(work: Promise<T>, init: HttpRequestInit): Promise<T> {
  const { signal, timeoutMs } = init;
  if (!signal && !timeoutMs) return work;
  return new Promise<T>((resolve, reject) => {
    const abort = () => finish(() => reject(signal?.reason ?? new DOMException('The request was aborted', 'AbortError')));
    const timer = timeoutMs && timeoutMs > 0 ? setTimeout(() => finish(() => reject(new Error('请求超时'))), timeoutMs) : undefined;
    let done = false;
    function finish(settle: () => void) {
      if (done) return;
      done = true;
      clearTimeout(timer);
      signal?.removeEventListener('abort', abort);
      settle();
    }
    if (signal?.aborted) return abort();
    signal?.addEventListener('abort', abort);
    work.then((value) => finish(() => resolve(value)), (error) => finish(() => reject(error)));
  });
}

/** The network policy and grants of every plugin, for one page. */
export class PluginNetwork {
  /** Plugins whose stored grants went to the native side since the page loaded. */
  private readonly pushed = new Set<string>();
  /** One consent question at a time per plugin, so parallel requests ask once. */
  private readonly asking = new Map<string, Promise<unknown>>();
  private readonly options: NetworkOptions;
  private readonly warn: (...parts: unknown[]) => void;

  constructor(options: NetworkOptions) {
    this.options = options;
    this.warn = options.warn ?? ((...parts) => console.warn(...parts));
  }

  /** Registers the manifest's patterns with the native side when the plugin starts. */
  async declare(pluginId: string, patterns: readonly string[]): Promise<void> {
    const invoke = this.options.invoke;
    const declared = unique(patterns);
    if (!invoke || !declared.length) return;
    try {
      await callNative(invoke, 'plugin_net_declare', { pluginId, patterns: declared });
    } catch (error) {
      this.warn('[plugin-http] 声明登记失败', error);
    }
  }

  /** Drops the native entry when the plugin stops; its stored grants stay. */
  async revoke(pluginId: string): Promise<void> {
    this.pushed.delete(pluginId);
    const invoke = this.options.invoke;
    if (!invoke) return;
    await callNative(invoke, 'plugin_net_revoke', { pluginId }).catch(() => {});
  }

  /** The stored grants of a plugin. */
  async list(pluginId: string): Promise<string[]> {
    const stored = await this.options.kv.get<unknown>(netAllowKey(pluginId));
    return Array.isArray(stored) ? unique(stored as string[]) : [];
  }

  /** Replaces a plugin's grants (the plugin manager withdraws them this way) and pushes them. */
  async set(pluginId: string, patterns: readonly string[]): Promise<void> {
    if (typeof pluginId !== 'string' || !pluginId) throw new Error('插件 id 无效');
    const granted = unique(patterns);
    if (granted.length) await this.options.kv.set(netAllowKey(pluginId), granted);
    else await this.options.kv.delete(netAllowKey(pluginId));
    const invoke = this.options.invoke;
    if (invoke) await callNative(invoke, 'plugin_net_grant', { pluginId, patterns: granted });
    this.pushed.add(pluginId);
  }

  /** A guarded request of a plugin whose manifest declared `patterns`. */
  async request(pluginId: string, patterns: readonly string[], url: string, init: HttpRequestInit = {}): Promise<HttpResponse> {
    const target = netTarget(url);
    const matching = unique(patterns).filter((pattern) => urlPatternMatches(pattern, target.href));
    if (!matching.length) throw new Error(undeclaredMessage(target.label));
    if (target.scheme !== 'http' && target.scheme !== 'https') throw new Error(`不支持的协议: ${target.scheme}`);
    const method = (init.method ?? 'GET').toUpperCase();
    const body = bodyText(init.body);
    const invoke = this.options.invoke;
    if (!invoke) return bounded(this.pageFetch(url, method, body, init), init);

    if (classifyHost(target.host) === 'metadata') throw new Error(`拒绝访问云元数据地址 ${target.label}`);
    await this.allow(pluginId, target, matching, method, body !== undefined);
    const binary = init.responseType === 'bytes';
    const answer = await bounded(
      callNative(invoke, 'plugin_http_request', {
        pluginId,
        url,
        method,
        ...(init.headers ? { headers: { ...init.headers } } : {}),
        ...(body !== undefined ? { body } : {}),
        binary,
      }),
      init,
    );
    if (!binary) return answer;
    const bytes = fromBase64(answer.body);
    if (!bytes) throw new Error('读取响应失败: base64 无效');
    return { status: answer.status, headers: answer.headers, body: '', bytes };
  }

  /** Steps 3 to 6 of the policy: a grant, the account service, a harmless read, or the user. */
  private async allow(pluginId: string, target: NetTarget, matching: string[], method: string, hasBody: boolean): Promise<void> {
    const granted = await this.list(pluginId);
    await this.pushOnce(pluginId, granted);
    if (matching.some((pattern) => granted.includes(pattern))) return;
    if (isAccountHost(target.host, this.options.accountDomains ?? ACCOUNT_DOMAINS)) return;
    if ((method === 'GET' || method === 'HEAD') && !hasBody && classifyHost(target.host) === 'public') return;
    await this.ask(pluginId, target, matching);
  }

  private async pushOnce(pluginId: string, granted: string[]): Promise<void> {
    if (this.pushed.has(pluginId) || !granted.length) return;
    try {
      await callNative(this.options.invoke!, 'plugin_net_grant', { pluginId, patterns: granted });
      this.pushed.add(pluginId);
    } catch (error) {
      this.warn('[plugin-http] 授权同步失败', error);
    }
  }

  private ask(pluginId: string, target: NetTarget, matching: string[]): Promise<void> {
    const previous = this.asking.get(pluginId) ?? Promise.resolve();
    const turn = previous.catch(() => {}).then(async () => {
      // An answer given while this request waited for its turn counts.
      const granted = await this.list(pluginId);
      if (matching.some((pattern) => granted.includes(pattern))) return;
      const allowed = await this.options.consent({ pluginId, label: target.label, wildcard: matching.some((p) => p.includes('*')) });
      if (!allowed) throw new Error(`用户拒绝了访问 ${target.label} 的请求`);
      await this.set(pluginId, [...granted, ...matching]);
    });
    this.asking.set(pluginId, turn);
    void turn.catch(() => {}).finally(() => {
      if (this.asking.get(pluginId) === turn) this.asking.delete(pluginId);
    });
    return turn;
  }

  private async pageFetch(url: string, method: string, body: string | undefined, init: HttpRequestInit): Promise<HttpResponse> {
    const doFetch = this.options.fetch ?? globalThis.fetch.bind(globalThis);
    const response = await doFetch(url, {
      method,
      ...(init.headers ? { headers: init.headers } : {}),
      ...(body !== undefined ? { body } : {}),
      ...(init.signal ? { signal: init.signal } : {}),
    });
    const headers: Record<string, string> = {};
    response.headers.forEach((value, name) => (headers[name.toLowerCase()] = value));
    if (init.responseType === 'bytes') return { status: response.status, headers, body: '', bytes: new Uint8Array(await response.arrayBuffer()) };
    return { status: response.status, headers, body: await response.text() };
  }
}

/** A network host over the given store, channel and consent. */
export function createHttpHost(options: NetworkOptions): HttpHost & { network: PluginNetwork } {
  const network = new PluginNetwork(options);
  return { network, request: (pluginId, patterns, url, init) => network.request(pluginId, patterns, url, init) };
}

let shared: PluginNetwork | null = null;

/** The page's one network policy: the application's store, the native channel and the consent dialog. */
function pageNetwork(): PluginNetwork {
  shared ??= new PluginNetwork({
    kv,
    invoke: isNativeShell() ? nativeInvoke : null,
    consent: (request) => askNetworkConsent(request),
  });
  return shared;
}

/** The host adapter's `http` member for the application. */
export const httpHost: HttpHost = {
  request: (pluginId, patterns, url, init) => pageNetwork().request(pluginId, patterns, url, init),
};

export const declareNetwork = (pluginId: string, patterns: readonly string[]): Promise<void> => pageNetwork().declare(pluginId, patterns);
export const revokeNetwork = (pluginId: string): Promise<void> => pageNetwork().revoke(pluginId);

/**
 * The grants as the plugin manager page shows and withdraws them. Plugin code runs in the
 * same page and reaches this global too, so `set` can only withdraw: a pattern not granted
 * already is dropped. Granting goes through the consent dialog of a request only.
 */
export interface PluginNetGlobal {
  list(pluginId: string): Promise<string[]>;
  set(pluginId: string, patterns: string[]): Promise<void>;
}

declare global {
  interface Window {
    __velkPluginNet?: PluginNetGlobal;
  }
}

/** Stores the grants of `pluginId` that are both granted already and kept in `patterns`. */
export async function withdrawOnly(network: PluginNetwork, pluginId: string, patterns: unknown): Promise<void> {
  const kept = new Set(Array.isArray(patterns) ? patterns.filter((p): p is string => typeof p === 'string') : []);
  const granted = await network.list(pluginId);
  await network.set(pluginId, granted.filter((pattern) => kept.has(pattern)));
}

export function installPluginNetGlobal(win: Window = window): PluginNetGlobal {
  const global: PluginNetGlobal = {
    list: (pluginId) => pageNetwork().list(pluginId),
    set: (pluginId, patterns) => withdrawOnly(pageNetwork(), pluginId, patterns),
  };
  win.__velkPluginNet = global;
  return global;
}
