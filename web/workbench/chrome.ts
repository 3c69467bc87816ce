// The window around the active document: the page title, the title bar's workspace name and
// path tooltip, the save-state indicator and the path breadcrumb of the status bar.
import type { OpenDocument } from '../documents';
import { Database, FileX, HardDrive, Lock } from 'lucide';
import { icon, registerIcons } from '../ui/icons';
import type { WorkbenchHost, WorkbenchSlots } from './host';
import { documentTitle, saveState, titleBar } from './titles';
import { pathBreadcrumb } from '../ui/breadcrumb';
import { LIBRARY_ID } from '../workspace';

/** What the chrome reads of the document flow. */
export interface ChromeSource {
  readonly doc: OpenDocument | null;
  isDirty(doc: OpenDocument): boolean;
  isProtected(doc: OpenDocument): boolean;
  readonlyReason?(doc: OpenDocument): { label: string; title: string } | null;
  isUserLocked(doc: OpenDocument): boolean;
}


registerIcons({ lock: Lock, database: Database, 'hard-drive': HardDrive, 'file-x': FileX });

export class WorkbenchChrome {
  private slots: WorkbenchSlots | null = null;
  private indicator: HTMLElement | null = null;
  private breadcrumb: HTMLElement | null = null;
  private lastIndicator = '';
  private lastPath = '';

  constructor(
    private readonly source: ChromeSource,
    private readonly host: WorkbenchHost,
  ) {}

  mount(slots: WorkbenchSlots): void {
    this.slots = slots;
    const doc = this.host.document;
    this.indicator = doc.createElement('span');
    this.indicator.className = 'save-state';
    this.indicator.dataset.state = 'none';
    this.breadcrumb = doc.createElement('nav');
    this.breadcrumb.className = 'status-path-breadcrumb';
    this.breadcrumb.hidden = true;
    slots.statusLeft.append(this.breadcrumb);
    slots.statusRight.append(this.indicator);
  }

  private workspaceName(id: string): string | null {
    return this.host.docs.workspaces.get(id)?.name ?? null;
  }

  update(): void {
    const doc = this.source.doc;
    const dirty = doc ? this.source.isDirty(doc) : false;
    this.host.document.title = documentTitle(doc, dirty);
    if (!this.slots) return;
    const bar = titleBar(doc, (id) => this.workspaceName(id));
    this.slots.titleText.textContent = bar.text;
    this.slots.titleText.title = bar.tooltip;
    this.renderSaveState(doc, dirty);
    this.renderStatusPath(doc);
  }

  private renderSaveState(doc: OpenDocument | null, dirty: boolean): void {
    const el = this.indicator;
    if (!el) return;
    if (!doc) {
      el.hidden = true;
      el.dataset.state = 'none';
      this.lastIndicator = '';
      return;
    }
    const location = doc.location;
    const s = saveState({
      kind: location.kind,
      inLibrary: location.kind === 'workspace' && location.workspaceId === LIBRARY_ID,
      protected: this.source.isProtected(doc),
      reason: this.source.readonlyReason?.(doc) ?? null,
      marked: this.source.isUserLocked(doc),
      dirty,
      deleted: doc.deletedOnDisk === true,
    });
    const key = `${s.state}|${s.icon}|${s.label}|${s.title}|${s.place}`;
    el.hidden = false;
    if (key === this.lastIndicator) return;
    this.lastIndicator = key;
    el.dataset.state = s.state;
    el.title = s.title;
    el.replaceChildren();
    if (s.icon === 'lock') el.append(icon('lock', 12));
    else if (s.icon === 'deleted') el.append(icon('file-x', 12));
    else if (s.icon === 'dot') el.append(icon(s.place === 'browser' ? 'database' : 'hard-drive', 12));
    if (s.label) el.append(this.host.document.createTextNode(s.label));
  }

  // A workspace document's folders and name, when the preference asks for it.
  private renderStatusPath(doc: OpenDocument | null): void {
    const el = this.breadcrumb;
    if (!el) return;
    const prefs = this.host.prefs();
    const location = doc?.location;
    const inWorkspace = location && (location.kind === 'workspace' || location.kind === 'attachment') ? location : null;
    const workspaceName = inWorkspace ? this.workspaceName(inWorkspace.workspaceId) : null;
    if (!prefs.statusbarPath || prefs.showStatusBar === false || !inWorkspace || workspaceName === null) {
      el.hidden = true;
      this.lastPath = '';
      return;
    }
    el.hidden = false;
    const folders = this.host.pathFolders;
    const browsing = folders?.browsing() === true;
    const key = `${inWorkspace.workspaceId}|${workspaceName}|${inWorkspace.path}|${browsing}`;
    if (key === this.lastPath) return;
    this.lastPath = key;
    const workspaceId = inWorkspace.workspaceId;
    el.replaceChildren(pathBreadcrumb(this.host.document, {
      workspaceName,
      path: inWorkspace.path,
      ...(browsing ? { onOpen: (folder: string) => folders?.browse(workspaceId, folder) } : {}),
      onReveal: (folder) => folders?.reveal(workspaceId, folder),
    }));
  }
}
