// The help centre on the application object: opening the manual by topic or path, the
// on-demand guides, restoring the built-in documents, and the help commands.
import type { OpenDocument } from '../documents';
import { LIBRARY_ID } from '../workspace';
import { pairText } from '../i18n/texts';
import type { Workspace } from '../workspace';
import { welcomeFileName, welcomeText } from '../workspace';
import { dataViewGuideName, docTopicPath, GUIDE_DOCUMENTS, GUIDES_ROOT, HELP_CENTER_PATH, pluginGuidePath, PROTECTED_DOCUMENTS, showcaseName } from './catalog';
import type { GuideLanguage, GuideTexts } from './content';
import type { GuideInstaller, SkipTest } from './install';

export const REFRESH_INDEXES_EVENT = 'velk:refresh-indexes';

/** The product's pages (settings). */
export const HELP_SOURCES = {
  website: 'https://velk.app',
  onlineDocs: 'https://velk.app/docs/',
  repository: 'https://github.com/velk-editor/velk',
} as const;

export interface HelpDocs {
  docs: OpenDocument[];
  activeId: string | null;
  findOpen(location: { kind: 'workspace'; workspaceId: string; path: string }): OpenDocument | null;
  isDirty(doc: OpenDocument): boolean;
  close(doc: OpenDocument): Promise<void>;
}

export interface HelpHost {
  docs: HelpDocs;
  library(): Workspace;
  workspaceById(id: string): Workspace | null;
  language(): GuideLanguage;
  events: EventTarget;
  /** Opens a library path (read from the workspace, activated). */
  openLibraryPath(path: string, newTab: boolean): Promise<unknown>;
  /** Shows the document again (after its text changed under the editor). */
  showAgain(doc: OpenDocument): Promise<unknown>;
  redrawTabs(): void;
  confirm(title: string, message: string, confirmLabel: string): Promise<boolean>;
  success(message: string): void;
  error(error: unknown): void;
  openExternal(address: string): void;
  onlineDocs(): string;
}

export interface HelpCommandSetter {
  setAction(id: string, run: () => unknown): unknown;
}

export class HelpCenter {
  constructor(
    readonly installer: GuideInstaller,
    private readonly texts: GuideTexts,
    private readonly host: HelpHost,
  ) {}

  /** True for a library path open with unsaved changes (the installation leaves those alone). */
  readonly unsavedOpen: SkipTest = (path) => this.unsavedIn(LIBRARY_ID)(path);

  private unsavedIn(workspaceId: string): SkipTest {
    return (path) => {
      const doc = this.host.docs.findOpen({ kind: 'workspace', workspaceId, path });
      return doc !== null && this.host.docs.isDirty(doc);
    };
  }

  installGuides(workspace: Workspace, skip: SkipTest = this.unsavedIn(workspace.id)): Promise<boolean> {
    return this.installer.installGuides(workspace, skip);
  }

  installGuideAssets(workspace: Workspace): Promise<boolean> {
    return this.installer.installGuideAssets(workspace);
  }

  resetGuides(workspace: Workspace): Promise<number> {
    return this.installer.resetGuides(workspace);
  }

  /** The start-up installation: assets, then the documents; open copies refreshed when anything was written. */
  async startupInstall(): Promise<void> {
    const library = this.host.library();
    await this.installGuideAssets(library).catch((error) => console.warn('[help] guide assets', error));
    if (await this.installGuides(library)) this.refreshAfterInstall(library);
  }

  /** Before the first welcome: the illustrations, the documents and the syntax showcase. */
  async prepareFirstRun(): Promise<void> {
    const library = this.host.library();
    await this.installGuideAssets(library);
    if (await this.installGuides(library)) this.refreshAfterInstall(library);
    await this.writeShowcaseIfMissing(library);
  }

  private refreshAfterInstall(workspace: Workspace): void {
    void this.refreshSeededDocs(workspace).finally(() => this.host.events.dispatchEvent(new Event(REFRESH_INDEXES_EVENT)));
  }

  /** Open, unchanged built-in documents of the workspace take the text on disk. */
  async refreshSeededDocs(workspace: Workspace): Promise<void> {
    const builtin = new Set(PROTECTED_DOCUMENTS);
    for (const doc of this.host.docs.docs) {
      const location = doc.location;
      if (location.kind !== 'workspace' || location.workspaceId !== workspace.id || !builtin.has(location.path)) continue;
      if (!doc.loaded || this.host.docs.isDirty(doc)) continue;
      try {
        const text = await workspace.readText(location.path);
        setText(doc, text);
      } catch (error) {
        console.warn('[help] refresh', location.path, error);
      }
    }
  }

  docTopicPath(topic: string): string | null {
    return docTopicPath(topic);
  }

  pluginGuidePath(pluginId: string): string | null {
    return pluginGuidePath(pluginId);
  }

  openHelpCenter(): Promise<void> {
    return this.openDocPage('help');
  }

  openDocPage(topic: string, newTab = false): Promise<void> {
    return this.openDocPath(docTopicPath(topic) ?? HELP_CENTER_PATH, newTab);
  }

  async openDocPath(path: string, newTab = false): Promise<void> {
    const library = this.host.library();
    if (await this.installGuides(library, this.unsavedOpen).catch(() => false)) this.refreshAfterInstall(library);
    await this.host.openLibraryPath(path, newTab);
  }

  /** Writes an on-demand guide (unless open with unsaved changes) and opens it. */
  async openGuide(name: string, text: string, folder: string = GUIDES_ROOT): Promise<void> {
    const path = folder ? `${folder}/${name}` : name;
    const library = this.host.library();
    const open = this.host.docs.findOpen({ kind: 'workspace', workspaceId: library.id, path });
    const edited = open !== null && this.host.docs.isDirty(open);
    if (!edited) {
      await this.installGuideAssets(library).catch(() => false);
      await library.writeText(path, text);
      if (open) setText(open, text);
    }
    const wasActive = open !== null && this.host.docs.activeId === open.id;
    await this.host.openLibraryPath(path, false);
    if (open && !edited && wasActive) await this.host.showAgain(open);
  }

  private async namedText(name: string): Promise<string> {
    const text = await this.texts.named(this.host.language(), name);
    if (text === null) throw new Error(pairText(`找不到内置文档：${name}`, `Built-in document missing: ${name}`));
    return text;
  }

  openWelcome(): Promise<void> {
    const language = this.host.language();
    return this.openGuide(welcomeFileName(language), welcomeText(language, 'library'), '');
  }

  async openShowcase(kind: 'syntax' | 'reference'): Promise<void> {
    return this.openGuide(showcaseName(this.host.language(), kind), await this.namedText('showcase'));
  }

  async openDataViewGuide(): Promise<void> {
    return this.openGuide(dataViewGuideName(this.host.language()), await this.namedText('dataview'));
  }

  /** The syntax showcase for the first start, written only when missing. */
  async writeShowcaseIfMissing(workspace: Workspace): Promise<void> {
    const path = `${GUIDES_ROOT}/${showcaseName(this.host.language(), 'syntax')}`;
    if (await workspace.exists(path)) return;
    await workspace.writeText(path, await this.namedText('showcase'));
  }

  /** `help.resetDocs`: asks, writes the welcome guide and every document, closes their open copies, opens the welcome guide. */
  async resetBuiltinDocs(): Promise<void> {
    const confirmed = await this.host.confirm(
      pairText('恢复内置文档', 'Reset built-in docs'),
      pairText(
        '会把内置帮助与开发文档恢复为当前版本的内容；你对这些文档的修改会被覆盖。你自己的笔记不受影响。',
        'Built-in help and developer docs will be restored to this version. Your edits to them will be overwritten; your own notes are untouched.',
      ),
      pairText('恢复', 'Reset'),
    );
    if (!confirmed) return;
    try {
      const library = this.host.library();
      const language = this.host.language();
      const welcome = welcomeFileName(language);
      await library.writeText(welcome, welcomeText(language, 'library'));
      const count = await this.resetGuides(library);
      const restored = new Set([welcome, ...GUIDE_DOCUMENTS]);
      const closing = this.host.docs.docs.filter((doc) => doc.location.kind === 'workspace' && doc.location.workspaceId === library.id && restored.has(doc.location.path));
      for (const doc of closing) await this.host.docs.close(doc);
      this.host.redrawTabs();
      await this.openGuide(welcome, welcomeText(language, 'library'), '');
      this.host.success(pairText(`已恢复 ${count + 1} 个内置文档`, `Restored ${count + 1} built-in documents`));
    } catch (error) {
      this.host.error(error);
    }
  }

  installCommands(commands: HelpCommandSetter): void {
    const guard = (run: () => Promise<unknown>) => () => void run().catch((error) => this.host.error(error));
    commands.setAction('help.manual', guard(() => this.openHelpCenter()));
    commands.setAction('help.devDocs', guard(() => this.openDocPage('dev', true)));
    commands.setAction('help.onlineDocs', () => this.host.openExternal(this.host.onlineDocs()));
    commands.setAction('help.resetDocs', guard(() => this.resetBuiltinDocs()));
    commands.setAction('help.welcome', guard(() => this.openWelcome()));
    commands.setAction('help.syntaxDemo', guard(() => this.openShowcase('syntax')));
    commands.setAction('help.markdownReference', guard(() => this.openShowcase('reference')));
    commands.setAction('help.dataView', guard(() => this.openDataViewGuide()));
  }
}

function setText(doc: OpenDocument, text: string): void {
  doc.text = text;
  doc.savedText = text;
  delete doc.state;
  delete doc.states;
}

