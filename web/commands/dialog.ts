// A small plain-DOM dialog for the shell's own sheets (shortcut sheet,
// install help). Escape, the backdrop and the buttons close it.
import { holdDialog } from '../ui/modal';

export interface DialogButton<T> {
  label: string;
  value: T;
  primary?: boolean;
}

export interface DialogOptions<T> {
  title: string;
  body: Node | string;
  className?: string;
  buttons: readonly DialogButton<T>[];
}

let dialogCount = 0;

/** Opens a modal dialog; resolves with the pressed button's value, or null when dismissed. */
export function openDialog<T>(doc: Document, options: DialogOptions<T>): Promise<T | null> {
  return new Promise((resolve) => {
    const backdrop = doc.createElement('div');
    backdrop.className = 'velk-modal-backdrop';
    const dialog = doc.createElement('div');
    dialog.className = ['velk-modal', options.className].filter(Boolean).join(' ');
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.tabIndex = -1;
    const title = doc.createElement('h2');
    title.className = 'velk-modal-title';
    title.id = `velk-modal-title-${++dialogCount}`;
    title.textContent = options.title;
    dialog.setAttribute('aria-labelledby', title.id);
    const body = doc.createElement('div');
    body.className = 'velk-modal-body';
    body.append(typeof options.body === 'string' ? doc.createTextNode(options.body) : options.body);
    const footer = doc.createElement('div');
    footer.className = 'velk-modal-buttons';
    dialog.append(title, body, footer);
    backdrop.append(dialog);

    let done = false;
    const finish = (value: T | null) => {
      if (done) return;
      done = true;
      backdrop.remove();
      release();
      resolve(value);
    };
    let focusTarget: HTMLButtonElement | null = null;
    for (const spec of options.buttons) {
      const button = doc.createElement('button');
      button.type = 'button';
      button.textContent = spec.label;
      if (spec.primary) button.classList.add('is-primary');
      button.addEventListener('click', () => finish(spec.value));
      footer.append(button);
      if (spec.primary || !focusTarget) focusTarget = button;
    }
    backdrop.addEventListener('mousedown', (event) => {
      if (event.target === backdrop) finish(null);
    });
    doc.body.append(backdrop);
    const release = holdDialog(dialog, { onEscape: () => finish(null) }, doc);
    focusTarget?.focus();
  });
}
