// Plugin icons: the addresses an icon may be loaded from, and the icon element that tries
// them in turn and falls back to the name's initial.
import { normaliseRepo } from './repo-fetch';
import type { DownloadSources, NetworkSetting } from './sources';

/**
 * Where an icon can be loaded from: an https, data or blob address as it is; a relative path
 * inside the plugin's repository through the download sources; anything else nowhere.
 */
export function repoImageAddresses(icon: string | undefined, repo: string | undefined, ref: string | undefined,
  sources: Pick<DownloadSources, 'repoFileSources' | 'hosts'>, network: NetworkSetting): string[] {
  const text = (icon ?? '').trim().replace(/\\/g, '/');
  if (!text) return [];
  if (/^(https|data|blob):/i.test(text)) return [text];
  if (/^[a-z][a-z0-9+.-]*:/i.test(text) || text.startsWith('/') || text.split('/').includes('..')) return [];
  const parsed = repo ? normaliseRepo(repo, sources.hosts.codeHost) : null;
  if (!parsed) return [];
  return sources.repoFileSources(network, parsed, ref || undefined, text.replace(/^\.\//, ''));
}

/** The initial shown without an icon: the name's first character, upper-cased ("?" when empty). */
export const iconInitial = (name: string) => ([...name][0] ?? '?').toUpperCase();

/**
 * The icon box of a plugin: the initial, replaced by the first address that loads. Clicking a
 * loaded image calls `onView` with its address.
 */
export function pluginIcon(doc: Document, name: string, addresses: readonly string[], onView?: (src: string) => void): HTMLElement {
  const box = doc.createElement('span');
  box.className = 'plugin-icon';
  box.textContent = iconInitial(name);
  if (!addresses.length) return box;
  const img = firstLoading(doc, addresses, () => {
    initial.remove();
    box.classList.add('has-image');
  });
  const initial = doc.createElement('span');
  initial.className = 'plugin-icon-initial';
  initial.textContent = box.textContent;
  box.replaceChildren(initial, img);
  if (onView) {
    img.addEventListener('click', (event) => {
      event.stopPropagation();
      onView(img.currentSrc || img.src);
    });
  }
  return box;
}

/**
 * A hidden image that tries the addresses in turn and shows itself with the first that
 * loads; `onLoad` runs then.
 */
export function firstLoading(doc: Document, addresses: readonly string[], onLoad: () => void): HTMLImageElement {
  const img = doc.createElement('img');
  img.alt = '';
  img.decoding = 'async';
  img.referrerPolicy = 'no-referrer';
  img.hidden = true;
  let at = 0;
  img.addEventListener('load', () => {
    img.hidden = false;
    onLoad();
  });
  img.addEventListener('error', () => {
    at += 1;
    if (at < addresses.length) img.src = addresses[at]!;
  });
  if (addresses.length) img.src = addresses[0]!;
  return img;
}
