import { afterEach, describe, expect, it } from 'vitest';
import { buildDefaultPreferences } from '../../prefs/preferences';
import { BUILTIN_THEMES } from '../../themes/builtin';
import { openPrintDialog, type PrintDialogOptions } from './dialog';

function open(overrides: Partial<PrintDialogOptions> = {}) {
  const prefs = buildDefaultPreferences('en');
  const result = openPrintDialog({ mode: 'pdf', prefs, themes: BUILTIN_THEMES, noteAuthor: 'Li', offerOpenAfter: true, ...overrides, ...(overrides.prefs ? {} : { prefs }) });
  const dialog = document.querySelector<HTMLElement>('.print-dialog')!;
  const input = (selector: string) => dialog.querySelector<HTMLInputElement>(selector)!;
  const button = (label: string) => Array.from(dialog.querySelectorAll<HTMLButtonElement>('.modal-button')).find((b) => b.textContent === label)!;
  return { prefs: overrides.prefs ?? prefs, result, dialog, input, button };
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('print dialog', () => {
  it('confirming rounds and clamps the margins and saves every field', async () => {
    const { prefs, result, dialog, input, button } = open();
    expect(dialog.querySelector('.modal-title')!.textContent).toBe('Export PDF');
    expect(Array.from(dialog.querySelectorAll('summary'), (s) => s.textContent)).toEqual(['Page', 'Header & footer', 'Advanced']);
    expect(input('[data-side="top"]').value).toBe('18');
    const set = (selector: string, value: string) => (input(selector).value = value);
    set('[data-side="top"]', '60');
    set('[data-side="right"]', '-3');
    set('[data-side="bottom"]', 'x');
    set('[data-side="left"]', '12.4');
    const texts = dialog.querySelectorAll<HTMLInputElement>('input[type="text"]');
    expect(texts[0]!.value).toBe('Li');
    texts[1]!.value = '  ${title} - ${author} ';
    dialog.querySelector<HTMLTextAreaElement>('textarea')!.value = ' <hr> ';
    dialog.querySelector<HTMLSelectElement>('select')!.value = 'Letter';
    button('Export').click();
    expect(await result).toBe(true);
    expect(prefs).toMatchObject({
      pdfPageSize: 'Letter', pdfMargins: { top: 50, right: 0, bottom: 0, left: 12 }, pdfMargin: 50,
      pdfAuthor: 'Li', pdfHeader: '${title} - ${author}', pdfFooter: '', pdfExtraHtml: ' <hr> ',
    });
  });

  it('cancelling changes nothing; print mode has no open-after option', async () => {
    const { prefs, result, dialog, input, button } = open({ mode: 'print', offerOpenAfter: false });
    expect(dialog.querySelector('.modal-title')!.textContent).toBe('Print');
    expect(dialog.textContent).not.toContain('Open the PDF after export');
    input('[data-side="top"]').value = '5';
    button('Cancel').click();
    expect(await result).toBe(false);
    expect(prefs.pdfMargins.top).toBe(18);
  });

  it('Enter in a field confirms; the theme choice shows only with theme styles on', async () => {
    const { prefs, result, dialog, input } = open();
    const include = dialog.querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    const themeRow = dialog.querySelectorAll('.print-dialog-row')[2] as HTMLElement;
    expect(themeRow.hidden).toBe(!include.checked);
    include.checked = !include.checked;
    include.dispatchEvent(new Event('change'));
    expect(themeRow.hidden).toBe(!include.checked);
    input('[data-side="left"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(await result).toBe(true);
    expect(prefs.exportIncludeTheme).toBe(include.checked);
  });
});
