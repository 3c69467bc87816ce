// Storing an image for a note: optimise, offer it to the uploaders, else embed it as a data URI
// or write it beside the note under the naming rule; the answer is the reference to insert.
import { splitName } from '../fileops';
import { baseName, parentPath } from '../workspace';
import type { Workspace } from '../workspace';
import { folderTemplate, freeImagePath, imageExtension, imageStem, relativeToNote, resolveImageFolder, safeFileName, type ImageNaming } from './naming';
import { optimiseImage, type ImageCodec, type OptimiseSettings } from './optimise';

export type ImageStoreSettings = ImageNaming & OptimiseSettings;

/** A plugin's uploader: a URL for the image, or nothing to pass it on. */
export interface ImageUploader {
  /** The id a plugin registered it under. */
  id?: string;
  name?: string;
  upload(file: File, context: { name: string; docPath: string }): Promise<string | null | undefined | void> | string | null | undefined | void;
}

export interface StoreTarget {
  workspace: Workspace | null;
  docPath: string;
  docName?: string;
  /** The note's own image folder (a template), when it names one. */
  copyTo?: string;
  sourceName?: string;
  allowRoot?: boolean;
  localOnly?: boolean;
}

export interface StoreEnv {
  settings: ImageStoreSettings;
  codec: ImageCodec | null;
  uploaders: readonly ImageUploader[];
  now?: () => Date;
  log?: (message: string, error: unknown) => void;
}

export async function dataUri(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:${blob.type || 'application/octet-stream'};base64,${btoa(binary)}`;
}

/** The first 4 bytes of the SHA-256 as 8 hex digits; null when hashing is unavailable. */
export async function shortHash(blob: Blob): Promise<string | null> {
  try {
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await blob.arrayBuffer()));
    return Array.from(digest.subarray(0, 4), (b) => b.toString(16).padStart(2, '0')).join('');
  } catch {
    return null;
  }
}

async function sameBytes(workspace: Workspace, path: string, bytes: Uint8Array): Promise<boolean> {
  const stored = await workspace.readBlob(path);
  if (!stored || stored.size !== bytes.length) return false;
  const other = new Uint8Array(await stored.arrayBuffer());
  return other.every((b, i) => b === bytes[i]);
}

const asFile = (blob: Blob, name: string) => (blob instanceof File ? blob : new File([blob], name, { type: blob.type }));

/** Stores the image for the note and answers its reference (relative path, uploader URL or data URI). */
export async function storeImageFor(image: Blob, target: StoreTarget, env: StoreEnv): Promise<string> {
  const log = env.log ?? ((message, error) => console.warn(message, error));
  const now = env.now?.() ?? new Date();
  const given = target.sourceName ?? (image instanceof File ? image.name : '');
  const sourceName = given ? safeFileName(given, '') : '';
  const file = await optimiseImage(asFile(image, sourceName || 'image.png'), env.settings, env.codec, log);

  if (!target.localOnly) {
    for (const uploader of env.uploaders) {
      try {
        const url = await uploader.upload(file, { name: file.name || 'image.png', docPath: target.docPath });
        if (typeof url === 'string' && url) return url;
      } catch (error) {
        log(`[images] uploader ${uploader.name ?? ''} failed`, error);
      }
    }
  }
  const workspace = target.workspace;
  if (!workspace || (!target.localOnly && env.settings.imageInsert === 'data-uri')) return dataUri(file);
  if (!workspace.writeBlob) throw new Error(`${workspace.name}: this workspace cannot store images`);

  const noteFolder = parentPath(target.docPath);
  const noteStem = splitName(target.docName ?? baseName(target.docPath)).stem;
  const folder = resolveImageFolder(folderTemplate(env.settings, target.copyTo), noteFolder, noteStem, now, target.allowRoot === true);
  const ext = imageExtension(file.name, file.type);
  const mode = env.settings.imageRename;
  const needsHash = mode === 'hash' || (mode === 'template' && env.settings.imageRenameTemplate.includes('{hash}'));
  const hash = needsHash ? await shortHash(file) : null;
  const stem = imageStem(env.settings, { sourceName, noteStem, now, hash });

  let path: string;
  if (mode === 'hash' && hash) {
    // Only equal bytes reuse a file: another image may share the 8-digit prefix.
    const bytes = new Uint8Array(await file.arrayBuffer());
    let reused: string | null = null;
    path = await freeImagePath(folder, stem, ext, async (candidate) => {
      if (!(await workspace.exists(candidate))) return false;
      if (await sameBytes(workspace, candidate, bytes)) reused = candidate;
      return reused === null;
    });
    if (reused) return relativeToNote(noteFolder, reused);
  } else {
    path = await freeImagePath(folder, stem, ext, (candidate) => workspace.exists(candidate));
  }
  await workspace.writeBlob(path, file);
  return relativeToNote(noteFolder, path);
}
