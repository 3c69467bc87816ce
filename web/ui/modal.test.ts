import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { choice, confirm, modal, openModalCount, prompt, UNPROMPTED_GUARD_MS } from './modal';
import { MenuService } from './menu';

const key = (target: EventTarget, k: string, init: KeyboardEventInit = {}) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init }));
const buttons = () => Array.from(document.querySelectorAll<HTMLButtonElement>('.modal-button'));
const tick = () => new Promise((r) => setTimeout(r, 0));

describe('modal', () => {
  beforeEach(() => document.body.replaceChildren());

  it('keeps the focus inside while open and gives it back afterwards', async () => {
    const outside = document.createElement('button');
    document.body.append(outside);
    outside.focus();
    const answer = modal({
      title: 'Pick',
      buttons: [
        { label: 'A', value: 'a' },
        { label: 'B', value: 'b', primary: true },
      ],
    });
    const [a, b] = buttons();
    expect(document.activeElement).toBe(b); // the primary button
    key(b!, 'Tab');
    expect(document.activeElement).toBe(document.querySelector('.modal-close')); // wrapped to the first
    key(document.activeElement!, 'Tab', { shiftKey: true });
    expect(document.activeElement).toBe(b);
    outside.focus(); // focus escaping the dialog is pulled back
    expect(document.querySelector('.modal')!.contains(document.activeElement)).toBe(true);
    a!.click();
    await expect(answer).resolves.toBe('a');
    expect(document.activeElement).toBe(outside);
    expect(document.querySelector('.modal-backdrop')).toBeNull();
  });

  it('answers the dismiss value on Escape, the close button and a press outside', async () => {
    for (const dismiss of [
      () => key(document.body, 'Escape'),
      () => document.querySelector<HTMLButtonElement>('.modal-close')!.click(),
      () => document.querySelector('.modal-backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })),
    ]) {
      const answer = modal({ title: 'X', buttons: [{ label: 'OK', value: 1 }], dismissValue: -1 });
      dismiss();
      await expect(answer).resolves.toBe(-1);
    }
    expect(openModalCount()).toBe(0);
  });

  it('Escape on a menu opened from the dialog closes the menu only', async () => {
    const answer = modal({ title: 'Settings', dismissValue: 'closed' });
    const anchor = document.querySelector('.modal')!.appendChild(document.createElement('button'));
    const menus = new MenuService(document);
    menus.open([{ label: 'Rescan', run: () => {} }], anchor);
    expect(menus.isOpen).toBe(true);
    key(document.body, 'Escape');
    expect(menus.isOpen).toBe(false);
    expect(openModalCount()).toBe(1);
    key(document.body, 'Escape');
    await expect(answer).resolves.toBe('closed');
  });

  it('only the topmost dialog reacts to keys', async () => {
    const lower = modal({ title: 'lower', dismissValue: 'lower' });
    const upper = modal({ title: 'upper', dismissValue: 'upper' });
    key(document.body, 'Escape');
    await expect(upper).resolves.toBe('upper');
    expect(openModalCount()).toBe(1);
    key(document.body, 'Escape');
    await expect(lower).resolves.toBe('lower');
  });

  it('leaves an Escape that ends an input method composition to the composition', async () => {
    const answer = prompt('Name', 'Name');
    const input = document.querySelector<HTMLInputElement>('.modal-input')!;
    key(input, 'Escape', { isComposing: true });
    expect(openModalCount()).toBe(1);
    key(input, 'Escape');
    await expect(answer).resolves.toBeNull();
  });

  it('a button whose check fails keeps the dialog open', async () => {
    let allow = false;
    const answer = modal({ buttons: [{ label: 'Go', value: 'go' }], resolveButton: () => allow });
    buttons()[0]!.click();
    await tick();
    expect(openModalCount()).toBe(1);
    allow = true;
    buttons()[0]!.click();
    await expect(answer).resolves.toBe('go');
  });
});

describe('a dialog the program opens by itself', () => {
  beforeEach(() => {
    document.body.replaceChildren();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  // What a real Enter does: the focused button is clicked unless a key handler took the key.
  const pressEnter = () => {
    const target = document.activeElement as HTMLElement;
    if (key(target, 'Enter') && target instanceof HTMLButtonElement) target.click();
  };

  it('ignores keys and clicks at first, never focuses a button, and answers deliberate clicks later', async () => {
    const editor = document.createElement('textarea');
    document.body.append(editor);
    editor.focus();
    const answer = choice('File changed on disk', 'Changed outside', [
      { label: 'Keep My Version', value: 'keep', primary: true },
      { label: 'Reload from Disk', value: 'reload', danger: true },
    ], { unprompted: true });
    const dialog = document.querySelector<HTMLElement>('.modal')!;
    expect(document.activeElement).toBe(dialog);
    expect(dialog.hasAttribute('data-guarded')).toBe(true);
    pressEnter();
    key(document.activeElement!, 'Escape');
    buttons()[0]!.click();
    document.querySelector<HTMLButtonElement>('.modal-close')!.click();
    document.querySelector('.modal-backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(openModalCount()).toBe(1);

    vi.advanceTimersByTime(UNPROMPTED_GUARD_MS);
    expect(dialog.hasAttribute('data-guarded')).toBe(false);
    pressEnter(); // still no button has the focus
    editor.focus(); // focus pulled back goes to the dialog, not to a button
    expect(document.activeElement).toBe(dialog);
    expect(openModalCount()).toBe(1);
    buttons()[1]!.click();
    await expect(answer).resolves.toBe('reload');
    expect(document.activeElement).toBe(editor);
  });

  it('a dialog the user asked for keeps its default button', async () => {
    const answer = confirm('Delete?', 'Gone', 'Delete');
    pressEnter();
    await expect(answer).resolves.toBe(true);
  });
});

describe('confirm and prompt', () => {
  beforeEach(() => document.body.replaceChildren());

  it('confirm answers true only for the confirm button', async () => {
    const yes = confirm('Delete?', 'Gone for good', 'Delete', true);
    const [cancel, ok] = buttons();
    expect([cancel!.textContent, ok!.textContent, ok!.classList.contains('is-danger')]).toEqual(['Cancel', 'Delete', true]);
    ok!.click();
    await expect(yes).resolves.toBe(true);
    const no = confirm('Delete?', 'Gone', 'Delete', false, { cancelLabel: 'Keep' });
    expect(buttons()[0]!.textContent).toBe('Keep');
    key(document.body, 'Escape');
    await expect(no).resolves.toBe(false);
  });

  it('prompt submits on Enter, selects the stem and answers null when cancelled', async () => {
    const named = prompt('Rename', 'Name', 'notes.final.md', { selectStem: true });
    const input = document.querySelector<HTMLInputElement>('.modal-input')!;
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 'notes.final'.length]);
    input.value = 'renamed.md';
    key(input, 'Enter');
    await expect(named).resolves.toBe('renamed.md');

    const secret = prompt('PIN', 'PIN', '', { password: true });
    expect(document.querySelector<HTMLInputElement>('.modal-input')!.type).toBe('password');
    buttons()[0]!.click();
    await expect(secret).resolves.toBeNull();
  });
});
