import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setUiLanguage } from '../i18n/texts';
import { copyLink } from './copy';
import { documentUri } from './parse';

beforeEach(() => setUiLanguage('en', undefined));

describe('document links', () => {
  it.each([
    ['a workspace note by its workspace path', { kind: 'workspace', workspaceId: 'w', path: 'notes/a b.md' }, 'velk://open?path=notes%2Fa%20b.md'],
    ['a desktop file opened by path by its absolute path', { kind: 'desktop', path: "/home/me/Desktop/周报 (1)!'.md" }, "velk://open?path=%2Fhome%2Fme%2FDesktop%2F%E5%91%A8%E6%8A%A5%20(1)!'.md"],
    ['an attachment: none', { kind: 'attachment', workspaceId: 'w', path: 'a.pdf' }, null],
    ['an unsaved note: none', { kind: 'untitled' }, null],
    ['a browser file handle: none', { kind: 'handle' }, null],
    ['no document: none', null, null],
  ])('%s', (_name, location, link) => expect(documentUri(location)).toBe(link));
});

describe('copying a link', () => {
  const host = (copy: (text: string) => Promise<void>) => ({ copy: vi.fn(copy), notice: vi.fn(), log: vi.fn() });

  it('copies the link and says so', async () => {
    const h = host(async () => {});
    expect(await copyLink('velk://open?path=a.md', h)).toBe(true);
    expect(h.copy).toHaveBeenCalledWith('velk://open?path=a.md');
    expect(h.notice).toHaveBeenCalledWith('Link copied.', 'success');
  });

  it('asks to save a note that has no link, copying nothing', async () => {
    const h = host(async () => {});
    expect(await copyLink(null, h)).toBe(false);
    expect(h.copy).not.toHaveBeenCalled();
    expect(h.notice).toHaveBeenCalledWith('Save the note first — unsaved notes have no link.', 'error');
  });

  it('a failing clipboard is logged under the given tag and reported', async () => {
    const h = host(async () => Promise.reject(new Error('no clipboard')));
    expect(await copyLink('velk://open?path=a.md', h, '[uri] copy path')).toBe(false);
    expect(h.log).toHaveBeenCalledWith('[uri] copy path', expect.any(Error));
    expect(h.notice).toHaveBeenCalledWith("Couldn't copy the link.", 'error');
  });
});
