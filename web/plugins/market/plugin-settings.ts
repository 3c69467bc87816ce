// A plugin's settings on the Plugins page: whether it has any, whether they open below its
// row or on its detail page, and the settings body itself.
import { pairText } from '../../i18n/texts';
import { messageOf } from '../manager/manifest';

/** The plugin settings channel of the plugin context (absent until the context is loaded). */
export interface SettingsChannel {
  /** The fields a plugin declared. */
  schema(id: string): unknown;
  into?(id: string, element: HTMLElement): Promise<unknown> | unknown;
  open?(id: string): void;
  /** The setting tabs a compatibility plugin added. */
  tabs?(id: string): SettingTabLike[];
}

/** A compatibility plugin's setting tab: it draws itself into its element. */
export interface SettingTabLike {
  containerEl: HTMLElement;
  display(): unknown;
}

export function safeTabCount(channel: SettingsChannel | null | undefined, id: string): number {
  try {
    return channel?.tabs?.(id).length ?? 0;
  } catch {
    return 0;
  }
}

/** Settings pages of our own, by plugin id (the toolbar and slash-command pages, …). */
export type OwnSettingsBodies = Record<string, (doc: Document) => HTMLElement>;

/** Plugins whose own settings body is short enough to open below their row. */
const INLINE_OWN_BODIES = new Set(['velk.folder-browser']);
/** A declared form with more fields than this opens on the detail page. */
export const INLINE_FIELD_LIMIT = 6;

/** The number of declared fields: a list's length or an object's keys. */
export function declaredFieldCount(schema: unknown): number {
  if (Array.isArray(schema)) return schema.length;
  if (schema && typeof schema === 'object') return Object.keys(schema).length;
  return 0;
}

export function safeFieldCount(channel: SettingsChannel | null | undefined, id: string): number {
  if (!channel) return 0;
  try {
    return declaredFieldCount(channel.schema(id));
  } catch {
    return 0;
  }
}

export type SettingsLayout = 'inline' | 'page';

export function settingsLayout(id: string, ownBody: boolean, fields: number): SettingsLayout {
  if (ownBody) return INLINE_OWN_BODIES.has(id) ? 'inline' : 'page';
  return fields > INLINE_FIELD_LIMIT ? 'page' : 'inline';
}

export interface SettingsBodyInput {
  id: string;
  enabled: boolean;
  fields: number;
}

export interface SettingsBodyDeps {
  document: Document;
  channel: SettingsChannel | null;
  own: OwnSettingsBodies;
  toast(message: string, options?: { kind?: 'error' }): void;
}

const note = (doc: Document, text: string) => {
  const p = doc.createElement('p');
  p.className = 'plugin-settings-note';
  p.textContent = text;
  return p;
};

/** The settings of one plugin; a declared form is rendered into the body once it is built. */
export function settingsBody(deps: SettingsBodyDeps, plugin: SettingsBodyInput): HTMLElement {
  const doc = deps.document;
  const body = doc.createElement('div');
  body.className = 'plugin-settings-body';
  body.dataset.id = plugin.id;
  if (!plugin.enabled) {
    body.append(note(doc, pairText('插件已停用：启用后可在这里配置。', 'Plugin is disabled — enable it to configure.')));
    return body;
  }
  const own = deps.own[plugin.id];
  if (own) {
    body.append(own(doc));
    return body;
  }
  const channel = deps.channel;
  const tabs = (() => {
    try {
      return channel?.tabs?.(plugin.id) ?? [];
    } catch {
      return [];
    }
  })();
  if (tabs.length) {
    for (const tab of tabs) {
      try {
        tab.containerEl.replaceChildren();
        tab.containerEl.classList.add('plugin-setting-tab');
        void Promise.resolve(tab.display()).catch((error) => deps.toast(messageOf(error), { kind: 'error' }));
      } catch (error) {
        deps.toast(messageOf(error), { kind: 'error' });
      }
      body.append(tab.containerEl);
    }
    return body;
  }
  if (plugin.fields > 0 && channel?.into) {
    const loading = note(doc, pairText('正在载入设置…', 'Loading settings…'));
    const form = doc.createElement('div');
    form.className = 'plugin-settings-form';
    body.append(loading, form);
    void (async () => {
      try {
        await channel.into!(plugin.id, form);
        loading.remove();
      } catch (error) {
        loading.textContent = pairText('设置加载失败。', 'Could not load settings.');
        deps.toast(messageOf(error), { kind: 'error' });
      }
    })();
    return body;
  }
  if (plugin.fields > 0) {
    body.append(note(doc, pairText('该插件设置需要在对话框中打开。', 'These settings open in a dialog.')));
    const open = doc.createElement('button');
    open.type = 'button';
    open.className = 'plugin-settings-open';
    open.textContent = pairText('设置', 'Settings');
    open.addEventListener('click', () => channel?.open?.(plugin.id));
    body.append(open);
    return body;
  }
  body.append(note(doc, pairText('这个插件没有可配置项。', 'This plugin has no settings.')));
  return body;
}
