import { afterEach, describe, expect, expectTypeOf, it, vi } from 'vitest';
import type { OpenDocument } from '../documents';
import { computePlatformFlags } from '../platform/flags';
import { NotReadyError, whenReady } from '../platform/ready';
import type { FileOpsMembers } from '../fileops';
import type { PhoneMembers } from '../phone';
import type { SidebarMembers } from '../sidebar';
import { VelkApp } from './app';
import { memberOwners, publishMembers } from './members';

describe('the member table', () => {
  it('refuses a name two subsystems contribute, and names both', () => {
    expect(() => memberOwners({ themes: { setTheme() {} }, palette: { open() {}, setTheme() {} } }))
      .toThrow('application member setTheme is contributed by both themes and palette');
  });

  it('refuses a name the shell or an earlier table already answers', () => {
    class Shell {
      toast() {}
    }
    const shell = new Shell();
    expect(() => publishMembers(shell, { notices: { toast() {} } })).toThrow('application member toast of notices is already a member of the shell');
    const owners = publishMembers(shell, { stats: { showStats: () => 'first' } });
    expect(() => publishMembers(shell, { panel: { showStats: () => 'second' } }, owners)).toThrow('contributed by both stats and panel');
    expect((shell as unknown as { showStats(): string }).showStats()).toBe('first');
  });

  it('publishes getters as fields that read their owner at each access', () => {
    const list = { entries: ['a'] };
    const target = {};
    const owners = publishMembers(target, { documents: { get closedTabs() { return list.entries; } } });
    list.entries = ['a', 'b'];
    expect((target as { closedTabs: string[] }).closedTabs).toEqual(['a', 'b']);
    expect(owners.get('closedTabs')).toBe('documents');
  });
});

const flags = computePlatformFlags({
  userAgent: 'Mozilla/5.0 (X11; Linux x86_64)',
  platform: 'Linux x86_64',
  maxTouchPoints: 0,
  hasBridge: true,
  matches: () => false,
  standalone: false,
});

afterEach(() => {
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

describe('the application object', () => {
  it('composes every subsystem once, from the constructor and when the commands are mounted', async () => {
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['en-US']);
    const app = new VelkApp({ flags, invoke: vi.fn(async () => null) });
    const early = new Set(app.members.keys());
    expect([...new Set(app.members.values())].sort()).toEqual(['documents', 'exports', 'folderCards', 'panes', 'pluginViews', 'shell', 'themes']);
    await app.start(document.body.appendChild(document.createElement('div')));
    const owners = app.members;
    for (const [name, subsystem] of [
      ['closedTabs', 'documents'], ['splitWithDoc', 'panes'], ['currentTheme', 'themes'], ['exportMarkdown', 'exports'],
      ['viewKind', 'pluginViews'], ['downloadFailureToast', 'shell'], ['showStats', 'stats'], ['openDailyNote', 'daily'],
      ['appendCaptureToTarget', 'daily'], ['setInboxWorkspace', 'capture'], ['runUri', 'uri'], ['imageUploaders', 'images'],
      ['deletePaths', 'fileOps'], ['favorites', 'fileOps'], ['setSidebar', 'sidebarShell'], ['enforceLayoutBudget', 'sidebarShell'],
      ['folderClickOpensCards', 'folderCards'],
    ] as const) expect([name, owners.get(name)]).toEqual([name, subsystem]);
    for (const name of owners.keys()) expect(name in app, name).toBe(true);
    // The early members exist before the start: nothing waits for a slot to be filled.
    for (const name of early) expect(owners.get(name)).toBeDefined();
    // The subsystems the commands install answer once they are there.
    expect(app.fileOps.host.recent).toBe(app.recent);
    expect(typeof app.palette.openCommandPalette).toBe('function');
    expect(app.searchPanel.tab.element.isConnected).toBe(true);
    expect(app.sidebarOpen?.()).toBe(!app.sidebar!.element.hidden);
  });

  it('answers members of a subsystem that has not started with a clear error', () => {
    const app = new VelkApp({ flags, invoke: vi.fn(async () => null) });
    expect(app.viewTabs).toEqual([]);
    expect(app.viewKind).toBe('blank');
    expect(app.sdkHost).toBeNull();
    expect(() => app.registerPluginView('x', {} as never)).toThrow(NotReadyError);
    expect(app.folderBrowserEnabled()).toBe(false);
    expect(() => app.openFolderCards('library', '')).toThrow('velkApp.openFolderCards is not ready: the plugin platform has not started yet');
    expect(() => app.mergePanes()).toThrow('velkApp.mergePanes is not ready: the work area has not started yet');
    expect(app.editorLayout()).toEqual({ split: false, orientation: 'horizontal', ratio: 0.5, activePane: 0 });
    expect(app.folderClickOpensCards()).toBe(false);
    for (const member of ['palette', 'fileOps', 'dailyNotes', 'attachments'] as const) {
      expect(() => app[member], member).toThrow(`velkApp.${member} is not ready: the command set has not started yet`);
      expect(whenReady(() => app[member]), member).toBeNull();
    }
    expect(() => app.searchPanel).toThrow(NotReadyError);
    const attachment = { name: 'a.pdf', location: { kind: 'attachment', workspaceId: 'library', path: 'a.pdf' } } as OpenDocument;
    expect(() => app.openAttachmentInSystemApp(attachment)).toThrow('velkApp.openAttachmentInSystemApp is not ready');
  });

  it('states the members with their types', () => {
    expectTypeOf<VelkApp['isPinnedDoc']>().parameters.toEqualTypeOf<[OpenDocument]>();
    expectTypeOf<VelkApp['closedTabs']>().toBeArray();
    expectTypeOf<VelkApp['viewKind']>().toEqualTypeOf<'editor' | 'attachment' | 'plugin' | 'blank'>();
    expectTypeOf<VelkApp['publishSiteFiles']>().returns.resolves.toEqualTypeOf<Map<string, string>>();
    // Members that come with the commands or the phone layout are stated, absent until then.
    expectTypeOf<VelkApp['deletePaths']>().toEqualTypeOf<FileOpsMembers['deletePaths'] | undefined>();
    expectTypeOf<VelkApp['setSidebar']>().toEqualTypeOf<SidebarMembers['setSidebar'] | undefined>();
    expectTypeOf<VelkApp['showMobileNotes']>().toEqualTypeOf<PhoneMembers['showMobileNotes'] | undefined>();
  });
});
