// Which workspace the window starts in. The session's workspace comes first; the last
// current workspace wins over it when it is a registered folder; the capture workspace is
// the fallback. A first start of the desktop app with nothing at all makes the default
// folder; everything else ends in the built-in library.
export const LIBRARY = 'library';

export type StartSource = 'session' | 'last' | 'inbox' | 'default-vault' | 'safe' | 'draft' | 'library' | 'remote';

export interface StartFacts {
  /** Safe mode or a crash loop: the session and the last workspace are not restored. */
  skip: boolean;
  desktopApp: boolean;
  androidApp: boolean;
  phone: boolean;
  /** The workspace the restored session was in; null when nothing was restored. */
  sessionWorkspaceId: string | null;
  lastWorkspaceId: string | null;
  /** The configured capture workspace ("" when none). */
  inboxWorkspaceId: string;
  welcomed: boolean;
  rememberedFolderHandles: number;
  formalDesktopWorkspaces: number;
  isRegistered(id: string): boolean;
  isEphemeral(id: string): boolean;
}

export interface StartChoice {
  source: StartSource;
  /** The workspace to make current; null for the default folder and the draft folder, made first. */
  workspaceId: string | null;
}

/** The candidate of the session, the last workspace or the capture workspace. */
export function startCandidate(facts: StartFacts): { id: string; source: 'session' | 'last' | 'inbox' } | null {
  const usableFolder = (id: string | null): id is string => !!id && id !== LIBRARY && facts.isRegistered(id) && !facts.isEphemeral(id);
  let candidate: { id: string; source: 'session' | 'last' | 'inbox' } | null = null;
  if (facts.sessionWorkspaceId && facts.isRegistered(facts.sessionWorkspaceId)) candidate = { id: facts.sessionWorkspaceId, source: 'session' };
  if (!facts.skip && usableFolder(facts.lastWorkspaceId)) return { id: facts.lastWorkspaceId, source: 'last' };
  const inbox = facts.inboxWorkspaceId.trim();
  if (!candidate && usableFolder(inbox)) candidate = { id: inbox, source: 'inbox' };
  return candidate;
}

export function chooseStartWorkspace(facts: StartFacts): StartChoice {
  const candidate = startCandidate(facts);
  const nothingYet =
    !facts.welcomed && !candidate && facts.rememberedFolderHandles === 0 && facts.formalDesktopWorkspaces === 0 && !facts.inboxWorkspaceId.trim();
  if (facts.desktopApp && !facts.skip && nothingYet) return { source: 'default-vault', workspaceId: null };
  if (candidate && candidate.id !== LIBRARY && !facts.isEphemeral(candidate.id) && !facts.skip) {
    return { source: candidate.source, workspaceId: candidate.id };
  }
  if (facts.skip && facts.androidApp && facts.lastWorkspaceId && facts.isRegistered(facts.lastWorkspaceId)) {
    return { source: 'safe', workspaceId: facts.lastWorkspaceId };
  }
  if (facts.androidApp && facts.phone) return { source: 'draft', workspaceId: null };
  return { source: 'library', workspaceId: LIBRARY };
}
