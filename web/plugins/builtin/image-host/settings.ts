// The image host's settings: defaults, the `enabled` rule, the old `yamlOnly` flag, the
// schema the plugin manager and the Images page show, and whether a provider is ready.
import type { SettingField } from '../../sdk/types';

export type Provider = 'vanhe' | 's3' | 'picgo';
export type UploadMode = 'manual' | 'auto' | 'yaml';

export const PICGO_DEFAULT_URL = 'http://127.0.0.1:36677';
export const SECRET_KEYS = ['apiKey', 'accessKeyId', 'secretAccessKey'] as const;

export interface ImageHostSettings {
  enabled: boolean;
  provider: Provider;
  picgoUrl: string;
  uploadMode: UploadMode;
  deleteLocal: boolean;
  wikiLinks: boolean;
  apiKey: string;
  endpoint: string;
  region: string;
  bucket: string;
  accessKeyId: string;
  secretAccessKey: string;
  prefix: string;
  publicBaseUrl: string;
  forcePathStyle: boolean;
  keyTemplate: string;
}

export const DEFAULT_SETTINGS: Readonly<ImageHostSettings> = Object.freeze({
  enabled: false,
  provider: 'vanhe',
  picgoUrl: PICGO_DEFAULT_URL,
  uploadMode: 'manual',
  deleteLocal: false,
  wikiLinks: false,
  apiKey: '',
  endpoint: '',
  region: 'us-east-1',
  bucket: '',
  accessKeyId: '',
  secretAccessKey: '',
  prefix: 'images/',
  publicBaseUrl: '',
  forcePathStyle: false,
  keyTemplate: '{{date}}/{{filename}}.{{ext}}',
});

const PROVIDERS: readonly Provider[] = ['vanhe', 's3', 'picgo'];
const MODES: readonly UploadMode[] = ['manual', 'auto', 'yaml'];

/** On when stored as true; when never stored, on as soon as any other setting is. */
export function enabledFrom(stored: Record<string, unknown>): boolean {
  if (typeof stored.enabled === 'boolean') return stored.enabled;
  if ('enabled' in stored && stored.enabled !== undefined && stored.enabled !== null) return false;
  return Object.keys(stored).some((key) => key !== 'enabled' && stored[key] !== undefined && stored[key] !== null);
}

/** Stored values checked field by field; anything of the wrong type takes its default. */
export function readSettings(stored: Record<string, unknown>): ImageHostSettings {
  const text = (key: keyof ImageHostSettings) => (typeof stored[key] === 'string' ? (stored[key] as string).trim() : (DEFAULT_SETTINGS[key] as string));
  const flag = (key: keyof ImageHostSettings) => (typeof stored[key] === 'boolean' ? (stored[key] as boolean) : (DEFAULT_SETTINGS[key] as boolean));
  const provider = PROVIDERS.includes(stored.provider as Provider) ? (stored.provider as Provider) : DEFAULT_SETTINGS.provider;
  const uploadMode = MODES.includes(stored.uploadMode as UploadMode)
    ? (stored.uploadMode as UploadMode)
    : stored.yamlOnly === true ? 'yaml' : DEFAULT_SETTINGS.uploadMode;
  return {
    enabled: enabledFrom(stored),
    provider,
    picgoUrl: text('picgoUrl') || PICGO_DEFAULT_URL,
    uploadMode,
    deleteLocal: flag('deleteLocal'),
    wikiLinks: flag('wikiLinks'),
    apiKey: text('apiKey'),
    endpoint: text('endpoint'),
    region: text('region') || DEFAULT_SETTINGS.region,
    bucket: text('bucket'),
    accessKeyId: text('accessKeyId'),
    secretAccessKey: text('secretAccessKey'),
    // The prefix may be empty on purpose; only a missing one takes the default.
    prefix: typeof stored.prefix === 'string' ? stored.prefix.trim() : DEFAULT_SETTINGS.prefix,
    publicBaseUrl: text('publicBaseUrl'),
    forcePathStyle: flag('forcePathStyle'),
    keyTemplate: text('keyTemplate') || DEFAULT_SETTINGS.keyTemplate,
  };
}

export type Pair = readonly [zh: string, en: string];

export const NOT_ENABLED: Pair = ['先在设置 › 图片里开启图床', 'Enable the image host in Settings › Images first'];
export const NO_VANHE_KEY: Pair = ['先填石阁 API Key', 'Fill in the Vanhe API key first'];
export const PICGO_DESKTOP_ONLY: Pair = ['PicGo 只在桌面版可用', 'PicGo is only available in the desktop app'];
export const S3_INCOMPLETE: Pair = ['图床还没填 Endpoint / Bucket / 密钥', 'Fill in the endpoint, bucket and keys first'];

export function s3Complete(settings: ImageHostSettings): boolean {
  return !!(settings.endpoint && settings.bucket && settings.accessKeyId && settings.secretAccessKey);
}

/** Whether the provider has what it needs to list images (the gallery). */
export function providerConfigured(settings: ImageHostSettings): boolean {
  if (settings.provider === 'vanhe') return settings.apiKey !== '';
  if (settings.provider === 's3') return s3Complete(settings);
  return false;
}

/** Why an upload cannot start, or null when it can. */
export function readiness(settings: ImageHostSettings, desktop: boolean): Pair | null {
  if (!settings.enabled) return NOT_ENABLED;
  if (settings.provider === 'vanhe' && !settings.apiKey) return NO_VANHE_KEY;
  if (settings.provider === 'picgo' && !desktop) return PICGO_DESKTOP_ONLY;
  if (settings.provider === 's3' && !s3Complete(settings)) return S3_INCOMPLETE;
  return null;
}

/** The settings form: the provider choice, and each provider's fields only for that provider. */
export function settingsSchema(t: (zh: string, en: string) => string): SettingField[] {
  const only = (provider: Provider) => ({ showIf: { key: 'provider', equals: provider } });
  return [
    {
      key: 'provider',
      label: t('图床类型', 'Provider'),
      type: 'select',
      value: DEFAULT_SETTINGS.provider,
      options: [
        ['vanhe', t('石阁（Dilmo 云）', 'Vanhe (Dilmo cloud)')],
        ['s3', t('S3 兼容（自建/第三方）', 'S3-compatible')],
        ['picgo', t('PicGo（本机客户端）', 'PicGo (local client)')],
      ],
    },
    {
      key: 'uploadMode',
      label: t('上传时机', 'When to upload'),
      type: 'select',
      value: DEFAULT_SETTINGS.uploadMode,
      options: [
        ['manual', t('手动（命令或右键菜单）', 'Manually (command or context menu)')],
        ['auto', t('插入图片时自动上传', 'Automatically when an image is inserted')],
        ['yaml', t('仅 front matter 写了 typora-copy-images-to: upload 的笔记', 'Only notes whose front matter has typora-copy-images-to: upload')],
      ],
    },
    { key: 'apiKey', label: 'API Key', type: 'password', secret: true, ...only('vanhe') },
    { key: 'endpoint', label: 'Endpoint', type: 'text', placeholder: 'https://s3.us-east-1.amazonaws.com', ...only('s3') },
    { key: 'region', label: t('区域', 'Region'), type: 'text', value: DEFAULT_SETTINGS.region, ...only('s3') },
    { key: 'bucket', label: 'Bucket', type: 'text', ...only('s3') },
    { key: 'accessKeyId', label: 'Access Key ID', type: 'password', secret: true, ...only('s3') },
    { key: 'secretAccessKey', label: 'Secret Access Key', type: 'password', secret: true, ...only('s3') },
    { key: 'prefix', label: t('路径前缀', 'Key prefix'), type: 'text', value: DEFAULT_SETTINGS.prefix, ...only('s3') },
    {
      key: 'keyTemplate',
      label: t('对象键模板', 'Object key template'),
      type: 'text',
      value: DEFAULT_SETTINGS.keyTemplate,
      help: t(
        '可用：{{filename}} {{ext}} {{docname}} {{folder}} {{date}} {{uuid}} {{random}}',
        'Placeholders: {{filename}} {{ext}} {{docname}} {{folder}} {{date}} {{uuid}} {{random}}',
      ),
      ...only('s3'),
    },
    { key: 'publicBaseUrl', label: t('公开访问地址', 'Public base URL'), type: 'text', placeholder: 'https://img.example.com/', ...only('s3') },
    { key: 'forcePathStyle', label: t('使用路径风格地址（MinIO 等）', 'Path-style addresses (MinIO and others)'), type: 'boolean', ...only('s3') },
    { key: 'picgoUrl', label: t('PicGo 服务地址', 'PicGo server address'), type: 'text', value: PICGO_DEFAULT_URL, ...only('picgo') },
    { key: 'deleteLocal', label: t('上传后删除本地文件', 'Delete the local file after upload'), type: 'boolean', advanced: true },
  ];
}
