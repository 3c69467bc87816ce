// The export commands of the application and the methods behind them.
import type { OpenDocument } from '../documents/manager';
import { pairText } from '../i18n/texts';
import type { Preferences } from '../prefs/preferences';
import type { ToastOptions } from '../shell/toast';
import type { ThemeMode, ThemeRecord } from '../themes/theme-record';
import type { Workspace } from '../workspace/types';
import { exportWorkspaceBackup } from './backup';
import { buildExportContext, exportMode, fileNameFromTitle, type ExportContext } from './context';
import { buildHtmlDocument } from './html';
import { workspaceImageResolver } from './images';
import { imageExportsFor, type ImageExports } from './image';
import { markdownExport } from './markdown';
import type { PublishHost } from './site/publish';
import { saveBlobAs } from './save';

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
  toast(message: string, options?: ToastOptions): void;
  document: Document;
  /** Sharing is preferred (iPhone and iPad). */
  preferShare: boolean;
  save?: (blob: Blob, name: string, preferShare: boolean) => Promise<string | null>;
  /** Stores the preferences (the image dialog keeps its choices). */
  savePrefs?(): void;
  /** Phones and tablets. */
  handheld?: boolean;
}

export class ExportActions {
  readonly images: ImageExports;

  constructor(private readonly host: ExportHost) {
    this.images = imageExportsFor(this, host);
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
    return buildExportContext({
      note: { name: doc?.name ?? '', text: doc?.text ?? '', sourcePath },
      prefs: this.host.prefs(),
      themes: this.host.themes(),
      mode,
      forPdf,
      resolveImage: workspaceImageResolver(workspace, sourcePath),
    });
  }

  async buildHtml(withStyles: boolean): Promise<{ html: string; context: ExportContext }> {
    const doc = this.activeDoc();
    const context = this.exportContext(false, doc);
    return { html: await buildHtmlDocument(doc.text, context, withStyles, { document: this.host.document }), context };
  }

  async exportHtml(withStyles: boolean): Promise<string | null> {
    const { html, context } = await this.buildHtml(withStyles);
    return this.save(new Blob([html], { type: 'text/html' }), fileNameFromTitle(context.title, '.html'));
  }

  async exportMarkdown(): Promise<string | null> {
    const { blob, name } = markdownExport(this.activeDoc());
    return this.save(blob, name);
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
  const actions = new ExportActions(host);
  const documentExport = (run: () => Promise<unknown>) => async () => {
    if (!actions.canExportDocument()) return;
    await run();
  };
  registry.setAction('export.html', documentExport(() => actions.exportHtml(true)));
  registry.setAction('export.htmlPlain', documentExport(() => actions.exportHtml(false)));
  registry.setAction('export.markdown', documentExport(() => actions.exportMarkdown()));
  registry.setAction('export.image', documentExport(() => actions.images.openLongImageDialog()));
  registry.setAction('file.backup', () => actions.exportWorkspaceBackup());
  registry.setAction('file.publish', () => actions.publishSite());
  return actions;
}
