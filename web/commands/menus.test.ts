import { describe, expect, it, vi } from 'vitest';
import { menuItems } from './menus';
import { CommandRegistry } from './registry';
import { openShortcutSheet, shortcutSheetRows } from './shortcut-sheet';
import { registerCommands } from './register';
import { LINUX_DESKTOP, MAC_DESKTOP, testHost, type TestHost } from './test-host';
import type { RegistryPlatform } from './host';

async function registered(platform: RegistryPlatform = LINUX_DESKTOP, configure: (host: TestHost) => void = () => undefined) {
  const host = testHost(platform);
  configure(host);
  const registry = new CommandRegistry(host);
  await registerCommands(registry, host);
  return { host, registry };
}

describe('menu items', () => {
  it('turns ids into entries with title, key, state and action', async () => {
    const flyout = () => document.createElement('div');
    const { host, registry } = await registered(LINUX_DESKTOP, (h) => {
      h.state = { hasDocument: () => false, blockAtCursor: () => 'h1' };
      h.tableSizeFlyout = flyout;
    });
    const run = vi.fn();
    registry.setAction('file.save', run);
    const items = menuItems(registry, host, ['file.save', 'file.close', 'para.h1', 'para.table', 'export.epub', 'no.such'], (id) =>
      id === 'file.save' ? 'save' : undefined,
    );
    expect(items.map((i) => i.label)).toEqual(['Save', 'Close Document', 'Heading 1', 'Table…']);
    expect(items[0]).toMatchObject({ shortcut: 'Mod-s', icon: 'save', command: 'file.save' });
    expect(items[0]!.disabled).toBeUndefined();
    expect(items[1]!.disabled).toBe(true);
    expect(items[2]!.checked).toBe(true);
    expect(items[3]!.flyout).toBe(flyout);
    items[0]!.run!();
    expect(run).toHaveBeenCalledOnce();
  });

  it('builds submenus, drops empty ones and tidies separators', async () => {
    const { host, registry } = await registered();
    const items = menuItems(registry, host, [
      '-',
      { command: 'file.new', labelKey: 'menu.newNote', label: 'New Note' },
      '-',
      '-',
      { label: 'Hidden', items: ['export.epub', '-', 'para.sectionBody'] },
      { label: 'Export', items: () => ['export.pdf', 'export.html'] },
      '-',
    ]);
    expect(items.map((i) => (i.separator ? '-' : i.label))).toEqual(['New Note', '-', 'Export']);
    expect(items[2]!.submenu!.map((i) => i.label)).toEqual(['Export as PDF', 'Export as HTML']);
  });

  it('expands the theme list and the recent files', async () => {
    const setTheme = vi.fn();
    const opened: string[] = [];
    const recent = Array.from({ length: 14 }, (_, i) => ({ label: `note ${i}`, folder: i === 0, open: () => void opened.push(`note ${i}`) }));
    const { host, registry } = await registered(LINUX_DESKTOP, (h) => {
      h.themes = () => [
        { id: 'mistleaf', name: 'Mistleaf', active: true },
        { id: 'ink', name: 'Ink', active: false },
      ];
      h.setTheme = setTheme;
      h.recentFiles = () => recent;
      h.clearRecentFiles = vi.fn();
    });
    const themes = menuItems(registry, host, ['theme.list']);
    expect(themes.map((i) => [i.label, i.checked])).toEqual([['Mistleaf', true], ['Ink', false]]);
    themes[1]!.run!();
    expect(setTheme).toHaveBeenCalledWith('ink');

    const files = menuItems(registry, host, ['file.recent']);
    expect(files).toHaveLength(12 + 2);
    expect(files[0]!.label).toBe('📁 note 0');
    expect(files[12]!.separator).toBe(true);
    expect(files[13]!.label).toBe('Clear Recent Files');
    files[13]!.run!();
    expect(host.clearRecentFiles).toHaveBeenCalledOnce();

    host.recentFiles = () => [];
    expect(menuItems(registry, host, ['file.recent'])).toEqual([{ label: 'No Recent Files', disabled: true }]);
  });
});

describe('shortcut sheet', () => {
  it('lists registered commands with effective and fixed keys', async () => {
    const { registry } = await registered(LINUX_DESKTOP, (h) => {
      h.keymapValue = { 'file.save': ['Mod-s', 'Mod-Alt-s'] };
    });
    const groups = shortcutSheetRows(registry);
    expect(groups.map((g) => g.heading)).toEqual(['File', 'Edit', 'Paragraph', 'Format', 'View', 'App']);
    const rows = Object.fromEntries(groups.flatMap((g) => g.rows).map((row) => [row.id, row]));
    expect(rows['file.nextFile']).toEqual({ id: 'file.nextFile', title: 'Next File', keys: 'Ctrl+Alt+PageDown / Ctrl+Alt+↓' });
    expect(rows['file.save']!.keys).toBe('Ctrl+S / Ctrl+Alt+S');
    expect(rows['para.headingDown']!.keys).toBe('Ctrl+-');
    expect(rows['edit.replaceInFiles']).toBeUndefined();
    expect(groups[1]!.rows).toHaveLength(15);
  });

  it('uses Apple symbols on Apple platforms', async () => {
    const { registry } = await registered(MAC_DESKTOP);
    const rows = shortcutSheetRows(registry).flatMap((g) => g.rows);
    expect(rows.find((r) => r.id === 'file.saveAs')!.keys).toBe('⌘⇧S');
  });

  it('opens as a dialog through help.shortcuts and closes with its button', async () => {
    const { registry } = await registered();
    registry.run('help.shortcuts');
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.querySelector('h2')!.textContent).toBe('Keyboard Shortcuts');
    expect(dialog.querySelectorAll('section')).toHaveLength(6);
    expect(dialog.querySelector('tr[data-command="file.new"]')!.textContent).toBe('NewCtrl+N');
    expect(dialog.textContent).toContain('Preferences → Hotkeys');
    expect(dialog.classList.contains('modal')).toBe(true);
    const close = dialog.querySelector<HTMLButtonElement>('.modal-buttons button')!;
    expect(close.textContent).toBe('Close');
    close.click();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  it('closes on Escape', async () => {
    const { registry } = await registered();
    const opened: string[] = [];
    const closed = openShortcutSheet(registry, document, (tab) => opened.push(tab));
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    await closed;
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    // Its link to the Hotkeys tab closes the sheet and opens Preferences there.
    const again = openShortcutSheet(registry, document, (tab) => opened.push(tab));
    document.querySelector<HTMLButtonElement>('.shortcut-sheet-open-hotkeys')!.click();
    await again;
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(opened).toEqual(['Hotkeys']);
  });
});
