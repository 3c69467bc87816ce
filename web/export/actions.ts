// The export commands of the application and the methods behind them.
import type { OpenDocument } from '../documents';
import type { Invoke } from '../platform/commands';
import { pairText } from '../i18n/texts';
import type { Preferences } from '../prefs';
import type { ToastHandle, ToastOptions } from '../ui/toast';
import type { ThemeMode, ThemeRecord } from '../themes';
import type { Workspace } from '../workspace';
import { exportWorkspaceBackup } from './backup';
import { buildExportContext, exportMode, exportTitle, fileNameFromTitle, frontMatterData, type ExportContext } from './context';
import { buildDocxBlob, openDocxExportDialog } from './docx/export';
import { docxLinkMode } from './docx/links';
import { buildHtmlDocument, buildHtmlParts, clipboardHtml } from './html';
import { workspaceImageResolver } from './images';
import { imageExportsFor, type ImageExports } from './image';
import { markdownExport } from './markdown';
import type { PublishHost } from './site/publish';
import { saveBlobAs } from '../ui/save-file';
import { openPrintDialog, type PrintMode } from './pdf/dialog';
import type { PaginatorFactory } from './pdf/paged';
import { PrintActions, type AndroidExportBridge, type PdfRoute, type PrintWindow } from './pdf/print';
import { frontMatterText, pagedSpec, pdfChrome, pdfYaml, templateVars, type ChromeNote, type PageSpec, type PdfChrome } from './pdf/spec';

export const PLUGIN_VIEW_REFUSAL = {
  zh: '当前是插件视图：请切回文档再导出；数据视图可用块上的「CSV」导出当前结果。',
  en: 'This is a plugin view. Switch back to a document to export, or use the CSV button on a data view.',
};

export interface ExportHost {
  doc(): OpenDocument | null;
  /** Writes the editor's text into its document. */
  stash(): void;
  /** The current workspace (for the backup). */
  workspace(): Workspace | null;
  workspaceById(id: string): Workspace | null;
  prefs(): Preferences;
  themes(): readonly ThemeRecord[];
  preferredMode(): ThemeMode;
  pluginViewShown(): boolean;
  toast(message: string, options?: ToastOptions): ToastHandle | void;
  document: Document;
  /** Sharing is preferred (iPhone and iPad). */
  preferShare: boolean;
  save?: (blob: Blob, name: string, preferShare: boolean) => Promise<string | null>;
  /** A wiki link target → the path of the note it names (the metadata's link resolution). */
  resolveLink?(target: string, sourcePath: string): string | null;
  /** Stores the preferences after the print dialog changed them. */
  savePrefs?(): void;
  /** How a PDF export is made on this platform (printing unless a native route exists). */
  pdfRoute?: PdfRoute;
  /** The Android shell's export bridge. */
  android?: AndroidExportBridge | null;
  /** Phones and tablets. */
  handheld?: boolean;
  /** The native command channel, in the desktop shell. */
  invoke?: Invoke;
  chooseSavePath?(defaultPath: string): Promise<string | null>;
  window?: PrintWindow;
  paginator?: PaginatorFactory;
}

export class ExportActions {
  private printing: PrintActions | null = null;

  readonly images: ImageExports;

  constructor(private readonly host: ExportHost) {
    this.images = imageExportsFor(this, host);
  }

  private get printer(): PrintActions {
    const host = this.host;
    this.printing ??= new PrintActions({
      document: host.document,
      window: host.window ?? (host.document.defaultView as unknown as PrintWindow),
      markdown: () => this.activeDoc().text,
      context: (forPdf) => this.exportContext(forPdf),
      htmlDocument: async () => {
        const { html, context } = await this.buildHtml(true);
        return { html, title: context.title };
      },
      toast: (message, options) => host.toast(message, options),
      openAfterExport: () => host.prefs().pdfOpenAfterExport === true,
      route: host.pdfRoute ?? 'print',
      android: host.android ?? null,
      invoke: host.invoke,
      chooseSavePath: host.chooseSavePath,
      paginator: host.paginator,
    });
    return this.printing;
  }

  private save(blob: Blob, name: string): Promise<string | null> {
    return (this.host.save ?? saveBlobAs)(blob, name, this.host.preferShare);
  }

  /** False (after saying why) while the main area shows a plugin view. */
  canExportDocument(): boolean {
    if (!this.host.pluginViewShown()) return true;
    this.host.toast(pairText(PLUGIN_VIEW_REFUSAL), { kind: 'error', timeout: 6000 });
    return false;
  }

  private activeDoc(): OpenDocument {
    this.host.stash();
    const doc = this.host.doc();
    if (!doc) throw new Error(pairText('没有打开的文档。', 'No document is open.'));
    return doc;
  }

  /** The active note's text, after storing the editor's text into it. */
  activeDocText(): string {
    return this.activeDoc().text;
  }

  exportMode(): ThemeMode {
    return exportMode(this.host.document, this.host.preferredMode());
  }

  exportContext(forPdf = false, doc: OpenDocument | null = this.host.doc(), mode: ThemeMode = this.exportMode()): ExportContext {
    const location = doc?.location;
    const inWorkspace = location?.kind === 'workspace' ? location : null;
    const workspace = inWorkspace ? this.host.workspaceById(inWorkspace.workspaceId) : null;
    const sourcePath = inWorkspace?.path ?? '';
    const resolveLink = this.linkResolverFor(workspace);
    return buildExportContext({
      note: { name: doc?.name ?? '', text: doc?.text ?? '', sourcePath },
      prefs: this.host.prefs(),
      themes: this.host.themes(),
      mode,
      forPdf,
      resolveImage: workspaceImageResolver(workspace, sourcePath, doc?.text ?? '', resolveLink),
      resolveLink,
      readNote: workspace ? (path) => workspace.readText(path).catch(() => null) : undefined,
    });
  }

  /** The link index's resolution, for a note of the workspace the index covers. */
  private linkResolverFor(workspace: Workspace | null): ((target: string, sourcePath: string) => string | null) | undefined {
    const resolve = this.host.resolveLink;
    if (!resolve || !workspace || this.host.workspace()?.id !== workspace.id) return undefined;
    return (target, sourcePath) => resolve.call(this.host, target, sourcePath);
  }

  async buildHtml(withStyles: boolean): Promise<{ html: string; context: ExportContext }> {
    const doc = this.activeDoc();
    const context = this.exportContext(false, doc);
    return { html: await buildHtmlDocument(doc.text, context, withStyles, { document: this.host.document }), context };
  }

  /** Copy as HTML: the text rendered with the active note's link resolution. */
  clipboardHtml(markdown: string): string {
    const doc = this.host.doc();
    const location = doc?.location;
    const inWorkspace = location?.kind === 'workspace' ? location : null;
    const workspace = inWorkspace ? this.host.workspaceById(inWorkspace.workspaceId) : null;
    return clipboardHtml(markdown, inWorkspace?.path ?? '', this.linkResolverFor(workspace), this.host.document);
  }

  async exportHtml(withStyles: boolean): Promise<string | null> {
    const doc = this.activeDoc();
    const context = this.exportContext(false, doc);
    // The file's parts go into the blob one after another; the whole text is never one string.
    const parts = await buildHtmlParts(doc.text, context, withStyles, { document: this.host.document });
    const blob = new Blob(parts, { type: 'text/html' });
    parts.length = 0;
    return this.save(blob, fileNameFromTitle(context.title, '.html'));
  }

  async exportMarkdown(): Promise<string | null> {
    const { blob, name } = markdownExport(this.activeDoc());
    return this.save(blob, name);
  }

  /** The Word export dialog; confirming stores the link mode and exports. */
  async openDocxExportDialog(): Promise<string | null> {
    const mode = await openDocxExportDialog(this.host.prefs().docxLinkMode, this.host.document);
    if (!mode) return null;
    this.host.prefs().docxLinkMode = mode;
    this.host.savePrefs?.();
    return this.exportDocx();
  }

  /** The active note as a .docx blob, with the title it is saved under. */
  async buildDocxBlob(): Promise<{ blob: Blob; title: string }> {
    const doc = this.activeDoc();
    const context = this.exportContext(false, doc);
    const location = doc.location;
    const workspace = location?.kind === 'workspace' ? this.host.workspaceById(location.workspaceId) : null;
    const blob = await buildDocxBlob({
      markdown: doc.text,
      title: context.title,
      sourcePath: context.sourcePath,
      linkMode: docxLinkMode(this.host.prefs().docxLinkMode),
      workspace,
      resolveImage: context.resolveImage,
      resolveLink: this.host.resolveLink ? (target, source) => this.host.resolveLink!(target, source) : undefined,
      ...(context.readNote ? { readNote: context.readNote } : {}),
    });
    return { blob, title: context.title };
  }

  async exportDocx(): Promise<string | null> {
    const { blob, title } = await this.buildDocxBlob();
    return this.save(blob, fileNameFromTitle(title, '.docx'));
  }

  private chromeNote(): ChromeNote {
    const doc = this.host.doc();
    const text = doc?.text ?? '';
    return { title: exportTitle({ name: doc?.name ?? '', text }), text, frontMatter: frontMatterData(text) };
  }

  pdfYaml(): ReturnType<typeof pdfYaml> {
    const note = this.chromeNote();
    return pdfYaml(note.text, note.frontMatter);
  }

  templateVars(): Record<string, string> {
    return templateVars(this.chromeNote(), this.host.prefs());
  }

  pdfChrome(): PdfChrome {
    return pdfChrome(this.chromeNote(), this.host.prefs());
  }

  pagedSpec(): PageSpec {
    this.host.stash();
    return pagedSpec(this.chromeNote(), this.host.prefs());
  }

  /** The print dialog; on confirmation the preferences are saved and the note printed or exported. */
  async openPrintDialog(mode: PrintMode): Promise<void> {
    this.host.stash();
    const note = this.chromeNote();
    const fm = note.frontMatter;
    const confirmed = await openPrintDialog({
      mode,
      prefs: this.host.prefs(),
      themes: this.host.themes(),
      noteAuthor: fm && Object.hasOwn(fm, 'author') ? frontMatterText(fm.author) : '',
      offerOpenAfter: mode === 'pdf' && !!this.host.invoke && this.host.pdfRoute !== 'android',
      document: this.host.document,
    });
    if (!confirmed) return;
    this.host.savePrefs?.();
    const spec = this.pagedSpec();
    if (mode === 'pdf') await this.exportPdf(spec);
    else await this.print(spec);
  }

  print(spec: PageSpec = this.pagedSpec()): Promise<void> {
    return this.printer.print(spec);
  }

  exportPdf(spec: PageSpec = this.pagedSpec()): Promise<void> {
    return this.printer.exportPdf(spec);
  }

  exportPdfTo(path: string, spec: PageSpec = this.pagedSpec()): Promise<void> {
    return this.printer.exportPdfTo(path, spec);
  }

  openPdfAfterExport(path: string): Promise<void> {
    return this.printer.openPdfAfterExport(path);
  }

  // The generator, its scripts and the search library load only when a site is published.
  async publishSiteFiles(): Promise<Map<string, string>> {
    return (await import('./site/publish')).publishSiteFiles(this.publishHost());
  }

  async publishSite(): Promise<number | null> {
    return (await import('./site/publish')).publishSite(this.publishHost());
  }

  private publishHost(): PublishHost {
    return {
      workspace: () => this.host.workspace(),
      exportContext: (mode) => this.exportContext(false, this.host.doc(), mode),
      toast: (message, options) => this.host.toast(message, options),
    };
  }

  exportWorkspaceBackup(): Promise<void> {
    return exportWorkspaceBackup({
      workspace: () => this.host.workspace(),
      toast: (message, options) => this.host.toast(message, options),
      save: (blob, name) => this.save(blob, name),
    });
  }
}

interface ActionRegistry {
  setAction(id: string, run: () => unknown): boolean;
}

/** Binds the export commands to their actions; answers the methods for the application. */
export function installExportCommands(registry: ActionRegistry, host: ExportHost): ExportActions {
  return bindExportCommands(registry, new ExportActions(host));
}

/** Points the export commands at the actions. */
export function bindExportCommands(registry: ActionRegistry, actions: ExportActions): ExportActions {
  const documentExport = (run: () => Promise<unknown>) => async () => {
    if (!actions.canExportDocument()) return;
    await run();
  };
  registry.setAction('export.html', documentExport(() => actions.exportHtml(true)));
  registry.setAction('export.htmlPlain', documentExport(() => actions.exportHtml(false)));
  registry.setAction('export.docx', documentExport(() => actions.openDocxExportDialog()));
  registry.setAction('export.markdown', documentExport(() => actions.exportMarkdown()));
  registry.setAction('export.pdf', documentExport(() => actions.openPrintDialog('pdf')));
  registry.setAction('file.print', () => actions.openPrintDialog('print'));
  registry.setAction('export.image', documentExport(() => actions.images.openLongImageDialog()));
  registry.setAction('file.backup', () => actions.exportWorkspaceBackup());
  registry.setAction('file.publish', () => actions.publishSite());
  return actions;
}
