// Reading a pasted sign-in callback address into a `velk://auth` link.
import { parseVelkUri } from '../uri';

/**
 * The link a pasted callback address stands for: trimmed, one quotation mark taken off each
 * end, a leading `velk:` with any number of slashes (any case) written `velk://`, and
 * anything else taken as the callback's query string.
 */
export function normaliseCallback(pasted: string): string {
  const text = pasted
    .trim()
    .replace(/^["']/, '')
    .replace(/["']$/, '')
    .replace(/^velk:\/*/i, 'velk://');
  if (/^velk:\/\//i.test(text)) return text;
  return `velk://auth?${text.replace(/^\?/, '')}`;
}

/** The link to run for a pasted address, or null when it is no sign-in callback. */
export function callbackLink(pasted: string): string | null {
  const link = normaliseCallback(pasted);
  const parsed = parseVelkUri(link);
  if (!parsed.ok) return null;
  return parsed.action.kind === 'auth' || parsed.action.kind === 'auth-error' ? link : null;
}
