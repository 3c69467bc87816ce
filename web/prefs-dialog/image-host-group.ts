// The Images page's image host group: the switch, and while it is on, the built-in image host
// plugin's own settings form, a guide to the account service's keys and the connection buttons.
// Everything goes through the plugin settings channel and the plugin's commands.
import { BUILD_SETTINGS } from '../auth';
import { pairText } from '../i18n/texts';
import { IMPORT_PATHS } from '../plugins';
import { enabledFrom } from '../plugins';
import { openExternalUrl } from '../ui/files';
import { kv } from '../workspace';
import type { PrefsDialogHost } from '../prefs';
import { group, note } from '../prefs';
import { button, el } from '../ui/dom';
import { asPlainObject } from '../platform/decode';

const PLUGIN_ID = 'image-host';
const FORM_TRIES = 4;
const FORM_RETRY_MS = 300;

/** The plugin settings channel as the page publishes it; members are absent until it loads. */
export interface ImageHostChannel {
  write?(values: Record<string, unknown>): Promise<void>;
  renderInto?(element: HTMLElement): Promise<unknown>;
  /** The stored settings object `sdk-settings:image-host`. */
  stored(): Promise<Record<string, unknown>>;
}

type SdkGlobals = {
  __sdkSettingWrite?: (pluginId: string, values: Record<string, unknown>) => Promise<void>;
  __sdkSettingsInto?: (pluginId: string, element: HTMLElement) => Promise<unknown>;
};

/** The channel over the page-wide SDK functions, looked up when used. */
export function windowImageHostChannel(win: (Window & SdkGlobals) | null, readStored: () => Promise<unknown> = () => kv.get(`sdk-settings:${PLUGIN_ID}`)): ImageHostChannel {
  return {
    ...(typeof win?.__sdkSettingWrite === 'function' ? { write: (values) => win.__sdkSettingWrite!(PLUGIN_ID, values) } : {}),
    get renderInto() {
      return typeof win?.__sdkSettingsInto === 'function' ? (element: HTMLElement) => win.__sdkSettingsInto!(PLUGIN_ID, element) : undefined;
    },
    stored: async () => {
      const value = await readStored().catch(() => null);
      return asPlainObject(value) ?? {};
    },
  };
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));
const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Renders the plugin's form, retrying while the plugin has not declared it yet (no select in it). */
async function renderForm(doc: Document, channel: ImageHostChannel, form: HTMLElement, retryMs: number): Promise<boolean> {
  let failure: unknown = null;
  for (let attempt = 0; attempt < FORM_TRIES; attempt++) {
    const into = channel.renderInto;
    if (!into) {
      form.replaceChildren(note(doc, ['图床模块没有加载。', 'The image host module is not loaded.'], 'pref-note is-warning'));
      return false;
    }
    try {
      await into(form);
      failure = null;
    } catch (error) {
      failure = error;
    }
    if (form.querySelector('select')) return true;
    if (attempt < FORM_TRIES - 1) await wait(retryMs);
  }
  const reason = failure ? errorText(failure) : pairText('插件还没有声明设置项', 'the plugin declared no settings');
  form.replaceChildren(note(doc, [`图床设置加载失败：${reason}`, `Could not load image host settings: ${reason}`], 'pref-note is-error'));
  return false;
}

export function imageHostGroup(host: PrefsDialogHost, channel: ImageHostChannel, options: { retryMs?: number } = {}): HTMLElement {
  const doc = host.document;
  const write = channel.write;
  if (!write) {
    return group(doc, ['图床', 'Image host'], note(doc, ['图床设置通道未加载。', 'Image host settings bridge is unavailable.'], 'pref-note is-warning'));
  }
  const box = group(doc, ['图床', 'Image host']);
  box.classList.add('prefs-image-host');
  const body = el(doc, 'div', 'prefs-image-host-body');
  body.hidden = true;
  const toggle = el(doc, 'input', 'pref-switch');
  toggle.type = 'checkbox';
  toggle.dataset.key = 'image-host-enabled';
  toggle.addEventListener('change', async () => {
    const on = toggle.checked;
    body.hidden = !on;
    try {
      await write({ enabled: on });
    } catch (error) {
      toggle.checked = !on;
      body.hidden = on;
      host.toast(errorText(error), { kind: 'error' });
    }
  });
  void channel.stored().then((stored) => {
    toggle.checked = enabledFrom(stored);
    body.hidden = !toggle.checked;
  });

  const form = el(doc, 'div', 'prefs-image-host-form');
  const guide = el(doc, 'div', 'pref-row prefs-image-host-guide');
  guide.hidden = true;
  const origin = BUILD_SETTINGS.apiOrigin.replace(/\/+$/, '');
  const link = (label: readonly [string, string], path: string) => {
    const anchor = el(doc, 'a', 'pref-link', pairText(label[0], label[1]));
    anchor.href = `${origin}${path}`;
    anchor.addEventListener('click', (event) => {
      event.preventDefault();
      void openExternalUrl(anchor.href, doc.defaultView ?? window);
    });
    return anchor;
  };
  guide.append(
    el(doc, 'div', 'pref-label', pairText('还没有石阁账号？', 'No Vanhe account yet?')),
    ...(origin ? [link(['注册账号', 'Sign up'], '/signup'), link(['获取 API Key', 'Get an API key'], '/settings/api-keys')] : []),
  );
  const providerSelect = () => form.querySelector<HTMLSelectElement>('.sdk-settings-row[data-key=provider] select') ?? form.querySelector('select');
  const showGuide = () => {
    guide.hidden = providerSelect()?.value !== 'vanhe';
  };
  form.addEventListener('change', showGuide);

  const run = (id: string) => () => {
    if (!host.runCommand?.(`${PLUGIN_ID}:${id}`)) host.toast(pairText('图床模块没有加载。', 'The image host module is not loaded.'), { kind: 'error' });
  };
  const importButton = button(doc, 'pref-button', pairText('从 Obsidian 石阁导入', 'Import from Obsidian Vanhe'), { onClick: run('import-vanhe') });
  importButton.hidden = true;
  const workspace = host.openWorkspace?.() ?? null;
  if (workspace) {
    void Promise.all(IMPORT_PATHS.map((path) => workspace.exists(path).catch(() => false))).then((found) => {
      importButton.hidden = !found.some(Boolean);
    });
  }
  const connection = el(doc, 'div', 'pref-row prefs-image-host-connection');
  const actions = el(doc, 'div', 'pref-actions');
  actions.append(button(doc, 'pref-button', pairText('测试连接', 'Test connection'), { onClick: run('test-upload') }), importButton, button(doc, 'pref-button', pairText('清除密钥', 'Clear keys'), { onClick: run('clear-credentials') }));
  connection.append(el(doc, 'div', 'pref-label', pairText('连接', 'Connection')), actions);

  body.append(
    note(doc, ['把图片上传到石阁 / S3 / PicGo；不配置时仍按上面的本地设置保存。', 'Upload images to Vanhe / S3 / PicGo; without a provider they are saved locally as above.']),
    form,
    guide,
    connection,
  );
  void renderForm(doc, channel, form, options.retryMs ?? FORM_RETRY_MS).then((ok) => ok && showGuide());

  const row = el(doc, 'div', 'pref-row');
  row.append(el(doc, 'div', 'pref-label', pairText('启用图床', 'Enable image host')), toggle);
  box.append(row, body);
  return box;
}
