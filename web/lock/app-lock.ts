// The app lock: a PIN screen over the whole interface, at launch, after time in the
// background or on request. Only a salted PBKDF2 key of the PIN and of the one-time
// recovery code is stored. Wrong attempts are slowed down by a growing wait.
import { uiText } from '../i18n/texts';
import { Fingerprint } from 'lucide';
import { icon, registerIcons } from '../ui/icons';
import './lock.css';
import {
  AUTO_LOCK_MS,
  AUTO_LOCK_VALUES,
  PIN_ITERATIONS,
  LOCK_STORAGE_KEY,
  constantTimeEqual,
  defaultLockRecord,
  deriveKey,
  fromBase64,
  isValidPin,
  isWellFormedRecoveryCode,
  normalizeRecoveryCode,
  parseLockRecord,
  recoveryCodeFromBytes,
  toBase64,
  waitAfterFailures,
  type AutoLock,
  type LockRecord,
} from './record';
import { el } from '../ui/dom';

export const LOCK_STATE_EVENT = 'velk:lock-state';
export const LOCK_CHANGED_EVENT = 'velk:lock-changed';
const BRIDGE_TIMEOUT_MS = 60_000;

registerIcons({ fingerprint: Fingerprint });

type BridgeResult = 'ok' | 'error' | 'cancel';

/** The Android host's biometric bridge (`window.VelkLock`). */
export interface NativeLockBridge {
  authenticate(): void;
  available(): string;
}

export interface LockStatus {
  enabled: boolean;
  hasPin: boolean;
  locked: boolean;
  autoLock: AutoLock;
  lockOnLaunch: boolean;
  biometric: boolean;
  biometricKind: 'native' | 'webauthn' | null;
  recovery: boolean;
  retryInMs: number;
}

export interface AppLockOptions {
  document?: Document;
  storage?: Pick<Storage, 'getItem' | 'setItem'> | null;
  crypto?: Crypto;
  /** The application root made inert while locked (the element with id `app`). */
  root?: () => HTMLElement | null;
  toast?(message: string, options?: { kind?: 'info' | 'success' | 'error'; timeout?: number }): void;
  now?(): number;
}

type LockWindow = Window & {
  VelkLock?: NativeLockBridge;
  __velkLockResult?: (result: BridgeResult) => void;
  PublicKeyCredential?: { isUserVerifyingPlatformAuthenticatorAvailable?(): Promise<boolean> };
};

function lockText(key: string, english: string, n?: number): string {
  const value = uiText(key, english);
  return n === undefined ? value : value.replace('{n}', String(n));
}

export class AppLock {
  record: LockRecord;
  failures = 0;
  blockedUntil = 0;
  busy = false;
  hiddenAt: number | null = null;
  readonly nativeBiometric: boolean;
  private overlay: HTMLElement | null = null;
  private card: HTMLElement | null = null;
  private pinField: HTMLInputElement | null = null;
  private submitButton: HTMLButtonElement | null = null;
  private errorLine: HTMLElement | null = null;
  private stopViewport: (() => void) | null = null;
  private webauthnSupported = false;
  private readonly doc: Document;
  private readonly storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  private readonly crypto: Crypto | undefined;
  private readonly now: () => number;
  private readonly blockKeys = (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === 'Tab') return;
    event.stopPropagation();
  };

  constructor(private readonly options: AppLockOptions = {}) {
    this.doc = options.document ?? document;
    this.storage = options.storage === undefined ? safeLocalStorage(this.doc) : options.storage;
    this.crypto = options.crypto ?? globalThis.crypto;
    this.now = options.now ?? (() => Date.now());
    this.record = this.load();
    this.nativeBiometric = this.bridge() !== null;
    this.doc.addEventListener('visibilitychange', () => this.onVisibility());
    void this.probeWebAuthn();
  }

  private get win(): LockWindow | null {
    return this.doc.defaultView as LockWindow | null;
  }

  private bridge(): NativeLockBridge | null {
    const bridge = this.win?.VelkLock;
    if (!bridge || typeof bridge.authenticate !== 'function' || typeof bridge.available !== 'function') return null;
    try {
      return bridge.available() === 'biometric' ? bridge : null;
    } catch {
      return null;
    }
  }

  private load(): LockRecord {
    try {
      return parseLockRecord(this.storage?.getItem(LOCK_STORAGE_KEY));
    } catch {
      return defaultLockRecord();
    }
  }

  private save(): void {
    try {
      this.storage?.setItem(LOCK_STORAGE_KEY, JSON.stringify(this.record));
    } catch {
      // The lock keeps working for this page.
    }
  }

  // ---- State ------------------------------------------------------------------------

  mount(): void {
    if (this.record.enabled && this.record.lockOnLaunch && this.record.hash) this.showOverlay();
  }

  /** The start may have rebuilt the application root: make it inert again while locked. */
  syncAfterStart(): void {
    if (this.locked()) this.setInert(true);
  }

  locked(): boolean {
    return this.overlay !== null;
  }

  canLock(): boolean {
    return this.record.enabled && this.record.hash !== '';
  }

  status(): LockStatus {
    const webauthn = this.record.webauthnId !== '';
    return {
      enabled: this.record.enabled,
      hasPin: this.record.hash !== '',
      locked: this.locked(),
      autoLock: this.record.autoLock,
      lockOnLaunch: this.record.lockOnLaunch,
      biometric: this.nativeBiometric || webauthn,
      biometricKind: this.nativeBiometric ? 'native' : webauthn ? 'webauthn' : null,
      recovery: this.record.recoveryHash !== '',
      retryInMs: Math.max(0, this.blockedUntil - this.now()),
    };
  }

  lockNow(): void {
    if (this.record.enabled && !this.locked()) this.showOverlay();
  }

  setAutoLock(value: AutoLock): void {
    if (!AUTO_LOCK_VALUES.includes(value)) return;
    this.record.autoLock = value;
    this.save();
  }

  setLockOnLaunch(value: boolean): void {
    this.record.lockOnLaunch = value === true;
    this.save();
  }

  // ---- PIN and recovery code --------------------------------------------------------

  private randomBytes(n: number): Uint8Array | null {
    if (!this.crypto?.getRandomValues) return null;
    return this.crypto.getRandomValues(new Uint8Array(n));
  }

  async setPin(pin: string): Promise<boolean> {
    if (!isValidPin(pin)) return false;
    const salt = this.randomBytes(16);
    if (!salt) return false;
    const hash = await deriveKey(pin, salt, PIN_ITERATIONS, this.crypto?.subtle);
    if (!hash) return false;
    this.record.salt = toBase64(salt);
    this.record.hash = hash;
    this.record.iterations = PIN_ITERATIONS;
    this.save();
    return true;
  }

  async enable(pin: string): Promise<boolean> {
    if (!(await this.setPin(pin))) return false;
    this.record.enabled = true;
    this.save();
    return true;
  }

  disable(): void {
    Object.assign(this.record, { enabled: false, salt: '', hash: '', recoverySalt: '', recoveryHash: '', webauthnId: '' });
    this.save();
    this.hideOverlay();
  }

  async verifyPin(pin: string): Promise<boolean> {
    return this.verify(pin, this.record.salt, this.record.hash, this.record.iterations);
  }

  private async verify(secret: string, salt64: string, hash: string, iterations: number): Promise<boolean> {
    if (!hash) return false;
    const salt = fromBase64(salt64);
    if (!salt) return false;
    const derived = await deriveKey(secret, salt, iterations, this.crypto?.subtle);
    return derived !== null && constantTimeEqual(derived, hash);
  }

  async createRecoveryCode(): Promise<string | null> {
    if (!this.record.enabled) return null;
    const bytes = this.randomBytes(12);
    const salt = this.randomBytes(16);
    if (!bytes || !salt) return null;
    const code = recoveryCodeFromBytes(bytes);
    const hash = await deriveKey(normalizeRecoveryCode(code), salt, PIN_ITERATIONS, this.crypto?.subtle);
    if (!hash) return null;
    this.record.recoverySalt = toBase64(salt);
    this.record.recoveryHash = hash;
    this.record.recoveryIterations = PIN_ITERATIONS;
    this.save();
    return code;
  }

  async verifyRecovery(code: string): Promise<boolean> {
    if (!this.record.recoveryHash || !isWellFormedRecoveryCode(code)) return false;
    return this.verify(normalizeRecoveryCode(code), this.record.recoverySalt, this.record.recoveryHash, this.record.recoveryIterations);
  }

  private blockedSeconds(): number {
    const left = this.blockedUntil - this.now();
    return left > 0 ? Math.ceil(left / 1000) : 0;
  }

  private succeed(): void {
    this.failures = 0;
    this.blockedUntil = 0;
  }

  /** Counts a failure; shows the wait when there is one, else `otherwise`. */
  private fail(otherwise: string): void {
    this.failures += 1;
    const wait = waitAfterFailures(this.failures);
    if (wait > 0) {
      this.blockedUntil = this.now() + wait;
      this.showError(lockText('lock.wait', 'Too many attempts. Wait {n}s.', Math.ceil(wait / 1000)));
    } else {
      this.showError(otherwise);
    }
  }

  async unlock(pin: string): Promise<boolean> {
    if (!this.record.enabled) return true;
    const seconds = this.blockedSeconds();
    if (seconds > 0) {
      this.showError(lockText('lock.wait', 'Too many attempts. Wait {n}s.', seconds));
      return false;
    }
    if (this.busy) return false;
    this.busy = true;
    this.setFormDisabled(true);
    let ok = false;
    try {
      ok = await this.verifyPin(pin);
    } finally {
      this.busy = false;
      this.setFormDisabled(false);
    }
    if (ok) {
      this.succeed();
      this.hideOverlay();
      return true;
    }
    this.fail(lockText('lock.wrong', 'Wrong PIN.'));
    this.pinField?.select();
    return false;
  }

  async recoverWithCode(code: string): Promise<boolean> {
    const seconds = this.blockedSeconds();
    if (seconds > 0) {
      this.showError(lockText('lock.wait', 'Too many attempts. Wait {n}s.', seconds));
      return false;
    }
    if (await this.verifyRecovery(code)) {
      this.succeed();
      this.disable();
      this.options.toast?.(lockText('lock.recovered', 'App lock turned off. Set a new PIN.'), { kind: 'success', timeout: 6000 });
      return true;
    }
    this.fail(lockText('lock.recoveryWrong', 'Wrong recovery code.'));
    return false;
  }

  // ---- Biometrics -------------------------------------------------------------------

  private async probeWebAuthn(): Promise<void> {
    const probe = this.win?.PublicKeyCredential?.isUserVerifyingPlatformAuthenticatorAvailable;
    if (this.nativeBiometric || !this.win?.isSecureContext || typeof probe !== 'function') return;
    try {
      this.webauthnSupported = (await probe.call(this.win.PublicKeyCredential)) === true;
    } catch {
      this.webauthnSupported = false;
    }
  }

  canUseWebAuthn(): boolean {
    return !this.nativeBiometric && this.win?.isSecureContext === true && this.credentials() !== null && this.webauthnSupported;
  }

  private credentials(): CredentialsContainer | null {
    const nav = this.win?.navigator;
    return nav?.credentials && typeof nav.credentials.create === 'function' && this.win?.PublicKeyCredential ? nav.credentials : null;
  }

  async enableWebAuthn(): Promise<boolean> {
    if (this.nativeBiometric || this.record.webauthnId) return this.status().biometric;
    const credentials = this.credentials();
    const challenge = this.randomBytes(32);
    const userId = this.randomBytes(16);
    if (!this.canUseWebAuthn() || !credentials || !challenge || !userId) return false;
    try {
      const credential = (await credentials.create({
        publicKey: {
          challenge: challenge as BufferSource,
          rp: { name: 'Velk' },
          user: { id: userId as BufferSource, name: 'velk-lock', displayName: 'Velk app lock' },
          pubKeyCredParams: [
            { type: 'public-key', alg: -7 },
            { type: 'public-key', alg: -257 },
          ],
          authenticatorSelection: { authenticatorAttachment: 'platform', userVerification: 'required', residentKey: 'discouraged' },
          timeout: 60_000,
          attestation: 'none',
        },
      })) as PublicKeyCredential | null;
      if (!credential) return false;
      this.record.webauthnId = toBase64(new Uint8Array(credential.rawId));
      this.save();
      this.win?.dispatchEvent(new Event(LOCK_CHANGED_EVENT));
      return true;
    } catch {
      return false;
    }
  }

  removeWebAuthn(): void {
    this.record.webauthnId = '';
    this.save();
    this.win?.dispatchEvent(new Event(LOCK_CHANGED_EVENT));
  }

  async biometricUnlock(): Promise<void> {
    const seconds = this.blockedSeconds();
    if (seconds > 0) {
      this.showError(lockText('lock.wait', 'Too many attempts. Wait {n}s.', seconds));
      return;
    }
    const bridge = this.nativeBiometric ? this.bridge() : null;
    if (bridge) return this.bridgeUnlock(bridge);
    const credentials = this.credentials();
    const id = fromBase64(this.record.webauthnId);
    const challenge = this.randomBytes(32);
    if (!credentials || !id || !challenge) {
      this.showError(lockText('lock.bioUnavailable', 'Biometrics are not available in this browser. Use the PIN.'));
      return;
    }
    try {
      const answer = await credentials.get({
        publicKey: {
          challenge: challenge as BufferSource,
          timeout: 60_000,
          allowCredentials: [{ type: 'public-key', id: id as BufferSource }],
          userVerification: 'required',
        },
      });
      if (!answer) {
        this.showError(lockText('lock.bioCancelled', 'Biometric unlock cancelled. Use the PIN.'));
        return;
      }
      this.succeed();
      this.hideOverlay();
    } catch (error) {
      if (error instanceof Error && error.name === 'NotAllowedError') {
        this.showError(lockText('lock.bioCancelled', 'Biometric unlock cancelled. Use the PIN.'));
        return;
      }
      this.showError(lockText('lock.bioError', 'Fingerprint unlock failed.'));
      this.pinField?.focus();
    }
  }

  private bridgeUnlock(bridge: NativeLockBridge): Promise<void> {
    const win = this.win;
    return new Promise<void>((resolve) => {
      let done = false;
      const finish = (result: BridgeResult) => {
        if (done) return;
        done = true;
        clearTimeout(timer);
        if (win?.__velkLockResult === finish) delete win.__velkLockResult;
        if (result === 'ok') {
          this.succeed();
          this.hideOverlay();
        } else if (result === 'error') {
          this.showError(lockText('lock.bioError', 'Fingerprint unlock failed.'));
          this.pinField?.focus();
        }
        resolve();
      };
      const timer = setTimeout(() => finish('cancel'), BRIDGE_TIMEOUT_MS);
      if (win) win.__velkLockResult = finish;
      try {
        bridge.authenticate();
      } catch {
        finish('error');
      }
    });
  }

  // ---- Auto-lock --------------------------------------------------------------------

  private onVisibility(): void {
    if (this.doc.visibilityState === 'hidden') {
      this.hiddenAt = this.now();
      return;
    }
    const since = this.hiddenAt;
    this.hiddenAt = null;
    if (since === null || !this.record.enabled) return;
    const threshold = AUTO_LOCK_MS[this.record.autoLock];
    if (threshold !== null && this.now() - since >= threshold) this.lockNow();
  }

  // ---- The lock screen --------------------------------------------------------------

  private appRoot(): HTMLElement | null {
    return this.options.root?.() ?? this.doc.getElementById('app');
  }

  private setInert(inert: boolean): void {
    const root = this.appRoot();
    if (!root) return;
    if (inert) {
      root.setAttribute('inert', '');
      root.setAttribute('aria-hidden', 'true');
    } else {
      root.removeAttribute('inert');
      root.removeAttribute('aria-hidden');
    }
  }

  private showOverlay(): void {
    if (this.overlay) return;
    const doc = this.doc;
    this.win?.dispatchEvent(new CustomEvent(LOCK_STATE_EVENT, { detail: { locked: true } }));
    const status = this.status();
    const layer = el(this.doc, 'div', 'velk-lock');
    layer.setAttribute('role', 'dialog');
    layer.setAttribute('aria-modal', 'true');
    const card = el(this.doc, 'div', 'velk-lock-card');
    const title = el(this.doc, 'h2', 'velk-lock-title', lockText('lock.title', 'Velk is locked'));
    title.id = 'velk-lock-title';
    layer.setAttribute('aria-labelledby', title.id);
    const sub = el(this.doc, 
      'p',
      'velk-lock-sub',
      status.biometric
        ? lockText('lock.subtitleBio', 'Unlock with Face ID / fingerprint, or enter the PIN.')
        : lockText('lock.subtitle', 'Enter the PIN to continue'),
    );
    card.append(title, sub);
    let bioButton: HTMLButtonElement | null = null;
    if (status.biometric) {
      bioButton = el(this.doc, 'button', 'velk-lock-button is-bio');
      bioButton.type = 'button';
      bioButton.append(
        icon('fingerprint', 18),
        el(this.doc, 
          'span',
          undefined,
          status.biometricKind === 'native'
            ? lockText('lock.useBiometric', 'Unlock with fingerprint')
            : lockText('lock.useBiometricPlatform', 'Unlock with Face ID / fingerprint'),
        ),
      );
      bioButton.addEventListener('click', () => void this.biometricUnlock());
      card.append(bioButton);
    }
    const form = el(this.doc, 'form', 'velk-lock-form');
    const pin = el(this.doc, 'input', 'velk-lock-pin');
    pin.type = 'password';
    pin.inputMode = 'numeric';
    pin.pattern = '[0-9]*';
    pin.autocomplete = 'off';
    pin.maxLength = 6;
    pin.placeholder = '••••';
    pin.setAttribute('aria-label', lockText('lock.pinLabel', 'PIN'));
    const submit = el(this.doc, 'button', 'velk-lock-button is-primary', lockText('lock.unlock', 'Unlock'));
    submit.type = 'submit';
    form.append(pin, submit);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      void this.unlock(pin.value);
    });
    const error = el(this.doc, 'p', 'velk-lock-error');
    error.setAttribute('aria-live', 'polite');
    const hint = el(this.doc, 'p', 'velk-lock-hint', lockText('lock.hint', 'Interface lock only; documents are not encrypted. If the recovery code is lost too, only clearing the app data helps.'));
    card.append(form, error, hint, this.recoverySection(status.recovery));
    layer.append(card);
    layer.addEventListener('animationend', () => card.classList.remove('is-shaking'));
    this.overlay = layer;
    this.card = card;
    this.pinField = pin;
    this.submitButton = submit;
    this.errorLine = error;
    this.win?.addEventListener('keydown', this.blockKeys, true);
    // A dialog closing behind the lock hands the focus back to where it was: keep it here.
    doc.addEventListener('focusin', this.keepFocus, true);
    doc.body.append(layer);
    this.setInert(true);
    this.followViewport(layer);
    const narrow = (this.win?.innerWidth ?? 1024) <= 760;
    const coarse = this.win?.matchMedia?.('(pointer: coarse)').matches === true;
    if (bioButton && (coarse || narrow)) bioButton.focus();
    else pin.focus();
    if (status.biometricKind === 'native') setTimeout(() => void this.biometricUnlock(), 220);
  }

  private recoverySection(hasRecovery: boolean): HTMLElement {
    const details = el(this.doc, 'details', 'velk-lock-recovery');
    details.append(el(this.doc, 'summary', undefined, lockText('lock.recoveryTitle', 'Forgot the PIN? Use the recovery code')));
    if (!hasRecovery) {
      details.append(el(this.doc, 'p', 'velk-lock-note', lockText('lock.noRecovery', 'This app lock has no recovery code. Without the PIN and biometrics, only clearing the app data helps.')));
      return details;
    }
    details.append(el(this.doc, 'p', 'velk-lock-note', lockText('lock.recoveryHint', 'Enter the recovery code saved when the lock was turned on. It turns the app lock off; documents are not touched.')));
    const form = el(this.doc, 'form', 'velk-lock-recovery-form');
    const input = el(this.doc, 'input', 'velk-lock-recovery-input');
    input.type = 'text';
    input.autocomplete = 'off';
    input.spellcheck = false;
    input.placeholder = 'XXXX-XXXX-XXXX';
    input.setAttribute('aria-label', lockText('lock.recoveryCode', 'Recovery code'));
    const button = el(this.doc, 'button', 'velk-lock-button', lockText('lock.recover', 'Unlock with recovery code'));
    button.type = 'submit';
    form.append(input, button);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      void this.recoverWithCode(input.value);
    });
    details.append(form);
    return details;
  }

  private followViewport(layer: HTMLElement): void {
    const viewport = this.win?.visualViewport;
    if (!viewport) return;
    const place = () => {
      layer.style.top = `${viewport.offsetTop}px`;
      layer.style.left = `${viewport.offsetLeft}px`;
      layer.style.width = `${viewport.width}px`;
      layer.style.height = `${viewport.height}px`;
    };
    place();
    viewport.addEventListener('resize', place);
    viewport.addEventListener('scroll', place);
    this.win?.addEventListener('orientationchange', place);
    this.stopViewport = () => {
      viewport.removeEventListener('resize', place);
      viewport.removeEventListener('scroll', place);
      this.win?.removeEventListener('orientationchange', place);
    };
  }

  private readonly keepFocus = (event: FocusEvent): void => {
    const overlay = this.overlay;
    if (!overlay || (event.target instanceof Node && overlay.contains(event.target))) return;
    this.pinField?.focus();
  };

  private hideOverlay(): void {
    if (!this.overlay) return;
    this.doc.removeEventListener('focusin', this.keepFocus, true);
    this.win?.dispatchEvent(new CustomEvent(LOCK_STATE_EVENT, { detail: { locked: false } }));
    this.stopViewport?.();
    this.stopViewport = null;
    this.win?.removeEventListener('keydown', this.blockKeys, true);
    this.overlay.remove();
    this.overlay = this.card = this.pinField = this.submitButton = this.errorLine = null;
    this.setInert(false);
  }

  private setFormDisabled(disabled: boolean): void {
    if (this.pinField) this.pinField.disabled = disabled;
    if (this.submitButton) this.submitButton.disabled = disabled;
  }

  private showError(message: string): void {
    if (!this.errorLine) return;
    this.errorLine.textContent = message;
    const card = this.card;
    if (!card) return;
    card.classList.remove('is-shaking');
    void card.offsetWidth;
    card.classList.add('is-shaking');
  }

  /** The error line's text (empty while unlocked). */
  get errorText(): string {
    return this.errorLine?.textContent ?? '';
  }
}

function safeLocalStorage(doc: Document): Storage | null {
  try {
    return doc.defaultView?.localStorage ?? null;
  } catch {
    return null;
  }
}
