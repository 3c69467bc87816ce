// Attaching files to a note: files inside the workspace are linked by path, outside files are
// copied into the attachment folder or linked by file URL, and the links go into the editor.
import { baseName, parentPath } from '../workspace';
import type { Workspace } from '../workspace';
import { relativeToNote, safeFileName } from './naming';

export const ATTACHABLE_EXTENSIONS = [
  'pdf', 'doc', 'docx', 'docm', 'rtf', 'odt', 'xls', 'xlsx', 'xlsm', 'xlsb', 'csv', 'tsv', 'ods', 'ppt', 'pptx', 'pptm', 'odp',
  'html', 'htm', 'txt', 'md', 'markdown', 'mp3', 'wav', 'm4a', 'flac', 'ogg', 'aac', 'mp4', 'mov', 'webm', 'mkv', 'avi',
] as const;
const ATTACHABLE = new Set<string>(ATTACHABLE_EXTENSIONS);

export const extensionOf = (name: string) => {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
};
export const isAttachable = (name: string) => ATTACHABLE.has(extensionOf(name));

/** "[name](file:///path)" with "]" escaped in the text and each path segment URL-encoded. */
export function fileUrlLink(path: string): string {
  const name = baseName(path.replace(/\\/g, '/'));
  const segments = path.replace(/\\/g, '/').replace(/^\/+/, '').split('/').map(encodeURIComponent);
  return `[${name.replace(/\]/g, '\\]')}](file:///${segments.join('/')})`;
}

export type OutsideChoice = 'copy' | 'link';

export interface AttachHost {
  workspace: Workspace;
  /** The note's workspace path. */
  docPath: string;
  /** The attachment folder (workspace path). */
  folder: string;
  /** The workspace path of an absolute path inside the workspace root, else null. */
  insideWorkspace(absolute: string): string | null;
  readOutside(absolute: string): Promise<Blob>;
  /** Copies an outside file to a free workspace path without reading it into the page. */
  copyOutside?(absolute: string, path: string): Promise<void>;
  /** Names of files the index already knows, with how many files have each. */
  knownNames(): Map<string, number>;
  /** Asked once per call for outside files when the setting is "ask"; null cancels. */
  askOutside(): Promise<OutsideChoice | null>;
  setting: string;
  uniquePath(folder: string, name: string): Promise<string>;
  error(error: unknown): void;
}

/** The link texts for the paths or files; null when the user cancelled. Failures are reported and skipped. */
export async function attachmentLinks(host: AttachHost, input: { paths?: readonly string[]; files?: readonly File[] }): Promise<string[] | null> {
  const noteFolder = parentPath(host.docPath);
  const used = new Set<string>();
  const known = host.knownNames();
  const wiki = (path: string, isNew: boolean) => {
    const name = baseName(path);
    const count = known.get(name) ?? 0;
    const unique = !used.has(name) && (isNew ? count === 0 : count <= 1);
    used.add(name);
    return unique ? `[[${name}]]` : `[[${relativeToNote(noteFolder, path)}]]`;
  };
  const links: string[] = [];
  let choice: OutsideChoice | null = host.setting === 'copy' || host.setting === 'link' ? host.setting : null;
  let folderReady = false;
  const store = async (name: string, write: (path: string) => Promise<void>) => {
    if (!folderReady && host.workspace.createFolder && !(await host.workspace.exists(host.folder))) await host.workspace.createFolder(host.folder);
    folderReady = true;
    const path = await host.uniquePath(host.folder, name);
    await write(path);
    return path;
  };
  const writeBlob = (blob: Blob | (() => Promise<Blob>)) => async (path: string) => {
    if (!host.workspace.writeBlob) throw new Error(`${host.workspace.name}: this workspace cannot store files`);
    await host.workspace.writeBlob(path, typeof blob === 'function' ? await blob() : blob);
  };
  for (const path of input.paths ?? []) {
    try {
      const inside = host.insideWorkspace(path);
      if (inside !== null) {
        links.push(wiki(inside, false));
        continue;
      }
      if (!isAttachable(path)) {
        links.push(fileUrlLink(path));
        continue;
      }
      if (!choice) {
        choice = await host.askOutside();
        if (!choice) return null;
      }
      if (choice === 'link') links.push(fileUrlLink(path));
      else {
        const copy = host.copyOutside;
        const write = copy ? (target: string) => copy(path, target) : writeBlob(() => host.readOutside(path));
        links.push(wiki(await store(safeFileName(baseName(path)), write), true));
      }
    } catch (error) {
      host.error(error);
    }
  }
  for (const file of input.files ?? []) {
    try {
      links.push(wiki(await store(safeFileName(file.name || 'file'), writeBlob(file)), true));
    } catch (error) {
      host.error(error);
    }
  }
  return links;
}

/** Where dropped links go: after the line's text on a new line, or in place on an empty line. */
export function dropInsertion(lineText: string, lineEnd: number, at: number, text: string): { from: number; insert: string } {
  return lineText.trim() ? { from: lineEnd, insert: `\n${text}` } : { from: at, insert: text };
}
