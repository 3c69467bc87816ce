// Word documents as the application offers them: the import command, and the methods the
// drop handler and the Word attachment viewer call (conversion, preview, system app).
import { convertDocxAttachment, importDocxBlob, importDocxPick, type DocxImportHost } from './import';
import {
  blockExternalDocxImages, officeActionButton, openPathInSystemApp, renderDocxPreview,
  type DocxPreviewOptions, type OfficeButtonOptions, type SystemAppHost,
} from './preview';

export interface WordDocuments {
  importDocxPick(): Promise<void>;
  importDocxBlob(blob: Blob, fileName: string, targetFolder?: string): Promise<string | null>;
  convertDocxAttachment(attachmentPath: string): Promise<string | null>;
  renderDocxPreview(container: HTMLElement, blob: Blob, options?: DocxPreviewOptions): Promise<boolean>;
  blockExternalDocxImages(root: HTMLElement): number;
  openPathInSystemApp(path: string, silent?: boolean): Promise<boolean>;
  officeActionButton(options: OfficeButtonOptions): HTMLButtonElement | null;
}

export interface WordDocumentsHost extends DocxImportHost, SystemAppHost {
  document: Document;
  openExternal(url: string): unknown;
}

interface ActionRegistry {
  setAction(id: string, run: () => unknown): boolean;
}

export function installWordDocuments(
  registry: ActionRegistry,
  host: WordDocumentsHost,
  choose: (accept: string, multiple: boolean) => Promise<File[]>,
): WordDocuments {
  const word = wordDocuments(host, choose);
  registry.setAction('file.importDocx', () => word.importDocxPick());
  return word;
}

/** The Word operations over their host (the import command is bound by `installWordDocuments`). */
export function wordDocuments(host: WordDocumentsHost, choose: (accept: string, multiple: boolean) => Promise<File[]>): WordDocuments {
  return {
    importDocxPick: () => importDocxPick(host, choose),
    importDocxBlob: (blob, fileName, targetFolder) => importDocxBlob(host, blob, fileName, targetFolder),
    convertDocxAttachment: (path) => convertDocxAttachment(host, path),
    renderDocxPreview: (container, blob, options = {}) => renderDocxPreview(container, blob, { openExternal: (url) => host.openExternal(url), ...options }),
    blockExternalDocxImages,
    openPathInSystemApp: (path, silent) => openPathInSystemApp(host, path, silent),
    officeActionButton: (options) => officeActionButton(host.document, options),
  };
}
