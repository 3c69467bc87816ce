import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryWorkspace } from '../fileops/test-support';
import { setUiLanguage } from '../i18n/texts';
import type { Workspace } from '../workspace/types';
import { installCaptureIntake, isDefaultVaultFolder, type IntakeApp, type IntakePrefs } from './intake';
import { captureEventHandlers, mostUsedTags, readCaptureRecord } from './main-window';

function fixture(over: Partial<IntakePrefs> = {}) {
  const ws = new MemoryWorkspace('inbox-ws', 'Inbox');
  const library = new MemoryWorkspace('library', 'Guides') as unknown as Workspace;
  const prefs: IntakePrefs = {
    captureTaskMode: false,
    inboxWorkspaceId: ws.id,
    inboxWorkspaceRef: '',
    inboxWorkspaceName: 'Inbox',
    inboxWorkspaceKind: 'browser',
    inboxNoteMode: 'fixed',
    inboxNotePath: 'inbox/收集箱.md',
    dailyMode: 'document',
    dailyFolder: 'Daily',
    dailyFormat: 'YYYY-MM-DD',
    dailyTemplate: '',
    ...over,
  };
  const toasts: string[] = [];
  const untitled: string[] = [];
  const app: IntakeApp = {
    prefs,
    doc: null,
    view: null,
    workspace: null,
    docs: {
      workspaces: new Map<string, Workspace>([[ws.id, ws]]),
      docs: [],
      createUntitled: (text = '') => {
        untitled.push(text);
        return { location: { kind: 'untitled' } } as never;
      },
    },
    workspaces: { registry: { library } },
    workbench: { openLocation: async () => ({}) as never, activate: async () => {}, focusEditor: () => {}, save: async () => true, update: () => {} },
    sidebar: null,
    platform: { isAndroid: false, isDesktopApp: true },
    usage: { store: { record: () => {} } },
    ensureDesktopWorkspace: () => {
      throw new Error('no such folder');
    },
    setWorkspace: async () => {},
    openDailyNote: async () => false,
    isDailyNotePath: () => false,
    savePrefs: vi.fn(),
    toast: (message) => void toasts.push(message),
  };
  const chooser = vi.fn(async () => {});
  const images = { storeImage: vi.fn(), storeImageFor: vi.fn(async (file: File) => `assets/${file.name}`), appendImageMarkdown: vi.fn() };
  const intake = installCaptureIntake(app, images, { chooseInboxWorkspace: chooser }, document);
  return { ws, app, prefs, toasts, untitled, chooser, images, intake };
}

beforeEach(() => setUiLanguage('en', undefined));

describe('captureText into the default workspace', () => {
  it('creates the fixed note and its folder, then appends with the saved-to label', async () => {
    const f = fixture();
    const result = await f.intake.captureText('hello', false, [], { via: 'capture', time: '09:05', source: 'Notes' });
    expect(result).toEqual({ ok: true, label: 'Saved to Inbox · 收集箱.md' });
    expect(f.ws.folders.has('inbox')).toBe(true);
    expect(f.ws.text('inbox/收集箱.md')).toBe('09:05 hello (From: Notes)\n');
  });

  it('lands both of two captures sent together, and stores the task mode', async () => {
    const f = fixture();
    f.ws.put('inbox/收集箱.md', 'abc');
    const results = await Promise.all([
      f.intake.captureText('one', false, [], { via: 'capture' }),
      f.intake.captureText('two\n\nthree', true, [2], { via: 'capture' }),
    ]);
    expect(results.every((r) => r.ok)).toBe(true);
    expect(f.ws.text('inbox/收集箱.md')).toBe('abc\n\none\n- [ ] two\n- [x] three\n');
    expect(f.prefs.captureTaskMode).toBe(true);
  });

  it('creates the daily note once when two captures arrive at once', async () => {
    const f = fixture({ inboxNoteMode: 'daily', dailyMode: 'outline' });
    await Promise.all([f.intake.captureText('a', false, [], { via: 'capture' }), f.intake.captureText('b', false, [], { via: 'capture' })]);
    const daily = [...f.ws.files.keys()].filter((p) => p.startsWith('Daily/'));
    expect(daily).toHaveLength(1);
    expect(f.ws.text(daily[0]!)).toBe('- a\n- b');
  });

  it('answers empty for blank text and the unavailable text when the workspace is gone', async () => {
    const f = fixture({ inboxWorkspaceId: 'gone', inboxWorkspaceKind: 'desktop', inboxWorkspaceRef: '/nowhere' });
    expect(await f.intake.captureText(' \r\n ', false, [], {})).toEqual({ ok: false, error: 'empty' });
    const error = 'The default workspace is unavailable; choose it again.';
    expect(await f.intake.captureText('x', false, [], { via: 'capture' })).toEqual({ ok: false, error });
    expect(f.untitled).toEqual([]);
    await f.intake.captureText('shared', false, [], { via: 'share' });
    expect(f.untitled).toEqual(['shared']);
  });

  it('opens the chooser for a capture without a default and falls back to the daily note', async () => {
    const f = fixture({ inboxWorkspaceId: '', inboxWorkspaceKind: '' });
    expect(await f.intake.captureText('x', false, [], { via: 'capture' })).toEqual({ ok: false, error: 'daily-unavailable' });
    expect(f.chooser).toHaveBeenCalledOnce();
    expect(f.untitled).toEqual(['x']);
  });

  it('stores images for the target note and links them, skipping undecodable ones', async () => {
    const f = fixture();
    await f.intake.captureImages([{ name: 'a b.png', data: btoa('png') }, { data: '%%%' }]);
    expect(f.images.storeImageFor).toHaveBeenCalledOnce();
    expect(f.ws.text('inbox/收集箱.md')).toBe('![](<assets/a b.png>)\n');
  });
});

describe('the default workspace', () => {
  it('is set with its kind and name, keeps a fixed note mode, and ignores ephemeral workspaces', () => {
    const f = fixture({ inboxWorkspaceId: '', inboxWorkspaceKind: '', inboxNoteMode: 'fixed' });
    const folder = Object.assign(new MemoryWorkspace('d1', 'Docs'), { root: '/home/u/Docs' });
    f.intake.setInboxWorkspace(Object.assign(new MemoryWorkspace('e', 'E'), { ephemeral: true }));
    expect(f.prefs.inboxWorkspaceId).toBe('');
    f.intake.setInboxWorkspace(folder, { silent: true });
    expect(f.prefs).toMatchObject({ inboxWorkspaceId: 'd1', inboxWorkspaceRef: '/home/u/Docs', inboxWorkspaceName: 'Docs', inboxWorkspaceKind: 'desktop', inboxNoteMode: 'fixed' });
    expect(f.toasts).toEqual([]);
  });

  it('adopts the Documents/Velk folder only while no default is set', () => {
    expect(['/home/u/Documents/Velk', '/home/u/documents/velk/', 'C:\\Users\\u\\Documents\\Velk'].every(isDefaultVaultFolder)).toBe(true);
    expect(isDefaultVaultFolder('/home/u/Documents/Velk/sub')).toBe(false);
    const f = fixture({ inboxWorkspaceId: '', inboxWorkspaceKind: '' });
    f.app.docs.workspaces.set('v', Object.assign(new MemoryWorkspace('v', 'Velk'), { root: '/home/u/Documents/Velk' }));
    f.intake.adoptDefaultCaptureWorkspace();
    expect(f.prefs.inboxWorkspaceId).toBe('v');
  });
});

describe('capture events', () => {
  it('answers every capture with its requestId, an exception included', async () => {
    const emitted: unknown[] = [];
    const captureText = vi.fn().mockResolvedValueOnce({ ok: true, label: 'L' }).mockRejectedValueOnce(new Error('boom'));
    const handlers = captureEventHandlers(
      { captureText, captureImages: vi.fn() },
      { emit: async (_e, p) => void emitted.push(p), prefs: { captureTaskMode: false }, savePrefs: () => {}, chooseInboxWorkspace: async () => {}, inboxLabel: () => '', log: () => {} },
    );
    await handlers.receiveCapture({ text: 'a', requestId: 'r1', quick: true, done: [1, 'x', -1] });
    await handlers.receiveCapture({ text: 'b' });
    expect(captureText.mock.calls[0]).toEqual(['a', false, [1], { dest: undefined, source: null, time: null, via: 'quickSend' }]);
    expect(emitted).toEqual([
      { requestId: 'r1', ok: true, label: 'L', error: '' },
      { requestId: '', ok: false, label: '', error: 'boom' },
    ]);
    expect(readCaptureRecord(null).text).toBe('');
  });

  it('ranks tags by the notes that use them, ties in locale order', () => {
    expect(mostUsedTags([['b', 'a', 'a'], ['a'], ['c', 'b'], ['d'], ['e'], ['f'], ['g']])).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
  });
});
