// The image step's resolver of exports.
import { bareNameFallbacks, directImageUrl, imageCandidates, referencePath, typedImage, type ImageFile, type ImageOwner } from '../editor';
import { isImagePath } from '../workspace';
import type { Workspace } from '../workspace';
import type { ImageResolver } from './context';

export function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('unreadable image'));
    reader.readAsDataURL(blob);
  });
}

/** A reference by name → the workspace path of the image the link index finds for it. */
export type ImageNameLookup = (reference: string, sourcePath: string) => string | null | undefined;

/**
 * Answers image references of an exported note the way the editor finds them (the note's
 * folder, the front matter's root URL, then the link index's workspace-wide lookup by name,
 * then the assets folders), as `data:` URLs; addresses with a scheme are answered as they are.
 */
export function workspaceImageResolver(workspace: Workspace | null, notePath: string, noteText = '', findByName?: ImageNameLookup): ImageResolver {
  return async (src) => {
    if (/^[a-z][a-z0-9+.-]*:/i.test(src)) return src;
    const direct = directImageUrl(src);
    if (direct) return direct;
    if (!workspace) return null;
    const owner: ImageOwner = { kind: 'workspace', workspace, path: notePath, text: noteText };
    const indexed = (): ImageFile[] => {
      const path = findByName?.(referencePath(src), notePath);
      return path && isImagePath(path) ? [{ workspace, path }] : [];
    };
    for (const files of [() => imageCandidates(src, owner), indexed, () => bareNameFallbacks(src, owner)]) {
      for (const file of files()) {
        if ('disk' in file) continue;
        const blob = await file.workspace.readBlob(file.path).catch(() => null);
        if (blob) return blobToDataUrl(typedImage(blob, file.path));
      }
    }
    return null;
  };
}
