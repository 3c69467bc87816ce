// Daily notes and shared content on the application object: the paths, finding or creating a
// note, opening today's note, and placing shared text, captures and photos.
import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { DocLocation, OpenDocument } from '../documents';
import { REFRESH_INDEXES_EVENT } from '../documents';
import { pairText, uiLanguage, uiText } from '../i18n/texts';
import type { Preferences } from '../prefs';
import type { ToastOptions } from '../ui/toast';
import type { Workspace } from '../workspace';
import type { ImageOperations } from '../attachments';
import {
  appendSharedChange, dailyNoteBodyFor, ensureDailyNoteIn, ensureInboxNote, isOutlineMode, sharedLines, type DailyNote, type InboxTarget,
} from './notes';
import { dailyFolderFor, dailyNotePath, isDailyFolder, isDailyNotePath } from './paths';

export interface DailyApp {
  readonly prefs: Preferences;
  readonly doc: OpenDocument | null;
  readonly view: EditorView | null;
  readonly workspace: Workspace | null;
  readonly docs: { workspaces: Map<string, Workspace>; docs: readonly OpenDocument[]; createUntitled(text?: string, name?: string): OpenDocument };
  readonly workspaces: { registry: { library: Workspace } };
  readonly workbench: {
    openLocation(location: DocLocation): Promise<OpenDocument>;
    activate(doc: OpenDocument): Promise<void>;
    focusEditor(): void;
    save(doc: OpenDocument): Promise<boolean>;
    update(): void;
    readonly shownId?: string | null;
  };
  readonly sidebar: { refresh(): void } | null;
  readonly platform: { isAndroid: boolean };
  setWorkspace(workspace: Workspace, openSidebar?: boolean): Promise<void>;
  toast(message: string, options?: ToastOptions): unknown;
  error(error: unknown): void;
  confirm(title: string, message: string, label?: string): Promise<boolean>;
}

export interface DailyOperations {
  dailyFolderFor(date?: Date): string;
  dailyNotePath(date?: Date): string;
  isDailyFolder(folder: string): boolean;
  isDailyNotePath(path: string): boolean;
  dailyNoteBodyFor(workspace: Workspace, date?: Date): Promise<{ body: string; outline: boolean; timed: boolean }>;
  ensureDailyNoteIn(workspace: Workspace, date?: Date, options?: { confirmCreate?: boolean }): Promise<DailyNote | null>;
  resolveInboxWorkspace(): Workspace | null;
  hasInboxTarget(): boolean;
  ensureInboxNote(date?: Date): Promise<InboxTarget | null>;
  openDailyNote(date?: Date, options?: { confirmCreate?: boolean }): Promise<boolean>;
  addSharedContent(text: string, name?: string): Promise<void>;
  appendQuickCapture(text: string): Promise<boolean>;
  appendImagesToDailyNote(files: readonly File[]): Promise<void>;
  appendCaptureToTarget(target: InboxTarget, heading: string, lines: readonly string[]): Promise<void>;
  appendImageToTarget(target: InboxTarget, reference: string): Promise<void>;
  readonly daily: {
    open(date?: unknown, options?: { confirmCreate?: boolean }): Promise<string | null>;
    path(date?: unknown): string;
    calendarOptions(): { weekStart: string; showWeekNumbers: boolean; showLunar: boolean };
  };
}

const normalise = (text: string) => text.replace(/\r\n?/g, '\n');

/** A date from a date or anything a date can be made from; null when invalid. */
function toDate(value: unknown): Date | null {
  if (value === undefined || value === null) return new Date();
  const date = value instanceof Date ? new Date(value.getTime()) : new Date(value as string | number);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function installDailyNotes(app: DailyApp, images: Pick<ImageOperations, 'storeImage' | 'storeImageFor' | 'insertImageAtCursor' | 'appendImageMarkdown'>, doc: Document): DailyOperations {
  const win = doc.defaultView;
  const language = () => uiLanguage();
  const refresh = () => {
    win?.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
    app.sidebar?.refresh();
  };
  const openDocFor = (workspace: Workspace, path: string) =>
    app.docs.docs.find((d) => d.location.kind === 'workspace' && d.location.workspaceId === workspace.id && d.location.path === path) ?? null;
  const scrollToEnd = (view: EditorView) => view.dispatch({ selection: EditorSelection.cursor(view.state.doc.length), scrollIntoView: true });
  const untitled = async (text: string, name?: string) => {
    const created = app.docs.createUntitled(text, name || undefined);
    await app.workbench.activate(created);
    app.workbench.focusEditor();
    return created;
  };

  /** Applies a change made from the note's current text: in the editor when shown, else to the open document or the file. */
  const changeNote = async (workspace: Workspace, path: string, change: (text: string) => { from: number; to: number; insert: string }) => {
    const open = openDocFor(workspace, path);
    const view = app.view;
    if (open && view && app.doc === open) {
      const c = change(view.state.doc.toString());
      view.dispatch({ changes: c, selection: EditorSelection.cursor(c.from + c.insert.length), userEvent: 'input', scrollIntoView: true });
      await app.workbench.save(open);
    } else if (open && open.loaded) {
      const c = change(open.text);
      open.text = open.text.slice(0, c.from) + c.insert + open.text.slice(c.to);
      delete open.state;
      delete open.states;
      await app.workbench.save(open);
    } else {
      const text = normalise(await workspace.readText(path));
      const c = change(text);
      await workspace.writeText(path, text.slice(0, c.from) + c.insert + text.slice(c.to));
    }
    if (workspace.id === app.workspace?.id) refresh();
  };

  const ops: DailyOperations = {
    dailyFolderFor: (date = new Date()) => dailyFolderFor(app.prefs, date, language()),
    dailyNotePath: (date = new Date()) => dailyNotePath(app.prefs, date, language()),
    isDailyFolder: (folder) => isDailyFolder(app.prefs, folder, language()),
    isDailyNotePath: (path) => isDailyNotePath(app.prefs, path, language()),
    dailyNoteBodyFor: (workspace, date = new Date()) => dailyNoteBodyFor(workspace, date, app.prefs, language()),
    ensureDailyNoteIn: (workspace, date = new Date(), options = {}) =>
      ensureDailyNoteIn(workspace, date, app.prefs, language(), options.confirmCreate ? (title, message, label) => app.confirm(title, message, label) : undefined),
    resolveInboxWorkspace() {
      const prefs = app.prefs;
      if (prefs.inboxWorkspaceId) return app.docs.workspaces.get(prefs.inboxWorkspaceId) ?? null;
      return prefs.inboxWorkspaceKind === 'library' ? app.workspaces.registry.library : null;
    },
    hasInboxTarget: () => app.prefs.inboxWorkspaceId !== '' || app.prefs.inboxWorkspaceKind === 'library',
    async ensureInboxNote(date = new Date()) {
      const workspace = ops.resolveInboxWorkspace();
      return workspace ? ensureInboxNote(workspace, date, app.prefs, language()) : null;
    },
    async openDailyNote(date = new Date(), options = {}) {
      try {
        const target = ops.resolveInboxWorkspace() ?? app.workspace ?? app.workspaces.registry.library;
        if (target.id !== app.workspace?.id) await app.setWorkspace(target, false);
        const note = await ops.ensureDailyNoteIn(target, date, options);
        if (!note) return false;
        if (note.created) {
          if (target.id === app.workspace?.id) refresh();
          const name = target.name || pairText('使用指南', 'Guides');
          app.toast(pairText(`已在「${name}」创建 ${note.path}`, `Created ${note.path} in “${name}”`), { kind: 'success' });
        }
        await app.workbench.openLocation({ kind: 'workspace', workspaceId: target.id, path: note.path });
        const view = app.view;
        if (note.created && note.outline && view) {
          scrollToEnd(view);
          app.workbench.focusEditor();
        }
        return true;
      } catch (error) {
        app.error(error);
        return false;
      }
    },
    async addSharedContent(text, name = '') {
      const shared = normalise(text);
      if (!shared.trim()) {
        await untitled('', name);
        return;
      }
      if (app.prefs.shareTarget === 'newNote') {
        await untitled(shared, name);
        return;
      }
      if (ops.hasInboxTarget()) {
        let target: InboxTarget | null = null;
        try {
          target = await ops.ensureInboxNote();
        } catch (error) {
          console.warn('[daily] inbox note', error);
        }
        if (!target) {
          await untitled(shared, name);
          app.toast(pairText('默认工作区不可用，内容已放入未保存笔记。', 'The default workspace is unavailable; the content is in an unsaved note.'), { kind: 'error', timeout: 6000 });
          return;
        }
        await ops.appendCaptureToTarget(target, '', sharedLines(shared, target.outline));
        if (!app.platform.isAndroid) app.toast(pairText('已记入 默认工作区', 'Saved to the default workspace'), { kind: 'success' });
        if (target.workspace.id === app.workspace?.id) app.workbench.focusEditor();
        return;
      }
      if (!(await ops.openDailyNote())) {
        await untitled(shared, name);
        return;
      }
      const view = app.view;
      const note = app.doc;
      if (!view || !note) return;
      const outline = isOutlineMode(app.prefs);
      const change = appendSharedChange(view.state.doc.toString(), sharedLines(shared, outline), outline);
      view.dispatch({ changes: change, selection: EditorSelection.cursor(change.from + change.insert.length), userEvent: 'input', scrollIntoView: true });
      if (note.location.kind !== 'untitled') await app.workbench.save(note);
      app.workbench.update();
      if (!app.platform.isAndroid) app.toast(uiText('android.photoAdded', "Added to today's daily note"), { kind: 'success' });
      app.workbench.focusEditor();
    },
    async appendQuickCapture(text) {
      const shared = normalise(text).trim();
      if (!shared) return true;
      const target = await ops.ensureInboxNote();
      if (!target) return false;
      await ops.appendCaptureToTarget(target, '', sharedLines(shared, target.outline));
      return true;
    },
    async appendCaptureToTarget(target, heading, lines) {
      const all = heading ? [heading, ...lines] : [...lines];
      if (!all.length) return;
      await changeNote(target.workspace, target.path, (text) => appendSharedChange(text, all, target.outline));
    },
    async appendImageToTarget(target, reference) {
      await changeNote(target.workspace, target.path, (text) => {
        const lead = text === '' || text.endsWith('\n\n') ? '' : text.endsWith('\n') ? '\n' : '\n\n';
        const line = target.outline ? `- ![](${reference})` : `![](${reference})`;
        return { from: text.length, to: text.length, insert: target.outline ? `${text && !text.endsWith('\n') ? '\n' : ''}${line}` : `${lead}${line}\n` };
      });
    },
    async appendImagesToDailyNote(files) {
      if (!files.length) return;
      const failed = (error: unknown) => {
        console.warn('[daily] image not saved', error);
        app.toast(uiText('android.imageSaveFailed', 'Could not save that image.'), { kind: 'error' });
      };
      const photoNote = async () => {
        await untitled('', uiText('android.photoNote', 'Photo'));
        for (const file of files) {
          try {
            images.insertImageAtCursor(await images.storeImage(file, file.name), '');
          } catch (error) {
            failed(error);
          }
        }
      };
      if (app.prefs.shareTarget === 'newNote') return photoNote();
      if (ops.hasInboxTarget()) {
        const target = await ops.ensureInboxNote().catch(() => null);
        if (!target) {
          await photoNote();
          app.toast(pairText('默认工作区不可用，图片已放入未保存笔记。', 'The default workspace is unavailable; the image is in an unsaved note.'), { kind: 'error', timeout: 6000 });
          return;
        }
        let added = 0;
        for (const file of files) {
          try {
            const reference = await images.storeImageFor(file, { workspace: target.workspace, docPath: target.path, sourceName: file.name });
            await ops.appendImageToTarget(target, reference);
            added++;
          } catch (error) {
            failed(error);
          }
        }
        if (added && !app.platform.isAndroid) app.toast(uiText('android.photoAdded', 'Added to your Inbox'), { kind: 'success' });
        return;
      }
      const opened = await ops.openDailyNote();
      if (!opened) await untitled('', uiText('android.photoNote', 'Photo'));
      let added = 0;
      for (const file of files) {
        try {
          if (images.appendImageMarkdown(await images.storeImage(file, file.name))) added++;
        } catch (error) {
          failed(error);
        }
      }
      const note = app.doc;
      if (!added || !note) return;
      if (note.location.kind !== 'untitled') await app.workbench.save(note);
      app.workbench.update();
      if (!opened) app.toast(uiText('android.photoFallback', 'Daily note unavailable — the photo is in a new unsaved note'), { kind: 'info' });
      else if (!app.platform.isAndroid) app.toast(uiText('android.photoAdded', "Added to today's daily note"), { kind: 'success' });
      if (app.view) scrollToEnd(app.view);
      app.workbench.focusEditor();
    },
    daily: {
      async open(date, options = {}) {
        try {
          const when = toDate(date);
          if (!when) return null;
          if (!(await ops.openDailyNote(when, options))) return null;
          const location = app.doc?.location;
          return location && location.kind === 'workspace' ? location.path : null;
        } catch {
          return null;
        }
      },
      path: (date) => ops.dailyNotePath(toDate(date) ?? new Date()),
      calendarOptions: () => ({ weekStart: app.prefs.calendarWeekStart, showWeekNumbers: app.prefs.calendarShowWeekNumbers, showLunar: app.prefs.calendarShowLunar }),
    },
  };
  return ops;
}
