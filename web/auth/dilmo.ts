// Signing in to the Dilmo account service: an OAuth 2.0 authorisation-code request with PKCE
// opened in the system browser, completed when the browser hands back a `velk://auth` link,
// and the stored sign-in read and cleared through the native commands. Sign-in exists only
// inside the native shell; elsewhere the status is always signed out.
import { pairText } from '../i18n/texts';
import { callNative, type Invoke } from '../platform/commands';
import type { AuthStatus } from '../platform/decode';
import { openUrl } from '../platform/facilities';
import { invoke as bridgeInvoke, isNativeShell } from '../platform/ipc';
import { isPlainObject } from '../platform/decode';

export type { AuthStatus, DilmoUser } from '../platform/decode';

declare const __VELK_DILMO__: { apiOrigin: string; clientId: string } | undefined;

/** The account service's API origin and client identifier (build settings shared with the native side). */
export interface DilmoSettings {
  apiOrigin: string;
  clientId: string;
}

export const BUILD_SETTINGS: DilmoSettings =
  typeof __VELK_DILMO__ === 'object' && __VELK_DILMO__ !== null ? __VELK_DILMO__ : { apiOrigin: '', clientId: '' };

export const AUTHORIZE_PATH = '/api/v1/oauth/authorize';
export const REDIRECT_URI = 'velk://auth';
export const SCOPE = 'openid profile email ai:token';
export const PENDING_KEY = 'velk.dilmo.oauth';
export const PENDING_LIFETIME_MS = 600_000;

export const SIGNED_OUT: AuthStatus = Object.freeze({ signed_in: false, user: null, expires_at: null, reason: null });

export const DESKTOP_ONLY = '仅桌面版支持账号登录';
export const REQUEST_EXPIRED = '登录请求已过期，请重新登录';
export const STATE_MISMATCH = '登录状态校验失败，请重新登录';

/** What the sign-in works with; tests give their own. */
export interface DilmoAuthEnv {
  /** The command channel; undefined outside the native shell. */
  invoke: Invoke | undefined;
  openUrl(url: string): Promise<void>;
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
  now(): number;
  crypto: Pick<Crypto, 'getRandomValues' | 'subtle'>;
  settings: DilmoSettings;
}

function localStorageOrNull(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function defaultAuthEnv(): DilmoAuthEnv {
  return {
    invoke: isNativeShell() ? (bridgeInvoke as Invoke) : undefined,
    openUrl,
    storage: localStorageOrNull(),
    now: () => Date.now(),
    crypto: globalThis.crypto,
    settings: BUILD_SETTINGS,
  };
}

/** Base64 with `+` → `-`, `/` → `_` and no trailing `=`. */
export function base64url(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function randomText(env: DilmoAuthEnv, length: number): string {
  const bytes = new Uint8Array(length);
  env.crypto.getRandomValues(bytes);
  return base64url(bytes);
}

/** The S256 code challenge of a verifier: base64url of the SHA-256 digest of its UTF-8 bytes. */
export async function codeChallenge(verifier: string, subtle: SubtleCrypto = globalThis.crypto.subtle): Promise<string> {
  const digest = await subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}

interface PendingRequest {
  verifier: string;
  state: string;
  at: number;
}

/** The stored request when present and not older than ten minutes; an expired one is removed. */
function readPending(env: DilmoAuthEnv): PendingRequest | null {
  let raw: string | null = null;
  try {
    raw = env.storage?.getItem(PENDING_KEY) ?? null;
  } catch {
    return null;
  }
  if (raw === null) return null;
  let record: unknown;
  try {
    record = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!isPlainObject(record)) return null;
  const { verifier, state, at } = record as Record<string, unknown>;
  if (typeof verifier !== 'string' || !verifier || typeof state !== 'string' || !state) return null;
  const started = typeof at === 'number' && Number.isFinite(at) ? at : Number.NaN;
  if (!(env.now() - started <= PENDING_LIFETIME_MS)) {
    removePending(env);
    return null;
  }
  return { verifier, state, at: started };
}

function removePending(env: DilmoAuthEnv): void {
  try {
    env.storage?.removeItem(PENDING_KEY);
  } catch {
    // Nothing to clear when storage is unavailable.
  }
}

/** The authorisation URL of a request: its seven query keys in their fixed order. */
export function authorizationUrl(settings: DilmoSettings, state: string, challenge: string): string {
  const query = new URLSearchParams([
    ['response_type', 'code'],
    ['client_id', settings.clientId],
    ['redirect_uri', REDIRECT_URI],
    ['scope', SCOPE],
    ['state', state],
    ['code_challenge', challenge],
    ['code_challenge_method', 'S256'],
  ]);
  return `${settings.apiOrigin}${AUTHORIZE_PATH}?${query.toString()}`;
}

/** Starts a sign-in: stores a fresh request and opens its authorisation URL in the browser; answers the URL. */
export async function startDilmoLogin(env: DilmoAuthEnv = defaultAuthEnv()): Promise<string> {
  if (!env.invoke) throw new Error(DESKTOP_ONLY);
  // A web build made without the native build's settings has no account service to go to.
  if (!env.settings.apiOrigin.startsWith('https://')) throw new Error(pairText('此版本未配置账号服务', 'This build has no account service configured'));
  const verifier = randomText(env, 32);
  const state = randomText(env, 16);
  const challenge = await codeChallenge(verifier, env.crypto.subtle);
  const pending: PendingRequest = { verifier, state, at: env.now() };
  env.storage?.setItem(PENDING_KEY, JSON.stringify(pending));
  const url = authorizationUrl(env.settings, state, challenge);
  await env.openUrl(url);
  return url;
}

/**
 * Completes a sign-in with the code and state of a `velk://auth` link. The state is checked
 * before anything is sent; a failed exchange keeps the request, so the same link may be tried
 * again within its ten minutes.
 */
export async function completeDilmoAuth(code: string, state: string, env: DilmoAuthEnv = defaultAuthEnv()): Promise<AuthStatus> {
  const pending = readPending(env);
  if (!pending) throw new Error(REQUEST_EXPIRED);
  if (pending.state !== state) throw new Error(STATE_MISMATCH);
  if (!env.invoke) throw new Error(DESKTOP_ONLY);
  let status: AuthStatus;
  try {
    status = await callNative(env.invoke, 'dilmo_oauth_exchange', { code, verifier: pending.verifier });
  } catch (error) {
    throw error instanceof Error ? error : new Error(String(error));
  }
  removePending(env);
  return status;
}

/** The stored sign-in's status; signed out outside the native shell and on any failure. */
export async function loadDilmoAuth(env: DilmoAuthEnv = defaultAuthEnv()): Promise<AuthStatus> {
  if (!env.invoke) return SIGNED_OUT;
  try {
    return await callNative(env.invoke, 'dilmo_auth_status', {});
  } catch {
    return SIGNED_OUT;
  }
}

/** Clears the stored sign-in (nothing outside the native shell). */
export async function logoutDilmo(env: DilmoAuthEnv = defaultAuthEnv()): Promise<void> {
  if (!env.invoke) return;
  await callNative(env.invoke, 'dilmo_logout', {});
}
