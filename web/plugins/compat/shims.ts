// Globals such plugins expect, installed before the first one starts: the application
// object, a browser-like `process`, `i18next`, the active window and document, an imitation
// of the legacy editor library, `moment`, and the small element helpers they build DOM with.

type Globals = Record<string, unknown>;

function processShim() {
  return {
    env: { NODE_ENV: 'production' },
    platform: 'browser',
    versions: { node: '18.0.0' },
    version: 'v18.0.0',
    argv: [],
    nextTick: (fn: (...args: unknown[]) => unknown, ...args: unknown[]) => void setTimeout(() => fn(...args), 0),
    cwd: () => '/',
    on: () => {},
    once: () => {},
    off: () => {},
    emit: () => false,
    removeListener: () => {},
  };
}

function codeMirrorShim(commandIds: () => string[]) {
  const modes: Record<string, unknown> = {};
  const mimeModes: Record<string, unknown> = {};
  const commands: Record<string, unknown> = {};
  const shim = {
    version: '5.65.16',
    modes,
    mimeModes,
    defineMode: (name: string, factory: unknown) => {
      modes[name] = factory;
    },
    defineMIME: (mime: string, spec: unknown) => {
      mimeModes[mime] = spec;
    },
    getMode: (_config: unknown, name: string) => modes[name] ?? null,
    Pos: (line: number, ch = 0) => ({ line, ch }),
    get commands() {
      for (const id of commandIds()) commands[id] ??= () => {};
      return commands;
    },
    defineExtension: () => {},
    defineOption: () => {},
    registerHelper: () => {},
    on: () => {},
    off: () => {},
  };
  return shim;
}

type ElOptions = { cls?: string | string[]; text?: string; attr?: Record<string, string | number | boolean | null>; title?: string; type?: string; value?: string; placeholder?: string; href?: string };

function applyOptions(el: HTMLElement, options?: ElOptions | string): void {
  if (!options) return;
  const o: ElOptions = typeof options === 'string' ? { cls: options } : options;
  if (o.cls) el.classList.add(...(Array.isArray(o.cls) ? o.cls : o.cls.split(/\s+/)).filter(Boolean));
  if (o.text !== undefined) el.textContent = o.text;
  if (o.title !== undefined) el.title = o.title;
  for (const key of ['type', 'value', 'placeholder', 'href'] as const) if (o[key] !== undefined) el.setAttribute(key, String(o[key]));
  for (const [k, v] of Object.entries(o.attr ?? {})) {
    if (v === null || v === false) el.removeAttribute(k);
    else el.setAttribute(k, String(v));
  }
}

/** The element helpers (`createEl`, `createDiv`, `empty`, `setText`, `addClass`…) on the DOM prototypes. */
export function installElementHelpers(win: Window & typeof globalThis): void {
  const proto = win.Node.prototype as unknown as Record<string, unknown>;
  if (typeof proto.createEl === 'function') return;
  const define = (target: object, name: string, fn: unknown) =>
    Object.defineProperty(target, name, { value: fn, configurable: true, writable: true, enumerable: false });
  function createEl(this: Node, tag: string, options?: ElOptions | string, callback?: (el: HTMLElement) => unknown): HTMLElement {
    const doc = this.ownerDocument ?? (this as Document);
    const el = doc.createElement(tag);
    applyOptions(el, options);
    this.appendChild(el);
    callback?.(el);
    return el;
  }
  define(proto, 'createEl', createEl);
  define(proto, 'createDiv', function (this: Node, options?: ElOptions | string, cb?: (el: HTMLElement) => unknown) { return createEl.call(this, 'div', options, cb); });
  define(proto, 'createSpan', function (this: Node, options?: ElOptions | string, cb?: (el: HTMLElement) => unknown) { return createEl.call(this, 'span', options, cb); });
  define(proto, 'empty', function (this: Node) { while (this.firstChild) this.removeChild(this.firstChild); });
  define(proto, 'detach', function (this: Node) { this.parentNode?.removeChild(this); });
  define(proto, 'setText', function (this: Node, text: string) { this.textContent = text; });
  define(proto, 'appendText', function (this: Node, text: string) { this.appendChild((this.ownerDocument ?? (this as Document)).createTextNode(text)); });
  const el = win.Element.prototype as unknown as Record<string, unknown>;
  define(el, 'addClass', function (this: Element, ...cls: string[]) { this.classList.add(...cls); });
  define(el, 'removeClass', function (this: Element, ...cls: string[]) { this.classList.remove(...cls); });
  define(el, 'toggleClass', function (this: Element, cls: string, on: boolean) { this.classList.toggle(cls, on); });
  define(el, 'hasClass', function (this: Element, cls: string) { return this.classList.contains(cls); });
  define(el, 'setAttr', function (this: Element, name: string, value: string | null) { if (value === null) this.removeAttribute(name); else this.setAttribute(name, String(value)); });
  define(el, 'getText', function (this: Element) { return this.textContent ?? ''; });
  const html = win.HTMLElement.prototype as unknown as Record<string, unknown>;
  define(html, 'show', function (this: HTMLElement) { this.style.display = ''; });
  define(html, 'hide', function (this: HTMLElement) { this.style.display = 'none'; });
  define(html, 'toggle', function (this: HTMLElement, show: boolean) { this.style.display = show ? '' : 'none'; });
  define(html, 'isShown', function (this: HTMLElement) { return this.style.display !== 'none'; });
  const frag = win.DocumentFragment.prototype as unknown as Record<string, unknown>;
  void frag;
  const g = win as unknown as Globals;
  g.createEl ??= (tag: string, options?: ElOptions | string) => { const e = win.document.createElement(tag); applyOptions(e, options); return e; };
  g.createDiv ??= (options?: ElOptions | string) => (g.createEl as (t: string, o?: unknown) => HTMLElement)('div', options);
  g.createSpan ??= (options?: ElOptions | string) => (g.createEl as (t: string, o?: unknown) => HTMLElement)('span', options);
  g.createFragment ??= (cb?: (f: DocumentFragment) => unknown) => { const f = win.document.createDocumentFragment(); cb?.(f); return f; };
}

/** Installs the globals once; `moment` is loaded by the caller before the first plugin starts. */
export function installGlobals(win: Window & typeof globalThis, app: unknown, commandIds: () => string[]): void {
  const g = win as unknown as Globals;
  g.app = app;
  g.process ??= processShim();
  g.i18next ??= { t: (key: string) => key, language: 'en', on: () => {}, off: () => {} };
  g.activeWindow = win;
  g.activeDocument = win.document;
  g.CodeMirror ??= codeMirrorShim(commandIds);
  installElementHelpers(win);
}

/** A proxy that logs reads of missing members while `window.__obsidianTrace` is set. */
export function traced<T extends object>(win: { __obsidianTrace?: unknown }, target: T, tag: string): T {
  return new Proxy(target, {
    get(obj, key, receiver) {
      if (win.__obsidianTrace && typeof key === 'string' && !(key in obj)) console.warn(tag, key);
      return Reflect.get(obj, key, receiver);
    },
  });
}
