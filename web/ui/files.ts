// Files in and out through the browser's own means: the file picker, downloads, and
// addresses opened in the system's browser.
import { isNativeShell, openUrl } from '../platform';

/** Lets the user pick files; an empty list when cancelled. */
export function chooseFiles(accept = '', multiple = false, capture?: string, doc: Document = document): Promise<File[]> {
  return new Promise((resolve) => {
    const input = doc.createElement('input');
    input.type = 'file';
    input.hidden = true;
    if (accept) input.accept = accept;
    input.multiple = multiple;
    if (capture) input.setAttribute('capture', capture);
    let done = false;
    const win = doc.defaultView;
    const finish = (files: File[]) => {
      if (done) return;
      done = true;
      win?.removeEventListener('focus', onFocus);
      input.remove();
      resolve(files);
    };
    // Browsers without the cancel event: the window gets the focus back without a change.
    const onFocus = () => setTimeout(() => finish(Array.from(input.files ?? [])), 1000);
    input.addEventListener('change', () => finish(Array.from(input.files ?? [])));
    input.addEventListener('cancel', () => finish([]));
    doc.body.append(input);
    setTimeout(() => win?.addEventListener('focus', onFocus), 0);
    input.click();
  });
}

export type SaveData = Blob | string | ArrayBuffer | Uint8Array;

/** Offers the data as a download under the given name; the object URL is revoked after `revokeMs`. */
export function saveFile(data: SaveData, name: string, doc: Document = document, revokeMs = 60_000): void {
  const blob = data instanceof Blob ? data : new Blob([data as BlobPart]);
  const url = URL.createObjectURL(blob);
  const link = doc.createElement('a');
  link.href = url;
  link.download = name;
  link.rel = 'noopener';
  link.hidden = true;
  doc.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), revokeMs);
}

const OUTSIDE_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:', 'velk:'];

/** True for the schemes the program hands to other applications. */
export function isOpenableOutside(address: string): boolean {
  try {
    return OUTSIDE_SCHEMES.includes(new URL(address).protocol);
  } catch {
    return false;
  }
}

/**
 * Opens an address in the system's browser (or its mail or phone handler). Other schemes
 * are refused. In the desktop shell the framework's opener is used; where it is missing,
 * a new-window request, which the shell hands to the system as well.
 */
export async function openExternalUrl(address: string, win: Window = window): Promise<boolean> {
  if (!isOpenableOutside(address)) {
    console.warn('[velk] refused to open', address);
    return false;
  }
  if (isNativeShell()) {
    try {
      await openUrl(address);
      return true;
    } catch {
      // fall through to the new-window request
    }
  }
  win.open(address, '_blank', 'noopener,noreferrer');
  return true;
}
