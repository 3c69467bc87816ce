import { afterEach, describe, expect, it, vi } from 'vitest';
import { chooseLanguageAndReload, LANGUAGE_CHOOSER_CLASS, showLanguageChooser } from './language-chooser';

const buttons = () => [...document.querySelectorAll<HTMLButtonElement>(`.${LANGUAGE_CHOOSER_CLASS} .modal-button`)];
const key = (target: EventTarget, name: string) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));

describe('first-start language chooser', () => {
  afterEach(() => {
    document.body.replaceChildren();
    localStorage.clear();
  });

  it('is a shell dialog with both texts, English focused, the arrows moving between the buttons', async () => {
    const chosen = showLanguageChooser(document);
    const dialog = document.querySelector(`.${LANGUAGE_CHOOSER_CLASS} .modal[role="dialog"]`)!;
    expect(dialog.querySelector('.modal-title')!.textContent).toBe('Language / 语言');
    expect([...dialog.querySelectorAll('.modal-body p')].map((p) => p.textContent)).toEqual([
      '选择界面和帮助文档的语言。',
      'Choose the language for the interface and help documents.',
    ]);
    expect(buttons().map((b) => b.textContent)).toEqual(['中文', 'English']);
    expect(document.activeElement).toBe(buttons()[1]);
    key(document.activeElement!, 'ArrowLeft');
    expect(document.activeElement).toBe(buttons()[0]);
    (document.activeElement as HTMLButtonElement).click();
    await expect(chosen).resolves.toBe('zh');
    expect(document.querySelector(`.${LANGUAGE_CHOOSER_CLASS}`)).toBeNull();
  });

  it.each([
    ['Escape', (dialog: Element) => key(dialog, 'Escape')],
    ['the close button', (dialog: Element) => dialog.querySelector<HTMLButtonElement>('.modal-close')!.click()],
  ])('counts dismissing with %s as English, stores it and reloads', async (_how, dismiss) => {
    const reload = vi.fn();
    const done = chooseLanguageAndReload({ doc: document, reload });
    dismiss(document.querySelector('.modal')!);
    await expect(done).resolves.toBe('en');
    expect(localStorage.getItem('velk.language')).toBe('en');
    expect(reload).toHaveBeenCalledOnce();
  });
});
