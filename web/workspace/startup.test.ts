import { describe, expect, it } from 'vitest';
import { chooseStartWorkspace, type StartFacts } from './startup';

const A = 'desktop:home/u/A';
const B = 'desktop:home/u/B';
const TEMP = 'desktop:tmp/view';

function facts(overrides: Partial<StartFacts> = {}): StartFacts {
  const registered = new Set(['library', A, B, TEMP]);
  return {
    skip: false,
    desktopApp: true,
    androidApp: false,
    phone: false,
    sessionWorkspaceId: null,
    lastWorkspaceId: null,
    inboxWorkspaceId: '',
    welcomed: true,
    rememberedFolderHandles: 0,
    formalDesktopWorkspaces: 2,
    isRegistered: (id) => registered.has(id),
    isEphemeral: (id) => id === TEMP,
    ...overrides,
  };
}

describe('choosing the start workspace', () => {
  it.each<[string, Partial<StartFacts>, string, string | null]>([
    ['the session workspace', { sessionWorkspaceId: A }, 'session', A],
    ['the last workspace wins over the session', { sessionWorkspaceId: A, lastWorkspaceId: B }, 'last', B],
    ['restore off: no session, the last workspace', { lastWorkspaceId: B }, 'last', B],
    ['a last workspace that is gone falls to the session', { sessionWorkspaceId: A, lastWorkspaceId: 'desktop:gone' }, 'session', A],
    ['a temporary last view is not restored', { lastWorkspaceId: TEMP }, 'library', 'library'],
    ['the capture workspace without a candidate', { inboxWorkspaceId: ' ' + B + ' ' }, 'inbox', B],
    ['a session in the library stays there', { sessionWorkspaceId: 'library', inboxWorkspaceId: B }, 'library', 'library'],
    ['safe mode: the library, not the last workspace', { skip: true, lastWorkspaceId: B }, 'library', 'library'],
    ['safe mode on Android: the last workspace', { skip: true, androidApp: true, lastWorkspaceId: B }, 'safe', B],
    ['an Android phone without a candidate: the draft folder', { androidApp: true, phone: true }, 'draft', null],
    ['nothing at all on a first desktop start: the default folder', { welcomed: false, formalDesktopWorkspaces: 0 }, 'default-vault', null],
    ['first start in safe mode: the library', { welcomed: false, formalDesktopWorkspaces: 0, skip: true }, 'library', 'library'],
    ['first start with a folder already registered: the library', { welcomed: false }, 'library', 'library'],
    ['first start with a remembered browser folder', { welcomed: false, formalDesktopWorkspaces: 0, rememberedFolderHandles: 1 }, 'library', 'library'],
    ['first start with a capture workspace configured', { welcomed: false, formalDesktopWorkspaces: 0, inboxWorkspaceId: 'library' }, 'library', 'library'],
    ['the browser edition never makes a default folder', { desktopApp: false, welcomed: false, formalDesktopWorkspaces: 0 }, 'library', 'library'],
  ])('%s', (_name, overrides, source, workspaceId) => {
    expect(chooseStartWorkspace(facts(overrides))).toEqual({ source, workspaceId });
  });
});
