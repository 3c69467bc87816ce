// The three image stores: Vanhe (the account service's image cloud, through the native
// shell's guarded fetch), S3-compatible buckets (signed by us, through the page's fetch) and
// the local PicGo client (through the native fetch, with a temporary file).
import { objectKey } from './keys';
import type { ImageHostSettings } from './settings';
import { encodeKeyPath, sha256Hex, signRequest } from './sigv4';
import { asPlainObject } from '../../../platform/decode';

export interface FetchInit {
  method: string;
  headers?: Record<string, string>;
  body?: Uint8Array | string;
}
export type Fetcher = (url: string, init: FetchInit) => Promise<Response>;

export interface ProviderEnv {
  /** The page's own fetch: S3 buckets answer the page under their cross-origin rules. */
  pageFetch: Fetcher;
  /** The native shell's fetch within the program's address scopes. */
  nativeFetch: Fetcher;
  desktop: boolean;
  /** The image cloud's origin (a build setting). */
  imageCloud: string;
  tempDir?(): Promise<string>;
  writeFile?(path: string, bytes: Uint8Array): Promise<void>;
  removeFile?(path: string): Promise<void>;
  now(): Date;
  random(): number;
  uuid(): string;
}

export interface UploadFile {
  bytes: Uint8Array;
  /** The upload name (already normalised). */
  name: string;
  type: string;
  docPath: string | null;
}

export interface RemoteImage {
  key: string;
  name: string;
  url: string;
  size: number;
}

export interface ImagePage {
  items: RemoteImage[];
  /** The continuation token of the next page, or null at the end. */
  next: string | null;
}

export const NO_URL = '上传成功但响应里没有 url';
export const PICGO_NO_URL = ['PicGo 没有返回图片地址', 'PicGo returned no URL'] as const;

/** A failure whose text is meant for the user (Chinese, with an English text where there is one). */
export class HostError extends Error {
  constructor(message: string, readonly english?: string) {
    super(message);
  }
}

const snippet = (text: string) => text.slice(0, 120);

/** A non-success answer: "<action>失败（HTTP <status>）" with the body's first 120 characters. */
async function failure(action: string, response: Response): Promise<HostError> {
  const body = (await response.text().catch(() => '')).trim();
  return new HostError(`${action}失败（HTTP ${response.status}）${body ? `：${snippet(body)}` : ''}`);
}

function looksLikeHtml(response: Response, body: string): boolean {
  return /text\/html/i.test(response.headers.get('content-type') ?? '') || /^\s*</.test(body);
}

/** The JSON of a Vanhe answer, or the action's failure text. */
async function vanheJson(action: string, response: Response): Promise<Record<string, unknown>> {
  if (!response.ok) throw await failure(action, response);
  const body = await response.text();
  if (looksLikeHtml(response, body)) throw new HostError(`${action}失败：服务端返回的是网页而不是 API 数据（接口路径可能已变更）`);
  try {
    const value: unknown = JSON.parse(body);
    return asPlainObject(value) ?? {};
  } catch {
    throw new HostError(`${action}失败：${snippet(body)}`);
  }
}

/** Header values must be Latin-1; other characters of a file name travel percent-encoded. */
const headerSafe = (text: string) => text.replace(/[^\x20-\x7e]+/g, (run) => encodeURIComponent(run));

const cloud = (env: ProviderEnv, path: string) => `${env.imageCloud.replace(/\/+$/, '')}${path}`;
const bearer = (settings: ImageHostSettings) => ({ accept: 'application/json', authorization: `Bearer ${settings.apiKey}` });

async function uploadVanhe(settings: ImageHostSettings, file: UploadFile, env: ProviderEnv): Promise<string> {
  const response = await env.nativeFetch(cloud(env, '/api/v1/objects'), {
    method: 'POST',
    headers: { ...bearer(settings), 'content-type': file.type || 'application/octet-stream', 'x-vanhe-name': headerSafe(file.name) },
    body: file.bytes,
  });
  const answer = await vanheJson('上传', response);
  if (typeof answer.url !== 'string' || !answer.url) throw new HostError(NO_URL);
  return answer.url;
}

async function listVanhe(settings: ImageHostSettings, env: ProviderEnv, limit: number, prefix = ''): Promise<ImagePage> {
  const query = `limit=${limit}${prefix ? `&prefix=${encodeURIComponent(prefix)}` : ''}`;
  const answer = await vanheJson('读取列表', await env.nativeFetch(cloud(env, `/api/v1/objects?${query}`), { method: 'GET', headers: bearer(settings) }));
  const items = (Array.isArray(answer.items) ? answer.items : []).flatMap((item): RemoteImage[] => {
    if (!item || typeof item !== 'object') return [];
    const { key, url, size } = item as Record<string, unknown>;
    if (typeof url !== 'string' || !url) return [];
    const name = typeof key === 'string' && key ? key : url;
    return [{ key: name, name: name.split('/').pop() ?? name, url, size: typeof size === 'number' ? size : 0 }];
  });
  return { items, next: null };
}

/** The account the Vanhe key belongs to (its name, else an empty text). */
export async function testVanhe(settings: ImageHostSettings, env: ProviderEnv): Promise<string> {
  const answer = await vanheJson('连接', await env.nativeFetch(cloud(env, '/api/v1/me'), { method: 'GET', headers: bearer(settings) }));
  const user = answer.user && typeof answer.user === 'object' ? (answer.user as Record<string, unknown>) : answer;
  for (const key of ['name', 'username', 'nickname', 'email']) if (typeof user[key] === 'string' && user[key]) return user[key] as string;
  return '';
}

// ---- S3 ----

interface BucketAddress {
  /** The bucket's base URL without a trailing slash. */
  base: string;
}

/** Virtual-hosted (`https://bucket.host`) unless path style is forced or the endpoint has a path. */
export function bucketAddress(settings: Pick<ImageHostSettings, 'endpoint' | 'bucket' | 'forcePathStyle'>): BucketAddress {
  const raw = /^[a-z][a-z0-9+.-]*:\/\//i.test(settings.endpoint) ? settings.endpoint : `https://${settings.endpoint}`;
  const url = new URL(raw);
  const path = url.pathname.replace(/\/+$/, '');
  if (settings.forcePathStyle || path) return { base: `${url.origin}${path}/${rfc3986Bucket(settings.bucket)}` };
  return { base: `${url.protocol}//${settings.bucket}.${url.host}` };
}

const rfc3986Bucket = (bucket: string) => encodeURIComponent(bucket);

/** The address an uploaded key is shown under: the public base URL, else the bucket's. */
export function publicUrl(settings: ImageHostSettings, key: string): string {
  const path = encodeKeyPath(key);
  if (settings.publicBaseUrl) return `${settings.publicBaseUrl.replace(/\/+$/, '')}/${path}`;
  return `${bucketAddress(settings).base}/${path}`;
}

async function signedS3(settings: ImageHostSettings, env: ProviderEnv, method: string, url: string, body: Uint8Array | null, headers: Record<string, string> = {}): Promise<Response> {
  const payloadHash = await sha256Hex(body ?? new Uint8Array());
  const signed = await signRequest({
    method,
    url,
    headers: { ...headers, 'x-amz-content-sha256': payloadHash },
    payloadHash,
    accessKeyId: settings.accessKeyId,
    secretAccessKey: settings.secretAccessKey,
    region: settings.region || 'us-east-1',
    service: 's3',
    date: env.now(),
  });
  // The page's fetch sets `host` itself; it may not be given.
  const { host: _host, ...sent } = signed.headers;
  return env.pageFetch(url, { method, headers: sent, ...(body ? { body } : {}) });
}

async function uploadS3(settings: ImageHostSettings, file: UploadFile, env: ProviderEnv): Promise<string> {
  const key = objectKey(settings.prefix, settings.keyTemplate, { fileName: file.name, docPath: file.docPath, now: env.now(), uuid: env.uuid, random: env.random });
  const url = `${bucketAddress(settings).base}/${encodeKeyPath(key)}`;
  const response = await signedS3(settings, env, 'PUT', url, file.bytes, { 'content-type': file.type || 'application/octet-stream' });
  if (!response.ok) throw new HostError(`上传失败（HTTP ${response.status}）`);
  return publicUrl(settings, key);
}

const xmlText = (text: string) =>
  text.replace(/&(lt|gt|quot|apos|amp|#\d+|#x[0-9a-f]+);/gi, (whole, name: string) => {
    const named: Record<string, string> = { lt: '<', gt: '>', quot: '"', apos: "'", amp: '&' };
    if (named[name.toLowerCase()]) return named[name.toLowerCase()]!;
    const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
    return Number.isFinite(code) ? String.fromCodePoint(code) : whole;
  });
const tag = (xml: string, name: string) => {
  const match = new RegExp(`<${name}>([\\s\\S]*?)</${name}>`).exec(xml);
  return match ? xmlText(match[1]!) : null;
};

/** One page of a bucket listing (`list-type=2`, at most 500 keys). */
async function listS3(settings: ImageHostSettings, env: ProviderEnv, token: string | null): Promise<ImagePage> {
  const query = [`list-type=2`, `max-keys=500`, ...(settings.prefix ? [`prefix=${encodeURIComponent(settings.prefix)}`] : []), ...(token ? [`continuation-token=${encodeURIComponent(token)}`] : [])];
  const response = await signedS3(settings, env, 'GET', `${bucketAddress(settings).base}/?${query.join('&')}`, null);
  if (!response.ok) throw await failure('读取列表', response);
  const xml = await response.text();
  const items: RemoteImage[] = [];
  for (const match of xml.matchAll(/<Contents>([\s\S]*?)<\/Contents>/g)) {
    const key = tag(match[1]!, 'Key');
    if (!key || key.endsWith('/')) continue;
    items.push({ key, name: key.split('/').pop() ?? key, url: publicUrl(settings, key), size: Number(tag(match[1]!, 'Size')) || 0 });
  }
  const truncated = tag(xml, 'IsTruncated') === 'true';
  return { items, next: truncated ? tag(xml, 'NextContinuationToken') : null };
}

// ---- PicGo ----

const tempName = (env: ProviderEnv, ext: string) => {
  let random = '';
  for (let i = 0; i < 6; i++) random += Math.floor(env.random() * 36).toString(36);
  return `picgo-${env.now().getTime()}-${random}.${ext}`;
};

async function uploadPicgo(settings: ImageHostSettings, file: UploadFile, env: ProviderEnv): Promise<string> {
  if (!env.tempDir || !env.writeFile || !env.removeFile) throw new HostError('PicGo 只在桌面版可用', 'PicGo is only available in the desktop app');
  const folder = (await env.tempDir()).replace(/\/+$/, '');
  const ext = file.name.includes('.') ? file.name.slice(file.name.lastIndexOf('.') + 1) : 'png';
  const path = `${folder}/${tempName(env, ext)}`;
  try {
    await env.writeFile(path, file.bytes);
    const response = await env.nativeFetch(`${settings.picgoUrl.replace(/\/+$/, '')}/upload`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ list: [path] }),
    });
    if (!response.ok) throw await failure('上传', response);
    let answer: unknown = null;
    try {
      answer = await response.json();
    } catch {
      answer = null;
    }
    const { success, result } = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
    const url = success === true && Array.isArray(result) ? result[0] : null;
    if (typeof url !== 'string' || !url) throw new HostError(...PICGO_NO_URL);
    return url;
  } finally {
    await env.removeFile(path).catch(() => {});
  }
}

/** Uploads with the chosen provider and answers the image's address. */
export function uploadImage(settings: ImageHostSettings, file: UploadFile, env: ProviderEnv): Promise<string> {
  if (settings.provider === 's3') return uploadS3(settings, file, env);
  if (settings.provider === 'picgo') return uploadPicgo(settings, file, env);
  return uploadVanhe(settings, file, env);
}

/** The remote images of the provider: up to 300 for Vanhe, pages of 500 for S3. */
export function listImages(settings: ImageHostSettings, env: ProviderEnv, token: string | null = null): Promise<ImagePage> {
  if (settings.provider === 's3') return listS3(settings, env, token);
  return listVanhe(settings, env, 300);
}
