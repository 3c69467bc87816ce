// Images on the application object: storing for the active note or any note, inserting the
// reference into the editor, the plugin uploaders, and the image commands.
import type { EditorView } from '@codemirror/view';
import type { OpenDocument } from '../documents';
import { REFRESH_INDEXES_EVENT } from '../documents';
import { splitName } from '../fileops';
import { pairText, uiText } from '../i18n/texts';
import type { Preferences } from '../prefs';
import { chooseFiles } from '../ui/files';
import type { ToastOptions } from '../ui/toast';
import { baseName } from '../workspace';
import type { Workspace } from '../workspace';
import { appendImageMarkdown, insertImageAtCursor } from './insert';
import { canvasCodec, type ImageCodec } from './optimise';
import { dataUri, storeImageFor, type ImageUploader, type StoreTarget } from './store';
import { imageUrlDialog } from './url-dialog';
import { imageStemOf, pickImageDialog, workspaceImages } from './picker';

/** What the image operations need of the application object. */
export interface ImagesApp {
  readonly prefs: Preferences;
  readonly doc: OpenDocument | null;
  readonly view: EditorView | null;
  readonly docs: { workspaces: Map<string, Workspace> };
  readonly sidebar: { refresh(): void } | null;
  readonly metadata?: { getFileCache(path: string): { frontmatter?: Record<string, unknown> } | null | undefined };
  activeEditorPane(): { editor: { outlineRequested: boolean; focus(): void } } | null;
  readonly workspace: Workspace | null;
  toast(message: string, options?: ToastOptions): unknown;
  error(error: unknown): void;
  prompt(title: string, label: string, initial?: string): Promise<string | null>;
}

export interface CommandActions {
  setAction(id: string, run: () => unknown): boolean;
}

export const IMAGE_ACCEPT = 'image/*,.png,.jpg,.jpeg,.gif,.webp,.svg,.bmp,.avif,.tif,.tiff,.heic,.heif';

/** The note's own image folder, from the front-matter key the preference names. */
function perNoteFolder(app: ImagesApp, doc: OpenDocument): string | undefined {
  const key = app.prefs.imageFrontMatterKey.trim();
  if (!key || doc.location.kind !== 'workspace') return undefined;
  const value = app.metadata?.getFileCache(doc.location.path)?.frontmatter?.[key];
  return typeof value === 'string' && value.trim() ? value.trim() : undefined;
}

export interface ImageOperations {
  readonly uploaders: ImageUploader[];
  storeImage(file: Blob, sourceName?: string): Promise<string>;
  storeImageFor(file: Blob, target: StoreTarget): Promise<string>;
  insertImageAtCursor(url: string, alt?: string, inline?: boolean): boolean;
  appendImageMarkdown(url: string): boolean;
  insertLocalImage(): Promise<number>;
  insertImageDialog(): Promise<boolean>;
  pickLocalImageFiles(): Promise<File[]>;
  pickWorkspaceImage(initial?: string, multiple?: boolean, withSources?: boolean): Promise<string[]>;
  referenceWorkspaceImage(): Promise<number>;
}

export function installImages(app: ImagesApp, commands: CommandActions, doc: Document, codec: ImageCodec | null = canvasCodec(doc)): ImageOperations {
  const uploaders: ImageUploader[] = [];
  const win = doc.defaultView;
  let refreshTimer: ReturnType<typeof setTimeout> | null = null;
  // One refresh for a burst of stored images.
  const refreshSoon = () => {
    if (refreshTimer) clearTimeout(refreshTimer);
    refreshTimer = setTimeout(() => {
      refreshTimer = null;
      win?.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
      app.sidebar?.refresh();
    }, 60);
  };
  const env = () => ({ settings: app.prefs, codec, uploaders, log: (message: string, error: unknown) => console.warn(message, error) });
  const outline = () => app.activeEditorPane()?.editor.outlineRequested ?? false;
  const insertOptions = () => ({ linkFormat: app.prefs.linkFormat, outline: outline() });

  const ops: ImageOperations = {
    uploaders,
    async storeImage(file, sourceName) {
      const active = app.doc;
      const location = active?.location;
      const workspace = location?.kind === 'workspace' ? app.docs.workspaces.get(location.workspaceId) : undefined;
      if (!active || location?.kind !== 'workspace' || !workspace) {
        if (app.prefs.imageInsert !== 'data-uri') {
          app.toast(uiText('image.embedded', 'Save the document to a folder or the Library to keep images as separate files. This image was embedded in the document.'), { kind: 'info', timeout: 6000 });
        }
        return dataUri(file);
      }
      const folder = perNoteFolder(app, active);
      const reference = await storeImageFor(
        file,
        { workspace, docPath: location.path, docName: active.name, ...(folder ? { copyTo: folder } : {}), ...(sourceName !== undefined ? { sourceName } : {}) },
        env(),
      );
      if (!/^(data:|[a-z][a-z0-9+.-]*:\/\/)/i.test(reference)) refreshSoon();
      return reference;
    },
    async storeImageFor(file, target) {
      const reference = await storeImageFor(file, target, env());
      if (target.workspace && !/^(data:|[a-z][a-z0-9+.-]*:\/\/)/i.test(reference)) refreshSoon();
      return reference;
    },
    insertImageAtCursor(url, alt = '', inline = false) {
      const view = app.view;
      if (!view) return false;
      insertImageAtCursor(view, url, alt, inline, insertOptions());
      return true;
    },
    appendImageMarkdown(url) {
      const view = app.view;
      if (!view) return false;
      appendImageMarkdown(view, url, insertOptions());
      return true;
    },
    async insertLocalImage() {
      if (!app.doc) {
        app.toast(uiText('drop.noDocument', 'Open a document first, then drag images into the editor.'), { kind: 'info' });
        return 0;
      }
      if (!app.view) {
        app.toast(uiText('drop.imageOnly', 'Drag images into the editor to insert them.'), { kind: 'info' });
        return 0;
      }
      const files = await chooseFiles(IMAGE_ACCEPT, true, undefined, doc);
      let inserted = 0;
      for (const file of files) {
        try {
          const reference = await ops.storeImage(file, file.name);
          if (ops.insertImageAtCursor(reference, splitName(baseName(file.name)).stem)) inserted++;
        } catch (error) {
          app.error(error);
        }
      }
      if (inserted) app.activeEditorPane()?.editor.focus();
      return inserted;
    },
    async insertImageDialog() {
      if (!app.view) {
        app.toast(uiText('drop.noDocument', 'Open a document first, then drag images into the editor.'), { kind: 'info' });
        return false;
      }
      const answer = await imageUrlDialog(doc, {
        chooseFile: async () => {
          const [file] = await chooseFiles(IMAGE_ACCEPT, false, undefined, doc);
          return file ? ops.storeImage(file, file.name) : null;
        },
      });
      if (!answer) return false;
      ops.insertImageAtCursor(answer.url, answer.alt);
      app.activeEditorPane()?.editor.focus();
      return true;
    },
    pickLocalImageFiles: () => chooseFiles(IMAGE_ACCEPT, true, undefined, doc),
    async pickWorkspaceImage(initial = '', multiple = false, withSources = false) {
      const location = app.doc?.location;
      const workspace = (location && 'workspaceId' in location ? app.docs.workspaces.get(location.workspaceId) : null) ?? app.workspace;
      const images = workspace ? workspaceImages(await workspace.tree()) : [];
      const storeAll = async (files: readonly File[]) => {
        const references: string[] = [];
        for (const file of files) {
          try {
            references.push(await ops.storeImage(file, file.name));
          } catch (error) {
            app.error(error);
          }
        }
        return references;
      };
      if (!images.length && !withSources) {
        app.toast(uiText('gallery.pickImageNone', 'No images in this workspace; choose one from your computer.'), { kind: 'info' });
        return storeAll(await ops.pickLocalImageFiles());
      }
      const result = await pickImageDialog(
        { document: doc, thumbnail: async (path) => {
          const blob = await workspace?.readBlob(path).catch(() => null);
          return blob ? URL.createObjectURL(blob) : null;
        } },
        images,
        { initial, multiple, withSources },
      );
      if (!result) return [];
      if ('images' in result) return result.images.map((image) => image.reference);
      if (result.source === 'computer') return storeAll(await ops.pickLocalImageFiles());
      if (result.source === 'url') {
        const url = await app.prompt(pairText('网络图片', 'Web image'), pairText('图片地址或路径', 'Image address or path'));
        return url?.trim() ? [url.trim()] : [];
      }
      try {
        const files: File[] = [];
        for (const item of await navigator.clipboard.read()) {
          const type = item.types.find((t) => t.startsWith('image/'));
          if (type) files.push(new File([await item.getType(type)], `image.${type.slice(6).replace('jpeg', 'jpg')}`, { type }));
        }
        if (!files.length) app.toast(pairText('剪贴板里没有图片。', 'There is no image on the clipboard.'), { kind: 'info' });
        return storeAll(files);
      } catch {
        app.toast(pairText('读取剪贴板失败，请检查剪贴板权限。', 'Could not read the clipboard; check the clipboard permission.'), { kind: 'error' });
        return [];
      }
    },
    async referenceWorkspaceImage() {
      if (!app.view) {
        app.toast(uiText('drop.noDocument', 'Open a document first, then drag images into the editor.'), { kind: 'info' });
        return 0;
      }
      const references = await ops.pickWorkspaceImage('', false, false);
      const [reference] = references;
      if (!reference) return 0;
      ops.insertImageAtCursor(reference, imageStemOf(reference));
      app.activeEditorPane()?.editor.focus();
      return 1;
    },
  };
  commands.setAction('fmt.imageRef', () => ops.referenceWorkspaceImage().catch((error) => app.error(error)));
  commands.setAction('fmt.imageLocal', () => ops.insertLocalImage().catch((error) => app.error(error)));
  commands.setAction('fmt.image', () => ops.insertImageDialog().catch((error) => app.error(error)));
  return ops;
}
