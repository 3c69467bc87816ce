import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { blockIdOf, copyBlockLink, planBlockLink, randomBlockId } from './block-link';

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((view) => view.destroy()));

function view(doc: string, pos: number, readOnly = false): EditorView {
  const state = EditorState.create({ doc, selection: EditorSelection.single(pos), extensions: EditorState.readOnly.of(readOnly) });
  const created = new EditorView({ state, parent: document.body });
  views.push(created);
  return created;
}

function host(fileName: string | null = 'note.md', write: (text: string) => Promise<void> = async () => {}) {
  return { noteFileName: () => fileName, writeClipboard: vi.fn(write), toast: vi.fn() };
}

describe('block ids', () => {
  it.each([
    ['text ^abc', 'abc'],
    ['^a-1', 'a-1'],
    ['text ^abc  ', 'abc'],
    ['text^abc', null],
    ['text ^ab_c', null],
    ['plain', null],
  ])('%j ends with id %j', (line, id) => {
    expect(blockIdOf(line)).toBe(id);
  });

  it('draws six base-36 characters', () => {
    expect(randomBlockId()).toMatch(/^[0-9a-z]{6}$/);
    expect(randomBlockId(() => 0.999)).toBe('zzzzzz');
  });
});

describe('planBlockLink', () => {
  it('reuses the id the line ends with and changes nothing', () => {
    const plan = planBlockLink(EditorState.create({ doc: 'para ^abc\n' }), 2, 'note');
    expect(plan).toEqual({ id: 'abc', link: '[[note#^abc]]' });
  });

  it('appends a fresh id after trimming the line end, skipping ids in use', () => {
    const ids = ['taken1', 'fresh1'];
    const state = EditorState.create({ doc: 'x ^taken1\nsecond line  \n' });
    const plan = planBlockLink(state, 12, 'dir note', () => ids.shift()!);
    expect(plan).toMatchObject({ id: 'fresh1', link: '[[dir note#^fresh1]]' });
    const after = state.update((plan as { edit: object }).edit).state;
    expect(after.doc.toString()).toBe('x ^taken1\nsecond line ^fresh1\n');
    expect(after.selection.main.head).toBe(after.doc.line(2).to);
  });

  it('refuses an empty line', () => {
    expect(planBlockLink(EditorState.create({ doc: 'a\n   \nb' }), 3, 'n')).toEqual({ error: 'empty-line' });
  });
});

describe('copyBlockLink', () => {
  it('copies the link of a note without ".md" and reports it', async () => {
    const target = view('first\nsecond ^abc', 8);
    const h = host('My Note.md');
    expect(await copyBlockLink(target, h)).toBe(true);
    expect(h.writeClipboard).toHaveBeenCalledWith('[[My Note#^abc]]');
    expect(h.toast).toHaveBeenCalledWith(expect.stringContaining('[[My Note#^abc]]'), { kind: 'success', timeout: 2500 });
    expect(target.state.doc.toString()).toBe('first\nsecond ^abc');
  });

  it.each([
    ['no document', null, 'text', 0, false],
    ['an empty line', 'n.md', '\n', 0, false],
    ['a read-only line without id', 'n.md', 'text', 0, true],
  ])('reports an error for %s and copies nothing', async (_name, file, doc, pos, readOnly) => {
    const target = view(doc, pos, readOnly);
    const h = host(file);
    expect(await copyBlockLink(target, h)).toBe(false);
    expect(h.writeClipboard).not.toHaveBeenCalled();
    expect(h.toast.mock.calls[0]![1]).toEqual({ kind: 'error' });
    expect(target.state.doc.toString()).toBe(doc);
  });

  it('shows the link to copy by hand when the clipboard fails', async () => {
    const h = host('n.md', () => Promise.reject(new Error('denied')));
    expect(await copyBlockLink(view('text ^q1', 0), h)).toBe(false);
    expect(h.toast).toHaveBeenCalledWith(expect.stringContaining('[[n#^q1]]'), { kind: 'error', timeout: 6000 });
  });
});
