import { describe, expect, it } from 'vitest';
import { Gallery, MAX_TILES } from './gallery';
import type { RemoteImage } from './providers';
import { readiness, readSettings, settingsSchema } from './settings';
import { fieldVisible } from '../../sdk/settings-form';

describe('image host settings', () => {
  it.each([
    [{}, false, 'manual'],
    [{ enabled: true }, true, 'manual'],
    [{ provider: 's3' }, true, 'manual'],
    [{ enabled: false, bucket: 'b' }, false, 'manual'],
    [{ enabled: 'yes', bucket: 'b' }, false, 'manual'],
    [{ yamlOnly: true }, true, 'yaml'],
    [{ yamlOnly: true, uploadMode: 'auto' }, true, 'auto'],
    [{ uploadMode: 'sometimes' }, true, 'manual'],
  ])('%j → enabled %s, mode %s', (stored, enabled, mode) => {
    const settings = readSettings(stored);
    expect(settings.enabled).toBe(enabled);
    expect(settings.uploadMode).toBe(mode);
  });

  it('falls back to defaults for values of the wrong type and keeps an empty prefix', () => {
    const settings = readSettings({ provider: 'ftp', region: 5, prefix: '', keyTemplate: ['x'], picgoUrl: null, forcePathStyle: 'true' });
    expect(settings).toMatchObject({ provider: 'vanhe', region: 'us-east-1', prefix: '', keyTemplate: '{{date}}/{{filename}}.{{ext}}', picgoUrl: 'http://127.0.0.1:36677', forcePathStyle: false });
  });

  it.each([
    [{ enabled: false, apiKey: 'k' }, true, 'Enable the image host in Settings › Images first'],
    [{ enabled: true }, true, 'Fill in the Vanhe API key first'],
    [{ enabled: true, provider: 'picgo' }, false, 'PicGo is only available in the desktop app'],
    [{ enabled: true, provider: 'picgo' }, true, null],
    [{ enabled: true, provider: 's3', endpoint: 'e', bucket: 'b', accessKeyId: 'a' }, true, 'Fill in the endpoint, bucket and keys first'],
    [{ enabled: true, provider: 's3', endpoint: 'e', bucket: 'b', accessKeyId: 'a', secretAccessKey: 's' }, true, null],
  ])('readiness of %j (desktop %s)', (stored, desktop, text) => {
    expect(readiness(readSettings(stored), desktop)?.[1] ?? null).toBe(text);
  });

  it('shows each provider its own fields and keeps the keys secret', () => {
    const fields = settingsSchema((_zh, en) => en);
    const shown = (provider: string) => fields.filter((f) => fieldVisible(f, fields, { provider })).map((f) => f.key);
    expect(shown('vanhe')).toEqual(['provider', 'uploadMode', 'apiKey', 'deleteLocal']);
    expect(shown('picgo')).toEqual(['provider', 'uploadMode', 'picgoUrl', 'deleteLocal']);
    expect(shown('s3')).toEqual(['provider', 'uploadMode', 'endpoint', 'region', 'bucket', 'accessKeyId', 'secretAccessKey', 'prefix', 'keyTemplate', 'publicBaseUrl', 'forcePathStyle', 'deleteLocal']);
    expect(fields.filter((f) => f.secret).map((f) => f.key)).toEqual(['apiKey', 'accessKeyId', 'secretAccessKey']);
    expect(fields[0]!.options).toEqual([['vanhe', 'Vanhe (Dilmo cloud)'], ['s3', 'S3-compatible'], ['picgo', 'PicGo (local client)']]);
  });
});

describe('gallery', () => {
  const image = (i: number): RemoteImage => ({ key: `k/${i}.png`, name: `${i}.png`, url: `https://img.test/${i}.png`, size: 1 });

  it('shows at most 120 tiles, filters by name and loads further pages', async () => {
    const inserted: string[] = [];
    const pages: Record<string, { items: RemoteImage[]; next: string | null }> = {
      first: { items: Array.from({ length: 130 }, (_, i) => image(i)), next: 'tok' },
      tok: { items: [image(500)], next: null },
    };
    const gallery = new Gallery({
      document,
      t: (_zh, en) => en,
      load: async (token) => pages[token ?? 'first']!,
      insert: (item) => inserted.push(item.url),
      error: String,
    });
    gallery.show();
    await gallery.loadPage(null);
    const tiles = () => gallery.element.querySelectorAll<HTMLButtonElement>('.image-host-gallery-tile');
    expect(tiles()).toHaveLength(MAX_TILES);
    const more = gallery.element.querySelector<HTMLButtonElement>('.image-host-gallery-more')!;
    expect(more.hidden).toBe(false);
    more.click();
    await gallery.loadPage(null).catch(() => {});
    const search = gallery.element.querySelector<HTMLInputElement>('input')!;
    search.value = '50';
    search.dispatchEvent(new Event('input'));
    expect([...tiles()].map((t) => t.title)).toEqual(['50.png', '500.png']);
    expect(more.hidden).toBe(true);
    tiles()[1]!.click();
    expect(inserted).toEqual(['https://img.test/500.png']);
  });
});
