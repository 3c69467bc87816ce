// A plugin package fetched from a source repository: manifest, code and styles, each within
// its size cap and checked against the expected SHA-256 digest when one is given.
import { isPlainObject } from '../../platform/decode';
import type { VelkManifest } from '../manager/manifest';
import type { RepoRef } from './hosts';
import { type DownloadSources, type NetworkSetting } from './sources';

export const MANIFEST_MAX_BYTES = 524_288;
export const MAIN_MAX_BYTES = 8_388_608;
export const STYLES_MAX_BYTES = 2_097_152;

export const repoFormatText = (input: string) => `仓库格式应为 owner/repo：${input}`;
export const digestFailedText = (file: string) => `${file} 的 sha256 校验失败`;
export const MANIFEST_PARSE_TEXT = 'manifest.json 解析失败';

export type DigestMap = Record<string, string>;

export interface RepoFetchOptions {
  ref?: string;
  network?: NetworkSetting;
  sha256?: DigestMap;
  files?: { manifest?: string; main?: string; styles?: string };
  timeoutMs?: number;
}

export interface FetchedPlugin {
  manifest: VelkManifest;
  mainJs: string;
  styles: string;
  ref: string;
  sha256: DigestMap;
}

const REPO_PATTERN = /^[A-Za-z0-9_.-]+\/[A-Za-z0-9_.-]+$/;

/** "owner/repo" from a repository text (a web address of the code-hosting site allowed), or null. */
export function normaliseRepo(input: string, codeHost = 'https://github.com/'): RepoRef | null {
  let text = input.trim();
  const host = codeHost.replace(/^https?:\/\//i, '').replace(/\/+$/, '').toLowerCase();
  const lower = text.toLowerCase().replace(/^https?:\/\//, '').replace(/^www\./, '');
  if (lower.startsWith(`${host}/`)) text = text.slice(text.length - lower.length + host.length);
  text = text.replace(/^\/+|\/+$/g, '').replace(/\.git$/i, '').replace(/\/+$/, '');
  if (!REPO_PATTERN.test(text)) return null;
  const [owner, repo] = text.split('/') as [string, string];
  if (owner === '.' || owner === '..' || repo === '.' || repo === '..') return null;
  return { owner, repo };
}

export async function sha256Hex(text: string | Uint8Array): Promise<string> {
  const bytes = typeof text === 'string' ? new TextEncoder().encode(text) : text;
  const digest = await crypto.subtle.digest('SHA-256', bytes as BufferSource);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/** The expected digest for a role or file name, trimmed and lower-cased; undefined when none. */
export function expectedDigest(map: DigestMap | undefined, role: string, file: string): string | undefined {
  const value = map?.[role] ?? map?.[file];
  return typeof value === 'string' && value.trim() ? value.trim().toLowerCase() : undefined;
}

export async function checkDigest(text: string | Uint8Array, expected: string | undefined, file: string): Promise<string> {
  const actual = await sha256Hex(text);
  if (expected !== undefined && actual !== expected) throw new Error(digestFailedText(file));
  return actual;
}

/** Fetches and checks a plugin package from `repo`. */
export async function fetchPluginRepo(sources: DownloadSources, repoInput: string, id: string, options: RepoFetchOptions = {}): Promise<FetchedPlugin> {
  const repo = normaliseRepo(repoInput, sources.hosts.codeHost);
  if (!repo) throw new Error(repoFormatText(repoInput));
  const network = options.network ?? { mode: 'auto', customMirror: '' };
  const timeoutMs = options.timeoutMs ?? 15_000;
  const ref = options.ref ?? '';
  const key = `repo:${repo.owner}/${repo.repo}`;
  await sources.rankProxies(false).catch(() => []);
  const list = (file: string) => sources.repoFileSources(network, repo, ref || undefined, file);
  const digests: DigestMap = {};

  const manifestFile = options.files?.manifest || 'manifest.json';
  const manifestText = (await sources.fetchText(key, list(manifestFile), { timeoutMs, maxBytes: MANIFEST_MAX_BYTES })).value;
  digests[manifestFile] = await checkDigest(manifestText, expectedDigest(options.sha256, 'manifest', manifestFile), manifestFile);
  let parsed: unknown;
  try {
    parsed = JSON.parse(manifestText);
  } catch {
    throw new Error(MANIFEST_PARSE_TEXT);
  }
  if (!isPlainObject(parsed)) throw new Error(MANIFEST_PARSE_TEXT);
  const manifest = parsed as VelkManifest;
  if (typeof manifest.id !== 'string' || !manifest.id.trim()) manifest.id = id || `${repo.owner}.${repo.repo}`;

  const mainFile = options.files?.main || (typeof manifest.main === 'string' && manifest.main.trim() ? manifest.main.trim() : 'main.js');
  const mainDigest = expectedDigest(options.sha256, 'main', mainFile);
  // Code without a digest never comes through a download proxy.
  const mainSources = mainDigest ? list(mainFile) : list(mainFile).filter((s) => !sources.isProxyAddress(s));
  const mainJs = (await sources.fetchText(key, mainSources, { timeoutMs, maxBytes: MAIN_MAX_BYTES })).value;
  digests[mainFile] = await checkDigest(mainJs, mainDigest, mainFile);

  const stylesFile = options.files?.styles
    || (typeof manifest.styles === 'string' && manifest.styles.trim() ? manifest.styles.trim() : 'styles.css');
  const stylesDigest = expectedDigest(options.sha256, 'styles', stylesFile);
  const manifestStyles = manifest.styles as unknown;
  const wantStyles = stylesDigest !== undefined || Boolean(options.files?.styles)
    || (manifestStyles !== false && (manifestStyles === true || (typeof manifestStyles === 'string' && manifestStyles.trim() !== '') || manifest.sdk !== 1));
  let styles = '';
  if (wantStyles) {
    try {
      styles = (await sources.fetchText(key, list(stylesFile).slice(0, 3), {
        timeoutMs: Math.min(timeoutMs, 4_000), maxBytes: STYLES_MAX_BYTES, quiet: true, stopOnNotFound: true,
      })).value;
      digests[stylesFile] = await checkDigest(styles, stylesDigest, stylesFile);
    } catch (error) {
      if (stylesDigest !== undefined) throw error;
      styles = '';
    }
  }
  return { manifest, mainJs, styles, ref: ref || 'HEAD', sha256: digests };
}
