import { afterEach, describe, expect, it, vi } from 'vitest';
import { CardView } from './card-view';
import type { FolderEntry } from './entries';

const note = (i: number): FolderEntry => ({ name: `n${i}.md`, path: `n${i}.md`, kind: 'note', size: 100, mtime: 0 });

function make(entries: FolderEntry[], over: Partial<ConstructorParameters<typeof CardView>[1]> = {}) {
  const onDeleteSelection = vi.fn();
  const onOpen = vi.fn();
  const view = new CardView(document, { entries, layout: 'list', size: 220, onDeleteSelection, onOpen, ...over });
  document.body.append(view.toolbar, view.element);
  view.start();
  return { view, onDeleteSelection, onOpen };
}

const card = (view: CardView, path: string) => view.element.querySelector<HTMLElement>(`[data-path="${path}"]`)!;
const key = (view: CardView, k: string, mods: KeyboardEventInit = {}) => view.element.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, ...mods }));

afterEach(() => document.body.replaceChildren());

describe('card component', () => {
  it('creates only the cards near the visible area of 500 notes', () => {
    const { view } = make(Array.from({ length: 500 }, (_, i) => note(i)));
    const count = view.element.querySelectorAll('.fc-card').length;
    expect(count).toBeGreaterThan(5);
    expect(count).toBeLessThan(40);
  });

  it('selects by click, Shift range, Ctrl toggle and Ctrl+A; Escape clears; Delete deletes the selection', () => {
    const { view, onDeleteSelection, onOpen } = make([note(1), note(2), note(3), note(4)]);
    card(view, 'n2.md').click();
    card(view, 'n4.md').dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true }));
    expect(view.getState().selected).toEqual(['n2.md', 'n3.md', 'n4.md']);
    expect(view.toolbar.querySelector('.fc-count')?.textContent).toBe('3 selected');
    expect(view.toolbar.querySelector('.fc-hint')?.textContent).toBe('Drag onto a folder card');
    card(view, 'n3.md').dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true }));
    expect(view.getState().selected).toEqual(['n2.md', 'n4.md']);
    key(view, 'Delete');
    expect(onDeleteSelection.mock.calls[0]![0].map((e: FolderEntry) => e.path)).toEqual(['n2.md', 'n4.md']);
    key(view, 'Escape');
    expect(view.getState().selected).toEqual([]);
    expect(view.toolbar.querySelector('.fc-layout-cards')).not.toBeNull();
    key(view, 'a', { ctrlKey: true });
    expect(view.getState().selected).toHaveLength(4);
    card(view, 'n1.md').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    expect(onOpen).toHaveBeenCalledWith(note(1));
  });

  it('keeps the same items when switching to masonry and hides sizes in the list', () => {
    const { view } = make([note(1), note(2)]);
    expect(view.toolbar.querySelector('.fc-size')).toBeNull();
    view.setLayout('masonry', 300);
    expect(view.element.dataset.layout).toBe('masonry');
    expect(view.element.querySelectorAll('.fc-card')).toHaveLength(2);
    expect(view.toolbar.querySelector('.fc-size-300')?.classList.contains('is-active')).toBe(true);
  });

  it('moves dragged items dropped on a folder card, copying with Ctrl', () => {
    const onMoveItems = vi.fn();
    const folder: FolderEntry = { name: 'f', path: 'f', kind: 'folder', size: 0, mtime: 0 };
    const { view } = make([folder, note(1), note(2)], { allowDrag: true, onMoveItems });
    view.setSelection(['n1.md', 'n2.md']);
    const data = new Map<string, string>();
    const transfer = { setData: (k: string, v: string) => data.set(k, v), getData: (k: string) => data.get(k) ?? '', get types() { return [...data.keys()]; } };
    const drag = new Event('dragstart', { bubbles: true }) as Event & { dataTransfer: unknown };
    drag.dataTransfer = transfer;
    card(view, 'n1.md').dispatchEvent(drag);
    const drop = new MouseEvent('drop', { bubbles: true, cancelable: true, ctrlKey: true }) as MouseEvent & { dataTransfer: unknown };
    Object.defineProperty(drop, 'dataTransfer', { value: transfer });
    card(view, 'f').dispatchEvent(drop);
    expect(onMoveItems).toHaveBeenCalledWith(['n1.md', 'n2.md'], 'f', true);
  });

  it('drags the selection with the pointer past 6 px onto a folder; Escape cancels', () => {
    const onMoveItems = vi.fn();
    const folder: FolderEntry = { name: 'f', path: 'f', kind: 'folder', size: 0, mtime: 0 };
    const { view } = make([folder, note(1), note(2)], { allowDrag: true, pointerDrag: true, onMoveItems });
    view.setSelection(['n1.md', 'n2.md']);
    const target = card(view, 'f');
    const original = document.elementFromPoint;
    document.elementFromPoint = () => target;
    try {
      const at = (type: string, x: number, extra: PointerEventInit = {}) => (type === 'pointerdown' ? card(view, 'n1.md') : document).dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: 10, button: 0, ...extra }));
      at('pointerdown', 0);
      at('pointermove', 3);
      expect(document.querySelector('.fc-drag-ghost')).toBeNull();
      at('pointermove', 20);
      expect(document.querySelector('.fc-drag-ghost')?.textContent).toBe('Move · 2');
      expect(target.classList.contains('is-drop-target')).toBe(true);
      at('pointerup', 20);
      expect(onMoveItems).toHaveBeenCalledWith(['n1.md', 'n2.md'], 'f', false);
      expect(document.querySelector('.fc-drag-ghost')).toBeNull();
      at('pointerdown', 0);
      at('pointermove', 20, { ctrlKey: true });
      expect(document.querySelector('.fc-drag-ghost')?.textContent).toBe('Copy · 2');
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      at('pointerup', 20);
      expect(onMoveItems).toHaveBeenCalledTimes(1);
    } finally {
      document.elementFromPoint = original;
    }
  });
});
