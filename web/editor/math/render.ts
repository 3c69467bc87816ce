// Formula rendering for the page: one queue for TeX, one for AsciiMath and
// MathML, each rendering one request at a time in request order, with caches
// of sanitised SVG (`D`/`I` + source keys) and maps of known failures.

import DOMPurify from 'dompurify';
import { pairText } from '../../i18n/texts';

type Engine = typeof import('./engine');

let enginePromise: Promise<Engine> | null = null;

/** The math engine, imported once on first use (a failed import is retried next time). */
export function loadMathEngine(): Promise<Engine> {
  enginePromise ??= import('./engine').catch((error: unknown) => {
    enginePromise = null;
    throw error;
  });
  return enginePromise;
}

export const cacheLimit = 2000;

/** A cache of rendered markup with its map of failures. */
export class FormulaCache {
  readonly rendered = new Map<string, string>();
  readonly failed = new Map<string, string>();

  store(key: string, markup: string): void {
    if (this.rendered.size > cacheLimit) this.rendered.clear();
    this.rendered.set(key, markup);
  }

  clear(): void {
    this.rendered.clear();
    this.failed.clear();
  }
}

export const formulaCache = new FormulaCache();
export const fenceCache = new FormulaCache();

export function formulaKey(tex: string, display: boolean): string {
  return (display ? 'D' : 'I') + tex;
}

export function fenceKey(kind: 'asciimath' | 'mathml', source: string, display: boolean): string {
  return `${kind}:${display ? 'D' : 'I'}${source}`;
}

/** The sanitised content of a fragment made from `<div>markup</div>`. */
function unwrapFragment(fragment: DocumentFragment): HTMLElement {
  const wrapper = document.createElement('div');
  wrapper.append(fragment);
  const only = wrapper.firstElementChild;
  return wrapper.children.length === 1 && only instanceof HTMLElement && only.tagName === 'DIV' ? only : wrapper;
}

const safeLinkRe = /^(?:https?:|mailto:|#)/i;

/**
 * Formula markup cleaned with the SVG, SVG-filter and HTML profiles; links
 * (`\\href`) keep only web, mail and in-page targets.
 */
export function sanitizeFormula(markup: string): string {
  const fragment = DOMPurify.sanitize(`<div>${markup}</div>`, {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    ADD_TAGS: ['mjx-container'],
    ADD_ATTR: ['display', 'jax', 'justify'],
    RETURN_DOM_FRAGMENT: true,
  }) as DocumentFragment;
  const holder = unwrapFragment(fragment);
  for (const link of holder.querySelectorAll('a')) {
    for (const name of ['href', 'xlink:href']) {
      const value = link.getAttribute(name);
      if (value !== null && !safeLinkRe.test(value.trim())) link.removeAttribute(name);
    }
  }
  return holder.innerHTML;
}

/** Runs tasks one at a time in request order; a failed task does not stop the chain. */
export class SerialQueue {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(task: () => Promise<T>): Promise<T> {
    const result = this.tail.then(task, task);
    this.tail = result.catch(() => undefined);
    return result;
  }
}

/** Formulas longer than this are shown as their source with a notice: typesetting them would stall the page for seconds. */
export const MAX_TYPESET_CHARS = 10_000;

/** Refuses a formula over the size bound. */
export class FormulaTooLargeError extends Error {
  constructor() {
    super(pairText(`公式过长（超过 ${MAX_TYPESET_CHARS} 个字符），显示源码`, `Formula too long to typeset (over ${MAX_TYPESET_CHARS} characters); its source is shown`));
    this.name = 'FormulaTooLargeError';
  }
}

/** A pause in typing this long lets queued formulas be typeset. */
export const TYPING_QUIET_MS = 300;
let lastTyping = -Infinity;
/** Typesetting yields to the page at least this often. */
const SLICE_MS = 40;
let sliceStart = -Infinity;
let typingWatched = false;

function watchTyping(): void {
  if (typingWatched || typeof document === 'undefined') return;
  typingWatched = true;
  const mark = () => (lastTyping = performance.now());
  document.addEventListener('keydown', mark, true);
  document.addEventListener('beforeinput', mark, true);
}
watchTyping();

/**
 * Resolves once the user has not typed for `TYPING_QUIET_MS`, in a task of its own when the
 * last one began more than `SLICE_MS` ago: typesetting runs between keystrokes, never inside
 * one, and a note of many formulas yields to the page while it is typeset.
 */
export async function typingQuiet(): Promise<void> {
  watchTyping();
  const now = performance.now();
  // Within a short slice of work no pause is needed (an export typesets many formulas in a row).
  if (now - lastTyping >= TYPING_QUIET_MS && now - sliceStart < SLICE_MS) return;
  do {
    const wait = Math.max(0, lastTyping + TYPING_QUIET_MS - performance.now());
    await new Promise((resolve) => setTimeout(resolve, wait));
  } while (performance.now() - lastTyping < TYPING_QUIET_MS);
  sliceStart = performance.now();
}

const texQueue = new SerialQueue();
const fenceQueue = new SerialQueue();

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

async function cached(cache: FormulaCache, key: string, queue: SerialQueue, render: () => Promise<string>, clean = true): Promise<string> {
  const hit = cache.rendered.get(key);
  if (hit !== undefined) return hit;
  const failure = cache.failed.get(key);
  if (failure !== undefined) throw new Error(failure);
  return queue.run(async () => {
    const again = cache.rendered.get(key);
    if (again !== undefined) return again;
    await typingQuiet();
    try {
      const raw = await render();
      const markup = clean ? sanitizeFormula(raw) : raw;
      cache.store(key, markup);
      return markup;
    } catch (error) {
      cache.failed.set(key, message(error));
      throw error;
    }
  });
}

/** A TeX formula as sanitised SVG markup. */
export function renderFormula(tex: string, display: boolean): Promise<string> {
  if (tex.length > MAX_TYPESET_CHARS) return Promise.reject(new FormulaTooLargeError());
  return cached(formulaCache, formulaKey(tex, display), texQueue, async () => (await loadMathEngine()).texToSvg(tex, display));
}

/** An AsciiMath or MathML formula as sanitised SVG markup. */
export function renderMathFence(kind: 'asciimath' | 'mathml', source: string, display: boolean): Promise<string> {
  if (source.length > MAX_TYPESET_CHARS) return Promise.reject(new FormulaTooLargeError());
  return cached(fenceCache, fenceKey(kind, source, display), fenceQueue, async () => {
    const engine = await loadMathEngine();
    if (kind === 'asciimath') return renderFormula(engine.asciiMathToTex(source), display);
    return sanitizeFormula(await engine.mathmlToSvg(source, display));
  }, false);
}

/** The cached markup of a formula, if any. */
export function cachedFormula(tex: string, display: boolean): string | undefined {
  return formulaCache.rendered.get(formulaKey(tex, display));
}

/**
 * Fills `element` with a formula: at once from the cache, else the TeX text
 * (`md-math-pending`) until the SVG arrives, or the text with `md-math-error`
 * and the message as title on failure.
 */
export function typesetFormula(element: HTMLElement, tex: string, display: boolean, onDone?: () => void): void {
  const hit = cachedFormula(tex, display);
  if (hit !== undefined) {
    element.innerHTML = hit;
    element.classList.remove('md-math-pending', 'md-math-error');
    onDone?.();
    return;
  }
  if (tex.length > MAX_TYPESET_CHARS) {
    showTooLarge(element, tex, new FormulaTooLargeError());
    onDone?.();
    return;
  }
  element.textContent = tex;
  element.classList.add('md-math-pending');
  renderFormula(tex, display).then((markup) => {
    element.innerHTML = markup;
    element.classList.remove('md-math-pending', 'md-math-error');
    element.removeAttribute('title');
  }, (error: unknown) => {
    element.classList.remove('md-math-pending');
    if (error instanceof FormulaTooLargeError) showTooLarge(element, tex, error);
    else {
      element.textContent = tex;
      element.classList.add('md-math-error');
      element.title = message(error);
    }
  }).finally(() => onDone?.());
}

/** The formula's source under a notice saying why it is not typeset. */
function showTooLarge(element: HTMLElement, tex: string, error: Error): void {
  const notice = document.createElement(element.tagName === 'DIV' ? 'div' : 'span');
  notice.className = 'md-math-notice';
  notice.textContent = error.message;
  const source = document.createElement(element.tagName === 'DIV' ? 'div' : 'span');
  source.className = 'md-math-source-text';
  source.textContent = tex;
  element.replaceChildren(notice, source);
  element.classList.add('md-math-too-large');
  element.title = error.message;
}

/** Typesets every `[data-math]` element under root (display when `data-display` is "true"). */
export async function typesetAll(root: ParentNode): Promise<void> {
  const jobs: Promise<void>[] = [];
  for (const element of root.querySelectorAll<HTMLElement>('[data-math]')) {
    const tex = element.dataset.math ?? '';
    const display = element.dataset.display === 'true';
    jobs.push(renderFormula(tex, display).then((markup) => {
      element.innerHTML = markup;
    }, (error: unknown) => {
      element.textContent = tex;
      element.classList.add('md-math-error');
      element.title = message(error);
    }));
  }
  await Promise.all(jobs);
}
