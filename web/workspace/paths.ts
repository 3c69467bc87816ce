// Workspace paths and the file types the page knows.
//
// A workspace path is relative to the workspace root, "/"-separated, without a leading "/"
// and without "." or ".." segments; the root itself is "". Absolute paths of the operating
// system appear only at the native boundary and in desktop workspace roots.

function slashed(path: string): string {
  return path.replace(/\\/g, '/');
}

// "\" becomes "/"; empty and "." segments go; ".." removes the last kept segment (at the
// top it is dropped).
export function normalizeRelPath(path: string): string {
  const kept: string[] = [];
  for (const segment of slashed(path).split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') kept.pop();
    else kept.push(segment);
  }
  return kept.join('/');
}

// The base's segments extended by the relative path's; null when ".." climbs above the base.
export function resolveRelPath(base: string, relative: string): string | null {
  const kept = slashed(base)
    .split('/')
    .filter((segment) => segment !== '' && segment !== '.');
  for (const segment of slashed(relative).split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment !== '..') {
      kept.push(segment);
      continue;
    }
    if (kept.length === 0) return null;
    kept.pop();
  }
  return kept.join('/');
}

const DRIVE = /^[A-Za-z]:/;

// "\" becomes "/"; a leading drive "X:" (followed by "/"), else a leading "//", else a
// leading "/" is kept; the rest is normalised like a workspace path. A ":" anywhere else is
// an ordinary character.
export function normalizeAbsPath(path: string): string {
  const s = slashed(path);
  if (DRIVE.test(s)) return `${s.slice(0, 2)}/${normalizeRelPath(s.slice(2))}`;
  if (s.startsWith('//')) return `//${normalizeRelPath(s.slice(2))}`;
  if (s.startsWith('/')) return `/${normalizeRelPath(s.slice(1))}`;
  return normalizeRelPath(s);
}

export function joinRelPath(...parts: string[]): string {
  return normalizeRelPath(parts.filter((part) => part !== '').join('/'));
}

// Everything before the last "/" of the normalised path ("" when none, also for "/a").
export function parentPath(path: string): string {
  const normalized = normalizeAbsPath(path);
  const slash = normalized.lastIndexOf('/');
  return slash <= 0 ? '' : normalized.slice(0, slash);
}

export function baseName(path: string): string {
  const normalized = normalizeRelPath(path);
  return normalized.slice(normalized.lastIndexOf('/') + 1);
}

// The extension with its dot, lower-cased; "" without a dot or when the only dot leads.
export function extOf(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return dot <= 0 ? '' : name.slice(dot).toLowerCase();
}

export function stemOf(path: string): string {
  const name = baseName(path);
  const ext = extOf(name);
  return ext ? name.slice(0, name.length - ext.length) : name;
}

/**
 * Folder names hidden everywhere besides those starting with "."; the native file layer
 * keeps the same list (src/files/file_rules.h) and a test holds the two equal.
 */
export const IGNORED_NAMES: readonly string[] = ['__MACOSX', '__pycache__', 'node_modules'];

/** True for a non-empty name that begins with "." or is one of `IGNORED_NAMES` (exact case). */
export function isIgnoredName(name: string): boolean {
  return name !== '' && (name.startsWith('.') || IGNORED_NAMES.includes(name));
}

// Some folder segment (not the last segment) starts with ".".
export function hasHiddenFolder(path: string): boolean {
  const segments = slashed(path).split('/');
  return segments.slice(0, -1).some((segment) => segment.startsWith('.'));
}

export function hasHiddenSegment(path: string): boolean {
  return slashed(path)
    .split('/')
    .some((segment) => segment !== '' && segment.startsWith('.'));
}

// The id of the desktop workspace of a folder: "desktop:" + the folder normalised as a
// relative path (the leading "/" goes). The case is kept: two folders whose names differ
// only in case are two folders on Linux. Only where names are case-insensitive (Windows)
// is the id lower-cased.
/** The built-in library workspace (the guide); the session's workspace when none is recorded. */
export const LIBRARY_ID = 'library';

export function desktopWorkspaceId(folder: string, caseInsensitive = false): string {
  const key = normalizeRelPath(folder);
  return `desktop:${caseInsensitive ? key.toLowerCase() : key}`;
}

// The path from the folder `from` to `to`: ".." per remaining segment of `from` after the
// common start, then the rest of `to`; "." when nothing remains.
export function relativePath(from: string, to: string): string {
  const a = normalizeRelPath(from).split('/').filter(Boolean);
  const b = normalizeRelPath(to).split('/').filter(Boolean);
  let common = 0;
  while (common < a.length && common < b.length && a[common] === b[common]) common++;
  const parts = [...a.slice(common).map(() => '..'), ...b.slice(common)];
  return parts.length ? parts.join('/') : '.';
}

// Segments with white space, "(", ")", "<" or ">" are percent-encoded as URI components.
export function encodeLinkPath(path: string): string {
  return path
    .split('/')
    .map((segment) => (/[\s()<>]/.test(segment) ? encodeURIComponent(segment) : segment))
    .join('/');
}

// ---- changes that must never reach the workspace folder itself ----

// The workspace path a remove, rename or write acts on: refused when it normalises to the
// root (an empty path, ".", "a/..").
export function targetPath(path: string): string {
  const normalized = normalizeRelPath(path);
  if (!normalized) throw new Error(`Refusing to change the workspace folder itself: "${path}"`);
  return normalized;
}

// The workspace path of something being created or renamed to: its last segment as given
// must be a real name ("." and ".." are refused), and it must not be the root.
export function newEntryPath(path: string): string {
  const segments = slashed(path).split('/');
  while (segments.length > 1 && segments[segments.length - 1] === '') segments.pop();
  const name = segments[segments.length - 1] ?? '';
  if (name === '.' || name === '..') throw new Error(`"${name}" is not a valid name`);
  return targetPath(path);
}

// ---- file types ----

const NOTE_EXTENSIONS = ['.md', '.markdown', '.mdown', '.mkd', '.mkdn', '.mdwn', '.txt', '.text'];
const IMAGE_EXTENSIONS = ['.png', '.jpg', '.jpeg', '.gif', '.webp', '.svg', '.bmp', '.avif', '.ico'];

export const IMAGE_MIME_TYPES: Readonly<Record<string, string>> = {
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.webp': 'image/webp',
  '.svg': 'image/svg+xml',
  '.bmp': 'image/bmp',
  '.avif': 'image/avif',
  '.ico': 'image/x-icon',
};

export const OFFICE_EXTENSIONS: readonly string[] = [
  '.xlsx', '.xlsm', '.xls', '.xlsb', '.csv', '.tsv', '.pptx', '.pptm', '.ppt',
  '.doc', '.docm', '.rtf', '.odt', '.ods', '.odp',
];

const NOTE_SET = new Set(NOTE_EXTENSIONS);
const IMAGE_SET = new Set(IMAGE_EXTENSIONS);
const OFFICE_SET = new Set(OFFICE_EXTENSIONS);

export const isNotePath = (path: string): boolean => NOTE_SET.has(extOf(path));
export const isImagePath = (path: string): boolean => IMAGE_SET.has(extOf(path));
export const isPdfPath = (path: string): boolean => extOf(path) === '.pdf';
export const isDocxPath = (path: string): boolean => extOf(path) === '.docx';
export const isWorkbookPath = (path: string): boolean => ['.xlsx', '.xlsm'].includes(extOf(path));
export const isDelimitedPath = (path: string): boolean => ['.csv', '.tsv'].includes(extOf(path));
export const isHtmlPath = (path: string): boolean => ['.html', '.htm'].includes(extOf(path));
export const isOfficePath = (path: string): boolean => OFFICE_SET.has(extOf(path));
export const isPreviewablePath = (path: string): boolean =>
  isNotePath(path) || isImagePath(path) || isPdfPath(path);
export const isAttachmentPath = (path: string): boolean =>
  isImagePath(path) || isPdfPath(path) || isDocxPath(path) || isOfficePath(path) || isHtmlPath(path);

// Notes and attachments (the 36 extensions a tree lists), e-books, audio, video and archives.
export const KNOWN_EXTENSIONS: ReadonlySet<string> = new Set([
  ...NOTE_EXTENSIONS,
  ...IMAGE_EXTENSIONS,
  '.pdf', '.docx', ...OFFICE_EXTENSIONS, '.html', '.htm',
  '.epub',
  '.mp3', '.wav', '.m4a', '.flac', '.ogg', '.aac', '.opus',
  '.mp4', '.mov', '.webm', '.mkv', '.avi', '.m4v',
  '.zip', '.rar', '.7z', '.tar', '.gz', '.bz2', '.xz',
]);

export type AttachmentKind = 'image' | 'pdf' | 'office' | 'html';
export const ATTACHMENT_KINDS: readonly AttachmentKind[] = ['image', 'pdf', 'office', 'html'];

export function attachmentKind(path: string): AttachmentKind | null {
  if (isImagePath(path)) return 'image';
  if (isPdfPath(path)) return 'pdf';
  if (isDocxPath(path) || isOfficePath(path)) return 'office';
  if (isHtmlPath(path)) return 'html';
  return null;
}

// ---- bounded parallel map ----

// Runs `fn` over the items with at most `width` calls in flight; results in input order.
export async function mapWithLimit<T, R>(
  items: readonly T[],
  width: number,
  fn: (item: T, index: number) => Promise<R>,
): Promise<R[]> {
  const results = new Array<R>(items.length);
  let next = 0;
  const worker = async (): Promise<void> => {
    while (next < items.length) {
      const index = next++;
      results[index] = await fn(items[index]!, index);
    }
  };
  const workers = Math.min(Math.max(1, Math.floor(width)), items.length);
  await Promise.all(Array.from({ length: workers }, worker));
  return results;
}

// Reads every note of a tree, `width` at a time; unreadable notes are left out.
export async function readNoteTexts(
  root: { kind: string; path: string; children?: readonly unknown[] },
  width: number,
  read: (path: string) => Promise<string>,
): Promise<Map<string, string>> {
  const notes: string[] = [];
  const collect = (node: { kind: string; path: string; children?: readonly unknown[] }) => {
    if (node.kind === 'file' && isNotePath(node.path)) notes.push(node.path);
    node.children?.forEach((child) => collect(child as typeof node));
  };
  collect(root);
  const texts = new Map<string, string>();
  await mapWithLimit(notes, width, async (path) => {
    try {
      texts.set(path, await read(path));
    } catch {
      // Unreadable notes are left out.
    }
  });
  return texts;
}
