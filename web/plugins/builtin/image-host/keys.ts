// Object keys and upload names: the key template with its placeholders, and the file name an
// image is uploaded under.

export interface KeyContext {
  /** The upload's file name (`photo.png`). */
  fileName: string;
  /** The note's workspace path, when there is one. */
  docPath: string | null;
  now: Date;
  uuid(): string;
  random(): number;
}

const pad = (n: number) => String(n).padStart(2, '0');

export function compactDate(date: Date): string {
  return `${date.getFullYear()}${pad(date.getMonth() + 1)}${pad(date.getDate())}`;
}

/** Stem and extension (without the dot, lower-cased, `jpeg` as `jpg`). */
export function splitUploadName(name: string): { stem: string; ext: string } {
  const base = name.split(/[\\/]/).pop() ?? '';
  const dot = base.lastIndexOf('.');
  const stem = dot > 0 ? base.slice(0, dot) : base;
  let ext = dot > 0 ? base.slice(dot + 1).toLowerCase() : '';
  if (ext === 'jpeg') ext = 'jpg';
  return { stem: stem || 'image', ext: ext || 'png' };
}

/** The name an image is uploaded under: its own name (default `image.png`), extension normalised. */
export function uploadName(name: string | undefined | null): string {
  const { stem, ext } = splitUploadName(name && name.trim() ? name.trim() : 'image.png');
  return `${stem}.${ext}`;
}

/** Eight base-36 characters. */
export function randomToken(random: () => number): string {
  let out = '';
  for (let i = 0; i < 8; i++) out += Math.floor(random() * 36).toString(36);
  return out;
}

/** `prefix` + the template with its placeholders replaced; leading slashes removed. */
export function objectKey(prefix: string, template: string, context: KeyContext): string {
  const { stem, ext } = splitUploadName(context.fileName);
  const docPath = context.docPath ?? '';
  const slash = docPath.lastIndexOf('/');
  const docFile = slash >= 0 ? docPath.slice(slash + 1) : docPath;
  const docName = docFile.replace(/\.(md|markdown)$/i, '') || 'note';
  const folder = slash > 0 ? docPath.slice(0, slash) : 'root';
  const values: Record<string, () => string> = {
    filename: () => stem,
    ext: () => ext,
    docname: () => docName,
    folder: () => folder,
    date: () => compactDate(context.now),
    uuid: () => context.uuid(),
    random: () => randomToken(context.random),
  };
  const filled = template.replace(/\{\{\s*(\w+)\s*\}\}/g, (whole, name: string) => values[name]?.() ?? whole);
  return `${prefix}${filled}`.replace(/^\/+/, '');
}

/** A key template of the other application's settings in our placeholders. */
export function translateTemplate(template: string): string {
  return template
    .replace(/\$\{originalName\}/g, '{{filename}}')
    .replace(/\$\{ext\}/g, '{{ext}}')
    .replace(/\$\{uuid\}/g, '{{uuid}}')
    .replace(/\$\{random\}/g, '{{random}}')
    .replace(/\$\{datetime[^}]*\}/g, '{{date}}')
    .replace(/\$\{date[^}]*\}/g, '{{date}}')
    .replace(/\$\{noteName\}/g, '{{docname}}');
}
