import { describe, expect, it, vi } from 'vitest';
import { BROWSER_PREFS_EVENT, CLICK_TO_OPEN_KEY, LAYOUT_KEY, readBrowserPrefs, SIZE_KEY } from './browser';
import { folderBrowserSettings } from './settings';

class MemoryStore {
  map = new Map<string, string>();
  getItem(k: string) { return this.map.get(k) ?? null; }
  setItem(k: string, v: string) { this.map.set(k, v); }
}

describe('folder browser settings', () => {
  it('show the stored view settings and store each change with the browser-prefs event', () => {
    const storage = new MemoryStore();
    storage.setItem(SIZE_KEY, '290');
    const heard = vi.fn();
    window.addEventListener(BROWSER_PREFS_EVENT, heard);
    const box = folderBrowserSettings(document, storage);
    const pressed = () => [...box.querySelectorAll('.pref-segment-button[aria-pressed="true"]')].map((b) => b.textContent);
    // 290 snaps to the nearest size.
    expect(pressed()).toEqual(['Cards', 'Large']);
    const button = (label: string) => [...box.querySelectorAll<HTMLButtonElement>('.pref-segment-button')].find((b) => b.textContent === label)!;
    button('Masonry').click();
    button('Small').click();
    const click = box.querySelector<HTMLInputElement>(`input[data-key="${CLICK_TO_OPEN_KEY}"]`)!;
    click.checked = true;
    click.dispatchEvent(new Event('change'));
    expect([storage.getItem(LAYOUT_KEY), storage.getItem(SIZE_KEY)]).toEqual(['masonry', '160']);
    expect(readBrowserPrefs(storage)).toEqual({ layout: 'masonry', size: 160, clickToOpen: true });
    expect(heard).toHaveBeenCalledTimes(3);
    window.removeEventListener(BROWSER_PREFS_EVENT, heard);
  });
});
