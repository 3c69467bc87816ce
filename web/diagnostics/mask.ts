// Text rules of the diagnostics recorder: masking local paths, cutting long texts,
// hashing a path, the export file's name and the description of an event's target.

const FILE_URL = /file:\/\/[^\s"'`)\]]*/gi;
const WINDOWS_PATH = /\b[A-Za-z]:\\[^\s"'`]*/g;
// An absolute or home-relative path standing on its own (not the path part of an address).
const UNIX_PATH = /(^|[\s"'`(=[,{;<>])(~?\/(?!\/)[^\s"'`)\]]+)/g;

/** Every local path in `text` becomes "<path>", every `file://` address "<file>". */
export function maskPaths(text: string): string {
  return text
    .replace(FILE_URL, '<file>')
    .replace(WINDOWS_PATH, '<path>')
    .replace(UNIX_PATH, (_m, lead: string) => `${lead}<path>`);
}

/** At most `limit` characters; a longer text is cut and ends with "…". */
export function cut(text: string, limit: number): string {
  return text.length <= limit ? text : `${text.slice(0, limit - 1)}…`;
}

/** Masks and cuts a text the recorder keeps. */
export function keepText(text: string, limit: number): string {
  return cut(maskPaths(text), limit);
}

/** 8 lower-case hexadecimal digits: h = h × 33 + unit from 5381, modulo 2^32. */
export function hashPath(path: string): string {
  let hash = 5381;
  for (let i = 0; i < path.length; i += 1) hash = (Math.imul(hash, 33) + path.charCodeAt(i)) >>> 0;
  return hash.toString(16).padStart(8, '0');
}

/** "velk-diagnostics-2026-12-13T03-43-56.json" for that UTC time. */
export function exportFileName(at: Date): string {
  return `velk-diagnostics-${at.toISOString().replace(/[:.]/g, '-').slice(0, 19)}.json`;
}

const TARGET_PREFIXES = ['cm-', 'md-', 'editor-', 'tree-', 'tab-', 'prefs-', 'toolbar-', 'sidebar-', 'right-', 'status-', 'modal-', 'plugin-', 'velk-'];

/** `tg`: the tag and up to three known classes; `p`: the editor pane it lies in. */
export function describeTarget(target: EventTarget | null): { tg: string; p: number } | null {
  const element = target && typeof (target as Element).tagName === 'string' ? (target as Element) : null;
  if (!element) return null;
  const classes = Array.from(element.classList ?? [])
    .filter((name) => TARGET_PREFIXES.some((prefix) => name.startsWith(prefix)))
    .slice(0, 3)
    .map((name) => `.${name}`)
    .join('');
  return { tg: `${element.tagName.toLowerCase()}${classes}`, p: element.closest?.('.editor-pane-second') ? 1 : 0 };
}

/** Modifier bits: Ctrl 1, Meta 2, Alt 4, Shift 8. */
export function modifierBits(event: Pick<KeyboardEvent, 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>): number {
  return (event.ctrlKey ? 1 : 0) | (event.metaKey ? 2 : 0) | (event.altKey ? 4 : 0) | (event.shiftKey ? 8 : 0);
}

/** "—" when invalid, "42 ms" below 100 ms, "1.25 s" below 10 s, else "12.3 s". */
export function formatDuration(ms: number | null | undefined): string {
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms < 0) return '—';
  if (ms < 100) return `${Math.round(ms)} ms`;
  if (ms < 10_000) return `${(ms / 1000).toFixed(2)} s`;
  return `${(ms / 1000).toFixed(1)} s`;
}
