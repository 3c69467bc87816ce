// The Privacy & Secrets tab: app lock, anonymous usage data, plugin secrets.
import { pairText } from '../i18n/texts';
import type { SecretListing } from '../plugins';
import type { PrefsDialogHost } from '../prefs';
import { group, note, switchRow } from '../prefs';
import { el } from '../ui/dom';
import { buildLockSettings } from '../lock';

/** The saved plugin secrets as the tab lists and clears them. */
export interface SecretsList {
  listSecrets(): Promise<SecretListing[]>;
  delete(pluginId: string, field: string): Promise<void>;
}

function secretsGroup(host: PrefsDialogHost, secrets: SecretsList | undefined): HTMLElement {
  const doc = host.document;
  const list = el(doc, 'div', 'prefs-secrets');
  const draw = async () => {
    list.replaceChildren(note(doc, ['正在读取…', 'Loading…']));
    if (!secrets) {
      list.replaceChildren(note(doc, ['插件密钥存储没有加载。', 'The plugin secret store is not loaded.'], 'pref-note is-warning'));
      return;
    }
    let rows: SecretListing[];
    try {
      rows = await secrets.listSecrets();
    } catch (error) {
      list.replaceChildren(note(doc, [String(error), String(error)], 'pref-note is-error'));
      return;
    }
    list.replaceChildren();
    if (!rows.length) {
      list.append(note(doc, ['还没有保存任何插件密钥。', 'No plugin secrets saved.']));
      return;
    }
    for (const secret of rows) {
      const row = el(doc, 'div', 'pref-row');
      const label = el(doc, 'div', 'pref-label');
      const field = secret.label && secret.label !== secret.field ? `${secret.label} · ${secret.field}` : secret.field;
      const plugin = secret.pluginName || secret.pluginId;
      label.append(el(doc, 'span', 'pref-label-text', plugin), el(doc, 'span', 'pref-status', field));
      label.title = `${secret.pluginId}/${secret.field}`;
      const clear = el(doc, 'button', 'pref-button is-danger', pairText('清除', 'Clear'));
      clear.type = 'button';
      clear.addEventListener('click', async () => {
        const yes = await host.confirm(
          pairText('清除密钥？', 'Clear secret?'),
          pairText(`将清除「${plugin} / ${secret.field}」保存的密钥。插件可能需要重新填写。`, `Clear the saved secret for “${plugin} / ${secret.field}”? The plugin may need it again.`),
          pairText('清除', 'Clear'),
          true,
        );
        if (!yes) return;
        try {
          await secrets.delete(secret.pluginId, secret.field);
          host.toast(pairText('密钥已清除', 'Secret cleared'), { kind: 'success' });
        } catch (error) {
          host.toast(String(error), { kind: 'error' });
        }
        await draw();
      });
      row.append(label, clear);
      list.append(row);
    }
  };
  void draw();
  return group(doc, ['插件密钥', 'Plugin secrets'], list);
}

function lockGroup(host: PrefsDialogHost): HTMLElement {
  const lock = host.lock;
  if (!lock) return group(host.document, ['应用锁', 'App lock'], note(host.document, ['这个页面没有应用锁。', 'The app lock is not available on this page.']));
  return buildLockSettings({
    document: host.document,
    lock,
    toast: (message, options) => host.toast(message, options),
    prompt: (title, label, initial, options) => host.prompt(title, label, initial, options),
    closePreferences: () => host.closePreferences?.(),
  });
}

export function buildPrivacyTab(host: PrefsDialogHost, secrets?: SecretsList): HTMLElement {
  const doc = host.document;
  const section = el(doc, 'div');
  // Built as two sections whose children are merged into one tab.
  const privacy = el(doc, 'div', 'prefs-privacy');
  privacy.append(
    lockGroup(host),
    group(
      doc,
      ['匿名使用数据', 'Anonymous usage data'],
      switchRow(host, ['发送匿名使用数据', 'Send anonymous usage data'], 'privacyUsageStats', {
        onChange: () => host.resetUsageBaseline?.(),
        tip: [
          '每天最多发送一次：应用打开次数、各命令运行次数与启动耗时（含索引耗时）。只有计数和耗时，不含个人信息、文档内容或文件名。',
          'Sent at most once a day: app launches, command counts and startup timings (including indexing). Counts and timings only — no personal information, document content or file names.',
        ],
      }),
    ),
  );
  const secretsSection = el(doc, 'div', 'prefs-secrets-section');
  secretsSection.append(secretsGroup(host, secrets));
  privacy.append(...Array.from(secretsSection.childNodes));
  section.append(privacy);
  return section;
}
