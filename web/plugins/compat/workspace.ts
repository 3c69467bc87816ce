// One editor leaf with a Markdown view, one plugin leaf for side views (in the right panel,
// or a floating pane without one), the registered view types and the layout events.
import { Component } from './component';
import { Editor } from './editor';
import { Events } from './events';
import type { TFile, Vault } from './vault';

export class WorkspaceItem extends Events {
  parent: WorkspaceItem | null = null;
  getRoot(): WorkspaceItem {
    return this.parent ? this.parent.getRoot() : this;
  }
}
export class WorkspaceParent extends WorkspaceItem {}
export class WorkspaceSplit extends WorkspaceParent {}
export class WorkspaceTabs extends WorkspaceParent {}
export class WorkspaceContainer extends WorkspaceSplit {}
export class WorkspaceRoot extends WorkspaceContainer {}
export class WorkspaceWindow extends WorkspaceContainer {}
export class WorkspaceFloating extends WorkspaceParent {}
export class WorkspaceSidedock extends WorkspaceSplit {
  collapsed = false;
  collapse(): void {
    this.collapsed = true;
  }
  expand(): void {
    this.collapsed = false;
  }
  toggle(): void {
    this.collapsed = !this.collapsed;
  }
}
export class WorkspaceMobileDrawer extends WorkspaceParent {}
export class WorkspaceRibbon {}

export class View extends Component {
  app: unknown;
  leaf: WorkspaceLeaf;
  icon = 'file';
  navigation = false;
  readonly containerEl: HTMLElement;
  readonly contentEl: HTMLElement;

  constructor(leaf: WorkspaceLeaf) {
    super();
    this.leaf = leaf;
    this.app = leaf?.app;
    this.containerEl = document.createElement('div');
    this.containerEl.className = 'workspace-leaf-content';
    const header = document.createElement('div');
    header.className = 'view-header';
    this.contentEl = document.createElement('div');
    this.contentEl.className = 'view-content';
    this.containerEl.append(header, this.contentEl);
  }

  getViewType(): string {
    return '';
  }
  getDisplayText(): string {
    return '';
  }
  getIcon(): string {
    return this.icon;
  }
  getState(): Record<string, unknown> {
    return {};
  }
  async setState(_state: unknown, _result?: unknown): Promise<void> {}
  getEphemeralState(): Record<string, unknown> {
    return {};
  }
  setEphemeralState(): void {}
  async onOpen(): Promise<void> {}
  async onClose(): Promise<void> {}
  onResize(): void {}
  onPaneMenu(): void {}
}

export class ItemView extends View {
  addAction(icon: string, title: string, callback: (evt: MouseEvent) => unknown): HTMLElement {
    const el = document.createElement('div');
    el.className = 'view-action clickable-icon';
    el.setAttribute('aria-label', title);
    el.dataset.icon = icon;
    el.addEventListener('click', (event) => callback(event));
    this.containerEl.querySelector('.view-header')?.append(el);
    return el;
  }
}

export class FileView extends ItemView {
  file: TFile | null = null;
  allowNoFile = true;
  override getDisplayText(): string {
    return this.file?.basename ?? '';
  }
  async onLoadFile(_file: TFile): Promise<void> {}
  async onUnloadFile(_file: TFile): Promise<void> {}
  canAcceptExtension(_ext: string): boolean {
    return false;
  }
}

export class EditableFileView extends FileView {}

export class TextFileView extends EditableFileView {
  data = '';
  requestSave = (): void => {};
  getViewData(): string {
    return this.data;
  }
  setViewData(data: string, _clear: boolean): void {
    this.data = data;
  }
  clear(): void {
    this.data = '';
  }
}

export class MarkdownEditView {
  constructor(readonly view: MarkdownView) {}
}

export class MarkdownPreviewView {
  readonly containerEl: HTMLElement = document.createElement('div');
  constructor(readonly view?: MarkdownView) {}
  rerender(): void {}
}

export class MarkdownView extends TextFileView {
  editor: Editor;
  previewMode: MarkdownPreviewView;
  currentMode: MarkdownEditView;

  constructor(leaf: WorkspaceLeaf, editor?: Editor) {
    super(leaf);
    this.editor = editor ?? new Editor();
    this.previewMode = new MarkdownPreviewView(this);
    this.currentMode = new MarkdownEditView(this);
  }
  override getViewType(): string {
    return 'markdown';
  }
  getMode(): 'source' | 'preview' {
    return 'source';
  }
  override getViewData(): string {
    return this.editor.getValue();
  }
  override setViewData(data: string): void {
    this.editor.setValue(data);
  }
  showSearch(): void {}
}

export class MarkdownRenderChild extends Component {
  constructor(readonly containerEl: HTMLElement) {
    super();
  }
}

type ViewFactory = (leaf: WorkspaceLeaf) => View;

export interface WorkspaceHost {
  vault: Vault;
  editor: Editor;
  /** The path of the note the application shows, if any. */
  activePath(): string | null;
  /** Mounts a side view in the application's right panel; absent without one. */
  rightPanel?: { mount(key: string, name: string, el: HTMLElement): void; remove(key: string): void } | null;
}

export class WorkspaceLeaf extends WorkspaceItem {
  app: unknown;
  view: View;
  private readonly workspace: Workspace | null;

  constructor(app?: unknown, workspace?: Workspace) {
    super();
    this.app = app;
    this.workspace = workspace ?? null;
    this.view = new View(this);
  }

  getViewState(): { type: string; state: Record<string, unknown> } {
    return { type: this.view.getViewType(), state: this.view.getState() };
  }

  async setViewState(state: { type: string; state?: unknown; active?: boolean }): Promise<void> {
    await this.workspace?.openInLeaf(this, state.type, state.state);
  }

  async openFile(file: TFile): Promise<void> {
    await this.workspace?.openFile(file);
  }

  getDisplayText(): string {
    return this.view.getDisplayText();
  }

  detach(): void {
    void this.workspace?.detachLeaf(this);
  }

  setPinned(): void {}
  togglePinned(): void {}
  setGroup(): void {}
  isDeferred = false;
  async loadIfDeferred(): Promise<void> {}
}

const LAYOUT_EVENTS = ['layout-change', 'active-leaf-change', 'file-open', 'window-open'];

export class Workspace extends Events {
  app: unknown;
  layoutReady = false;
  readonly containerEl: HTMLElement;
  readonly rootSplit: WorkspaceRoot = new WorkspaceRoot();
  readonly leftSplit: WorkspaceSidedock = new WorkspaceSidedock();
  readonly rightSplit: WorkspaceSidedock = new WorkspaceSidedock();
  readonly leftRibbon = new WorkspaceRibbon();
  readonly rightRibbon = new WorkspaceRibbon();
  readonly floatingSplit = new WorkspaceFloating();
  readonly editorLeaf: WorkspaceLeaf;
  activeLeaf: WorkspaceLeaf;
  readonly viewTypes = new Map<string, ViewFactory>();
  private pluginLeaf: WorkspaceLeaf | null = null;
  private pluginKey: string | null = null;
  private floatingPane: HTMLElement | null = null;
  private readonly host: WorkspaceHost;

  constructor(app: unknown, host: WorkspaceHost) {
    super();
    this.app = app;
    this.host = host;
    this.containerEl = document.createElement('div');
    this.containerEl.className = 'workspace';
    this.containerEl.hidden = true;
    for (const cls of ['workspace-split mod-root', 'workspace-split mod-left', 'workspace-split mod-right', 'workspace-ribbon mod-left', 'workspace-ribbon mod-right', 'workspace-split mod-floating', 'workspace-split mod-window-root']) {
      const div = document.createElement('div');
      div.className = cls;
      this.containerEl.append(div);
    }
    this.editorLeaf = new WorkspaceLeaf(app, this);
    this.editorLeaf.view = new MarkdownView(this.editorLeaf, host.editor);
    this.activeLeaf = this.editorLeaf;
  }

  get activeEditor(): MarkdownView {
    const view = this.editorLeaf.view as MarkdownView;
    view.file = this.getActiveFile();
    return view;
  }

  registerViewType(type: string, factory: ViewFactory): void {
    this.viewTypes.set(type, factory);
  }

  unregisterViewType(type: string): void {
    this.viewTypes.delete(type);
    if (this.pluginLeaf && this.pluginLeaf.view.getViewType() === type) void this.detachLeaf(this.pluginLeaf);
  }

  getActiveFile(): TFile | null {
    const path = this.host.activePath();
    if (!path) return null;
    const found = this.host.vault.getAbstractFileByPath(path);
    return found && 'extension' in found ? (found as TFile) : null;
  }

  getActiveViewOfType<T>(type: abstract new (...args: never[]) => T): T | null {
    const view = this.activeEditor;
    return view instanceof type ? (view as T) : null;
  }

  getLeaf(): WorkspaceLeaf {
    return this.editorLeaf;
  }
  getMostRecentLeaf(): WorkspaceLeaf {
    return this.editorLeaf;
  }
  getUnpinnedLeaf(): WorkspaceLeaf {
    return this.editorLeaf;
  }
  splitActiveLeaf(): WorkspaceLeaf {
    return this.editorLeaf;
  }
  duplicateLeaf(): Promise<WorkspaceLeaf> {
    return Promise.resolve(this.editorLeaf);
  }
  createLeafBySplit(): WorkspaceLeaf {
    return this.editorLeaf;
  }
  getLeavesOfType(type: string): WorkspaceLeaf[] {
    const leaves = [this.editorLeaf, ...(this.pluginLeaf ? [this.pluginLeaf] : [])];
    return leaves.filter((leaf) => leaf.view.getViewType() === type);
  }
  iterateAllLeaves(cb: (leaf: WorkspaceLeaf) => unknown): void {
    cb(this.editorLeaf);
    if (this.pluginLeaf) cb(this.pluginLeaf);
  }
  iterateRootLeaves(cb: (leaf: WorkspaceLeaf) => unknown): void {
    cb(this.editorLeaf);
  }
  setActiveLeaf(): void {}
  changeLayout(): Promise<void> {
    return Promise.resolve();
  }
  requestSaveLayout(): void {}
  revealLeaf(): Promise<void> {
    return Promise.resolve();
  }
  detachLeavesOfType(type: string): void {
    if (this.pluginLeaf?.view.getViewType() === type) void this.detachLeaf(this.pluginLeaf);
  }
  getLastOpenFiles(): string[] {
    const path = this.host.activePath();
    return path ? [path] : [];
  }
  async openLinkText(): Promise<void> {}

  getRightLeaf(_split?: boolean): WorkspaceLeaf {
    this.pluginLeaf ??= new WorkspaceLeaf(this.app, this);
    return this.pluginLeaf;
  }

  getLeftLeaf(split?: boolean): WorkspaceLeaf {
    return this.getRightLeaf(split);
  }

  ensureSideLeaf(type: string): Promise<WorkspaceLeaf> {
    const leaf = this.getRightLeaf();
    return leaf.setViewState({ type }).then(() => leaf);
  }

  async openFile(file: TFile): Promise<void> {
    const open = (this.app as { openFile?: (path: string) => Promise<void> })?.openFile;
    await open?.(file.path);
  }

  /** Builds the registered view in the plugin leaf and shows it. */
  async openInLeaf(leaf: WorkspaceLeaf, type: string, state?: unknown): Promise<void> {
    if (leaf === this.editorLeaf) return;
    const factory = this.viewTypes.get(type);
    if (!factory) return;
    await this.closePluginView();
    const view = factory(leaf);
    leaf.view = view;
    view.load();
    await view.onOpen();
    if (state !== undefined) await view.setState(state, {});
    const name = view.getDisplayText() || 'Plugin';
    const key = `obsidian-view:${type}`;
    if (this.host.rightPanel) {
      this.host.rightPanel.mount(key, name, view.containerEl);
      this.pluginKey = key;
    } else {
      this.showFloating(name, view.containerEl);
    }
  }

  private showFloating(name: string, content: HTMLElement): void {
    const pane = document.createElement('div');
    pane.className = 'obsidian-view-pane';
    const header = document.createElement('div');
    header.className = 'obsidian-view-pane-header';
    const title = document.createElement('div');
    title.className = 'obsidian-view-pane-title';
    title.textContent = name;
    const close = document.createElement('button');
    close.className = 'obsidian-view-pane-close';
    close.textContent = '×';
    close.setAttribute('aria-label', '关闭');
    close.title = '关闭';
    close.addEventListener('click', () => {
      if (this.pluginLeaf) void this.detachLeaf(this.pluginLeaf);
    });
    header.append(title, close);
    pane.append(header, content);
    document.body.append(pane);
    this.floatingPane = pane;
  }

  private async closePluginView(): Promise<void> {
    const leaf = this.pluginLeaf;
    if (!leaf) return;
    const view = leaf.view;
    if (this.pluginKey) this.host.rightPanel?.remove(this.pluginKey);
    this.pluginKey = null;
    this.floatingPane?.remove();
    this.floatingPane = null;
    if (view.getViewType()) {
      try {
        await view.onClose();
      } catch (error) {
        console.error('[obsidian]', error);
      }
      view.unload();
    }
    leaf.view = new View(leaf);
  }

  async detachLeaf(leaf: WorkspaceLeaf): Promise<void> {
    if (leaf !== this.pluginLeaf) return;
    await this.closePluginView();
  }

  onLayoutReady(fn: () => unknown): void {
    if (this.layoutReady) fn();
    else setTimeout(() => fn(), 0);
  }

  /** After start-up: `layout-ready` once, then the layout events now and 300 ms later. */
  announceLayout(): void {
    if (this.layoutReady) return;
    this.layoutReady = true;
    this.trigger('layout-ready');
    const fire = () => {
      for (const name of LAYOUT_EVENTS) {
        if (name === 'file-open') this.trigger(name, this.getActiveFile());
        else if (name === 'active-leaf-change') this.trigger(name, this.editorLeaf);
        else this.trigger(name);
      }
    };
    setTimeout(fire, 0);
    setTimeout(fire, 300);
  }
}
