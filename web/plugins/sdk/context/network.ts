// `context.http` and `context.tools`: requests to the hosts the manifest declares, and the
// local tools it names; both are declared to the native side and revoked with the context.
import type { HttpRequestInit } from '../contract';
import { unsupported, type ContextScope } from './scope';

export function networkMembers(scope: ContextScope) {
  const { manifest, host, pluginId, granted, log, signal, need, own, displayName } = scope;
  const patterns = (Array.isArray(manifest.network) ? manifest.network : []).filter((p): p is string => typeof p === 'string' && p.trim() !== '');
  const request = async (url: string, init: HttpRequestInit = {}) => {
    need('http');
    if (!patterns.length) throw new Error('插件未在 manifest.network 里声明任何域名');
    if (!host.http) throw unsupported('插件网络访问');
    return host.http.request(pluginId, patterns, String(url), { ...init, signal: init.signal ?? signal });
  };
  const http = {
    request,
    json: async (url: string, init?: HttpRequestInit) => {
      const answer = await request(url, init);
      if (answer.status < 200 || answer.status > 299) throw new Error(`HTTP ${answer.status}: ${String(answer.body ?? '').slice(0, 200)}`);
      return JSON.parse(answer.body);
    },
  };
  const declaredTools = (Array.isArray(manifest.tools) ? manifest.tools : []).filter((t): t is string => typeof t === 'string' && t !== '');
  const tools = granted.has('tools') && host.tools
    ? host.tools.forPlugin({ pluginId, pluginName: displayName(), declared: declaredTools, signal })
    : undefined;
  /** Declares the hosts and tools to the native side; the network grant is revoked at disposal. */
  const declare = () => {
    if (patterns.length && host.declareNetwork) {
      Promise.resolve(host.declareNetwork(pluginId, patterns)).catch((error) => log.error('[sdk] declare network', error));
    }
    if (host.revokeNetwork) {
      const revoke = host.revokeNetwork;
      own(() => Promise.resolve(revoke(pluginId)).catch((error) => log.error('[sdk] revoke network', error)));
    }
    if (host.declareTools && granted.has('tools')) {
      Promise.resolve(host.declareTools(pluginId, declaredTools)).catch((error) => log.error('[sdk] declare tools', error));
    }
  };
  return { http, tools, declare };
}
