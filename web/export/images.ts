// The image step's resolver of exports.
import { bareNameFallbacks, directImageUrl, imageCandidates, typedImage, type ImageOwner } from '../editor';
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

/**
 * Answers image references of an exported note the way the editor finds them (the note's
 * folder, the front matter's root URL, the assets folders), as `data:` URLs; addresses with
 * a scheme are answered as they are.
 */
export function workspaceImageResolver(workspace: Workspace | null, notePath: string, noteText = ''): ImageResolver {
  return async (src) => {
    if (/^[a-z][a-z0-9+.-]*:/i.test(src)) return src;
    const direct = directImageUrl(src);
    if (direct) return direct;
    if (!workspace) return null;
    const owner: ImageOwner = { kind: 'workspace', workspace, path: notePath, text: noteText };
    for (const file of [...imageCandidates(src, owner), ...bareNameFallbacks(src, owner)]) {
      if ('disk' in file) continue;
      const blob = await file.workspace.readBlob(file.path).catch(() => null);
      if (blob) return blobToDataUrl(typedImage(blob, file.path));
    }
    return null;
  };
}
