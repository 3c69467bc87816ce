// Saving a diagram image: in the desktop shell the file goes into the user's
// download folder under a name that is not taken yet (an existing file is
// never overwritten); in a browser the browser's own download takes it.

import { downloadDir, invoke, isNativeShell } from '../../platform';
import { nativeFiles } from '../../platform/files';
import { saveFile } from '../../ui/files';

/** `name` or, when taken, `name (2)`, `name (3)`, … before the extension. */
export async function freeName(name: string, taken: (candidate: string) => Promise<boolean>): Promise<string> {
  const dot = name.lastIndexOf('.');
  const base = dot > 0 ? name.slice(0, dot) : name, ext = dot > 0 ? name.slice(dot) : '';
  for (let n = 1; n < 1000; n++) {
    const candidate = n === 1 ? name : `${base} (${n})${ext}`;
    if (!(await taken(candidate))) return candidate;
  }
  throw new Error(`No free file name for ${name}`);
}

/** Saves the image; answers the path written in the desktop shell, else null. */
export async function saveDiagramFile(blob: Blob, name: string): Promise<string | null> {
  if (!isNativeShell()) {
    saveFile(blob, name);
    return null;
  }
  const files = nativeFiles(invoke);
  const folder = await downloadDir();
  const pathOf = (file: string) => `${folder.replace(/\/+$/, '')}/${file}`;
  const file = await freeName(name, async (candidate) => {
    try {
      return (await files.stat(pathOf(candidate))) != null;
    } catch {
      return false;
    }
  });
  await files.writeBytes(pathOf(file), new Uint8Array(await blob.arrayBuffer()));
  return pathOf(file);
}
