// Native answers arrive as plain JSON (or raw bytes). Each answer shape has one decoder here
// that turns it into the page's type; nothing else casts an answer.

export type Decoder<T> = (answer: unknown) => T;

/** True for a JSON object (not null, not an array). */
export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The value when it is a JSON object, else null. */
export function asPlainObject(value: unknown): Record<string, unknown> | null {
  return isPlainObject(value) ? value : null;
}

const finite = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

function unexpected(shape: string): Error {
  return new Error(`unexpected native answer (expected ${shape})`);
}

/** Commands that answer nothing (null). */
export const decodeNothing: Decoder<void> = () => undefined;

/** Commands whose answer the page does not read yet. */
export const decodeAnything: Decoder<unknown> = (answer) => answer;

export const decodeText: Decoder<string> = (answer) => {
  if (typeof answer !== 'string') throw unexpected('a text');
  return answer;
};

/** A text, or null for anything else (null included). */
export const decodeOptionalText: Decoder<string | null> = (answer) => (typeof answer === 'string' ? answer : null);

/** Raw bytes (an ArrayBuffer from the bridge; a number array from older channels). */
export const decodeBytes: Decoder<Uint8Array<ArrayBuffer>> = (answer) => {
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (answer instanceof Uint8Array) return answer.slice();
  if (Array.isArray(answer) && answer.every((byte) => typeof byte === 'number')) return Uint8Array.from(answer);
  throw unexpected('bytes');
};

/** One text per asked path, null where a file could not be read. */
export const decodeTextsOrNull: Decoder<(string | null)[]> = (answer) =>
  Array.isArray(answer) ? answer.map((text) => (typeof text === 'string' ? text : null)) : [];

export interface DocumentText {
  text: string;
  encoding: string;
  /** The file is not text (NUL bytes, or bytes no encoding reads cleanly): shown, never written. */
  binary?: boolean;
  /** The file's time read with the text, when the reader knows it. */
  mtime?: number;
}

export const decodeDocumentText: Decoder<DocumentText> = (answer) => {
  const record = asPlainObject(answer);
  if (!record || typeof record.text !== 'string') throw unexpected('a document');
  const read: DocumentText = { text: record.text, encoding: typeof record.encoding === 'string' ? record.encoding : 'UTF-8' };
  if (record.binary === true) read.binary = true;
  return read;
};

/** A file's modification time (ms), size and kind. */
export interface DiskStat {
  mtime: number;
  size: number;
  is_dir?: boolean;
}

/** Null when the answer is not a stat record. */
export const decodeDiskStat: Decoder<DiskStat | null> = (answer) => {
  const record = asPlainObject(answer);
  return record ? { mtime: finite(record.mtime), size: finite(record.size), is_dir: record.is_dir === true } : null;
};

/** One entry of a folder listing. */
export interface ListEntry {
  name: string;
  is_dir: boolean;
  mtime: number;
  size: number;
  /** A full listing's entry the page cannot reach (its name is not UTF-8, or unreadable). */
  unreadable?: boolean;
}

/** Entries without a name are dropped; anything but a list is an empty folder. */
export const decodeListing: Decoder<ListEntry[]> = (answer) => {
  if (!Array.isArray(answer)) return [];
  const entries: ListEntry[] = [];
  for (const row of answer) {
    const item = asPlainObject(row);
    if (!item || typeof item.name !== 'string' || !item.name) continue;
    const entry: ListEntry = { name: item.name, is_dir: item.is_dir === true, mtime: finite(item.mtime), size: finite(item.size) };
    if (item.unreadable === true) entry.unreadable = true;
    entries.push(entry);
  }
  return entries;
};

/** One row of a whole-tree scan, the path relative to the scanned root. */
export interface ScanRecord {
  path: string;
  name?: string;
  isDir: boolean;
  mtime: number;
  size: number;
}

/** Null when the answer is not a list (the scan failed); rows without a path are dropped. */
export const decodeScanRows: Decoder<ScanRecord[] | null> = (answer) => {
  if (!Array.isArray(answer)) return null;
  const records: ScanRecord[] = [];
  for (const row of answer) {
    const item = asPlainObject(row);
    if (!item || typeof item.path !== 'string' || !item.path) continue;
    records.push({
      path: item.path,
      name: typeof item.name === 'string' && item.name ? item.name : undefined,
      isDir: item.is_dir === true,
      mtime: finite(item.mtime),
      size: finite(item.size),
    });
  }
  return records;
};

export interface TextScanHit {
  path: string;
  count: number;
}

export interface TextScanResult {
  files: TextScanHit[];
  scanned?: number;
  skipped?: number;
}

/** Null when the answer has no file list; hits without a path or matches are dropped. */
export const decodeTextScan: Decoder<TextScanResult | null> = (answer) => {
  const record = asPlainObject(answer);
  if (!record || !Array.isArray(record.files)) return null;
  const files = record.files.filter((file): file is TextScanHit => {
    const hit = asPlainObject(file);
    return !!hit && typeof hit.path === 'string' && typeof hit.count === 'number' && hit.count > 0;
  });
  return { ...record, files };
};

export type Presence = 'exists' | 'missing' | 'unknown';

export const decodePresence: Decoder<Presence> = (answer) =>
  answer === 'exists' || answer === 'missing' ? answer : 'unknown';

export const decodeBoolean: Decoder<boolean> = (answer) => answer === true;

export interface DeviceProfile {
  lowRam: boolean;
}

export const decodeDeviceProfile: Decoder<DeviceProfile> = (answer) => ({ lowRam: asPlainObject(answer)?.lowRam === true });

export type SystemTheme = 'dark' | 'light';

/** Null when the desktop reports no preference. */
export const decodeSystemTheme: Decoder<SystemTheme | null> = (answer) =>
  answer === 'dark' || answer === 'light' ? answer : null;

export interface SystemCaret {
  blink: boolean;
  /** Seconds after the last input until the caret stops blinking; 0 never stops it. */
  timeout: number;
}

/** GTK's defaults (blinking, stopping 10 s after the last input) where a field is missing. */
export const decodeSystemCaret: Decoder<SystemCaret> = (answer) => {
  const record = asPlainObject(answer);
  const timeout = record?.timeout;
  return {
    blink: record?.blink !== false,
    timeout: typeof timeout === 'number' && Number.isFinite(timeout) && timeout >= 0 ? timeout : 10,
  };
};

export interface StartupFlagsAnswer {
  safeMode: boolean;
  portable: boolean;
  background: boolean;
  minimized: boolean;
  /** Test builds only: the loopback stand-in for the API server. */
  apiOrigin?: string;
  /** Set only by the test build. */
  testBuild?: true;
  /** Test builds only: the loopback origin standing in for every download host. */
  sourcesOrigin?: string;
  /** Test builds only: loopback addresses that stand in for public hosts (as the native guard takes them). */
  publicHosts?: string[];
}

/** The IPv4 loopback addresses of a comma-separated list (anything else is left out). */
function loopbackList(list: string): string[] {
  return list.split(',').map((item) => item.trim()).filter((item) => /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(item));
}

export const decodeStartupFlags: Decoder<StartupFlagsAnswer> = (answer) => {
  const record = asPlainObject(answer) ?? {};
  return {
    safeMode: record.safeMode === true,
    portable: record.portable === true,
    background: record.background === true,
    minimized: record.minimized === true,
    ...(record.testBuild === true ? { testBuild: true as const } : {}),
    ...(typeof record.apiOrigin === 'string' && /^http:\/\/127\.0\.0\.1:\d+$/.test(record.apiOrigin) ? { apiOrigin: record.apiOrigin } : {}),
    ...(typeof record.sourcesOrigin === 'string' && /^http:\/\/127\.0\.0\.1:\d+$/.test(record.sourcesOrigin) ? { sourcesOrigin: record.sourcesOrigin } : {}),
    ...(typeof record.publicHosts === 'string' ? { publicHosts: loopbackList(record.publicHosts) } : {}),
  };
};

/** The default notes folder: its path and whether it lies in "documents" or "home". */
export interface DefaultVaultDir {
  path: string;
  base: string;
}

export const decodeDefaultVaultDir: Decoder<DefaultVaultDir> = (answer) => {
  const record = asPlainObject(answer);
  if (!record || typeof record.path !== 'string' || !record.path) throw unexpected('a folder');
  return { path: record.path, base: typeof record.base === 'string' ? record.base : '' };
};

/** The account service's user record as the sign-in keeps it. */
export interface DilmoUser {
  sub: string;
  name: string | null;
  email: string | null;
  ai_token: string | null;
  ai_quota: unknown;
}

/** The sign-in status: signed in with its user and end, or signed out with a reason (or null). */
export interface AuthStatus {
  signed_in: boolean;
  user: DilmoUser | null;
  expires_at: number | null;
  reason: string | null;
}

const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);

export const decodeAuthStatus: Decoder<AuthStatus> = (answer) => {
  const record = asPlainObject(answer);
  if (!record || typeof record.signed_in !== 'boolean') throw unexpected('a sign-in status');
  const user = asPlainObject(record.user);
  return {
    signed_in: record.signed_in,
    user:
      user && typeof user.sub === 'string'
        ? { sub: user.sub, name: textOrNull(user.name), email: textOrNull(user.email), ai_token: textOrNull(user.ai_token), ai_quota: user.ai_quota ?? null }
        : null,
    expires_at: typeof record.expires_at === 'number' && Number.isFinite(record.expires_at) ? record.expires_at : null,
    reason: textOrNull(record.reason),
  };
};
