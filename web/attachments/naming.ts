// Where a stored image goes and what it is called: the folder template, the extension and the
// naming modes, as plain functions of the settings and the time.
import { splitName } from '../fileops';

export interface ImageNaming {
  imageInsert: string;
  imageFolder: string;
  imageRename: string;
  imageRenameTemplate: string;
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

const SIMPLE_TOKENS: readonly [string, (d: Date) => string][] = [
  ['YYYY', (d) => pad(d.getFullYear(), 4)],
  ['YY', (d) => pad(d.getFullYear() % 100)],
  ['MM', (d) => pad(d.getMonth() + 1)],
  ['M', (d) => String(d.getMonth() + 1)],
  ['DD', (d) => pad(d.getDate())],
  ['D', (d) => String(d.getDate())],
  ['HH', (d) => pad(d.getHours())],
  ['H', (d) => String(d.getHours())],
  ['mm', (d) => pad(d.getMinutes())],
  ['m', (d) => String(d.getMinutes())],
  ['ss', (d) => pad(d.getSeconds())],
  ['s', (d) => String(d.getSeconds())],
];

/** The small date format of file and folder templates: YYYY YY MM M DD D HH H mm m ss s. */
export function simpleDate(date: Date, format: string): string {
  let out = '';
  outer: for (let i = 0; i < format.length; ) {
    for (const [token, value] of SIMPLE_TOKENS) {
      if (format.startsWith(token, i)) {
        out += value(date);
        i += token.length;
        continue outer;
      }
    }
    out += format[i++];
  }
  return out;
}

/** {date}, {date:F}, {time}, {time:F} filled in. */
function fillTimes(template: string, now: Date): string {
  return template
    .replace(/\{date(?::([^}]*))?\}/g, (_all, format: string | undefined) => simpleDate(now, format ?? 'YYYY-MM-DD'))
    .replace(/\{time(?::([^}]*))?\}/g, (_all, format: string | undefined) => simpleDate(now, format ?? 'HHmmss'));
}

export const timestamp = (now: Date) => simpleDate(now, 'YYYYMMDDHHmmss');

/** The folder beside a note named after it ("Note.assets"). */
const ASSETS_BESIDE = './${filename}.assets';
/** The placeholders of the note's name in a folder template. */
const NOTE_NAME = /\{notename\}|\$\{filename\}/g;

/** The folder template in effect: the note's own folder, else the one the settings give. */
export function folderTemplate(settings: ImageNaming, perNote?: string): string {
  if (perNote && perNote !== 'upload') return perNote;
  if (settings.imageInsert === 'filename-assets') return ASSETS_BESIDE;
  if (settings.imageInsert === 'custom') return settings.imageFolder;
  return './assets';
}

/**
 * The workspace folder of a template for a note: placeholders filled, unsafe characters made
 * "-", backslashes "/", empty and "." segments dropped; "/…" is the workspace root (when allowed),
 * anything else is below the note's folder. ".." steps up but never above the workspace root.
 */
export function resolveImageFolder(template: string, noteFolder: string, noteStem: string, now: Date, allowRoot = false): string {
  const filled = fillTimes(template, now).replace(NOTE_NAME, () => noteStem);
  // eslint-disable-next-line no-control-regex
  const cleaned = filled.replace(/[:*?<>|"\u0000-\u001f]/g, '-').replace(/\\/g, '/');
  const segments = cleaned.split('/').filter((segment) => segment !== '' && segment !== '.');
  const base = allowRoot && /^[\\/]/.test(template) ? [] : noteFolder.split('/').filter(Boolean);
  const parts = [...base];
  for (const segment of segments.length ? segments : ['assets']) {
    if (segment === '..') parts.pop();
    else parts.push(segment);
  }
  return parts.join('/');
}

/**
 * The image folders that belong to one note, before and after the note is renamed or moved: the
 * "<stem>.assets" folder beside it and the folder of the image template in effect when its path
 * holds the note's name (the part of the template up to the last segment with the name, and only
 * when no date or time comes before it). Folders whose path does not change are left out, and so
 * is any folder that would hold the note itself.
 */
export function ownImageFolders(settings: Pick<ImageNaming, 'imageInsert' | 'imageFolder'>, from: string, to: string): { from: string; to: string }[] {
  const templates = [ASSETS_BESIDE, folderTemplate({ ...settings, imageRename: '', imageRenameTemplate: '' })];
  const place = (path: string) => {
    const slash = path.lastIndexOf('/');
    return { folder: slash < 0 ? '' : path.slice(0, slash), stem: splitName(path.slice(slash + 1)).stem };
  };
  const before = place(from);
  const after = place(to);
  const now = new Date(0);
  const out: { from: string; to: string }[] = [];
  for (const template of templates) {
    const segments = template.replace(/\\/g, '/').split('/');
    let last = -1;
    segments.forEach((segment, i) => { if (segment.search(NOTE_NAME) >= 0) last = i; });
    if (last < 0) continue;
    const own = segments.slice(0, last + 1);
    if (own.some((segment) => /\{(?:date|time)\b/.test(segment))) continue;
    const ownTemplate = own.join('/');
    const old = resolveImageFolder(ownTemplate, before.folder, before.stem, now);
    const next = resolveImageFolder(ownTemplate, after.folder, after.stem, now);
    const holds = (folder: string, path: string) => !folder || path.startsWith(`${folder}/`);
    if (old === next || holds(old, from) || holds(next, to) || holds(old, next) || holds(next, old)) continue;
    if (!out.some((pair) => pair.from === old)) out.push({ from: old, to: next });
  }
  return out;
}

const MIME_EXT: Record<string, string> = { jpeg: 'jpg', 'svg+xml': 'svg' };

/** The file's own extension, else one from its MIME type, else ".png". */
export function imageExtension(name: string, mime: string): string {
  const { ext } = splitName(name);
  if (ext.length > 1) return ext;
  const sub = /^image\/([\w.+-]+)/i.exec(mime)?.[1]?.toLowerCase();
  return sub ? `.${MIME_EXT[sub] ?? sub}` : '.png';
}

export interface NameInputs {
  sourceName: string;
  noteStem: string;
  now: Date;
  /** The first 4 bytes of the SHA-256 as 8 hex digits, or null when hashing failed. */
  hash: string | null;
}

/** The stem a stored image gets under the naming mode. */
export function imageStem(settings: ImageNaming, inputs: NameInputs): string {
  const generic = !inputs.sourceName || inputs.sourceName === 'image.png';
  const stem = splitName(inputs.sourceName).stem;
  const now = inputs.now;
  switch (settings.imageRename) {
    case 'date':
      return `${simpleDate(now, 'YYYY-MM-DD')}-${generic ? simpleDate(now, 'HHmmss') : stem}`;
    case 'hash':
      return inputs.hash ?? `image-${now.getTime().toString(36)}`;
    case 'template': {
      const filled = fillTimes(settings.imageRenameTemplate, now)
        .replace(/\{name\}/g, () => (generic ? 'image' : stem))
        .replace(/\{notename\}/g, () => inputs.noteStem)
        .replace(/\{hash\}/g, () => inputs.hash ?? '');
      // eslint-disable-next-line no-control-regex
      const clean = filled.replace(/[\\/:*?"<>|\u0000-\u001f]/g, '-').replace(/\s+/g, ' ').replace(/^[. ]+|[. ]+$/g, '');
      return clean || `image-${timestamp(now)}`;
    }
    default:
      return generic ? `image-${timestamp(now)}` : stem;
  }
}

/** "name", then "name-1", "name-2" … until `taken` says no. */
export async function freeImagePath(folder: string, stem: string, ext: string, taken: (path: string) => Promise<boolean>): Promise<string> {
  const at = (name: string) => (folder ? `${folder}/${name}${ext}` : `${name}${ext}`);
  if (!(await taken(at(stem)))) return at(stem);
  for (let n = 1; ; n++) if (!(await taken(at(`${stem}-${n}`)))) return at(`${stem}-${n}`);
}

/** The path from the note's folder to a workspace path ("../" where it leaves the folder). */
export function relativeToNote(noteFolder: string, path: string): string {
  const from = noteFolder ? noteFolder.split('/') : [];
  const to = path.split('/');
  let common = 0;
  while (common < from.length && common < to.length - 1 && from[common] === to[common]) common++;
  return [...from.slice(common).map(() => '..'), ...to.slice(common)].join('/');
}

/**
 * The name a received file is stored under: its last path segment, without control characters
 * and leading dots. A file named "../../../.bashrc" (a plugin or a drop can give any name)
 * becomes "bashrc" in the attachment folder, not a hidden file at the workspace root.
 */
export function safeFileName(name: string, fallback = 'file'): string {
  const last = name.split(/[\\/]/).pop() ?? '';
  // eslint-disable-next-line no-control-regex
  const clean = last.replace(/[\u0000-\u001f\u007f]/g, '').trim().replace(/^\.+/, '').trim();
  return clean || fallback;
}
