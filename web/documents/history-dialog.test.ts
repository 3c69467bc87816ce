import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { closeDatabase, configureStorage, kv } from '../workspace/idb';
import { LibraryWorkspace } from '../workspace/library';
import { nativeFiles } from '../platform/files';
import { DocumentHistory } from './history';
import { installHistoryCommands, openFileHistory, relativeLabel, saveMilestone, sizeLabel } from './history-dialog';
import type { DocumentsAppHost, EditorAccess } from './host';
import { DocumentManager, type OpenDocument } from './manager';
import { SESSION_KEY, type SessionRecord } from './session';
import { FakeDisk, diskWorkspace, utf8 } from './test-support';
import { flushSession, wireDocuments } from './wiring';

let now = 10_000_000;
let history: DocumentHistory;
const made: DocumentManager[] = [];
let disk: FakeDisk;

class FakeEditor implements EditorAccess {
  changes: Array<{ text: string; userEvent: string; cursor: number }> = [];
  focused = 0;
  constructor(public value: string) {}
  text() {
    return this.value;
  }
  cursor() {
    return 2;
  }
  scrollTop() {
    return 55;
  }
  scrollAnchor() {
    return { pos: 0, offset: -3, x: 0 };
  }
  replaceAll(text: string, options: { userEvent: string; cursor: number }) {
    this.value = text;
    this.changes.push({ text, ...options });
  }
  focus() {
    this.focused++;
  }
}

interface Setup {
  docs: DocumentManager;
  doc: OpenDocument;
  editor: FakeEditor;
  host: DocumentsAppHost & { toasts: Array<[string, string | undefined]> };
  answers: { confirm: boolean; prompt: string | null };
}

async function setup(): Promise<Setup> {
  disk.put('/ws/note.md', utf8('line 1\nline 2\n'));
  const docs = new DocumentManager({ events: new EventTarget(), folderHandles: async () => [], library: new LibraryWorkspace(), pathRules: { caseInsensitive: false }, history });
  docs.desktopFS = nativeFiles(disk.invoke);
  made.push(docs);
  const workspace = diskWorkspace(disk, 'w', '/ws');
  docs.workspaces.set('w', workspace);
  const doc = await docs.openLocation({ kind: 'workspace', workspaceId: 'w', path: 'note.md' });
  docs.activeId = doc.id;
  const editor = new FakeEditor(doc.text);
  const answers = { confirm: true, prompt: '' as string | null };
  const toasts: Array<[string, string | undefined]> = [];
  const host = {
    toasts,
    toast: (message: string, options?: { kind?: string }) => void toasts.push([message, options?.kind]),
    confirm: async () => answers.confirm,
    prompt: async () => answers.prompt,
    editor: () => editor,
    workspace: () => workspace,
    document,
  };
  return { docs, doc, editor, host, answers };
}

const rowLabels = () => [...document.querySelectorAll('.history-row')].map((row) => row.querySelector('.history-row-label')!.textContent);
const diffLines = () => [...document.querySelectorAll('.history-diff > div')].map((line) => line.textContent);
const buttonNamed = (label: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === label)!;

beforeEach(() => {
  const factory = new IDBFactory();
  configureStorage({ factory: () => factory, openTimeoutMs: 0 });
  now = 10_000_000;
  history = new DocumentHistory({ store: kv, now: () => now });
  disk = new FakeDisk();
  document.body.replaceChildren();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  // A session write still pending would land in the next test's database.
  for (const docs of made.splice(0)) docs.session.cancel();
  closeDatabase();
  vi.restoreAllMocks();
});

describe('File History dialog', () => {
  it('a store far over the limits is pruned back to them and listed a page at a time', async () => {
    const { docs, host } = await setup();
    const stored = Array.from({ length: 5000 }, (_, i) => ({ at: now - 5000 + i, text: `v${i}`, reason: 'auto' }));
    stored.push({ at: now - 1, text: 'named', reason: 'milestone', label: 'keep' } as never);
    stored.sort((a, b) => a.at - b.at);
    await kv.set('history:w:note.md', stored);
    const dialog = openFileHistory({ docs, host })!;
    await dialog.ready;
    // 50 snapshots and the milestone are what the limits keep.
    expect(document.querySelector('.history-list-head')!.textContent).toBe('Versions (51)');
    expect((await kv.get<unknown[]>('history:w:note.md'))!.length).toBe(51);
    expect(rowLabels()).toHaveLength(51);
    history.configure({ limit: 500 });
    await kv.set('history:w:note.md', stored);
    dialog.close();
    const again = openFileHistory({ docs, host })!;
    await again.ready;
    expect(document.querySelector('.history-list-head')!.textContent).toBe('Versions (501)');
    expect(rowLabels()).toHaveLength(100);
    expect(rowLabels()[0]).toBe('keep');
    buttonNamed('Show more (401 left)').click();
    expect(rowLabels()).toHaveLength(200);
  });

  it('tells the user when no document is active', async () => {
    const { docs, host } = await setup();
    docs.activeId = null;
    expect(openFileHistory({ docs, host })).toBeNull();
    expect(host.toasts).toEqual([['No document is open', 'info']]);
  });

  it('lists milestones first, diffs the newest and restores it into the editor only', async () => {
    const { docs, doc, editor, host } = await setup();
    await history.capture('w:note.md', 'line 1\nold 2\n', 'save');
    now += 1000;
    await history.captureMilestone('w:note.md', 'draft one', 'v1');
    now += 1000;
    await history.capture('w:note.md', 'line 1\nline 2\nline 3\n', 'auto');
    const dialog = openFileHistory({ docs, host })!;
    await dialog.ready;
    expect(dialog.element.classList.contains('modal-history')).toBe(true);
    expect(rowLabels()).toEqual(['v1', 'Automatic snapshot', 'Before save']);
    expect(document.querySelector('.history-row')!.classList.contains('history-milestone')).toBe(true);
    expect(document.querySelector('.history-list-head')!.textContent).toBe('Versions (3)');
    expect(diffLines()).toEqual(['− draft one', '+ line 1', '+ line 2', '+ ']);

    (document.querySelectorAll('.history-row')[2] as HTMLElement).click();
    await vi.waitFor(() => expect(diffLines()).toEqual(['  line 1', '− old 2', '+ line 2', '  ']), { timeout: 5000 });
    buttonNamed('Restore this version').click();
    expect(editor.changes).toEqual([{ text: 'line 1\nold 2\n', userEvent: 'history.restore', cursor: 0 }]);
    expect([editor.focused, doc.text, docs.isDirty(doc)]).toEqual([1, 'line 1\nold 2\n', true]);
    expect(disk.bytes('/ws/note.md')).toEqual(utf8('line 1\nline 2\n'));
    expect(document.querySelector('.modal-history')).toBeNull();
    expect(host.toasts.at(-1)).toEqual(['Restored into the editor; save to write it to disk', 'success']);
  });

  it('shows an empty history, and clears only after confirmation', async () => {
    const { docs, host, answers } = await setup();
    let dialog = openFileHistory({ docs, host })!;
    await dialog.ready;
    expect(document.querySelector('.history-empty')!.textContent).toBe('No versions yet. They appear after saving or after an automatic snapshot.');
    expect(document.querySelector('.history-diff-head')!.textContent).toBe('Pick a version to see the differences');
    expect(buttonNamed('Restore this version').disabled).toBe(true);
    dialog.close();

    await history.captureMilestone('w:note.md', 'kept?', 'm');
    dialog = openFileHistory({ docs, host })!;
    await dialog.ready;
    answers.confirm = false;
    buttonNamed('Clear history').click();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(await history.list('w:note.md')).toHaveLength(1);
    answers.confirm = true;
    buttonNamed('Clear history').click();
    await vi.waitFor(() => expect(document.querySelector('.history-empty')).not.toBeNull(), { timeout: 5000 });
    expect(await history.list('w:note.md')).toEqual([]);
    expect(host.toasts.at(-1)).toEqual(['History cleared', 'success']);
  });

  it('cuts a very long diff at 3000 lines', async () => {
    const { docs, editor, host } = await setup();
    await history.capture('w:note.md', 'x', 'auto');
    editor.value = Array.from({ length: 4000 }, (_, i) => `l${i}`).join('\n');
    const dialog = openFileHistory({ docs, host })!;
    await dialog.ready;
    const lines = diffLines();
    expect(lines).toHaveLength(3001);
    expect(lines.at(-1)).toBe('…… (comparison too long, cut off)');
  });
});

describe('milestones', () => {
  it('a cancelled prompt stores nothing; an empty name gets the default label', async () => {
    const { docs, host, answers, editor } = await setup();
    editor.value = 'editor text';
    answers.prompt = null;
    expect(await saveMilestone({ docs, host })).toBe(false);
    answers.prompt = '  ';
    expect(await saveMilestone({ docs, host })).toBe(true);
    answers.prompt = 'before rewrite';
    now += 1;
    await saveMilestone({ docs, host });
    expect((await history.list('w:note.md')).map((e) => [e.label, e.text])).toEqual([
      ['before rewrite', 'editor text'],
      ['Milestone', 'editor text'],
    ]);
    expect(host.toasts.at(-1)).toEqual(['Milestone saved', 'success']);
  });
});

describe('batch restore', () => {
  it('puts back files still as the batch left them and skips the ones edited since', async () => {
    const { docs, editor, host } = await setup();
    editor.value = 'AI wrote note';
    disk.put('/ws/other.md', utf8('AI wrote other'));
    disk.put('/ws/edited.md', utf8('user changed it'));
    await history.recordBatch({
      id: 'b1', at: now, reason: 'ai',
      files: [
        { path: 'note.md', before: 'note before', after: 'AI wrote note' },
        { path: 'other.md', before: 'other before', after: 'AI wrote other' },
        { path: 'edited.md', before: 'edited before', after: 'AI wrote edited' },
        { path: 'missing.md', before: 'a', after: 'b' },
      ],
    });
    await history.capture('w:note.md', 'note before', 'ai', 'b1');
    const dialog = openFileHistory({ docs, host })!;
    await dialog.ready;
    await vi.waitFor(() => expect(document.querySelector('.history-batch-restore')?.textContent).toBe('Restore the whole batch (4 files)'), { timeout: 5000 });
    (document.querySelector('.history-batch-restore') as HTMLElement).click();
    await vi.waitFor(() => expect(host.toasts.at(-1)?.[0]).toBe('Restored 2 files, 2 files with conflicts were not overwritten'), { timeout: 5000 });
    expect(host.toasts.at(-1)?.[1]).toBe('error');
    expect(editor.changes).toEqual([{ text: 'note before', userEvent: 'history.restore', cursor: 0 }]);
    expect(disk.bytes('/ws/other.md')).toEqual(utf8('other before'));
    expect(disk.bytes('/ws/edited.md')).toEqual(utf8('user changed it'));
  });

  it('shows no batch button for a missing batch record', async () => {
    const { docs, host } = await setup();
    await history.capture('w:note.md', 'x', 'ai', 'nowhere');
    const dialog = openFileHistory({ docs, host })!;
    await dialog.ready;
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(document.querySelector('.history-batch-restore')).toBeNull();
  });
});

describe('labels', () => {
  it.each([
    [0, '0 B'], [511, '1022 B'], [512, '1 KB'], [524_287, '1024 KB'], [524_288, '1.0 MB'], [1_572_864, '3.0 MB'],
  ])('a text of %i characters shows as %s', (length, label) => {
    expect(sizeLabel('x'.repeat(length))).toBe(label);
  });

  it.each([
    [30_000, 'just now'], [5 * 60_000, '5m ago'], [3 * 3_600_000, '3h ago'], [25 * 3_600_000, ''],
  ])('%i ms ago reads %j', (ago, label) => {
    expect(relativeLabel(1_000_000_000 - ago, 1_000_000_000)).toBe(label);
  });
});

describe('wiring', () => {
  it('gives the commands their actions, through setAction when the registry has it', async () => {
    const { docs, host } = await setup();
    const added: string[] = [];
    const swapped: string[] = [];
    installHistoryCommands({ add: (id) => void added.push(id), setAction: (id) => (swapped.push(id), id === 'file.history') }, { docs, host });
    expect([swapped, added]).toEqual([['file.history', 'file.milestone'], ['file.milestone']]);
  });

  it('flushSession writes the editor state into the session now, and notices are wired', async () => {
    const { docs, doc, editor, host } = await setup();
    wireDocuments(docs, host);
    editor.value = 'typed';
    await flushSession(docs, editor);
    const entry = (await kv.get<SessionRecord>(SESSION_KEY))!.docs.find((d) => d.id === doc.id)!;
    expect([entry.draft, entry.cursor, entry.scrollTop, entry.scrollAnchor]).toEqual(['typed', 2, 55, { pos: 0, offset: -3, x: 0 }]);
    docs.onEncodingDetected!(doc, 'GBK');
    expect(host.toasts.at(-1)).toEqual(['Read as GBK; it will be saved as UTF-8.', 'info']);
    docs.session.onPersistError!(new Error('full'));
    docs.session.onPersistError!(new Error('full'));
    expect(host.toasts.filter(([, kind]) => kind === 'error')).toHaveLength(1);
  });
});
