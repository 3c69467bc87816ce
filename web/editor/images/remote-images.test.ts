import { describe, expect, it, vi } from 'vitest';
import { downloadRemoteImages, findRemoteImages, remoteImageFileName, sniffImageType } from './remote-images';

const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0]);

describe('finding remote images', () => {
  it('finds Markdown and HTML images in order, skipping code', () => {
    const text = [
      '![a](https://x.org/a.png "t") ![b](<https://x.org/b c.png>) ![l](local.png)',
      '`![c](https://x.org/c.png)`',
      '<img alt="d" src="https://x.org/thumb.png" data-src="https://x.org/d.png?x=1&amp;y=2">',
      '```',
      '![e](https://x.org/e.png)',
    ].join('\n');
    expect(findRemoteImages(text).map((r) => [r.kind, r.url, r.alt])).toEqual([
      ['markdown', 'https://x.org/a.png', 'a'],
      ['markdown', 'https://x.org/b c.png', 'b'],
      ['html', 'https://x.org/d.png?x=1&y=2', 'd'],
    ]);
  });
});

describe('downloaded file names', () => {
  it.each([
    ['https://x.org/p/a%20b.png?x=1', 'image/png', 'a b.png'],
    ['https://x.org/p/photo', 'image/jpeg', 'photo.jpg'],
    ['https://x.org/p/page.php', 'image/webp', 'page.webp'],
    ['https://x.org/', 'image/gif', 'image.gif'],
    ['https://x.org/p/..', 'image/png', 'image.png'],
    ['https://x.org/p/a%3Ab%7Cc%23d.svg', 'image/svg+xml', 'a-b-c-d.svg'],
    ['https://x.org/p/x.bin', 'application/unknown', 'x.png'],
  ])('%s', (url, type, expected) => expect(remoteImageFileName(url, type)).toBe(expected));

  it('cuts long names to 120 characters', () => {
    expect(remoteImageFileName(`https://x.org/${'a'.repeat(300)}.png`, 'image/png')).toHaveLength(120);
  });
});

describe('image signatures', () => {
  it.each([
    [png, 'image/png'],
    [new Uint8Array([0xff, 0xd8, 0xff, 0xe0]), 'image/jpeg'],
    [new TextEncoder().encode('GIF89a'), 'image/gif'],
    [new TextEncoder().encode('RIFF\0\0\0\0WEBPVP8 '), 'image/webp'],
    [new TextEncoder().encode('\0\0\0\x1cftypavif'), 'image/avif'],
    [new TextEncoder().encode('  <svg xmlns="http://www.w3.org/2000/svg"/>'), 'image/svg+xml'],
    [new TextEncoder().encode('<?xml version="1.0"?>\n<svg/>'), 'image/svg+xml'],
    [new TextEncoder().encode('<html>not an image</html>'), null],
  ])('%#', (bytes, expected) => expect(sniffImageType(bytes)).toBe(expected));
});

describe('downloadRemoteImages', () => {
  it('fetches a URL used twice once, rewrites both references and reports each failure', async () => {
    const text = '![a](https://x.org/a.png) and ![again](<https://x.org/a.png#frag>)\n<img src="https://x.org/b.png">\n![c](https://x.org/c.png)';
    const fetched: string[] = [];
    const notices: string[] = [];
    const result = await downloadRemoteImages(text, {
      fetch: async (url) => {
        fetched.push(url);
        if (url.endsWith('c.png')) throw new Error('HTTP 404 Not Found');
        return url.endsWith('b.png') ? new TextEncoder().encode('<html>') : png;
      },
      store: async (name) => `assets/my ${name}`,
      notify: (message) => notices.push(message),
    });
    expect(fetched).toEqual(['https://x.org/a.png', 'https://x.org/b.png', 'https://x.org/c.png']);
    expect(notices).toEqual([
      'Could not download “https://x.org/b.png”: Response is not an image',
      'Could not download “https://x.org/c.png”: HTTP 404 Not Found',
    ]);
    expect(result?.stored).toBe(1);
    expect(result?.distinct).toBe(3);
    expect(result?.changes.map((c) => c.insert)).toEqual(['![a](<assets/my a.png>)', '![again](<assets/my a.png>)']);
  });

  it('leaves the note alone when nothing was stored', async () => {
    const notify = vi.fn();
    const result = await downloadRemoteImages('![a](https://x.org/a.png)', { fetch: async () => new Uint8Array(), store: vi.fn(), notify });
    expect(result).toBeNull();
    expect(notify).toHaveBeenLastCalledWith('No images were downloaded (1 failed)', 'error');
  });
});
