// The export, print, Word, long-image and site operations as members of the application
// object, over the export actions and the Word documents.
import type { EditorState } from '@codemirror/state';
import type { OpenDocument } from '../documents';
import type { Preferences } from '../prefs';
import type { ThemeMode, ThemeRecord } from '../themes';
import type { ExportActions } from './actions';
import { exportStyleSettings, themeColorOverrideCss } from './context';
import type { WordDocuments } from './docx/install';
import type { DocxPreviewOptions, OfficeButtonOptions } from './docx/preview';
import { selectionImageRange } from './image';
import type { LongImageOptions, LongImageResult } from './image/long-image';
import type { PrintMode } from './pdf/dialog';
import type { PageSpec } from './pdf/spec';

export interface ExportMemberParts {
  prefs(): Preferences;
  /** The active editor's state, when a note is shown. */
  editorState(): EditorState | null;
  /** The active note's name for captions ("Velk" stands in when null). */
  noteName(): string | null;
  /** Runs an application command (the copy commands). */
  run(id: string): boolean;
  /** Opens a workspace file with the system's default application (desktop program only). */
  openPathInSystemApp(workspaceId: string, path: string, options?: { silent?: boolean }): Promise<boolean>;
}

function activeState(parts: ExportMemberParts): EditorState {
  const state = parts.editorState();
  if (!state) throw new Error('no note is shown');
  return state;
}

export function exportMembers(actions: ExportActions, word: WordDocuments, parts: ExportMemberParts) {
  // The methods export the way the commands do: refused (null) while a plugin view is shown.
  const documentExport = <T>(run: () => Promise<T>): Promise<T | null> => (actions.canExportDocument() ? run() : Promise.resolve(null));
  return {
    exportContext: (forPdf = false, doc?: OpenDocument | null, mode?: ThemeMode) => actions.exportContext(forPdf, doc, mode),
    exportStyleSettings: (theme: ThemeRecord, mode: ThemeMode) => exportStyleSettings(theme, mode, parts.prefs()),
    themeColorOverrideCss: (themeId: string, mode: ThemeMode) => themeColorOverrideCss(parts.prefs(), themeId, mode),
    exportMode: () => actions.exportMode(),
    canExportDocument: () => actions.canExportDocument(),
    buildHtml: (withStyles = true) => actions.buildHtml(withStyles),
    exportHtml: (withStyles = true) => documentExport(() => actions.exportHtml(withStyles)),
    exportMarkdown: () => documentExport(() => actions.exportMarkdown()),
    copyHtml: () => parts.run('export.copyHtml'),
    copyMarkdown: () => parts.run('edit.copyMarkdown'),
    exportWorkspaceBackup: () => actions.exportWorkspaceBackup(),
    openPrintDialog: (mode: PrintMode) => (mode === 'pdf' ? documentExport(() => actions.openPrintDialog(mode)) : actions.openPrintDialog(mode)),
    pagedSpec: () => actions.pagedSpec(),
    pdfChrome: () => actions.pdfChrome(),
    pdfYaml: () => actions.pdfYaml(),
    templateVars: () => actions.templateVars(),
    print: (spec: PageSpec) => actions.print(spec),
    exportPdf: (spec: PageSpec) => documentExport(() => actions.exportPdf(spec)),
    exportPdfTo: (path: string, spec: PageSpec) => actions.exportPdfTo(path, spec),
    openPdfAfterExport: (path: string) => actions.openPdfAfterExport(path),
    openDocxExportDialog: () => documentExport(() => actions.openDocxExportDialog()),
    exportDocx: () => documentExport(() => actions.exportDocx()),
    buildDocxBlob: () => actions.buildDocxBlob(),
    importDocxPick: () => word.importDocxPick(),
    importDocxBlob: (blob: Blob, fileName: string, targetFolder: string) => word.importDocxBlob(blob, fileName, targetFolder),
    convertDocxAttachment: (doc: OpenDocument) => {
      const location = doc.location;
      if (location.kind !== 'attachment') throw new Error(`${doc.name} is not an attachment`);
      return word.convertDocxAttachment(location.path);
    },
    renderDocxPreview: (container: HTMLElement, blob: Blob, options?: DocxPreviewOptions) => word.renderDocxPreview(container, blob, options),
    blockExternalDocxImages: (root: HTMLElement) => word.blockExternalDocxImages(root),
    officeActionButton: (options: OfficeButtonOptions) => word.officeActionButton(options),
    /** Opens an attachment document with the system's default application. */
    openAttachmentInSystemApp: (doc: OpenDocument, options?: { silent?: boolean }) => {
      const location = doc.location;
      if (location.kind !== 'attachment') throw new Error(`${doc.name} is not an attachment`);
      return parts.openPathInSystemApp(location.workspaceId, location.path, options);
    },
    buildLongImage: (options: LongImageOptions) => actions.images.buildLongImage(options),
    saveLongImageResult: (result: LongImageResult, suffix?: string) => actions.images.saveLongImageResult(result, suffix),
    exportLongImage: (options: LongImageOptions) => documentExport(() => actions.images.exportLongImage(options)),
    openLongImageDialog: () => documentExport(() => actions.images.openLongImageDialog()),
    /** The selection of the active note as a shareable image card (nothing without a selection). */
    copySelectionImage: () => actions.images.copySelectionImage(activeState(parts), parts.noteName()),
    selectionImageRange: (state?: EditorState) => selectionImageRange(state ?? activeState(parts)),
    publishSite: () => actions.publishSite(),
    publishSiteFiles: () => actions.publishSiteFiles(),
  };
}
