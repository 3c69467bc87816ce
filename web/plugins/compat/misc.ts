// Platform flags, scheduled tasks, secret storage and the guarded request helpers.

export interface PlatformFlags {
  desktop: boolean;
  phone: boolean;
  tablet: boolean;
  ios: boolean;
  android: boolean;
}

export function platformFor(flags: PlatformFlags, doc: Document, nav: { userAgent: string; maxTouchPoints?: number; platform?: string }) {
  const ua = nav.userAgent;
  const mobile = !flags.desktop;
  return {
    isDesktop: !mobile,
    isMobile: mobile,
    isDesktopApp: flags.desktop,
    isMobileApp: mobile && (flags.ios || flags.android),
    isIosApp: flags.ios,
    isAndroidApp: flags.android,
    isMacOS: /Mac/i.test(nav.platform ?? ua),
    isWin: /Win/i.test(nav.platform ?? ua),
    isLinux: /Linux/i.test(nav.platform ?? ua) && !flags.android,
    isSafari: /Safari/i.test(ua) && !/Chrome|Chromium/i.test(ua),
    isPhone: flags.phone,
    isTablet: flags.tablet,
    resourcePathPrefix: '',
    canExportPdf: true,
    canPopoutWindow: false,
    canStackTabs: !flags.phone,
    canSplit: !flags.phone,
    canDisplayRibbon: !flags.phone,
    canPinSidebar: !flags.phone,
    canOpenExternalFiles: flags.desktop,
    canUseSystemTrash: flags.desktop,
    supportsIndexedDb: typeof indexedDB !== 'undefined',
    get mobileSoftKeyboardVisible() {
      return doc.documentElement.classList.contains('keyboard-open') || doc.body?.classList.contains('keyboard-open') === true;
    },
    hasPhysicalKeyboard: (nav.maxTouchPoints ?? 0) === 0,
    hasHaptics: false,
  };
}

export class Tasks {
  private readonly timers = new Map<string, { id: ReturnType<typeof setTimeout>; repeat: boolean }>();
  add(id: string, fn: () => unknown, ms = 0, repeat = false): void {
    this.cancel(id);
    const timer = repeat ? setInterval(fn, ms) : setTimeout(() => {
      this.timers.delete(id);
      fn();
    }, ms);
    this.timers.set(id, { id: timer, repeat });
  }
  cancel(id: string): void {
    const timer = this.timers.get(id);
    if (!timer) return;
    if (timer.repeat) clearInterval(timer.id);
    else clearTimeout(timer.id);
    this.timers.delete(id);
  }
  cancelAll(): void {
    for (const id of [...this.timers.keys()]) this.cancel(id);
  }
  has(id: string): boolean {
    return this.timers.has(id);
  }
}

/** Where secret values live: the keyring on the desktop, else a key-value store. */
export interface SecretBackend {
  get(name: string): Promise<string | null>;
  set(name: string, value: string): Promise<void>;
  delete(name: string): Promise<void>;
}

export class SecretStorage {
  private readonly cache = new Map<string, string | null>();
  constructor(private readonly backend: SecretBackend | null = null) {}
  async getSecret(name: string): Promise<string | null> {
    if (this.cache.has(name)) return this.cache.get(name) ?? null;
    const value = (await this.backend?.get(name)) ?? null;
    this.cache.set(name, value);
    return value;
  }
  async setSecret(name: string, value: string): Promise<void> {
    this.cache.set(name, value);
    await this.backend?.set(name, value);
  }
  async deleteSecret(name: string): Promise<void> {
    this.cache.delete(name);
    await this.backend?.delete(name);
  }
  async listSecrets(): Promise<string[]> {
    return [...this.cache.keys()];
  }
}

/** A key-value store as a secret backend, under `secret:<name>`. */
export function kvSecrets(kv: { get(key: string): Promise<unknown>; set(key: string, value: unknown): Promise<void>; delete(key: string): Promise<void> }): SecretBackend {
  return {
    get: async (name) => {
      const value = await kv.get(`secret:${name}`);
      return typeof value === 'string' ? value : null;
    },
    set: (name, value) => kv.set(`secret:${name}`, value),
    delete: (name) => kv.delete(`secret:${name}`),
  };
}

export class SecretComponent {
  readonly inputEl: HTMLInputElement;
  constructor(containerEl: HTMLElement, storage: SecretStorage | null = null, name = '') {
    this.inputEl = document.createElement('input');
    this.inputEl.type = 'password';
    containerEl.append(this.inputEl);
    if (storage && name) {
      void storage.getSecret(name).then((v) => {
        if (v !== null) this.inputEl.value = v;
      });
      this.inputEl.addEventListener('change', () => void storage.setSecret(name, this.inputEl.value));
    }
  }
}

// ---- requests ----

export interface RawResponse { status: number; headers: Record<string, string>; body: string; bytes?: Uint8Array }
export type RequestFn = (url: string, init: { method?: string; headers?: Record<string, string>; body?: string | Uint8Array; responseType?: 'text' | 'bytes' }) => Promise<RawResponse>;

export interface RequestUrlParam { url: string; method?: string; contentType?: string; body?: string | ArrayBuffer; headers?: Record<string, string>; throw?: boolean }

function requestInit(param: RequestUrlParam) {
  const headers = { ...(param.headers ?? {}) };
  if (param.contentType && !Object.keys(headers).some((k) => k.toLowerCase() === 'content-type')) headers['Content-Type'] = param.contentType;
  const body = param.body instanceof ArrayBuffer ? new Uint8Array(param.body) : param.body;
  return { method: param.method ?? 'GET', headers, ...(body !== undefined ? { body } : {}), responseType: 'bytes' as const };
}

export function defineRequests(send: RequestFn) {
  async function requestUrl(input: string | RequestUrlParam) {
    const param = typeof input === 'string' ? { url: input } : input;
    const answer = await send(param.url, requestInit(param));
    const bytes = answer.bytes ?? new TextEncoder().encode(answer.body);
    const text = new TextDecoder().decode(bytes);
    if (param.throw === true && (answer.status < 200 || answer.status >= 300)) throw new Error(`Request failed, status ${answer.status}`);
    let json: unknown = null;
    try {
      json = JSON.parse(text);
    } catch {
      json = null;
    }
    const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    return { status: answer.status, headers: answer.headers, text, json, arrayBuffer: () => buffer };
  }
  async function request(input: string | RequestUrlParam): Promise<string> {
    const param = typeof input === 'string' ? { url: input } : input;
    const answer = await requestUrl({ ...param, throw: false });
    if (param.throw && (answer.status < 200 || answer.status >= 300)) throw new Error(`Request failed, status ${answer.status}`);
    return answer.text;
  }
  return { requestUrl, request };
}
