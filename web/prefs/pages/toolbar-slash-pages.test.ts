import { describe, expect, it } from 'vitest';
import { defaultPreferences, type Preferences } from '../preferences';
import { SlashSettingsPage, type SlashPageHost } from './slash-page';
import { iconMatches } from './icon-chooser';
import { setItemIcon, ToolbarSettingsPage, TOOLBAR_PROFILE_KEY, TOOLBAR_SETTINGS_TAB_KEY, type ToolbarPageHost } from './toolbar-page';

function memoryStorage(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

function toolbarPage(stored: Record<string, string> = {}) {
  const prefs: Preferences = structuredClone(defaultPreferences);
  const storage = memoryStorage(stored);
  const events: [string, unknown][] = [];
  let saves = 0;
  let reloads = 0;
  const host: ToolbarPageHost = {
    document, prefs, phone: false, storage,
    savePrefs: () => void saves++, reloadToolbars: () => void reloads++,
    commands: () => [{ id: 'fmt.strong', title: 'Bold' }, { id: 'my.plugin:go', title: 'Go' }],
    title: (id) => id.toUpperCase(),
    announce: (name, detail) => void events.push([name, detail]),
    lucideNames: async () => ['settings', 'x'],
  };
  const page = new ToolbarSettingsPage(host);
  const q = <T extends Element = HTMLElement>(s: string) => page.root.querySelector<T>(s)!;
  const tabs = () => [...page.root.querySelectorAll<HTMLElement>('.toolbar-settings-tabs button')].map((b) => b.dataset.tab);
  return { page, prefs, storage, events, q, tabs, counts: () => ({ saves, reloads }) };
}

const change = (el: HTMLInputElement | HTMLSelectElement, value?: string) => {
  if (value !== undefined) el.value = value;
  el.dispatchEvent(new Event('change'));
};

describe('toolbar settings page', () => {
  it('switches rows exclusively, shows a tab per enabled row and keeps the last tab', () => {
    const { prefs, q, tabs, storage, counts } = toolbarPage({ [TOOLBAR_SETTINGS_TAB_KEY]: 'fixed' });
    // The stored tab names a row that is off: the appearance tab shows.
    expect(tabs()).toEqual(['appearance', 'top']);
    expect(q('.toolbar-settings-tabs .active').dataset.tab).toBe('appearance');
    const fixed = q<HTMLInputElement>('.toolbar-row-switch input[data-row=fixed]');
    fixed.checked = true;
    change(fixed);
    expect([prefs.toolbar.top.enabled, prefs.toolbar.fixed.enabled, prefs.toolbar.following.enabled]).toEqual([false, true, false]);
    expect(tabs()).toEqual(['appearance', 'fixed']);
    expect(q('.toolbar-settings-tabs .active').dataset.tab).toBe('fixed');
    expect(counts()).toEqual({ saves: 1, reloads: 1 });
    q<HTMLButtonElement>('.toolbar-settings-tabs button[data-tab=appearance]').click();
    expect(storage.map.get(TOOLBAR_SETTINGS_TAB_KEY)).toBe('appearance');
    // Turning the only row off leaves all three off.
    const off = q<HTMLInputElement>('.toolbar-row-switch input[data-row=fixed]');
    off.checked = false;
    change(off);
    expect(tabs()).toEqual(['appearance']);
  });

  it('edits the outline profile when chosen, clamps the icon size and resets the background', () => {
    const { prefs, q, storage } = toolbarPage();
    q<HTMLButtonElement>('.toolbar-profile-switch button[data-kind=outline]').click();
    expect(storage.map.get(TOOLBAR_PROFILE_KEY)).toBe('outline');
    change(q<HTMLInputElement>('.toolbar-icon-size'), '40');
    change(q<HTMLInputElement>('.toolbar-background'), '#112233');
    expect([prefs.toolbarOutline.iconSize, prefs.toolbarOutline.background, prefs.toolbar.iconSize]).toEqual([28, '#112233', 18]);
    expect(q('.toolbar-fixed-style')).not.toBeNull(); // the outline profile's bottom row is on
    expect(q('.toolbar-layout')).toBeNull();
    q<HTMLButtonElement>('.toolbar-background-reset').click();
    expect(prefs.toolbarOutline.background).toBe('');
  });

  it('moves, pins, removes, moves out of submenus and across rows, adds and resets items', () => {
    const { prefs, events, page } = toolbarPage({ [TOOLBAR_SETTINGS_TAB_KEY]: 'top' });
    const top = prefs.toolbar.top;
    const ids = () => top.items.map((i) => (i.type === 'command' ? i.id : i.type));
    const line = (index: number) => page.root.querySelector(`.toolbar-items > .toolbar-item-list > li[data-index="${index}"]`)!;
    const act = (index: number, title: string) => line(index).querySelector<HTMLButtonElement>(`:scope > button[title="${title}"]`)!.click();
    expect(ids().slice(0, 3)).toEqual(['edit.undo', 'edit.redo', 'fmt.clear']);
    act(0, 'Move down');
    expect(ids().slice(0, 3)).toEqual(['edit.redo', 'edit.undo', 'fmt.clear']);
    act(0, 'Move up'); // already first: nothing changes
    expect(ids()[0]).toBe('edit.redo');
    change(line(2).querySelector<HTMLSelectElement>(':scope > .toolbar-item-pin')!, 'right');
    expect(top.items[2]).toEqual({ type: 'command', id: 'fmt.clear', pinnedRight: true });
    act(2, 'Remove');
    expect(ids()).not.toContain('fmt.clear');
    // The Heading submenu is item 4 now; its first item moves out right after it.
    const heading = line(4);
    expect(heading.querySelector<HTMLInputElement>('.toolbar-submenu-name')!.value).toBe('Heading');
    heading.querySelector<HTMLButtonElement>('.toolbar-submenu-items > li[data-index="0"] > button[title="Move out of submenu"]')!.click();
    expect(ids().slice(4, 6)).toEqual(['submenu-item', 'para.h1']);
    change(line(0).querySelector<HTMLSelectElement>(':scope > .toolbar-item-move')!, 'following');
    expect(prefs.toolbar.following.items.at(-1)).toEqual({ type: 'command', id: 'edit.redo' });
    page.root.querySelector<HTMLButtonElement>('.toolbar-add button[title="Add command…"]')!.click();
    page.root.querySelector<HTMLButtonElement>('.command-picker-item[data-id="my.plugin:go"]')!.click();
    expect(top.items.at(-1)).toEqual({ type: 'command', id: 'my.plugin:go' });
    expect(page.root.querySelector('.command-picker')).toBeNull();
    prefs.toolbar.layout = 'left';
    page.root.querySelector<HTMLButtonElement>(`.toolbar-add button[title="Reset this toolbar's default items"]`)!.click();
    expect(ids().slice(0, 3)).toEqual(['edit.undo', 'edit.redo', 'fmt.clear']);
    expect(prefs.toolbar.layout).toBe('full');
    expect(events).toEqual([['velk:toolbar-position-reset', 'top']]);
    // Dragging the first item onto the Heading submenu's list puts it at the end of that submenu.
    line(0).dispatchEvent(new Event('dragstart'));
    line(5).querySelector(':scope > .toolbar-submenu-items')!.dispatchEvent(new Event('drop', { bubbles: true }));
    expect(ids()[0]).toBe('edit.redo');
    const submenu = top.items[4];
    expect(submenu?.type === 'submenu-item' && submenu.submenu.items.at(-1)).toEqual({ type: 'command', id: 'edit.undo' });
  });
});

describe('toolbar item icons', () => {
  it('sets and clears the icon of commands, submenus and plugin commands', () => {
    const command = { type: 'command' as const, id: 'a' };
    const submenu = { type: 'submenu-item' as const, submenu: { type: 'submenu' as const, name: 'M', items: [] } };
    const custom = { type: 'custom' as const, command: { id: 'p:x', name: 'X' } };
    for (const item of [command, submenu, custom]) setItemIcon(item, 'star');
    expect([command, submenu.submenu, custom.command].map((h) => (h as { icon?: string }).icon)).toEqual(['star', 'star', 'star']);
    setItemIcon(command, null);
    expect('icon' in command).toBe(false);
  });

  it('finds the program\'s own icons first, then Lucide\'s, without repeats', () => {
    expect(iconMatches(['bold', 'heading-1'], ['a-arrow-down', 'bold', 'book-open'], 'bo')).toEqual(['bold', 'book-open']);
    expect(iconMatches(['x'], Array.from({ length: 100 }, (_, i) => `i${i}`), '')).toHaveLength(60);
  });

  it('opens the chooser from an item and stores the pick', async () => {
    const { prefs, page } = toolbarPage({ [TOOLBAR_SETTINGS_TAB_KEY]: 'top' });
    page.root.querySelector<HTMLButtonElement>('.toolbar-items > ul > li[data-index="0"] > button[title="Change icon"]')!.click();
    const chooser = page.root.querySelector('.icon-chooser')!;
    expect(chooser.querySelector('input')!.placeholder).toBe('Search icons (built-in + Lucide)…');
    const search = chooser.querySelector('input')!;
    search.value = 'sett';
    search.dispatchEvent(new Event('input'));
    // The other names arrive once their set has loaded.
    await new Promise((r) => setTimeout(r, 0));
    chooser.querySelector<HTMLButtonElement>('.icon-chooser-item[data-name="settings"]')!.click();
    expect(prefs.toolbar.top.items[0]).toEqual({ type: 'command', id: 'edit.undo', icon: 'settings' });
    expect(page.root.querySelector('.icon-chooser')).toBeNull();
  });
});

function slashPage() {
  const prefs: Preferences = structuredClone(defaultPreferences);
  const toasts: string[] = [];
  const host: SlashPageHost = {
    document, prefs, savePrefs: () => {},
    commands: () => [{ id: 'task.dueToday', title: 'Due today' }, { id: 'view.zoomIn', title: 'Zoom in', key: 'Ctrl+=' }],
    builtins: () => [{ trigger: 'today', title: 'Due today' }],
    builtinTrigger: (id) => (id === 'task.dueToday' ? 'today' : undefined),
    toast: (m) => void toasts.push(m),
  };
  return { page: new SlashSettingsPage(host), prefs, toasts };
}

describe('slash settings page', () => {
  it('adds with default and typed triggers, replaces an existing one and refuses unknown commands', () => {
    const { page, prefs, toasts } = slashPage();
    expect(page.root.querySelector('.slash-empty')?.textContent).toBe('No custom commands yet.');
    expect(page.add('view.zoomIn', '', '')).toBeNull();
    expect(page.add('task.dueToday', '', 'A very long display name that goes on and on beyond sixty characters for sure')).toBeNull();
    expect(prefs.slashCommands).toEqual([
      { trigger: 'zoomin', command: 'view.zoomIn' },
      { trigger: 'today', command: 'task.dueToday', name: 'A very long display name that goes on and on beyond sixty ch' },
    ]);
    expect(page.add('view.zoomIn', '//TODAY', '')).toBeNull();
    expect(prefs.slashCommands.map((c) => [c.trigger, c.command])).toEqual([['zoomin', 'view.zoomIn'], ['TODAY', 'view.zoomIn']]);
    expect(toasts).toEqual(['Replaced /TODAY']);
    expect(page.add('gone.command', 'x', '')).toBe('That command is not available.');
    expect(page.add('view.zoomIn', 'two words', '')).toBe('The trigger cannot contain spaces or the trigger character.');
    expect(page.root.querySelector('.slash-binding[data-trigger=zoomin] .slash-binding-command')?.textContent).toBe('Zoom in (Ctrl+=)');
  });

  it('refuses a taken or malformed trigger in a row and marks unavailable commands', () => {
    const { page, prefs } = slashPage();
    prefs.slashCommands = [{ trigger: 'a', command: 'view.zoomIn' }, { trigger: 'b', command: 'old.command' }];
    page.draw();
    expect(page.renameTrigger(1, 'A')).toBe('That trigger is already in use.');
    expect(page.renameTrigger(1, 'x/y')).toBe('The trigger cannot contain spaces or the trigger character.');
    expect(page.renameTrigger(1, '/c')).toBeNull();
    expect(prefs.slashCommands[1]!.trigger).toBe('c');
    expect(page.root.querySelector('.slash-binding[data-trigger=c] .slash-binding-command')?.textContent).toBe('Command unavailable');
    // Dragging the second row onto the first, then moving the first one down, restores the order.
    page.root.querySelector('.slash-binding[data-trigger=c]')!.dispatchEvent(new Event('dragstart'));
    page.root.querySelector('.slash-binding[data-trigger=a]')!.dispatchEvent(new Event('drop'));
    expect(prefs.slashCommands.map((c) => c.trigger)).toEqual(['c', 'a']);
    page.root.querySelector<HTMLButtonElement>('.slash-binding[data-trigger=c] .slash-down')!.click();
    expect(prefs.slashCommands.map((c) => c.trigger)).toEqual(['a', 'c']);
  });

  it('re-normalises the commands against a new trigger character', () => {
    const { page, prefs } = slashPage();
    prefs.slashCommands = [{ trigger: 'mail@home', command: 'view.zoomIn' }, { trigger: 'ok', command: 'view.zoomIn' }];
    page.setTrigger('＠');
    expect(prefs.slashTrigger).toBe('@');
    expect(prefs.slashCommands).toEqual([{ trigger: 'ok', command: 'view.zoomIn' }]);
    page.setTrigger('a');
    expect(prefs.slashTrigger).toBe('/');
  });
});
