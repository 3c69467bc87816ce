// The first-start language chooser: when no language is stored and the system
// names neither Chinese nor English, the shell opens with this one dialog; the
// choice is stored and the page reloads in that language.

import { setUiLanguage, type UiLanguage } from '../i18n/texts';
import type { KeyValueStorage } from '../prefs';
import { modal } from '../ui/modal';

export const LANGUAGE_CHOOSER_CLASS = 'velk-language-chooser';

/** Opens the chooser; resolves with the chosen language (dismissing counts as English). */
export async function showLanguageChooser(doc: Document = document): Promise<UiLanguage> {
  const body = doc.createDocumentFragment();
  for (const text of ['选择界面和帮助文档的语言。', 'Choose the language for the interface and help documents.']) {
    const line = doc.createElement('p');
    line.textContent = text;
    body.append(line);
  }
  const chosen = await modal<UiLanguage>(
    {
      title: 'Language / 语言',
      body,
      className: 'language-chooser',
      backdropClassName: LANGUAGE_CHOOSER_CLASS,
      buttons: [
        { label: '中文', value: 'zh' },
        { label: 'English', value: 'en', primary: true },
      ],
      dismissValue: 'en',
      onOpen: (dialog) => {
        keepTitleBarFree(dialog, doc);
        dialog.addEventListener('keydown', (event) => moveBetweenButtons(dialog, event));
      },
    },
    doc,
  );
  return chosen ?? 'en';
}

/** The dimmed backdrop starts below the title bar, so the window can still be moved and closed. */
function keepTitleBarFree(dialog: HTMLElement, doc: Document): void {
  const bar = doc.querySelector('.titlebar');
  const backdrop = dialog.parentElement;
  if (bar && backdrop) backdrop.style.top = `${Math.max(0, bar.getBoundingClientRect().bottom)}px`;
}

/** The arrow keys move the focus between the two buttons. */
function moveBetweenButtons(dialog: HTMLElement, event: KeyboardEvent): void {
  const step = event.key === 'ArrowRight' || event.key === 'ArrowDown' ? 1 : event.key === 'ArrowLeft' || event.key === 'ArrowUp' ? -1 : 0;
  if (!step) return;
  const buttons = [...dialog.querySelectorAll<HTMLButtonElement>('.modal-button')];
  const at = buttons.indexOf(dialog.ownerDocument.activeElement as HTMLButtonElement);
  if (at < 0) return;
  event.preventDefault();
  buttons[(at + step + buttons.length) % buttons.length]!.focus();
}

export interface LanguageChoiceOptions {
  doc?: Document;
  reload?: () => void;
  storage?: KeyValueStorage;
}

/** Asks for the language, stores it and reloads the page. */
export async function chooseLanguageAndReload(options: LanguageChoiceOptions = {}): Promise<UiLanguage> {
  const language = await showLanguageChooser(options.doc);
  setUiLanguage(language, options.storage);
  (options.reload ?? (() => location.reload()))();
  return language;
}
