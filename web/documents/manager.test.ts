import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { closeDatabase, configureStorage, kv } from '../workspace/idb';
import { LibraryWorkspace } from '../workspace/library';
import { nativeFiles } from '../platform/files';
import { DocumentHistory, historyKey } from './history';
import { restoreLineEndings, splitLineEndings } from './line-endings';
import { DocumentManager, EDITOR_MAX_BYTES, NoteTooLargeError, REFRESH_INDEXES_EVENT, type DocumentManagerOptions, type OpenDocument } from './manager';
import { SESSION_KEY, type SessionRecord } from './session';
import { FakeDisk, diskWorkspace, memoryStore, utf16le, utf8 } from './test-support';

let disk: FakeDisk;
const made: DocumentManager[] = [];
// Reads what the managers' own histories (the database's `kv`) hold.
const history = new DocumentHistory();

function manager(options: DocumentManagerOptions = {}): DocumentManager {
  const docs = new DocumentManager({
    events: new EventTarget(),
    folderHandles: async () => [],
    library: new LibraryWorkspace(),
    pathRules: { caseInsensitive: false },
    ...options,
  });
  docs.desktopFS = nativeFiles(disk.invoke);
  made.push(docs);
  return docs;
}

async function storedSession(): Promise<SessionRecord> {
  return (await kv.get<SessionRecord>(SESSION_KEY))!;
}

beforeEach(() => {
  const factory = new IDBFactory();
  configureStorage({ factory: () => factory, openTimeoutMs: 0 });
  disk = new FakeDisk();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  // A persist still pending would write into the next test's database.
  for (const docs of made.splice(0)) docs.session.cancel();
  closeDatabase();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('line endings', () => {
  it.each([
    ['plain LF', 'a\nb', { text: 'a\nb', bom: false, crlf: false }, 'a\nb'],
    ['mark and CR LF', '\uFEFFa\r\nb\r\n', { text: 'a\nb\n', bom: true, crlf: true }, '\uFEFFa\r\nb\r\n'],
    ['lone CR becomes LF', 'a\rb', { text: 'a\nb', bom: false, crlf: false }, 'a\nb'],
    ['mixed endings with CR LF first', 'a\r\nb\nc', { text: 'a\nb\nc', bom: false, crlf: true }, 'a\r\nb\r\nc'],
    ['CR LF only after 10,000 characters', `${'x'.repeat(10_000)}\r\ny`, { text: `${'x'.repeat(10_000)}\ny`, bom: false, crlf: false }, `${'x'.repeat(10_000)}\ny`],
    ['CR LF ending exactly at 10,000', `${'x'.repeat(9_998)}\r\ny`, { text: `${'x'.repeat(9_998)}\ny`, bom: false, crlf: true }, `${'x'.repeat(9_998)}\r\ny`],
  ])('%s', (_name, raw, split, written) => {
    expect(splitLineEndings(raw)).toEqual(split);
    expect(restoreLineEndings(split)).toBe(written);
  });
});

describe('byte-identical round trips of desktop files', () => {
  it.each([
    ['UTF-8 with a mark and CR LF', [0xef, 0xbb, 0xbf, ...utf8('# 标题\r\nline\r\n')]],
    ['UTF-8 with LF', utf8('a\nb\n')],
    ['UTF-8 with CR LF and no final newline', utf8('a\r\nb')],
    ['empty file', []],
  ])('%s: an unchanged save writes the same bytes', async (_name, bytes) => {
    disk.put('/n/a.md', bytes);
    const docs = manager();
    const doc = await docs.openLocation({ kind: 'desktop', path: '/n/a.md' });
    expect(doc.text.includes('\r')).toBe(false);
    expect(doc.text.startsWith('\uFEFF')).toBe(false);
    await docs.save(doc);
    expect(disk.bytes('/n/a.md')).toEqual(bytes);
  });

  it('an edit keeps the mark and CR LF', async () => {
    disk.put('/n/a.md', [0xef, 0xbb, 0xbf, ...utf8('a\r\nb\r\n')]);
    const docs = manager();
    const doc = await docs.openLocation({ kind: 'desktop', path: '/n/a.md' });
    expect([doc.text, doc.bom, doc.crlf, doc.encoding]).toEqual(['a\nb\n', true, true, 'UTF-8']);
    doc.text = 'a\nb\nc\n';
    await docs.save(doc);
    expect(disk.bytes('/n/a.md')).toEqual([0xef, 0xbb, 0xbf, ...utf8('a\r\nb\r\nc\r\n')]);
    expect(docs.isDirty(doc)).toBe(false);
  });

  it('a GBK note is announced once per run and saved as UTF-8', async () => {
    disk.put('/n/gbk.md', [0xc4, 0xe3, 0xba, 0xc3, 0x0d, 0x0a]); // "你好\r\n"
    const docs = manager();
    const notices: string[] = [];
    docs.onEncodingDetected = (_doc, encoding) => notices.push(encoding);
    const doc = await docs.openLocation({ kind: 'desktop', path: '/n/gbk.md' });
    expect([doc.text, doc.encoding, doc.crlf]).toEqual(['你好\n', 'GBK', true]);
    await docs.close(doc);
    const again = await docs.openLocation({ kind: 'desktop', path: '/n/gbk.md' });
    expect(notices).toEqual(['GBK']);
    await docs.save(again);
    expect(disk.bytes('/n/gbk.md')).toEqual(utf8('你好\r\n'));
    expect(again.encoding).toBe('UTF-8');
    expect(notices).toEqual(['GBK']);
  });

  it('a file that is not text is flagged, announced once, and never written', async () => {
    const bytes = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0xd6, 0xd0];
    disk.put('/n/binary.md', bytes);
    disk.put('/w/binary.md', bytes);
    const docs = manager();
    docs.workspaces.set('w', diskWorkspace(disk, 'w', '/w'));
    const encodings: string[] = [];
    const notText: string[] = [];
    docs.onEncodingDetected = (_doc, encoding) => encodings.push(encoding);
    docs.onNotText = (doc) => notText.push(doc.name);
    const desktop = await docs.openLocation({ kind: 'desktop', path: '/n/binary.md' });
    const inWorkspace = await docs.openLocation({ kind: 'workspace', workspaceId: 'w', path: 'binary.md' });
    expect([desktop.binary, inWorkspace.binary]).toEqual([true, true]);
    expect([notText, encodings]).toEqual([['binary.md', 'binary.md'], []]);
    const writes = disk.writeCount;
    for (const doc of [desktop, inWorkspace]) {
      doc.text += 'typed';
      await expect(docs.save(doc)).rejects.toThrow('not a text file');
      await expect(docs.saveTo(doc, { kind: 'desktop', path: '/n/copy.md' })).rejects.toThrow('not a text file');
    }
    expect(disk.writeCount).toBe(writes);
    expect([disk.bytes('/n/binary.md'), disk.bytes('/w/binary.md'), disk.files.has('/n/copy.md')]).toEqual([bytes, bytes, false]);
    expect(desktop.location).toEqual({ kind: 'desktop', path: '/n/binary.md' });
    // Another program turns it into text: the next read clears the flag, and saves go through.
    disk.put('/n/binary.md', utf8('now text\n'));
    await docs.load(desktop);
    expect(desktop.binary).toBeUndefined();
    await docs.load(desktop);
    expect(notText).toHaveLength(2);
    desktop.text += 'more\n';
    await docs.save(desktop);
    expect(disk.bytes('/n/binary.md')).toEqual(utf8('now text\nmore\n'));
  });

  it('a UTF-16LE file with a mark comes back as UTF-8 with the UTF-8 mark', async () => {
    disk.put('/n/w.md', [0xff, 0xfe, ...utf16le('x\r\ny')]);
    const docs = manager();
    const notices: string[] = [];
    docs.onEncodingDetected = (_doc, encoding) => notices.push(encoding);
    const doc = await docs.openLocation({ kind: 'desktop', path: '/n/w.md' });
    expect([doc.text, doc.bom, doc.crlf, doc.encoding]).toEqual(['x\ny', true, true, 'UTF-16LE']);
    await docs.save(doc);
    expect(disk.bytes('/n/w.md')).toEqual([0xef, 0xbb, 0xbf, ...utf8('x\r\ny')]);
    expect(notices).toEqual(['UTF-16LE']);
  });

  it('a GBK tab read during restore is announced before it is converted', async () => {
    disk.put('/n/gbk.md', [0xc4, 0xe3]);
    const first = manager();
    const doc = await first.openLocation({ kind: 'desktop', path: '/n/gbk.md' });
    first.activeId = doc.id;
    await first.persist();
    const docs = manager();
    const notices: string[] = [];
    docs.onEncodingDetected = (_doc, encoding) => notices.push(encoding);
    await docs.restore({ deferActiveLoad: false });
    expect(notices).toEqual([]);
    await docs.save(docs.active!);
    expect(notices).toEqual(['GBK']);
    expect(disk.bytes('/n/gbk.md')).toEqual(utf8('你'));
  });
});

describe('notes too large for the editor', () => {
  it('are refused before their text is read, by workspace and desktop path alike', async () => {
    disk.put('/ws/huge.md', new Uint8Array(EDITOR_MAX_BYTES + 1));
    disk.put('/ws/fits.md', utf8('small'));
    const read = vi.spyOn(disk, 'invoke');
    const docs = manager();
    docs.workspaces.set('w', diskWorkspace(disk, 'w', '/ws'));
    for (const location of [{ kind: 'workspace', workspaceId: 'w', path: 'huge.md' }, { kind: 'desktop', path: '/ws/huge.md' }] as const) {
      const error = await docs.openLocation(location).catch((e: unknown) => e);
      expect(error).toBeInstanceOf(NoteTooLargeError);
      expect((error as NoteTooLargeError).absolutePath).toBe('/ws/huge.md');
      expect((error as NoteTooLargeError).message).toContain('“huge.md” is too large to open in the editor (16 MB');
    }
    expect(read.mock.calls.filter(([cmd]) => cmd === 'read_document' || cmd === 'read_text_file')).toEqual([]);
    expect(docs.docs).toEqual([]);
    expect((await docs.openLocation({ kind: 'workspace', workspaceId: 'w', path: 'fits.md' })).text).toBe('small');
  });
});

describe('saving', () => {
  it('a failed write keeps the text as a draft in the session and reports it', async () => {
    disk.put('/n/a.md', utf8('old'));
    const docs = manager();
    const doc = await docs.openLocation({ kind: 'desktop', path: '/n/a.md' });
    doc.text = 'new text';
    disk.failWrites.set('/n/a.md', '/n/a.md: Permission denied (os error 13)');
    const failures: unknown[] = [];
    docs.onSaveFailed = (_doc, error) => failures.push(error);
    await expect(docs.save(doc)).rejects.toBe('/n/a.md: Permission denied (os error 13)');
    expect([doc.savedText, docs.isDirty(doc)]).toEqual(['old', true]);
    expect(failures).toHaveLength(1);
    const entry = (await storedSession()).docs[0]!;
    expect([entry.draft, entry.savedText]).toEqual(['new text', 'old']);
    expect(disk.bytes('/n/a.md')).toEqual(utf8('old'));
  });

  it('the previous saved text goes into the history, and a workspace save refreshes the indexes', async () => {
    disk.put('/ws/n.md', utf8('first'));
    const events = new EventTarget();
    const refreshed = vi.fn();
    events.addEventListener(REFRESH_INDEXES_EVENT, refreshed);
    const docs = manager({ events });
    docs.workspaces.set('w1', diskWorkspace(disk, 'w1', '/ws'));
    const doc = await docs.openLocation({ kind: 'workspace', workspaceId: 'w1', path: 'n.md' });
    doc.text = 'second';
    await docs.save(doc);
    expect(disk.bytes('/ws/n.md')).toEqual(utf8('second'));
    expect((await history.list('w1:n.md')).map((e) => [e.text, e.reason])).toEqual([['first', 'save']]);
    expect(refreshed).toHaveBeenCalledTimes(1);
    expect(doc.diskMtime).toBe(disk.mtimes.get('/ws/n.md'));
  });

  it('refuses documents without a place, attachments and unregistered folders', async () => {
    const docs = manager();
    const untitled = docs.createUntitled('x');
    await expect(docs.save(untitled)).rejects.toThrow('Choose where to save this document first.');
    const attachment = await docs.openLocation({ kind: 'attachment', workspaceId: 'library', path: 'a.png' });
    await expect(docs.save(attachment)).rejects.toThrow('Attachments are not saved as text.');
    await expect(docs.openLocation({ kind: 'workspace', workspaceId: 'gone', path: 'a.md' })).rejects.toThrow(
      'The folder for this document is not open.',
    );
    docs.desktopFS = null;
    await expect(docs.openLocation({ kind: 'desktop', path: '/n/a.md' })).rejects.toThrow('Desktop file access is unavailable.');
    expect(docs.docs).toEqual([untitled, attachment]);
  });

  it('saveTo gives an untitled document a place, and a failed saveTo keeps the old one', async () => {
    const docs = manager();
    const doc = docs.createUntitled('body', 'Draft');
    disk.failWrites.set('/n/bad.md', 'nope');
    await expect(docs.saveTo(doc, { kind: 'desktop', path: '/n/bad.md' })).rejects.toBe('nope');
    expect([doc.location.kind, doc.name]).toEqual(['untitled', 'Draft']);
    await docs.saveTo(doc, { kind: 'desktop', path: '/n/good.md' });
    expect([doc.name, disk.bytes('/n/good.md'), docs.isDirty(doc)]).toEqual(['good.md', utf8('body'), false]);
  });

  it('a restored tab that was never read is read before it is saved, never emptied', async () => {
    disk.put('/n/a.md', utf8('keep me'));
    const first = manager();
    await first.openLocation({ kind: 'desktop', path: '/n/a.md' });
    await first.persist();
    const docs = manager();
    await docs.restore({ deferActiveLoad: true });
    const doc = docs.docs[0]!;
    expect([doc.lazy, doc.loaded]).toEqual([true, false]);
    await docs.save(doc);
    expect(disk.bytes('/n/a.md')).toEqual(utf8('keep me'));
  });
});

describe('external changes', () => {
  it("sees another program's write, but not the document's own saves in flight", async () => {
    disk.put('/n/a.md', utf8('a'));
    const docs = manager();
    const doc = await docs.openLocation({ kind: 'desktop', path: '/n/a.md' });
    expect(await docs.externalChange(doc)).toBe(false);
    disk.put('/n/a.md', utf8('other program'));
    expect(await docs.externalChange(doc)).toBe(true);
    await docs.syncDiskMtime(doc);
    expect(await docs.externalChange(doc)).toBe(false);

    disk.holdWrites = true;
    doc.text = 'one';
    const first = docs.save(doc);
    doc.text = 'two';
    const second = docs.save(doc);
    await vi.waitFor(() => expect(docs.saving.get(doc.id)).toBe(2), { timeout: 5000 });
    expect(await docs.externalChange(doc)).toBe(false);
    disk.holdWrites = false;
    disk.releaseWrites();
    await Promise.all([first, second]);
    expect(await docs.externalChange(doc)).toBe(false);
  });

  it('a workspace save names the time of the text it replaces, which keeping one’s version does not move', async () => {
    disk.put('/ws/n.md', utf8('first'));
    const readAt = disk.mtimes.get('/ws/n.md');
    const docs = manager();
    const workspace = diskWorkspace(disk, 'w1', '/ws');
    const expected: Array<number | undefined> = [];
    const write = workspace.writeText;
    workspace.writeText = (path, text, options) => {
      expected.push(options?.expectedMtime);
      return write(path, text, options);
    };
    docs.workspaces.set('w1', workspace);
    const doc = await docs.openLocation({ kind: 'workspace', workspaceId: 'w1', path: 'n.md' });
    disk.put('/ws/n.md', utf8('another device'));
    // "Keep My Version": the document takes the file's new time, so no dialog comes again.
    await docs.syncDiskMtime(doc);
    expect(await docs.externalChange(doc)).toBe(false);
    doc.text = 'mine';
    await docs.save(doc);
    const writtenAt = disk.mtimes.get('/ws/n.md');
    doc.text = 'mine again';
    await docs.save(doc);
    expect(readAt).not.toBe(writtenAt);
    expect(expected).toEqual([readAt, writtenAt]);
  });

  it('library documents and untitled ones never report a change', async () => {
    const docs = manager();
    const untitled = docs.createUntitled('x');
    untitled.diskMtime = 1;
    expect(await docs.externalChange(untitled)).toBe(false);
  });
});

describe('locations and names', () => {
  it('desktop paths that differ in case are two documents on Linux, one on Windows', async () => {
    disk.put('/n/Note.md', utf8('upper'));
    disk.put('/n/note.md', utf8('lower'));
    const linux = manager();
    const a = await linux.openLocation({ kind: 'desktop', path: '/n/Note.md' });
    const b = await linux.openLocation({ kind: 'desktop', path: '/n/note.md' });
    expect([a.text, b.text, linux.keyOf(a.location), linux.keyOf(b.location)]).toEqual(['upper', 'lower', 'd:/n/Note.md', 'd:/n/note.md']);
    const windows = manager({ pathRules: { caseInsensitive: true } });
    const c = await windows.openLocation({ kind: 'desktop', path: '/n/Note.md' });
    expect(await windows.openLocation({ kind: 'desktop', path: '/n/note.md' })).toBe(c);
    expect(windows.keyOf(c.location)).toBe('d:/n/note.md');
  });

  it('names untitled documents and cleans given names', () => {
    const docs = manager();
    expect(docs.createUntitled().name).toBe('Untitled-1');
    expect(docs.createUntitled('', 'folder/Plan\u0007 ').name).toBe('Plan');
    expect(docs.createUntitled('', '\u0001\u0002').name).toBe('Untitled-3');
    expect(docs.createUntitled('', 'x'.repeat(100)).name).toBe('x'.repeat(80));
    expect(docs.isDirty(docs.docs[0]!)).toBe(false);
    expect(docs.isDirty(docs.createUntitled('text'))).toBe(true);
    expect(docs.isDirty(docs.createUntitled('notes', 'Release', { transient: true }))).toBe(false);
  });

  it.each([
    ['Note.md', ['Note.md', 'Note 2.md'], 'Note 3.md'],
    ['Note', [], 'Note.md'],
    ['', ['Untitled.md'], 'Untitled 2.md'],
    ['Plan.MD', ['Plan.MD'], 'Plan 2.MD'],
  ])('uniquePath(%j) with %j taken gives %j', async (name, taken, expected) => {
    const docs = manager();
    const existing = new Set(taken.map((n) => `dir/${n}`));
    expect(await docs.uniquePath({ exists: async (p) => existing.has(p) }, 'dir', name)).toBe(`dir/${expected}`);
  });

  it('remembers 200 positions and forgets the oldest', () => {
    const docs = manager();
    for (let i = 0; i <= 200; i++) {
      docs.rememberPosition({ ...docs.createUntitled(), location: { kind: 'desktop', path: `/p${i}` }, cursorPos: i } as OpenDocument);
    }
    expect(docs.positions.size).toBe(200);
    expect(docs.positions.has('d:/p0')).toBe(false);
    expect(docs.positions.get('d:/p200')?.cursorPos).toBe(200);
  });

  it('renamed moves documents inside the folder and not its namesakes', async () => {
    const docs = manager();
    const inside = await docs.openLocation({ kind: 'attachment', workspaceId: 'library', path: 'notes/a/x.png' });
    const namesake = await docs.openLocation({ kind: 'attachment', workspaceId: 'library', path: 'notes/abc.png' });
    docs.renamed('library', 'notes/a', 'notes/b');
    expect([inside.location, inside.name]).toEqual([{ kind: 'attachment', workspaceId: 'library', path: 'notes/b/x.png' }, 'x.png']);
    expect(namesake.location).toEqual({ kind: 'attachment', workspaceId: 'library', path: 'notes/abc.png' });
  });

  it('closing a document with unsaved text keeps that text in its history', async () => {
    disk.put('/n/a.md', utf8('saved'));
    const docs = manager();
    const doc = await docs.openLocation({ kind: 'desktop', path: '/n/a.md' });
    const other = docs.createUntitled('x');
    docs.activeId = doc.id;
    doc.text = 'unsaved';
    await docs.close(doc);
    expect(docs.activeId).toBe(other.id);
    expect((await history.list('desktop:/n/a.md')).map((e) => [e.text, e.reason])).toEqual([['unsaved', 'close']]);
  });
});

describe('the session record', () => {
  it('is written 400 ms after an edit, with drafts of dirty documents only', async () => {
    disk.put('/n/clean.md', utf8('clean'));
    disk.put('/n/dirty.md', utf8('saved'));
    const docs = manager();
    docs.session.collectScene = () => ({ rightPanel: { open: true, tab: 'outline' }, sidebarTab: 'files' });
    const clean = await docs.openLocation({ kind: 'desktop', path: '/n/clean.md' });
    const dirty = await docs.openLocation({ kind: 'desktop', path: '/n/dirty.md' });
    docs.createUntitled('', undefined, { transient: true });
    docs.activeId = dirty.id;
    dirty.text = 'edited';
    dirty.cursorPos = 3;
    dirty.scrollTop = 40;
    dirty.scrollAnchor = { pos: 0, offset: -4, x: 0 };
    docs.schedulePersist(); // restarts the timer the opens started
    await kv.set(SESSION_KEY, 'stale');
    expect(docs.session.scheduled).toBe(true);
    expect(await kv.get(SESSION_KEY)).toBe('stale');
    await vi.waitFor(async () => expect(await kv.get(SESSION_KEY)).not.toBe('stale'), { timeout: 5000 });
    const record = await storedSession();
    expect([record.activeId, record.workspaceId]).toEqual([dirty.id, 'library']);
    expect(record.scenes.library).toEqual({ activeId: dirty.id, rightPanel: { open: true, tab: 'outline' }, sidebarTab: 'files' });
    expect(record.docs).toEqual([
      { id: clean.id, name: 'clean.md', location: { kind: 'desktop', path: '/n/clean.md' }, bom: false, crlf: false, panes: 1 },
      {
        id: dirty.id, name: 'dirty.md', location: { kind: 'desktop', path: '/n/dirty.md' }, bom: false, crlf: false,
        draft: 'edited', savedText: 'saved', cursor: 3, scrollTop: 40, scrollAnchor: { pos: 0, offset: -4, x: 0 }, panes: 1,
      },
    ]);
  });

  it('is left alone while the stored session is preserved, and a failed write is reported', async () => {
    const store = memoryStore();
    const docs = manager({ store });
    docs.createUntitled('x');
    docs.session.preserve = true;
    await docs.persist();
    expect(store.data.has(SESSION_KEY)).toBe(false);
    docs.session.preserve = false;
    store.set = async () => {
      throw new Error('QuotaExceededError');
    };
    const reported: unknown[] = [];
    docs.session.onPersistError = (error) => reported.push(error);
    await expect(docs.persist()).rejects.toThrow('QuotaExceededError');
    expect(reported).toHaveLength(1);
  });
});

describe('restore', () => {
  async function storeSession(setup: (docs: DocumentManager) => Promise<void>): Promise<void> {
    const docs = manager();
    await setup(docs);
    await docs.persist();
  }

  it('lists every tab first, reads none at start-up, and keeps drafts, cursors and scroll', async () => {
    disk.put('/n/a.md', utf8('a on disk'));
    disk.put('/n/b.md', utf8('b on disk'));
    await storeSession(async (docs) => {
      const a = await docs.openLocation({ kind: 'desktop', path: '/n/a.md' });
      const b = await docs.openLocation({ kind: 'desktop', path: '/n/b.md' });
      docs.createUntitled('');
      docs.createUntitled('scratch');
      a.text = 'a edited';
      a.cursorPos = 4;
      a.scrollTop = 120;
      docs.activeId = b.id;
    });
    const docs = manager();
    const reads = vi.spyOn(docs.desktopFS!, 'readDocument');
    const listed: string[][] = [];
    docs.onDocsListed = () => listed.push(docs.docs.map((d) => d.name));
    const result = await docs.restore({ deferActiveLoad: true });
    await docs.backgroundChecks;
    expect(result?.workspaceId).toBe('library');
    expect(listed).toEqual([['a.md', 'b.md', 'Untitled-2']]);
    expect(reads).not.toHaveBeenCalled();
    const [a, b, scratch] = docs.docs as [OpenDocument, OpenDocument, OpenDocument];
    expect(docs.activeId).toBe(b.id);
    expect([a.lazy, a.text, a.cursorPos, a.scrollTop]).toEqual([true, 'a edited', 4, 120]);
    expect([scratch.loaded, scratch.text]).toEqual([true, 'scratch']);
    expect(docs.createUntitled().name).toBe('Untitled-3');
    await docs.ensureLoaded(a);
    await docs.ensureLoaded(b);
    expect([a.text, a.savedText, docs.isDirty(a), b.text]).toEqual(['a edited', 'a on disk', true, 'b on disk']);
  });

  it('a vanished file keeps its draft as an untitled tab; a clean one disappears', async () => {
    disk.put('/n/dirty.md', utf8('x'));
    disk.put('/n/clean.md', utf8('y'));
    disk.put('/n/active.md', utf8('z'));
    await storeSession(async (docs) => {
      const dirty = await docs.openLocation({ kind: 'desktop', path: '/n/dirty.md' });
      await docs.openLocation({ kind: 'desktop', path: '/n/clean.md' });
      const active = await docs.openLocation({ kind: 'desktop', path: '/n/active.md' });
      dirty.text = 'unsaved words';
      docs.activeId = active.id;
    });
    disk.files.clear();
    const docs = manager();
    const pruned: string[] = [];
    docs.onLazyPruned = (doc) => pruned.push(doc.name);
    await docs.restore({ deferActiveLoad: true });
    await docs.backgroundChecks;
    expect(pruned).toEqual(['clean.md']);
    const [dirty, active] = docs.docs as [OpenDocument, OpenDocument];
    expect(docs.docs).toHaveLength(2);
    expect([dirty.location.kind, dirty.name, dirty.text, dirty.loaded, docs.isDirty(dirty)]).toEqual(['untitled', 'dirty.md', 'unsaved words', true, true]);
    // The active tab stays until its activation finds the file gone.
    expect([active.name, active.lazy]).toEqual(['active.md', true]);
  });

  it('a note opened while the record is read stays active and gets no second tab; the stored draft goes to history', async () => {
    disk.put('/n/a.md', utf8('a on disk'));
    disk.put('/n/b.md', utf8('b on disk'));
    await storeSession(async (docs) => {
      const a = await docs.openLocation({ kind: 'desktop', path: '/n/a.md' });
      const b = await docs.openLocation({ kind: 'desktop', path: '/n/b.md' });
      a.text = 'a draft';
      docs.activeId = b.id;
    });
    const docs = manager();
    const opened = await docs.openLocation({ kind: 'desktop', path: '/n/a.md' });
    docs.activeId = opened.id;
    await docs.restore({ deferActiveLoad: true });
    expect(docs.docs.map((d) => d.name)).toEqual(['a.md', 'b.md']);
    expect([docs.activeId, opened.text]).toEqual([opened.id, 'a on disk']);
    await vi.waitFor(async () => expect((await history.list(historyKey(opened.location))).map((e) => e.text)).toEqual(['a draft']));
  });

  it('a desktop tab restored before the desktop files are reachable keeps its place and draft', async () => {
    disk.put('/n/kept.md', utf8('on disk'));
    await storeSession(async (docs) => {
      const doc = await docs.openLocation({ kind: 'desktop', path: '/n/kept.md' });
      doc.text = 'draft';
    });
    const docs = manager();
    docs.desktopFS = null;
    await docs.restore({ deferActiveLoad: true });
    await docs.backgroundChecks;
    const [doc] = docs.docs as [OpenDocument];
    expect([doc.location, doc.text]).toEqual([{ kind: 'desktop', path: '/n/kept.md' }, 'draft']);
  });

  it('reads the active tab at once when asked; a vanished one keeps its draft or goes', async () => {
    disk.put('/n/a.md', utf8('a'));
    await storeSession(async (docs) => {
      const a = await docs.openLocation({ kind: 'desktop', path: '/n/a.md' });
      a.text = 'draft of a';
      docs.activeId = a.id;
    });
    const present = manager();
    await present.restore({ deferActiveLoad: false });
    expect([present.active?.loaded, present.active?.text, present.active?.savedText]).toEqual([true, 'draft of a', 'a']);

    disk.files.clear();
    const gone = manager();
    await gone.restore({ deferActiveLoad: false });
    expect([gone.active?.location.kind, gone.active?.text]).toEqual(['untitled', 'draft of a']);
  });

  it('skips tabs of folders that are not open and empty untitled tabs', async () => {
    disk.put('/ws/n.md', utf8('n'));
    await storeSession(async (docs) => {
      docs.workspaces.set('desktop:ws', diskWorkspace(disk, 'desktop:ws', '/ws'));
      await docs.openLocation({ kind: 'workspace', workspaceId: 'desktop:ws', path: 'n.md' });
      docs.createUntitled('');
      docs.currentWorkspaceId = 'desktop:ws';
    });
    const without = manager();
    expect((await without.restore({ deferActiveLoad: true }))?.workspaceId).toBe('desktop:ws');
    expect(without.docs).toEqual([]);
    const withFolder = manager();
    withFolder.workspaces.set('desktop:ws', diskWorkspace(disk, 'desktop:ws', '/ws'));
    await withFolder.restore({ deferActiveLoad: true });
    await withFolder.backgroundChecks;
    expect(withFolder.docs.map((d) => [d.name, d.lazy])).toEqual([['n.md', true]]);
  });

  it('ignores a malformed record', async () => {
    await kv.set(SESSION_KEY, { docs: 'nope' });
    expect(await manager().restore()).toBeNull();
    await kv.set(SESSION_KEY, { docs: [null, { id: 'x', location: { kind: 'desktop' } }, { id: 'y', name: 5, location: { kind: 'untitled' }, draft: 'd' }] });
    const docs = manager();
    await docs.restore();
    expect(docs.docs.map((d) => [d.id, d.name, d.text])).toEqual([['y', 'Untitled', 'd']]);
  });
});

describe('browser file handles', () => {
  function fileHandle(name: string, content: string, permission: PermissionState) {
    const state = { content, lastModified: 5, permission, written: [] as string[] };
    const handle = {
      kind: 'file' as const,
      name,
      getFile: async () => ({ text: async () => state.content, lastModified: state.lastModified }) as unknown as File,
      createWritable: async () => ({
        write: async (blob: Blob) => {
          state.content = await blob.text();
          state.written.push(state.content);
          state.lastModified++;
        },
        close: async () => undefined,
      }),
      queryPermission: async () => state.permission,
      requestPermission: async () => state.permission,
    };
    return { handle, state };
  }

  // Handles are kept as they are (the browser database stores real handles; test objects
  // with functions cannot be cloned).
  function keepingStore() {
    const data = new Map<string, unknown>();
    return { get: async <T>(key: string) => data.get(key) as T | undefined, set: async (key: string, value: unknown) => void data.set(key, value) };
  }

  it('reads and writes through the handle, and a refused permission fails the save', async () => {
    const { handle, state } = fileHandle('n.md', 'a\r\nb', 'granted');
    const docs = manager();
    const doc = await docs.openLocation({ kind: 'handle', handle });
    expect([doc.text, doc.crlf, doc.diskMtime, doc.name]).toEqual(['a\nb', true, 5, 'n.md']);
    doc.text = 'a\nb\nc';
    await docs.save(doc);
    expect([state.written, doc.diskMtime]).toEqual([['a\r\nb\r\nc'], 6]);
    state.lastModified = 99;
    expect(await docs.externalChange(doc)).toBe(true);
    state.permission = 'denied';
    doc.text = 'x';
    await expect(docs.save(doc)).rejects.toThrow('Permission to write the file was denied.');
    expect(docs.isDirty(doc)).toBe(true);
  });

  it('a restored handle without permission waits, and is read with its draft once granted', async () => {
    const { handle, state } = fileHandle('n.md', 'on disk', 'granted');
    const store = keepingStore();
    const first = manager({ store });
    const doc = await first.openLocation({ kind: 'handle', handle });
    doc.text = 'typed';
    await first.persist();
    state.permission = 'prompt';
    const docs = manager({ store });
    await docs.restore({ deferActiveLoad: true });
    const restored = docs.docs[0]!;
    expect([restored.pendingPermission, restored.loaded]).toEqual([true, false]);
    expect((await docs.sessionRecord('library')).docs[0]?.draft).toBe('typed');
    state.permission = 'granted';
    expect(await docs.grantPending()).toBe(1);
    expect([restored.loaded, restored.text, restored.savedText]).toEqual([true, 'typed', 'on disk']);
  });
});
