// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MenuService, sheet } from './menu';
import { modal } from './modal';
import { closeTooltips } from './tooltip';

/** A button with a tooltip that the pointer rests on (happy-dom has no real hover). */
function hoveredButton(title: string): HTMLButtonElement {
  const button = document.createElement('button');
  button.title = title;
  document.body.append(button);
  const all = document.querySelectorAll.bind(document);
  vi.spyOn(document, 'querySelectorAll').mockImplementation(((selector: string) =>
    selector === ':hover' ? ([document.documentElement, document.body, button] as unknown as NodeListOf<Element>) : all(selector)) as typeof document.querySelectorAll);
  return button;
}

afterEach(() => {
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

describe('tooltips under an opening overlay', () => {
  it.each([
    ['a menu', () => new MenuService(document).open([{ label: 'One', run: () => {} }], { x: 5, y: 5 })],
    ['a sheet', () => sheet([{ label: 'One', run: () => {} }])],
    ['a dialog', () => void modal({ title: 'T', body: document.createElement('p'), buttons: [] })],
  ])('%s holds back the hovered title until the pointer leaves', (_name, open) => {
    const button = hoveredButton('Back');
    open();
    expect(button.hasAttribute('title')).toBe(false);
    button.dispatchEvent(new Event('pointerleave'));
    expect(button.getAttribute('title')).toBe('Back');
  });

  it('keeps a title set while held and leaves elements without one alone', () => {
    const button = hoveredButton('Old');
    closeTooltips(document);
    closeTooltips(document);
    button.title = 'New';
    button.dispatchEvent(new Event('pointerleave'));
    expect(button.title).toBe('New');
    expect(document.body.hasAttribute('title')).toBe(false);
    expect(button.hasAttribute('data-held-title')).toBe(false);
  });
});
