import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { createPluginContext, sdkPage } from '../../sdk/context';
import type { SdkHost } from '../../sdk/types';
import type { Workspace } from '../../../workspace/types';
import type { ImageHostContext } from './context';
import { findLocalImages, resolveInWorkspace } from './local-images';
import { activateImageHost, frontMatterAsksUpload, IMAGE_HOST_MANIFEST } from './plugin';
import type { FetchInit, ProviderEnv } from './providers';

const views: EditorView[] = [];
afterEach(() => {
  views.splice(0).forEach((view) => view.destroy());
  document.body.replaceChildren();
});

function memoryWorkspace(files: Map<string, Uint8Array | string>): Workspace {
  const blob = (path: string) => {
    const value = files.get(path);
    return value === undefined ? null : new Blob([value as BlobPart]);
  };
  return {
    id: 'ws', kind: 'folder', name: 'ws',
    tree: async () => ({ name: 'ws', path: '', kind: 'directory', children: [] }),
    readText: async (path) => {
      const value = files.get(path);
      if (typeof value !== 'string') throw new Error(`${path}: No such file or directory (os error 2)`);
      return value;
    },
    readAllTexts: async () => new Map(),
    writeText: async (path, text) => void files.set(path, text),
    readBlob: async (path) => blob(path),
    exists: async (path) => files.has(path),
    stat: async () => null,
    rename: async () => {},
    remove: async (path) => void files.delete(path),
  } as Workspace;
}

interface Setup {
  host: ReturnType<typeof activateImageHost>;
  kv: Map<string, unknown>;
  secrets: Map<string, string>;
  files: Map<string, Uint8Array | string>;
  view: EditorView;
  notices: { text: string; kind?: string; timeout?: number }[];
  commands: Map<string, () => unknown>;
  panels: Map<string, (container: HTMLElement) => void>;
  uploaders: { id: string; upload: (file: File, info: { name: string; docPath: string }) => Promise<string | null> }[];
  menus: () => { label: string; enabled?: () => boolean; run: () => unknown }[];
  set(patch: Record<string, unknown>): Promise<void>;
  calls: { url: string; init: FetchInit }[];
  read: string[];
}

function setup(options: { doc?: string; path?: string; stored?: Record<string, unknown>; secrets?: Record<string, string>; files?: Record<string, Uint8Array | string>; answer?: (url: string, init: FetchInit) => Response } = {}): Setup {
  const kv = new Map<string, unknown>([['sdk-settings:image-host', options.stored ?? {}]]);
  const secrets = new Map(Object.entries(options.secrets ?? {}).map(([k, v]) => [`image-host/${k}`, v]));
  const files = new Map(Object.entries(options.files ?? {}));
  const read: string[] = [];
  const workspace = memoryWorkspace(files);
  const readBlob = workspace.readBlob.bind(workspace);
  workspace.readBlob = async (path) => {
    read.push(path);
    return readBlob(path);
  };
  const view = new EditorView({ state: EditorState.create({ doc: options.doc ?? '' }), parent: document.body });
  views.push(view);
  const notices: Setup['notices'] = [];
  const commands = new Map<string, () => unknown>();
  const panels = new Map<string, (container: HTMLElement) => void>();
  const uploaders: Setup['uploaders'] = [];
  const host: SdkHost = {
    language: () => 'en',
    kv: {
      get: async (key) => structuredClone(kv.get(key)),
      set: async (key, value) => void kv.set(key, structuredClone(value)),
      delete: async (key) => void kv.delete(key),
      keys: async (prefix) => [...kv.keys()].filter((key) => key.startsWith(prefix)),
    },
    log: { error: vi.fn(), warn: vi.fn() },
    workspace: () => workspace,
    active: {
      view: () => view,
      path: () => options.path ?? 'notes/day.md',
      isDirty: () => false,
      isReadOnly: () => false,
      version: () => 0,
      onSave: () => () => {},
      onPathChange: () => () => {},
      onText: () => () => {},
      onTransaction: () => () => {},
      onScroll: () => () => {},
    },
    images: {
      register: (_id, uploader) => {
        uploaders.push(uploader as Setup['uploaders'][number]);
        return () => uploaders.splice(uploaders.indexOf(uploader as Setup['uploaders'][number]), 1);
      },
      list: () => uploaders,
    },
    ui: {
      addCommand: (record) => {
        commands.set(record.id, record.run);
        return () => commands.delete(record.id);
      },
      addPanel: (id, spec) => {
        panels.set(id, spec.render);
        return () => panels.delete(id);
      },
      notice: (text, opts) => void notices.push({ text, ...opts }),
    },
    secrets: {
      get: async (pluginId, field) => secrets.get(`${pluginId}/${field}`) ?? null,
      set: async (pluginId, field, value) => void secrets.set(`${pluginId}/${field}`, String(value)),
      delete: async (pluginId, field) => void secrets.delete(`${pluginId}/${field}`),
    },
  };
  const globals: Record<string, unknown> = {};
  const { context } = createPluginContext(IMAGE_HOST_MANIFEST as never, host, { globals });
  const calls: Setup['calls'] = [];
  const fetcher = async (url: string, init: FetchInit) => {
    calls.push({ url, init });
    return (options.answer ?? (() => new Response(JSON.stringify({ key: 'k', url: `https://img.test/${calls.length}.png` }))))(url, init);
  };
  const env: ProviderEnv = {
    pageFetch: fetcher, nativeFetch: fetcher, desktop: true, imageCloud: 'https://cloud.example.test',
    now: () => new Date(2026, 0, 2), random: () => 0.1, uuid: () => 'uuid',
  };
  const imageHost = activateImageHost(context as unknown as ImageHostContext, env, window);
  // The context keeps editor menu items on the page-wide SDK state.
  const menus = () => sdkPage(host, globals).menuItems;
  const set = (patch: Record<string, unknown>) => (context as unknown as ImageHostContext).settings.set(patch);
  return { host: imageHost, kv, secrets, files, view, notices, commands, panels, uploaders, menus, set, calls, read };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const png = (name = 'shot.png', type = 'image/png') => new File([new Uint8Array([1, 2])], name, { type });

describe('local image links', () => {
  it.each([
    ['![a](img/x.png)', 'notes/day.md', 'notes/img/x.png'],
    ['![a](<my pic.PNG> "title")', 'day.md', 'my pic.PNG'],
    ['![a](my%20pic.png)', 'a/day.md', 'a/my pic.png'],
    ['![[x.jpg|300]]', 'a/b/day.md', 'a/b/x.jpg'],
    ['![](../shared/y.gif)', 'a/b/day.md', 'a/shared/y.gif'],
    ['![](../../x.png)', 'a/day.md', null],
    ['![](/etc/x.png)', 'a/day.md', null],
    ['![](C:\\pics\\x.png)', 'a/day.md', null],
  ])('%s in %s → %s', (text, docPath, path) => {
    const [link] = findLocalImages(text, docPath);
    expect(link?.path).toBe(path);
  });

  it('leaves remote images, other files and wiki links to notes alone', () => {
    const text = '![](https://x/y.png) ![](//cdn/y.png) ![](data:image/png;base64,AA) ![](doc.pdf) ![[Other note]] [](a.png)';
    expect(findLocalImages(text, 'n.md')).toEqual([]);
    expect(resolveInWorkspace('./a/../b.png', 'n.md')).toBe('b.png');
  });
});

describe('front matter request', () => {
  it.each([
    ['---\ntypora-copy-images-to: upload\n---\ntext', true],
    ['---\r\ntitle: x\r\ntypora-copy-images-to: "upload"\r\n---\r\n', true],
    ['---\ntypora-copy-images-to: ./assets\n---\n', false],
    ['typora-copy-images-to: upload\n', false],
  ])('%j → %s', (text, asks) => expect(frontMatterAsksUpload(text)).toBe(asks));
});

describe('the uploader', () => {
  const s3Secrets = { apiKey: 'KEY' };

  it('is registered as s3 and answers null unless the mode, readiness and upload allow it', async () => {
    const cases: [string, Parameters<typeof setup>[0], string | null][] = [
      ['manual mode', { stored: { enabled: true, uploadMode: 'manual' }, secrets: s3Secrets }, null],
      ['not enabled', { stored: { enabled: false, uploadMode: 'auto' }, secrets: s3Secrets }, null],
      ['no key', { stored: { uploadMode: 'auto' } }, null],
      ['yaml without the front-matter line', { stored: { uploadMode: 'yaml' }, secrets: s3Secrets, doc: '# note' }, null],
      ['old yamlOnly without the line', { stored: { yamlOnly: true }, secrets: s3Secrets, doc: '# note' }, null],
      ['a failing upload', { stored: { uploadMode: 'auto' }, secrets: s3Secrets, answer: () => new Response('no', { status: 500 }) }, null],
      ['yaml with the line', { stored: { uploadMode: 'yaml' }, secrets: s3Secrets, doc: '---\ntypora-copy-images-to: upload\n---\n' }, 'https://img.test/1.png'],
      ['auto', { stored: { uploadMode: 'auto' }, secrets: s3Secrets }, 'https://img.test/1.png'],
    ];
    for (const [name, options, expected] of cases) {
      const s = setup(options);
      expect(s.uploaders.map((u) => u.id), name).toEqual(['image-host:s3']);
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
      expect(await s.uploaders[0]!.upload(png('Photo.JPEG', 'image/jpeg'), { name: 'Photo.JPEG', docPath: 'notes/day.md' }), name).toBe(expected);
      warn.mockRestore();
      if (expected) expect(s.calls[0]!.init.headers!['x-vanhe-name']).toBe('Photo.jpg');
    }
  });
});

describe('commands', () => {
  const doc = [
    '---', 'title: t', '---',
    'A ![one](img/a.png) and ![[b.PNG|caption]]',
    'again ![one](img/a.png)',
    'far ![](../../etc/x.png) remote ![](https://x.test/r.png)',
    'gone ![](img/missing.png)',
  ].join('\n');
  const files = () => ({ 'notes/img/a.png': new Uint8Array([1]), 'notes/b.PNG': new Uint8Array([2]) });

  it('upload-local-images replaces uploaded links, reports each failure and never touches outside targets', async () => {
    const s = setup({ doc, stored: { deleteLocal: true }, secrets: { apiKey: 'KEY' }, files: files() });
    await s.commands.get('image-host:upload-local-images')!();
    const text = s.view.state.doc.toString();
    expect(text).toContain('A ![one](https://img.test/1.png) and ![caption](https://img.test/2.png)');
    expect(text).toContain('again ![one](https://img.test/1.png)');
    expect(text).toContain('far ![](../../etc/x.png)');
    expect(text).toContain('gone ![](img/missing.png)');
    expect(s.read).toEqual(['notes/img/a.png', 'notes/b.PNG', 'notes/img/missing.png']);
    expect(s.calls).toHaveLength(2);
    expect([...s.files.keys()]).toEqual([]);
    expect(s.notices.map((n) => n.text)).toEqual([
      '../../etc/x.png: outside the workspace, skipped',
      'img/missing.png: file not found',
      'Uploaded 3/5 images',
    ]);
  });

  it('keeps local files without deleteLocal and says when there is nothing to upload', async () => {
    const s = setup({ doc, secrets: { apiKey: 'KEY' }, stored: { provider: 'vanhe' }, files: files() });
    await s.commands.get('image-host:upload-local-images')!();
    expect(s.files.size).toBe(2);
    const empty = setup({ doc: 'no images', secrets: { apiKey: 'KEY' } });
    await empty.commands.get('image-host:upload-local-images')!();
    expect(empty.notices.at(-1)!.text).toBe('No local images found');
    const off = setup({ doc, stored: { enabled: false }, files: files() });
    await off.commands.get('image-host:upload-local-images')!();
    expect(off.notices.at(-1)).toMatchObject({ text: 'Enable the image host in Settings › Images first', kind: 'error' });
  });

  it('upload-current-image uploads the link on the cursor line only', async () => {
    const s = setup({ doc, secrets: { apiKey: 'KEY' }, stored: { provider: 'vanhe' }, files: files() });
    const line = s.view.state.doc.line(4);
    s.view.dispatch({ selection: { anchor: line.to - 3 } });
    await s.commands.get('image-host:upload-current-image')!();
    expect(s.view.state.doc.line(4).text).toBe('A ![one](img/a.png) and ![caption](https://img.test/1.png)');
  });

  it('clear-credentials removes the three keys from the keyring', async () => {
    const s = setup({ secrets: { apiKey: 'a', accessKeyId: 'b', secretAccessKey: 'c' } });
    await s.commands.get('image-host:clear-credentials')!();
    expect(s.secrets.size).toBe(0);
    expect(s.notices.at(-1)!.text).toBe('Saved image-host keys were cleared');
  });

  it('test-upload checks the Vanhe key and uploads a test image elsewhere', async () => {
    const vanhe = setup({ secrets: { apiKey: 'KEY' }, stored: { enabled: true }, answer: () => new Response(JSON.stringify({ name: 'Ada' })) });
    await vanhe.commands.get('image-host:test-upload')!();
    expect(vanhe.calls[0]!.url).toBe('https://cloud.example.test/api/v1/me');
    expect(vanhe.notices.at(-1)!.text).toBe('Vanhe connection OK: Ada');
    const s3 = setup({
      stored: { provider: 's3', endpoint: 'https://s3.test', bucket: 'b' },
      secrets: { accessKeyId: 'a', secretAccessKey: 's' },
      answer: () => new Response('', { status: 403 }),
    });
    await s3.commands.get('image-host:test-upload')!();
    expect(s3.calls[0]!.init.method).toBe('PUT');
    expect(s3.notices.at(-1)!.text).toMatch(/^上传失败（HTTP 403） Check the endpoint/);
  });

  it('import-vanhe takes the active profile from the first settings file and never keys', async () => {
    const data = {
      activeProfileId: 'work',
      linkStyle: 'wiki',
      deleteSourceAfterUpload: true,
      profiles: [
        { id: 'home', provider: 'r2', bucket: 'home' },
        { id: 'work', provider: 's3', bucket: 'work', endpoint: 'https://s3.work.test', region: 'eu-1', publicBaseUrl: 'https://cdn.work.test', objectKeyTemplate: 'img/${date:YYYY}/${noteName}-${originalName}.${ext}', secretAccessKey: 'SECRET' },
      ],
    };
    const s = setup({ files: { '.obsidian/plugins/obsidian-Vanhe/data.json': JSON.stringify(data), '.obsidian/plugins/Vanhe/data.json': '{}' } });
    await s.commands.get('image-host:import-vanhe')!();
    expect(s.kv.get('sdk-settings:image-host')).toEqual({
      enabled: true,
      provider: 's3',
      bucket: 'work',
      endpoint: 'https://s3.work.test',
      region: 'eu-1',
      publicBaseUrl: 'https://cdn.work.test',
      keyTemplate: 'img/{{date}}/{{docname}}-{{filename}}.{{ext}}',
      prefix: '',
      wikiLinks: true,
      deleteLocal: true,
    });
    expect(s.secrets.size).toBe(0);
    expect(s.notices.at(-1)!.text).toContain('keys cannot be imported');
  });
});

describe('gallery and notices', () => {
  it('adds the gallery once the provider is configured and removes it when it is not', async () => {
    const s = setup({ stored: { provider: 'vanhe' }, answer: () => new Response(JSON.stringify({ items: [{ key: 'a.png', url: 'https://img.test/a.png' }] })) });
    await s.host.syncGallery();
    expect(s.panels.has('image-host:gallery')).toBe(false);
    s.secrets.set('image-host/apiKey', 'KEY');
    window.dispatchEvent(new Event('velk:plugin-secrets-ready'));
    await flush();
    await s.host.syncGallery();
    const render = s.panels.get('image-host:gallery')!;
    const container = document.createElement('div');
    render(container);
    await flush();
    await flush();
    const tile = container.querySelector<HTMLButtonElement>('.image-host-gallery-tile')!;
    tile.click();
    expect(s.view.state.doc.toString()).toBe('![a.png](https://img.test/a.png)');
    await s.host.clearCredentials();
    await flush();
    await s.host.syncGallery();
    expect(s.panels.has('image-host:gallery')).toBe(false);
  });

  it('explains the yaml mode once, for ten seconds', async () => {
    const s = setup({ stored: { uploadMode: 'manual' } });
    await flush();
    const yamlNotices = () => s.notices.filter((n) => n.text.startsWith('YAML mode'));
    await s.set({ uploadMode: 'yaml' });
    await flush();
    await s.set({ uploadMode: 'auto' });
    await flush();
    await s.set({ uploadMode: 'yaml' });
    await flush();
    expect(yamlNotices()).toEqual([expect.objectContaining({ kind: 'info', timeout: 10_000 })]);
  });

  it('enables the editor menu item only on a line with a local image', () => {
    const s = setup({ doc: 'text\n![](a.png)\n![](https://x.test/b.png)' });
    const [item] = s.menus().filter((m) => m.label === 'Upload image to image host');
    const at = (line: number) => s.view.dispatch({ selection: { anchor: s.view.state.doc.line(line).from } });
    at(1);
    expect(item!.enabled!()).toBe(false);
    at(2);
    expect(item!.enabled!()).toBe(true);
    at(3);
    expect(item!.enabled!()).toBe(false);
  });
});
