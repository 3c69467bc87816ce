// Publishing the workspace as a static site into a folder the user picks. The folder is
// written through the browser's directory picker; where the web view has none (the Linux
// desktop shell) publishing only says that it is not supported.
import { pairText, uiText } from '../../i18n/texts';
import type { ToastOptions } from '../../ui/toast';
import type { Workspace } from '../../workspace';
import { collectFiles } from '../backup';
import { confinedWorkspace, outsideNotice, splitOutside } from '../confine';
import type { ExportContext, ImageResolver } from '../context';
import { PRODUCT_SITE } from '../html';
import { workspaceImageResolver } from '../images';
import { generateStaticSite, type SiteNote } from './generator';
import { isNotePath } from './notes';

export const PUBLISH_UNSUPPORTED = '这个浏览器不支持写入文件夹，无法发布静态站。';
export const PUBLISH_DONE = {
  zh: '已生成 {n} 个文件，把整个文件夹上传到任意静态托管即可。',
  en: 'Generated {n} files. Upload the whole folder to any static host.',
};
export const PUBLISH_PICKER_ID = 'velk-publish';

/** The part of a File System Access directory handle the publisher writes through. */
export interface DirectoryHandle {
  getDirectoryHandle(name: string, options?: { create?: boolean }): Promise<DirectoryHandle>;
  getFileHandle(name: string, options?: { create?: boolean }): Promise<{ createWritable(): Promise<{ write(data: string): Promise<void>; close(): Promise<void> }> }>;
}

export type DirectoryPicker = (options: { id: string; mode: 'readwrite' }) => Promise<DirectoryHandle>;

export interface PublishHost {
  workspace(): Workspace | null;
  /** The export context in the given mode (styles, colours). */
  exportContext(mode: 'light' | 'dark'): ExportContext;
  toast(message: string, options?: ToastOptions): void;
  /** The browser's directory picker, when it has one. */
  picker?: DirectoryPicker | null;
  imageResolver?: (workspace: Workspace, notePath: string) => ImageResolver;
  now?(): Date;
}

function browserPicker(): DirectoryPicker | null {
  const picker = (globalThis as { showDirectoryPicker?: unknown }).showDirectoryPicker;
  return typeof picker === 'function' ? (options) => (picker as DirectoryPicker).call(globalThis, options) : null;
}

function isAbort(error: unknown): boolean {
  return error instanceof Error && error.name === 'AbortError' || (error as { name?: string } | null)?.name === 'AbortError';
}

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Every note of the workspace rendered into the site's files. */
export async function publishSiteFiles(host: PublishHost): Promise<Map<string, string>> {
  const workspace = host.workspace();
  if (!workspace) throw new Error(pairText('没有打开的工作区。', 'No workspace is open.'));
  const notes: SiteNote[] = [];
  const { inside, outside } = await splitOutside(workspace, (await collectFiles(workspace)).filter(isNotePath));
  const left = new Set(outside);
  // Images are read through the same guard: a linked picture stays out of the pages too.
  const confined = confinedWorkspace(workspace, left);
  for (const path of inside) {
    try {
      notes.push({ path, name: path.replace(/^.*\//, ''), markdown: await workspace.readText(path) });
    } catch (error) {
      console.warn('[publish] note left out', path, error);
    }
  }
  const light = host.exportContext('light');
  const dark = light.darkCss ? host.exportContext('dark') : null;
  const resolver = host.imageResolver ?? workspaceImageResolver;
  const files = await generateStaticSite(notes, {
    siteTitle: workspace.name?.trim() || 'Velk',
    lightCss: light.css,
    darkCss: dark?.css,
    lightBg: light.lightBg,
    lightText: light.lightText,
    darkBg: light.darkBg,
    darkText: light.darkText,
    resolveImage: (src, notePath) => resolver(confined, notePath)(src),
    embedImages: true,
    footerLinks: [{ label: 'Made with Velk', href: PRODUCT_SITE }],
    headingNumbers: light.headingNumbers,
    now: host.now?.(),
  });
  if (left.size) host.toast(outsideNotice([...left]), { kind: 'warning', timeout: 12_000 });
  return files;
}

async function writeFile(root: DirectoryHandle, path: string, content: string): Promise<void> {
  const parts = path.split('/');
  if (parts.some((part) => !part || part === '.' || part === '..')) throw new Error(`${path}: invalid path`);
  let folder = root;
  for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part, { create: true });
  const file = await folder.getFileHandle(parts[parts.length - 1]!, { create: true });
  const writable = await file.createWritable();
  await writable.write(content);
  await writable.close();
}

/** Asks for a folder and writes the site into it; every outcome is told by a toast. */
export async function publishSite(host: PublishHost): Promise<number | null> {
  const picker = host.picker === undefined ? browserPicker() : host.picker;
  if (!picker) {
    host.toast(uiText('publish.unsupported', PUBLISH_UNSUPPORTED), { kind: 'error' });
    return null;
  }
  let folder: DirectoryHandle;
  try {
    folder = await picker({ id: PUBLISH_PICKER_ID, mode: 'readwrite' });
  } catch (error) {
    if (isAbort(error)) return null;
    host.toast(message(error), { kind: 'error' });
    return null;
  }
  try {
    const files = await publishSiteFiles(host);
    for (const [path, content] of files) await writeFile(folder, path, content);
    host.toast(pairText(PUBLISH_DONE).replace('{n}', String(files.size)), { kind: 'success', timeout: 10_000 });
    return files.size;
  } catch (error) {
    console.error('[publish]', error);
    host.toast(message(error), { kind: 'error' });
    return null;
  }
}
