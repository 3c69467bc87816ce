// The default workspace captures go to: which one it is, choosing it, adopting the default
// notes folder at start-up, its receiving note, and opening it.
import { uiLanguage } from '../i18n/texts';
import type { Workspace } from '../workspace';
import type { InboxTarget } from '../daily';
import { ensureInboxNote as ensureInboxNoteIn } from '../daily';
import type { KeyedQueue } from './serial';
import { INTAKE_TEXTS as TEXTS } from './intake-texts';
import type { InboxKind, IntakeApp, IntakeDialogs } from './intake-types';

/** Whether a desktop folder is the default notes folder ".../Documents/Velk". */
export function isDefaultVaultFolder(root: string): boolean {
  return /(^|[/\\])documents[/\\]velk[/\\]?$/i.test(root);
}

export function inboxOperations(app: IntakeApp, dialogs: IntakeDialogs, doc: Document, notes: KeyedQueue) {
  const win = doc.defaultView;
  const library = () => app.workspaces.registry.library;
  const record = (event: string, props: Record<string, unknown>) => app.usage.store.record(event, props);
  const inbox = {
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
      const kind = inbox.inboxKindOf(workspace);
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
      if (!app.platform.isDesktopApp || inbox.hasInboxTarget()) return;
      for (const workspace of app.docs.workspaces.values()) {
        if (!workspace.ephemeral && workspace.root && isDefaultVaultFolder(workspace.root)) {
          inbox.setInboxWorkspace(workspace, { silent: true });
          return;
        }
      }
    },
    /** The default workspace's receiving note for a date, created when missing; null without one. */
    async ensureInboxNote(date: Date = new Date()): Promise<InboxTarget | null> {
      const workspace = inbox.resolveInboxWorkspace();
      if (!workspace) return null;
      // Two captures arriving together must not both create the note.
      return notes.run(`${workspace.id}\n`, () => ensureInboxNoteIn(workspace, date, app.prefs, uiLanguage()));
    },
    inboxLabel(): string {
      const prefs = app.prefs;
      if (prefs.inboxWorkspaceKind === 'library') return TEXTS.library();
      return prefs.inboxWorkspaceName.trim() || TEXTS.current();
    },
    async openInbox(): Promise<void> {
      const workspace = inbox.hasInboxTarget() ? inbox.resolveInboxWorkspace() : null;
      if (!workspace) {
        await dialogs.chooseInboxWorkspace();
        return;
      }
      if (workspace.id !== app.workspace?.id) await app.setWorkspace(workspace, false);
      if (app.prefs.inboxNoteMode !== 'fixed') {
        await app.openDailyNote();
      } else {
        const target = await inbox.ensureInboxNote();
        const location = app.doc?.location;
        const active = location?.kind === 'workspace' && location.workspaceId === workspace.id && location.path === target?.path;
        if (target && !active) await app.workbench.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: target.path });
      }
      record('inbox_open', { mode: 'default', kind: app.prefs.inboxWorkspaceKind || 'none' });
    },
  };
  return inbox;
}
