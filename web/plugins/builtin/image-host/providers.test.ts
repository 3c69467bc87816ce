import { describe, expect, it, vi } from 'vitest';
import { objectKey } from './keys';
import { listImages, testVanhe, uploadImage, type FetchInit, type ProviderEnv, type UploadFile } from './providers';
import { readSettings, type ImageHostSettings } from './settings';
import { sha256Hex } from './sigv4';

interface Call { url: string; init: FetchInit }

function env(answer: (call: Call) => Response, extra: Partial<ProviderEnv> = {}): ProviderEnv & { calls: Call[] } {
  const calls: Call[] = [];
  const fetcher = async (url: string, init: FetchInit) => {
    const call = { url, init };
    calls.push(call);
    return answer(call);
  };
  return {
    calls,
    pageFetch: fetcher,
    nativeFetch: fetcher,
    desktop: true,
    imageCloud: 'https://cloud.example.test',
    now: () => new Date(2026, 1, 3, 10, 0, 0),
    random: () => 0.5,
    uuid: () => 'u-u-i-d',
    ...extra,
  };
}

const json = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status, headers: { 'content-type': 'application/json' } });
const file: UploadFile = { bytes: new Uint8Array([1, 2, 3]), name: 'shot.png', type: 'image/png', docPath: 'notes/day.md' };
const settings = (patch: Partial<ImageHostSettings> & Record<string, unknown>) => readSettings({ enabled: true, ...patch });

describe('key templates', () => {
  it.each([
    ['images/', '{{date}}/{{filename}}.{{ext}}', 'a/b/Note.md', 'Shot.JPEG', 'images/20260203/Shot.jpg'],
    ['', '/{{folder}}/{{docname}}-{{random}}.{{ext}}', 'a/b/Note.md', 'x.png', 'a/b/Note-iiiiiiii.png'],
    ['', '{{folder}}/{{docname}}/{{uuid}}.{{ext}}', null, 'x', 'root/note/u-u-i-d.png'],
    ['//up/', '{{unknown}}{{filename}}', 'top.md', 'y.gif', 'up/{{unknown}}y'],
  ])('prefix %j, template %j', (prefix, template, docPath, fileName, expected) => {
    expect(objectKey(prefix, template, { fileName, docPath, now: new Date(2026, 1, 3), uuid: () => 'u-u-i-d', random: () => 0.5 })).toBe(expected);
  });
});

describe('Vanhe', () => {
  it('posts the file with its name and key and answers the url', async () => {
    const e = env(() => json({ key: 'k', url: 'https://img.test/k.png' }));
    const url = await uploadImage(settings({ apiKey: 'KEY' }), { ...file, name: '截图.png' }, e);
    expect(url).toBe('https://img.test/k.png');
    const [call] = e.calls;
    expect(call!.url).toBe('https://cloud.example.test/api/v1/objects');
    expect(call!.init.method).toBe('POST');
    expect(call!.init.body).toBe(file.bytes);
    expect(call!.init.headers).toEqual({
      accept: 'application/json',
      authorization: 'Bearer KEY',
      'content-type': 'image/png',
      'x-vanhe-name': encodeURIComponent('截图') + '.png',
    });
  });

  it.each([
    ['a non-success answer with its first 120 characters', () => new Response('x'.repeat(200), { status: 500 }), `上传失败（HTTP 500）：${'x'.repeat(120)}`],
    ['a non-success answer without a body', () => new Response('', { status: 401 }), '上传失败（HTTP 401）'],
    ['a web page', () => new Response('<!doctype html><html></html>', { status: 200, headers: { 'content-type': 'text/html' } }), '上传失败：服务端返回的是网页而不是 API 数据（接口路径可能已变更）'],
    ['an answer without url', () => json({ key: 'k' }), '上传成功但响应里没有 url'],
  ])('fails on %s', async (_name, answer, text) => {
    await expect(uploadImage(settings({ apiKey: 'KEY' }), file, env(answer))).rejects.toThrow(text);
  });

  it('lists and tests the key with their own action names', async () => {
    const e = env(({ url }) =>
      url.includes('/me') ? new Response('nope', { status: 403 }) : json({ items: [{ key: 'a/b.png', size: 3, url: 'https://img.test/b.png' }, { key: 'broken' }] }),
    );
    const page = await listImages(settings({ apiKey: 'KEY' }), e);
    expect(e.calls[0]!.url).toBe('https://cloud.example.test/api/v1/objects?limit=300');
    expect(page).toEqual({ items: [{ key: 'a/b.png', name: 'b.png', url: 'https://img.test/b.png', size: 3 }], next: null });
    await expect(testVanhe(settings({ apiKey: 'KEY' }), e)).rejects.toThrow('连接失败（HTTP 403）：nope');
  });
});

describe('S3', () => {
  const s3 = (patch: Partial<ImageHostSettings> = {}) =>
    settings({ provider: 's3', endpoint: 'https://s3.example.test', bucket: 'pics', accessKeyId: 'AK', secretAccessKey: 'SK', ...patch });

  it.each([
    ['virtual-hosted', {}, 'https://pics.s3.example.test/images/20260203/shot.png', 'https://pics.s3.example.test/images/20260203/shot.png'],
    ['path style', { forcePathStyle: true }, 'https://s3.example.test/pics/images/20260203/shot.png', 'https://s3.example.test/pics/images/20260203/shot.png'],
    ['an endpoint with a path', { endpoint: 'http://127.0.0.1:9000/storage/' }, 'http://127.0.0.1:9000/storage/pics/images/20260203/shot.png', 'http://127.0.0.1:9000/storage/pics/images/20260203/shot.png'],
    ['a public base URL', { publicBaseUrl: 'https://cdn.test/' }, 'https://pics.s3.example.test/images/20260203/shot.png', 'https://cdn.test/images/20260203/shot.png'],
  ])('puts a signed object (%s)', async (_name, patch, putUrl, shown) => {
    const e = env(() => new Response('', { status: 200 }));
    expect(await uploadImage(s3(patch), file, e)).toBe(shown);
    const [call] = e.calls;
    expect(call!.url).toBe(putUrl);
    expect(call!.init.method).toBe('PUT');
    const headers = call!.init.headers!;
    expect(headers.host).toBeUndefined();
    expect(headers['x-amz-content-sha256']).toBe(await sha256Hex(file.bytes));
    expect(headers.authorization).toMatch(/^AWS4-HMAC-SHA256 Credential=AK\/20260203\/us-east-1\/s3\/aws4_request, SignedHeaders=content-type;host;x-amz-content-sha256;x-amz-date, Signature=[0-9a-f]{64}$/);
  });

  it('reports a refused upload by its status', async () => {
    await expect(uploadImage(s3(), file, env(() => new Response('<Error/>', { status: 403 })))).rejects.toThrow('上传失败（HTTP 403）');
  });

  it('lists with list-type=2 and follows continuation tokens', async () => {
    const e = env(({ url }) =>
      new Response(
        url.includes('continuation-token')
          ? '<ListBucketResult><IsTruncated>false</IsTruncated><Contents><Key>images/b&amp;c.png</Key><Size>5</Size></Contents></ListBucketResult>'
          : '<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>t+1/=</NextContinuationToken><Contents><Key>images/</Key></Contents><Contents><Key>images/a.png</Key><Size>4</Size></Contents></ListBucketResult>',
      ),
    );
    const first = await listImages(s3(), e);
    expect(e.calls[0]!.url).toBe('https://pics.s3.example.test/?list-type=2&max-keys=500&prefix=images%2F');
    expect(first).toEqual({ items: [{ key: 'images/a.png', name: 'a.png', url: 'https://pics.s3.example.test/images/a.png', size: 4 }], next: 't+1/=' });
    const second = await listImages(s3(), e, first.next);
    expect(e.calls[1]!.url).toContain('&continuation-token=t%2B1%2F%3D');
    expect(second).toEqual({ items: [{ key: 'images/b&c.png', name: 'b&c.png', url: 'https://pics.s3.example.test/images/b%26c.png', size: 5 }], next: null });
  });
});

describe('PicGo', () => {
  function picgo(answer: () => Response) {
    const written = new Map<string, Uint8Array>();
    const removed: string[] = [];
    const e = env(answer, {
      tempDir: async () => '/tmp/velk-1000/',
      writeFile: async (path, bytes) => void written.set(path, bytes),
      removeFile: vi.fn(async (path: string) => void removed.push(path)),
    });
    return { e, written, removed };
  }

  it('uploads a temporary file by path and always removes it', async () => {
    const ok = picgo(() => json({ success: true, result: ['https://img.test/1.png'] }));
    const url = await uploadImage(settings({ provider: 'picgo' }), file, ok.e);
    expect(url).toBe('https://img.test/1.png');
    const [path] = [...ok.written.keys()];
    expect(path).toMatch(/^\/tmp\/velk-1000\/picgo-\d+-[0-9a-z]{6}\.png$/);
    expect(ok.e.calls[0]!.url).toBe('http://127.0.0.1:36677/upload');
    expect(JSON.parse(ok.e.calls[0]!.init.body as string)).toEqual({ list: [path] });
    expect(ok.removed).toEqual([path]);

    for (const answer of [() => json({ success: false, message: 'busy' }), () => new Response('down', { status: 502 })]) {
      const bad = picgo(answer);
      await expect(uploadImage(settings({ provider: 'picgo' }), file, bad.e)).rejects.toThrow(/PicGo 没有返回图片地址|上传失败（HTTP 502）：down/);
      expect(bad.removed).toEqual([...bad.written.keys()]);
      expect(bad.removed).toHaveLength(1);
    }
  });

  it('is refused outside the desktop program', async () => {
    await expect(uploadImage(settings({ provider: 'picgo' }), file, env(() => json({})))).rejects.toThrow('PicGo 只在桌面版可用');
  });
});
