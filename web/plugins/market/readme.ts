// A plugin's readme from its repository: the candidate addresses per language and ref, a
// one-day cache, and rendering to sanitised HTML without frames or scripts.
import { isPlainObject } from '../../platform/decode';
import { renderMarkdownToHtml } from '../../editor';
import DOMPurify from 'dompurify';
import type { KvLike } from '../manager/manager';
import { normaliseRepoText } from './registry-index';
import type { DownloadSources, FetchLike } from './sources';

export const README_FRESH_MS = 86_400_000;
export const readmeKey = (language: string, repo: string, ref: string | undefined) => `plugin-readme:${language}:${repo}@${ref || 'HEAD'}`;

const ZH_NAMES = ['README.zh.md', 'README.zh-CN.md', 'README.zh-Hans.md', 'README_zh.md', 'README_zh-CN.md', 'README-zh.md', 'README-zh-CN.md', 'README.md', 'readme.md'];
const EN_NAMES = ['README.md', 'readme.md'];

export type ReadmeResult = { ok: true; text: string; url: string } | { ok: false; url: string; error: string };

export interface ReadmeDeps {
  sources: DownloadSources;
  fetch: FetchLike;
  kv: KvLike;
  language: () => 'zh' | 'en';
  now?: () => number;
}

/** The addresses to try, in order, without duplicates. */
export function readmeAddresses(sources: DownloadSources, repoText: string, ref: string | undefined, language: 'zh' | 'en'): string[] {
  const [owner, repo] = repoText.split('/') as [string, string];
  const ref_ = { owner, repo };
  const refs = ref ? [ref, 'HEAD'] : ['HEAD'];
  const names = language === 'zh' ? ZH_NAMES : EN_NAMES;
  const out: string[] = [];
  for (const prefix of sources.usableProxies()) {
    out.push(prefix + sources.rawAddress(ref_, refs[0], names[0]!));
    out.push(prefix + sources.rawAddress(ref_, refs[0], 'README.md'));
  }
  if (ref) for (const name of names) out.push(sources.cdnAddress(ref_, ref, name));
  for (const r of refs) for (const name of names) out.push(sources.rawAddress(ref_, r, name));
  return [...new Set(out)];
}

export async function fetchReadme(deps: ReadmeDeps, repository: string, ref?: string): Promise<ReadmeResult> {
  const repo = normaliseRepoText(repository, deps.sources.hosts.codeHost);
  if (!/^[^/]+\/[^/]+$/.test(repo)) return { ok: false, url: '', error: '插件没有记录仓库地址' };
  const language = deps.language();
  const now = (deps.now ?? Date.now)();
  const key = readmeKey(language, repo, ref);
  const cached = await deps.kv.get(key).catch(() => null);
  if (isPlainObject(cached) && typeof cached.at === 'number' && now - cached.at < README_FRESH_MS && typeof cached.text === 'string') {
    return { ok: true, text: cached.text, url: typeof cached.url === 'string' ? cached.url : '' };
  }
  const addresses = readmeAddresses(deps.sources, repo, ref, language);
  for (const url of addresses) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), 9_000);
    try {
      const response = await deps.fetch(url, { headers: { accept: 'text/plain' }, signal: controller.signal });
      if (!response.ok) continue;
      const text = await response.text();
      if (!text.trim()) continue;
      await deps.kv.set(key, { at: now, text, url }).catch(() => {});
      return { ok: true, text, url };
    } catch {
      // next address
    } finally {
      clearTimeout(timer);
    }
  }
  return { ok: false, url: addresses[0] ?? '', error: '拉取失败（网络或仓库不可达）' };
}

/** A readme as sanitised HTML: no script, no frame, no embedded media player. */
export function readmeHtml(markdown: string): string {
  return DOMPurify.sanitize(renderMarkdownToHtml(markdown), {
    FORBID_TAGS: ['iframe', 'frame', 'object', 'embed', 'script', 'style', 'video', 'audio', 'form'],
  }) as string;
}
