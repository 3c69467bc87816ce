// Local image links of a note: Markdown `![alt](target)` and wiki `![[target|alt]]` whose
// target has an image extension and no URL scheme, resolved against the note's folder. A
// target that leaves the workspace (`../` above the root, an absolute path) is reported, never
// read, uploaded or removed.

export const IMAGE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'avif', 'ico', 'tif', 'tiff', 'heic', 'heif', 'apng']);

export interface LocalImageLink {
  /** The whole link text as written. */
  text: string;
  from: number;
  to: number;
  form: 'markdown' | 'wiki';
  alt: string;
  /** The target as written (Markdown targets percent-decoded). */
  target: string;
  /** The workspace path, or null when the target lies outside the workspace. */
  path: string | null;
}

const MARKDOWN_IMAGE = /!\[([^\]\n]*)\]\(\s*(<[^>\n]+>|[^)\s]+)(?:\s+(?:"[^"\n]*"|'[^'\n]*'))?\s*\)/g;
const WIKI_IMAGE = /!\[\[([^\]|\n]+)(?:\|([^\]\n]*))?\]\]/g;

function hasImageExtension(target: string): boolean {
  const clean = target.replace(/[?#].*$/, '');
  const dot = clean.lastIndexOf('.');
  return dot >= 0 && IMAGE_EXTENSIONS.has(clean.slice(dot + 1).toLowerCase());
}

const hasScheme = (target: string) => /^[a-z][a-z0-9+.-]*:/i.test(target) && !/^[a-z]:[\\/]/i.test(target);

/** A target relative to the note's folder as a workspace path; null when it escapes the workspace. */
export function resolveInWorkspace(target: string, docPath: string): string | null {
  if (/^[\\/]/.test(target) || /^[a-z]:[\\/]/i.test(target) || target.startsWith('~')) return null;
  const folder = docPath.includes('/') ? docPath.slice(0, docPath.lastIndexOf('/')).split('/') : [];
  const parts = [...folder];
  for (const part of target.replace(/[?#].*$/, '').split(/[\\/]/)) {
    if (part === '' || part === '.') continue;
    if (part === '..') {
      if (!parts.length) return null;
      parts.pop();
      continue;
    }
    parts.push(part);
  }
  return parts.length ? parts.join('/') : null;
}

function decodeTarget(target: string): string {
  try {
    return decodeURIComponent(target);
  } catch {
    return target;
  }
}

/** Every local image link of the text, in order. */
export function findLocalImages(text: string, docPath: string): LocalImageLink[] {
  const links: LocalImageLink[] = [];
  for (const match of text.matchAll(MARKDOWN_IMAGE)) {
    const raw = match[2]!.replace(/^<|>$/g, '');
    if (hasScheme(raw) || raw.startsWith('//') || !hasImageExtension(raw)) continue;
    const target = decodeTarget(raw);
    links.push({ text: match[0], from: match.index!, to: match.index! + match[0].length, form: 'markdown', alt: match[1]!, target, path: resolveInWorkspace(target, docPath) });
  }
  for (const match of text.matchAll(WIKI_IMAGE)) {
    const target = match[1]!.trim();
    if (hasScheme(target) || !hasImageExtension(target)) continue;
    const alias = (match[2] ?? '').trim();
    // "|300" or "|300x200" is a size, not a description.
    const alt = /^\d+(x\d+)?$/.test(alias) ? '' : alias;
    links.push({ text: match[0], from: match.index!, to: match.index! + match[0].length, form: 'wiki', alt, target, path: resolveInWorkspace(target, docPath) });
  }
  return links.sort((a, b) => a.from - b.from);
}

/** The link on a line (the one under the cursor, else the first). */
export function imageAtLine(text: string, docPath: string, pos: number): LocalImageLink | null {
  const start = text.lastIndexOf('\n', Math.max(0, pos - 1)) + 1;
  const endAt = text.indexOf('\n', pos);
  const end = endAt < 0 ? text.length : endAt;
  const onLine = findLocalImages(text, docPath).filter((link) => link.from >= start && link.to <= end);
  return onLine.find((link) => link.from <= pos && pos <= link.to) ?? onLine[0] ?? null;
}

/**
 * The edits that put `![alt](address)` in place of each uploaded link in the current text:
 * every occurrence of a link's original text, so a note edited meanwhile still gets them.
 */
export function replacementChanges(text: string, uploaded: { link: LocalImageLink; url: string }[]): { from: number; to: number; insert: string }[] {
  const changes: { from: number; to: number; insert: string }[] = [];
  const done = new Set<string>();
  for (const { link, url } of uploaded) {
    if (done.has(link.text)) continue;
    done.add(link.text);
    const insert = `![${link.alt}](${url})`;
    for (let at = text.indexOf(link.text); at >= 0; at = text.indexOf(link.text, at + link.text.length)) {
      changes.push({ from: at, to: at + link.text.length, insert });
    }
  }
  changes.sort((a, b) => a.from - b.from);
  return changes.filter((change, i) => i === 0 || change.from >= changes[i - 1]!.to);
}

/** MIME type from an extension. */
export function imageType(path: string): string {
  const ext = path.slice(path.lastIndexOf('.') + 1).toLowerCase();
  if (ext === 'jpg' || ext === 'jpeg') return 'image/jpeg';
  if (ext === 'svg') return 'image/svg+xml';
  if (ext === 'ico') return 'image/x-icon';
  if (ext === 'tif') return 'image/tiff';
  return `image/${ext}`;
}
