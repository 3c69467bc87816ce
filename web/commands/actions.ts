// Actions of the shell's own application commands: developer tools, reload,
// quit, installing the browser edition and the phones' light mode.

import { pairText, uiText } from '../i18n/texts';
import { callNative } from '../platform/commands';
import { windowOperations } from '../platform/window';
import { openDialog } from './dialog';
import type { RegistryHost } from './host';

const DEVTOOLS_TOAST_MS = 5000;
const LITE_TOAST_MS = 1500;
const LITE_RELOAD_DELAY_MS = 400;
export const MOBILE_LITE_KEY = 'velk.mobileLite';

function docOf(host: RegistryHost): Document {
  return host.document ?? document;
}

function reloadPage(host: RegistryHost): void {
  if (host.reloadPage) host.reloadPage();
  else location.reload();
}

/** `app.devtools`: the web inspector on the desktop, else a hint. */
export async function openDevtools(host: RegistryHost): Promise<void> {
  if (host.platform.nativeShell && host.invoke) {
    try {
      await callNative(host.invoke, 'open_devtools', {});
      return;
    } catch (error) {
      console.warn('[devtools] open failed', error);
    }
  }
  host.toast(
    pairText('浏览器版请用 F12 或 Ctrl+Shift+I 打开开发者工具。', 'In the browser, press F12 or Ctrl+Shift+I to open developer tools.'),
    { kind: 'info', timeout: DEVTOOLS_TOAST_MS },
  );
}

async function askServiceWorkerForUpdate(): Promise<void> {
  try {
    const registration = await globalThis.navigator?.serviceWorker?.getRegistration?.();
    await registration?.update();
  } catch {
    // No service worker or no network: the reload goes on.
  }
}

/** `app.reload`: keep the session, then restart the process, else reload the page. */
export async function reloadApp(host: RegistryHost): Promise<void> {
  try {
    await host.persistSession?.();
  } catch {
    // Reloading matters more than a session write that failed.
  }
  if (host.platform.nativeShell) {
    try {
      if (host.invoke) await callNative(host.invoke, 'save_window_state_now', {});
    } catch (error) {
      console.warn('[app] save window state before reload', error);
    }
    if (host.restartProcess) {
      try {
        await host.restartProcess();
        return;
      } catch (error) {
        console.warn('[app] relaunch failed', error);
      }
    }
    console.warn('[app] relaunch 不可用，改为刷新窗口');
  }
  await askServiceWorkerForUpdate();
  reloadPage(host);
}

/** `app.quit`: asks the current window to close; the page's close handling takes over. */
export async function quitApp(host: RegistryHost): Promise<void> {
  if (host.closeWindow) {
    await host.closeWindow();
    return;
  }
  if (host.invoke) await windowOperations(host.invoke).close();
}

/** `app.mobileLite`: flips the light mode and reloads. */
export function toggleMobileLite(host: RegistryHost): void {
  const doc = docOf(host);
  const on = doc.documentElement.getAttribute('data-velk-lite') === '1';
  const storage = host.storage ?? globalThis.localStorage;
  try {
    storage?.setItem(MOBILE_LITE_KEY, on ? '0' : '1');
  } catch (error) {
    console.warn('[app] mobile lite', error);
  }
  host.toast(
    on
      ? pairText('已关闭流畅模式，正在重载…', 'Mobile lite off — reloading…')
      : pairText('已开启流畅模式，正在重载…', 'Mobile lite on — reloading…'),
    { kind: 'info', timeout: LITE_TOAST_MS },
  );
  setTimeout(() => reloadPage(host), LITE_RELOAD_DELAY_MS);
}

interface InstallPromptEvent extends Event {
  prompt(): Promise<unknown>;
}

/**
 * The browser edition's install offer: keeps the browser's install prompt
 * (instead of its own banner) and answers the `app.install` command.
 */
export class InstallOffer {
  private prompt: InstallPromptEvent | null = null;
  private readonly host: RegistryHost;

  constructor(host: RegistryHost, win: Window = window) {
    this.host = host;
    win.addEventListener('beforeinstallprompt', (event) => {
      event.preventDefault();
      this.prompt = event as InstallPromptEvent;
    });
    win.addEventListener('appinstalled', () => {
      this.prompt = null;
      host.toast(uiText('install.done', 'Velk is installed.'), { kind: 'success' });
    });
  }

  async run(): Promise<void> {
    const { host } = this;
    if (host.platform.standalone) {
      host.toast(uiText('install.already', 'Velk is already running as an installed app.'));
      return;
    }
    if (this.prompt) {
      const prompt = this.prompt;
      this.prompt = null;
      await prompt.prompt();
      return;
    }
    const text = host.platform.iOS
      ? pairText(
          '在 Safari 中轻点“分享”按钮，然后选择“添加到主屏幕”。之后 Velk 会全屏打开、可以离线使用，书架里的文档也不会被 Safari 的存储清理删掉。',
          'In Safari, tap the Share button, then “Add to Home Screen”. Velk then opens full screen, works offline, and keeps your Library safe from Safari\'s storage clean-up.',
        )
      : pairText(
          '请使用浏览器的“安装应用”功能（Chrome 或 Edge 地址栏里的安装图标，或 macOS 上 Safari 的“文件 › 添加到程序坞”）。',
          'Use your browser\'s “Install app” option (the install icon in the address bar in Chrome or Edge, or File › Add to Dock in Safari on macOS).',
        );
    await openDialog(docOf(host), {
      title: uiText('app.install', 'Install Velk'),
      body: text,
      buttons: [{ label: uiText('ui.ok', 'OK'), value: true, primary: true }],
    });
  }
}
