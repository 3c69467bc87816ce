// The "App lock" group of the Privacy page of the Preferences dialog: turning the lock
// on and off, auto-lock, lock on launch, PIN change, Lock Now, biometrics and the
// recovery code.
import { pairText } from '../i18n/texts';
import { modal } from '../ui/modal';
import type { AppLock } from './app-lock';
import { isValidPin, type AutoLock } from './record';

type Pair = readonly [zh: string, en: string];
const t = (pair: Pair) => pairText(pair[0], pair[1]);

export interface LockSettingsHost {
  document: Document;
  lock: AppLock;
  toast(message: string, options?: { kind?: 'info' | 'success' | 'error'; timeout?: number }): void;
  prompt(title: string, label: string, initial: string, options?: { confirmLabel?: string; password?: boolean }): Promise<string | null>;
  /** Closes the Preferences dialog (before Lock Now). */
  closePreferences(): void;
  /** Shows a new recovery code once; the default is a dialog. */
  showRecoveryCode?(code: string): Promise<void>;
  writeClipboard?(text: string): Promise<void>;
}

const TEXT = {
  group: ['应用锁', 'App lock'],
  enable: ['启用应用锁', 'App lock'],
  enableHelp: [
    '用 PIN 锁住界面；Android 用系统指纹，iOS/PWA 用 Face ID / Touch ID。只锁界面，不加密文档：能拿到设备存储的人仍然可以直接读取笔记。',
    'Protect the interface with a PIN. Android uses system biometrics; iOS/PWA uses Face ID / Touch ID. Interface lock only — documents are not encrypted and can still be read from device storage.',
  ],
  setTitle: ['设置应用锁', 'Set app lock'],
  pinLabel: ['PIN（4–6 位数字）', 'PIN (4–6 digits)'],
  next: ['下一步', 'Next'],
  badPin: ['PIN 要是 4–6 位数字', 'PIN must be 4–6 digits'],
  confirmTitle: ['确认 PIN', 'Confirm PIN'],
  again: ['再输一次', 'Enter it again'],
  done: ['完成', 'Done'],
  mismatch: ['两次输入不一致', 'PINs do not match'],
  enableFailed: ['无法开启应用锁（当前环境不支持安全存储）', 'Could not enable the app lock in this environment.'],
  on: ['应用锁已开启', 'App lock is on'],
  offTitle: ['关闭应用锁', 'Turn off app lock'],
  currentPin: ['输入当前 PIN', 'Enter current PIN'],
  stillOn: ['PIN 不对，应用锁仍然开启', 'Wrong PIN — the app lock stays on'],
  off: ['应用锁已关闭', 'App lock is off'],
  autoLock: ['自动锁定', 'Auto-lock'],
  autoLockHelp: ['退到后台多久之后回来需要重新解锁。', 'Ask for the PIN after the app has been in the background.'],
  onLaunch: ['启动时锁定', 'Lock on launch'],
  pin: ['PIN', 'PIN'],
  changePin: ['修改 PIN', 'Change PIN'],
  wrongPin: ['PIN 不对', 'Wrong PIN'],
  pinUpdated: ['PIN 已更新', 'PIN updated'],
  pinFailed: ['无法保存 PIN', 'Could not save the PIN'],
  lockNow: ['立即锁定', 'Lock Now'],
  biometrics: ['生物识别', 'Biometrics'],
  bioOff: ['开启应用锁后可设置', 'Enable the app lock first'],
  bioNative: ['系统指纹/面容已就绪', 'System biometrics ready'],
  bioOn: ['Face ID / 指纹已启用', 'Face ID / fingerprint enabled'],
  remove: ['移除', 'Remove'],
  bioRemoved: ['已移除生物识别解锁', 'Biometric unlock removed'],
  bioPossible: ['可用 Face ID / 指纹', 'Face ID / fingerprint available'],
  enableBio: ['启用', 'Enable'],
  bioEnabled: ['已启用 Face ID / 指纹解锁', 'Face ID / fingerprint unlock enabled'],
  bioFailed: ['无法启用生物识别', 'Could not enable biometrics'],
  bioNone: ['当前设备/浏览器不支持平台生物识别', 'Platform biometrics unavailable in this browser'],
  recovery: ['恢复码', 'Recovery code'],
  generate: ['生成恢复码', 'Generate recovery code'],
  verifyTitle: ['验证当前 PIN', 'Verify current PIN'],
  recoveryHelp: [
    '忘记 PIN、生物识别也不可用时，用恢复码关闭应用锁。恢复码也丢失时只能清除应用数据后重设。',
    'Use a recovery code to turn off the lock if both PIN and biometrics are unavailable. If the recovery code is also lost, you have to clear app data.',
  ],
  recoveryFailed: ['无法生成恢复码', 'Could not create a recovery code'],
  codeTitle: ['应用锁恢复码', 'App lock recovery code'],
  codeNote: [
    '恢复码只显示这一次。请抄下或存到密码管理器；它能在忘记 PIN、生物识别也不可用时关闭应用锁。',
    'This recovery code is shown once. Save it somewhere safe; it can turn off the app lock if both PIN and biometrics are unavailable.',
  ],
  copy: ['复制恢复码', 'Copy code'],
  copied: ['恢复码已复制', 'Recovery code copied'],
  copyFailed: ['复制失败，请手动抄下', 'Copy failed — write it down'],
  saved: ['我已保存', 'I saved it'],
} as const satisfies Record<string, Pair>;

const AUTO_LOCK_CHOICES: readonly [AutoLock, Pair][] = [
  ['immediate', ['切到后台就锁', 'Immediately']],
  ['1m', ['1 分钟', 'After 1 minute']],
  ['5m', ['5 分钟', 'After 5 minutes']],
  ['never', ['从不', 'Never']],
];

/** The recovery-code dialog: the code, a copy button and "I saved it". */
export async function showRecoveryCodeDialog(host: LockSettingsHost, code: string): Promise<void> {
  const doc = host.document;
  const body = doc.createElement('div');
  const note = doc.createElement('p');
  note.textContent = t(TEXT.codeNote);
  const codeLine = doc.createElement('p');
  codeLine.className = 'velk-recovery-code';
  codeLine.textContent = code;
  const copy = doc.createElement('button');
  copy.type = 'button';
  copy.className = 'modal-button';
  copy.textContent = t(TEXT.copy);
  copy.addEventListener('click', async () => {
    const write = host.writeClipboard ?? ((text: string) => doc.defaultView!.navigator.clipboard.writeText(text));
    try {
      await write(code);
      host.toast(t(TEXT.copied), { kind: 'success' });
    } catch {
      host.toast(t(TEXT.copyFailed), { kind: 'error' });
    }
  });
  body.append(note, codeLine, copy);
  await modal({ title: t(TEXT.codeTitle), body, className: 'modal-recovery-code', buttons: [{ label: t(TEXT.saved), value: true, primary: true }] }, doc);
}

/** Asks for a new PIN twice; the PIN, or null when cancelled or refused (with its toast). */
export async function askNewPin(host: LockSettingsHost): Promise<string | null> {
  const pin = await host.prompt(t(TEXT.setTitle), t(TEXT.pinLabel), '', { confirmLabel: t(TEXT.next), password: true });
  if (pin === null) return null;
  if (!isValidPin(pin)) {
    host.toast(t(TEXT.badPin), { kind: 'error' });
    return null;
  }
  const again = await host.prompt(t(TEXT.confirmTitle), t(TEXT.again), '', { confirmLabel: t(TEXT.done), password: true });
  if (again === null) return null;
  if (again !== pin) {
    host.toast(t(TEXT.mismatch), { kind: 'error' });
    return null;
  }
  return pin;
}

export function buildLockSettings(host: LockSettingsHost): HTMLElement {
  const doc = host.document;
  const lock = host.lock;
  const box = doc.createElement('div');
  box.className = 'prefs-group prefs-lock';
  const heading = doc.createElement('h3');
  heading.className = 'prefs-group-title';
  heading.textContent = t(TEXT.group);
  box.append(heading);

  const row = (label: Pair, controls: Node[], help?: Pair): HTMLElement => {
    const line = doc.createElement('div');
    line.className = 'pref-row';
    const caption = doc.createElement('div');
    caption.className = 'pref-label';
    const text = doc.createElement('span');
    text.className = 'pref-label-text';
    text.textContent = t(label);
    caption.append(text);
    if (help) {
      const tip = doc.createElement('span');
      tip.className = 'pref-tip';
      tip.textContent = '?';
      tip.title = t(help);
      tip.dataset.tip = tip.title;
      caption.append(tip);
    }
    const control = doc.createElement('div');
    control.className = 'pref-control';
    control.append(...controls);
    line.append(caption, control);
    return line;
  };
  const button = (label: Pair, run: () => unknown, className = 'pref-button'): HTMLButtonElement => {
    const b = doc.createElement('button');
    b.type = 'button';
    b.className = className;
    b.textContent = t(label);
    b.addEventListener('click', () => void run());
    return b;
  };
  const askCurrentPin = async (title: Pair): Promise<boolean | null> => {
    const pin = await host.prompt(t(title), t(TEXT.currentPin), '', { password: true });
    if (pin === null) return null;
    return lock.verifyPin(pin);
  };
  const makeRecoveryCode = async () => {
    const code = await lock.createRecoveryCode();
    if (!code) {
      host.toast(t(TEXT.recoveryFailed), { kind: 'error' });
      return;
    }
    await (host.showRecoveryCode ?? ((c: string) => showRecoveryCodeDialog(host, c)))(code);
  };

  const enabled = doc.createElement('input');
  enabled.type = 'checkbox';
  enabled.className = 'pref-switch velk-lock-enabled';
  enabled.addEventListener('change', async () => {
    if (enabled.checked) {
      const pin = await askNewPin(host);
      if (pin === null) {
        enabled.checked = false;
        return;
      }
      if (!(await lock.enable(pin))) {
        enabled.checked = false;
        host.toast(t(TEXT.enableFailed), { kind: 'error' });
        return;
      }
      host.toast(t(TEXT.on), { kind: 'success' });
      refresh();
      await makeRecoveryCode();
      refresh();
      return;
    }
    const right = await askCurrentPin(TEXT.offTitle);
    if (right !== true) {
      enabled.checked = true;
      host.toast(t(TEXT.stillOn), { kind: 'error' });
      return;
    }
    lock.disable();
    host.toast(t(TEXT.off), { kind: 'success' });
    refresh();
  });

  const autoLock = doc.createElement('select');
  autoLock.className = 'pref-select velk-lock-autolock';
  for (const [value, label] of AUTO_LOCK_CHOICES) {
    const option = doc.createElement('option');
    option.value = value;
    option.textContent = t(label);
    autoLock.append(option);
  }
  autoLock.addEventListener('change', () => lock.setAutoLock(autoLock.value as AutoLock));

  const onLaunch = doc.createElement('input');
  onLaunch.type = 'checkbox';
  onLaunch.className = 'pref-switch velk-lock-launch';
  onLaunch.addEventListener('change', () => lock.setLockOnLaunch(onLaunch.checked));

  const changePin = button(TEXT.changePin, async () => {
    const right = await askCurrentPin(TEXT.setTitle);
    if (right === null) return;
    if (!right) {
      host.toast(t(TEXT.wrongPin), { kind: 'error' });
      return;
    }
    const pin = await askNewPin(host);
    if (pin === null) return;
    if (await lock.setPin(pin)) host.toast(t(TEXT.pinUpdated), { kind: 'success' });
    else host.toast(t(TEXT.pinFailed), { kind: 'error' });
  });
  const lockNow = button(TEXT.lockNow, () => {
    host.closePreferences();
    lock.lockNow();
  });

  const bioStatus = doc.createElement('span');
  bioStatus.className = 'pref-status velk-lock-bio-status';
  const bioSlot = doc.createElement('span');

  const generate = button(TEXT.generate, async () => {
    const right = await askCurrentPin(TEXT.verifyTitle);
    if (right === null) return;
    if (!right) {
      host.toast(t(TEXT.wrongPin), { kind: 'error' });
      return;
    }
    await makeRecoveryCode();
  });

  const dependent = [
    row(TEXT.autoLock, [autoLock], TEXT.autoLockHelp),
    row(TEXT.onLaunch, [onLaunch]),
    row(TEXT.pin, [changePin, lockNow]),
    row(TEXT.biometrics, [bioStatus, bioSlot]),
    row(TEXT.recovery, [generate], TEXT.recoveryHelp),
  ];
  box.append(row(TEXT.enable, [enabled], TEXT.enableHelp), ...dependent);

  const drawBiometrics = () => {
    const status = lock.status();
    bioSlot.replaceChildren();
    if (!status.enabled) bioStatus.textContent = t(TEXT.bioOff);
    else if (status.biometricKind === 'native') bioStatus.textContent = t(TEXT.bioNative);
    else if (status.biometricKind === 'webauthn') {
      bioStatus.textContent = t(TEXT.bioOn);
      bioSlot.append(
        button(TEXT.remove, () => {
          lock.removeWebAuthn();
          host.toast(t(TEXT.bioRemoved), { kind: 'success' });
          refresh();
        }),
      );
    } else if (lock.canUseWebAuthn()) {
      bioStatus.textContent = t(TEXT.bioPossible);
      bioSlot.append(
        button(TEXT.enableBio, async () => {
          if (await lock.enableWebAuthn()) host.toast(t(TEXT.bioEnabled), { kind: 'success' });
          else host.toast(t(TEXT.bioFailed), { kind: 'error' });
          refresh();
        }),
      );
    } else bioStatus.textContent = t(TEXT.bioNone);
  };

  function refresh(): void {
    const status = lock.status();
    enabled.checked = status.enabled;
    autoLock.value = status.autoLock;
    onLaunch.checked = status.lockOnLaunch;
    for (const line of dependent) {
      line.hidden = !status.enabled;
      for (const control of line.querySelectorAll<HTMLButtonElement | HTMLInputElement | HTMLSelectElement>('button, input, select')) {
        control.disabled = !status.enabled;
      }
    }
    drawBiometrics();
  }
  refresh();
  return box;
}
