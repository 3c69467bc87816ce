import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DocumentManager, type DocLocation, type OpenDocument } from '../documents';
import { nativeFiles } from '../platform/files';
import { FakeDisk, diskWorkspace, memoryStore, utf8 } from '../documents/test-support';
import { buildDefaultPreferences } from '../prefs/preferences';
import { closeDatabase, configureStorage } from '../workspace/idb';
import { LibraryWorkspace } from '../workspace/library';
import type { Workspace } from '../workspace/types';
import type { WorkbenchHost } from './host';
import { installWindowHooks } from './commands';
import { OPENING_KEY, OPENING_STRIKES_KEY } from './opening-guard';
import { Workbench } from './workbench';

function memoryStorage() {
  const data = new Map<string, string>();
  return {
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, value),
    removeItem: (key: string) => void data.delete(key),
  };
}

type Answer = 'cancel' | 'discard' | 'save' | 'disk';

interface Setup {
  bench: Workbench;
  docs: DocumentManager;
  disk: FakeDisk;
  notices: string[];
  /** The actions of the notices, in order. */
  actions: Array<() => void>;
  errors: unknown[];
  answers: Answer[];
  questions: string[];
  prefs: ReturnType<typeof buildDefaultPreferences>;
  workArea: HTMLElement;
}

const benches: Workbench[] = [];

interface Shared {
  disk?: FakeDisk;
  store?: ReturnType<typeof memoryStore>;
  storage?: ReturnType<typeof memoryStorage>;
  host?: Partial<WorkbenchHost>;
  tabStrip?: boolean;
}

function setup(shared: Shared = {}): Setup {
  const disk = shared.disk ?? new FakeDisk();
  const store = shared.store ?? memoryStore();
  const docs = new DocumentManager({ events: new EventTarget(), folderHandles: async () => [], library: new LibraryWorkspace(), pathRules: { caseInsensitive: false }, store });
  docs.desktopFS = nativeFiles(disk.invoke);
  docs.workspaces.set('w', diskWorkspace(disk, 'w', '/w'));
  docs.workspaces.set('v', diskWorkspace(disk, 'v', '/v'));
  const notices: string[] = [];
  const actions: Array<() => void> = [];
  const errors: unknown[] = [];
  const answers: Answer[] = [];
  const questions: string[] = [];
  const prefs = buildDefaultPreferences('en');
  const host: WorkbenchHost = {
    docs,
    document,
    prefs: () => prefs,
    savePrefs: () => undefined,
    notice: (message, options) => {
      notices.push(message);
      if (options?.action) actions.push(options.action.run);
    },
    error: (error) => void errors.push(error),
    choice: async <T,>(_title: string, message: string) => {
      questions.push(message);
      return (answers.shift() ?? null) as T | null;
    },
    confirm: async () => true,
    ...shared.host,
  };
  const bench = new Workbench(host, { storage: shared.storage ?? memoryStorage() });
  benches.push(bench);
  const workArea = document.createElement('main');
  const titleText = document.createElement('div');
  const statusLeft = document.createElement('div');
  const statusRight = document.createElement('div');
  document.body.append(workArea, titleText, statusLeft, statusRight);
  const tabStrip = shared.tabStrip ? document.createElement('div') : undefined;
  if (tabStrip) document.body.append(tabStrip);
  bench.mount({ workArea, titleText, statusLeft, statusRight, ...(tabStrip ? { tabStrip } : {}) });
  return { bench, docs, disk, notices, actions, errors, answers, questions, prefs, workArea };
}

const note = (path: string, workspaceId = 'w'): DocLocation => ({ kind: 'workspace', workspaceId, path });
const names = (docs: DocumentManager) => docs.docs.map((d) => d.name);

function type(bench: Workbench, text: string): void {
  const view = bench.pane!.view;
  const at = view.state.doc.length;
  view.dispatch({ changes: { from: at, insert: text }, userEvent: 'input.type' });
}

beforeEach(() => {
  const factory = new IDBFactory();
  configureStorage({ factory: () => factory, openTimeoutMs: 0 });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  for (const bench of benches.splice(0)) {
    bench.pane?.destroy();
    bench.docs.session.cancel();
  }
  document.body.replaceChildren();
  closeDatabase();
  vi.restoreAllMocks();
});

describe('opening', () => {
  it.each<[string, (s: Setup, a: OpenDocument) => void, DocLocation, string[]]>([
    ['a clean note of the same workspace is replaced in place', () => undefined, note('b.md'), ['b.md']],
    ['a dirty note keeps its tab', (s) => type(s.bench, 'edit'), note('b.md'), ['a.md', 'b.md']],
    ['a pinned note keeps its tab', (s) => void (s.prefs.pinnedTabs = { w: ['a.md'] }), note('b.md'), ['a.md', 'b.md']],
    ['a note of another workspace gets a new tab', () => undefined, note('c.md', 'v'), ['a.md', 'c.md']],
    ['an attachment does not take a note\'s tab', () => undefined, { kind: 'attachment', workspaceId: 'w', path: 'p.png' }, ['a.md', 'p.png']],
  ])('%s', async (_name, before, next, expected) => {
    const s = setup();
    for (const path of ['/w/a.md', '/w/b.md', '/v/c.md']) s.disk.put(path, utf8(`# ${path}\n`));
    const a = await s.bench.openLocation(note('a.md'));
    before(s, a);
    await s.bench.openLocation(next);
    expect(names(s.docs)).toEqual(expected);
    expect(s.bench.doc?.name).toBe(expected[expected.length - 1]);
  });

  it('labels a tab of another workspace with its folder and shows where it lies as the tooltip', async () => {
    const s = setup({ tabStrip: true, host: { tabDetail: (doc) => (doc.location.kind === 'workspace' && doc.location.workspaceId === 'v' ? { label: 'v/c.md', title: 'Other · c.md' } : null) } });
    for (const path of ['/w/a.md', '/v/c.md']) s.disk.put(path, utf8(`# ${path}\n`));
    await s.bench.openLocation(note('a.md'));
    await s.bench.openLocation(note('c.md', 'v'));
    s.bench.update();
    const tabs = [...document.querySelectorAll('.tab')] as HTMLElement[];
    expect(tabs.map((t) => t.textContent?.includes('v/c.md'))).toEqual([false, true]);
    expect(tabs[1]!.title).toContain('Other · c.md');
  });

  it('shows the note in the editor with its text, title and indicator', async () => {
    const s = setup();
    s.disk.put('/notes/Plan.md', utf8('\uFEFF# Plan\r\nline\r\n'));
    await s.bench.openDesktopFile('/notes/Plan.md');
    expect(s.bench.pane!.editor.text()).toBe('# Plan\nline\n');
    expect(document.title).toBe('Plan — Velk');
    expect(s.workArea.classList.contains('has-document')).toBe(true);
    type(s.bench, 'more');
    expect(document.title).toBe('• Plan — Velk');
    expect(document.querySelector<HTMLElement>('.save-state')?.dataset.state).toBe('dirty');
    expect(await s.bench.save()).toBe(true);
    expect(s.disk.bytes('/notes/Plan.md')).toEqual(utf8('\uFEFF# Plan\r\nline\r\nmore'));
    expect(document.title).toBe('Plan — Velk');
  });

  it('opens a file inside the open folder as its note, and refuses what is not a note', async () => {
    const s = setup();
    const folder: Workspace = { ...diskWorkspace(s.disk, 'desktop:home/me/notes', '/home/me/notes'), root: '/home/me/notes' };
    (s.bench as unknown as { host: WorkbenchHost }).host.desktopWorkspace = () => folder;
    s.bench.openDesktopWorkspace('/home/me/notes');
    s.disk.put('/home/me/notes/sub/n.md', utf8('x'));
    await s.bench.openDesktopFile('/home/me/notes/sub/n.md');
    expect(s.bench.doc?.location).toEqual({ kind: 'workspace', workspaceId: 'desktop:home/me/notes', path: 'sub/n.md' });
    await s.bench.openDesktopFile('/home/me/picture.png');
    await s.bench.openDesktopFile('/home/me/missing.md');
    await s.bench.openDesktopFile('');
    expect(s.notices).toEqual(['“picture.png” is not a Markdown file.']);
    expect(s.errors.map(String)).toEqual(['/home/me/missing.md: No such file or directory (os error 2)']);
    expect(names(s.docs)).toEqual(['n.md']);
  });

  it('keeps keys typed while a slow note loads in the note they were typed into', async () => {
    const s = setup();
    s.disk.put('/w/a.md', utf8('first\n'));
    s.disk.put('/w/slow.md', utf8('slow text\n'));
    const a = await s.bench.openLocation(note('a.md'));
    const slow = s.docs.createUntitled();
    Object.assign(slow, { location: note('slow.md'), name: 'slow.md', loaded: false, lazy: true, text: '', savedText: '' });
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const workspace = s.docs.workspaces.get('w')!;
    const read = workspace.readDocument!.bind(workspace);
    workspace.readDocument = async (path) => {
      await gate;
      return read(path);
    };
    const activation = s.bench.activate(slow);
    await Promise.resolve();
    expect(s.bench.switching).toBe(true);
    type(s.bench, 'typed meanwhile');
    release();
    await activation;
    expect(a.text).toBe('first\ntyped meanwhile');
    expect(s.bench.isDirty(a)).toBe(true);
    expect(s.bench.pane!.editor.text()).toBe('slow text\n');
    expect(slow.text).toBe('slow text\n');
  });

  it('a newer activation wins over a slower earlier one', async () => {
    const s = setup();
    s.disk.put('/w/a.md', utf8('a'));
    s.disk.put('/w/b.md', utf8('b'));
    const a = await s.bench.openLocation(note('a.md'), { newTab: true });
    const b = await s.bench.openLocation(note('b.md'), { newTab: true });
    const workspace = s.docs.workspaces.get('w')!;
    const lazy = s.docs.createUntitled();
    Object.assign(lazy, { location: note('a.md'), loaded: false, lazy: true });
    s.docs.docs = s.docs.docs.filter((d) => d !== a);
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const read = workspace.readDocument!.bind(workspace);
    workspace.readDocument = async (path) => {
      await gate;
      return read(path);
    };
    const slow = s.bench.activate(lazy);
    await s.bench.activate(b, true);
    release();
    await slow;
    expect([s.bench.doc?.id, s.bench.shownId, s.bench.switching]).toEqual([b.id, b.id, false]);
  });

  it('closes a lazy tab whose file is gone, with a notice', async () => {
    const s = setup();
    s.disk.put('/w/a.md', utf8('a'));
    const a = await s.bench.openLocation(note('a.md'), { newTab: true });
    const gone = s.docs.createUntitled();
    Object.assign(gone, { location: note('gone.md'), name: 'gone.md', loaded: false, lazy: true });
    await s.bench.activate(gone);
    expect(s.notices).toEqual(['“gone.md” is no longer there; the tab was closed.']);
    expect(names(s.docs)).toEqual(['a.md']);
    expect(s.bench.doc).toBe(a);
  });
});

describe('the Open command', () => {
  it('opens each picked path, and in a browser each picked file handle', async () => {
    const s = setup();
    s.disk.put('/n/a.md', utf8('a'));
    s.bench.host.pickNotes = async () => ['/n/a.md', '/n/b.png'];
    await s.bench.openPicked();
    expect([names(s.docs), s.notices]).toEqual([['a.md'], ['“b.png” is not a Markdown file.']]);
    delete s.bench.host.pickNotes;
    const handle = { kind: 'file', name: 'picked.md', getFile: async () => new File(['picked text'], 'picked.md'), createWritable: async () => { throw new Error('no'); } };
    s.bench.host.pickHandles = async () => [handle as never];
    await s.bench.openPicked();
    expect([names(s.docs), s.bench.pane!.editor.text()]).toEqual([['a.md', 'picked.md'], 'picked text']);
  });
});

describe('saving a new document', () => {
  it('asks where to save it, offering a name from its heading; a cancelled choice keeps it unsaved', async () => {
    const s = setup();
    s.answers.push('disk', 'disk');
    const picks: Array<string | null> = [null, '/notes/Idea.md'];
    const asked: string[] = [];
    s.bench.host.pickSavePath = async (name) => {
      asked.push(name);
      return picks.shift() ?? null;
    };
    const doc = await s.bench.newDocument();
    type(s.bench, '# Idea');
    expect(await s.bench.save()).toBe(false);
    expect([doc.location.kind, s.bench.isDirty(doc)]).toEqual(['untitled', true]);
    expect(await s.bench.save()).toBe(true);
    expect(asked).toEqual(['Idea.md', 'Idea.md']);
    expect(s.questions).toEqual(['Where should “Untitled-1” be saved?', 'Where should “Untitled-1” be saved?']);
    expect([doc.location, doc.name, s.bench.isDirty(doc), document.title]).toEqual([{ kind: 'desktop', path: '/notes/Idea.md' }, 'Idea.md', false, 'Idea — Velk']);
    expect(s.disk.bytes('/notes/Idea.md')).toEqual(utf8('# Idea'));
  });
});

describe('read-only notes', () => {
  it('a note marked read-only in its front matter is shown read-only and never saved', async () => {
    const s = setup();
    s.disk.put('/w/frozen.md', utf8('---\nreadonly: Yes # frozen\n---\nbody\n'));
    const doc = await s.bench.openLocation(note('frozen.md'));
    expect(s.bench.pane!.view.dom.classList.contains('is-readonly')).toBe(true);
    expect(s.bench.pane!.view.state.readOnly).toBe(true);
    expect(document.querySelector<HTMLElement>('.save-state')?.dataset.state).toBe('readonly');
    doc.text += 'changed elsewhere\n';
    expect(await s.bench.save()).toBe(false);
    expect(s.notices).toEqual(['This document is marked readonly: true in its front matter; unlock it before saving.']);
    expect(s.disk.bytes('/w/frozen.md')).toEqual(utf8('---\nreadonly: Yes # frozen\n---\nbody\n'));
  });
});

describe('switching', () => {
  it('brings the cursor back when a document is shown again', async () => {
    const s = setup();
    s.disk.put('/w/a.md', utf8('line one\nline two\nline three\n'));
    s.disk.put('/v/b.md', utf8('other\n'));
    const a = await s.bench.openLocation(note('a.md'));
    s.bench.pane!.view.dispatch({ selection: { anchor: 14 } });
    const b = await s.bench.openLocation(note('b.md', 'v'));
    expect(a.cursorPos).toBe(14);
    expect(s.bench.pane!.view.state.selection.main.head).toBe(0);
    await s.bench.activate(a);
    expect(s.bench.pane!.view.state.selection.main.head).toBe(14);
    await s.bench.cycle(1);
    expect(s.bench.doc).toBe(b);
    // A text replaced while the note was away (a restored version) is what comes back.
    a.text = 'replaced\n';
    await s.bench.activate(a);
    expect(s.bench.pane!.editor.text()).toBe('replaced\n');
  });
});

describe('closing', () => {
  async function dirtyNote(s: Setup): Promise<OpenDocument> {
    s.disk.put('/w/a.md', utf8('a\n'));
    const doc = await s.bench.openLocation(note('a.md'));
    type(s.bench, 'edit');
    return doc;
  }

  it('asks before closing a dirty note: Cancel and a failed Save keep the tab', async () => {
    const s = setup();
    const doc = await dirtyNote(s);
    s.answers.push('cancel');
    expect(await s.bench.closeDocument(doc)).toBe(false);
    expect(s.questions).toEqual(['Save changes to “a.md” before closing?']);
    s.disk.failWrites.set('/w/a.md', 'disk full');
    s.answers.push('save');
    expect(await s.bench.closeDocument(doc)).toBe(false);
    expect(names(s.docs)).toEqual(['a.md']);
    expect(doc.text).toBe('a\nedit');
  });

  it("Don't Save closes; the last tab leaves the blank page and an empty session", async () => {
    const s = setup();
    const doc = await dirtyNote(s);
    s.answers.push('discard');
    expect(await s.bench.closeDocument(doc)).toBe(true);
    expect([s.docs.docs.length, s.bench.doc, s.bench.pane!.element.hidden, document.title]).toEqual([0, null, true, 'Velk']);
    await s.docs.persist();
    expect(s.docs.sessionRecord('w').docs).toEqual([]);
    expect(s.disk.bytes('/w/a.md')).toEqual(utf8('a\n'));
  });

  it('reopens a closed untitled tab with its text and a closed note at its old place', async () => {
    const s = setup();
    for (const p of ['a', 'b', 'c']) s.disk.put(`/w/${p}.md`, utf8(p));
    for (const p of ['a', 'b', 'c']) await s.bench.openLocation(note(`${p}.md`), { newTab: true });
    await s.bench.closeDocument(s.docs.docs[1]!);
    expect(names(s.docs)).toEqual(['a.md', 'c.md']);
    await s.bench.reopenClosedTab();
    expect(names(s.docs)).toEqual(['a.md', 'b.md', 'c.md']);

    const draft = await s.bench.newDocument('draft text');
    s.answers.push('discard');
    await s.bench.closeDocument(draft);
    const back = await s.bench.reopenClosedTab();
    expect([back?.location.kind, back?.text, s.bench.pane!.editor.text()]).toEqual(['untitled', 'draft text', 'draft text']);
    expect(s.bench.closedTabs.entries).toEqual([]);
  });

  it('Close Others and Close to the Right skip pinned tabs', async () => {
    const s = setup();
    for (const p of ['a', 'b', 'c', 'd']) s.disk.put(`/w/${p}.md`, utf8(p));
    for (const p of ['a', 'b', 'c', 'd']) await s.bench.openLocation(note(`${p}.md`), { newTab: true });
    s.prefs.pinnedTabs = { w: ['d.md'] };
    await s.bench.closeTabsToRight(s.docs.docs[1]!);
    expect(names(s.docs)).toEqual(['a.md', 'b.md', 'd.md']);
    await s.bench.closeOtherTabs(s.docs.docs[1]!);
    expect(names(s.docs)).toEqual(['b.md', 'd.md']);
    expect(s.bench.doc?.name).toBe('b.md');
  });
});

describe('navigation', () => {
  it('goes back and forward through the documents shown', async () => {
    const s = setup();
    for (const p of ['a', 'b']) s.disk.put(`/w/${p}.md`, utf8(p));
    await s.bench.openLocation(note('a.md'), { newTab: true });
    await s.bench.openLocation(note('b.md'), { newTab: true });
    expect([s.bench.canGo(-1), s.bench.canGo(1)]).toEqual([true, false]);
    await s.bench.goHistory(-1);
    expect(s.bench.doc?.name).toBe('a.md');
    await s.bench.goHistory(1);
    expect(s.bench.doc?.name).toBe('b.md');
    expect(s.bench.history.entries).toHaveLength(2);
  });
});

describe('opening guard', () => {
  it('names the document while it opens, settles after it shows, and an orderly hide clears it', async () => {
    const storage = memoryStorage();
    const s = setup({ storage });
    s.disk.put('/w/a.md', utf8('a'));
    const unhook = installWindowHooks(s.bench, document);
    try {
      await s.bench.openLocation(note('a.md'));
      expect(JSON.parse(storage.getItem(OPENING_KEY)!)).toMatchObject({ name: 'a.md', path: 'a.md' });
      await vi.waitFor(() => expect(storage.getItem(OPENING_KEY)).toBeNull(), { timeout: 3000 });
      s.bench.guard.begin(s.bench.doc!);
      storage.setItem(OPENING_STRIKES_KEY, '{"x":1}');
      type(s.bench, 'typed');
      window.dispatchEvent(new Event('pagehide'));
      expect([storage.getItem(OPENING_KEY), storage.getItem(OPENING_STRIKES_KEY), s.bench.doc!.text]).toEqual([null, null, 'atyped']);
    } finally {
      unhook();
    }
  });
});

describe('start-up', () => {
  it('shows the restored document, but skips one that twice did not finish opening until "Open safely"', async () => {
    const shared: Shared = { disk: new FakeDisk(), store: memoryStore(), storage: memoryStorage() };
    shared.disk!.put('/w/crash.md', utf8('# crash\n'));
    const first = setup(shared);
    await first.bench.openLocation(note('crash.md'));
    await first.docs.persist();

    // Two starts that die while the note opens: each leaves the guard behind.
    for (let start = 1; start <= 2; start++) {
      const s = setup(shared);
      s.docs.workspaces.set('w', diskWorkspace(shared.disk!, 'w', '/w'));
      s.bench.guard.begin(first.docs.docs[0]!);
      await s.bench.restoreSession();
      if (start === 1) {
        expect(s.bench.doc?.name).toBe('crash.md');
        expect(s.notices).toEqual([]);
        continue;
      }
      expect([s.bench.doc, s.bench.shownId]).toEqual([null, null]);
      expect(s.notices).toEqual(['“crash.md” failed to finish opening twice in a row, so auto-restore was skipped.']);
      s.actions[0]!();
      await vi.waitFor(() => expect(s.bench.shownId).not.toBeNull());
      expect([s.bench.doc?.name, s.bench.pane!.editor.modeName(), s.bench.guard.strikes()]).toEqual(['crash.md', 'source', {}]);
    }
  });
});

describe('inline title', () => {
  it('renames the note by its title, keeping the extension; slashes and taken names are refused', async () => {
    const s = setup();
    const workspace = s.docs.workspaces.get('w')!;
    workspace.rename = async (from, to) => {
      s.disk.put(`/w/${to}`, s.disk.bytes(`/w/${from}`));
      s.disk.files.delete(`/w/${from}`);
    };
    s.disk.put('/w/dir/Old.md', utf8('text'));
    s.disk.put('/w/dir/Taken.md', utf8('other'));
    const doc = await s.bench.openLocation(note('dir/Old.md'));
    expect(s.bench.inlineTitleFor()).toEqual({ title: 'Old', meta: '' });
    expect(s.bench.pane!.element.classList.contains('has-inline-title')).toBe(true);
    expect(await s.bench.commitInlineTitle('a/b')).toBe(false);
    expect(await s.bench.commitInlineTitle('Taken')).toBe(false);
    expect(s.notices).toEqual(["Names can't contain slashes.", '“Taken.md” already exists.']);
    type(s.bench, ' edited');
    expect(await s.bench.commitInlineTitle('  New  ')).toBe(true);
    expect([doc.location, doc.name, document.title]).toEqual([note('dir/New.md'), 'New.md', 'New — Velk']);
    expect(s.disk.bytes('/w/dir/New.md')).toEqual(utf8('text edited'));
    expect(s.disk.files.has('/w/dir/Old.md')).toBe(false);
    s.prefs.inlineTitle = false;
    s.bench.update();
    expect([s.bench.inlineTitleFor(), s.bench.pane!.element.classList.contains('has-inline-title')]).toEqual([null, false]);
  });
});

describe('inline title through the application', () => {
  it('the second pane is announced and draws the title; an edited title renames through the application\'s rename', async () => {
    const renamePath = vi.fn(async () => true);
    const created: unknown[] = [];
    const s = setup({ host: { renamePath, paneCreated: (pane) => void created.push(pane) } });
    s.disk.put('/w/a.md', utf8('a\n'));
    s.disk.put('/w/b.md', utf8('b\n'));
    await s.bench.openLocation(note('a.md'));
    const b = await s.bench.openLocation(note('b.md'), { newTab: true });
    const split = s.bench.split!;
    await split.splitWithDoc(b, 'horizontal', { duplicate: false });
    const titleOf = (pane: { element: HTMLElement }) => (pane.element.querySelector('.inline-title-text') as HTMLElement | null)?.textContent;
    expect(split.pane!.element.classList.contains('has-inline-title')).toBe(true);
    expect(titleOf(split.pane!)).toBe('b');
    // The second pane is announced like the first, so it gets the editing toolbars too.
    expect(created).toEqual([s.bench.pane, split.pane]);
    expect(await s.bench.commitInlineTitle('Renamed')).toBe(true);
    expect(renamePath).toHaveBeenCalledWith('w', 'b.md', 'Renamed.md');
  });
});

describe('links', () => {
  it('finds a note in another workspace, follows the heading anchor and opens at a line', async () => {
    const s = setup();
    s.disk.put('/w/a.md', utf8('a\n'));
    s.disk.put('/v/b.md', utf8('# One\ntext\n## Part  two\nmore\nlast\n'));
    await s.bench.openLocation(note('a.md'));
    const b = await s.bench.openVaultPath('b#part two');
    expect(b?.location).toEqual(note('b.md', 'v'));
    expect(s.bench.pane!.view.state.selection.main.head).toBe(11);
    await s.bench.openPathAtLine('b.md', 4);
    expect(s.bench.pane!.view.state.selection.main.head).toBe(29);
    await s.bench.openPathAtLine('b', 99);
    expect(s.bench.pane!.view.state.doc.lineAt(s.bench.pane!.view.state.selection.main.head).number).toBe(6);
  });

  it('creates a missing note in the active workspace when asked, with the anchor as its heading', async () => {
    const s = setup();
    s.disk.put('/v/a.md', utf8('a\n'));
    await s.bench.openLocation(note('a.md', 'v'));
    const created = await s.bench.openVaultPath('ideas/new#First thoughts');
    expect(created?.location).toEqual(note('ideas/new.md', 'v'));
    expect(s.disk.bytes('/v/ideas/new.md')).toEqual(utf8('# First thoughts\n'));
    expect(s.notices).toEqual(['Created “ideas/new.md”']);
  });
});

describe('saving through the editor', () => {
  it('a clean note reloaded from disk shows the new text; typing then saves it automatically', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const s = setup();
      s.disk.put('/notes/n.md', utf8('old\n'));
      await s.bench.openDesktopFile('/notes/n.md');
      s.disk.put('/notes/n.md', utf8('new\n'));
      await s.bench.saving.checkExternalChange();
      expect(s.bench.pane!.editor.text()).toBe('new\n');
      expect(s.notices).toContain('“n.md” was updated from disk.');
      type(s.bench, 'typed');
      await vi.advanceTimersByTimeAsync(1499);
      expect(s.disk.bytes('/notes/n.md')).toEqual(utf8('new\n'));
      await vi.advanceTimersByTimeAsync(1);
      await vi.waitFor(() => expect(s.disk.bytes('/notes/n.md')).toEqual(utf8('new\ntyped')));
    } finally {
      vi.useRealTimers();
    }
  });

  it('an edited note keeps the typed text when the policy keeps the user’s version', async () => {
    const s = setup();
    s.prefs.externalChange = 'keep';
    s.disk.put('/notes/n.md', utf8('old\n'));
    await s.bench.openDesktopFile('/notes/n.md');
    type(s.bench, 'mine');
    s.disk.put('/notes/n.md', utf8('theirs\n'));
    await s.bench.saving.checkExternalChange();
    expect(s.bench.pane!.editor.text()).toBe('old\nmine');
    expect(await s.bench.save()).toBe(true);
    expect(s.disk.bytes('/notes/n.md')).toEqual(utf8('old\nmine'));
  });
});

describe('split panes', () => {
  async function splitTwo() {
    const s = setup();
    s.disk.put('/w/a.md', utf8('alpha beta\n'));
    s.disk.put('/w/b.md', utf8('one two\n'));
    await s.bench.openLocation(note('a.md'));
    const b = await s.bench.openLocation(note('b.md'), { newTab: true });
    const split = s.bench.split!;
    expect(await split.splitWithDoc(b, 'horizontal', { duplicate: false })).toBe(true);
    const first = s.bench.pane!.view;
    const second = split.pane!.view;
    return { s, split, b, first, second };
  }

  it('moves text across panes: the source loses it only after the insertion, a read-only target refuses it', async () => {
    const { s, split, b, first, second } = await splitTwo();
    expect([first.state.doc.toString(), second.state.doc.toString()]).toEqual(['alpha beta\n', 'one two\n']);
    // A read-only target: nothing moves and nothing is lost.
    split.pane!.setReadOnly(true);
    expect(split.moveTextAcrossPanes(first, second, { from: 0, to: 5, text: 'alpha' }, 0, false)).toBe(false);
    expect(first.state.doc.toString()).toBe('alpha beta\n');
    split.pane!.setReadOnly(false);
    // Out-of-range positions are not handled.
    expect(split.moveTextAcrossPanes(first, second, { from: 0, to: 5, text: 'alpha' }, 99, false)).toBe(false);
    expect(split.moveTextAcrossPanes(first, second, { from: 0, to: 5, text: 'alpha' }, 4, false)).toBe(true);
    expect([first.state.doc.toString(), second.state.doc.toString()]).toEqual([' beta\n', 'one alphatwo\n']);
    expect(b.text).toBe('one alphatwo\n');
    expect(s.bench.isDirty(b)).toBe(true);
  });

  it('a document opened while the second pane is focused opens there; with the first focused, in the first', async () => {
    const { s, split, b } = await splitTwo();
    expect(split.activePane).toBe(1);
    s.disk.put('/w/c.md', utf8('c\n'));
    s.disk.put('/w/d.md', utf8('d\n'));
    const c = await s.bench.openLocation(note('c.md'), { newTab: true });
    expect([c.panes, split.secondActiveId, split.activePane]).toEqual([2, c.id, 1]);
    expect(s.bench.activeView()).toBe(split.pane!.view);
    expect(b.panes).toBe(2);
    split.focusPane(0);
    const d = await s.bench.openLocation(note('d.md'), { newTab: true });
    expect([d.panes ?? 1, s.bench.shownId, split.secondActiveId, split.activePane]).toEqual([1, d.id, c.id, 0]);
    expect(s.bench.activeView()).toBe(s.bench.pane!.view);
  });

  it('closing the last tab of the second pane merges, and the layout record follows the split', async () => {
    const storage = memoryStorage();
    const s = setup({ storage });
    s.disk.put('/w/a.md', utf8('a\n'));
    s.disk.put('/w/b.md', utf8('b\n'));
    await s.bench.openLocation(note('a.md'));
    const b = await s.bench.openLocation(note('b.md'), { newTab: true });
    const split = s.bench.split!;
    await split.splitWithDoc(b, 'vertical', { duplicate: false });
    split.save();
    const key = `velk.split-layout:${s.docs.currentWorkspaceId ?? 'library'}`;
    expect(JSON.parse(storage.getItem(key)!)).toMatchObject({ orientation: 'vertical', panes: { [b.id]: 2 }, focused: 1 });
    expect(storage.getItem('velk.split-orientation')).toBe('vertical');
    await s.bench.closeDocument(b);
    expect(split.enabled).toBe(false);
    expect(s.workArea.classList.contains('is-split')).toBe(false);
    split.save();
    expect(storage.getItem(key)).toBeNull();
  });

  it('splits the only note into both panes, toggles back, and refuses to split without a note', async () => {
    const s = setup();
    const split = s.bench.split!;
    await split.splitFromToolbar('horizontal');
    expect(s.notices).toEqual(['Open a note first']);
    s.disk.put('/w/a.md', utf8('same\n'));
    const a = await s.bench.openLocation(note('a.md'));
    await split.splitFromToolbar('horizontal');
    expect(a.panes).toBe(3);
    expect(split.secondShownId).toBe(a.id);
    expect(split.pane!.view.state.doc.toString()).toBe('same\n');
    await split.splitFromToolbar('horizontal');
    expect(split.enabled).toBe(false);
  });
});

describe('split layout per workspace', () => {
  it('saves the layout under the old workspace and applies the new one\'s when switching', async () => {
    const storage = memoryStorage();
    const s = setup({ storage });
    s.bench.host.desktopWorkspace = (folder) => diskWorkspace(s.disk, `d:${folder}`, folder);
    s.disk.put('/w/a.md', utf8('a\n'));
    s.disk.put('/w/b.md', utf8('b\n'));
    s.bench.openDesktopWorkspace('/one');
    await s.bench.openLocation(note('a.md'));
    const b = await s.bench.openLocation(note('b.md'), { newTab: true });
    await s.bench.split!.splitWithDoc(b, 'horizontal', { duplicate: false });
    s.bench.openDesktopWorkspace('/two');
    expect(JSON.parse(storage.getItem('velk.split-layout:d:/one')!).panes).toEqual({ [b.id]: 2 });
    await vi.waitFor(() => expect(s.bench.split!.enabled).toBe(false));
    expect(b.panes).toBe(1);
  });
});

describe('line width while split', () => {
  it('widens the lines while split unless the preference is "full", and a changed preference gives that up', async () => {
    const s = setup();
    s.disk.put('/w/a.md', utf8('a\n'));
    const a = await s.bench.openLocation(note('a.md'));
    const split = s.bench.split!;
    await split.splitWithDoc(a, 'horizontal', { duplicate: true });
    expect(s.workArea.style.getPropertyValue('--write-max-width')).toBe('min(1100px, 90%)');
    s.bench.preferencesChanged();
    expect(split.widthAuto).toBe(true);
    s.prefs.lineWidth = 'narrow';
    s.bench.preferencesChanged();
    expect(split.widthAuto).toBe(false);
    expect(s.workArea.style.getPropertyValue('--write-max-width')).toBe('');
    split.merge();
    s.prefs.lineWidth = 'full';
    await split.splitWithDoc(a, 'horizontal', { duplicate: true });
    expect(split.widthAuto).toBe(false);
  });
});

describe('opening a note in a split', () => {
  it('opens a note that was not open in the first pane and shows it beside', async () => {
    const s = setup();
    s.disk.put('/w/a.md', utf8('a\n'));
    s.disk.put('/w/b.md', utf8('b\n'));
    await s.bench.openLocation(note('a.md'));
    expect(await s.bench.openWorkspaceFileInSplit('w', 'b.md', { orientation: 'vertical' })).toBe(true);
    const b = s.docs.docs.find((d) => d.name === 'b.md')!;
    expect(b.panes).toBe(3);
    expect(s.bench.split!.secondShownId).toBe(b.id);
    expect(s.bench.split!.orientation).toBe('vertical');
    expect(s.workArea.classList.contains('split-vertical')).toBe(true);
  });
});
