// The dialog of the shell's own sheets (shortcut sheet, table preview, install help): the
// shared modal, so it looks and behaves like every other dialog.
import { modal } from '../ui/modal';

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

/** Opens a modal dialog; resolves with the pressed button's value, or null when dismissed. */
export async function openDialog<T>(doc: Document, options: DialogOptions<T>): Promise<T | null> {
  const answer = await modal<T | null>(
    {
      title: options.title,
      body: options.body,
      className: ['velk-modal', options.className].filter(Boolean).join(' '),
      buttons: options.buttons.map((b) => ({ label: b.label, value: b.value, ...(b.primary ? { primary: true } : {}) })),
      dismissValue: null,
    },
    doc,
  );
  return answer ?? null;
}
