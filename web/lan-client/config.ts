// LAN-client mode: a paired browser on the local network, switched on by the global the host's
// `/lan-client.js` sets. The configuration is read anew each time, so nothing here caches it.

export type LanPermission = 'write' | 'read';

export interface LanClientConfig {
  /** The file API's base path on the host, beginning with "/". */
  api: string;
  permission: LanPermission;
  hostLocked: boolean;
}

type ClientGlobal = { __VELK_LAN_CLIENT__?: unknown };

/** The configuration of this page, or null when it is not a LAN client. */
export function lanClientConfig(win: object | undefined = globalThis.window): LanClientConfig | null {
  const client = (win as ClientGlobal | undefined)?.__VELK_LAN_CLIENT__;
  if (typeof client !== 'object' || client === null) return null;
  const { api, permission, hostLocked } = client as Record<string, unknown>;
  if (typeof api !== 'string' || !api.startsWith('/')) return null;
  return { api, permission: permission === 'write' ? 'write' : 'read', hostLocked: hostLocked === true };
}

export function isRemoteMode(win?: object): boolean {
  return lanClientConfig(win) !== null;
}

/** Whether this page may write to the share (false outside LAN-client mode too). */
export function remoteMayWrite(win?: object): boolean {
  return lanClientConfig(win)?.permission === 'write';
}
