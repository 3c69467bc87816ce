import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CommandEntry, CommandRegistry, KeyRoutingHost } from './host';
import {
  applyKeymap,
  customCommandFor,
  effectiveKeys,
  handlePageKey,
  keyFromEvent,
  matchesShortcut,
  normalizeKey,
  runEditorShortcut,
  suppressesDefault,
  writeCommandKeys,
} from './keymap';

class FakeRegistry implements CommandRegistry {
  readonly entries = new Map<string, CommandEntry>();
  readonly ran: string[] = [];
  plugins: { id: string; name: string; hotkey?: string }[] = [];

  add(id: string, defaultKey = '', extra: Partial<CommandEntry> = {}): this {
    this.entries.set(id, { id, label: id, defaultKey, keys: defaultKey ? [defaultKey] : [], key: defaultKey, ...extra });
    return this;
  }
  commands() {
    return this.entries.values();
  }
  get(id: string) {
    return this.entries.get(id);
  }
  run(id: string) {
    const entry = this.entries.get(id);
    if (!entry || entry.enabled?.() === false) return false;
    this.ran.push(id);
    return true;
  }
  pluginCommands() {
    return this.plugins;
  }
}

function registry(): FakeRegistry {
  return new FakeRegistry()
    .add('file.save', 'Mod-s')
    .add('file.new', 'Mod-n')
    .add('view.commandPalette', 'Mod-p')
    .add('para.cycleList', 'Mod-Enter')
    .add('view.sidebar', 'Mod-Shift-l')
    .add('edit.findNext', 'Mod-g')
    .add('edit.findPrevious', 'Mod-Shift-g')
    .add('nav.back', 'Alt-ArrowLeft', { altKeys: ['Mod-Alt-ArrowLeft'] })
    .add('help.manual', '', { altKeys: ['F1'] })
    .add('file.delete');
}

describe('key notation', () => {
  it.each([
    ['MOD-SHIFT-K', 'Mod-Shift-k'],
    [' ctrl-alt-Delete ', 'Ctrl-Alt-Delete'],
    ['shift-f5', 'Shift-F5'],
    ['Mod--', 'Mod--'],
    ['mod-ArrowUp', 'Mod-ArrowUp'],
    ['', ''],
  ])('normalizeKey(%j) = %j', (input, expected) => {
    expect(normalizeKey(input)).toBe(expected);
  });

  const ev = (init: Partial<KeyboardEvent>) => ({ key: '', code: '', ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...init });
  it.each([
    [ev({ key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true }), false, 'Mod-Shift-k'],
    [ev({ key: '?', code: 'Slash', ctrlKey: true, shiftKey: true }), false, 'Mod-Shift-/'],
    [ev({ key: 'ф', code: 'KeyA', ctrlKey: true }), false, 'Mod-a'],
    [ev({ key: '%', code: 'Digit5', altKey: true, shiftKey: true }), false, 'Alt-Shift-5'],
    [ev({ key: ' ', code: 'Space', ctrlKey: true }), false, 'Mod-Space'],
    [ev({ key: 'F5' }), false, 'F5'],
    [ev({ key: 'Enter', ctrlKey: true }), false, 'Mod-Enter'],
    [ev({ key: 'j', code: 'KeyJ', ctrlKey: true, metaKey: true }), true, 'Mod-Ctrl-j'],
    [ev({ key: '' }), false, ''],
  ])('keyFromEvent %#', (event, apple, expected) => {
    expect(keyFromEvent(event, apple)).toBe(expected);
  });
});

describe('effective keys', () => {
  it.each([
    [{}, ['Mod-s']],
    [{ 'file.save': 'MOD-ALT-S' }, ['Mod-Alt-s']],
    [{ 'file.save': ['Mod-s', '', 'F2'] }, ['Mod-s', 'F2']],
    [{ 'file.save': null }, []],
    [{ 'file.save': '' }, []],
    [{ 'file.save': [] }, []],
    [{ 'file.save': 42 }, ['Mod-s']],
    [null, ['Mod-s']],
  ])('keymap %j', (keymap, expected) => {
    expect(effectiveKeys(keymap, 'file.save', 'Mod-s')).toEqual(expected);
  });
});

describe('custom and suppressed keys', () => {
  it('finds the command whose keymap entry holds a key', () => {
    const reg = registry();
    const keymap = { 'file.new': ['F2', 'mod-shift-n'] };
    expect(customCommandFor(reg, keymap, 'Mod-Shift-n')?.id).toBe('file.new');
    // The default key is not a custom key.
    expect(customCommandFor(reg, {}, 'Mod-n')).toBeUndefined();
  });

  it.each([
    [{ 'file.save': 'Mod-Alt-s' }, true],
    [{ 'file.save': ['Mod-s', 'F2'] }, false],
    [{ 'file.save': null }, false],
    [{}, false],
  ])('Mod-s suppressed with keymap %j: %s', (keymap, expected) => {
    expect(suppressesDefault(registry(), keymap, 'Mod-s')).toBe(expected);
  });

  it('knows which keys are taken', () => {
    const reg = registry();
    reg.plugins = [{ id: 'velk.mindmap:open', name: 'Open', hotkey: 'Mod-Shift-m' }];
    expect(matchesShortcut(reg, {}, 'mod-p')).toBe(true);
    expect(matchesShortcut(reg, {}, 'Mod-Alt-ArrowLeft')).toBe(true);
    expect(matchesShortcut(reg, {}, 'F1')).toBe(true);
    expect(matchesShortcut(reg, {}, 'Mod-Shift-m')).toBe(true);
    expect(matchesShortcut(reg, {}, 'Mod-Shift-m', 'velk.mindmap')).toBe(false);
    expect(matchesShortcut(reg, {}, 'Alt-7')).toBe(true);
    expect(matchesShortcut(reg, {}, 'Mod-Tab')).toBe(true);
    expect(matchesShortcut(reg, {}, 'Mod-Alt-F7')).toBe(false);
    expect(matchesShortcut(reg, { 'file.save': 'F2' }, 'Mod-s')).toBe(true);
  });
});

describe('page-level key handling', () => {
  afterEach(() => document.body.replaceChildren());

  function press(target: Element, init: KeyboardEventInit, host: KeyRoutingHost) {
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    Object.defineProperty(event, 'target', { value: target });
    const handled = handlePageKey(event, host);
    return { handled, prevented: event.defaultPrevented };
  }

  function setup(keymap: Record<string, unknown>) {
    const reg = registry();
    const editor = document.createElement('div');
    editor.className = 'cm-editor';
    const content = document.createElement('div');
    editor.append(content);
    const input = document.createElement('input');
    document.body.append(editor, input);
    const clearComposition = vi.fn();
    const host: KeyRoutingHost = { registry: reg, keymap: () => keymap, apple: false, clearComposition };
    return { reg, content, input, host, clearComposition };
  }

  it('an unbound command no longer runs, from the page or the editor', () => {
    const { reg, content, host } = setup({ 'file.save': null });
    expect(press(content, { key: 's', code: 'KeyS', ctrlKey: true }, host)).toEqual({ handled: false, prevented: false });
    expect(runEditorShortcut(reg, host.keymap(), 'save')).toBe(false);
    expect(reg.ran).toEqual([]);
  });

  it('a moved command runs on its new key and its old key does nothing', () => {
    const { reg, content, host } = setup({ 'para.cycleList': 'Mod-Shift-Enter' });
    expect(press(content, { key: 'Enter', ctrlKey: true, shiftKey: true }, host).handled).toBe(true);
    expect(reg.ran).toEqual(['para.cycleList']);
    expect(press(content, { key: 'Enter', ctrlKey: true }, host)).toEqual({ handled: true, prevented: true });
    expect(runEditorShortcut(reg, host.keymap(), 'cycleList')).toBe(false);
    expect(reg.ran).toEqual(['para.cycleList']);
  });

  it('editor bindings run their command while the built-in key is kept', () => {
    const { reg, host } = setup({ 'view.sidebar': ['F3', 'Mod-Shift-l'] });
    expect(runEditorShortcut(reg, host.keymap(), 'toggleSidebar')).toBe(true);
    expect(runEditorShortcut(reg, host.keymap(), 'save')).toBe(true);
    expect(runEditorShortcut(reg, host.keymap(), 'noSuchName')).toBe(false);
    expect(reg.ran).toEqual(['view.sidebar', 'file.save']);
  });

  it('priority commands win inside the editor, when visible', () => {
    const { reg, content, host, clearComposition } = setup({});
    expect(press(content, { key: 'p', code: 'KeyP', ctrlKey: true }, host)).toEqual({ handled: true, prevented: true });
    expect(clearComposition).toHaveBeenCalledOnce();
    expect(reg.ran).toEqual(['view.commandPalette']);
    reg.get('view.commandPalette')!.visible = () => false;
    expect(press(content, { key: 'p', code: 'KeyP', ctrlKey: true }, host).handled).toBe(false);
    // Outside an editor the priority rule does not apply (the default key is no custom key).
    expect(press(document.body, { key: 'n', code: 'KeyN', ctrlKey: true }, host).handled).toBe(false);
  });

  it('leaves form fields alone and stops a disabled custom command without running it', () => {
    const { reg, input, host } = setup({ 'file.new': 'F2' });
    expect(press(input, { key: 'F2' }, host).handled).toBe(false);
    reg.get('file.new')!.enabled = () => false;
    expect(press(document.body, { key: 'F2' }, host)).toEqual({ handled: true, prevented: true });
    expect(reg.ran).toEqual([]);
  });
});

describe('writing keys into the keymap', () => {
  it.each([
    [['Mod-s'], undefined],
    [['MOD-S'], undefined],
    [[], null],
    [['', ''], null],
    [['F2'], 'F2'],
    [['F2', 'f2', 'Mod-s'], ['F2', 'Mod-s']],
  ])('keys %j → %j', (keys, expected) => {
    const keymap: Record<string, string | string[] | null> = { 'file.save': 'F9' };
    writeCommandKeys(keymap, 'file.save', 'Mod-s', keys);
    if (expected === undefined) expect(keymap).not.toHaveProperty('file.save');
    else expect(keymap['file.save']).toEqual(expected);
  });
});

describe('applyKeymap', () => {
  it('recomputes keys, informs the find panel and syncs the native menu', async () => {
    const reg = registry();
    const invoke = vi.fn().mockResolvedValue(null);
    const setFindKeys = vi.fn();
    const renderMenuBar = vi.fn();
    await applyKeymap(reg, { 'file.save': ['F2', 'Mod-s'], 'edit.findNext': 'F3', 'file.new': null }, { invoke, setFindKeys, renderMenuBar });
    expect(reg.get('file.save')).toMatchObject({ keys: ['F2', 'Mod-s'], key: 'F2' });
    expect(reg.get('file.new')).toMatchObject({ keys: [], key: '' });
    expect(setFindKeys).toHaveBeenCalledWith(['F3'], ['Mod-Shift-g']);
    expect(renderMenuBar).toHaveBeenCalledOnce();
    expect(invoke).toHaveBeenCalledOnce();
    const [cmd, args] = invoke.mock.calls[0]!;
    expect(cmd).toBe('set_menu_shortcuts');
    expect(args.shortcuts).toMatchObject({ 'file.save': 'F2', 'file.new': '', 'help.manual': '', 'file.delete': '' });
    expect(Object.keys(args.shortcuts)).toHaveLength(reg.entries.size);
  });

  it('logs a refused menu sync and carries on', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(applyKeymap(registry(), {}, { invoke: () => Promise.reject('nope') })).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith('[desktop] menu shortcuts', 'nope');
    warn.mockRestore();
  });
});
