// Saving a diagram image: in the desktop shell the file goes into the user's
// download folder under a name that is not taken yet (an existing file is
// never overwritten); in a browser the browser's own download takes it.

import { invoke, isNativeShell } from '../../platform';
import { saveFile } from '../../shell/files';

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
  const folder = await invoke<string>('plugin:path|resolve_directory', { directory: 'download' });
  const pathOf = (file: string) => `${folder.replace(/\/+$/, '')}/${file}`;
  const file = await freeName(name, async (candidate) => {
    try {
      return (await invoke('stat_file', { path: pathOf(candidate) })) != null;
    } catch {
      return false;
    }
  });
  const bytes = Array.from(new Uint8Array(await blob.arrayBuffer()));
  await invoke('write_file_bytes', { path: pathOf(file), bytes });
  return pathOf(file);
}
