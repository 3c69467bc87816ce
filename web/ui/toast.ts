// Stacked notices in one polite live region. A notice with a key that is still shown
// takes the new text and a fresh timer instead of stacking a second one.
import { uiText } from '../i18n/texts';
import { icon } from './icons';

export type ToastKind = 'info' | 'success' | 'warning' | 'error';

export interface ToastAction {
  label: string;
  run(): void;
}

export interface ToastOptions {
  kind?: ToastKind;
  /** Milliseconds on view; 0 keeps the notice until it is dismissed. */
  timeout?: number;
  key?: string;
  action?: ToastAction;
  className?: string;
}

export interface ToastHandle {
  dismiss(): void;
}

export const DEFAULT_TOAST_MS = 3200;
const FADE_MS = 300;

const KIND_ICONS: Record<ToastKind, string> = {
  info: 'info',
  success: 'circle-check',
  warning: 'triangle-alert',
  error: 'circle-x',
};

class Toast implements ToastHandle {
  readonly element: HTMLDivElement;
  private readonly body: HTMLDivElement;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private removed = false;

  constructor(
    private readonly doc: Document,
    private readonly onRemoved: (toast: Toast) => void,
  ) {
    this.element = doc.createElement('div');
    this.body = doc.createElement('div');
    this.body.className = 'toast-body';
  }

  get isRemoved(): boolean {
    return this.removed;
  }

  fill(content: string | Node, options: ToastOptions): void {
    const kind = options.kind ?? 'info';
    this.element.className = `toast toast-${kind}${options.className ? ` ${options.className}` : ''}`;
    this.element.setAttribute('role', kind === 'error' ? 'alert' : 'status');
    this.body.replaceChildren(typeof content === 'string' ? this.doc.createTextNode(content) : content);
    this.element.replaceChildren(icon(KIND_ICONS[kind] ?? 'info', 16), this.body);
    if (options.action) {
      const action = options.action;
      const button = this.doc.createElement('button');
      button.type = 'button';
      button.className = 'toast-action';
      button.textContent = action.label;
      button.addEventListener('click', () => {
        this.remove();
        action.run();
      });
      this.element.append(button);
    }
    const close = this.doc.createElement('button');
    close.type = 'button';
    close.className = 'toast-close';
    close.setAttribute('aria-label', uiText('ui.close', 'Close'));
    close.append(icon('x', 14));
    close.addEventListener('click', () => this.dismiss());
    this.element.append(close);
    this.element.classList.remove('is-leaving');
    this.arm(options.timeout ?? DEFAULT_TOAST_MS);
  }

  private arm(timeout: number): void {
    clearTimeout(this.timer);
    this.timer = undefined;
    if (timeout > 0) this.timer = setTimeout(() => this.dismiss(), Math.max(timeout - FADE_MS, 0));
  }

  /** Fades the notice out, then removes it. */
  dismiss(): void {
    if (this.removed || this.element.classList.contains('is-leaving')) return;
    clearTimeout(this.timer);
    this.element.classList.add('is-leaving');
    this.timer = setTimeout(() => this.remove(), FADE_MS);
  }

  remove(): void {
    if (this.removed) return;
    this.removed = true;
    clearTimeout(this.timer);
    this.element.remove();
    this.onRemoved(this);
  }
}

export class ToastHost {
  readonly element: HTMLDivElement;
  private readonly byKey = new Map<string, Toast>();

  constructor(private readonly doc: Document = document) {
    this.element = doc.createElement('div');
    this.element.className = 'toast-host';
    this.element.setAttribute('aria-live', 'polite');
  }

  private attach(): void {
    if (!this.element.isConnected) this.doc.body.append(this.element);
  }

  show(content: string | Node, options: ToastOptions = {}): ToastHandle {
    this.attach();
    const key = options.key;
    const existing = key !== undefined ? this.byKey.get(key) : undefined;
    if (existing && !existing.isRemoved) {
      existing.fill(content, options);
      return existing;
    }
    const toast = new Toast(this.doc, (t) => {
      if (key !== undefined && this.byKey.get(key) === t) this.byKey.delete(key);
    });
    toast.fill(content, options);
    if (key !== undefined) this.byKey.set(key, toast);
    this.element.append(toast.element);
    return toast;
  }

  /** The notices on view (for tests and the status check). */
  count(): number {
    return this.element.querySelectorAll('.toast').length;
  }
}
