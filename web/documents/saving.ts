// The saving flow of the window: the explicit save with its refusals and its check for a file
// another program changed, the automatic save after the last edit, the automatic history
// snapshots, and the hooks that start the checks for outside changes. Save As lives in
// save-as.ts and the outside-change checks in external-change.ts; this class holds the state
// they share.
import { pairText, sameTextInBothLanguages, uiText } from '../i18n/texts';
import { WORKSPACE_FS_CHANGE_EVENT, type WorkspaceFsChange } from '../workspace';
import { historyKey, type HistoryReason } from './history';
import type { DocumentManager, OpenDocument } from './manager';
import { localStamp, updatedFieldChange, withName } from './save-rules';
import { saveAs } from './save-as';
import type { SaveHost, SaveSource } from './saving-host';
import {
  checkExternalChange,
  checkExternalChangeForPaths,
  confirmOverwrite,
  eventConcerns,
  reload,
  reloadFromDisk,
  syncExternalChangesOnResume,
} from './external-change';

export const AUTOSAVE_DELAY_MS = 1500;
export const SNAPSHOT_INTERVAL_MS = 120_000;
export const WATCH_INTERVAL_MS = 10_000;
/** Outside changes arrive in bursts; one check follows the last event of a burst. */
export const FS_EVENT_DEBOUNCE_MS = 120;
const TREE_REFRESH_MS = 250;
const IDLE_TIMEOUT_MS = 800;
const NO_IDLE_DELAY_MS = 60;
export const TIMESTAMP_USER_EVENT = 'input.frontmatter-timestamp';

export const savingTexts = {
  transient: () => pairText('更新说明是临时内容，不会保存。', 'Release notes are temporary and are not saved.'),
  protected: () => sameTextInBothLanguages('readonly.blocked', '官方文档为只读；需要改动请先复制一份可编辑副本。'),
  userLocked: () => uiText('readonly.markedBlocked', 'This document is marked readonly: true in its front matter; unlock it before saving.'),
  deletedTitle: () => uiText('dialog.deletedOnDiskTitle', 'File deleted on disk'),
  deletedBody: (name: string) =>
    withName(uiText('dialog.deletedOnDisk', '“{name}” was deleted or moved by another program. Re-create the file with the text in the editor?'), name),
  recreate: () => uiText('ui.recreate', 'Re-create'),
  dontRecreate: () => uiText('ui.dontRecreate', 'Don’t Re-create'),
  notRecreated: (name: string) =>
    withName(uiText('dialog.notRecreated', '“{name}” was not re-created; the text is still in the editor. Save again to write it to disk.'), name),
  notText: (name: string) => pairText(`“${name}”不是文本文件，已以只读方式打开。`, `“${name}” is not a text file; it was opened read-only.`),
  notTextLabel: () => pairText('只读 · 不是文本文件', 'Read-only · not a text file'),
};

export interface SaveFlowOptions {
  now?: () => Date;
}

/** Whether the preference `autoSave` is on (anything but false counts as on). */
export function autoSaveOn(host: Pick<SaveHost, 'prefs'>): boolean {
  return host.prefs().autoSave !== false;
}

export class SaveFlow {
  readonly docs: DocumentManager;
  /** An outside-change check is running. */
  checking = false;
  /** The dialog about a file changed outside is open. */
  externalConflictPending = false;
  /** The question whether to re-create a deleted file is open. */
  recreatePending = false;
  /**
   * Documents whose deleted file the user chose not to re-create: automatic saves leave them
   * alone (and do not ask again) until an explicit save or until the file is back.
   */
  private readonly recreateDeclined = new Set<string>();
  /** The document and change counter of the last save. */
  lastSaved: { doc: OpenDocument; version: number } | null = null;
  private readonly versions = new Map<string, number>();
  private autosaveTimer: ReturnType<typeof setTimeout> | null = null;
  private watchTimer: ReturnType<typeof setTimeout> | null = null;
  private fsTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly fsRoots = new Set<string>();
  private readonly now: () => Date;

  constructor(
    readonly host: SaveHost,
    options: SaveFlowOptions = {},
  ) {
    this.docs = host.docs;
    this.now = options.now ?? (() => new Date());
  }

  // ---- change counter -----------------------------------------------------------------

  /** The document's change counter: it grows with every edit and reload. */
  version(doc: OpenDocument): number {
    return this.versions.get(doc.id) ?? 0;
  }

  bumpVersion(doc: OpenDocument): void {
    this.versions.set(doc.id, this.version(doc) + 1);
  }

  isReadonly(doc: OpenDocument): boolean {
    return doc.binary === true || this.host.isProtected(doc) || this.host.isUserLocked(doc);
  }

  // ---- explicit save ------------------------------------------------------------------

  /** Saves the document (the active one by default); true when saved or nothing needed saving. */
  async save(doc: OpenDocument | null = this.docs.active): Promise<boolean> {
    const host = this.host;
    if (!doc) return false;
    if (doc.transient) {
      host.notice(savingTexts.transient(), { kind: 'info' });
      return false;
    }
    if (this.refusesReadonly(doc)) return false;
    if (doc.location.kind === 'untitled') return this.saveAs(doc);
    if (doc.pendingPermission) {
      await this.docs.grantPending();
      if (doc.pendingPermission) return false;
    }
    if (!doc.loaded) {
      if (!host.isDirty(doc)) return true;
      try {
        await this.docs.ensureLoaded(doc);
      } catch (error) {
        host.error(error);
        return false;
      }
    }
    host.stash();
    if (await this.docs.fileMissing(doc)) {
      if (!(await this.confirmRecreate(doc, 'manual'))) return false;
    } else if (await this.docs.externalChange(doc)) {
      const go = await confirmOverwrite(this, doc);
      if (!go) return false;
    }
    host.stash();
    if (host.isDirty(doc)) this.stampUpdated(doc);
    return this.write(doc, 'manual');
  }

  // The protected and marked refusals; true when the document may not be saved.
  private refusesReadonly(doc: OpenDocument): boolean {
    if (doc.binary) {
      this.host.notice(savingTexts.notText(doc.name), { kind: 'warning' });
      return true;
    }
    if (this.host.isProtected(doc)) {
      this.host.notice(savingTexts.protected(), { kind: 'warning' });
      return true;
    }
    if (this.host.isUserLocked(doc)) {
      this.host.notice(savingTexts.userLocked(), { kind: 'warning' });
      return true;
    }
    return false;
  }

  // An explicit save sets the front matter's `updated` field, when there is one.
  private stampUpdated(doc: OpenDocument): void {
    const change = updatedFieldChange(doc.text, localStamp(this.now()));
    if (change) this.host.editDocument(doc, change, TIMESTAMP_USER_EVENT);
  }

  /**
   * Writes the document and tells the title, the tree and the plugins. A failed write has
   * been shown by the document layer; the document stays dirty and the answer is false.
   */
  async write(doc: OpenDocument, source: SaveSource): Promise<boolean> {
    const version = this.version(doc);
    this.lastSaved = { doc, version };
    try {
      await this.docs.save(doc);
    } catch (error) {
      console.warn('[save] write failed', error);
      return false;
    } finally {
      this.host.updateTitle();
    }
    this.host.onSaved?.(doc, source, version);
    if (source === 'manual') this.refreshTreeSoon();
    return true;
  }

  refreshTreeSoon(): void {
    const refresh = this.host.refreshTree;
    if (refresh) setTimeout(() => refresh(), TREE_REFRESH_MS);
  }

  /** Asks where to save the document and saves it there; true when saved. */
  saveAs(doc: OpenDocument | null = this.docs.active): Promise<boolean> {
    if (!doc) return Promise.resolve(false);
    return saveAs(this, doc);
  }

  // ---- automatic save -----------------------------------------------------------------

  /**
   * Every edit of the active document: its change counter grows and, with automatic saving
   * on, the one timer restarts (never for untitled or read-only documents).
   */
  noteEdit(doc: OpenDocument): void {
    this.bumpVersion(doc);
    if (!autoSaveOn(this.host) || doc.location.kind === 'untitled' || doc.transient || this.isReadonly(doc)) return;
    this.cancelAutosave();
    this.autosaveTimer = setTimeout(() => {
      this.autosaveTimer = null;
      if (this.docs.active !== doc || !this.host.isDirty(doc) || this.host.composing()) return;
      this.autoSave(doc).catch((error) => this.host.error(error));
    }, AUTOSAVE_DELAY_MS);
  }

  cancelAutosave(): void {
    if (this.autosaveTimer !== null) clearTimeout(this.autosaveTimer);
    this.autosaveTimer = null;
  }

  /** Saves the active document without asking; a file changed outside is checked instead. */
  async autoSave(doc: OpenDocument): Promise<void> {
    const host = this.host;
    if (this.docs.active !== doc || !doc.loaded || doc.transient || this.isReadonly(doc)) return;
    if (doc.location.kind === 'untitled' || doc.location.kind === 'attachment') return;
    if (host.composing() || this.checking || this.externalConflictPending || this.recreatePending) return;
    if (!host.isDirty(doc)) return;
    if (await this.docs.fileMissing(doc)) {
      if (!(await this.confirmRecreate(doc, 'auto'))) return;
    } else if (await this.docs.externalChange(doc)) {
      await this.checkExternalChange();
      return;
    }
    // The user may have switched or started a check while the time was read.
    if (this.docs.active !== doc || this.checking || this.externalConflictPending) return;
    host.stash();
    await this.write(doc, 'auto');
  }

  // ---- a file deleted by another program ------------------------------------------------

  /** Marks (or clears) the document's file as deleted on disk; the tab and status follow. */
  markDeleted(doc: OpenDocument, deleted: boolean): void {
    if (!deleted) this.recreateDeclined.delete(doc.id);
    if ((doc.deletedOnDisk === true) === deleted) return;
    if (deleted) doc.deletedOnDisk = true;
    else delete doc.deletedOnDisk;
    this.host.updateTitle();
  }

  /**
   * Tabs in the background whose folder reported changes: each is marked when its file is
   * gone and unmarked when it is back (the active document goes through the full check).
   */
  private async markDeletedTabs(roots: readonly string[]): Promise<void> {
    for (const doc of this.docs.docs) {
      if (doc === this.docs.active || !doc.loaded || !roots.some((root) => eventConcerns(this, doc, root))) continue;
      this.markDeleted(doc, await this.docs.fileMissing(doc));
    }
  }

  /**
   * A save found the file deleted: asks once whether to write it again. An automatic save
   * asks without a default answer (the user is typing) and, once declined, no more until
   * the user saves explicitly. True when the save goes on.
   */
  private async confirmRecreate(doc: OpenDocument, source: SaveSource): Promise<boolean> {
    this.markDeleted(doc, true);
    if (this.recreatePending || (source === 'auto' && this.recreateDeclined.has(doc.id))) return false;
    this.recreatePending = true;
    let answer: 'recreate' | 'keep' | null;
    try {
      const auto = source === 'auto';
      answer = await this.host.choice(
        savingTexts.deletedTitle(),
        savingTexts.deletedBody(doc.name),
        [
          { label: savingTexts.dontRecreate(), value: 'keep' as const },
          { label: savingTexts.recreate(), value: 'recreate' as const, primary: !auto },
        ],
        { unprompted: auto },
      );
    } finally {
      this.recreatePending = false;
    }
    if (answer === 'recreate') {
      this.recreateDeclined.delete(doc.id);
      return true;
    }
    this.recreateDeclined.add(doc.id);
    this.host.notice(savingTexts.notRecreated(doc.name), { kind: 'info' });
    return false;
  }

  // ---- history snapshots --------------------------------------------------------------

  /** Keeps the active document's unsaved text in its history; true when stored (or a duplicate). */
  async snapshotActive(reason: HistoryReason): Promise<boolean> {
    const doc = this.docs.active;
    if (!doc || !doc.loaded || doc.transient || doc.location.kind === 'attachment') return false;
    this.host.stash();
    if (!this.host.isDirty(doc)) return false;
    return this.docs.history.capture(historyKey(doc.location, doc.id), doc.text, reason);
  }

  // ---- outside changes ----------------------------------------------------------------

  checkExternalChange(): Promise<void> {
    return checkExternalChange(this);
  }

  checkExternalChangeForPaths(root: string): Promise<void> {
    return checkExternalChangeForPaths(this, root);
  }

  syncExternalChangesOnResume(): Promise<void> {
    return syncExternalChangesOnResume(this);
  }

  reload(doc: OpenDocument): Promise<void> {
    return reload(this, doc);
  }

  reloadFromDisk(): Promise<void> {
    return reloadFromDisk(this);
  }

  /** After an activation, once the page is idle: the document is checked when still active. */
  checkAfterActivation(doc: OpenDocument): void {
    const win = this.host.document.defaultView;
    const run = () => {
      if (this.docs.active === doc) void this.checkExternalChange();
    };
    if (win && typeof win.requestIdleCallback === 'function') win.requestIdleCallback(run, { timeout: IDLE_TIMEOUT_MS });
    else setTimeout(run, NO_IDLE_DELAY_MS);
  }

  /** The 10 s check of the active document (desktop program); started once, re-armed on every tick. */
  startActiveDocWatch(): void {
    if (this.watchTimer !== null) return;
    const tick = () => {
      this.watchTimer = setTimeout(tick, WATCH_INTERVAL_MS);
      const doc = this.docs.active;
      if (this.host.document.visibilityState === 'hidden' || this.host.busy()) return;
      if (!doc || !doc.loaded || this.checking || this.externalConflictPending) return;
      void this.checkExternalChange();
    };
    this.watchTimer = setTimeout(tick, WATCH_INTERVAL_MS);
  }

  /**
   * Listens for focus, visibility and file-system events and takes the periodic snapshots;
   * answers the function that stops all of it.
   */
  install(): () => void {
    const doc = this.host.document;
    const win = doc.defaultView;
    const controller = new AbortController();
    const { signal } = controller;
    const resume = () => void this.syncExternalChangesOnResume();
    win?.addEventListener('focus', resume, { signal });
    doc.addEventListener(
      'visibilitychange',
      () => {
        if (doc.visibilityState === 'hidden') void this.snapshotActive('auto');
        else resume();
      },
      { signal },
    );
    win?.addEventListener(
      WORKSPACE_FS_CHANGE_EVENT,
      (event) => {
        const detail = (event as CustomEvent<WorkspaceFsChange>).detail;
        if (!detail || typeof detail.root !== 'string') return;
        this.fsRoots.add(detail.root);
        if (this.fsTimer !== null) clearTimeout(this.fsTimer);
        this.fsTimer = setTimeout(() => {
          this.fsTimer = null;
          const roots = [...this.fsRoots];
          this.fsRoots.clear();
          const doc = this.docs.active;
          const root = doc && roots.find((r) => eventConcerns(this, doc, r));
          if (root) void this.checkExternalChangeForPaths(root);
          void this.markDeletedTabs(roots);
        }, FS_EVENT_DEBOUNCE_MS);
      },
      { signal },
    );
    const snapshots = setInterval(() => void this.snapshotActive('auto'), SNAPSHOT_INTERVAL_MS);
    return () => {
      controller.abort();
      clearInterval(snapshots);
      this.cancelAutosave();
      if (this.watchTimer !== null) clearTimeout(this.watchTimer);
      if (this.fsTimer !== null) clearTimeout(this.fsTimer);
      this.watchTimer = null;
      this.fsTimer = null;
    };
  }
}

/** Gives the saving commands their actions. */
export function installSavingCommands(registry: { setAction(id: string, run: () => unknown): boolean }, flow: SaveFlow): void {
  registry.setAction('file.save', () => flow.save());
  registry.setAction('file.saveAs', () => flow.saveAs());
  registry.setAction('file.reload', () => flow.reloadFromDisk());
}
