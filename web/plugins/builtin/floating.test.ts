import { describe, expect, it } from 'vitest';
import { floatingCard, readCardState } from './floating';

function memory(items: Record<string, string> = {}) {
  const data = new Map(Object.entries(items));
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
}

describe('floating cards', () => {
  it.each([
    ['nothing stored takes the default', {}, true, { visible: true, collapsed: false, pos: null }],
    ['malformed JSON', { 'velk.float.c': '{' }, false, { visible: false, collapsed: false, pos: null }],
    ['a stored state', { 'velk.float.c': '{"visible":false,"collapsed":true,"pos":{"left":3,"top":4}}' }, true, { visible: false, collapsed: true, pos: { left: 3, top: 4 } }],
    ['a bad position', { 'velk.float.c': '{"pos":{"left":"x","top":4}}' }, false, { visible: false, collapsed: false, pos: null }],
  ])('reads %s', (_name, items, visible, expected) => expect(readCardState(memory(items), 'c', visible)).toEqual(expected));

  it('shows, collapses and hides, rendering the body and storing the state', () => {
    const store = memory();
    let renders = 0;
    const toggles: boolean[] = [];
    const card = floatingCard({
      id: 'cal', title: 'Calendar', collapsedLabel: 'Open',
      render: () => {
        renders++;
        const p = document.createElement('p');
        p.textContent = `body ${renders}`;
        return p;
      },
      onToggle: (v) => toggles.push(v),
    }, document.body, store);
    expect(card.visible()).toBe(false);
    expect(card.element.className).toBe('ty-floating');
    card.show();
    expect(card.element.classList.contains('visible')).toBe(true);
    expect(card.element.getAttribute('aria-label')).toBe('Calendar');
    expect(card.element.querySelector('.ty-floating-body')!.textContent).toBe('body 1');
    card.collapse();
    expect(card.collapsed()).toBe(true);
    expect(card.element.querySelector('.ty-outline-title button')!.textContent).toBe('›');
    card.collapse();
    expect(renders).toBe(2);
    card.hide();
    expect(toggles).toEqual([true, false]);
    expect(JSON.parse(store.data.get('velk.float.cal')!)).toEqual({ visible: false, collapsed: false, pos: null });
    card.destroy();
    expect(card.element.isConnected).toBe(false);
  });
});
