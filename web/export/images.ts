// The image step's resolver: a relative reference is read from the note's workspace
// (against the note's folder, or the workspace root for a leading "/") and answered as a
// `data:` URL; addresses with a scheme are answered as they are; anything else is left.
import { extOf, IMAGE_MIME_TYPES, parentPath, resolveRelPath } from '../workspace/paths';
import type { Workspace } from '../workspace/types';
import type { ImageResolver } from './context';

export function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('unreadable image'));
    reader.readAsDataURL(blob);
  });
}

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function workspaceImageResolver(workspace: Workspace | null, notePath: string): ImageResolver {
  return async (src) => {
    if (/^[a-z][a-z0-9+.-]*:/i.test(src) || src.startsWith('//')) return src;
    if (!workspace) return null;
    const reference = decoded(src.replace(/[?#].*$/, ''));
    const path = reference.startsWith('/') ? resolveRelPath('', reference) : resolveRelPath(parentPath(notePath), reference);
    if (!path) return null;
    const blob = await workspace.readBlob(path);
    if (!blob) return null;
    // Desktop reads carry no type; the extension names it so the page can show the image.
    const type = IMAGE_MIME_TYPES[extOf(path).toLowerCase()];
    return blobToDataUrl(type && blob.type !== type ? new Blob([blob], { type }) : blob);
  };
}
