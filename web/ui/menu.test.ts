import { beforeEach, describe, expect, it, vi } from 'vitest';
import { clampPosition, MenuService, sheet } from './menu';

const items = (run = vi.fn()) => [
  { label: 'Open', icon: 'folder', shortcut: 'Mod-o', run },
  { separator: true },
  { label: 'Locked', disabled: true, run },
  { label: 'More', submenu: [{ label: 'Deep', run }] },
];
const labels = (root: ParentNode) =>
  Array.from(root.querySelectorAll('.menu-item-label')).map((el) => el.textContent);

describe('menu', () => {
  let now = 0;
  let menus: MenuService;
  beforeEach(() => {
    document.body.replaceChildren();
    now = 1000;
    menus = new MenuService(document, () => now);
  });

  it('runs an item and closes; disabled items do nothing', () => {
    const run = vi.fn();
    const onClose = vi.fn();
    menus.open(items(run), { x: 10, y: 10 }, { onClose });
    expect(labels(document)).toEqual(['Open', 'Locked', 'More']);
    expect(document.querySelector('.menu-shortcut')!.textContent).toBe('Ctrl+O');
    document.querySelectorAll<HTMLButtonElement>('.menu-item')[1]!.click();
    expect(run).not.toHaveBeenCalled();
    document.querySelector<HTMLButtonElement>('.menu-item')!.click();
    expect(run).toHaveBeenCalledOnce();
    expect(onClose).toHaveBeenCalledOnce();
    expect(document.querySelector('.menu')).toBeNull();
  });

  it('keeps one menu tree open at a time, submenus included', () => {
    menus.open(items(), { x: 0, y: 0 });
    document.querySelectorAll('.menu-item')[2]!.dispatchEvent(new MouseEvent('mouseenter'));
    expect(document.querySelectorAll('.menu').length).toBe(2);
    menus.open([{ label: 'Other' }], { x: 5, y: 5 });
    expect(labels(document)).toEqual(['Other']);
  });

  it('closes on a press outside, Escape, window blur and resize', () => {
    const closers = [
      () => document.body.dispatchEvent(new Event('pointerdown', { bubbles: true })),
      () => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),
      () => window.dispatchEvent(new Event('blur')),
      () => window.dispatchEvent(new Event('resize')),
    ];
    for (const close of closers) {
      menus.open(items(), { x: 0, y: 0 });
      close();
      expect(menus.isOpen).toBe(false);
    }
  });

  it('a second open from the same anchor within 400 ms only closes it', () => {
    const anchor = document.createElement('button');
    document.body.append(anchor);
    menus.open(items(), anchor);
    // The press on the anchor closes the menu, then its click asks to open again.
    anchor.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    now += 100;
    expect(menus.open(items(), anchor).element).toBeNull();
    expect(menus.isOpen).toBe(false);
    now += 400;
    expect(menus.open(items(), anchor).element).not.toBeNull();
    // Opening again while open from the same anchor closes it.
    expect(menus.open(items(), anchor).element).toBeNull();
    expect(menus.isOpen).toBe(false);
  });

  it.each([
    [10, 10, 100, 50, { x: 10, y: 10 }],
    [980, 10, 100, 50, { x: 920, y: 10 }],
    [10, 760, 100, 50, { x: 10, y: 714 }],
    [-30, -30, 100, 50, { x: 4, y: 4 }],
    [10, 10, 2000, 50, { x: 4, y: 10 }],
  ])('clamps (%d, %d) size %dx%d inside 1024x768', (x, y, w, h, expected) => {
    expect(clampPosition(x, y, w, h, 1024, 768)).toEqual(expected);
  });
});

describe('sheet', () => {
  it('groups by separators, leaves disabled items out and runs the chosen item', () => {
    document.body.replaceChildren();
    const run = vi.fn();
    const onClose = vi.fn();
    sheet(
      [{ label: 'Copy', run }, { label: 'Hidden', disabled: true }, { separator: true }, { label: 'Delete', danger: true }],
      { title: 'Note', onClose },
    );
    const groups = Array.from(document.querySelectorAll('.sheet-group')).map((g) => g.textContent);
    expect(groups).toEqual(['Copy', 'Delete']);
    document.querySelector<HTMLButtonElement>('.sheet-item')!.click();
    expect(run).toHaveBeenCalledOnce();
    expect(onClose).toHaveBeenCalledOnce();
    expect(document.querySelector('.sheet')).toBeNull();
  });
});
