// Dialogs: one general `modal` and the three small ones built on it, and `holdDialog` for a
// dialog that builds its own elements (a viewer, a plugin's dialog). Every dialog traps
// the focus while open and gives it back to the element that had it; only the topmost
// dialog reacts to keys. A dialog the program opens by itself (a file changed on disk, a
// deleted file) appears while the user may be typing: for its first moments it ignores keys
// and clicks, and no button has the focus, so a key meant for the editor never chooses.
import { uiText } from '../i18n/texts';
import { icon } from './icons';
import { closeTooltips } from './tooltip';

export interface ModalButton<T> {
  label: string;
  value: T;
  primary?: boolean;
  danger?: boolean;
}

export interface ModalOptions<T> {
  title?: string;
  body?: string | Node;
  className?: string;
  backdropClassName?: string;
  /** Extra elements placed in the header, before the close button. */
  headerExtra?: Node;
  buttons?: ModalButton<T>[];
  /** The answer on Escape, the close button or a click outside. */
  dismissValue?: T;
  /** Asked before a button closes the dialog; false keeps it open. */
  resolveButton?(value: T, dialog: HTMLElement): boolean | Promise<boolean>;
  onOpen?(dialog: HTMLElement, close: (value: T) => void): void;
  /**
   * The program opened the dialog without a user action: keys and clicks during its first
   * `UNPROMPTED_GUARD_MS` (made before it could be seen) do nothing, and the dialog itself
   * takes the focus instead of a button, so Enter picks no answer.
   */
  unprompted?: boolean;
}

/** How long a dialog the program opened by itself ignores keys and clicks. */
export const UNPROMPTED_GUARD_MS = 500;

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

/** The open dialogs, bottom first. */
const stack: HTMLElement[] = [];

export function openModalCount(): number {
  return stack.length;
}

function focusables(dialog: HTMLElement): HTMLElement[] {
  return Array.from(dialog.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => !el.closest('[hidden]'));
}

export interface HoldOptions {
  /** Escape while this dialog is the topmost one. */
  onEscape(): void;
  /** Other keys while this dialog is the topmost one (Escape and Tab are handled here). */
  onKey?(event: KeyboardEvent): void;
  /** True while keys are ignored (they go nowhere). */
  guarded?(): boolean;
  /** When the focus strays outside, it returns to the dialog itself, never to a button. */
  unprompted?: boolean;
}

/**
 * Makes `dialog` (already in the page) the topmost modal dialog: Tab and Shift+Tab stay
 * inside it, the focus cannot leave it, Escape calls `onEscape`. The returned function ends
 * that and gives the focus back to the element that had it when the dialog opened; call it
 * after taking the dialog out of the page.
 */
export function holdDialog(dialog: HTMLElement, options: HoldOptions, doc: Document = dialog.ownerDocument): () => void {
  const previous = doc.activeElement as HTMLElement | null;
  closeTooltips(doc);
  const guarded = () => options.guarded?.() === true;
  const onKey = (event: KeyboardEvent) => {
    if (stack[stack.length - 1] !== dialog) return;
    // A key that ends an input method's composition belongs to the composition.
    if (event.isComposing || event.keyCode === 229) return;
    if (guarded()) {
      // Typed before the dialog could be seen: meant for what was behind it.
      event.preventDefault();
      event.stopImmediatePropagation();
      return;
    }
    if (event.key === 'Escape') {
      // A menu opened from the dialog closes first, on its own.
      if (doc.querySelector('.menu-root')) return;
      event.preventDefault();
      event.stopPropagation();
      options.onEscape();
      return;
    }
    if (event.key !== 'Tab') {
      options.onKey?.(event);
      return;
    }
    const items = focusables(dialog);
    if (!items.length) {
      event.preventDefault();
      dialog.focus();
      return;
    }
    const first = items[0]!;
    const last = items[items.length - 1]!;
    const active = doc.activeElement;
    const inside = active instanceof Node && dialog.contains(active);
    if (event.shiftKey && (active === first || !inside)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (active === last || !inside)) {
      event.preventDefault();
      first.focus();
    }
  };
  // The focus never leaves the topmost dialog.
  const onFocusIn = (event: FocusEvent) => {
    if (stack[stack.length - 1] !== dialog) return;
    const target = event.target;
    if (target instanceof Node && dialog.contains(target)) return;
    (options.unprompted ? dialog : (focusables(dialog)[0] ?? dialog)).focus();
  };
  stack.push(dialog);
  doc.addEventListener('keydown', onKey, true);
  doc.addEventListener('focusin', onFocusIn, true);
  // Keys go to the dialog from the start, even before its owner focuses a control in it.
  if (!dialog.contains(doc.activeElement)) dialog.focus();
  let released = false;
  return () => {
    if (released) return;
    released = true;
    doc.removeEventListener('keydown', onKey, true);
    doc.removeEventListener('focusin', onFocusIn, true);
    const at = stack.indexOf(dialog);
    if (at >= 0) stack.splice(at, 1);
    if (previous && previous.isConnected && typeof previous.focus === 'function') previous.focus();
  };
}

export function modal<T = unknown>(options: ModalOptions<T>, doc: Document = document): Promise<T | undefined> {
  return new Promise((resolve) => {
    const backdrop = doc.createElement('div');
    backdrop.className = `modal-backdrop${options.backdropClassName ? ` ${options.backdropClassName}` : ''}`;
    const dialog = doc.createElement('div');
    dialog.className = `modal${options.className ? ` ${options.className}` : ''}`;
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.tabIndex = -1;

    const header = doc.createElement('div');
    header.className = 'modal-header';
    if (options.title) {
      const title = doc.createElement('h2');
      title.className = 'modal-title';
      title.id = `modal-title-${Math.random().toString(36).slice(2, 10)}`;
      title.textContent = options.title;
      dialog.setAttribute('aria-labelledby', title.id);
      header.append(title);
    }
    if (options.headerExtra) header.append(options.headerExtra);
    const closeButton = doc.createElement('button');
    closeButton.type = 'button';
    closeButton.className = 'modal-close';
    closeButton.setAttribute('aria-label', uiText('ui.close', 'Close'));
    closeButton.title = uiText('ui.close', 'Close');
    closeButton.append(icon('x', 16));
    header.append(closeButton);

    const body = doc.createElement('div');
    body.className = 'modal-body';
    if (typeof options.body === 'string') {
      const p = doc.createElement('p');
      p.textContent = options.body;
      body.append(p);
    } else if (options.body) {
      body.append(options.body);
    }
    dialog.append(header, body);

    // While the attribute is set the dialog ignores keys and clicks (tests wait for it to go).
    let guardTimer: ReturnType<typeof setTimeout> | null = null;
    if (options.unprompted) {
      dialog.dataset.guarded = '';
      guardTimer = setTimeout(() => {
        guardTimer = null;
        delete dialog.dataset.guarded;
      }, UNPROMPTED_GUARD_MS);
    }
    const guarded = () => guardTimer !== null;

    let finished = false;
    const close = (value: T | undefined) => {
      if (finished) return;
      finished = true;
      if (guardTimer !== null) clearTimeout(guardTimer);
      backdrop.remove();
      release();
      resolve(value);
    };

    const buttons = options.buttons ?? [];
    if (buttons.length) {
      const row = doc.createElement('div');
      row.className = 'modal-buttons';
      for (const spec of buttons) {
        const button = doc.createElement('button');
        button.type = 'button';
        button.className = 'modal-button';
        if (spec.primary) button.classList.add('is-primary');
        if (spec.danger) button.classList.add('is-danger');
        button.textContent = spec.label;
        button.addEventListener('click', async () => {
          if (guarded()) return;
          if (options.resolveButton && !(await options.resolveButton(spec.value, dialog))) return;
          close(spec.value);
        });
        row.append(button);
      }
      dialog.append(row);
    }

    const dismiss = () => {
      if (!guarded()) close(options.dismissValue);
    };
    closeButton.addEventListener('click', dismiss);
    backdrop.addEventListener('mousedown', (event) => {
      if (event.target === backdrop) dismiss();
    });

    backdrop.append(dialog);
    doc.body.append(backdrop);
    closeTooltips(doc);
    const release = holdDialog(dialog, { onEscape: dismiss, guarded, unprompted: options.unprompted }, doc);
    options.onOpen?.(dialog, close);
    if (options.unprompted) {
      if (!dialog.contains(doc.activeElement)) dialog.focus();
    } else if (doc.activeElement === dialog || !dialog.contains(doc.activeElement)) {
      const primary = dialog.querySelector<HTMLElement>('.modal-button.is-primary');
      (primary ?? focusables(dialog).find((el) => el !== closeButton) ?? dialog).focus();
    }
  });
}

export interface DialogOptions {
  /** Opened by the program itself, not in answer to the user (see `ModalOptions.unprompted`). */
  unprompted?: boolean;
}

/** A dialog with the given buttons; null when dismissed. */
export async function choice<T>(title: string, message: string | Node, buttons: ModalButton<T>[], options: DialogOptions = {}): Promise<T | null> {
  const value = await modal<T | null>({ title, body: message, buttons, dismissValue: null, className: 'modal-choice', unprompted: options.unprompted === true });
  return value ?? null;
}

export interface ConfirmOptions extends DialogOptions {
  cancelLabel?: string;
}

/** True when the confirm button was pressed. */
export async function confirm(
  title: string,
  message: string | Node,
  confirmLabel = uiText('ui.ok', 'OK'),
  danger = false,
  options: ConfirmOptions = {},
): Promise<boolean> {
  const value = await modal<boolean>({
    title,
    body: message,
    className: 'modal-confirm',
    dismissValue: false,
    unprompted: options.unprompted === true,
    buttons: [
      { label: options.cancelLabel ?? uiText('ui.cancel', 'Cancel'), value: false },
      { label: confirmLabel, value: true, primary: !danger, danger },
    ],
  });
  return value === true;
}

export interface PromptOptions {
  placeholder?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  /** Selects the text before the last dot (a file name's stem). */
  selectStem?: boolean;
  password?: boolean;
}

/** The entered text, or null when cancelled. */
export async function prompt(
  title: string,
  label: string,
  initial = '',
  options: PromptOptions = {},
  doc: Document = document,
): Promise<string | null> {
  const wrap = doc.createElement('label');
  wrap.className = 'modal-field';
  const caption = doc.createElement('span');
  caption.className = 'modal-field-label';
  caption.textContent = label;
  const input = doc.createElement('input');
  input.className = 'modal-input';
  input.type = options.password ? 'password' : 'text';
  input.value = initial;
  input.spellcheck = false;
  if (options.placeholder) input.placeholder = options.placeholder;
  if (label) wrap.append(caption);
  wrap.append(input);
  const CANCEL = Symbol('cancel');
  const OK = Symbol('ok');
  const value = await modal<symbol>(
    {
      title,
      body: wrap,
      className: 'modal-prompt',
      dismissValue: CANCEL,
      buttons: [
        { label: options.cancelLabel ?? uiText('ui.cancel', 'Cancel'), value: CANCEL },
        { label: options.confirmLabel ?? uiText('ui.ok', 'OK'), value: OK, primary: true },
      ],
      onOpen: (_dialog, close) => {
        input.addEventListener('keydown', (event) => {
          if (event.key !== 'Enter' || event.isComposing) return;
          event.preventDefault();
          close(OK);
        });
        input.focus();
        const dot = initial.lastIndexOf('.');
        if (options.selectStem && dot > 0) input.setSelectionRange(0, dot);
        else input.select();
      },
    },
    doc,
  );
  return value === OK ? input.value : null;
}
