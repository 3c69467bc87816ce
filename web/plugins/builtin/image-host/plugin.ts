// The built-in plugin `image-host`: uploads images to a remote store (Vanhe, an S3-compatible
// bucket or the local PicGo client) instead of, or besides, the workspace. It registers the
// application's image uploader `s3`, the upload commands and editor menu item, the gallery panel
// and its settings form; secret fields live in the keyring through the context's settings.
import type { VelkPluginContext } from '../../sdk/context';
import { frontMatterYaml } from '../../../markdown/frontmatter';
import type { ImageHostContext, Unsubscribe } from './context';
import { Gallery } from './gallery';
import { IMPORT_PATHS, importedSettings } from './import-settings';
import { uploadName } from './keys';
import { findLocalImages, imageAtLine, imageType, replacementChanges, type LocalImageLink } from './local-images';
import { HostError, listImages, testVanhe, uploadImage, type ProviderEnv } from './providers';
import { providerConfigured, readiness, readSettings, SECRET_KEYS, settingsSchema, type ImageHostSettings } from './settings';
import { appProviderEnv } from './env';
import './image-host.css';

export const IMAGE_HOST_MANIFEST = {
  id: 'image-host',
  name: 'Image host',
  nameI18n: { zh: '图床', en: 'Image host' },
  version: '1.0.0',
  category: 'files',
  permissions: ['vault:read', 'vault:write', 'workspace', 'settings', 'editor:insert'],
  defaultEnabled: true,
} as const;

export const SECRETS_READY_EVENT = 'velk:plugin-secrets-ready';
const YAML_NOTICE_KEY = 'yaml-notice-shown';
const TEST_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

/** Whether a note's front matter asks for uploads (`typora-copy-images-to: upload`). */
export function frontMatterAsksUpload(text: string): boolean {
  const yaml = frontMatterYaml(text);
  return yaml !== null && /^typora-copy-images-to:\s*["']?upload["']?\s*$/m.test(yaml);
}

const decodeBase64 = (text: string) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

export interface ImageHost {
  /** Reads the settings (secrets included) as the plugin uses them. */
  settings(): Promise<ImageHostSettings>;
  /** The uploader's answer for an inserted image: an address, or null for local storing. */
  uploadInserted(file: Blob, name: string, docPath: string): Promise<string | null>;
  uploadLocalImages(): Promise<void>;
  uploadCurrentImage(): Promise<void>;
  testUpload(): Promise<void>;
  importSettings(): Promise<void>;
  clearCredentials(): Promise<void>;
  /** Adds or removes the gallery panel after the settings changed. */
  syncGallery(): Promise<void>;
}

/** What every part of the plugin shares: the context, texts, errors and one upload. */
interface ImageHostBase {
  ctx: ImageHostContext;
  env: ProviderEnv;
  t(zh: string, en: string): string;
  message(error: unknown): string;
  fail(error: unknown): void;
  settings(): Promise<ImageHostSettings>;
  /** The settings when an upload can start; otherwise the reason is thrown. */
  ready(): Promise<ImageHostSettings>;
  upload(current: ImageHostSettings, bytes: Uint8Array, name: string, docPath: string | null): Promise<string>;
}

function imageHostBase(ctx: ImageHostContext, env: ProviderEnv): ImageHostBase {
  const t = (zh: string, en: string) => (ctx.i18n.language() === 'zh' ? zh : en);
  const message = (error: unknown) =>
    error instanceof HostError && error.english && ctx.i18n.language() !== 'zh' ? error.english : error instanceof Error ? error.message : String(error);
  const settings = async () => readSettings(await ctx.settings.get());
  return {
    ctx,
    env,
    t,
    message,
    fail: (error) => ctx.ui.notice(message(error), { kind: 'error' }),
    settings,
    ready: async () => {
      const current = await settings();
      const problem = readiness(current, env.desktop);
      if (problem) throw new HostError(problem[0], problem[1]);
      return current;
    },
    upload: (current, bytes, name, docPath) => {
      const fileName = uploadName(name);
      return uploadImage(current, { bytes, name: fileName, type: imageType(fileName), docPath }, env);
    },
  };
}

/** The uploader's answer for an inserted image: an address, or null for local storing. */
function insertedUploader({ ctx, env, message, settings, upload }: ImageHostBase) {
  return async (file: Blob, name: string, docPath: string): Promise<string | null> => {
    const current = await settings();
    if (current.uploadMode === 'manual') return null;
    if (current.uploadMode === 'yaml' && !frontMatterAsksUpload(ctx.active.text())) return null;
    if (readiness(current, env.desktop)) return null;
    try {
      return await upload(current, new Uint8Array(await file.arrayBuffer()), name, docPath || null);
    } catch (error) {
      console.warn('[image-host] upload failed, stored locally:', message(error));
      return null;
    }
  };
}

/** Uploading the local images of the active note: all of them, or the one on the cursor line. */
function noteUploads(base: ImageHostBase) {
  const { ctx, t, message, fail, ready, upload } = base;
  /** Uploads the links (skipping those outside the workspace) and answers the uploaded ones. */
  const uploadLinks = async (current: ImageHostSettings, docPath: string, links: LocalImageLink[]) => {
    const uploaded: { link: LocalImageLink; url: string }[] = [];
    const byPath = new Map<string, Promise<string>>();
    for (const link of links) {
      try {
        if (link.path === null) throw new Error(t('不在工作区内，已跳过', 'outside the workspace, skipped'));
        const path = link.path;
        let pending = byPath.get(path);
        if (!pending) {
          pending = (async () => {
            const bytes = await ctx.vault.readBlob(path);
            if (!bytes) throw new Error(t('找不到文件', 'file not found'));
            return upload(current, bytes, path.split('/').pop() ?? path, docPath);
          })();
          byPath.set(path, pending);
        }
        uploaded.push({ link, url: await pending });
      } catch (error) {
        ctx.ui.notice(`${link.target}: ${message(error)}`, { kind: 'error' });
      }
    }
    return uploaded;
  };
  const replaceUploaded = async (current: ImageHostSettings, uploaded: { link: LocalImageLink; url: string }[]) => {
    if (!uploaded.length) return;
    ctx.active.applyChanges(replacementChanges(ctx.active.text(), uploaded), { userEvent: 'input.image-host' });
    if (!current.deleteLocal) return;
    for (const path of new Set(uploaded.map((u) => u.link.path).filter((p): p is string => p !== null))) {
      try {
        await ctx.vault.remove(path);
      } catch (error) {
        ctx.ui.notice(`${path}: ${message(error)}`, { kind: 'error' });
      }
    }
  };
  const activeNote = () => {
    const path = ctx.active.path();
    if (!path) throw new Error('当前没有打开的文档');
    return path;
  };
  const localImageAtCursor = () => {
    const path = ctx.active.path();
    const cursor = ctx.active.cursor();
    if (!path || !cursor) return null;
    return imageAtLine(ctx.active.text(), path, cursor.pos);
  };
  return {
    localImageAtCursor,
    uploadLocalImages: async () => {
      try {
        const docPath = activeNote();
        const links = findLocalImages(ctx.active.text(), docPath);
        if (!links.length) {
          ctx.ui.notice(t('没有找到本地图片', 'No local images found'));
          return;
        }
        const current = await ready();
        const uploaded = await uploadLinks(current, docPath, links);
        await replaceUploaded(current, uploaded);
        ctx.ui.notice(t(`已上传 ${uploaded.length}/${links.length} 张图片`, `Uploaded ${uploaded.length}/${links.length} images`), {
          kind: uploaded.length === links.length ? 'success' : 'warning',
        });
      } catch (error) {
        fail(error);
      }
    },
    uploadCurrentImage: async () => {
      try {
        const docPath = activeNote();
        const link = localImageAtCursor();
        if (!link) {
          ctx.ui.notice(t('光标所在行没有本地图片', 'No local image on the cursor line'));
          return;
        }
        const current = await ready();
        const uploaded = await uploadLinks(current, docPath, [link]);
        await replaceUploaded(current, uploaded);
        if (uploaded.length) ctx.ui.notice(t(`已上传：${uploaded[0]!.url}`, `Uploaded: ${uploaded[0]!.url}`), { kind: 'success' });
      } catch (error) {
        fail(error);
      }
    },
  };
}

/** Testing the configured store, clearing the saved keys and importing another plugin's settings. */
function setupActions({ ctx, env, t, message, fail, settings, ready, upload }: ImageHostBase) {
  return {
    testUpload: async () => {
      try {
        const current = await ready();
        if (current.provider === 'vanhe') {
          const name = await testVanhe(current, env);
          ctx.ui.notice(t(`石阁连接正常${name ? `：${name}` : ''}`, `Vanhe connection OK${name ? `: ${name}` : ''}`), { kind: 'success' });
          return;
        }
        const url = await upload(current, decodeBase64(TEST_PNG), 'test.png', ctx.active.path());
        ctx.ui.notice(t(`测试上传成功：${url}`, `Test upload succeeded: ${url}`), { kind: 'success', timeout: 8000 });
      } catch (error) {
        const current = await settings();
        const hint = current.provider === 'picgo'
          ? t('请确认 PicGo 正在运行并开启了 Server（默认端口 36677）。', 'Check that PicGo is running with its server on (port 36677 by default).')
          : current.provider === 's3'
            ? t('请检查 Endpoint、Bucket、密钥，以及存储桶是否允许本应用跨域访问（CORS）。', 'Check the endpoint, bucket and keys, and that the bucket allows this app (CORS).')
            : '';
        ctx.ui.notice(`${message(error)}${hint ? ` ${hint}` : ''}`, { kind: 'error', timeout: 8000 });
      }
    },
    clearCredentials: async () => {
      try {
        await ctx.settings.set(Object.fromEntries(SECRET_KEYS.map((key) => [key, ''])));
        ctx.ui.notice(t('已清除保存的图床密钥', 'Saved image-host keys were cleared'), { kind: 'success' });
      } catch (error) {
        fail(error);
      }
    },
    importSettings: async () => {
      try {
        let found: string | null = null;
        for (const path of IMPORT_PATHS) {
          if (await ctx.vault.exists(path)) {
            found = path;
            break;
          }
        }
        if (!found) {
          ctx.ui.notice(t('当前工作区里没有找到 Obsidian 石阁的配置', 'No Obsidian Vanhe settings in this workspace'), { kind: 'warning' });
          return;
        }
        const imported = importedSettings(await ctx.vault.read(found));
        await ctx.settings.set({ ...imported, enabled: true });
        ctx.ui.notice(
          t(
            `已从 ${found} 导入 ${Object.keys(imported).length} 项设置；密钥无法导入，请在设置里重新填写。`,
            `Imported ${Object.keys(imported).length} settings from ${found}; keys cannot be imported, fill them in again in the settings.`,
          ),
          { kind: 'success', timeout: 8000 },
        );
      } catch (error) {
        fail(error);
      }
    },
  };
}

/** The gallery panel, present while a store is configured and rebuilt when its settings change. */
function galleryPanel({ ctx, env, t, message, fail, settings }: ImageHostBase, win: Window | null) {
  let gallery: { off: Unsubscribe; key: string } | null = null;
  const galleryKey = (current: ImageHostSettings) =>
    JSON.stringify([current.provider, current.apiKey, current.endpoint, current.bucket, current.prefix, current.accessKeyId, current.publicBaseUrl, current.forcePathStyle, current.region]);
  let syncing = Promise.resolve();
  const syncGallery = () => {
    syncing = syncing.then(async () => {
      const current = await settings();
      const key = providerConfigured(current) ? galleryKey(current) : null;
      if (gallery && gallery.key === key) return;
      gallery?.off();
      gallery = null;
      if (key === null || !win) return;
      const view = new Gallery({
        document: win.document,
        t,
        load: async (token) => listImages(await settings(), env, token),
        insert: (image) => {
          try {
            ctx.active.insert(`![${image.name}](${image.url})`);
          } catch (error) {
            fail(error);
          }
        },
        error: message,
      });
      const off = ctx.ui.panel({ id: 'gallery', name: t('图库', 'Gallery'), icon: 'images', render: (container) => void container.replaceChildren(view.show()) });
      gallery = { off, key };
    }).catch((error) => console.error('[image-host] gallery', message(error)));
    return syncing;
  };
  return {
    syncGallery,
    forget: () => {
      gallery = null;
    },
  };
}

/** After a settings change: a one-time note on entering YAML mode, then the gallery follows. */
function watchSettings({ ctx, t, settings }: ImageHostBase, syncGallery: () => Promise<void>) {
  let lastMode: string | null = null;
  const onSettings = async () => {
    const current = await settings();
    if (current.uploadMode === 'yaml' && lastMode !== null && lastMode !== 'yaml' && !(await ctx.storage.get(YAML_NOTICE_KEY))) {
      await ctx.storage.set(YAML_NOTICE_KEY, true);
      ctx.ui.notice(
        t(
          '已选择 yaml 模式：只有 front matter 里写了 typora-copy-images-to: upload 的笔记，插入的图片才会上传到图床；其他笔记仍保存在本地。',
          'YAML mode: images are uploaded only in notes whose front matter contains typora-copy-images-to: upload; other notes keep storing them locally.',
        ),
        { kind: 'info', timeout: 10_000 },
      );
    }
    lastMode = current.uploadMode;
    await syncGallery();
  };
  void settings().then((current) => (lastMode = current.uploadMode), () => {});
  ctx.settings.onChange(() => void onSettings());
}

export function activateImageHost(ctx: ImageHostContext, env: ProviderEnv, win: Window | null = typeof window === 'undefined' ? null : window): ImageHost {
  const base = imageHostBase(ctx, env);
  const { t } = base;
  ctx.settings.defineSchema(settingsSchema(t));

  const uploadInserted = insertedUploader(base);
  ctx.images.registerUploader({
    id: 's3',
    name: t('S3 图床', 'S3 image host'),
    upload: (file, info) => uploadInserted(file, info.name || file.name || 'image.png', info.docPath),
  });

  const { localImageAtCursor, uploadLocalImages, uploadCurrentImage } = noteUploads(base);
  const { testUpload, clearCredentials, importSettings } = setupActions(base);
  ctx.ui.command({ id: 'upload-local-images', name: t('上传本文所有本地图片', 'Upload all local images in this document'), run: uploadLocalImages });
  ctx.ui.command({ id: 'upload-current-image', name: t('上传光标处的图片', 'Upload the image at the cursor'), run: uploadCurrentImage });
  ctx.ui.command({ id: 'clear-credentials', name: t('清除图床密钥', 'Clear image host keys'), run: clearCredentials });
  ctx.ui.command({ id: 'test-upload', name: t('测试图床配置', 'Test the image host settings'), run: testUpload });
  ctx.ui.command({ id: 'import-vanhe', name: t('从 Obsidian 石阁导入配置', 'Import settings from Obsidian Vanhe'), run: importSettings });
  ctx.ui.menu({
    label: t('上传当前图片到图床', 'Upload image to image host'),
    icon: 'upload',
    when: 'editor',
    enabled: () => localImageAtCursor()?.path != null,
    run: uploadCurrentImage,
  });

  const { syncGallery, forget } = galleryPanel(base, win);
  watchSettings(base, syncGallery);
  if (win) {
    const secretsReady = () => void syncGallery();
    win.addEventListener(SECRETS_READY_EVENT, secretsReady);
    ctx.lifecycle.add(() => win.removeEventListener(SECRETS_READY_EVENT, secretsReady));
  }
  ctx.lifecycle.add(forget);
  void syncGallery();

  return { settings: base.settings, uploadInserted, uploadLocalImages, uploadCurrentImage, testUpload, importSettings, clearCredentials, syncGallery };
}

export const imageHostPlugin = {
  manifest: IMAGE_HOST_MANIFEST,
  activate(ctx: VelkPluginContext): void {
    activateImageHost(ctx as unknown as ImageHostContext, appProviderEnv());
  },
};
