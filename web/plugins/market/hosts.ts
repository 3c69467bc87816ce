// Where packages and indexes are downloaded from: the host names and the fixed repositories
// (build settings, overridable through VITE_VELK_* at build time), and the test layout that
// puts every host under one loopback origin.

export interface RepoRef {
  owner: string;
  repo: string;
}

export interface SourceHosts {
  /** Every address ends with "/". */
  site: string;
  pages: string;
  cdn: string;
  raw: string;
  /** The three download proxies, in their default order; the first is on the product's domain. */
  proxies: readonly [string, string, string];
  /** The statistics service's origin (no trailing slash). */
  stats: string;
  /** The code-hosting site's web address (links to repositories). */
  codeHost: string;
}

export interface SourceRepos {
  /** The product's source repository: `gh-pages` holds the index, `main` the probe file. */
  product: RepoRef;
  /** The community index repository: `gh-pages` holds `index.json`. */
  community: RepoRef;
}

const env = (import.meta.env ?? {}) as Record<string, string | undefined>;
const setting = (name: string, fallback: string) => (env[name]?.trim() ? env[name]!.trim() : fallback);
const withSlash = (address: string) => (address.endsWith('/') ? address : `${address}/`);

export const DEFAULT_HOSTS: SourceHosts = {
  site: withSlash(setting('VITE_VELK_SITE', 'https://velk.app/')),
  pages: withSlash(setting('VITE_VELK_PAGES', 'https://velk-editor.github.io/')),
  cdn: withSlash(setting('VITE_VELK_CDN', 'https://cdn.jsdelivr.net/')),
  raw: withSlash(setting('VITE_VELK_RAW', 'https://raw.githubusercontent.com/')),
  proxies: [
    withSlash(setting('VITE_VELK_PROXY1', 'https://gh.velk.app/')),
    withSlash(setting('VITE_VELK_PROXY2', 'https://gh-proxy.com/')),
    withSlash(setting('VITE_VELK_PROXY3', 'https://ghfast.top/')),
  ],
  stats: setting('VITE_VELK_STATS', 'https://api.velk.app').replace(/\/+$/, ''),
  codeHost: withSlash(setting('VITE_VELK_CODE_HOST', 'https://github.com/')),
};

function repoSetting(name: string, fallback: string): RepoRef {
  const [owner, repo] = setting(name, fallback).split('/');
  return { owner: owner ?? '', repo: repo ?? '' };
}

export const DEFAULT_REPOS: SourceRepos = {
  product: repoSetting('VITE_VELK_PRODUCT_REPO', 'velk-editor/velk'),
  community: repoSetting('VITE_VELK_COMMUNITY_REPO', 'velk-editor/community-plugins'),
};

/** Test builds: every host becomes a path on one loopback origin. */
export function testHosts(origin: string): SourceHosts {
  const base = origin.replace(/\/+$/, '');
  return {
    site: `${base}/site/`,
    pages: `${base}/pages/`,
    cdn: `${base}/cdn/`,
    raw: `${base}/raw/`,
    proxies: [`${base}/proxy1/`, `${base}/proxy2/`, `${base}/proxy3/`],
    stats: `${base}/stats`,
    codeHost: `${base}/code/`,
  };
}
