import { describe, expect, it, vi } from 'vitest';
import { statusBarMenuItems, type StatusMenuHost } from './status-menu';

function host(visibility: Record<string, unknown>) {
  const elements = { 'a:words': document.createElement('button'), 'b:clock': document.createElement('button') };
  elements['b:clock'].hidden = visibility['b:clock'] === false;
  const state = { visibility, openInterfaceSettings: vi.fn() };
  const h: StatusMenuHost = {
    items: () => [
      { key: 'a:words', name: 'Words', element: elements['a:words'] },
      { key: 'b:clock', name: 'Clock', element: elements['b:clock'] },
    ],
    visibility: () => state.visibility,
    setVisibility: (next) => void (state.visibility = next),
    openInterfaceSettings: state.openInterfaceSettings,
  };
  return { h, elements, state };
}

describe('the status bar menu', () => {
  it('lists plugin items with their shown state and hides or shows one, keeping the others', () => {
    const { h, elements, state } = host({ 'b:clock': false, other: false });
    const items = statusBarMenuItems(h);
    expect(items.map((i) => [i.label ?? '-', i.checked])).toEqual([['Words', true], ['Clock', false], ['-', undefined], ['Interface settings…', undefined]]);
    items[0]!.run!();
    expect(state.visibility).toEqual({ 'a:words': false, 'b:clock': false, other: false });
    expect(elements['a:words'].hidden).toBe(true);
    statusBarMenuItems(h)[1]!.run!();
    expect(state.visibility).toEqual({ 'a:words': false, other: false });
    expect(elements['b:clock'].hidden).toBe(false);
    statusBarMenuItems(h).at(-1)!.run!();
    expect(state.openInterfaceSettings).toHaveBeenCalledOnce();
  });

  it('offers only the interface settings when no plugin has an item', () => {
    const { h } = host({});
    expect(statusBarMenuItems({ ...h, items: () => [] }).map((i) => i.label)).toEqual(['Interface settings…']);
  });
});
