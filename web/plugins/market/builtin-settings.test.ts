import { describe, expect, it } from 'vitest';
import { defaultPreferences } from '../../prefs/preferences';
import type { PrefsDialogHost } from '../../prefs/pages/host';
import { folderBrowserSettings, outlineSettings } from './builtin-settings';

function settingsHost() {
  const prefs = { ...defaultPreferences };
  const stored = new Map<string, string>([['velk.outline.rail.state', '{"pinned":true}'], ['velk.browser.size', '300']]);
  const storage = {
    getItem: (k: string) => stored.get(k) ?? null,
    setItem: (k: string, v: string) => void stored.set(k, v),
    removeItem: (k: string) => void stored.delete(k),
  };
  const events: string[] = [];
  let saved = 0;
  const dialog = { document, prefs, savePrefs: () => void saved++, applyPreferences: () => {} } as unknown as PrefsDialogHost;
  return { host: { dialog, storage, announce: (name: string) => void events.push(name) }, prefs, stored, events, saved: () => saved };
}

const choose = (root: HTMLElement, key: string, label: string) => {
  const select = root.querySelector<HTMLSelectElement>(`select[data-key=${key}]`)!;
  select.value = [...select.options].find((o) => o.textContent === label)!.value;
  select.dispatchEvent(new Event('change'));
};

describe('built-in plugin settings bodies', () => {
  it('outline: stores each choice, drops the rail state on a new collapsed form, hides the tick rows for the icon', () => {
    const { host, prefs, stored, events, saved } = settingsHost();
    const body = outlineSettings(host);
    const row = (key: string) => body.querySelector(`[data-key=${key}]`)!.closest<HTMLElement>('.pref-row')!;
    expect(body.querySelector('h3')?.textContent).toBe('Outline appearance');
    choose(body, 'outlinePosition', 'Right');
    expect([prefs.outlinePosition, stored.has('velk.outline.rail.state'), events]).toEqual(['right', true, ['velk:outline-settings-changed']]);
    choose(body, 'outlineCollapsed', 'Floating icon');
    expect([prefs.outlineCollapsed, stored.has('velk.outline.rail.state'), saved()]).toEqual(['icon', false, 2]);
    expect([row('outlineHover').hidden, row('outlineTickLength').hidden, row('outlinePosition').hidden]).toEqual([true, true, false]);
    choose(body, 'outlineCollapsed', 'Ticks');
    expect([row('outlineHover').hidden, events.length]).toEqual([false, 3]);
  });

  it('folder browser: shows the stored choices and stores new ones with the browser event', () => {
    const { host, stored, events } = settingsHost();
    const body = folderBrowserSettings(host);
    const pressed = (key: string) => body.querySelector(`[data-key="${key}"] [aria-pressed=true]`)?.textContent;
    expect([pressed('velk.browser.layout'), pressed('velk.browser.size')]).toEqual(['Cards', 'Large']);
    [...body.querySelectorAll<HTMLButtonElement>('[data-key="velk.browser.layout"] button')].find((b) => b.textContent === 'Masonry')!.click();
    [...body.querySelectorAll<HTMLButtonElement>('[data-key="velk.browser.size"] button')].find((b) => b.textContent === 'Small')!.click();
    const click = body.querySelector<HTMLInputElement>('[data-key="velk.browser.click-to-open"]')!;
    click.checked = true;
    click.dispatchEvent(new Event('change'));
    expect([stored.get('velk.browser.layout'), stored.get('velk.browser.size'), stored.get('velk.browser.click-to-open')]).toEqual(['masonry', '160', '1']);
    click.checked = false;
    click.dispatchEvent(new Event('change'));
    expect(stored.has('velk.browser.click-to-open')).toBe(false);
    expect(events).toEqual(Array(4).fill('velk:browser-prefs'));
  });
});
