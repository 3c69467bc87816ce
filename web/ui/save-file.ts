// The save helper every exported file goes through: the share sheet where sharing is
// preferred, the Android shell's export bridge, the desktop's save dialog and file
// write, else a browser download.
import { dialog, invoke as platformInvoke, isNativeShell } from '../platform';
import type { Invoke } from '../platform/commands';
import { nativeFiles } from '../platform/files';
import { saveFile } from './files';

/** The Android shell's export bridge, when the page runs inside it. */
export interface AndroidExportBridge {
  shareFile(name: string, type: string, base64: string): unknown;
}

export interface SaveTarget {
  /** The browser's share facility (feature-detected). */
  navigator?: Partial<Pick<Navigator, 'share' | 'canShare'>>;
  android?: AndroidExportBridge | null;
  /** Present in the desktop shell. */
  invoke?: Invoke;
  chooseSavePath?: (defaultPath: string) => Promise<string | null>;
  document?: Document;
}

export const DOWNLOAD_REVOKE_MS = 30_000;

function defaultTarget(): SaveTarget {
  const win = globalThis as { VelkAndroid?: AndroidExportBridge; navigator?: Navigator; document?: Document };
  return {
    navigator: win.navigator,
    android: win.VelkAndroid && typeof win.VelkAndroid.shareFile === 'function' ? win.VelkAndroid : null,
    invoke: isNativeShell() ? platformInvoke : undefined,
    chooseSavePath: (defaultPath) => dialog.save({ defaultPath }),
    document: win.document,
  };
}

function isAbort(error: unknown): boolean {
  return error instanceof Error && error.name === 'AbortError';
}

export async function base64Of(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/** A download through a hidden link; the object URL is revoked after 30 s. */
export function downloadBlob(blob: Blob, name: string, doc: Document): void {
  saveFile(blob, name, doc, DOWNLOAD_REVOKE_MS);
}

/**
 * Saves the blob under the name; answers the saved name or path, or null when the
 * user cancelled.
 */
export async function saveBlobAs(blob: Blob, name: string, preferShare = false, target: SaveTarget = defaultTarget()): Promise<string | null> {
  const nav = target.navigator;
  if (preferShare && nav?.share && nav.canShare && typeof File === 'function') {
    const file = new File([blob], name, { type: blob.type });
    if (nav.canShare({ files: [file] })) {
      try {
        await nav.share({ files: [file], title: name });
        return name;
      } catch (error) {
        if (isAbort(error)) return null;
        throw error;
      }
    }
  }
  if (target.android) {
    try {
      await target.android.shareFile(name, blob.type || 'application/octet-stream', await base64Of(blob));
      return name;
    } catch (error) {
      console.warn('[save] android share failed, falling back to download', error);
    }
  } else if (target.invoke) {
    try {
      const choose = target.chooseSavePath ?? ((defaultPath: string) => dialog.save({ defaultPath }));
      const path = await choose(name);
      if (!path) return null;
      await nativeFiles(target.invoke).writeBytes(path, new Uint8Array(await blob.arrayBuffer()));
      return path;
    } catch (error) {
      console.warn('[save] native save failed, falling back to browser download', error);
    }
  }
  downloadBlob(blob, name, target.document ?? document);
  return name;
}
