import { describe, expect, it, vi } from 'vitest';
import type { HotkeyCommand } from '../prefs';
import { buildHotkeysTab, filterHotkeys, hotkeyGroup, listedInHotkeys } from './tab-hotkeys';
import { prefsTestHost } from './test-host';

const COMMANDS: HotkeyCommand[] = [
  { id: 'file.save', title: 'Save', defaultKey: 'Mod-s', altKeys: [] },
  { id: 'file.print', title: 'Print…', defaultKey: 'Mod-Alt-p', altKeys: [] },
  { id: 'view.search', title: 'Search', defaultKey: 'Mod-Shift-3', altKeys: [] },
  { id: 'nav.back', title: 'Navigate Back', defaultKey: 'Alt-ArrowLeft', altKeys: ['Mod-Alt-ArrowLeft'] },
  { id: 'view.mode', title: 'Switch Editing Mode', defaultKey: '', altKeys: [] },
  { id: 'app.diagnostics.capture', title: 'Capture', defaultKey: '', altKeys: [] },
];

function mount(keymap: Record<string, string | string[] | null> = {}) {
  const applyKeymap = vi.fn();
  const host = prefsTestHost({ hotkeys: { commands: () => COMMANDS }, applyKeymap });
  host.prefs.keymap = keymap;
  const tab = buildHotkeysTab(host);
  document.body.replaceChildren(tab);
  const row = (id: string) => tab.querySelector<HTMLElement>(`.prefs-hotkey-row[data-command="${id}"]`)!;
  const keys = (id: string) => [...row(id).querySelectorAll<HTMLElement>('.pref-hotkey-button:not(.pref-hotkey-add)')].map((b) => b.textContent);
  return { host, tab, row, keys, applyKeymap };
}

function press(target: HTMLElement, key: string, code: string, mods: { ctrl?: boolean; alt?: boolean; shift?: boolean } = {}) {
  target.dispatchEvent(new KeyboardEvent('keydown', { key, code, ctrlKey: !!mods.ctrl, altKey: !!mods.alt, shiftKey: !!mods.shift, bubbles: true, cancelable: true }));
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('Hotkeys tab', () => {
  it('groups commands, leaves out diagnostics and finds commands by title or by key', () => {
    expect([hotkeyGroup('file.print'), hotkeyGroup('nav.back'), hotkeyGroup('table.preview')]).toEqual(['File & export', 'View & navigation', 'Other']);
    expect(COMMANDS.filter((c) => listedInHotkeys(c.id)).map((c) => c.id)).not.toContain('app.diagnostics.capture');
    const ids = (q: string) => filterHotkeys(COMMANDS, {}, q, false).map((c) => c.id);
    expect(ids('ctrl+alt+p')).toEqual(['file.print']);
    expect(ids('CTRL SHIFT 3')).toEqual(['view.search']);
    expect(ids('editing mode')).toEqual(['view.mode']);
    const { tab } = mount();
    expect(tab.querySelector('.prefs-hotkey-row[data-command="app.diagnostics.capture"]')).toBeNull();
    const search = tab.querySelector<HTMLInputElement>('.prefs-hotkeys-search')!;
    press(search, 'p', 'KeyP', { ctrl: true, alt: true });
    expect(search.value).toBe('Ctrl+Alt+P');
    expect([...tab.querySelectorAll<HTMLElement>('.prefs-hotkey-row')].map((r) => r.dataset.command)).toEqual(['file.print']);
  });

  it('records a new key into the keymap and puts the default back with reset', async () => {
    const { host, row, keys, applyKeymap } = mount();
    const button = row('file.print').querySelector<HTMLButtonElement>('.pref-hotkey-button')!;
    button.click();
    expect(button.textContent).toBe('Press keys…');
    press(button, 'k', 'KeyK');
    expect(button.textContent).toBe('Use Ctrl/⌘/Alt or a function key');
    press(button, 'k', 'KeyK', { ctrl: true, alt: true });
    await settle();
    expect(host.prefs.keymap).toEqual({ 'file.print': 'Mod-Alt-k' });
    expect(applyKeymap).toHaveBeenCalled();
    expect(keys('file.print')).toEqual(['Ctrl+Alt+K']);
    row('file.print').querySelector<HTMLButtonElement>('.pref-hotkey-reset')!.click();
    expect(host.prefs.keymap).toEqual({});
    expect(keys('file.print')).toEqual(['Ctrl+Alt+P']);
  });

  it('a taken key asks, then moves from the other command; a fixed alternate is refused', async () => {
    const { host, row, keys } = mount();
    const button = row('file.print').querySelector<HTMLButtonElement>('.pref-hotkey-button')!;
    button.click();
    press(button, 's', 'KeyS', { ctrl: true });
    await settle();
    expect(host.confirm).toHaveBeenCalledWith('Shortcut conflict', '“Ctrl+S” is already used by “Save”. Unbind it and assign it to “Print…”?', 'Unbind and assign');
    expect(host.prefs.keymap).toEqual({ 'file.save': null, 'file.print': 'Mod-s' });
    expect(keys('file.save')).toEqual([]);
    const again = row('view.search').querySelector<HTMLButtonElement>('.pref-hotkey-button')!;
    again.click();
    press(again, 'ArrowLeft', 'ArrowLeft', { ctrl: true, alt: true });
    await settle();
    expect(vi.mocked(host.confirm).mock.calls.at(-1)![1]).toBe('“Ctrl+Alt+ArrowLeft” is a fixed alternate for “Navigate Back” and can\'t be reassigned.');
    expect(host.prefs.keymap['view.search']).toBeUndefined();
  });

  it('shows conflicts from the stored keymap, clears keys and resets everything', () => {
    const { host, tab, row, keys } = mount({ 'view.search': 'Mod-s' });
    expect(row('file.save').querySelector('.is-conflict')).not.toBeNull();
    expect(row('file.save').querySelector('.prefs-hotkey-conflict')!.textContent).toBe('This shortcut conflicts with “Search”. Rebind it or unbind the other command.');
    row('file.save').querySelector<HTMLButtonElement>('.pref-hotkey-clear')!.click();
    expect(host.prefs.keymap).toEqual({ 'view.search': 'Mod-s', 'file.save': null });
    expect(keys('file.save')).toEqual([]);
    expect(row('file.save').querySelector('.pref-hotkey-add')!.textContent).toBe('Unassigned');
    tab.querySelector<HTMLButtonElement>('.prefs-hotkeys-reset-all')!.click();
    expect(host.prefs.keymap).toEqual({});
    expect(host.toast).toHaveBeenCalledWith('Shortcuts reset to defaults', { kind: 'success' });
    expect(keys('file.save')).toEqual(['Ctrl+S']);
  });
});
