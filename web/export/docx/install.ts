// Word import as the application offers it: the import command, and the methods the
// drop handler and the Word attachment viewer call.
import { convertDocxAttachment, importDocxBlob, importDocxPick, type DocxImportHost } from './import';

export interface DocxImports {
  importDocxPick(): Promise<void>;
  importDocxBlob(blob: Blob, fileName: string, targetFolder?: string): Promise<string | null>;
  convertDocxAttachment(attachmentPath: string): Promise<string | null>;
}

interface ActionRegistry {
  setAction(id: string, run: () => unknown): boolean;
}

export function installDocxImport(
  registry: ActionRegistry,
  host: DocxImportHost,
  choose: (accept: string, multiple: boolean) => Promise<File[]>,
): DocxImports {
  const imports: DocxImports = {
    importDocxPick: () => importDocxPick(host, choose),
    importDocxBlob: (blob, fileName, targetFolder) => importDocxBlob(host, blob, fileName, targetFolder),
    convertDocxAttachment: (path) => convertDocxAttachment(host, path),
  };
  registry.setAction('file.importDocx', () => imports.importDocxPick());
  return imports;
}
