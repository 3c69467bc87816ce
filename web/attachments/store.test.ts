import { describe, expect, it, vi } from 'vitest';
import { MemoryWorkspace } from '../fileops/test-support';
import { ownImageFolders, resolveImageFolder } from './naming';
import { optimiseTarget, type EncodeRequest, type ImageCodec } from './optimise';
import { storeImageFor, type ImageStoreSettings, type StoreEnv } from './store';

const settings = (over: Partial<ImageStoreSettings> = {}): ImageStoreSettings => ({
  imageInsert: 'assets',
  imageFolder: './assets',
  imageRename: 'keep',
  imageRenameTemplate: '{date}-{name}',
  imageOptimize: 'off',
  imageQuality: 82,
  imageMaxEdge: 2560,
  imageOptimizeExclude: 'tiff, gif',
  ...over,
});
const now = new Date(2026, 11, 16, 9, 8, 7);
const env = (over: Partial<ImageStoreSettings> = {}, extra: Partial<StoreEnv> = {}): StoreEnv => ({ settings: settings(over), codec: null, uploaders: [], now: () => now, log: () => {}, ...extra });
const png = (name: string, bytes: number[] = [1, 2, 3], type = 'image/png') => new File([new Uint8Array(bytes)], name, { type });

/** A codec that reports a size and encodes to a blob of a chosen length. */
function fakeCodec(webp: boolean, encodedBytes = 1000): ImageCodec & { requests: EncodeRequest[] } {
  const requests: EncodeRequest[] = [];
  return {
    requests,
    canEncodeWebp: async () => webp,
    size: async () => ({ width: 3000, height: 2000 }),
    encode: async (_image, request) => {
      requests.push(request);
      return new Blob([new Uint8Array(encodedBytes)], { type: request.type });
    },
  };
}

describe('storing images', () => {
  it('names by source, then -1, and stores beside the note', async () => {
    const ws = new MemoryWorkspace();
    const target = { workspace: ws, docPath: 'notes/Plan.md' };
    expect(await storeImageFor(png('name.png'), target, env())).toBe('assets/name.png');
    expect(await storeImageFor(png('name.png'), target, env())).toBe('assets/name-1.png');
    expect([...ws.files.keys()].sort()).toEqual(['notes/assets/name-1.png', 'notes/assets/name.png']);
  });

  it.each([
    ['filename-assets', { imageInsert: 'filename-assets' }, 'photo.png', 'Plan.assets/photo.png'],
    ['generic keep', {}, 'image.png', 'assets/image-20261216090807.png'],
    ['date', { imageRename: 'date' }, 'photo.png', 'assets/2026-12-16-photo.png'],
    ['generic date', { imageRename: 'date' }, '', 'assets/2026-12-16-090807.png'],
    ['template', { imageRename: 'template', imageRenameTemplate: ' {date:YYMMDD}/{notename}  {name}.' }, 'a.png', 'assets/261216-Plan a.png'],
    ['template of nothing', { imageRename: 'template', imageRenameTemplate: '..' }, 'a.png', 'assets/image-20261216090807.png'],
    ['custom folder from the root', { imageInsert: 'custom', imageFolder: '/media/{date:YYYY}' }, 'a.png', '../media/2026/a.png'],
    ['custom folder with a type', { imageInsert: 'custom', imageFolder: 'img' }, 'shot', 'img/shot.png'],
  ])('%s', async (_name, over, source, expected) => {
    const ws = new MemoryWorkspace();
    const file = png(source || 'x.png');
    const reference = await storeImageFor(file, { workspace: ws, docPath: 'notes/Plan.md', sourceName: source, allowRoot: true }, env(over));
    expect(reference).toBe(expected);
  });

  it('keeps folders inside the workspace and makes unsafe characters "-"', () => {
    expect(resolveImageFolder('../../../../x', 'a/b', 'n', now)).toBe('x');
    expect(resolveImageFolder('./{notename}:*?/', 'a', 'n', now)).toBe('a/n---');
    expect(resolveImageFolder('///', '', 'n', now)).toBe('assets');
    expect(resolveImageFolder('/root', 'a', 'n', now, false)).toBe('a/root');
  });

  it('hash naming writes an image once and gives a different image with the same prefix "-1"', async () => {
    const ws = new MemoryWorkspace();
    const target = { workspace: ws, docPath: 'Plan.md' };
    const first = await storeImageFor(png('a.png'), target, env({ imageRename: 'hash' }));
    expect(first).toMatch(/^assets\/[0-9a-f]{8}\.png$/);
    expect(await storeImageFor(png('b.png'), target, env({ imageRename: 'hash' }))).toBe(first);
    expect(ws.files.size).toBe(1);
    // Another image already holding that name (a 32-bit clash) is not taken for this one.
    ws.put(first, new Uint8Array([9, 9]));
    expect(await storeImageFor(png('c.png'), target, env({ imageRename: 'hash' }))).toBe(first.replace('.png', '-1.png'));
    expect(await storeImageFor(png('d.png'), target, env({ imageRename: 'hash' }))).toBe(first.replace('.png', '-1.png'));
  });

  it('embeds without a workspace or for "data-uri", and prefers an uploader after a failing one', async () => {
    expect(await storeImageFor(png('a.png', [1]), { workspace: null, docPath: '' }, env())).toBe('data:image/png;base64,AQ==');
    const ws = new MemoryWorkspace();
    expect(await storeImageFor(png('a.png', [1]), { workspace: ws, docPath: 'n.md' }, env({ imageInsert: 'data-uri' }))).toMatch(/^data:image\/png/);
    const uploaders = [{ upload: vi.fn(async () => { throw new Error('down'); }) }, { upload: vi.fn(async () => 'https://cdn/x.png') }];
    expect(await storeImageFor(png('a.png'), { workspace: ws, docPath: 'n.md' }, env({}, { uploaders }))).toBe('https://cdn/x.png');
    expect(uploaders[1]!.upload).toHaveBeenCalledWith(expect.any(File), { name: 'a.png', docPath: 'n.md' });
    const failing = [{ upload: async () => { throw new Error('down'); } }];
    expect(await storeImageFor(png('a.png'), { workspace: ws, docPath: 'n.md' }, env({}, { uploaders: failing }))).toBe('assets/a.png');
    expect(await storeImageFor(png('b.png'), { workspace: ws, docPath: 'n.md', localOnly: true }, env({ imageInsert: 'data-uri' }, { uploaders }))).toBe('assets/b.png');
  });
});

describe('optimising images', () => {
  const big = (name: string, type: string) => new File([new Uint8Array(20000)], name, { type });

  it('scales a 3000 × 2000 JPEG to 2560 px as WebP, or as JPEG where WebP cannot be encoded', async () => {
    for (const [webp, expected] of [[true, 'assets/photo.webp'], [false, 'assets/photo.jpg']] as const) {
      const ws = new MemoryWorkspace();
      const codec = fakeCodec(webp);
      const reference = await storeImageFor(big('photo.jpeg', 'image/jpeg'), { workspace: ws, docPath: 'Plan.md' }, env({ imageOptimize: 'auto' }, { codec }));
      expect(reference).toBe(expected);
      expect(codec.requests).toEqual([{ width: 2560, height: 1707, type: webp ? 'image/webp' : 'image/jpeg', quality: 0.82, background: webp ? null : '#fff' }]);
      expect(ws.files.get(expected.replace('assets/', 'assets/'))?.length).toBe(1000);
    }
  });

  it('leaves a PNG alone in "auto" without WebP, and keeps the source when encoding fails or does not pay', async () => {
    const ws = new MemoryWorkspace();
    const target = { workspace: ws, docPath: 'n.md' };
    expect(await storeImageFor(big('p.png', 'image/png'), target, env({ imageOptimize: 'auto' }, { codec: fakeCodec(false) }))).toBe('assets/p.png');
    const broken: ImageCodec = { ...fakeCodec(true), encode: async () => { throw new Error('decode'); } };
    expect(await storeImageFor(big('q.png', 'image/png'), target, env({ imageOptimize: 'auto' }, { codec: broken }))).toBe('assets/q.png');
    const small = { ...fakeCodec(true, 17500), size: async () => ({ width: 100, height: 100 }) };
    expect(await storeImageFor(big('r.png', 'image/png'), target, env({ imageOptimize: 'auto' }, { codec: small }))).toBe('assets/r.png');
    const smaller = { ...fakeCodec(true, 16900), size: async () => ({ width: 100, height: 100 }) };
    expect(await storeImageFor(big('s.png', 'image/png'), target, env({ imageOptimize: 'auto', imageQuality: 120 }, { codec: smaller }))).toBe('assets/s.webp');
  });

  it.each([
    ['off', 'a.jpg', 'image/jpeg', 20000, true, null],
    ['auto', 'a.jpg', 'image/jpeg', 8191, true, null],
    ['auto', 'a.tif', 'image/tiff', 20000, true, null],
    ['auto', 'a.GIF', 'image/gif', 20000, true, null],
    ['auto', 'a.svg', 'image/svg+xml', 20000, true, null],
    ['auto', 'a.heic', 'image/heic', 20000, true, null],
    ['auto', 'a.pdf', 'application/pdf', 20000, true, null],
    ['webp', 'a.png', 'image/png', 20000, false, null],
    ['jpeg', 'a.png', 'image/png', 20000, false, 'image/jpeg'],
    ['auto', 'a.png', 'image/png', 20000, true, 'image/webp'],
  ])('%s: %s (%s, %i bytes, WebP %s) → %s', (mode, name, type, size, webp, expected) => {
    expect(optimiseTarget({ name, type, size }, settings({ imageOptimize: mode }), webp)).toBe(expected);
  });

  it('excludes "jpg" when the list says "jpeg"', () => {
    expect(optimiseTarget({ name: 'a.jpg', type: 'image/jpeg', size: 20000 }, settings({ imageOptimize: 'auto', imageOptimizeExclude: 'JPEG' }), true)).toBeNull();
  });
});

describe('a note\'s own image folders', () => {
  const assets = { imageInsert: 'assets', imageFolder: './assets' };
  it.each([
    ['the <stem>.assets folder follows a rename', assets, 'a/Old.md', 'a/New.md', [{ from: 'a/Old.assets', to: 'a/New.assets' }]],
    ['and a move', assets, 'a/Old.md', 'b/c/Old.md', [{ from: 'a/Old.assets', to: 'b/c/Old.assets' }]],
    ['a custom folder named after the note, up to its name', { imageInsert: 'custom', imageFolder: './img/{notename}/{date}' }, 'Old.md', 'New.md',
      [{ from: 'Old.assets', to: 'New.assets' }, { from: 'img/Old', to: 'img/New' }]],
    ['a custom folder with the date before the name is not the note\'s', { imageInsert: 'custom', imageFolder: './{date}/{notename}' }, 'Old.md', 'New.md',
      [{ from: 'Old.assets', to: 'New.assets' }]],
    ['a shared folder stays where it is', { imageInsert: 'custom', imageFolder: '/shared' }, 'x/Old.md', 'New.md', [{ from: 'x/Old.assets', to: 'New.assets' }]],
    ['a folder that would hold the note is never moved', { imageInsert: 'custom', imageFolder: '../${filename}' }, 'a/..md', 'a/b.md', [{ from: 'a/..assets', to: 'a/b.assets' }]],
    ['nothing when the name and folder stay', assets, 'a/Same.md', 'a/Same.md', []],
  ])('%s', (_name, settings, from, to, expected) => {
    expect(ownImageFolders(settings, from, to)).toEqual(expected);
  });
});
