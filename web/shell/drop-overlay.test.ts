import { beforeEach, describe, expect, it, vi } from 'vitest';
import { classifyPath, dropFilesLine, DropOverlay, type DropHost } from './drop-overlay';

describe('drop overlay', () => {
  beforeEach(() => document.body.replaceChildren());

  it('names the first three files and counts the rest', () => {
    expect(dropFilesLine(['/a/1.md', '/a/2.md', '/b/dir/', '/a/4.md', '/a/5.md'])).toBe('1.md、2.md、dir +2');
    expect(dropFilesLine(['/only/one.png'])).toBe('one.png');
  });

  it.each([
    ['/n/Note.MD', false, 'markdown'],
    ['/n/photo.jpeg', false, 'image'],
    ['/n/report.docx', false, 'docx'],
    ['/n/sheet.xlsx', false, 'office'],
    ['/n/archive.tar.gz', false, 'other'],
    ['/n/.hidden', false, 'other'],
    ['/n/folder.md', true, 'folder'],
  ])('%s (dir %s) is %s', (path, isDir, kind) => {
    expect(classifyPath(path, isDir)).toBe(kind);
  });

  function overlay(over: Partial<DropHost> = {}) {
    const opened = vi.fn();
    const host: DropHost = {
      stat: async (path) => (path.endsWith('/') || !path.includes('.') ? { is_dir: true } : { is_dir: false }),
      openDroppedPaths: opened,
      devicePixelRatio: () => 2,
      ...over,
    };
    return { view: new DropOverlay(host, document), opened };
  }

  it('shows on enter with paths, hides on leave, ignores enter without paths', async () => {
    const { view } = overlay();
    await view.handle({ type: 'enter', paths: [] });
    expect(view.visible).toBe(false);
    await view.handle({ type: 'enter', paths: ['/x/a.md'] });
    expect(view.visible).toBe(true);
    expect(document.querySelector('.drop-files')!.textContent).toBe('a.md');
    expect(view.element.getAttribute('aria-hidden')).toBe('true');
    await view.handle({ type: 'leave' });
    expect(view.visible).toBe(false);
  });

  it('a drop classifies every path and hands them over at page pixels', async () => {
    const { view, opened } = overlay();
    await view.handle({ type: 'enter', paths: ['/x/notes', '/x/a.png'] });
    await view.handle({ type: 'drop', paths: ['/x/notes', '/x/a.png', '/x/gone.md'], position: { x: 200, y: 90 } });
    expect(view.visible).toBe(false);
    expect(opened).toHaveBeenCalledWith(
      [
        { path: '/x/notes', kind: 'folder' },
        { path: '/x/a.png', kind: 'image' },
        { path: '/x/gone.md', kind: 'markdown' },
      ],
      { x: 100, y: 45 },
    );
  });

  it('a failed stat is not a folder; a failing hand-over is logged', async () => {
    const log = vi.fn();
    const { view, opened } = overlay({ stat: () => Promise.reject('denied'), log });
    opened.mockRejectedValueOnce(new Error('no workspace'));
    await view.handle({ type: 'drop', paths: ['/x/notes'] });
    expect(opened).toHaveBeenCalledWith([{ path: '/x/notes', kind: 'other' }], null);
    expect(log).toHaveBeenCalledWith('[desktop] drop', expect.any(Error));
  });

  it('a drop without paths takes a file-tree drag younger than 6 s', async () => {
    const dropTreeItemAt = vi.fn();
    let at = 0;
    const { view } = overlay({ dropTreeItemAt, treeDrag: () => ({ item: 'notes/a.md', at }), now: () => 10_000 });
    at = 4_001;
    await view.handle({ type: 'drop', position: { x: 10, y: 10 } });
    at = 4_000;
    await view.handle({ type: 'drop', position: { x: 10, y: 10 } });
    expect(dropTreeItemAt).toHaveBeenCalledOnce();
    expect(dropTreeItemAt).toHaveBeenCalledWith('notes/a.md', { x: 5, y: 5 });
  });
});
