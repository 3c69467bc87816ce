// The app lock's stored record, PIN and recovery-code rules, key derivation and the
// wait after wrong attempts. Nothing here touches the page.
import { isPlainObject } from '../platform/decode';

export const LOCK_STORAGE_KEY = 'velk.lock.v1';
export const PIN_ITERATIONS = 120_000;
export const RECOVERY_ALPHABET = '23456789ABCDEFGHJKLMNPQRSTUVWXYZ';

export type AutoLock = 'immediate' | '1m' | '5m' | 'never';
export const AUTO_LOCK_VALUES: readonly AutoLock[] = ['immediate', '1m', '5m', 'never'];
export const AUTO_LOCK_MS: Readonly<Record<AutoLock, number | null>> = { immediate: 0, '1m': 60_000, '5m': 300_000, never: null };

export interface LockRecord {
  enabled: boolean;
  salt: string;
  hash: string;
  iterations: number;
  autoLock: AutoLock;
  lockOnLaunch: boolean;
  recoverySalt: string;
  recoveryHash: string;
  recoveryIterations: number;
  webauthnId: string;
}

export function defaultLockRecord(): LockRecord {
  return {
    enabled: false,
    salt: '',
    hash: '',
    iterations: PIN_ITERATIONS,
    autoLock: '1m',
    lockOnLaunch: true,
    recoverySalt: '',
    recoveryHash: '',
    recoveryIterations: PIN_ITERATIONS,
    webauthnId: '',
  };
}

const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const count = (value: unknown): number | undefined =>
  typeof value === 'number' && Number.isInteger(value) && value > 0 ? value : undefined;

/** Every field of the wrong type takes its default; text that is not JSON gives all defaults. */
export function parseLockRecord(raw: string | null | undefined): LockRecord {
  const record = defaultLockRecord();
  if (!raw) return record;
  let data: unknown;
  try {
    data = JSON.parse(raw);
  } catch {
    return record;
  }
  if (!isPlainObject(data)) return record;
  record.enabled = data.enabled === true;
  record.lockOnLaunch = data.lockOnLaunch !== false;
  if (AUTO_LOCK_VALUES.includes(data.autoLock as AutoLock)) record.autoLock = data.autoLock as AutoLock;
  record.salt = text(data.salt) ?? record.salt;
  record.hash = text(data.hash) ?? record.hash;
  record.iterations = count(data.iterations) ?? record.iterations;
  record.recoverySalt = text(data.recoverySalt) ?? record.recoverySalt;
  record.recoveryHash = text(data.recoveryHash) ?? record.recoveryHash;
  record.recoveryIterations = count(data.recoveryIterations) ?? record.recoveryIterations;
  record.webauthnId = text(data.webauthnId) ?? record.webauthnId;
  return record;
}

export function isValidPin(pin: string): boolean {
  return /^[0-9]{4,6}$/.test(pin);
}

/** Upper case, only letters and digits kept. */
export function normalizeRecoveryCode(code: string): string {
  return code.toUpperCase().replace(/[^0-9A-Z]/g, '');
}

export function isWellFormedRecoveryCode(code: string): boolean {
  const normal = normalizeRecoveryCode(code);
  return normal.length === 12 && [...normal].every((c) => RECOVERY_ALPHABET.includes(c));
}

/** Twelve characters, one per random byte modulo 32, in three groups of four. */
export function recoveryCodeFromBytes(bytes: Uint8Array): string {
  const chars = Array.from(bytes.subarray(0, 12), (b) => RECOVERY_ALPHABET[b % 32]);
  return [chars.slice(0, 4), chars.slice(4, 8), chars.slice(8, 12)].map((g) => g.join('')).join('-');
}

/** Milliseconds to wait after `failures` wrong attempts: none up to four, then 30 s doubling, at most 300 s. */
export function waitAfterFailures(failures: number): number {
  if (failures < 5) return 0;
  return Math.min(30_000 * 2 ** (failures - 5), 300_000);
}

export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

export function fromBase64(value: string): Uint8Array | null {
  try {
    const binary = atob(value);
    return Uint8Array.from(binary, (c) => c.charCodeAt(0));
  } catch {
    return null;
  }
}

/** Compares two Base64 texts without stopping at the first difference. */
export function constantTimeEqual(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i += 1) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

/** PBKDF2-HMAC-SHA-256, 256 bits, as Base64; null where Web Crypto is missing or fails. */
export async function deriveKey(secret: string, salt: Uint8Array, iterations: number, subtle: SubtleCrypto | undefined): Promise<string | null> {
  if (!subtle) return null;
  try {
    const material = await subtle.importKey('raw', new TextEncoder().encode(secret), 'PBKDF2', false, ['deriveBits']);
    const bits = await subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: salt as BufferSource, iterations }, material, 256);
    return toBase64(new Uint8Array(bits));
  } catch {
    return null;
  }
}
