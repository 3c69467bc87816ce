// Tidying of pasted plain text: tracking parameters out of web addresses, line breaks made
// plain, terminal colour codes, zero-width characters and trailing blanks removed, runs of
// blank lines shortened.

const TRACKING = new Set(['fbclid', 'gclid', 'gbraid', 'wbraid', 'msclkid', 'dclid', 'twclid', 'igshid', 'spm', 'spm_id_from',
  'scm', 'spm_name_from', 'ttclid', 'yclid', 'ved']);

function decodedName(name: string): string {
  try {
    return decodeURIComponent(name.replace(/\+/g, ' ')).trim().toLowerCase();
  } catch {
    return name.trim().toLowerCase();
  }
}

export function isTrackingParameter(name: string): boolean {
  const key = decodedName(name);
  return key.startsWith('utm_') || TRACKING.has(key);
}

/** The address without its tracking parameters; the others stay in order, the fragment too. */
export function stripTracking(url: string): string {
  const hash = url.indexOf('#');
  const fragment = hash < 0 ? '' : url.slice(hash);
  const rest = hash < 0 ? url : url.slice(0, hash);
  const q = rest.indexOf('?');
  if (q < 0) return url;
  const kept = rest.slice(q + 1).split('&').filter((part) => part !== '' && !isTrackingParameter(part.split('=')[0]!));
  return `${rest.slice(0, q)}${kept.length ? `?${kept.join('&')}` : ''}${fragment}`;
}

const URL_RE = /https?:\/\/[^\s<>"')\]]+/gi;
// ESC [ parameter bytes, intermediate bytes, final byte.
// eslint-disable-next-line no-control-regex
const ANSI_RE = /\u001b\[[0-?]*[ -/]*[@-~]/g;

export function tidyPastedText(text: string): string {
  return text
    .replace(URL_RE, (url) => stripTracking(url))
    .replace(/\r\n?/g, '\n')
    .replace(ANSI_RE, '')
    .replace(/[\u200b\u200c\u200d\u2060\ufeff]/g, '')
    .replace(/\u00a0/g, ' ')
    .replace(/[ \t]+$/gm, '')
    .replace(/\n{3,}/g, '\n\n');
}
