// The sign-in on the application object: `dilmoLogin` (browser request and a waiting notice),
// `dilmoLoginFallback` (the paste dialog when the browser does not come back), `dilmoLogout`,
// the hidden command `dilmo.signIn`, and the completion that `velk://auth` links reach.
import { pairText } from '../i18n/texts';
import { copyText } from '../platform/copy-text';
import type { HandlerTable } from '../shell/handlers';
import { confirm, modal } from '../ui/modal';
import type { ToastHandle, ToastOptions } from '../ui/toast';
import { callbackLink } from './callback';
import './auth.css';
import { completeDilmoAuth, defaultAuthEnv, logoutDilmo, startDilmoLogin, type DilmoAuthEnv } from './dilmo';
import { el } from '../ui/dom';

export const AUTH_CHANGE_EVENT = 'velk:dilmo-auth-change';
export const WAITING_NOTICE_MS = 120_000;

export interface DilmoAuthApp {
  readonly handlers: HandlerTable;
  toast(content: string | Node, options?: ToastOptions): ToastHandle | unknown;
}

export interface DilmoAuthMethods {
  dilmoLogin(): Promise<void>;
  dilmoLoginFallback(url: string): Promise<void>;
  dilmoLogout(): Promise<boolean>;
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export function installDilmoAuth(
  app: DilmoAuthApp,
  commands: { setAction(id: string, run: () => unknown): unknown },
  doc: Document,
  env: () => DilmoAuthEnv = defaultAuthEnv,
): DilmoAuthMethods {
  const toast = (message: string, options: ToastOptions) => app.toast(message, options);

  async function dilmoLoginFallback(url: string): Promise<void> {
    const body = el(doc, 'div', 'dilmo-fallback');
    body.append(
      el(
        doc,
        'p',
        'dilmo-fallback-text',
        pairText(
          '如果浏览器没有自动唤起 Velk，可以把地址栏里的 velk://auth/?code=…&state=… 粘贴到下面完成登录。',
          "If the browser didn't open Velk, paste the velk://auth/?code=…&state=… address from its address bar below.",
        ),
      ),
    );
    const row = el(doc, 'div', 'dilmo-fallback-actions');
    const copy = el(doc, 'button', 'modal-button dilmo-copy-link', pairText('复制登录链接', 'Copy sign-in link'));
    copy.type = 'button';
    copy.addEventListener('click', () => {
      copyText(url, doc).then(
        () => toast(pairText('已复制登录链接', 'Sign-in link copied'), { kind: 'success', timeout: 2500 }),
        () => toast(pairText('复制失败，请手动选择链接', "Couldn't copy; select the link manually"), { kind: 'error' }),
      );
    });
    const reopen = el(doc, 'button', 'modal-button dilmo-reopen', pairText('重新打开登录页', 'Reopen sign-in page'));
    reopen.type = 'button';
    reopen.addEventListener('click', () => {
      env()
        .openUrl(url)
        .catch((error: unknown) => toast(messageOf(error), { kind: 'error' }));
    });
    row.append(copy, reopen);
    const field = el(doc, 'label', 'modal-field dilmo-fallback-field');
    field.append(el(doc, 'span', 'modal-field-label', pairText('回调地址', 'Callback address')));
    const area = el(doc, 'textarea', 'modal-input dilmo-callback');
    area.rows = 3;
    area.spellcheck = false;
    area.placeholder = 'velk://auth/?code=…&state=…';
    area.setAttribute('aria-label', pairText('Dilmo 登录回调地址', 'Dilmo sign-in callback address'));
    field.append(area);
    const note = el(
      doc,
      'p',
      'dilmo-fallback-note is-muted',
      pairText(
        '登录链接 10 分钟内有效。仍拿不到回调时，可以在另一台设备打开登录链接，完成后把回调地址复制回来。',
        "The sign-in link is valid for 10 minutes. If the callback still doesn't arrive, open the sign-in link on another device and copy the callback address back here.",
      ),
    );
    body.append(row, field, note);

    let link: string | null = null;
    const answer = await modal<'complete' | 'cancel'>(
      {
        title: pairText('登录没有回到 Velk？', "Didn't return to Velk?"),
        body,
        className: 'modal-dilmo-fallback',
        dismissValue: 'cancel',
        buttons: [
          { label: pairText('完成登录', 'Complete sign-in'), value: 'complete', primary: true },
          { label: pairText('取消', 'Cancel'), value: 'cancel' },
        ],
        resolveButton(value) {
          if (value !== 'complete') return true;
          link = callbackLink(area.value);
          if (link !== null) return true;
          toast(
            pairText('这不是有效的 Dilmo 回调地址，请粘贴浏览器里的 velk://auth 链接。', "That isn't a valid Dilmo callback address. Paste the velk://auth link from your browser."),
            { kind: 'error' },
          );
          area.focus();
          return false;
        },
        onOpen: () => area.focus(),
      },
      doc,
    );
    if (answer === 'complete' && link !== null) await app.handlers.call('runUri', 'a pasted sign-in callback', link);
  }

  async function dilmoLogin(): Promise<void> {
    let url: string;
    try {
      url = await startDilmoLogin(env());
    } catch (error) {
      toast(messageOf(error), { kind: 'error' });
      return;
    }
    const notice = app.toast(
      pairText(
        '已在浏览器打开登录页，完成后会自动回到 Velk。没收到回调可以手动粘贴地址。',
        "Opened the sign-in page in your browser; you'll return to Velk automatically. If not, you can paste the callback address.",
      ),
      { kind: 'info', timeout: WAITING_NOTICE_MS, action: { label: pairText('没收到回调？', 'No callback?'), run: () => void dilmoLoginFallback(url) } },
    ) as ToastHandle | undefined;
    doc.defaultView?.addEventListener(AUTH_CHANGE_EVENT, () => notice?.dismiss?.(), { once: true });
  }

  async function dilmoLogout(): Promise<boolean> {
    const agreed = await confirm(
      pairText('退出 Dilmo？', 'Sign out of Dilmo?'),
      pairText('退出后账号信息从本机清除，笔记数据不受影响。', 'Account info is removed from this device. Your notes are untouched.'),
      pairText('退出', 'Sign out'),
      true,
    );
    if (!agreed) return false;
    try {
      await logoutDilmo(env());
    } catch (error) {
      toast(messageOf(error), { kind: 'error' });
      return false;
    }
    toast(pairText('已退出 Dilmo', 'Signed out of Dilmo'), { kind: 'success' });
    return true;
  }

  app.handlers.register('completeDilmoAuth', async (code, state) => (await completeDilmoAuth(code, state, env())).user);
  commands.setAction('dilmo.signIn', () => void dilmoLogin());
  return { dilmoLogin, dilmoLoginFallback, dilmoLogout };
}
