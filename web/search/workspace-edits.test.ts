import { describe, expect, it, vi } from 'vitest';
import type { Workspace } from '../workspace/types';
import { applyHunks, hashText, type Hunk } from './hunks';
import {
  ReplaceBridgeSlot, SEARCH_REPLACE_CHANGED_EVENT, applyWorkspaceEdits, findInFiles, frontMatterReadonly, loosenedNative, toBufferHunks, unicodeBoundaries,
  type EditDocument, type EditHost, type SearchReplaceBridge,
} from './workspace-edits';

function memoryWorkspace(files: Record<string, string>, extra: Partial<Workspace> = {}): Workspace {
  return {
    id: 'ws', kind: 'folder', name: 'w', root: '/notes',
    tree: async () => ({ name: 'w', path: '', kind: 'directory', children: [] }),
    readText: async (p) => { if (!(p in files)) throw new Error(`${p}: No such file or directory (os error 2)`); return files[p]!; },
    readAllTexts: async () => new Map(), writeText: async (p, t) => { files[p] = t; },
    readBlob: async () => null, exists: async (p) => p in files, stat: async () => null,
    ...extra,
  };
}

const word = (text: string, from: string, insert: string): Hunk[] => {
  const out: Hunk[] = [];
  for (let i = text.indexOf(from); i >= 0; i = text.indexOf(from, i + from.length)) out.push({ from: i, to: i + from.length, insert });
  return out;
};

function editHost(files: Record<string, string>, docs: Record<string, EditDocument & { changed?: boolean; dirty?: boolean }> = {}) {
  const events: string[] = [];
  const snapshots: string[] = [];
  const commits: { hunks: Hunk[]; text: string; userEvent: string }[] = [];
  const host: EditHost = {
    workspace: (id) => (id === 'ws' ? memoryWorkspace(files) : null),
    openDocument: (_id, path) => docs[path] ?? null,
    isDirty: (doc) => !!(doc as { dirty?: boolean }).dirty,
    changedOnDisk: async (doc) => !!(doc as { changed?: boolean }).changed,
    isProtected: (_id, path) => path.startsWith('guide/'),
    snapshot: async (_id, path) => { snapshots.push(path); },
    commit: (doc, hunks, text, userEvent) => { commits.push({ hunks, text, userEvent }); doc.text = text; },
    save: async () => true,
    stash: () => events.push('stash'),
    beginBulk: () => events.push('begin'),
    endBulk: () => events.push('end'),
    afterBatch: () => events.push('refresh'),
  };
  return { host, events, snapshots, commits };
}

describe('applyWorkspaceEdits', () => {
  it('skips with each reason and applies the rest', async () => {
    const files: Record<string, string> = {
      'ok.md': 'cat and cat',
      'stale.md': 'cat now different',
      'ro.md': '---\nreadonly: yes\n---\ncat',
      'guide/Intro.md': 'cat',
      'open-dirty.md': 'cat on disk changed',
    };
    const plannedOn = 'cat';
    const docs = { 'open-dirty.md': { text: 'cat typed', bom: false, crlf: false, loaded: true, dirty: true, changed: true } };
    const { host, events, snapshots } = editHost(files, docs);
    const edit = (path: string, text = files[path] ?? plannedOn) => ({ path, hash: hashText(text), hunks: word(text, 'cat', 'dog') });
    const result = await applyWorkspaceEdits(host, {
      workspaceId: 'ws',
      edits: [edit('ok.md'), edit('stale.md', 'cat before'), edit('ro.md'), edit('guide/Intro.md'), edit('open-dirty.md', 'cat typed'), edit('gone.md')],
    });
    expect(result.skipped).toEqual([
      { path: 'stale.md', reason: 'changed' },
      { path: 'ro.md', reason: 'readonly' },
      { path: 'guide/Intro.md', reason: 'protected' },
      { path: 'open-dirty.md', reason: 'conflict' },
      { path: 'gone.md', reason: 'missing' },
    ]);
    expect(result.applied.map((a) => [a.path, a.count])).toEqual([['ok.md', 2]]);
    expect(files['ok.md']).toBe('dog and dog');
    expect(files['stale.md']).toBe('cat now different');
    expect(snapshots).toEqual(['ok.md']);
    expect(events).toEqual(['stash', 'begin', 'end', 'refresh']);
  });

  it('asks replan for a note changed since planning; nothing planned is "changed"', async () => {
    const files = { 'a.md': 'new cat text', 'b.md': 'no match' };
    const { host } = editHost(files);
    const replan = vi.fn((_path: string, text: string) => (text.includes('cat') ? word(text, 'cat', 'dog') : null));
    const result = await applyWorkspaceEdits(host, {
      workspaceId: 'ws',
      edits: [{ path: 'a.md', hash: 'old', hunks: [] }, { path: 'b.md', hash: null, hunks: [] }],
      replan,
    });
    expect(files['a.md']).toBe('new dog text');
    expect(result.skipped).toEqual([{ path: 'b.md', reason: 'changed' }]);
    expect(replan).toHaveBeenCalledTimes(2);
  });

  it('reverses exactly with the reverse hunks and the after hash, BOM and CRLF kept', async () => {
    const files: Record<string, string> = { 'w.md': '\uFEFFcat\r\ncat 猫\r\n', 'u.md': 'a cat' };
    const original = { ...files };
    const { host } = editHost(files);
    const forward = await applyWorkspaceEdits(host, {
      workspaceId: 'ws', edits: Object.keys(files).map((p) => ({ path: p, hash: hashText(files[p]!), hunks: word(files[p]!, 'cat', 'kitten') })),
    });
    expect(files['w.md']).toBe('\uFEFFkitten\r\nkitten 猫\r\n');
    const back = await applyWorkspaceEdits(host, {
      workspaceId: 'ws',
      edits: forward.applied.map((a) => ({ path: a.path, hash: a.afterHash, hunks: a.reverse.map((r) => ({ from: r.from, to: r.to, insert: r.removed })) })),
    });
    expect(back.skipped).toEqual([]);
    expect(files).toEqual(original);
  });

  it('changes an open document through its editor in buffer coordinates and saves it', async () => {
    const files = { 'open.md': '\uFEFFone\r\ncat\r\n' };
    const doc = { text: 'one\ncat\n', bom: true, crlf: true, loaded: true };
    const { host, commits } = editHost(files, { 'open.md': doc });
    const save = vi.spyOn(host, 'save');
    const raw = files['open.md'];
    await applyWorkspaceEdits(host, { workspaceId: 'ws', edits: [{ path: 'open.md', hash: hashText(raw), hunks: word(raw, 'cat', 'dog\r\nfish') }], userEvent: 'input.replace' });
    expect(commits).toEqual([{ hunks: [{ from: 4, to: 7, insert: 'dog\nfish' }], text: 'one\ndog\nfish\n', userEvent: 'input.replace' }]);
    expect(save).toHaveBeenCalledWith(doc);
    expect(files['open.md']).toBe(raw);
  });

  it.each([
    ['an open document marked read-only', { text: 'cat', bom: false, crlf: false, loaded: true, readonlyMarked: true }, 'readonly'],
    ['a restored tab not read yet that holds text', { text: 'cat', bom: false, crlf: false, loaded: false, lazy: true }, 'conflict'],
    ['an open file that is not text', { text: 'cat', bom: false, crlf: false, loaded: true, binary: true }, 'readonly'],
  ])('skips %s', async (_name, doc, reason) => {
    const { host } = editHost({ 'n.md': 'cat' }, { 'n.md': doc });
    const result = await applyWorkspaceEdits(host, { workspaceId: 'ws', edits: [{ path: 'n.md', hash: hashText('cat'), hunks: word('cat', 'cat', 'dog') }] });
    expect(result.skipped).toEqual([{ path: 'n.md', reason }]);
  });

  it('never writes a file the reader reports as not text', async () => {
    const files: Record<string, string> = { 'binary.md': 'cat\u0000\u0001', 'note.md': 'cat' };
    const { host } = editHost(files);
    const workspace = memoryWorkspace(files, { readDocument: async (p) => ({ text: files[p]!, encoding: 'GBK', ...(p === 'binary.md' ? { binary: true } : {}) }) });
    host.workspace = () => workspace;
    const edits = Object.entries(files).map(([path, text]) => ({ path, hash: hashText(text), hunks: word(text, 'cat', 'dog') }));
    const result = await applyWorkspaceEdits(host, { workspaceId: 'ws', edits });
    expect(result.skipped).toEqual([{ path: 'binary.md', reason: 'readonly' }]);
    expect(files).toEqual({ 'binary.md': 'cat\u0000\u0001', 'note.md': 'dog' });
  });

  it('stops at a cancelled signal and snapshots only while under 4,000,000 characters', async () => {
    const big = 'x'.repeat(1_000_000);
    const files = Object.fromEntries(Array.from({ length: 5 }, (_, i) => [`${i}.md`, big]));
    const { host, snapshots } = editHost(files);
    const edits = Object.keys(files).map((p) => ({ path: p, hash: hashText(big), hunks: [{ from: 0, to: 1, insert: 'y' }] }));
    await applyWorkspaceEdits(host, { workspaceId: 'ws', edits });
    expect(snapshots).toEqual(['0.md', '1.md', '2.md', '3.md']);
    const abort = new AbortController();
    abort.abort();
    const result = await applyWorkspaceEdits(host, { workspaceId: 'ws', edits, signal: abort.signal });
    expect(result).toEqual({ applied: [], skipped: [], cancelled: true });
  });

  it('answers an empty result for an unknown workspace', async () => {
    const { host, events } = editHost({});
    expect(await applyWorkspaceEdits(host, { workspaceId: 'other', edits: [{ path: 'a', hash: null, hunks: [] }] })).toEqual({ applied: [], skipped: [], cancelled: false });
    expect(events).toEqual([]);
  });
});

describe('helpers', () => {
  it.each([
    ['---\nreadonly: true\n---\n', true], ['---\nReadOnly: ON\n---\n', true], ['---\nreadonly: "true"\n---\n', true],
    ['---\nreadonly: 1\n---', true], ['---\nreadonly: no\n---\n', false], ['readonly: true\n', false], ['\uFEFF---\r\nreadonly: yes\r\n---\r\n', true],
  ])('front matter %j is read-only: %s', (text, readonly) => {
    expect(frontMatterReadonly(text)).toBe(readonly);
  });

  it('maps raw offsets past the mark and CR LF pairs', () => {
    const raw = '\uFEFFa\r\nb\r\nc';
    expect(toBufferHunks(raw, [{ from: 7, to: 8, insert: 'X\r\n' }], true)).toEqual([{ from: 4, to: 5, insert: 'X\n' }]);
    expect(applyHunks('a\nb\nc', toBufferHunks(raw, [{ from: 4, to: 5, insert: 'B' }], true))).toBe('a\nB\nc');
  });
});

describe('findInFiles', () => {
  const files = { 'a.md': 'cat cat', 'b.md': 'dog', 'c.md': 'Cat' };

  it('uses the native scan on a desktop folder and falls back to the page when it fails', async () => {
    const scanText = vi.fn(async () => ({ files: [{ path: 'a.md', count: 2 }, { path: 'b.md', count: 0 }] }));
    const host = { workspace: () => memoryWorkspace(files), scanText };
    expect(await findInFiles(host, ['a.md', 'b.md'], { js: /cat/gi, native: '(?i)cat' })).toEqual({ files: [{ path: 'a.md', count: 2 }], engine: 'native' });
    scanText.mockRejectedValueOnce('regex parse error');
    expect(await findInFiles(host, ['a.md', 'b.md', 'c.md', 'gone.md'], { js: /cat/i, native: '(?i)cat' }))
      .toEqual({ files: [{ path: 'a.md', count: 2 }, { path: 'c.md', count: 1 }], engine: 'js' });
  });

  it('scans in the page when there is no native pattern, and stops at a cancelled signal', async () => {
    const scanText = vi.fn();
    const host = { workspace: () => memoryWorkspace(files), scanText };
    expect((await findInFiles(host, ['a.md'], { js: /cat/g, native: null })).engine).toBe('js');
    expect(scanText).not.toHaveBeenCalled();
    const abort = new AbortController();
    abort.abort();
    await expect(findInFiles(host, ['a.md'], { js: /cat/g, native: null }, { signal: abort.signal })).rejects.toMatchObject({ name: 'AbortError', message: '扫描已取消' });
    expect(await findInFiles({ workspace: () => null }, ['a.md'], { js: /cat/g, native: null })).toEqual({ files: [], engine: 'js' });
  });
});

describe('whole words in every script', () => {
  const files = { 'ru.md': 'слово и словосочетание. Слово!', 'en.md': 'cat category', 'none.md': 'словарь' };

  it.each([
    ['page scan', null],
    ['native scan', '(?i)\\bслово\\b'],
  ])('finds Cyrillic whole words through the %s', async (_name, native) => {
    // The native engine knows ASCII word letters only: its boundaries are dropped, the page confirms.
    const scanText = vi.fn(async (_root: string, paths: string[], source: string) => {
      const regex = new RegExp(source.replace('(?i)', ''), 'giu');
      return { files: paths.map((path) => ({ path, count: (files[path as keyof typeof files].match(regex) ?? []).length })) };
    });
    const host = { workspace: () => memoryWorkspace(files), scanText };
    const found = await findInFiles(host, ['ru.md', 'en.md', 'none.md'], { js: /\bслово\b/gi, native });
    expect(found.files).toEqual([{ path: 'ru.md', count: 2 }]);
    if (native) expect(scanText.mock.calls[0]![2]).toBe('(?i)слово');
  });

  it('keeps ASCII patterns and boundaries inside classes as they are', async () => {
    expect(loosenedNative('(?i)\\bcat\\b')).toBeNull();
    expect(unicodeBoundaries(/[\b]x/g).source).toBe('[\\b]x');
    expect('cat category'.match(unicodeBoundaries(/\bcat\b/g))).toEqual(['cat']);
    expect('a b ab'.match(unicodeBoundaries(/\Bb/g))?.length).toBe(1);
  });
});

describe('ReplaceBridgeSlot', () => {
  it('installs, announces, and clears only for the owner still holding it', () => {
    const events = new EventTarget();
    const changed = vi.fn();
    events.addEventListener(SEARCH_REPLACE_CHANGED_EVENT, changed);
    const slot = new ReplaceBridgeSlot(events);
    const first = {} as SearchReplaceBridge;
    const clearFirst = slot.set(first, 'plugin-a');
    const second = {} as SearchReplaceBridge;
    slot.set(second, 'plugin-b');
    clearFirst();
    expect(slot.bridge).toBe(second);
    expect(changed).toHaveBeenCalledTimes(2);
  });
});
