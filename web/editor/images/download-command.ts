// The "download the remote images of this note" command: its preconditions, the fetch
// (native on the desktop, plain HTTP elsewhere), storing through the note's image folder,
// one rewrite of the note, saving, and the notices.
import type { EditorView } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import type { Workspace } from '../../workspace';
import { downloadRemoteImages, findRemoteImages, replaceRemoteReferences, type FetchedImage } from './remote-images';

export interface RemoteNoteTarget {
  workspace: Workspace;
  docPath: string;
  docName: string;
  /** The note's own image folder named in its front matter. */
  copyTo?: string;
}

export interface DownloadCommandHost {
  hasDocument(): boolean;
  /** The editor of the active note; null outside the editor view. */
  view(): EditorView | null;
  /** The note's place: null when it is not in a workspace, 'missing' when its workspace is gone. */
  target(): RemoteNoteTarget | 'missing' | null;
  fetch(url: string): Promise<FetchedImage>;
  /** Stores one image for the note and answers the reference to write. */
  store(file: File, target: RemoteNoteTarget): Promise<string>;
  /** Saves the note; false when it was not saved. */
  save(): Promise<boolean>;
  /** Index refresh and file tree after new files. */
  refresh(): void;
  notify(message: string, kind: 'info' | 'error' | 'success', timeout?: number): void;
}

/** Whether a note's text has a remote image outside code (cheap refusal first). */
export function hasRemoteImages(text: string): boolean {
  return /https?:\/\//i.test(text) && findRemoteImages(text).length > 0;
}

export async function downloadRemoteImagesCommand(host: DownloadCommandHost): Promise<boolean> {
  if (!host.hasDocument()) {
    host.notify(pairText('先打开一篇文档。', 'Open a document first.'), 'info');
    return false;
  }
  const view = host.view();
  if (!view) {
    host.notify(pairText('请在编辑视图中使用。', 'Use this in the editor view.'), 'info');
    return false;
  }
  const target = host.target();
  if (target === null) {
    host.notify(pairText('这篇文档还没有保存到工作区，无法确定附件目录。', 'Save this document to a workspace first so the attachment folder can be resolved.'), 'info');
    return false;
  }
  if (target === 'missing') {
    host.notify(pairText('找不到当前工作区。', 'Could not resolve the current workspace.'), 'error');
    return false;
  }
  const result = await downloadRemoteImages(view.state.doc.toString(), {
    fetch: (url) => host.fetch(url),
    store: (name, bytes, type) => host.store(new File([new Uint8Array(bytes)], name, { type }), target),
    notify: (message, kind) => host.notify(message, kind),
  });
  if (!result) return false;
  // The note may have changed while the images were fetched: rewrite what it holds now.
  const changes = replaceRemoteReferences(findRemoteImages(view.state.doc.toString()), result.references);
  if (changes.length) view.dispatch({ changes, userEvent: 'input.image' });
  host.refresh();
  const saved = await host.save().catch(() => false);
  if (!saved) {
    const n = result.stored;
    host.notify(pairText(`已下载 ${n} 张图片，但文档保存失败。`, `Downloaded ${n} images, but the document could not be saved.`), 'error');
    return false;
  }
  const counts = `${result.stored}/${result.distinct}`;
  host.notify(pairText(`已下载 ${counts} 张图片到 附件目录`, `Downloaded ${counts} images into the attachment folder`), 'success', 6000);
  return true;
}

/** Plain HTTP for builds without the native command: a non-OK status is an error. */
export async function httpFetchImage(url: string, fetchFn: typeof fetch = fetch): Promise<FetchedImage> {
  const response = await fetchFn(url, { referrerPolicy: 'no-referrer' });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return { bytes: new Uint8Array(await response.arrayBuffer()), type: response.headers.get('content-type') ?? '' };
}
