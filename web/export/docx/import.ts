// Word import: a .docx becomes a new note next to its images (or with them inline), from the
// import command, a dropped file or a Word attachment's "Convert to Markdown" button.
import { uiText } from '../../i18n/texts';
import type { ToastOptions } from '../../ui/toast';
import { BACKUP_TEXTS } from '../backup';
import { baseName, encodeLinkPath, joinRelPath, parentPath, relativePath, resolveRelPath, stemOf } from '../../workspace';
import type { Workspace } from '../../workspace';
import { DOCX_MAX_BYTES, DocxParseError, DocxRefusedError, DocxTooLargeError, type DocxImageRecord, type DocxImportResult } from './import-types';

export const DOCX_ACCEPT = '.docx,application/vnd.openxmlformats-officedocument.wordprocessingml.document';

export const IMPORT_TEXTS = {
  // The backup's text: English in both languages.
  noWorkspace: () => BACKUP_TEXTS.noWorkspace,
  tooLarge: () => uiText('docx.tooLarge', 'This file is too large (over 50 MB). Split it and try again.'),
  converting: () => uiText('docx.converting', 'Converting Word document…'),
  imageMissing: (alt: string) => uiText('docx.imageMissing', 'Image: {alt}').replace('{alt}', alt),
  imageUnknown: () => uiText('docx.imageUnknown', 'unresolved'),
  imported: (name: string) => uiText('docx.imported', 'Imported “{name}”.').replace('{name}', name),
  simplified: (n: number) => uiText('docx.simplified', '({n} elements simplified)').replace('{n}', String(n)),
  failed: () => uiText('docx.failed', "Couldn't import this Word document."),
  refused: (name: string) => uiText('docx.refused', '“{name}” is too large or damaged to import.').replace('{name}', name),
  attachmentMissing: () => uiText('attachment.missing', 'This attachment could not be read.'),
};

export interface DocxImportHost {
  workspace(): Workspace | null;
  /** The sidebar's selected folder ("" for the root). */
  selectedFolder(): string;
  prefs(): { imageInsert: string; imageFolder: string };
  toast(message: string, options?: ToastOptions): void;
  /** The first free path for a file name in a folder. */
  uniquePath(workspace: Workspace, folder: string, fileName: string): Promise<string>;
  openNote(path: string): unknown;
  refreshSidebar?(): void;
  /** The converter (loaded on first use by default). */
  convert?(bytes: ArrayBuffer, mode: 'embed' | 'extract'): Promise<DocxImportResult>;
  window?: Pick<Window, 'dispatchEvent'>;
}

/** The attachment folder of a note for the `imageInsert` preference. */
export function attachmentFolder(prefs: { imageInsert: string; imageFolder: string }, notePath: string): string {
  const folder = prefs.imageInsert === 'filename-assets' ? './${filename}.assets'
    : prefs.imageInsert === 'custom' ? prefs.imageFolder || './assets' : './assets';
  const resolved = folder.replaceAll('${filename}', stemOf(baseName(notePath)));
  return resolveRelPath(parentPath(notePath), resolved) ?? joinRelPath(parentPath(notePath), 'assets');
}

function imageText(alt: string): string {
  return `[${IMPORT_TEXTS.imageMissing(alt || IMPORT_TEXTS.imageUnknown())}]`;
}

const PLACEHOLDER_IMAGE = /!\[(?:[^\n]|\n(?!\n))*?\]\(__velk_attachment_(\d+)__(?:\s+"[^"\n]*")?\)/g;

function escapeAlt(alt: string): string {
  return alt.replace(/([\\[\]])/g, '\\$1');
}

async function writeImages(workspace: Workspace, host: DocxImportHost, notePath: string, images: DocxImageRecord[]): Promise<Map<string, string>> {
  const replacements = new Map<string, string>();
  let extracted = 0;
  let folder: string | null = null;
  for (const image of images) {
    if (image.math) replacements.set(image.placeholder, `\n\n$$\n${image.alt}\n$$\n\n`);
    else if (image.embedSrc) replacements.set(image.placeholder, `![${escapeAlt(image.alt)}](${image.embedSrc})`);
    else if (image.ignored || !image.blob) replacements.set(image.placeholder, imageText(image.alt));
    if (!image.blob || image.ignored) continue;
    if (folder === null) {
      folder = attachmentFolder(host.prefs(), notePath);
      await workspace.createFolder?.(folder).catch(() => undefined);
    }
    extracted += 1;
    const path = await host.uniquePath(workspace, folder, `${image.suggestedName || `image-${extracted}`}.${image.ext}`);
    if (!workspace.writeBlob) throw new Error('This workspace cannot store images.');
    await workspace.writeBlob(path, image.blob);
    const link = encodeLinkPath(relativePath(parentPath(notePath), path));
    replacements.set(image.placeholder, `![${escapeAlt(image.alt)}](${link})`);
  }
  return replacements;
}

/** The Markdown with each placeholder image replaced (an image without replacement shows the missing-image text). */
export function replacePlaceholders(markdown: string, replacements: ReadonlyMap<string, string>): string {
  return markdown.replace(PLACEHOLDER_IMAGE, (_match, n: string) => replacements.get(`__velk_attachment_${n}__`) ?? imageText(''))
    .replace(/\n{3,}/g, '\n\n').trim();
}

/** Imports a .docx as a new note in a folder of the workspace; answers the note's path. */
export async function importDocxBlob(host: DocxImportHost, blob: Blob, fileName: string, targetFolder?: string): Promise<string | null> {
  const workspace = host.workspace();
  if (!workspace) {
    host.toast(IMPORT_TEXTS.noWorkspace(), { kind: 'error' });
    return null;
  }
  const folder = targetFolder ?? host.selectedFolder();
  if (blob.size > DOCX_MAX_BYTES) {
    host.toast(IMPORT_TEXTS.tooLarge(), { kind: 'error' });
    return null;
  }
  host.toast(IMPORT_TEXTS.converting(), { timeout: 15000 });
  const mode = host.prefs().imageInsert === 'data-uri' ? 'embed' : 'extract';
  try {
    const convert = host.convert ?? (async (bytes, m) => (await import('./convert')).convertDocx(bytes, m));
    const result = await convert(await blob.arrayBuffer(), mode);
    const notePath = await host.uniquePath(workspace, folder, `${stemOf(baseName(fileName)) || 'Untitled'}.md`);
    const replacements = await writeImages(workspace, host, notePath, result.images);
    await workspace.writeText(notePath, `${replacePlaceholders(result.markdown, replacements)}\n`);
    (host.window ?? window).dispatchEvent(new CustomEvent('velk:refresh-indexes'));
    host.refreshSidebar?.();
    const simplified = result.simplified > 0 ? ` ${IMPORT_TEXTS.simplified(result.simplified)}` : '';
    host.toast(IMPORT_TEXTS.imported(baseName(notePath)) + simplified, { kind: 'success', timeout: 6000 });
    await host.openNote(notePath);
    return notePath;
  } catch (error) {
    if (error instanceof DocxTooLargeError) {
      host.toast(IMPORT_TEXTS.tooLarge(), { kind: 'error' });
      return null;
    }
    if (error instanceof DocxRefusedError) {
      console.warn('[docx] refused', fileName, error.reason);
      host.toast(IMPORT_TEXTS.refused(baseName(fileName)), { kind: 'error' });
      return null;
    }
    if (error instanceof DocxParseError) {
      const cause = error.cause instanceof Error ? error.cause.message : error.cause ? String(error.cause) : '';
      host.toast(IMPORT_TEXTS.failed() + (cause ? ` ${cause}` : ''), { kind: 'error' });
      return null;
    }
    throw error;
  }
}

/** "Convert to Markdown" of a Word attachment: imported into the attachment's own folder. */
export async function convertDocxAttachment(host: DocxImportHost, attachmentPath: string): Promise<string | null> {
  const workspace = host.workspace();
  const blob = workspace ? await workspace.readBlob(attachmentPath).catch(() => null) : null;
  if (!blob) {
    host.toast(IMPORT_TEXTS.attachmentMissing(), { kind: 'error' });
    return null;
  }
  return importDocxBlob(host, blob, baseName(attachmentPath), parentPath(attachmentPath));
}

/** `file.importDocx`: the file picker, each chosen file imported in turn into the selected folder. */
export async function importDocxPick(host: DocxImportHost, choose: (accept: string, multiple: boolean) => Promise<File[]>): Promise<void> {
  const files = await choose(DOCX_ACCEPT, true);
  for (const file of files) await importDocxBlob(host, file, file.name);
}
