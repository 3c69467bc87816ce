// The main window's side of quick capture: a capture becomes Markdown appended to the default
// workspace's note (its daily note or one fixed note), to today's note of the open workspace, to
// the current document or to a new one; images become attachments of that note. Appends to one
// note are serialised, so captures arriving together all land.
import { EditorSelection } from '@codemirror/state';
import { REFRESH_INDEXES_EVENT } from '../documents';
import { isOutlineDocument } from '../markdown/outline';
import { uiLanguage, pairText } from '../i18n/texts';
import type { DailyApp } from '../daily/install';
import type { Preferences } from '../prefs/preferences';
import type { Workspace } from '../workspace/types';
import type { DailyPrefs, InboxTarget } from '../daily/notes';
import { ensureInboxNote as ensureInboxNoteIn } from '../daily/notes';
import { imageAddition, plainAddition, prepareCapture, taskAddition, type PreparedCapture } from './rules';
import { KeyedQueue } from './serial';

export type InboxKind = 'library' | 'desktop' | 'saf' | 'browser';

export interface CaptureOptions {
  dest?: string;
  source?: string | null;
  time?: string | null;
  via?: 'capture' | 'quickSend' | string;
}

export type CaptureResult = { ok: true; label: string } | { ok: false; error: string };

export interface CaptureImage {
  name?: string;
  mime?: string;
  data: string;
}

export type IntakePrefs = Pick<
  Preferences,
  'captureTaskMode' | 'inboxWorkspaceId' | 'inboxWorkspaceRef' | 'inboxWorkspaceName' | 'inboxWorkspaceKind' | 'inboxNoteMode' | 'inboxNotePath'
> &
  DailyPrefs;

export interface IntakeApp extends Omit<DailyApp, 'prefs' | 'platform' | 'error' | 'confirm'> {
  readonly prefs: IntakePrefs;
  readonly platform: { isAndroid: boolean; isDesktopApp?: boolean };
  readonly usage: { store: { record(name: string, props?: Record<string, unknown>): void } };
  ensureDesktopWorkspace(root: string): Workspace;
  openDailyNote(date?: Date): Promise<boolean>;
  isDailyNotePath(path: string): boolean;
  savePrefs(): void;
}

export interface IntakeImages {
  storeImage(file: File, name?: string): Promise<string>;
  storeImageFor(file: File, place: { workspace: Workspace; docPath: string; sourceName?: string }): Promise<string>;
  appendImageMarkdown(reference: string): boolean;
}

export interface IntakeDialogs {
  /** The default-workspace chooser; resolves when it closes. */
  chooseInboxWorkspace(): Promise<void>;
}

const SUCCESS = { kind: 'success', timeout: 1800 } as const;
const TEXTS = {
  savedCurrent: () => '已加入当前文档',
  savedNew: () => '已新建笔记',
  saved: () => '已加入今天的每日笔记',
  imageSaved: () => '图片已加入今天的每日笔记',
  savedTo: (workspace: string, file: string) => pairText(`已记入 ${workspace} · ${file}`, `Saved to ${workspace} · ${file}`),
  unavailable: () => pairText('默认工作区不可用，请重新选择。', 'The default workspace is unavailable; choose it again.'),
  imageUnavailable: () => pairText('默认工作区不可用，图片没有保存。', "The default workspace is unavailable; the image wasn't saved."),
  imagesStored: () => pairText('图片已加入默认工作区', 'Image added to the default workspace'),
  defaultSet: (name: string) => pairText(`已设为默认工作区；收集的内容会进入 「${name}」`, `Default workspace set; captures will go to 「${name}」`),
  library: () => pairText('使用指南', 'Guides'),
  current: () => pairText('当前工作区', 'Current workspace'),
};

/** The addition a prepared capture makes to a note's text. */
export function captureAddition(note: string, capture: PreparedCapture, outline: boolean): string {
  return capture.kind === 'plain' ? plainAddition(note, capture.text, outline) : taskAddition(note, capture.lines, outline);
}

/** Whether a desktop folder is the default notes folder ".../Documents/Velk". */
export function isDefaultVaultFolder(root: string): boolean {
  return /(^|[/\\])documents[/\\]velk[/\\]?$/i.test(root);
}

export function installCaptureIntake(app: IntakeApp, images: IntakeImages, dialogs: IntakeDialogs, doc: Document) {
  const win = doc.defaultView;
  const notes = new KeyedQueue();
  const library = () => app.workspaces.registry.library;
  const record = (event: string, props: Record<string, unknown>) => app.usage.store.record(event, props);
  const refresh = () => {
    win?.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
    app.sidebar?.refresh();
  };
  const openDocFor = (workspace: Workspace, path: string) =>
    app.docs.docs.find((d) => d.location.kind === 'workspace' && d.location.workspaceId === workspace.id && d.location.path === path) ?? null;
  const untitled = async (text: string) => {
    const created = app.docs.createUntitled(text);
    await app.workbench.activate(created);
    app.workbench.focusEditor();
    return created;
  };
  const activeOutline = (text: string) => {
    const location = app.doc?.location;
    if (location?.kind === 'workspace' && app.prefs.dailyMode !== 'document' && app.isDailyNotePath(location.path)) return true;
    return isOutlineDocument(text);
  };

  /** Appends to the active editor as user input, then saves a note that has a place. */
  const appendToActive = async (addition: (text: string, outline: boolean) => string) => {
    const view = app.view;
    const note = app.doc;
    if (!view || !note) return false;
    const text = view.state.doc.toString();
    const insert = addition(text, activeOutline(text));
    if (insert) {
      const end = view.state.doc.length;
      view.dispatch({ changes: { from: end, insert }, selection: EditorSelection.cursor(end + insert.length), userEvent: 'input', scrollIntoView: true });
    }
    if (note.location.kind !== 'untitled') await app.workbench.save(note);
    app.workbench.update();
    return true;
  };

  type Change = { from: number; to: number; insert: string };
  /** Changes a note of a workspace, open or not, one change per note at a time. */
  const changeNote = (target: InboxTarget, change: (text: string, outline: boolean) => Change, userEvent = 'input') =>
    notes.run(`${target.workspace.id}\n${target.path}`, async () => {
      const open = openDocFor(target.workspace, target.path);
      const view = app.view;
      const apply = (text: string, c: Change) => text.slice(0, c.from) + c.insert + text.slice(c.to);
      if (open && view && app.doc === open) {
        const text = view.state.doc.toString();
        const c = change(text, activeOutline(text));
        if (c.insert === '' && c.from === c.to) return;
        view.dispatch({ changes: c, selection: EditorSelection.cursor(c.from + c.insert.length), userEvent, scrollIntoView: true });
        await app.workbench.save(open);
      } else if (open && open.loaded) {
        const next = apply(open.text, change(open.text, target.outline));
        if (next === open.text) return;
        open.text = next;
        delete open.state;
        delete open.states;
        await app.workbench.save(open);
      } else {
        const text = (await target.workspace.readText(target.path)).replace(/\r\n?/g, '\n');
        const next = apply(text, change(text, target.outline));
        if (next === text) return;
        await target.workspace.writeText(target.path, next);
      }
      if (target.workspace.id === app.workspace?.id) refresh();
    });
  const appendToNote = (target: InboxTarget, addition: (text: string, outline: boolean) => string, userEvent: string) =>
    changeNote(target, (text, outline) => ({ from: text.length, to: text.length, insert: addition(text, outline) }), userEvent);

  const intake = {
    inboxKindOf(workspace: Workspace): InboxKind {
      if (workspace === library() || workspace.kind === 'library') return 'library';
      if (workspace.root) return 'desktop';
      if (workspace.uri) return 'saf';
      return 'browser';
    },
    hasInboxTarget: () => app.prefs.inboxWorkspaceId.trim() !== '' || app.prefs.inboxWorkspaceKind === 'library',
    resolveInboxWorkspace(): Workspace | null {
      const prefs = app.prefs;
      const id = prefs.inboxWorkspaceId.trim();
      const known = id ? app.docs.workspaces.get(id) : undefined;
      if (known) return known;
      if (prefs.inboxWorkspaceKind === 'library' || (id !== '' && id === library().id)) return library();
      if (prefs.inboxWorkspaceKind === 'desktop' && prefs.inboxWorkspaceRef) {
        try {
          return app.ensureDesktopWorkspace(prefs.inboxWorkspaceRef);
        } catch {
          return null;
        }
      }
      if (app.platform.isAndroid) {
        const current = app.workspace;
        if (current && current !== library() && !current.ephemeral) return current;
      }
      return null;
    },
    setInboxWorkspace(workspace: Workspace, options: { silent?: boolean } = {}) {
      if (workspace.ephemeral) return;
      const prefs = app.prefs;
      const kind = intake.inboxKindOf(workspace);
      prefs.inboxWorkspaceId = workspace.id;
      prefs.inboxWorkspaceRef = workspace.root ?? workspace.uri ?? '';
      prefs.inboxWorkspaceName = kind === 'library' ? '' : workspace.name;
      prefs.inboxWorkspaceKind = kind;
      prefs.inboxNoteMode = prefs.inboxNoteMode === 'fixed' ? 'fixed' : 'daily';
      app.savePrefs();
      win?.dispatchEvent(new Event('velk:inbox-workspace-changed'));
      app.sidebar?.refresh();
      record('inbox_setup', { mode: 'fixed', kind, noteMode: prefs.inboxNoteMode });
      if (!options.silent) app.toast(TEXTS.defaultSet(kind === 'library' ? TEXTS.library() : workspace.name), { kind: 'success', timeout: 4000 });
    },
    /** Start-up: a desktop folder ".../Documents/Velk" becomes the default while none is set. */
    adoptDefaultCaptureWorkspace() {
      if (!app.platform.isDesktopApp || intake.hasInboxTarget()) return;
      for (const workspace of app.docs.workspaces.values()) {
        if (!workspace.ephemeral && workspace.root && isDefaultVaultFolder(workspace.root)) {
          intake.setInboxWorkspace(workspace, { silent: true });
          return;
        }
      }
    },
    /** The default workspace's receiving note for a date, created when missing; null without one. */
    async ensureInboxNote(date: Date = new Date()): Promise<InboxTarget | null> {
      const workspace = intake.resolveInboxWorkspace();
      if (!workspace) return null;
      // Two captures arriving together must not both create the note.
      return notes.run(`${workspace.id}\n`, () => ensureInboxNoteIn(workspace, date, app.prefs, uiLanguage()));
    },
    inboxLabel(): string {
      const prefs = app.prefs;
      if (prefs.inboxWorkspaceKind === 'library') return TEXTS.library();
      return prefs.inboxWorkspaceName.trim() || TEXTS.current();
    },
    appendCaptureToTarget(target: InboxTarget, capture: PreparedCapture): Promise<void> {
      return appendToNote(target, (text, outline) => captureAddition(text, capture, outline), 'input');
    },
    appendImageToTarget(target: InboxTarget, path: string): Promise<void> {
      return appendToNote(target, (text, outline) => imageAddition(text, path, outline), 'input.image');
    },
    /** Applies a computed change to a workspace note through the same per-note queue. */
    changeTarget(target: InboxTarget, change: (text: string) => Change): Promise<void> {
      return changeNote(target, (text) => change(text));
    },

    async captureText(raw: string, task = false, done: readonly number[] = [], options: CaptureOptions = {}): Promise<CaptureResult> {
      const now = new Date();
      const capture = prepareCapture(raw, task, new Set(done), { source: options.source, time: options.time, language: uiLanguage() }, now);
      if (!capture) return { ok: false, error: 'empty' };
      if (task !== app.prefs.captureTaskMode) {
        app.prefs.captureTaskMode = task;
        app.savePrefs();
      }
      const add = (text: string, outline: boolean) => captureAddition(text, capture, outline);
      const usage = (mode: string, noteMode: string) =>
        record('capture_submit', { mode, noteMode, task, hasSource: Boolean(options.source), hasTime: Boolean(options.time), via: options.via ?? 'capture' });
      if (options.dest === 'current' && app.doc && app.view) {
        await appendToActive(add);
        app.toast(TEXTS.savedCurrent(), SUCCESS);
        return { ok: true, label: TEXTS.savedCurrent() };
      }
      if (options.dest === 'new') {
        await untitled('');
        await appendToActive(add);
        app.toast(TEXTS.savedNew(), SUCCESS);
        return { ok: true, label: TEXTS.savedNew() };
      }
      if (!intake.hasInboxTarget() && options.via === 'capture') await dialogs.chooseInboxWorkspace();
      if (intake.hasInboxTarget()) {
        const target = await intake.ensureInboxNote(now).catch(() => null);
        if (!target) {
          const error = TEXTS.unavailable();
          app.toast(error, { kind: 'error', timeout: 6000 });
          if (options.via !== 'capture' && options.via !== 'quickSend') await untitled(raw);
          return { ok: false, error };
        }
        await intake.appendCaptureToTarget(target, capture);
        const file = target.path.slice(target.path.lastIndexOf('/') + 1);
        const label = TEXTS.savedTo(target.workspace.name || TEXTS.library(), file);
        app.toast(label, SUCCESS);
        usage('default', target.noteMode);
        return { ok: true, label };
      }
      const opened = await app.openDailyNote(now).catch(() => false);
      if (!opened) {
        await untitled(raw);
        return { ok: false, error: 'daily-unavailable' };
      }
      await appendToActive(add);
      app.toast(TEXTS.saved(), SUCCESS);
      usage('current', 'daily');
      return { ok: true, label: TEXTS.saved() };
    },

    async captureImages(items: readonly CaptureImage[]): Promise<void> {
      const files: File[] = [];
      for (const item of items) {
        try {
          const bytes = Uint8Array.from(atob(item.data), (c) => c.charCodeAt(0));
          files.push(new File([bytes], item.name || `capture-${Date.now()}.png`, { type: item.mime || 'image/png' }));
        } catch (error) {
          console.warn('[capture] decode image', error);
        }
      }
      if (!files.length) return;
      let stored = 0;
      if (intake.hasInboxTarget()) {
        const target = await intake.ensureInboxNote().catch(() => null);
        if (!target) {
          app.toast(TEXTS.imageUnavailable(), { kind: 'error', timeout: 6000 });
          return;
        }
        for (const file of files) {
          try {
            const path = await images.storeImageFor(file, { workspace: target.workspace, docPath: target.path, sourceName: file.name });
            await intake.appendImageToTarget(target, path);
            stored++;
          } catch (error) {
            console.warn('[capture] store image', error);
          }
        }
        if (stored) {
          app.toast(TEXTS.imagesStored(), SUCCESS);
          record('capture_image', { count: stored, mode: 'default', noteMode: target.noteMode, via: 'capture' });
        }
        return;
      }
      if (!(await app.openDailyNote().catch(() => false))) await untitled('');
      for (const file of files) {
        try {
          if (images.appendImageMarkdown(await images.storeImage(file, file.name))) stored++;
        } catch (error) {
          console.warn('[capture] store image', error);
        }
      }
      if (!stored) return;
      const note = app.doc;
      if (note && note.location.kind !== 'untitled') await app.workbench.save(note);
      app.toast(TEXTS.imageSaved(), SUCCESS);
      record('capture_image', { count: stored, mode: 'legacy', noteMode: 'daily', via: 'capture' });
    },

    async openInbox(): Promise<void> {
      const workspace = intake.hasInboxTarget() ? intake.resolveInboxWorkspace() : null;
      if (!workspace) {
        await dialogs.chooseInboxWorkspace();
        return;
      }
      if (workspace.id !== app.workspace?.id) await app.setWorkspace(workspace, false);
      if (app.prefs.inboxNoteMode !== 'fixed') {
        await app.openDailyNote();
      } else {
        const target = await intake.ensureInboxNote();
        const location = app.doc?.location;
        const active = location?.kind === 'workspace' && location.workspaceId === workspace.id && location.path === target?.path;
        if (target && !active) await app.workbench.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: target.path });
      }
      record('inbox_open', { mode: 'default', kind: app.prefs.inboxWorkspaceKind || 'none' });
    },
  };
  return intake;
}

export type CaptureIntake = ReturnType<typeof installCaptureIntake>;
