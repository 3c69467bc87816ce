import { describe, expect, it } from 'vitest';
import type { DocLocation } from '../documents';
import { isReadonlyMarked, lastEditedText, renamedFileName, reusesTab, type ReuseCase } from './rules';
import { documentTitle, saveState, titleBar, type SaveStateCase } from './titles';

const note = (path: string, workspaceId = 'w'): DocLocation => ({ kind: 'workspace', workspaceId, path });
const attachment = (path: string, workspaceId = 'w'): DocLocation => ({ kind: 'attachment', workspaceId, path });

describe('tab reuse', () => {
  const base: ReuseCase = { current: { location: note('a.md') }, currentDirty: false, currentPinned: false, next: note('b.md'), newTab: false, split: false };
  it.each<[string, Partial<ReuseCase>, boolean]>([
    ['clean, unpinned, same workspace', {}, true],
    ['dirty', { currentDirty: true }, false],
    ['pinned', { currentPinned: true }, false],
    ['another workspace', { next: note('b.md', 'other') }, false],
    ['split window', { split: true }, false],
    ['a new tab asked for', { newTab: true }, false],
    ['no active document', { current: null }, false],
    ['attachment after attachment, same workspace', { current: { location: attachment('a.png') }, next: attachment('b.pdf') }, true],
    ['attachment after a note', { next: attachment('b.png') }, false],
    ['desktop documents', { current: { location: { kind: 'desktop', path: '/a.md' } }, next: { kind: 'desktop', path: '/b.md' } }, false],
    ['untitled current', { current: { location: { kind: 'untitled' } } }, false],
  ])('%s', (_name, change, expected) => {
    expect(reusesTab({ ...base, ...change })).toBe(expected);
  });
});

describe('read-only mark in the front matter', () => {
  it.each([
    ['---\nreadonly: true\n---\n', true],
    ['---\nreadonly: YES # frozen\n---\nbody', true],
    ['---\ntitle: x\nReadOnly: On\n---', true],
    ['---\nreadonly: 1\n---', true],
    ['---\nreadonly: "true"\n---', true],
    ["---\nreadonly: 'true'\n---", true],
    ['---\r\nreadonly: true\r\n---\r\n', true],
    ['---\nreadonly: no\n---', false],
    ['---\nreadonly: false # not frozen\n---', false],
    ['---\nreadonly: truely\n---', false],
    ['---\ntitle: x\n---\nreadonly: true\n', false],
    ['readonly: true\n', false],
    ['# heading\n---\nreadonly: true\n---', false],
    ['----\nreadonly: true\n---', false],
    ['---\ntitle: x\n...\nreadonly: true\n', false],
    ['---\nreadonly: true\n...\n', true],
    ['---\nnot closed\nreadonly: true\n', false],
  ])('%j → %s', (text, expected) => {
    expect(isReadonlyMarked(text)).toBe(expected);
  });
});

describe('titles', () => {
  it.each<[string, Parameters<typeof documentTitle>[0], boolean, string]>([
    ['clean note', { name: 'Plan.md', location: note('Plan.md') }, false, 'Plan — Velk'],
    ['dirty note', { name: 'Plan.md', location: note('Plan.md') }, true, '• Plan — Velk'],
    ['other extension kept', { name: 'list.txt', location: { kind: 'desktop', path: '/x/list.txt' } }, false, 'list.txt — Velk'],
    ['attachment keeps its full name', { name: 'photo.md', location: attachment('photo.md') }, false, 'photo.md — Velk'],
    ['no document', null, false, 'Velk'],
  ])('%s', (_name, doc, dirty, expected) => {
    expect(documentTitle(doc, dirty)).toBe(expected);
  });

  it('shows the workspace name with its path, the desktop path, or the product name', () => {
    const name = (id: string) => (id === 'w' ? 'Notes' : null);
    expect(titleBar({ location: note('a/b.md') }, name)).toEqual({ text: 'Notes', tooltip: 'Notes / a/b.md' });
    expect(titleBar({ location: { kind: 'desktop', path: '/home/x/n.md' } }, name)).toEqual({ text: 'Velk', tooltip: '/home/x/n.md' });
    expect(titleBar({ location: { kind: 'untitled' } }, name)).toEqual({ text: 'Velk', tooltip: 'Not saved yet' });
    expect(titleBar(null, name)).toEqual({ text: 'Velk', tooltip: '' });
  });
});

describe('save-state indicator', () => {
  const base: SaveStateCase = { kind: 'workspace', inLibrary: false, protected: false, marked: false, dirty: false };
  it.each<[string, Partial<SaveStateCase>, string, string]>([
    ['attachment', { kind: 'attachment', dirty: true }, 'none', 'Attachment preview'],
    ['protected wins over dirty', { protected: true, dirty: true }, 'readonly', 'Built-in documents are read-only; make an editable copy to annotate.'],
    ['protected with its own reason', { protected: true, reason: { label: 'L', title: 'why' } }, 'readonly', 'why'],
    ['a reason without protection', { reason: { label: 'L', title: 'why' } }, 'quiet', ''],
    ['marked read-only', { marked: true }, 'readonly', 'The front matter says readonly: true; click here to unlock.'],
    ['clean file on disk', {}, 'quiet', ''],
    ['untitled', { kind: 'untitled', dirty: true }, 'none', 'No location chosen yet'],
    ['dirty file', { kind: 'desktop', dirty: true }, 'dirty', 'Unsaved · Local file'],
    ['file deleted on disk, dirty or not', { kind: 'desktop', deleted: true, dirty: true }, 'deleted', 'Another program deleted or moved this file; the text is still in the editor, and saving asks whether to re-create it.'],
    ['read-only wins over deleted', { marked: true, deleted: true }, 'readonly', 'The front matter says readonly: true; click here to unlock.'],
    ['dirty library note', { inLibrary: true, dirty: true }, 'dirty', 'Unsaved · Browser storage'],
    ['clean library note', { inLibrary: true }, 'saved', 'Saved · Browser storage'],
  ])('%s', (_name, change, state, title) => {
    const s = saveState({ ...base, ...change });
    expect([s.state, s.title]).toEqual([state, title]);
  });
});

describe('inline title', () => {
  it.each([
    ['New name', 'Old.md', { name: 'New name.md' }],
    ['  Trimmed. . ', 'Old.md', { name: 'Trimmed.md' }],
    ['notes.txt', 'Old.md', { name: 'notes.txt' }],
    ['v1.2', 'Old.markdown', { name: 'v1.2.markdown' }],
    ['Plain', 'README', { name: 'Plain.md' }],
    ['Old', 'Old.md', null],
    ['', 'Old.md', null],
    ['...', 'Old.md', null],
    ['a/b', 'Old.md', { refused: 'slash' }],
    ['a\\b', 'Old.md', { refused: 'slash' }],
  ])('%j renaming %j → %j', (title, old, expected) => {
    expect(renamedFileName(title, old)).toEqual(expected);
  });

  it('tells the age of the last edit in whole minutes', () => {
    const now = 10_000_000_000;
    expect([30_000, 5 * 60_000, 3 * 3_600_000, 2 * 86_400_000].map((ago) => lastEditedText(now - ago, now))).toEqual([
      'Last edited · just now',
      'Last edited · 5 min ago',
      'Last edited · 3 h ago',
      'Last edited · 2 d ago',
    ]);
  });
});
