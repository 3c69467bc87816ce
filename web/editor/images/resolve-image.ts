// Turns an image reference of the shown document into an address the page can show: remote
// and inline addresses as they are, local files read from the workspace (or the disk, for
// documents opened from outside one) and handed out as object URLs. URLs are cached per file
// and revoked together when the shown document changes.
import { baseName, extOf, IMAGE_MIME_TYPES, normalizeAbsPath, parentPath, resolveRelPath, stemOf } from '../../workspace';
import type { Workspace } from '../../workspace';
import { frontMatterYaml } from '../../markdown/frontmatter';

/** The document an image reference belongs to. */
export type ImageOwner =
  | { kind: 'workspace'; workspace: Workspace; path: string; text: string }
  | { kind: 'desktop'; path: string; text: string }
  | { kind: 'handle' | 'untitled'; text: string };

/** A file the resolver may read: in a workspace, or on the disk by absolute path. */
export type ImageFile = { workspace: Workspace; path: string } | { disk: string };

export interface ImageSources {
  readDisk(path: string): Promise<Blob | null>;
  /** The link index's answer for a reference by name, the owner's workspace first. */
  findByName(reference: string, owner: ImageOwner): ImageFile | null;
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
}

const PASSED = /^(?:https?|data|blob):/i;

/** An address used as it is, or null for a reference to a file. */
export function directImageUrl(reference: string): string | null {
  const ref = reference.trim();
  if (PASSED.test(ref)) return ref;
  if (ref.startsWith('//')) return `https:${ref}`;
  return null;
}

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The reference as a path: decoded, without `file://`, query and fragment. */
export function referencePath(reference: string): string {
  let ref = decode(reference.trim());
  ref = ref.replace(/^file:\/\//i, '');
  return ref.replace(/[?#].*$/, '');
}

/** The `typora-root-url` value of the document's front matter, or "". */
export function frontMatterRootUrl(text: string): string {
  const yaml = frontMatterYaml(text);
  if (yaml === null) return '';
  const m = /^typora-root-url[ \t]*:[ \t]*(.*?)[ \t]*\r?$/m.exec(yaml);
  return m ? m[1]!.replace(/^(["'])(.*)\1$/, '$2') : '';
}

const isBareName = (path: string) => !/[/\\]/.test(path);

function joinDisk(folder: string, path: string): string {
  return normalizeAbsPath(`${folder}/${path}`);
}

/** The files to try for a reference, in order (the index is asked after them). */
export function imageCandidates(reference: string, owner: ImageOwner): ImageFile[] {
  const path = referencePath(reference);
  if (!path) return [];
  const root = frontMatterRootUrl(owner.text);
  const rooted = root && path.startsWith('/');
  switch (owner.kind) {
    case 'desktop': {
      const folder = parentPath(owner.path);
      const docName = stemOf(baseName(owner.path));
      const out: ImageFile[] = [];
      if (rooted) out.push({ disk: joinDisk(root.startsWith('/') ? root : joinDisk(folder, root), path) });
      else if (path.startsWith('/')) out.push({ disk: normalizeAbsPath(path) });
      else out.push({ disk: joinDisk(folder, path) });
      if (isBareName(path)) out.push({ disk: joinDisk(folder, `assets/${path}`) }, { disk: joinDisk(folder, `${docName}.assets/${path}`) });
      return out;
    }
    case 'workspace': {
      const folder = parentPath(owner.path);
      let joined: string | null;
      if (rooted) {
        const base = root.startsWith('/') ? resolveRelPath('', root) : resolveRelPath(folder, root);
        joined = base === null ? null : resolveRelPath(base, path);
      } else joined = resolveRelPath(path.startsWith('/') ? '' : folder, path);
      return joined ? [{ workspace: owner.workspace, path: joined }] : [];
    }
    default:
      return [];
  }
}

/** The files next to a workspace document tried after the index, for a bare image file name. */
export function bareNameFallbacks(reference: string, owner: ImageOwner): ImageFile[] {
  if (owner.kind !== 'workspace') return [];
  const path = referencePath(reference);
  if (!path || !isBareName(path) || !IMAGE_MIME_TYPES[extOf(path).toLowerCase()]) return [];
  const folder = parentPath(owner.path);
  const docName = stemOf(baseName(owner.path));
  return [path, `assets/${path}`, `${docName}.assets/${path}`]
    .map((p) => resolveRelPath(folder, p))
    .filter((p): p is string => p !== null)
    .map((p) => ({ workspace: owner.workspace, path: p }));
}

function fileKey(file: ImageFile): string {
  return 'disk' in file ? `disk\0${file.disk}` : `${file.workspace.id}\0${file.path}`;
}

function filePath(file: ImageFile): string {
  return 'disk' in file ? file.disk : file.path;
}

/** The blob typed by the file's extension when its own type is not an image type. */
export function typedImage(blob: Blob, path: string): Blob {
  if (blob.type.startsWith('image/')) return blob;
  const type = IMAGE_MIME_TYPES[extOf(path).toLowerCase()];
  return type ? new Blob([blob], { type }) : blob;
}

/**
 * Resolves image references to displayable URLs. Every read file becomes one object URL,
 * kept until `revokeAll` (the shown document changed or images changed on disk).
 */
export class ImageUrlCache {
  private readonly urls = new Map<string, Promise<string | null>>();
  private readonly made = new Set<string>();
  /** References that found no file since the last retry. */
  readonly missing = new Set<string>();
  private generation = 0;

  constructor(private readonly sources: ImageSources) {}

  resolve(reference: string, owner: ImageOwner): string | Promise<string | null> | null {
    const direct = directImageUrl(reference);
    if (direct) return direct;
    if (!referencePath(reference)) return null;
    return this.resolveFile(reference, owner);
  }

  /** The files to try for a reference, in the order they are tried. */
  private tries(reference: string, owner: ImageOwner): (() => ImageFile[])[] {
    return [
      () => imageCandidates(reference, owner),
      () => {
        const found = this.sources.findByName(referencePath(reference), owner);
        return found ? [found] : [];
      },
      () => bareNameFallbacks(reference, owner),
    ];
  }

  /** The file a local reference shows (the first that can be read); null for addresses and missing files. */
  async locate(reference: string, owner: ImageOwner): Promise<ImageFile | null> {
    if (directImageUrl(reference) || !referencePath(reference)) return null;
    for (const files of this.tries(reference, owner)) {
      for (const file of files()) if (await this.readBlob(file)) return file;
    }
    return null;
  }

  private async resolveFile(reference: string, owner: ImageOwner): Promise<string | null> {
    const generation = this.generation;
    for (const files of this.tries(reference, owner)) {
      for (const file of files()) {
        const url = await this.read(file);
        if (generation !== this.generation) return null;
        if (url) return url;
      }
    }
    this.missing.add(reference);
    return null;
  }

  private read(file: ImageFile): Promise<string | null> {
    const key = fileKey(file);
    const cached = this.urls.get(key);
    if (cached) return cached;
    const generation = this.generation;
    const loading = this.readBlob(file).then((blob) => {
      if (!blob) {
        // A missing file is asked again next time (it may be created meanwhile).
        if (this.urls.get(key) === loading) this.urls.delete(key);
        return null;
      }
      const url = this.sources.createObjectURL(typedImage(blob, filePath(file)));
      if (generation !== this.generation) {
        this.sources.revokeObjectURL(url);
        return null;
      }
      this.made.add(url);
      return url;
    });
    this.urls.set(key, loading);
    return loading;
  }

  private async readBlob(file: ImageFile): Promise<Blob | null> {
    try {
      return 'disk' in file ? await this.sources.readDisk(file.disk) : await file.workspace.readBlob(file.path);
    } catch {
      return null;
    }
  }

  /** Releases every URL handed out; answers still on their way are dropped. */
  revokeAll(): void {
    this.generation += 1;
    for (const url of this.made) this.sources.revokeObjectURL(url);
    this.made.clear();
    this.urls.clear();
    this.missing.clear();
  }
}

/**
 * Decides when missing images are tried again after the index changed: 400 ms later, and
 * only when something is missing and the missing set or the index revision moved since the
 * last retry.
 */
export class MissingImageRetry {
  private lastKey = '';
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly missing: () => ReadonlySet<string>, private readonly retry: () => void, private readonly delayMs = 400) {}

  indexChanged(revision: number): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      const missing = [...this.missing()].sort();
      if (!missing.length) return;
      const key = `${revision}\0${missing.join('\0')}`;
      if (key === this.lastKey) return;
      this.lastKey = key;
      this.retry();
    }, this.delayMs);
  }

  dispose(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

const WATCHED = /\.(?:png|jpe?g|gif|webp|svg|bmp|avif|ico|pdf|docx?)$/i;

/** Whether a watcher report under `root` names images, PDF or Word files (so shown URLs are stale). */
export function changesImages(change: { root: string; paths: readonly string[] }, root: string | null): boolean {
  if (!root || normalizeAbsPath(change.root) !== normalizeAbsPath(root)) return false;
  return change.paths.some((path) => WATCHED.test(path));
}
